// Keeps every interface the server process serves registered with the RPC
// runtime for the whole life of the process.
//
// Wine's RPC runtime unregisters an interface when the process's last stub of
// it goes, and waits for the calls on it to end while it holds the lock that
// every marshalling of an interface pointer takes. When the last such call
// ends just as the wait begins, the wait never ends (the event it waits on is
// set up after the ending call has looked for it), and with it every later
// call that hands out an interface (activations, AddGroup, QueryInterface)
// hangs. A server whose clients come and go, releasing their last objects while
// the next client starts, meets that sooner or later. One stub of each
// interface, held from the start, means no interface is ever unregistered.
#pragma once
#include <windows.h>
#include <objbase.h>

namespace opcsim {

class InterfaceKeeper {
public:
    // Marshals a placeholder object once per interface of the server (in the
    // calling thread's apartment); an interface that cannot be marshalled is
    // left out. Nothing can reach the placeholders: their marshalled forms
    // never leave this object.
    InterfaceKeeper() noexcept;
    // Lets the stubs go (before the apartment ends).
    ~InterfaceKeeper();
    InterfaceKeeper(const InterfaceKeeper&) = delete;
    InterfaceKeeper& operator=(const InterfaceKeeper&) = delete;

    // How many interfaces are held.
    size_t Count() const noexcept { return m_count; }

private:
    static constexpr size_t kCapacity = 24;
    IUnknown* m_placeholder = nullptr;
    IStream* m_streams[kCapacity] = {};
    size_t m_count = 0;
};

}  // namespace opcsim
