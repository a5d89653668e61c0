/*
 * Looks up planned results by method name under one lock; adding a method again replaces its
 * earlier plan.
 */
#include "FailurePlan.h"

namespace opcsim {

void FailurePlan::Add(const std::wstring& method, HRESULT result, DWORD times) {
    platform::CriticalSectionLock lock(m_cs);
    m_plans[method] = Plan{result, times};
}

bool FailurePlan::Take(const wchar_t* method, HRESULT* result) {
    platform::CriticalSectionLock lock(m_cs);
    auto it = m_plans.find(method);
    if (it == m_plans.end()) return false;
    *result = it->second.result;
    // With 2 remaining, the second call erases the plan; 0 skips the countdown.
    if (it->second.remaining != 0 && --it->second.remaining == 0) m_plans.erase(it);
    return true;
}

void FailurePlan::Clear() {
    platform::CriticalSectionLock lock(m_cs);
    m_plans.clear();
}

}  // namespace opcsim
