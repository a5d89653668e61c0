/*
 * Hands finished event arguments from the pushing thread to the reader in order, with one wake-up
 * outstanding at a time. The reader calls WokenUp before it drains with TryPop; the other way
 * round, a record pushed in between would get no wake-up.
 */
#include "ValuesChangeQueue.h"

#include <new>
#include <utility>

namespace datasource {

bool ValuesChangeQueue::Push(opc::ValuesChangeArguments& arguments) noexcept {
    try {
        ValuesChangeRecord record;
        if (FAILED(arguments.Finish(record.args))) return false;
        platform::CriticalSectionLock lock(m_cs);
        m_records.push_back(std::move(record));
        // The record is queued all the same: the wake-up already outstanding covers it, so false
        // is not a failure.
        if (m_wakeUpOutstanding) return false;
        m_wakeUpOutstanding = true;
        return true;
    } catch (...) {
        // No memory for the record: the event is lost.
        return false;
    }
}

void ValuesChangeQueue::WakeUpLost() noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_wakeUpOutstanding = false;
}

void ValuesChangeQueue::WokenUp() noexcept {
    platform::CriticalSectionLock lock(m_cs);
    m_wakeUpOutstanding = false;
}

bool ValuesChangeQueue::TryPop(ValuesChangeRecord& record) {
    platform::CriticalSectionLock lock(m_cs);
    if (m_records.empty()) return false;
    for (int i = 0; i < 3; ++i) record.args[i] = std::move(m_records.front().args[i]);
    m_records.pop_front();
    return true;
}

bool ValuesChangeQueue::Empty() const noexcept {
    platform::CriticalSectionLock lock(m_cs);
    return m_records.empty();
}

}  // namespace datasource
