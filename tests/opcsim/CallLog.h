// Every OPC call the server objects of this process received, in arrival order.
#pragma once
#include <deque>
#include <string>

#include "platform/CriticalSection.h"

namespace opcsim {

class CallLog {
public:
    // One line: "<interface>::<method>" and the call's details.
    void Record(std::wstring line);
    // All lines, each ended by '\n'.
    std::wstring Text() const;
    void Clear();

private:
    // A long demo run must not grow without bound; tests stay far below this.
    static constexpr size_t kMaxLines = 100000;
    mutable platform::CriticalSection m_cs;
    std::deque<std::wstring> m_lines;
};

}  // namespace opcsim
