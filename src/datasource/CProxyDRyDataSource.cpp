#include "CProxyDRyDataSource.h"

#include "RyDataSource2.h"
#include "opc/ValuesChangeArguments.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::Variant;

namespace {

constexpr DISPID kServerError = 2;
constexpr DISPID kBatchCommitAsyncComplete = 3;
constexpr DISPID kValuesChange = 4;

}  // namespace

HRESULT BuildValuesChangeArguments(ULONG count, const VARIANT* values, const LONG* cookies, const SHORT* qualities,
                                   Variant (&args)[3]) {
    opc::ValuesChangeArguments list(count);
    for (ULONG i = 0; i < count; ++i) {
        const opc::ValuesChangeEntry entry = list.NextEntry();
        // A value given by reference travels as the value it refers to.
        RETURN_IF_FAILED(VariantCopyInd(entry.value, const_cast<VARIANT*>(&values[i])));
        *entry.cookie = cookies[i];
        *entry.quality = qualities[i];
        list.Append();
    }
    return list.Finish(args);
}

CProxyDRyDataSource::CProxyDRyDataSource(IConnectionPointContainer* owner) noexcept
    : m_eventPoint(owner, DIID_DRyDataSource) {}

void CProxyDRyDataSource::Fire_ServerError(long errorId, BSTR errorMsg) noexcept {
    try {
        Variant args[2];
        args[1] = Variant(static_cast<long>(errorId));
        args[0].vt = VT_BSTR;
        args[0].bstrVal = SysAllocStringLen(errorMsg, errorMsg ? SysStringLen(errorMsg) : 0);
        if (!args[0].bstrVal) return;
        m_eventPoint.Fire(kServerError, args, 2, true);
    } catch (...) {
        // Without memory for the arguments the event is lost.
    }
}

void CProxyDRyDataSource::Fire_BatchCommitAsyncComplete() noexcept {
    m_eventPoint.Fire(kBatchCommitAsyncComplete, nullptr, 0, true);
}

HRESULT CProxyDRyDataSource::Fire_ValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                               const SHORT* qualities) noexcept {
    RETURN_HR_IF(E_POINTER, count > 0 && (!values || !cookies || !qualities));
    return platform::ComBoundary([&] {
        // One set of arrays for all sinks: the arguments are [in], and a sink
        // unadvised by an earlier one is skipped as for every other event.
        if (m_eventPoint.Sinks().empty()) return S_OK;
        Variant args[3];
        RETURN_IF_FAILED(BuildValuesChangeArguments(count, values, cookies, qualities, args));
        m_eventPoint.Fire(kValuesChange, args, 3, true);
        return S_OK;
    });
}

void CProxyDRyDataSource::Fire_ValuesChange(Variant (&args)[3]) noexcept {
    m_eventPoint.Fire(kValuesChange, args, 3, true);
}

}  // namespace datasource
