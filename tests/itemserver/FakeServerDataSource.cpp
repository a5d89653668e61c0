/*
 * Answers what data items and their collection ask of a data source, out of public fields that a
 * test sets directly. A changed field takes effect at the next question; the items are not told of
 * it. Two counters work the other way and record how often the source was marked modified or asked
 * about its controller. Reported value changes are accepted and dropped. A separate owner object
 * builds the indexed form of an address.
 */
#include "FakeServerDataSource.h"

#include <cwctype>
#include <string>

#include "platform/Bstr.h"

namespace itemserver_test {

platform::ComPtr<platform::ComObject<FakeServerDataSource>> FakeServerDataSource::Create() {
    platform::ComObject<FakeServerDataSource>* source = nullptr;
    platform::ComObject<FakeServerDataSource>::CreateInstance(&source);
    return platform::ComPtr<platform::ComObject<FakeServerDataSource>>(source);
}

STDMETHODIMP FakeServerDataSource::MarkModified() {
    ++modifiedCount;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::FireValuesChange(ULONG, const VARIANT*, const LONG*, const SHORT*) {
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::GetServerName(BSTR* name) { return platform::Bstr(serverName).copy_to(name); }

// Not being connected is no error: the caller gets S_OK with a null pointer and has to test the
// pointer itself.
STDMETHODIMP FakeServerDataSource::GetOPCServer(opc::CRyOPCServer** out) {
    if (!out) return E_POINTER;
    *out = server;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::GetItemIdPrefix(BSTR* out) { return platform::Bstr(prefix).copy_to(out); }

STDMETHODIMP FakeServerDataSource::CanAddConnectedItem(BOOL* allowed) {
    *allowed = connectedAllowed;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::CanAddUnconnectedItem(BOOL* allowed) {
    *allowed = unconnectedAllowed;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::IsInBatchActivationMode(BOOL* inMode) {
    *inMode = inBatchActivation;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::get_Active(VARIANT_BOOL* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = active;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::GetWriteCompletionQueue(IRyWriteCompletionQueue** queue) {
    if (queue) *queue = nullptr;
    return E_FAIL;
}

STDMETHODIMP FakeServerDataSource::GetServerTime(opc::UtcTime* time) {
    if (!time) return E_POINTER;
    *time = serverTime ? serverTime : opc::UtcNow();
    return S_OK;
}

// Without a connection the answer is FALSE whatever controllerAccessible says. The question is
// counted in either case.
STDMETHODIMP FakeServerDataSource::IsControllerAccessible(BOOL* accessible) {
    ++accessibilityQuestions;
    *accessible = server && controllerAccessible;
    return S_OK;
}

STDMETHODIMP FakeServerDataSource::ValidateIO(BSTR bstrIO, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) {
    if (!capitalisesItemIds) return NotImplementedDataSource::ValidateIO(bstrIO, pbstrValidIO, pIsValidItem);
    std::wstring text = bstrIO ? std::wstring(bstrIO, SysStringLen(bstrIO)) : std::wstring();
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    *pbstrValidIO = SysAllocString(text.c_str());
    *pIsValidItem = VARIANT_TRUE;
    return S_OK;
}

// E_NOTIMPL tells the caller that no driver applies indexes. Otherwise SIM.I4.LEVEL with index 3
// gives SIM.I4.LEVEL[3]. Index 0 gets no special treatment here and would give [0], so leaving it
// out is up to the caller.
HRESULT FakeItemsOwner::ParseAddress(BSTR address, WORD index, BSTR* text) {
    if (!parsesIndexes) return E_NOTIMPL;
    const std::wstring parsed = std::wstring(address ? address : L"") + L"[" + std::to_wstring(index) + L"]";
    *text = SysAllocString(parsed.c_str());
    return S_OK;
}

}  // namespace itemserver_test
