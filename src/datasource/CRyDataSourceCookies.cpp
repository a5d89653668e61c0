// The cookie interface: hosts name an item by its cookie and the data source
// hands the call on to that item. A cookie is looked up among this data
// source's own live items; a number that names none of them is refused and
// never taken for an object.
#include "CRyDataSource.h"

#include "CRyDataSourceItems.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::ComPtr;

namespace {
constexpr const wchar_t* kUnknownCookie = L"The cookie names no data item of this data source";
}  // namespace

HRESULT CRyDataSource::ItemOfCookie(LONG cookie, ComPtr<IRyDataItem>& item) noexcept {
    item.reset();
    if (cookie == 0) return E_FAIL;
    if (m_pItems) item = m_pItems->FindByCookie(cookie);
    if (!item) return ReportError(kUnknownCookie, IID_IRyDataSource, E_INVALIDARG);
    return S_OK;
}

// The item's own result, unchanged.
#define FORWARD_TO_ITEM(cookie, call)                  \
    ComPtr<IRyDataItem> item;                          \
    RETURN_IF_FAILED(ItemOfCookie((cookie), item));    \
    return item->call

STDMETHODIMP CRyDataSource::GetDataType(LONG Cookie, RYDATATYPE* pVal) { FORWARD_TO_ITEM(Cookie, get_DataType(pVal)); }
STDMETHODIMP CRyDataSource::SetDataType(LONG Cookie, RYDATATYPE newVal) {
    FORWARD_TO_ITEM(Cookie, put_DataType(newVal));
}
STDMETHODIMP CRyDataSource::GetValue(LONG Cookie, VARIANT* pVal) { FORWARD_TO_ITEM(Cookie, get_Value(pVal)); }
STDMETHODIMP CRyDataSource::SetValue(LONG Cookie, VARIANT newVal) {
    // A host writing values postpones the refresh of uncertain items, also when it names no item.
    RearmRefreshTimer();
    FORWARD_TO_ITEM(Cookie, put_Value(newVal));
}
STDMETHODIMP CRyDataSource::GetGain(LONG Cookie, VARIANT* pVal) { FORWARD_TO_ITEM(Cookie, get_Gain(pVal)); }
STDMETHODIMP CRyDataSource::SetGain(LONG Cookie, VARIANT newVal) { FORWARD_TO_ITEM(Cookie, put_Gain(newVal)); }
STDMETHODIMP CRyDataSource::GetOffset(LONG Cookie, VARIANT* pVal) { FORWARD_TO_ITEM(Cookie, get_Offset(pVal)); }
STDMETHODIMP CRyDataSource::SetOffset(LONG Cookie, VARIANT newVal) { FORWARD_TO_ITEM(Cookie, put_Offset(newVal)); }
STDMETHODIMP CRyDataSource::GetUpdateRate(LONG Cookie, LONG* pVal) { FORWARD_TO_ITEM(Cookie, get_UpdateRate(pVal)); }
STDMETHODIMP CRyDataSource::SetUpdateRate(LONG Cookie, LONG newVal) {
    FORWARD_TO_ITEM(Cookie, put_UpdateRate(newVal));
}
STDMETHODIMP CRyDataSource::GetActive(LONG Cookie, RYACTIVETYPE* pVal) { FORWARD_TO_ITEM(Cookie, get_Active(pVal)); }
STDMETHODIMP CRyDataSource::SetActive(LONG Cookie, RYACTIVETYPE newVal) {
    FORWARD_TO_ITEM(Cookie, put_Active(newVal));
}
STDMETHODIMP CRyDataSource::GetQuality(LONG Cookie, short* pVal) { FORWARD_TO_ITEM(Cookie, get_Quality(pVal)); }
STDMETHODIMP CRyDataSource::Read(LONG Cookie) { FORWARD_TO_ITEM(Cookie, Read()); }
STDMETHODIMP CRyDataSource::BatchRead(LONG Cookie) { FORWARD_TO_ITEM(Cookie, BatchRead()); }
STDMETHODIMP CRyDataSource::BatchWrite(LONG Cookie, VARIANT val) { FORWARD_TO_ITEM(Cookie, BatchWrite(val)); }
STDMETHODIMP CRyDataSource::GetOffline(LONG Cookie, VARIANT_BOOL* pVal) { FORWARD_TO_ITEM(Cookie, get_Offline(pVal)); }
STDMETHODIMP CRyDataSource::SetOffline(LONG Cookie, VARIANT_BOOL newVal) {
    FORWARD_TO_ITEM(Cookie, put_Offline(newVal));
}
STDMETHODIMP CRyDataSource::Write(LONG Cookie, VARIANT newVal) {
    RearmRefreshTimer();
    FORWARD_TO_ITEM(Cookie, Write(newVal));
}

#undef FORWARD_TO_ITEM

// ---- adding and removing one item ----------------------------------------------------------

STDMETHODIMP CRyDataSource::AddDataItem(BSTR Name, BSTR* pItemID, short IndexNumber, LONG UpdateRate, short Size,
                                        RYDATATYPE DataType, VARIANT Gain, VARIANT Offset, LONG* pCookie) {
    if (!m_spDataItems) return S_FALSE;
    return m_spDataItems->AddDataItemEx(Name, pItemID, IndexNumber, UpdateRate, Size, DataType, Gain, Offset,
                                        pCookie);
}

STDMETHODIMP CRyDataSource::Remove(LONG Cookie) {
    if (!m_spDataItems || Cookie == 0) return S_OK;
    ComPtr<IRyDataItem> item;
    RETURN_IF_FAILED(ItemOfCookie(Cookie, item));
    long position = 0;
    m_spDataItems->IndexOfObject(item.get(), &position);
    return m_spDataItems->Remove(platform::Variant(position));
}

}  // namespace datasource
