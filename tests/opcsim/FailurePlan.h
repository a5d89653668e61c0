// Calls a test wants to fail: method name, result, and how many times.
#pragma once
#include <windows.h>
#include <map>
#include <string>

#include "platform/CriticalSection.h"

namespace opcsim {

class FailurePlan {
public:
    // times 0: every call until Clear.
    void Add(const std::wstring& method, HRESULT result, DWORD times);
    // When a failure is planned for this call of method: true with its result,
    // and one time used up.
    bool Take(const wchar_t* method, HRESULT* result);
    void Clear();

private:
    struct Plan {
        HRESULT result;
        DWORD remaining;  // 0: unlimited
    };
    platform::CriticalSection m_cs;
    std::map<std::wstring, Plan> m_plans;
};

}  // namespace opcsim
