// The ValuesChange events that the OPC worker thread hands the data source, kept
// until the data source's own thread fires them. Sinks that a host advised are
// reached on the host's thread only: a sink may be a proxy, which works only in
// the apartment that received it, or a script engine, which is bound to its
// thread. The worker never waits here: it hands over the event's argument list
// as it built it (the items wrote their entries into it), and, when no wake-up
// is outstanding, posts one to the hidden window.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <deque>

#include "opc/ValuesChangeArguments.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace datasource {

// One ValuesChange, as its argument list.
struct ValuesChangeRecord {
    platform::Variant args[3];
};

class ValuesChangeQueue {
public:
    // Appends the event, taking its arguments over. True when the reader has to
    // be woken: no wake-up is outstanding. False also when there was no memory
    // for the event (it is lost).
    bool Push(opc::ValuesChangeArguments& arguments) noexcept;
    // The wake-up could not be posted: the next Push asks for one again.
    void WakeUpLost() noexcept;
    // The reader woke: a Push from now on asks for a new wake-up.
    void WokenUp() noexcept;
    // The oldest record; false when there is none.
    bool TryPop(ValuesChangeRecord& record);
    bool Empty() const noexcept;

private:
    mutable platform::CriticalSection m_cs;
    std::deque<ValuesChangeRecord> m_records;
    bool m_wakeUpOutstanding = false;
};

}  // namespace datasource
