// What the item collection adds to the templates' property-bag load: a stored
// member must be a data item of this component, and it joins the data source
// that owns the collection, as an added item does.
#include "CRyDataItems.h"

#include "platform/ErrorInfo.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::ComPtr;

namespace {
constexpr const wchar_t* kForeignMember = L"Only data items of RyDataSource can be loaded into RyDataItems";
}  // namespace

HRESULT CRyDataItems::OnObjectLoaded(IUnknown* object) {
    RETURN_HR_IF_NULL(E_POINTER, object);
    ComPtr<IRyDataItem> item;
    if (FAILED(object->QueryInterface(IID_IRyDataItem, item.put_void())) || !item || !OwnItem(item.get()))
        return ReportItemError(kForeignMember, E_INVALIDARG);
    if (!m_pOwner) return S_OK;
    ComPtr<IRyDataSource> dataSource;
    RETURN_IF_FAILED(m_pOwner->GetDataSource(dataSource.put()));
    return item->put_RYDataSource(dataSource.get());
}

HRESULT CRyDataItems::ReportLoadError(const wchar_t* text, HRESULT hr) { return ReportItemError(text, hr); }

}  // namespace dataitems
