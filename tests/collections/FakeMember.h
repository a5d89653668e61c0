// A member object for the collection tests. What it answers is chosen per object:
// IDispatch (its dual interface) and which dispatch ids read its name, a property
// change connection point that reports renames, and the lifecycle interface,
// whose calls it records.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "TestCollectionTypes.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"

namespace collections_test {

struct MemberTraits {
    bool dispatchable = true;        // answers QueryInterface for IDispatch
    bool nameByDispIdName = true;    // Invoke(DISPID_NAME) reads the name
    bool nameByExtenderId = false;   // Invoke(0x80010000) reads the name
    bool nameByLookup = false;       // GetIDsOfNames("Name") gives an id that reads it
    bool notifying = false;          // IPropertyNotifySink connection point; renames fire DISPID_NAME
    bool containerOnly = false;      // answers IConnectionPointContainer but has no such point
    bool lifecycle = false;          // answers IRYObject
    HRESULT terminateResult = S_OK;
};

class FakeMember final : public ITestMember,
                         public IConnectionPointContainer,
                         public IConnectionPoint,
                         public IRYObject {
public:
    static platform::ComPtr<ITestMember> Create(const wchar_t* name, MemberTraits traits = {},
                                                std::vector<std::wstring>* log = nullptr);
    static FakeMember* From(ITestMember* member) { return static_cast<FakeMember*>(member); }
    static int LiveCount() { return s_live; }

    // Sends OnChanged(dispid) to the connected sinks.
    void FireChanged(DISPID dispid);
    // Stores a new name without telling anyone.
    void RenameSilently(const wchar_t* name) { m_name = platform::Bstr(name); }
    size_t SinkCount() const { return m_sinks.size(); }
    int AdviseCalls() const { return m_advises; }
    int UnadviseCalls() const { return m_unadvises; }
    ULONG RefCount() const { return static_cast<ULONG>(m_refs); }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override;

    // ITestMember
    STDMETHOD(get_Name)(BSTR* name) override { return m_name.copy_to(name); }
    STDMETHOD(put_Name)(BSTR name) override;

    // IConnectionPointContainer
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** out) override;

    // IConnectionPoint (for IPropertyNotifySink)
    STDMETHOD(GetConnectionInterface)(IID* iid) override;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** out) override;
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override;
    STDMETHOD(Unadvise)(DWORD cookie) override;
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }

    // IRYObject
    STDMETHOD(Terminate)() override { return Record(L"Terminate", m_traits.terminateResult); }
    STDMETHOD(Initialize)() override { return Record(L"Initialize", S_OK); }
    STDMETHOD(Start)() override { return Record(L"Start", S_OK); }
    STDMETHOD(Stop)() override { return Record(L"Stop", S_OK); }

private:
    FakeMember(const wchar_t* name, MemberTraits traits, std::vector<std::wstring>* log);
    ~FakeMember();
    HRESULT Record(const wchar_t* call, HRESULT result);

    struct Connection {
        DWORD cookie;
        platform::ComPtr<IPropertyNotifySink> sink;
    };

    LONG m_refs = 0;
    platform::Bstr m_name;
    MemberTraits m_traits;
    std::vector<std::wstring>* m_log;
    std::vector<Connection> m_sinks;
    DWORD m_lastCookie = 0;
    int m_advises = 0;
    int m_unadvises = 0;
    static int s_live;
};

// An object that is nothing but an IUnknown.
platform::ComPtr<IUnknown> CreatePlainObject();

}  // namespace collections_test
