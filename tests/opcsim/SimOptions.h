// The server's behaviour as a test sets it: interfaces and connection points
// switched off, asynchronous timing, update-rate limit and result quirks.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include <string>

#include "platform/CriticalSection.h"

namespace opcsim {

enum class SimSwitch {
    ServerCommon,
    ServerConnectionPoints,
    ServerShutdownPoint,
    GroupSyncIO,
    GroupAsyncIO2,
    GroupStateMgt,
    GroupConnectionPoints,
    GroupDataCallbackPoint,
    Count
};

class SimOptions {
public:
    SimOptions() noexcept { Reset(); }

    // By the names the control interface documents; E_INVALIDARG for an unknown
    // name, DISP_E_TYPEMISMATCH for a value that does not fit.
    HRESULT Set(const wchar_t* name, const VARIANT& value);
    void Reset() noexcept;

    bool Enabled(SimSwitch which) const noexcept { return m_switches[static_cast<int>(which)].load(); }
    DWORD AsyncDelay() const noexcept { return m_asyncDelay.load(); }
    bool CompleteBeforeReturn() const noexcept { return m_completeBeforeReturn.load(); }
    DWORD MinUpdateRate() const noexcept { return m_minUpdateRate.load(); }
    bool GarbageHandleOnFailedAdd() const noexcept { return m_garbageHandleOnFailedAdd.load(); }
    // The group whose every active item changes at every update ("": none).
    bool IsChangingGroup(const std::wstring& name) const;
    // For the whole process, whatever Reset says: GetStatus never answers.
    static bool GetStatusHangs() noexcept;

private:
    std::atomic<bool> m_switches[static_cast<int>(SimSwitch::Count)];
    std::atomic<DWORD> m_asyncDelay;
    std::atomic<bool> m_completeBeforeReturn;
    std::atomic<DWORD> m_minUpdateRate;
    std::atomic<bool> m_garbageHandleOnFailedAdd;
    mutable platform::CriticalSection m_cs;
    std::wstring m_changingGroup;
};

}  // namespace opcsim
