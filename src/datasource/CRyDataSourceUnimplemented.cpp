// The members of IRyDataSource that come with the address services and the
// driver extras. Until then they answer E_NOTIMPL and change nothing.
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

}  // namespace datasource
