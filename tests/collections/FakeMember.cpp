/*
 * Implements a reference-counted COM object whose traits decide which interfaces it admits and
 * which dispatch ids read its name. The object is its own connection point container and
 * connection point, so all its interfaces share one count. Advise stores sinks, and put_Name
 * changes the name and then notifies them through FireChanged. Lifecycle calls go to a log that
 * belongs to the caller and must outlive the object.
 */
#include "FakeMember.h"

#include <olectl.h>

#include "collections/CollectionSink.h"

namespace collections_test {

namespace {

constexpr DISPID kExtenderNameDispId = static_cast<DISPID>(0x80010000);
constexpr DISPID kLookedUpNameDispId = 7;

// The count starts at zero, so the object deletes itself on the Release that matches its last
// outstanding AddRef.
class PlainObject final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++m_refs); }
    STDMETHOD_(ULONG, Release)() override {
        const LONG refs = --m_refs;
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

private:
    LONG m_refs = 0;
};

}  // namespace

// Raised by the constructor and lowered by the destructor, so a leaked reference shows as a count
// that stays up.
int FakeMember::s_live = 0;

platform::ComPtr<ITestMember> FakeMember::Create(const wchar_t* name, MemberTraits traits,
                                                 std::vector<std::wstring>* log) {
    return platform::ComPtr<ITestMember>(new FakeMember(name, traits, log));
}

FakeMember::FakeMember(const wchar_t* name, MemberTraits traits, std::vector<std::wstring>* log)
    : m_name(name), m_traits(traits), m_log(log) {
    ++s_live;
}

FakeMember::~FakeMember() { --s_live; }

STDMETHODIMP FakeMember::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is always reached through ITestMember, because COM identity needs one and the same
    // pointer for it, whichever interface was asked.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(ITestMember)))
        *out = static_cast<ITestMember*>(this);
    else if (IsEqualIID(iid, IID_IDispatch) && m_traits.dispatchable)
        *out = static_cast<ITestMember*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer) && (m_traits.notifying || m_traits.containerOnly))
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPoint) && m_traits.notifying)
        *out = static_cast<IConnectionPoint*>(this);
    else if (IsEqualIID(iid, IID_IRYObject) && m_traits.lifecycle)
        *out = static_cast<IRYObject*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) FakeMember::AddRef() { return static_cast<ULONG>(++m_refs); }

STDMETHODIMP_(ULONG) FakeMember::Release() {
    // The count is kept in a local because the member is gone once the object deletes itself.
    const LONG refs = --m_refs;
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
}

STDMETHODIMP FakeMember::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP FakeMember::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // The match ignores case and takes one name at a time; "name" gives id 7, which Invoke then
    // accepts under the same trait.
    if (m_traits.nameByLookup && count == 1 && _wcsicmp(names[0], L"Name") == 0) {
        ids[0] = kLookedUpNameDispId;
        return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP FakeMember::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                EXCEPINFO*, UINT*) {
    // Each id works only under its own trait: with nameByLookup alone set, id 7 reads the name,
    // but DISPID_NAME does not as nameByDispIdName is off.
    const bool readsName = (member == DISPID_NAME && m_traits.nameByDispIdName) ||
                           (member == kExtenderNameDispId && m_traits.nameByExtenderId) ||
                           (member == kLookedUpNameDispId && m_traits.nameByLookup);
    if (!readsName || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    result->vt = VT_BSTR;
    return m_name.copy_to(&result->bstrVal);
}

STDMETHODIMP FakeMember::put_Name(BSTR name) {
    // Stored before the notification, so a sink that reads the name from inside OnChanged gets the
    // new one.
    m_name = platform::Bstr::copy_of(name);
    FireChanged(DISPID_NAME);
    return S_OK;
}

void FakeMember::FireChanged(DISPID dispid) {
    // Sinks are called from a copy, since one may call Advise or Unadvise from OnChanged and
    // invalidate an iterator into m_sinks. The copy also holds a reference to each sink until the
    // round ends, so one removed midway is still called.
    std::vector<platform::ComPtr<IPropertyNotifySink>> sinks;
    for (const Connection& c : m_sinks) sinks.push_back(c.sink);
    for (auto& sink : sinks) sink->OnChanged(dispid);
}

STDMETHODIMP FakeMember::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With containerOnly set and notifying off, QueryInterface gives out the container, yet the
    // search ends here.
    if (!m_traits.notifying || !IsEqualIID(iid, IID_IPropertyNotifySink)) return CONNECT_E_NOCONNECTION;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeMember::GetConnectionInterface(IID* iid) {
    *iid = IID_IPropertyNotifySink;
    return S_OK;
}

STDMETHODIMP FakeMember::GetConnectionPointContainer(IConnectionPointContainer** out) {
    *out = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FakeMember::Advise(IUnknown* sink, DWORD* cookie) {
    // Counts attempts, including those refused below.
    ++m_advises;
    platform::ComPtr<IPropertyNotifySink> notify;
    if (!sink || FAILED(sink->QueryInterface(IID_IPropertyNotifySink, notify.put_void()))) return CONNECT_E_CANNOTCONNECT;
    // Cookies start at 1 and are not reused after Unadvise: with 1 and 2 given out and 1 removed,
    // the next is 3. A sink advised twice gets two entries.
    m_sinks.push_back({++m_lastCookie, notify});
    *cookie = m_lastCookie;
    return S_OK;
}

STDMETHODIMP FakeMember::Unadvise(DWORD cookie) {
    ++m_unadvises;
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            m_sinks.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT FakeMember::Record(const wchar_t* call, HRESULT result) {
    // Uses the name held at the time of the call, so "A" logs "A:Start" and, once renamed to "B",
    // "B:Start".
    if (m_log) m_log->push_back(m_name.str() + L":" + call);
    return result;
}

platform::ComPtr<IUnknown> CreatePlainObject() { return platform::ComPtr<IUnknown>(new PlainObject()); }

}  // namespace collections_test
