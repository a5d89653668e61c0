#include "InterfaceKeeper.h"

#include <ocidl.h>
#include <olectl.h>

#include <new>

#include "OpcDa.h"
#include "OpcSimControl.h"

namespace opcsim {

namespace {

// What the server process hands to clients: its classes' factories, the
// server, group and control objects, their connection points and enumerators.
const IID* const kServedInterfaces[] = {
    &IID_IUnknown,          &IID_IClassFactory,        &IID_IOPCServer,
    &IID_IOPCCommon,        &IID_IConnectionPointContainer, &IID_IOpcSimControl,
    &IID_IOPCItemMgt,       &IID_IOPCGroupStateMgt,    &IID_IOPCSyncIO,
    &IID_IOPCAsyncIO2,      &IID_IConnectionPoint,     &IID_IEnumConnectionPoints,
    &IID_IEnumConnections,  &IID_IEnumString,          &IID_IEnumUnknown,
    &IID_IOPCServerList,
};

bool IsServed(REFIID iid) noexcept {
    for (const IID* served : kServedInterfaces)
        if (IsEqualIID(iid, *served)) return true;
    return false;
}

// Answers each served interface with its IUnknown: the stub it gets needs a
// pointer, and no call ever reaches it (nobody holds its marshalled form).
// Anything else, IMarshal above all, it does not have, so COM's own marshalling
// takes it.
class Placeholder final : public IUnknown {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsServed(iid)) return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    STDMETHOD_(ULONG, Release)() override {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return static_cast<ULONG>(refs);
    }

private:
    LONG m_refs = 1;
};

}  // namespace

InterfaceKeeper::InterfaceKeeper() noexcept {
    static_assert(sizeof(kServedInterfaces) / sizeof(kServedInterfaces[0]) <= kCapacity, "room for every interface");
    m_placeholder = new (std::nothrow) Placeholder();
    if (!m_placeholder) return;
    for (const IID* iid : kServedInterfaces) {
        IStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) continue;
        if (FAILED(CoMarshalInterface(stream, *iid, m_placeholder, MSHCTX_LOCAL, nullptr, MSHLFLAGS_TABLESTRONG))) {
            stream->Release();
            continue;
        }
        m_streams[m_count++] = stream;
    }
}

InterfaceKeeper::~InterfaceKeeper() {
    for (size_t i = 0; i < m_count; ++i) {
        LARGE_INTEGER start{};
        if (SUCCEEDED(m_streams[i]->Seek(start, STREAM_SEEK_SET, nullptr))) CoReleaseMarshalData(m_streams[i]);
        m_streams[i]->Release();
    }
    if (m_placeholder) m_placeholder->Release();
}

}  // namespace opcsim
