/*
 * Carries an in-place control through its life in a container: activation, its window, painting,
 * ambient properties and saving through a property map. RunVerb leads to InPlaceActivate, which
 * obtains the in-place site, creates the window and, for the primary and UI-activate verbs, takes
 * over the UI. Deactivation goes the other way: UI, window, then site. Window messages return
 * through WindowProc, which finds the object in the window's user data and offers them to the
 * virtual ProcessWindowMessage. Activation needs a client site set beforehand.
 */
#include "designer/ControlBase.h"

#include "platform/HResult.h"
#include "platform/Module.h"
#include "platform/Variant.h"

namespace designer {

using platform::ComPtr;
using platform::Variant;

namespace {

constexpr wchar_t kWindowClass[] = L"RyDesignerControlWindow";

// A designer shows the control as a 32-pixel icon at 96 dpi: 32 * 2540 / 96 HIMETRIC.
constexpr LONG kDefaultExtent = 847;

bool RegisterWindowClass(WNDPROC proc) noexcept {
    HINSTANCE instance = platform::GetModule().Instance();
    WNDCLASSEXW known{};
    known.cbSize = sizeof known;
    if (GetClassInfoExW(instance, kWindowClass, &known)) {
        if (known.lpfnWndProc == proc) return true;
        // Left behind by an earlier load of this module at another address.
        UnregisterClassW(kWindowClass, instance);
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    // Another thread may register the class between the lookup above and this call, so an existing
    // class counts as success.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

ControlBase::ControlBase() noexcept {
    // 32 * 2540 / 96 is 846.67, rounded up to 847 for both width and height.
    m_sizeExtent.cx = m_sizeExtent.cy = kDefaultExtent;
    m_sizeNatural = m_sizeExtent;
}

ControlBase::~ControlBase() {
    if (m_hWnd) {
        // The derived parts are gone: the window's last messages must not reach them.
        SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hWnd);
        // With the user data cleared, WindowProc no longer reaches the object on WM_NCDESTROY, so
        // the handle is reset here.
        m_hWnd = nullptr;
    }
}

HRESULT ControlBase::GetAmbientProperty(DISPID dispid, VARIANT* out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    RETURN_HR_IF_NULL(E_FAIL, m_spAmbientDispatch);
    DISPPARAMS none{};
    return m_spAmbientDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out,
                                       nullptr, nullptr);
}

// Writes userMode only on success, so a default set by the caller survives a site that lacks the
// property or returns something not convertible to a Boolean.
HRESULT ControlBase::GetAmbientUserMode(BOOL& userMode) {
    Variant value, asBool;
    RETURN_IF_FAILED(GetAmbientProperty(DISPID_AMBIENT_USERMODE, value.put()));
    RETURN_IF_FAILED(value.change_type_to(asBool, VT_BOOL));
    userMode = asBool.boolVal != VARIANT_FALSE;
    return S_OK;
}

HRESULT ControlBase::GetAmbientDisplayName(BSTR* name) {
    RETURN_HR_IF_NULL(E_POINTER, name);
    *name = nullptr;
    Variant value, text;
    RETURN_IF_FAILED(GetAmbientProperty(DISPID_AMBIENT_DISPLAYNAME, value.put()));
    RETURN_IF_FAILED(value.change_type_to(text, VT_BSTR));
    *name = text.bstrVal;
    text.vt = VT_EMPTY;  // ownership went to the caller
    return S_OK;
}

// An active control repaints its own window; otherwise the container draws it and has to be told
// through the advise sink.
HRESULT ControlBase::FireViewChange() {
    if (m_bInPlaceActive && m_hWnd) {
        InvalidateRect(m_hWnd, nullptr, TRUE);
        return S_OK;
    }
    if (m_spAdviseSink) {
        // The local reference keeps the sink alive for the call when a once-only registration is
        // dropped. Dropping it first also means that a change raised from within OnViewChange is
        // not sent to it again.
        ComPtr<IAdviseSink> sink = m_spAdviseSink;
        if (m_dwViewAdviseFlags & ADVF_ONLYONCE) m_spAdviseSink.reset();
        sink->OnViewChange(DVASPECT_CONTENT, -1);
    }
    return S_OK;
}

HRESULT ControlBase::SendOnDataChange(DWORD advf) {
    if (!m_spDataAdviseHolder) return S_OK;
    ComPtr<IDataObject> self;
    RETURN_IF_FAILED(ControlQueryInterface(IID_IDataObject, self.put_void()));
    return m_spDataAdviseHolder->SendOnDataChange(self.get(), 0, advf);
}

HRESULT ControlBase::GetWindowContext(ComPtr<IOleInPlaceFrame>& frame, ComPtr<IOleInPlaceUIWindow>& doc,
                                      RECT& pos, RECT& clip) {
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_spInPlaceSite);
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    pos = clip = RECT{};
    return m_spInPlaceSite->GetWindowContext(frame.put(), doc.put(), &pos, &clip, &info);
}

// Can be called again while active: the site is not asked a second time and an existing window is
// reused, only placed and shown anew. The position comes from the site's window context, not from
// the rectangle passed in.
HRESULT ControlBase::InPlaceActivate(LONG verb, const RECT*) {
    RETURN_HR_IF_NULL(E_UNEXPECTED, m_spClientSite);
    if (!m_bInPlaceActive) {
        ComPtr<IOleInPlaceSite> site;
        RETURN_IF_FAILED(m_spClientSite->QueryInterface(IID_IOleInPlaceSite, site.put_void()));
        // A site refuses with S_FALSE, which is a success code, so the test is against S_OK and
        // not for failure.
        RETURN_HR_IF(E_FAIL, site->CanInPlaceActivate() != S_OK);
        RETURN_IF_FAILED(site->OnInPlaceActivate());
        m_spInPlaceSite = site;
        // Set as soon as the site has been told, before the window exists: DeactivateInPlace does
        // nothing without this flag, and the failure path below relies on it to send the matching
        // OnInPlaceDeactivate.
        m_bInPlaceActive = TRUE;
    }
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    RECT pos, clip;
    HWND parent = nullptr;
    HRESULT hr = GetWindowContext(frame, doc, pos, clip);
    if (SUCCEEDED(hr)) hr = m_spInPlaceSite->GetWindow(&parent);
    if (SUCCEEDED(hr) && !parent) hr = E_FAIL;
    if (SUCCEEDED(hr) && !m_hWnd && !CreateControlWindow(parent, pos)) hr = E_FAIL;
    if (FAILED(hr)) {
        DeactivateInPlace();
        return hr;
    }
    PlaceWindow(&pos, &clip);
    // Shows the window without activating it, and also brings back one that OLEIVERB_HIDE had
    // hidden.
    ShowWindow(m_hWnd, SW_SHOWNA);
    if (verb == OLEIVERB_PRIMARY || verb == OLEIVERB_UIACTIVATE) RETURN_IF_FAILED(ActivateUI());
    m_spClientSite->ShowObject();
    return S_OK;
}

HRESULT ControlBase::ActivateUI() {
    if (m_bUIActive) return S_OK;
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    RECT pos, clip;
    RETURN_IF_FAILED(GetWindowContext(frame, doc, pos, clip));
    // Set before the calls to the site, the focus and the frame, since these can come back into
    // the control; a nested ActivateUI then returns at once.
    m_bUIActive = TRUE;
    m_spInPlaceSite->OnUIActivate();
    if (m_hWnd && GetFocus() != m_hWnd) SetFocus(m_hWnd);
    ComPtr<IOleInPlaceActiveObject> active;
    ControlQueryInterface(IID_IOleInPlaceActiveObject, active.put_void());
    if (frame) {
        frame->SetActiveObject(active.get(), nullptr);
        // Null says that the control needs no border space for tools of its own.
        frame->SetBorderSpace(nullptr);
    }
    if (doc) {
        doc->SetActiveObject(active.get(), nullptr);
        doc->SetBorderSpace(nullptr);
    }
    return S_OK;
}

HRESULT ControlBase::DeactivateUI() {
    if (!m_bUIActive) return S_OK;
    m_bUIActive = FALSE;
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    RECT pos, clip;
    // Without a window context the frame and document are skipped, but the site still hears of the
    // deactivation below.
    if (SUCCEEDED(GetWindowContext(frame, doc, pos, clip))) {
        if (frame) frame->SetActiveObject(nullptr, nullptr);
        if (doc) doc->SetActiveObject(nullptr, nullptr);
    }
    if (m_spInPlaceSite) m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

HRESULT ControlBase::DeactivateInPlace() {
    if (!m_bInPlaceActive) return S_OK;
    // Has to run while m_spInPlaceSite is still held: it gets the frame and document from that
    // site and sends it OnUIDeactivate.
    DeactivateUI();
    m_bInPlaceActive = FALSE;
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // The local reference keeps the site alive until OnInPlaceDeactivate returns.
    ComPtr<IOleInPlaceSite> site = std::move(m_spInPlaceSite);
    if (site) site->OnInPlaceDeactivate();
    return S_OK;
}

// Remembers the position even when there is no window, then moves the window and cuts it to the
// part the container leaves visible.
HRESULT ControlBase::PlaceWindow(const RECT* pos, const RECT* clip) {
    RETURN_HR_IF_NULL(E_POINTER, pos);
    m_rcPos = *pos;
    if (!m_hWnd) return S_OK;
    SetWindowPos(m_hWnd, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT visible = *pos;
    if (clip) IntersectRect(&visible, pos, clip);
    if (EqualRect(&visible, pos)) {
        // Fully visible: a null region removes the cut left by an earlier placement.
        SetWindowRgn(m_hWnd, nullptr, TRUE);
    } else {
        // A window region is relative to the window's own corner. For pos (100,50)-(300,150) and
        // clip (0,0)-(250,400) the visible part is (100,50)-(250,150), which becomes
        // (0,0)-(150,100). With no overlap the region is empty and nothing of the window shows.
        OffsetRect(&visible, -pos->left, -pos->top);
        // The window owns the region from here on.
        SetWindowRgn(m_hWnd, CreateRectRgnIndirect(&visible), TRUE);
    }
    return S_OK;
}

HRESULT ControlBase::RunVerb(LONG verb, const RECT* rect) {
    switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
        case OLEIVERB_UIACTIVATE:
            return InPlaceActivate(verb, rect);
        case OLEIVERB_HIDE:
            DeactivateUI();
            // Only the UI is given up: the control stays in-place active and keeps its window for
            // the next show verb.
            if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
            return S_OK;
        case OLEIVERB_DISCARDUNDOSTATE:
            return S_OK;
        case OLEIVERB_OPEN:
        case OLEIVERB_PROPERTIES:
            return E_NOTIMPL;
        default:
            // An unknown positive verb gets OLEOBJ_S_INVALIDVERB, a success code, so a caller
            // testing with FAILED does not see an error; an unknown negative verb gets E_NOTIMPL.
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT ControlBase::ControlQueryInterface(REFIID iid, void** out) {
    RETURN_HR_IF_NULL(E_POINTER, out);
    *out = nullptr;
    // Asking the controlling unknown, not this base, gives the interface under the identity of the
    // whole object, also when it is aggregated.
    IUnknown* self = GetControllingUnknown();
    RETURN_HR_IF_NULL(E_NOINTERFACE, self);
    return self->QueryInterface(iid, out);
}

HWND ControlBase::CreateControlWindow(HWND parent, const RECT& pos) {
    if (!RegisterWindowClass(&WindowProc)) return nullptr;
    // WM_NCCREATE stores the window in m_hWnd.
    CreateWindowExW(0, kWindowClass, nullptr, kControlWindowStyle, pos.left, pos.top, pos.right - pos.left,
                    pos.bottom - pos.top, parent, nullptr, platform::GetModule().Instance(), this);
    // When creation fails after WM_NCCREATE, WM_NCDESTROY has already cleared m_hWnd, so the
    // member is null on failure too.
    return m_hWnd;
}

LRESULT CALLBACK ControlBase::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<ControlBase*>(create->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = hwnd;
    }
    auto* self = reinterpret_cast<ControlBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE has stored the object, or after the link was
    // cleared, get the default handling.
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    if (self->ProcessWindowMessage(hwnd, msg, wParam, lParam, result, 0)) return result;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

BOOL ControlBase::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD mapId) {
    // Other map ids are not handled at this level; WindowProc passes 0.
    if (mapId != 0) return FALSE;
    switch (msg) {
        case WM_PAINT:
            result = OnPaint(hwnd);
            return TRUE;
        case WM_SETFOCUS:
            OnFocus(TRUE);
            // Reported as unhandled so that the default procedure still processes the focus
            // change.
            return FALSE;
        case WM_KILLFOCUS:
            OnFocus(FALSE);
            return FALSE;
        default:
            return FALSE;
    }
}

// Draws through the same OnDrawAdvanced and OnDraw path that takes a DrawInfo, with the client
// area as bounds. These bounds live on the stack, so drawing code must not keep the pointer.
LRESULT ControlBase::OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return 0;
    RECT client;
    GetClientRect(hwnd, &client);
    RECTL bounds{client.left, client.top, client.right, client.bottom};
    DrawInfo di;
    di.hdcDraw = dc;
    di.bounds = &bounds;
    OnDrawAdvanced(di);
    EndPaint(hwnd, &ps);
    return 0;
}

void ControlBase::OnFocus(BOOL gotFocus) {
    if (!m_spClientSite) return;
    ComPtr<IOleControlSite> site;
    if (SUCCEEDED(m_spClientSite->QueryInterface(IID_IOleControlSite, site.put_void())) && site)
        site->OnFocus(gotFocus);
}

BOOL ControlBase::PreTranslateAccelerator(MSG*, HRESULT&) { return FALSE; }

HRESULT ControlBase::OnDrawAdvanced(DrawInfo& di) {
    // The drawing code may change the DC's state; the container's must survive it.
    int saved = di.hdcDraw ? SaveDC(di.hdcDraw) : 0;
    HRESULT hr = OnDraw(di);
    // Zero means that there was no DC or that SaveDC failed, so there is no state to restore.
    if (saved) RestoreDC(di.hdcDraw, saved);
    return hr;
}

HRESULT ControlBase::OnDraw(DrawInfo&) { return S_OK; }

HRESULT ControlBase::IOleObject_SetClientSite(IOleClientSite* site) {
    m_spClientSite = site;
    // Dropped before the query, so a site without IDispatch leaves no ambient properties instead
    // of those of the previous site. That query may fail without failing the call.
    m_spAmbientDispatch.reset();
    if (site) site->QueryInterface(IID_IDispatch, m_spAmbientDispatch.put_void());
    return S_OK;
}

HRESULT ControlBase::IOleObject_Close(DWORD saveOption) {
    DeactivateInPlace();
    // DeactivateInPlace returns early when the control is not active, so a window that still
    // exists is destroyed here.
    if (m_hWnd) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    // The container's SaveObject calls our Save, which clears the flag when it succeeds.
    if ((saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE) && m_bRequiresSave &&
        m_spClientSite)
        m_spClientSite->SaveObject();
    m_spInPlaceSite.reset();
    m_spAdviseSink.reset();
    if (m_spOleAdviseHolder) m_spOleAdviseHolder->SendOnClose();
    return S_OK;
}

HRESULT ControlBase::OnInitNew() { return S_OK; }

// Property maps are loaded and saved through the object's own IDispatch. The result is null when
// the object does not offer one, which the callers turn into E_NOINTERFACE.
ComPtr<IDispatch> ControlBase::SelfDispatch() {
    ComPtr<IDispatch> dispatch;
    ControlQueryInterface(IID_IDispatch, dispatch.put_void());
    return dispatch;
}

namespace {
// An entry without a name ends a map, so a map that starts with one is as empty as a null map.
bool IsEmptyMap(const PropertyMapEntry* map) noexcept { return !map || !map->name; }
}  // namespace

HRESULT ControlBase::IPersistStreamInit_Load(IStream* stream, const PropertyMapEntry* map) {
    RETURN_HR_IF_NULL(E_POINTER, stream);
    if (IsEmptyMap(map)) return S_OK;
    ComPtr<IDispatch> self = SelfDispatch();
    RETURN_HR_IF_NULL(E_NOINTERFACE, self);
    return LoadPropertyMapFromStream(self.get(), map, stream);
}

HRESULT ControlBase::IPersistStreamInit_Save(IStream* stream, BOOL clearDirty, const PropertyMapEntry* map) {
    RETURN_HR_IF_NULL(E_POINTER, stream);
    if (!IsEmptyMap(map)) {
        ComPtr<IDispatch> self = SelfDispatch();
        RETURN_HR_IF_NULL(E_NOINTERFACE, self);
        RETURN_IF_FAILED(SavePropertyMapToStream(self.get(), map, stream));
    }
    // Reached only when the whole map was written; a failure returns earlier and leaves the
    // control marked as needing a save.
    if (clearDirty) m_bRequiresSave = FALSE;
    return S_OK;
}

HRESULT ControlBase::IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog* log, const PropertyMapEntry* map) {
    RETURN_HR_IF_NULL(E_POINTER, bag);
    if (!IsEmptyMap(map)) {
        ComPtr<IDispatch> self = SelfDispatch();
        RETURN_HR_IF_NULL(E_NOINTERFACE, self);
        RETURN_IF_FAILED(LoadPropertyMapFromBag(self.get(), map, bag, log));
    }
    // The puts of the load marked the control; what was just loaded needs no save.
    m_bRequiresSave = FALSE;
    return S_OK;
}

HRESULT ControlBase::IPersistPropertyBag_Save(IPropertyBag* bag, BOOL clearDirty, BOOL,
                                              const PropertyMapEntry* map) {
    RETURN_HR_IF_NULL(E_POINTER, bag);
    if (!IsEmptyMap(map)) {
        ComPtr<IDispatch> self = SelfDispatch();
        RETURN_HR_IF_NULL(E_NOINTERFACE, self);
        RETURN_IF_FAILED(SavePropertyMapToBag(self.get(), map, bag));
    }
    // CRyDesignerBase::Save writes its children after this and sets the flag again when one of
    // them fails.
    if (clearDirty) m_bRequiresSave = FALSE;
    return S_OK;
}

}  // namespace designer
