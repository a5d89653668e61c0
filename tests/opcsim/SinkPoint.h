// One connection point of a server or group object, over a SinkList. A part of
// its owner: its reference count is the owner's.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <memory>
#include <string>

#include "SinkList.h"

namespace opcsim {

class SimRuntime;

class SinkPoint final : public IConnectionPoint {
public:
    // logName names the point in the call log ("IOPCShutdown", "IOPCDataCallback").
    SinkPoint(IConnectionPointContainer* container, std::shared_ptr<SinkList> sinks, SimRuntime* runtime,
              const wchar_t* logName) noexcept
        : m_container(container), m_sinks(std::move(sinks)), m_runtime(runtime), m_logName(logName) {}
    SinkPoint(const SinkPoint&) = delete;
    SinkPoint& operator=(const SinkPoint&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override { return m_container->AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return m_container->Release(); }

    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** out) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections** out) override;

    const IID& EventIid() const noexcept { return m_sinks->Iid(); }

private:
    IConnectionPointContainer* const m_container;
    const std::shared_ptr<SinkList> m_sinks;
    SimRuntime* const m_runtime;
    const std::wstring m_logName;
};

}  // namespace opcsim
