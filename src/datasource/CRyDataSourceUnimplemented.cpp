// The members of IRyDataSource that come with batch activation and the cookie
// interface. Until then they answer E_NOTIMPL and change nothing.
#include "CRyDataSource.h"

namespace datasource {

namespace {
// Leaves a defined value beside the failure code. T{} is 0 for the number types used here, so a
// VARIANT_BOOL reads as VARIANT_FALSE and a cookie as 0.
template <class T>
HRESULT NotYet(T* out) noexcept {
    // A null out pointer is tolerated: the answer is E_NOTIMPL with or without it, not E_POINTER.
    if (out) *out = T{};
    return E_NOTIMPL;
}
HRESULT NotYet() noexcept { return E_NOTIMPL; }
}  // namespace

// Batch activation, the cookie interface and bulk adding.
STDMETHODIMP CRyDataSource::BatchActivationCommit() { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchActivationStart() { return NotYet(); }
STDMETHODIMP CRyDataSource::BatchActivate(VARIANT, RYACTIVETYPE, VARIANT_BOOL* pRetVal) { return NotYet(pRetVal); }
STDMETHODIMP CRyDataSource::AddDataItem(BSTR, BSTR*, short, LONG, short, RYDATATYPE, VARIANT, VARIANT,
                                        LONG* pCookie) {
    return NotYet(pCookie);
}
STDMETHODIMP CRyDataSource::Remove(LONG) { return NotYet(); }
// Names its enumerator instead of going through NotYet(pVal), whose T{} would give whichever
// enumerator has the value 0.
STDMETHODIMP CRyDataSource::GetDataType(LONG, RYDATATYPE* pVal) {
    if (pVal) *pVal = DT_DEFAULT;
    return NotYet();
}
STDMETHODIMP CRyDataSource::SetDataType(LONG, RYDATATYPE) { return NotYet(); }
STDMETHODIMP CRyDataSource::GetValue(LONG, VARIANT* pVal) {
    // VariantInit sets VT_EMPTY without freeing what was there, so the caller must pass a VARIANT
    // that owns nothing.
    if (pVal) VariantInit(pVal);
    return NotYet();
}
STDMETHODIMP CRyDataSource::SetValue(LONG, VARIANT) { return NotYet(); }
// GetValue ignores its cookie, so 0 does as well as the caller's. The result is VT_EMPTY with
// E_NOTIMPL. Once GetValue looks its cookie up, this member and GetOffset can no longer borrow it:
// they would answer with the value of cookie 0.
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
// The 0 written here is bad quality in OPC terms, so a caller that overlooks the HRESULT does not
// take the item for good.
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
