// The cache of host services that a designer object fetches through its client
// site's IServiceProvider, for a fixed table of service ids.
#pragma once
#include <windows.h>
#include <servprov.h>

#include <vector>

#include "platform/ComPtr.h"

// One row of a service table; a null service id ends the table.
struct SERVICEENTRY {
    const GUID* pguidService;
    const IID* piid;
    platform::ComPtr<IUnknown> spUnk;  // cached, null until fetched
};

// The designer's table: ICodeNavigate, a listed service that nothing asks for, and
// ITrackSelection, each offered under its interface's own id.
extern const SERVICEENTRY DesignerServiceTable[];

class CComDesignerServices {
public:
    CComDesignerServices() = default;
    virtual ~CComDesignerServices() { Detach(); }
    CComDesignerServices(const CComDesignerServices&) = delete;
    CComDesignerServices& operator=(const CComDesignerServices&) = delete;

    // Takes the provider (the client site) and works on its own copy of the table's
    // rows, so a cached pointer belongs to this object alone.
    virtual HRESULT Attach(IUnknown* provider, const SERVICEENTRY* table);
    // S_FALSE when nothing is attached.
    virtual HRESULT Detach();
    // The service of the first row for iid, fetched once and then handed out again.
    virtual HRESULT GetService(REFIID iid, void** out);
    virtual HRESULT GetServiceEntry(SERVICEENTRY* row, void** out);

    bool IsAttached() const noexcept { return m_spProvider && m_attached; }

private:
    platform::ComPtr<IUnknown> m_spProvider;
    std::vector<SERVICEENTRY> m_rows;
    bool m_attached = false;
};
