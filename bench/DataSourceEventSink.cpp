/*
 * Receives the data source's events through IDispatch::Invoke alone and tells them apart by
 * DISPID. A completion is counted and timed; a ValuesChange is counted, its three parallel arrays
 * are unpacked and checked, and the callbacks get the contents. Events it cannot use are answered
 * with S_OK, so the source never sees an error from Invoke.
 */
#include "DataSourceEventSink.h"

#include "BenchSupport.h"
#include "platform/SafeArray.h"

namespace bench {

namespace {

// The array an argument holds, also when it comes by reference.
SAFEARRAY* ArrayOf(const VARIANT& argument, VARTYPE element) {
    const VARIANT* v = &argument;
    // Unwraps one level of reference. The array returned still belongs to the event's arguments
    // and must not be destroyed or kept.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    if (v->vt == (VT_ARRAY | element)) return v->parray;
    if (v->vt == (VT_BYREF | VT_ARRAY | element) && v->pparray) return *v->pparray;
    return nullptr;
}

}  // namespace

STDMETHODIMP DataSourceEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP DataSourceEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP DataSourceEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP DataSourceEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                         EXCEPINFO*, UINT*) {
    if (dispid == kBatchCommitAsyncComplete) {
        ++asyncCompletions;
        // Taken on arrival, so a waiter's later wake-up does not add to the measured time.
        lastAsyncCompletionMs = NowMs();
        return S_OK;
    }
    if (dispid != kValuesChange || !params || params->cArgs != 3) return S_OK;
    ++valuesChangeEvents;
    // Arguments arrive last first: qualities, cookies, values.
    SAFEARRAY* values = ArrayOf(params->rgvarg[2], VT_VARIANT);
    SAFEARRAY* cookies = ArrayOf(params->rgvarg[1], VT_I4);
    SAFEARRAY* qualities = ArrayOf(params->rgvarg[0], VT_I2);
    if (!values || !cookies || !qualities || (!onEntry && !onValuesChange)) return S_OK;
    platform::SafeArrayData<VARIANT> valueData(values);
    platform::SafeArrayData<LONG> cookieData(cookies);
    platform::SafeArrayData<SHORT> qualityData(qualities);
    if (FAILED(valueData.status()) || FAILED(cookieData.status()) || FAILED(qualityData.status())) return S_OK;
    const ULONG n = platform::SafeArray::Count(values);
    // One index runs through all three arrays below, so unequal lengths would read past the
    // shortest.
    if (platform::SafeArray::Count(cookies) != n || platform::SafeArray::Count(qualities) != n) return S_OK;
    if (onValuesChange) onValuesChange(n, valueData.data());
    if (onEntry)
        for (ULONG i = 0; i < n; ++i) onEntry(valueData[i], cookieData[i], qualityData[i]);
    return S_OK;
}

}  // namespace bench
