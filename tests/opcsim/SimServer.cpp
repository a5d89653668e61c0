/*
 * Implements the simulated OPC server object: its group calls, locale and error texts, and the
 * connection point for shutdown sinks. Each IOPCServer and IOPCCommon method first passes its
 * arguments to Intercept, which logs the call and may end it with a planned result; only then are
 * arguments checked and the work done. Groups live in m_groups and shutdown sinks in
 * m_shutdownSinks, and both are made known to the shared runtime in FinalConstruct and emptied in
 * FinalRelease. The runtime's options decide at each request which optional interfaces and
 * connection points can be had.
 */
#include "SimServer.h"

#include "LogText.h"
#include "FileTime.h"
#include "TaskMem.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/HResult.h"
#include "platform/SnapshotEnum.h"

namespace opcsim {

namespace {

const wchar_t kVendorInfo[] = L"Quarvix OPC DA 2.0 simulation server";

// Turns a failed construction into a null pointer, so the SimServer constructor can finish and
// FinalConstruct can report the failure as an HRESULT.
template <class T, class... Args>
std::shared_ptr<T> MakeShared(Args&&... args) noexcept {
    try {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;
    }
}

struct ErrorTextEntry {
    HRESULT code;
    const wchar_t* text;
};

// ErrorText searches these before asking the system. The texts are the same whatever locale is
// requested.
const ErrorTextEntry kErrorTexts[] = {
    {OPC_E_INVALIDHANDLE, L"The value of the handle is invalid."},
    {OPC_E_BADTYPE, L"The server cannot convert the data between the requested data type and the canonical data type."},
    {OPC_E_PUBLIC, L"The requested operation cannot be done on a public group."},
    {OPC_E_BADRIGHTS, L"The item's access rights do not allow the operation."},
    {OPC_E_UNKNOWNITEMID, L"The item is no longer available in the server address space."},
    {OPC_E_INVALIDITEMID, L"The item definition does not conform to the server's syntax."},
    {OPC_E_INVALIDFILTER, L"The filter string was not valid."},
    {OPC_E_UNKNOWNPATH, L"The item's access path is not known to the server."},
    {OPC_E_RANGE, L"The value was out of range."},
    {OPC_E_DUPLICATENAME, L"Duplicate name not allowed."},
    {OPC_S_UNSUPPORTEDRATE, L"The server does not support the requested data rate but will use the closest available rate."},
    {OPC_S_CLAMP, L"A value passed to write was accepted but the output was clamped."},
    {OPC_S_INUSE, L"The operation cannot be completed because the object still has references that exist."},
    {OPC_E_INVALIDCONFIGFILE, L"The server's configuration file is an invalid format."},
    {OPC_E_NOTFOUND, L"The requested object (e.g. a public group) was not found."},
};

struct StringEnumTraits {
    using Stored = std::wstring;
    // Gives the enumerator's caller a task-memory copy of its own, which destroy below frees with
    // CoTaskMemFree.
    static HRESULT copy(LPOLESTR* to, const std::wstring& from) noexcept {
        return platform::ComBoundary([&] {
            *to = TaskMemString(from);
            return S_OK;
        });
    }
    static void destroy(LPOLESTR* element) noexcept {
        CoTaskMemFree(*element);
        *element = nullptr;
    }
};

struct UnknownEnumTraits {
    using Stored = platform::ComPtr<IUnknown>;
    static HRESULT copy(IUnknown** to, const Stored& from) noexcept { return from.copy_to(to); }
    // Attaching takes over the reference the element already holds without adding one, and the
    // local pointer releases it when the scope ends.
    static void destroy(IUnknown** element) noexcept {
        Stored release;
        release.attach(*element);
        *element = nullptr;
    }
};

}  // namespace

// Members are initialized in the order of their declaration, not of this list. m_runtime must
// therefore be declared before m_groups, and m_shutdownSinks before m_shutdownPoint, or they would
// be used before they exist. The limit 0 lets any number of shutdown sinks connect.
SimServer::SimServer()
    : m_groups(MakeShared<GroupTable>(m_runtime)),
      m_shutdownSinks(MakeShared<SinkList>(IID_IOPCShutdown, 0)),
      m_shutdownPoint(this, m_shutdownSinks, m_runtime.get(), L"IOPCShutdown"),
      m_startTime(UtcNow()) {}

HRESULT SimServer::FinalConstruct() {
    // This must come before any other use of the object, since the other methods dereference these
    // pointers without a check.
    RETURN_HR_IF(E_OUTOFMEMORY, !m_runtime || !m_groups || !m_shutdownSinks);
    return platform::ComBoundary([&] {
        // The runtime stores weak pointers, so being listed there does not keep the groups or
        // sinks alive.
        m_runtime->AddServer(m_groups, m_shutdownSinks);
        return S_OK;
    });
}

// Empties both collections explicitly, because the runtime hands out shared pointers to them and
// another holder could keep them alive past this object. The checks cover members that the
// constructor left null.
void SimServer::FinalRelease() {
    if (m_groups) m_groups->RemoveAll();
    if (m_shutdownSinks) m_shutdownSinks->Clear();
}

// Answers only the interfaces that a test can switch off. self must be the address of the
// SimServer itself, as a cast from void* adjusts nothing. The switch is read at each query, so
// turning one off does not affect pointers already handed out.
HRESULT SimServer::QuerySwitched(void* self, REFIID iid, void** out) {
    auto* server = static_cast<SimServer*>(self);
    const SimOptions& options = server->m_runtime->Options();
    IUnknown* itf = nullptr;
    if (IsEqualIID(iid, IID_IOPCCommon) && options.Enabled(SimSwitch::ServerCommon))
        itf = static_cast<IOPCCommon*>(server);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer) && options.Enabled(SimSwitch::ServerConnectionPoints))
        itf = static_cast<IConnectionPointContainer*>(server);
    RETURN_HR_IF_NULL(E_NOINTERFACE, itf);
    // Each of these interfaces derives singly from IUnknown, so itf still holds the address of the
    // requested interface's own base and can be returned as it is.
    itf->AddRef();
    *out = itf;
    return S_OK;
}

