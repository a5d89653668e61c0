// The members of IRyDataSource that come with batch activation, the cookie
// interface, the address services and the driver extras. Until then they answer
// E_NOTIMPL and change nothing.
#include "CRyDataSource.h"

namespace datasource {

namespace {
template <class T>
HRESULT NotYet(T* out) noexcept {
    if (out) *out = T{};
    return E_NOTIMPL;
}
HRESULT NotYet() noexcept { return E_NOTIMPL; }
}  // namespace

// Address services and driver extras.
STDMETHODIMP CRyDataSource::ValidateIO(BSTR, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) {
    NotYet(pbstrValidIO);
    return NotYet(pIsValidItem);
}
STDMETHODIMP CRyDataSource::GetNextAddress(BSTR, short, unsigned short, ULONG* pdwPreviousIOHandle,
                                           BSTR* pbstrNextAddress, VARIANT_BOOL* pSucceeded) {
    NotYet(pdwPreviousIOHandle);
    NotYet(pbstrNextAddress);
    return NotYet(pSucceeded);
}
STDMETHODIMP CRyDataSource::PutIndexValue(short, short) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetIndexValue(short, short* pValue) { return NotYet(pValue); }
STDMETHODIMP CRyDataSource::PutProjectPath(BSTR) { return NotYet(); }
STDMETHODIMP CRyDataSource::PutTargetSystemInformation(BSTR) { return NotYet(); }
STDMETHODIMP CRyDataSource::AddAddress(BSTR, short, unsigned short, short, ULONG* pdwPreviousIOHandle,
                                       BSTR* pbstrNextAddress, VARIANT_BOOL* pSucceeded) {
    NotYet(pdwPreviousIOHandle);
    NotYet(pbstrNextAddress);
    return NotYet(pSucceeded);
}
STDMETHODIMP CRyDataSource::GetDefaultDataType(BSTR, RYDATATYPE* defaultDataType, VARIANT_BOOL* pSucceeded) {
    if (defaultDataType) *defaultDataType = DT_DEFAULT;
    return NotYet(pSucceeded);
}
STDMETHODIMP CRyDataSource::LoadRawDriver(BSTR, IDispatch** ppRetVal) { return NotYet(ppRetVal); }
STDMETHODIMP CRyDataSource::ShowDriverSettings(IDispatch*, VARIANT_BOOL* pVal) { return NotYet(pVal); }
STDMETHODIMP CRyDataSource::SupportsShowDriverSettings(IDispatch*, VARIANT_BOOL* pVal) { return NotYet(pVal); }

// Batch activation, the cookie interface and bulk adding.
STDMETHODIMP CRyDataSource::BatchActivationCommit() { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchActivationStart() { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchActivate(VARIANT, RYACTIVETYPE, VARIANT_BOOL* pRetVal) { return NotYet(pRetVal); }
STDMETHODIMP CRyDataSource::AddDataItem(BSTR, BSTR*, short, LONG, short, RYDATATYPE, VARIANT, VARIANT,
                                        LONG* pCookie) {
    return NotYet(pCookie);
}
STDMETHODIMP CRyDataSource::Remove(LONG) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetDataType(LONG, RYDATATYPE* pVal) {
    if (pVal) *pVal = DT_DEFAULT;
    return NotYet();
}
STDMETHODIMP CRyDataSource::SetDataType(LONG, RYDATATYPE) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetValue(LONG, VARIANT* pVal) {
    if (pVal) VariantInit(pVal);
    return NotYet();
}
STDMETHODIMP CRyDataSource::SetValue(LONG, VARIANT) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetGain(LONG, VARIANT* pVal) { return GetValue(0, pVal); }
STDMETHODIMP CRyDataSource::SetGain(LONG, VARIANT) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetOffset(LONG, VARIANT* pVal) { return GetValue(0, pVal); }
STDMETHODIMP CRyDataSource::SetOffset(LONG, VARIANT) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetUpdateRate(LONG, LONG* pVal) { return NotYet(pVal); }
STDMETHODIMP CRyDataSource::SetUpdateRate(LONG, LONG) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetActive(LONG, RYACTIVETYPE* pVal) {
    if (pVal) *pVal = ACTIVE_AUTO;
    return NotYet();
}
STDMETHODIMP CRyDataSource::SetActive(LONG, RYACTIVETYPE) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetQuality(LONG, short* pVal) { return NotYet(pVal); }
STDMETHODIMP CRyDataSource::Read(LONG) { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchRead(LONG) { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchWrite(LONG, VARIANT) { return NotYet(); }
STDMETHODIMP CRyDataSource::AddDataItems(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT,
                                         VARIANT*) {
    return NotYet();
}
STDMETHODIMP CRyDataSource::GetOffline(LONG, VARIANT_BOOL* pVal) { return NotYet(pVal); }
STDMETHODIMP CRyDataSource::SetOffline(LONG, VARIANT_BOOL) { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchActivationCommitTransaction(UINT* pTransactionID) { return NotYet(pTransactionID); }
STDMETHODIMP CRyDataSource::BatchActivationAbortTransaction(UINT) { return NotYet(); }
STDMETHODIMP CRyDataSource::Write(LONG, VARIANT) { return NotYet(); }

}  // namespace datasource
