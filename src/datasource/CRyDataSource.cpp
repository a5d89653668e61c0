// The data source's life: construction, final release and destruction, the
// designer hooks, the lifecycle interface and its persistence entry points.
#include "CRyDataSource.h"

#include "CRyDataSourceItems.h"
#include "DataSourceAnchor.h"
#include "opc/CRyOPCServer.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace datasource {

using platform::ComBoundary;
using platform::ComPtr;
using platform::Variant;

namespace {

// {8639EE03-4A8F-11D5-BB7F-00609763D82E}: the OPC configuration page that edits the
// persisted properties; another component provides it.
const CLSID CLSID_RYOPCConfigurationPPG = {
    0x8639ee03, 0x4a8f, 0x11d5, {0xbb, 0x7f, 0x00, 0x60, 0x97, 0x63, 0xd8, 0x2e}};

// The control's name, which only an extender answers (the mingw headers lack the name).
constexpr DISPID kDispidName = -800;

// The companion server that hosts the communication drivers, and its demo driver.
constexpr const wchar_t* kCompanionServer = L"Vellmark.InprocessTev.1";
constexpr const wchar_t* kDemoDriver = L"RYDemo.Demo";

constexpr const wchar_t* kCollectionKey = L"##CollectionName";

}  // namespace

const designer::PropertyMapEntry* CRyDataSource::PropertyMap() noexcept {
    // Configuration first and ServerName last: loading stores the configuration
    // before the name that makes the data source connect.
    static const designer::PropertyMapEntry map[] = {
        {L"Configuration", 8, &CLSID_RYOPCConfigurationPPG},
        {L"ServerNode", 5, &CLSID_RYOPCConfigurationPPG},
        {L"ServerName", 3, &CLSID_RYOPCConfigurationPPG},
        {L"Name", kDispidName, &CLSID_RYOPCConfigurationPPG},
        {nullptr, 0, nullptr},
    };
    return map;
}

// ---- construction and destruction ------------------------------------------------------------

CRyDataSource::CRyDataSource()
    : CProxyDRyDataSource(static_cast<IConnectionPointContainer*>(this)),
      m_propertyNotify(static_cast<IConnectionPointContainer*>(this), IID_IPropertyNotifySink,
                       platform::SinkKind::Custom) {
    m_bWindowOnly = TRUE;
    m_bRequiresSave = FALSE;
    CreateMessageWindow();
}

// The connection went in FinalRelease; one left by a failed construction goes
// before the queues it reaches.
CRyDataSource::~CRyDataSource() { m_pServer.reset(); }

HRESULT CRyDataSource::FinalConstruct() {
    RETURN_IF_FAILED(ComBoundary([&] {
        m_anchor = std::make_shared<DataSourceAnchor>(*this);
        return S_OK;
    }));
    RETURN_IF_FAILED(AddConnectionPoint(EventPoint()));
    RETURN_IF_FAILED(AddConnectionPoint(&m_propertyNotify));
    // Its result is not looked at: the registration step below decides.
    CRyDesignerBase::FinalConstruct();
    HRESULT hr = InitRegistrationInfo();
    if (SUCCEEDED(hr)) m_nMaxDataItems = kMaxDataItems;
    // Everything else assumes the collection exists from here to the end.
    if (SUCCEEDED(hr) && !m_pDataItems) hr = E_OUTOFMEMORY;
    return hr;
}

void CRyDataSource::FinalRelease() {
    // No event of the window reaches a host from here on: the hold is never let go.
    ++m_nWindowHold;
    // First of all: no item reaches this object any more.
    if (m_anchor) m_anchor->Detach();
    // Also without Terminate a released data source leaves the list.
    g_DataSources.Remove(this);
    if (m_nTimerId != 0 && m_hMessageWnd) KillTimer(m_hMessageWnd, kRefreshTimerId);
    m_nTimerId = 0;
    DisconnectServer();
    if (m_hMessageWnd && m_bOwnsWindow) DestroyMessageWindow(m_hMessageWnd);
    m_hMessageWnd = nullptr;
    // A host may keep the collection: it must not call back into this object.
    if (m_pItems) {
        m_pItems->SetOwner(nullptr);
        m_pItems->AttachAnchor(nullptr);
    }
    m_pDataItems = nullptr;
}

bool CRyDataSource::IsStandalone() noexcept {
    return ControllingUnknown() == static_cast<IUnknown*>(static_cast<IRyDataSource*>(this));
}

bool CRyDataSource::TryAddRefForCall() noexcept {
    if (!IsStandalone()) {
        // Aggregated: the host's outer object decides the lifetime.
        ControllingUnknown()->AddRef();
        return true;
    }
    LONG refs = m_refs;
    while (refs > 0) {
        LONG seen = InterlockedCompareExchange(&m_refs, refs + 1, refs);
        if (seen == refs) return true;
        refs = seen;
    }
    return false;
}

