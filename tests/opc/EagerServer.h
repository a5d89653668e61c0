// An OPC server whose groups report every item they add to their data callback
// before AddItems returns, as a server may. In-process, on the caller's thread;
// it offers only what the client needs to get that far.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <vector>

#include "OpcDa.h"
#include "opc/OpcTime.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace opc_test {

// The group is its own connection point: FindConnectionPoint returns this same object, Advise
// stores the callback in m_sink, and AddItems calls it. A client sees the early report only if it
// advises before it adds items; with no sink, AddItems still succeeds and reports nothing.
class EagerGroup : public IOPCItemMgt, public IOPCSyncIO, public IConnectionPointContainer, public IConnectionPoint,
                   public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(EagerGroup)
    INTERFACE_ENTRY(IOPCItemMgt)
    INTERFACE_ENTRY(IOPCSyncIO)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY(IConnectionPoint)
    END_INTERFACE_TABLE()

    // Every added item reports the value 100 + its position, good, stamped now.
    STDMETHOD(AddItems)(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                        HRESULT** ppErrors) override {
        // The two result arrays come from the COM task allocator because the caller has to free
        // them with CoTaskMemFree. The vectors below feed only the callback and are gone when this
        // method returns, so a sink must copy what it wants to keep.
        auto* results = static_cast<OPCITEMRESULT*>(CoTaskMemAlloc(dwCount * sizeof(OPCITEMRESULT)));
        auto* errors = static_cast<HRESULT*>(CoTaskMemAlloc(dwCount * sizeof(HRESULT)));
        std::vector<OPCHANDLE> clients;
        std::vector<platform::Variant> values;
        std::vector<WORD> qualities(dwCount, 0xC0);
        // The clock is read once, so all items of one call carry the same time stamp.
        std::vector<FILETIME> stamps(dwCount, opc::ToFileTime(opc::UtcNow()));
        std::vector<HRESULT> itemErrors(dwCount, S_OK);
        // Two items added to a new group get handles 1 and 2 and values 100 and 101. A later call
        // with one item gets handle 3 but value 100 again, since the handle runs on across calls
        // while the value depends on the position in this call.
        for (DWORD i = 0; i < dwCount; ++i) {
            results[i] = OPCITEMRESULT{};
            results[i].hServer = ++m_lastHandle;
            // The canonical type is VT_I4 whatever type was requested, which matches the long
            // values reported below.
            results[i].vtCanonicalDataType = VT_I4;
            errors[i] = S_OK;
            clients.push_back(pItemArray[i].hClient);
            values.emplace_back(static_cast<long>(100 + i));
        }
        // The callback runs before the out pointers are set, so the client cannot know the server
        // handles yet. During this call it can match the values to its items only by the client
        // handles it passed in.
        if (m_sink)
            m_sink->OnDataChange(0, 1, S_OK, S_OK, dwCount, clients.data(), values.data(), qualities.data(),
                                 stamps.data(), itemErrors.data());
        *ppAddResults = results;
        *ppErrors = errors;
        return S_OK;
    }
    STDMETHOD(ValidateItems)(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(RemoveItems)(DWORD, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(SetActiveState)(DWORD, OPCHANDLE*, BOOL, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(SetClientHandles)(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(SetDatatypes)(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(CreateEnumerator)(REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }

    STDMETHOD(Read)(OPCDATASOURCE, DWORD, OPCHANDLE*, OPCITEMSTATE**, HRESULT**) override { return E_NOTIMPL; }
    STDMETHOD(Write)(DWORD, OPCHANDLE*, VARIANT*, HRESULT**) override { return E_NOTIMPL; }

    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    // Only IOPCDataCallback has a connection point here. The out pointer is cleared first, so a
    // refused request leaves null behind, and a granted one carries a reference of its own that
    // the caller must release.
    STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) override {
        *ppCP = nullptr;
        if (!IsEqualIID(riid, IID_IOPCDataCallback)) return CONNECT_E_NOCONNECTION;
        *ppCP = static_cast<IConnectionPoint*>(this);
        (*ppCP)->AddRef();
        return S_OK;
    }

    STDMETHOD(GetConnectionInterface)(IID* iid) override {
        *iid = IID_IOPCDataCallback;
        return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // The query both checks that the sink offers the callback and takes the reference kept in
    // m_sink; its failure code is returned as the result of Advise. There is room for one sink
    // only, so the cookie is a constant.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override {
        *cookie = 1;
        return sink->QueryInterface(IID_IOPCDataCallback, m_sink.put_void());
    }
    STDMETHOD(Unadvise)(DWORD) override {
        // With a single sink the cookie needs no check. After this, AddItems goes on working but
        // reports nothing.
        m_sink.reset();
        return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

private:
    platform::ComPtr<IOPCDataCallback> m_sink;
    // Raised before use, so the first item gets handle 1.
    OPCHANDLE m_lastHandle = 0;
};

// Only AddGroup does real work: each call makes a new EagerGroup and hands it straight to the
// client. The server keeps no list of its groups, so a group's life depends on the references held
// on it, and RemoveGroup has nothing to undo.
class EagerServer : public IOPCServer, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(EagerServer)
    INTERFACE_ENTRY(IOPCServer)
    END_INTERFACE_TABLE()

    static platform::ComPtr<IUnknown> Create() {
        platform::ComObject<EagerServer>* server = nullptr;
        platform::ComObject<EagerServer>::CreateInstance(&server);
        return platform::ComPtr<IUnknown>(static_cast<IOPCServer*>(server));
    }

    STDMETHOD(AddGroup)(LPCWSTR, BOOL, DWORD dwRequestedUpdateRate, OPCHANDLE, LONG*, FLOAT*, DWORD,
                        OPCHANDLE* phServerGroup, DWORD* pRevisedUpdateRate, REFIID riid, LPUNKNOWN* ppUnk) override {
        platform::ComObject<EagerGroup>* group = nullptr;
        platform::ComObject<EagerGroup>::CreateInstance(&group);
        // The cast picks one of the group's four interface bases, since a direct conversion to
        // IUnknown would be ambiguous. The holder keeps the group alive during the query; if riid
        // is not offered, the query's error is returned and no reference goes to the client.
        platform::ComPtr<IUnknown> holder(static_cast<IOPCItemMgt*>(group));
        *phServerGroup = 1;
        *pRevisedUpdateRate = dwRequestedUpdateRate;
        return holder->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    }
    STDMETHOD(GetErrorString)(HRESULT, LCID, LPWSTR*) override { return E_NOTIMPL; }
    STDMETHOD(GetGroupByName)(LPCWSTR, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
    STDMETHOD(GetStatus)(OPCSERVERSTATUS**) override { return E_NOTIMPL; }
    STDMETHOD(RemoveGroup)(OPCHANDLE, BOOL) override { return S_OK; }
    STDMETHOD(CreateGroupEnumerator)(OPCENUMSCOPE, REFIID, LPUNKNOWN*) override { return E_NOTIMPL; }
};

}  // namespace opc_test
