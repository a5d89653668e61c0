/*
 * Answers a client's questions about registered classes from COM's own registration data on this
 * machine. FinalConstruct has to succeed first, since the three queries use the runtime it
 * acquires. A query passes its name and arguments to the runtime's Intercept, which may end it
 * with a planned result; otherwise the arguments are checked and the system is asked.
 */
#include "ServerList.h"

#include <comcat.h>

#include "LogText.h"
#include "platform/ComPtr.h"
#include "platform/HResult.h"

namespace opcsim {

HRESULT ServerList::FinalConstruct() noexcept {
    return platform::ComBoundary([&] {
        m_runtime = SimRuntime::Acquire();
        return S_OK;
    });
}

STDMETHODIMP ServerList::EnumClassesOfCategories(ULONG cImplemented, CATID rgcatidImpl[], ULONG cRequired,
                                                 CATID rgcatidReq[], IEnumGUID** ppenumClsid) {
    return platform::ComBoundary([&] {
        if (ppenumClsid) *ppenumClsid = nullptr;
        HRESULT planned;
        if (m_runtime->Intercept(L"IOPCServerList::EnumClassesOfCategories",
                                 L"implemented=" + std::to_wstring(cImplemented) + L" required=" +
                                     std::to_wstring(cRequired),
                                 &planned))
            return planned;
        // Checked after Intercept, so a planned result wins over E_INVALIDARG even when the
        // pointer is null.
        RETURN_HR_IF_NULL(E_INVALIDARG, ppenumClsid);
        platform::ComPtr<ICatInformation> categories;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_ICatInformation, categories.put_void()));
        return categories->EnumClassesOfCategories(cImplemented, rgcatidImpl, cRequired, rgcatidReq, ppenumClsid);
    });
}

STDMETHODIMP ServerList::GetClassDetails(REFCLSID clsid, LPOLESTR* ppszProgID, LPOLESTR* ppszUserType) {
    return platform::ComBoundary([&] {
        if (ppszProgID) *ppszProgID = nullptr;
        if (ppszUserType) *ppszUserType = nullptr;
        // A GUID in braces takes 38 characters plus the terminator, so 40 is enough.
        wchar_t text[40] = L"";
        StringFromGUID2(clsid, text, 40);
        HRESULT planned;
        if (m_runtime->Intercept(L"IOPCServerList::GetClassDetails", std::wstring(L"clsid=") + text, &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, !ppszProgID || !ppszUserType);
        // Both strings stay in locals until both lookups have succeeded, so a failure leaves the
        // caller two nulls and progId must be freed here. On success the caller owns both and
        // frees them with CoTaskMemFree.
        LPOLESTR progId = nullptr;
        RETURN_IF_FAILED(ProgIDFromCLSID(clsid, &progId));
        LPOLESTR userType = nullptr;
        HRESULT hr = OleRegGetUserType(clsid, USERCLASSTYPE_FULL, &userType);
        if (FAILED(hr)) {
            CoTaskMemFree(progId);
            return hr;
        }
        *ppszProgID = progId;
        *ppszUserType = userType;
        return S_OK;
    });
}

STDMETHODIMP ServerList::CLSIDFromProgID(LPCOLESTR szProgId, LPCLSID clsid) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (m_runtime->Intercept(L"IOPCServerList::CLSIDFromProgID", L"progid=" + Text(szProgId), &planned))
            return planned;
        RETURN_HR_IF(E_INVALIDARG, !szProgId || !clsid);
        // The leading :: picks the COM function. Without it the name would find this method, which
        // would call itself without end.
        return ::CLSIDFromProgID(szProgId, clsid);
    });
}

}  // namespace opcsim
