// AddDataItems: many items from parallel arrays in one call. Each position is
// added to the collection unbound, then the items of this call (and only those)
// go to the server in one AddItems call per update rate; an item the server did
// not take leaves the collection again and its position gets cookie 0. A call
// that runs out of memory takes every item it added out again, of the server
// too, and writes no cookie.
#include "CRyDataSource.h"

#include <climits>
#include <vector>

#include "BulkAddArguments.h"
#include "CRyDataSourceItems.h"
#include "platform/AllocationFault.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"

namespace datasource {

using platform::Bstr;
using platform::ComBoundary;
using platform::ComPtr;

namespace {

constexpr const wchar_t* kNotAnArray = L"The argument %ls of AddDataItems is no one-dimensional array of %ls";
constexpr const wchar_t* kUnequalArrays = L"The arrays of AddDataItems differ in length";

struct BulkAddColumns {
    std::vector<Bstr> names, itemIds;
    std::vector<LONG> indexes, updateRates, sizes, dataTypes;
    std::vector<double> gains, offsets;
};

bool FitsInShort(LONG value) noexcept { return value >= SHRT_MIN && value <= SHRT_MAX; }

}  // namespace

STDMETHODIMP CRyDataSource::AddDataItems(VARIANT names, VARIANT itemIds, VARIANT indexes, VARIANT updateRates,
                                         VARIANT sizes, VARIANT dataTypes, VARIANT gains, VARIANT offsets,
                                         VARIANT* cookies) {
    if (!m_pItems || !m_spDataItems) return S_OK;
    RETURN_HR_IF_NULL(E_POINTER, cookies);
    // The items this call put in the collection, by position.
    std::vector<ComPtr<IRyDataItem>> added;
    const HRESULT hr = ComBoundary([&]() -> HRESULT {
        BulkAddColumns in;
        // A column without memory for its copy is no fault of the host's argument.
        const auto read = [&](HRESULT result, const wchar_t* argument, const wchar_t* kind) {
            if (result == E_OUTOFMEMORY || SUCCEEDED(result)) return result;
            return platform::ReportErrorFormat(kProgId, IID_IRyDataSource, E_INVALIDARG, kNotAnArray, argument, kind);
        };
        constexpr const wchar_t* kStrings = L"strings";
        constexpr const wchar_t* kLongs = L"32-bit integers";
        constexpr const wchar_t* kDoubles = L"doubles";
        RETURN_IF_FAILED(read(ReadTextColumn(names, in.names), L"names", kStrings));
        RETURN_IF_FAILED(read(ReadTextColumn(itemIds, in.itemIds), L"itemIds", kStrings));
        RETURN_IF_FAILED(read(ReadLongColumn(indexes, in.indexes), L"indexes", kLongs));
        RETURN_IF_FAILED(read(ReadLongColumn(updateRates, in.updateRates), L"updateRates", kLongs));
        RETURN_IF_FAILED(read(ReadLongColumn(sizes, in.sizes), L"sizes", kLongs));
        RETURN_IF_FAILED(read(ReadLongColumn(dataTypes, in.dataTypes), L"dataTypes", kLongs));
        RETURN_IF_FAILED(read(ReadDoubleColumn(gains, in.gains), L"gains", kDoubles));
        RETURN_IF_FAILED(read(ReadDoubleColumn(offsets, in.offsets), L"offsets", kDoubles));
        CookieColumn out;
        RETURN_IF_FAILED(read(out.Attach(cookies), L"cookies", L"32-bit integers that can be written"));

        const size_t n = in.names.size();
        for (size_t count : {in.itemIds.size(), in.indexes.size(), in.updateRates.size(), in.sizes.size(),
                             in.dataTypes.size(), in.gains.size(), in.offsets.size(), size_t(out.Count())}) {
            if (count != n) return ReportError(kUnequalArrays, IID_IRyDataSource, E_INVALIDARG);
        }

        // All the memory the positions need besides the adds' own, before the first
        // add; the host's array is written only once the call has succeeded.
        added.resize(n);
        std::vector<LONG> cookieOf(n, 0);
        for (size_t i = 0; i < n; ++i) {
            platform::AllocationPoint();
            LONG cookie = 0;
            // An index or size that 16 bits cannot hold fails its position instead of being cut.
            if (FitsInShort(in.indexes[i]) && FitsInShort(in.sizes[i])) {
                const short index = static_cast<short>(in.indexes[i]);
                bool parsed = true;
                Bstr itemId = m_pItems->ResolveIndexedItemID(in.itemIds[i].get(), index, &parsed);
                // An index the driver cannot apply leaves no ItemID to bind.
                if (index > 0 && !parsed) itemId = Bstr(L"");
                const HRESULT add = m_pItems->AddDataItemToCollection(
                    in.names[i].get(), itemId.get(), index, in.updateRates[i], static_cast<short>(in.sizes[i]),
                    static_cast<RYDATATYPE>(in.dataTypes[i]), in.gains[i], in.offsets[i], &cookie);
                // Out of memory fails the call; any other refusal only its position.
                if (add == E_OUTOFMEMORY) return add;
                if (FAILED(add)) cookie = 0;
            }
            if (cookie != 0) added[i] = m_pItems->FindByCookie(cookie);
            if (added[i]) cookieOf[i] = cookie;
        }

        RETURN_IF_FAILED(m_pItems->CreateItemsInServer(added));
        m_pItems->RemoveItemsOutsideServer(added);
        for (size_t i = 0; i < n; ++i) out.Put(static_cast<ULONG>(i), added[i] ? cookieOf[i] : 0);
        return S_OK;
    });
    // A call that failed leaves the collection, and so the server, as it found them.
    if (FAILED(hr)) m_pItems->RemoveItemsAgain(added);
    return hr;
}

}  // namespace datasource