void CRyDataSource::ReleaseAfterCall() noexcept { ControllingUnknown()->Release(); }

HRESULT CRyDataSource::QueryInternal(void* self, REFIID iid, void** out) {
    ComPtr<IRyDataSource> link;
    RETURN_IF_FAILED(static_cast<CRyDataSource*>(self)->CreateLink(link.put()));
    return link->QueryInterface(iid, out);
}

HRESULT CRyDataSource::ReportError(const wchar_t* text, REFIID iid, HRESULT hr) noexcept {
    return platform::ReportError(kProgId, text, iid, hr);
}

// ---- designer hooks ---------------------------------------------------------------------------

HRESULT CRyDataSource::SetView(CRyDataSourceView* view) {
    m_pView = view;
    if (view) view->SetDataSource(this);
    return S_OK;
}

HRESULT CRyDataSource::CreateChildObjects() {
    platform::ComObject<CRyDataSourceItems>* items = nullptr;
    RETURN_IF_FAILED(platform::ComObject<CRyDataSourceItems>::CreateInstance(&items));
    m_spDataItems = static_cast<IRyDataItems*>(items);
    items->SetOwner(&m_itemsOwner);
    items->AttachAnchor(m_anchor);
    m_pItems = items;
    m_pDataItems = items;
    return S_OK;
}

HRESULT CRyDataSource::InitializeChildObjects() { return InitializeChild(m_spDataItems.get()); }

HRESULT CRyDataSource::SaveChildObjects(IPropertyBag* bag) {
    RETURN_HR_IF_NULL(E_POINTER, bag);
    Variant collection;
    collection.vt = VT_DISPATCH;
    collection.pdispVal = m_spDataItems.get();
    if (collection.pdispVal) collection.pdispVal->AddRef();
    return bag->Write(kCollectionKey, &collection);
}

HRESULT CRyDataSource::LoadChildObjects(IPropertyBag* bag, IErrorLog* log) {
    RETURN_HR_IF_NULL(E_POINTER, bag);
    // The bag loads the stored items into the collection the variant holds; the
    // data source keeps its own collection whatever comes back in the variant.
    Variant collection;
    collection.vt = VT_DISPATCH;
    collection.pdispVal = m_spDataItems.get();
    if (collection.pdispVal) collection.pdispVal->AddRef();
    return bag->Read(kCollectionKey, &collection, log);
}

HRESULT CRyDataSource::ReleaseChildObjects() {
    if (m_pItems) m_pItems->ItemAddedHook(nullptr);
    return S_OK;
}

// ---- persistence and the control's own operations -----------------------------------------

HRESULT CRyDataSource::OnInitNew() {
    // A new data source names the companion server and its demo driver; without
    // them it is simply not connected.
    platform::Bstr server(kCompanionServer);
    put_ServerName(server.get());
    platform::Bstr driver(kDemoDriver);
    LoadDriver(driver.get());
    return S_OK;
}

// The stream form holds nothing: the host persists the data source in property bags.
HRESULT CRyDataSource::IPersistStreamInit_Load(IStream*, const designer::PropertyMapEntry*) { return S_OK; }

HRESULT CRyDataSource::IPersistStreamInit_Save(IStream*, BOOL, const designer::PropertyMapEntry*) { return S_OK; }

HRESULT CRyDataSource::GetDisplayName(BSTR* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    *name = nullptr;
    return SUCCEEDED(GetAmbientDisplayName(name)) ? S_OK : E_FAIL;
}

HRESULT CRyDataSource::ExecuteViewCommand(UINT commandId) {
    if (commandId != 0 && m_pView) SendMessageW(m_pView->ViewWindow(), WM_COMMAND, commandId, 0);
    return S_OK;
}

HRESULT CRyDataSource::OnPropertyChanged(DISPID dispid) {
    for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) sink->OnChanged(dispid);
    SetModified();
    return S_OK;
}

// ---- IRYObject ----------------------------------------------------------------------------------

STDMETHODIMP CRyDataSource::Terminate() {
    // The collection terminates its items and empties itself.
    if (m_pDataItems) TerminateChild(m_spDataItems.get());
    DisconnectServer();
    m_pDataItems = nullptr;
    g_DataSources.Remove(this);
    return S_OK;
}

STDMETHODIMP CRyDataSource::Start() {
    // Its result is not looked at, and a start from here is not one put_Active
    // made: put_Active(FALSE) leaves such a driver to DeactivateServer.
    if (m_bActive && !m_bDriverStarted && m_pServer) SetDriverRunning(TRUE);
    return S_OK;
}

}  // namespace datasource
