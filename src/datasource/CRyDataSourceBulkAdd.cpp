// AddDataItems: many items from parallel arrays in one call. Each position is
// added to the collection unbound, then the items of this call (and only those)
// go to the server in one AddItems call per update rate; an item the server did
// not take leaves the collection again and its position gets cookie 0.
#include "CRyDataSource.h"

#include <climits>
#include <vector>

#include "BulkAddArguments.h"
#include "CRyDataSourceItems.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"

namespace datasource {

using platform::Bstr;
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
    try {
        BulkAddColumns in;
        const auto refuse = [&](const wchar_t* argument, const wchar_t* kind) {
            return platform::ReportErrorFormat(kProgId, IID_IRyDataSource, E_INVALIDARG, kNotAnArray, argument, kind);
        };
        constexpr const wchar_t* kStrings = L"strings";
        constexpr const wchar_t* kLongs = L"32-bit integers";
        constexpr const wchar_t* kDoubles = L"doubles";
        if (FAILED(ReadTextColumn(names, in.names))) return refuse(L"names", kStrings);
        if (FAILED(ReadTextColumn(itemIds, in.itemIds))) return refuse(L"itemIds", kStrings);
        if (FAILED(ReadLongColumn(indexes, in.indexes))) return refuse(L"indexes", kLongs);
        if (FAILED(ReadLongColumn(updateRates, in.updateRates))) return refuse(L"updateRates", kLongs);
        if (FAILED(ReadLongColumn(sizes, in.sizes))) return refuse(L"sizes", kLongs);
        if (FAILED(ReadLongColumn(dataTypes, in.dataTypes))) return refuse(L"dataTypes", kLongs);
        if (FAILED(ReadDoubleColumn(gains, in.gains))) return refuse(L"gains", kDoubles);
        if (FAILED(ReadDoubleColumn(offsets, in.offsets))) return refuse(L"offsets", kDoubles);
        CookieColumn out;
        if (FAILED(out.Attach(cookies))) return refuse(L"cookies", L"32-bit integers that can be written");

        const size_t n = in.names.size();
        for (size_t count : {in.itemIds.size(), in.indexes.size(), in.updateRates.size(), in.sizes.size(),
                             in.dataTypes.size(), in.gains.size(), in.offsets.size(), size_t(out.Count())}) {
            if (count != n) return ReportError(kUnequalArrays, IID_IRyDataSource, E_INVALIDARG);
        }

        std::vector<ComPtr<IRyDataItem>> added(n);
        for (size_t i = 0; i < n; ++i) {
            LONG cookie = 0;
            // An index or size that 16 bits cannot hold fails its position instead of being cut.
            if (FitsInShort(in.indexes[i]) && FitsInShort(in.sizes[i])) {
                const short index = static_cast<short>(in.indexes[i]);
                bool parsed = true;
                Bstr itemId = m_pItems->ResolveIndexedItemID(in.itemIds[i].get(), index, &parsed);
                // An index the driver cannot apply leaves no ItemID to bind.
                if (index > 0 && !parsed) itemId = Bstr(L"");
                if (FAILED(m_pItems->AddDataItemToCollection(
                        in.names[i].get(), itemId.get(), index, in.updateRates[i], static_cast<short>(in.sizes[i]),
                        static_cast<RYDATATYPE>(in.dataTypes[i]), in.gains[i], in.offsets[i], &cookie)))
                    cookie = 0;
            }
            if (cookie != 0) added[i] = m_pItems->FindByCookie(cookie);
            if (!added[i]) cookie = 0;
            out.Put(static_cast<ULONG>(i), cookie);
        }

        m_pItems->CreateItemsInServer(added);
        m_pItems->RemoveItemsOutsideServer(added);
        for (size_t i = 0; i < n; ++i)
            if (!added[i]) out.Put(static_cast<ULONG>(i), 0);
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}

}  // namespace datasource
