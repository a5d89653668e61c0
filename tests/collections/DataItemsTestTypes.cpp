/*
 * Builds the objects the item collection is tested against. Each Create function returns an empty
 * pointer when the instance cannot be made, and otherwise puts it in a ComPtr that carries its
 * lifetime. The owner's ParseAddress keeps a record of the calls and answers as the test has set
 * it.
 */
#include "DataItemsTestTypes.h"

namespace collections_test {

platform::ComPtr<IRyDataSource> StubDataSource::Create() {
    platform::ComObject<StubDataSource>* source = nullptr;
    if (FAILED(platform::ComObject<StubDataSource>::CreateInstance(&source))) return {};
    return platform::ComPtr<IRyDataSource>(static_cast<IRyDataSource*>(source));
}

platform::ComPtr<IRyDataItem> ForeignDataItem::Create(const wchar_t* name) {
    platform::ComObject<ForeignDataItem>* item = nullptr;
    if (FAILED(platform::ComObject<ForeignDataItem>::CreateInstance(&item))) return {};
    item->m_name = platform::Bstr(name);
    return platform::ComPtr<IRyDataItem>(static_cast<IRyDataItem*>(item));
}

platform::ComPtr<IRyDataItem> MemberDataItem::Create(const wchar_t* name, const wchar_t* itemId,
                                                     MemberDataItem** state) {
    platform::ComObject<MemberDataItem>* item = nullptr;
    if (FAILED(platform::ComObject<MemberDataItem>::CreateInstance(&item))) return {};
    platform::ComPtr<IRyDataItem> result(static_cast<IRyDataItem*>(item));
    if (name) {
        platform::Bstr text(name);
        result->put_Name(text.get());
    }
    platform::Bstr id(itemId);
    result->put_ItemID(id.get());
    // Handed out without a reference of its own, so it is valid only while the item is held
    // elsewhere; a failed creation leaves it unwritten.
    if (state) *state = item;
    return result;
}

HRESULT FakeItemsOwner::ParseAddress(BSTR address, WORD index, BSTR* text) {
    std::wstring a = address ? address : L"";
    // Recorded before parseResult is checked, so refused calls count too. Address "A" with index 2
    // records "A/2" and yields "A[2]".
    parsed.push_back(a + L"/" + std::to_wstring(index));
    if (parseResult != S_OK) return parseResult;
    return platform::Bstr(a + L"[" + std::to_wstring(index) + L"]").copy_to(text);
}

}  // namespace collections_test
