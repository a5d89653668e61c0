// The state and shared behaviour of a window-only ActiveX control: client site and
// ambient properties, the requires-save flag, advise holders, in-place activation
// and the control window. The OLE interface parts (OleObjectImpl and the others)
// reach it through their owner class, which derives from this.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include "designer/PropertyMap.h"
#include "platform/ComPtr.h"

namespace designer {

// What a drawing call passes to OnDrawAdvanced and OnDraw.
struct DrawInfo {
    DWORD aspect = DVASPECT_CONTENT;
    LONG index = -1;
    DVTARGETDEVICE* targetDevice = nullptr;
    HDC hicTargetDevice = nullptr;
    HDC hdcDraw = nullptr;
    const RECTL* bounds = nullptr;   // where to draw, in the device's units
    const RECTL* wbounds = nullptr;  // the window bounds of a metafile, else null
};

// Window styles of the control window: child, visible, clipping siblings and children.
constexpr DWORD kControlWindowStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class ControlBase {
public:
    ControlBase() noexcept;
    virtual ~ControlBase();
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    // Ambient properties of the client site (E_FAIL without a site that answers IDispatch).
    HRESULT GetAmbientProperty(DISPID dispid, VARIANT* out);
    // TRUE is run mode. On failure userMode is left as it was.
    HRESULT GetAmbientUserMode(BOOL& userMode);
    HRESULT GetAmbientDisplayName(BSTR* name);

    // The requires-save flag that IsDirty reports.
    void SetDirty(BOOL dirty) noexcept { m_bRequiresSave = dirty ? TRUE : FALSE; }
    BOOL GetDirty() const noexcept { return m_bRequiresSave; }

    // Tells the view sink (or the window) that the picture changed.
    HRESULT FireViewChange();
    // Tells the data advise sinks that the data changed.
    HRESULT SendOnDataChange(DWORD advf = 0);

    HRESULT InPlaceActivate(LONG verb, const RECT* rect);
    HRESULT DeactivateInPlace();
    HRESULT DeactivateUI();
    HRESULT PlaceWindow(const RECT* pos, const RECT* clip);
    HRESULT RunVerb(LONG verb, const RECT* rect);

    // Overridable operations of the control, in the order a derived designer sees them.
    virtual HRESULT ControlQueryInterface(REFIID iid, void** out);
    virtual HWND CreateControlWindow(HWND parent, const RECT& pos);
    virtual HRESULT OnDrawAdvanced(DrawInfo& di);
    virtual HRESULT OnDraw(DrawInfo& di);
    virtual HRESULT IOleObject_SetClientSite(IOleClientSite* site);
    virtual HRESULT IOleObject_Close(DWORD saveOption);
    // The message map of the control window; TRUE when the message was handled.
    virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId);
    // Keys offered by the container before it handles them; TRUE when hr is the answer.
    virtual BOOL PreTranslateAccelerator(MSG* msg, HRESULT& hr);
    // InitNew of IPersistStreamInit and of IPersistPropertyBag.
    virtual HRESULT OnInitNew();
    virtual HRESULT IPersistStreamInit_Load(IStream* stream, const PropertyMapEntry* map);
    virtual HRESULT IPersistStreamInit_Save(IStream* stream, BOOL clearDirty, const PropertyMapEntry* map);
    virtual HRESULT IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog* log, const PropertyMapEntry* map);
    virtual HRESULT IPersistPropertyBag_Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll,
                                             const PropertyMapEntry* map);

    // The identity of the whole object (the outer unknown when aggregated) and its class.
    virtual IUnknown* GetControllingUnknown() = 0;
    virtual const CLSID& ControlClassId() const = 0;
    // Misc status when the registry has none for the class.
    virtual DWORD DefaultMiscStatus() const { return 0; }

    // Control state, named as the designer code names it.
    platform::ComPtr<IOleClientSite> m_spClientSite;
    platform::ComPtr<IDispatch> m_spAmbientDispatch;
    platform::ComPtr<IOleInPlaceSite> m_spInPlaceSite;
    platform::ComPtr<IOleAdviseHolder> m_spOleAdviseHolder;
    platform::ComPtr<IDataAdviseHolder> m_spDataAdviseHolder;
    platform::ComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewAdviseAspects = 0;
    DWORD m_dwViewAdviseFlags = 0;
    HWND m_hWnd = nullptr;
    RECT m_rcPos{};
    SIZEL m_sizeExtent;   // HIMETRIC
    SIZEL m_sizeNatural;  // HIMETRIC
    BOOL m_bWindowOnly = FALSE;
    BOOL m_bRequiresSave = FALSE;
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bUIActive = FALSE;
    LONG m_nFreezeEvents = 0;

protected:
    LRESULT OnPaint(HWND hwnd);
    void OnFocus(BOOL gotFocus);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HRESULT GetWindowContext(platform::ComPtr<IOleInPlaceFrame>& frame,
                             platform::ComPtr<IOleInPlaceUIWindow>& doc, RECT& pos, RECT& clip);
    HRESULT ActivateUI();
    platform::ComPtr<IDispatch> SelfDispatch();
};

}  // namespace designer