bool SimServer::Intercept(const wchar_t* method, const std::wstring& details, HRESULT* planned) {
    return m_runtime->Intercept(method, details, planned);
}

// IOPCServer

STDMETHODIMP SimServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                                 LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                                 DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) {
    return platform::ComBoundary([&] {
        // Cleared before Intercept, so that a planned failure also leaves the caller with a null
        // pointer.
        if (ppUnk) *ppUnk = nullptr;
        // Built before the argument checks, so that rejected calls reach the log too. Optional
        // pointers are logged as given: a null deadband appears as "deadband=null", one of 5 as
        // "deadband=5.000000".
        std::wstring details = L"name=" + Text(szName) + L" active=" + std::to_wstring(bActive ? 1 : 0) +
                               L" rate=" + std::to_wstring(dwRequestedUpdateRate) + L" client=" + Hex(hClientGroup) +
                               L" timebias=" + (pTimeBias ? std::to_wstring(*pTimeBias) : L"null") +
                               L" deadband=" + (pPercentDeadband ? std::to_wstring(*pPercentDeadband) : L"null") +
                               L" lcid=" + Hex(dwLCID);
        // Left unset on purpose: it is read only when Intercept returns true, which is when it has
        // been filled.
        HRESULT planned;
        if (Intercept(L"IOPCServer::AddGroup", details, &planned)) return planned;
        RETURN_HR_IF(E_INVALIDARG, !phServerGroup || !pRevisedUpdateRate || !ppUnk);
        // Both ends are allowed: 0 and 100 pass, 100.5 is refused. A null pointer skips the check.
        RETURN_HR_IF(E_INVALIDARG, pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100));
        GroupSettings settings;
        settings.name = szName ? szName : L"";
        settings.active = bActive ? TRUE : FALSE;
        settings.updateRate = dwRequestedUpdateRate;
        settings.clientHandle = hClientGroup;
        // From here on an omitted time bias or deadband is the same as an explicit 0; only the log
        // tells them apart.
        settings.timeBias = pTimeBias ? *pTimeBias : 0;
        settings.percentDeadband = pPercentDeadband ? *pPercentDeadband : 0;
        settings.lcid = dwLCID;
        return m_groups->Create(std::move(settings), riid, reinterpret_cast<void**>(ppUnk), phServerGroup,
                                pRevisedUpdateRate);
    });
}

// Shared by both GetErrorString methods, which differ in where the locale comes from. A code found
// neither in the table nor among the system messages gives E_INVALIDARG.
HRESULT SimServer::ErrorText(HRESULT error, LCID locale, LPWSTR* text) {
    RETURN_HR_IF_NULL(E_INVALIDARG, text);
    *text = nullptr;
    for (const ErrorTextEntry& entry : kErrorTexts) {
        if (entry.code != error) continue;
        *text = TaskMemString(entry.text);
        return S_OK;
    }
    wchar_t* system = nullptr;
    // The locale matters only here: a system message that cannot be had in that language counts as
    // not found. IGNORE_INSERTS leaves placeholders such as %1 as text, since no arguments are
    // passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), LANGIDFROMLCID(locale), reinterpret_cast<LPWSTR>(&system), 0, nullptr);
    if (length == 0 || !system) return E_INVALIDARG;
    // The system buffer comes from LocalAlloc and must go back through LocalFree, so the text is
    // copied first and then copied again into task memory for the caller. Trailing line ends are
    // cut: "Access is denied.\r\n" shrinks from 19 characters to 17.
    std::wstring message(system, length);
    LocalFree(system);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    *text = TaskMemString(message);
    return S_OK;
}

