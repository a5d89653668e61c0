/*
 * Keeps the recorded lines in a bounded queue behind one lock, so threads can record while another
 * copies the text.
 */
#include "CallLog.h"

namespace opcsim {

void CallLog::Record(std::wstring line) {
    platform::CriticalSectionLock lock(m_cs);
    // Dropping the oldest first keeps the newest kMaxLines.
    if (m_lines.size() == kMaxLines) m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

std::wstring CallLog::Text() const {
    platform::CriticalSectionLock lock(m_cs);
    std::wstring text;
    for (const std::wstring& line : m_lines) {
        text += line;
        text += L'\n';
    }
    return text;
}

void CallLog::Clear() {
    platform::CriticalSectionLock lock(m_cs);
    m_lines.clear();
}

}  // namespace opcsim
