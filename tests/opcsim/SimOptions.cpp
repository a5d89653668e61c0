/*
 * Keeps the settings that steer the simulated server and changes them by name. Set looks a name up
 * in the switch table first, then among the numbers, the flags and the single special names, and
 * converts the VARIANT to the type that the match needs. Simple values sit in atomics that readers
 * load without a lock, while the group name is a string and is read and written under m_cs. The
 * GetStatus hang flag belongs to the process and not to an options object.
 */
#include "SimOptions.h"

#include <cwchar>

#include "SimRuntime.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace opcsim {

namespace {

struct SwitchName {
    const wchar_t* name;
    SimSwitch which;
};

// Stays outside SimOptions, so neither Reset nor a newly made options object clears it.
std::atomic<bool> g_getStatusHangs{false};

const SwitchName kSwitchNames[] = {
    {L"Server.IOPCCommon", SimSwitch::ServerCommon},
    {L"Server.IConnectionPointContainer", SimSwitch::ServerConnectionPoints},
    {L"Server.ShutdownPoint", SimSwitch::ServerShutdownPoint},
    {L"Group.IOPCSyncIO", SimSwitch::GroupSyncIO},
    {L"Group.IOPCAsyncIO2", SimSwitch::GroupAsyncIO2},
    {L"Group.IOPCGroupStateMgt", SimSwitch::GroupStateMgt},
    {L"Group.IConnectionPointContainer", SimSwitch::GroupConnectionPoints},
    {L"Group.DataCallbackPoint", SimSwitch::GroupDataCallbackPoint},
};

// The cast only satisfies the signature: the result goes to a separate variant, so the caller's
// value is not changed.
HRESULT AsType(const VARIANT& value, VARTYPE type, platform::Variant& out) {
    return VariantChangeType(out.put(), const_cast<VARIANT*>(&value), 0, type);
}

}  // namespace

void SimOptions::Reset() noexcept {
    for (auto& on : m_switches) on = true;
    m_asyncDelay = 0;
    m_completeBeforeReturn = false;
    m_minUpdateRate = 10;
    m_garbageHandleOnFailedAdd = false;
    platform::CriticalSectionLock lock(m_cs);
    m_changingGroup.clear();
}

bool SimOptions::GetStatusHangs() noexcept { return g_getStatusHangs.load(); }

bool SimOptions::IsChangingGroup(const std::wstring& name) const {
    platform::CriticalSectionLock lock(m_cs);
    // Without the empty check, a group with an empty name would match the cleared setting that
    // means no group.
    return !m_changingGroup.empty() && m_changingGroup == name;
}

HRESULT SimOptions::Set(const wchar_t* name, const VARIANT& value) {
    if (!name) return E_INVALIDARG;
    platform::Variant flag, number;
    // Both conversions are tried before the name is known, and a failure counts only if the
    // matched option needs that type. A VT_I4 of 5 serves as the flag true or as the number 5,
    // while -1 is still a flag but does not fit VT_UI4.
    const bool isFlag = SUCCEEDED(AsType(value, VT_BOOL, flag));
    const bool isNumber = SUCCEEDED(AsType(value, VT_UI4, number));
    for (const SwitchName& s : kSwitchNames) {
        if (std::wcscmp(name, s.name) != 0) continue;
        if (!isFlag) return DISP_E_TYPEMISMATCH;
        m_switches[static_cast<int>(s.which)] = flag.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    std::atomic<DWORD>* numberOption = nullptr;
    if (std::wcscmp(name, L"AsyncDelay") == 0) numberOption = &m_asyncDelay;
    if (std::wcscmp(name, L"MinUpdateRate") == 0) numberOption = &m_minUpdateRate;
    if (numberOption) {
        if (!isNumber) return DISP_E_TYPEMISMATCH;
        *numberOption = number.ulVal;
        return S_OK;
    }
    std::atomic<bool>* flagOption = nullptr;
    if (std::wcscmp(name, L"CompleteBeforeReturn") == 0) flagOption = &m_completeBeforeReturn;
    if (std::wcscmp(name, L"GarbageHandleOnFailedAdd") == 0) flagOption = &m_garbageHandleOnFailedAdd;
    if (flagOption) {
        if (!isFlag) return DISP_E_TYPEMISMATCH;
        *flagOption = flag.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    if (std::wcscmp(name, L"GetStatusHangs") == 0) {
        if (!isFlag) return DISP_E_TYPEMISMATCH;
        // In a test program's own process it would hang the test itself.
        RETURN_HR_IF(E_NOTIMPL, !SimRuntime::InServerProcess());
        g_getStatusHangs = flag.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    if (std::wcscmp(name, L"ChangingGroup") == 0) {
        platform::Variant text;
        if (FAILED(AsType(value, VT_BSTR, text))) return DISP_E_TYPEMISMATCH;
        platform::CriticalSectionLock lock(m_cs);
        // A null BSTR stands for an empty string, and assigning a null pointer to std::wstring is
        // undefined.
        m_changingGroup = text.bstrVal ? text.bstrVal : L"";
        return S_OK;
    }
    return E_INVALIDARG;
}

}  // namespace opcsim