STDMETHODIMP SimServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCServer::GetErrorString", L"error=" + Hex(static_cast<DWORD>(dwError)), &planned))
            return planned;
        return ErrorText(dwError, dwLocale, ppString);
    });
}

STDMETHODIMP SimServer::GetGroupByName(LPCWSTR szName, REFIID riid, LPUNKNOWN* ppUnk) {
    return platform::ComBoundary([&] {
        if (ppUnk) *ppUnk = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCServer::GetGroupByName", L"name=" + Text(szName), &planned)) return planned;
        RETURN_HR_IF(E_INVALIDARG, !szName || !ppUnk);
        return m_groups->FindByName(szName, riid, reinterpret_cast<void**>(ppUnk));
    });
}

STDMETHODIMP SimServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
    return platform::ComBoundary([&] {
        if (ppServerStatus) *ppServerStatus = nullptr;
        HRESULT planned;
        // Comes before the hang below, so a hanging call is already in the log and a planned
        // failure returns instead of hanging.
        if (Intercept(L"IOPCServer::GetStatus", L"", &planned)) return planned;
        // A server that hung: the call holds the process until it is ended.
        if (SimOptions::GetStatusHangs()) Sleep(INFINITE);
        RETURN_HR_IF_NULL(E_INVALIDARG, ppServerStatus);
        // The caller's pointer is set last, when all fields and the vendor string are in place, so
        // it never sees a half-filled status.
        TaskMemArray<OPCSERVERSTATUS> status(1);
        status[0].ftStartTime = m_startTime;
        status[0].ftCurrentTime = m_runtime->CurrentTime();
        status[0].ftLastUpdateTime = m_runtime->LastUpdateTime();
        status[0].dwServerState = m_runtime->ServerState();
        status[0].dwGroupCount = static_cast<DWORD>(m_groups->Count());
        status[0].dwBandWidth = 0xFFFFFFFF;  // not known
        status[0].wMajorVersion = 1;
        status[0].wMinorVersion = 0;
        status[0].wBuildNumber = 1;
        status[0].szVendorInfo = TaskMemString(kVendorInfo);
        *ppServerStatus = status.detach();
        return S_OK;
    });
}

STDMETHODIMP SimServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCServer::RemoveGroup",
                      L"handle=" + std::to_wstring(hServerGroup) + L" force=" + std::to_wstring(bForce ? 1 : 0),
                      &planned))
            return planned;
        return m_groups->Remove(hServerGroup, bForce);
    });
}

STDMETHODIMP SimServer::CreateGroupEnumerator(OPCENUMSCOPE dwScope, REFIID riid, LPUNKNOWN* ppUnk) {
    return platform::ComBoundary([&] {
        if (ppUnk) *ppUnk = nullptr;
        HRESULT planned;
        if (Intercept(L"IOPCServer::CreateGroupEnumerator", L"scope=" + std::to_wstring(dwScope), &planned))
            return planned;
        // The range test relies on the scope values being consecutive, from
        // OPC_ENUM_PRIVATE_CONNECTIONS to OPC_ENUM_ALL.
        RETURN_HR_IF(E_INVALIDARG, !ppUnk || dwScope < OPC_ENUM_PRIVATE_CONNECTIONS || dwScope > OPC_ENUM_ALL);
        // The simulation has private groups only.
        const bool publicOnly = dwScope == OPC_ENUM_PUBLIC_CONNECTIONS || dwScope == OPC_ENUM_PUBLIC;
        HRESULT hr;
        size_t count;
        if (IsEqualIID(riid, IID_IEnumString)) {
            std::vector<std::wstring> names;
            if (!publicOnly) names = m_groups->Names();
            // Taken before the move, after which the vector's size can no longer be relied on.
            count = names.size();
            hr = platform::SnapshotEnum<IEnumString, LPOLESTR, StringEnumTraits>::Create(
                std::move(names), reinterpret_cast<IEnumString**>(ppUnk));
        } else if (IsEqualIID(riid, IID_IEnumUnknown)) {
            std::vector<platform::ComPtr<IUnknown>> groups;
            if (!publicOnly) groups = m_groups->Objects();
            count = groups.size();
            hr = platform::SnapshotEnum<IEnumUnknown, IUnknown*, UnknownEnumTraits>::Create(
                std::move(groups), reinterpret_cast<IEnumUnknown**>(ppUnk));
        } else {
            return E_NOINTERFACE;
        }
        RETURN_IF_FAILED(hr);
        // An empty list still yields an enumerator, which the caller must release. With two
        // groups, OPC_ENUM_ALL returns S_OK, while OPC_ENUM_PUBLIC returns S_FALSE and an
        // enumerator without elements.
        return count == 0 ? S_FALSE : S_OK;
    });
}

// IOPCCommon

STDMETHODIMP SimServer::SetLocaleID(LCID dwLcid) {
    HRESULT planned;
    if (Intercept(L"IOPCCommon::SetLocaleID", L"lcid=" + Hex(dwLcid), &planned)) return planned;
    // Accepts the same three values that QueryAvailableLocaleIDs reports, so change both together.
    // They are compared literally: 0x407 is refused even where it is the user's default locale. A
    // refused value leaves m_locale as it was.
    RETURN_HR_IF(E_INVALIDARG, dwLcid != 0x409 && dwLcid != LOCALE_SYSTEM_DEFAULT && dwLcid != LOCALE_USER_DEFAULT);
    m_locale = dwLcid;
    return S_OK;
}

STDMETHODIMP SimServer::GetLocaleID(LCID* pdwLcid) {
    HRESULT planned;
    if (Intercept(L"IOPCCommon::GetLocaleID", L"", &planned)) return planned;
    RETURN_HR_IF_NULL(E_INVALIDARG, pdwLcid);
    *pdwLcid = m_locale;
    return S_OK;
}

STDMETHODIMP SimServer::QueryAvailableLocaleIDs(DWORD* pdwCount, LCID** pdwLcid) {
    return platform::ComBoundary([&] {
        if (pdwLcid) *pdwLcid = nullptr;
        if (pdwCount) *pdwCount = 0;
        HRESULT planned;
        if (Intercept(L"IOPCCommon::QueryAvailableLocaleIDs", L"", &planned)) return planned;
        RETURN_HR_IF(E_INVALIDARG, !pdwCount || !pdwLcid);
        // The array size, the entries filled and the count returned must agree, since the caller
        // reads as many entries as the count says.
        TaskMemArray<LCID> locales(3);
        locales[0] = 0x409;
        locales[1] = LOCALE_SYSTEM_DEFAULT;
        locales[2] = LOCALE_USER_DEFAULT;
        *pdwLcid = locales.detach();
        *pdwCount = 3;
        return S_OK;
    });
}

STDMETHODIMP SimServer::GetErrorString(HRESULT dwError, LPWSTR* ppString) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCCommon::GetErrorString", L"error=" + Hex(static_cast<DWORD>(dwError)), &planned))
            return planned;
        // This overload has no locale argument, so the last one accepted by SetLocaleID applies.
        return ErrorText(dwError, m_locale, ppString);
    });
}

STDMETHODIMP SimServer::SetClientName(LPCWSTR szName) {
    return platform::ComBoundary([&] {
        HRESULT planned;
        if (Intercept(L"IOPCCommon::SetClientName", L"name=" + Text(szName), &planned)) return planned;
        // The name goes to the log only; nothing in the object keeps it.
        return S_OK;
    });
}

// IConnectionPointContainer

STDMETHODIMP SimServer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
    RETURN_HR_IF_NULL(E_POINTER, ppEnum);
    *ppEnum = nullptr;
    return platform::ComBoundary([&] {
        std::vector<platform::ComPtr<IConnectionPoint>> points;
        // With the point switched off the enumerator is still created, just without elements,
        // whereas FindConnectionPoint reports CONNECT_E_NOCONNECTION.
        if (m_runtime->Options().Enabled(SimSwitch::ServerShutdownPoint)) points.emplace_back(&m_shutdownPoint);
        return platform::SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*,
                                      platform::ConnectionPointEnumTraits>::Create(std::move(points), ppEnum);
    });
}

STDMETHODIMP SimServer::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    RETURN_HR_IF_NULL(E_POINTER, ppCP);
    *ppCP = nullptr;
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, !IsEqualIID(riid, IID_IOPCShutdown) ||
                                             !m_runtime->Options().Enabled(SimSwitch::ServerShutdownPoint));
    *ppCP = &m_shutdownPoint;
    // The caller receives a reference of its own and must release it, though the point is a member
    // of this object.
    m_shutdownPoint.AddRef();
    return S_OK;
}

}  // namespace opcsim
