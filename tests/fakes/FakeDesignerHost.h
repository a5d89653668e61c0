// A designer host as a control sees it: the client site, its ambient properties
// through IDispatch (user mode -709, display name -702) and its services through
// IServiceProvider, with the IDE service offered under SID_IDEService. Given a
// container window, it is also the in-place site that activates a control in it.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <servprov.h>

#include <string>
#include <vector>

#include "FakeIDEService.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace testfakes {

class FakeDesignerHost : public IOleClientSite, public IDispatch, public IServiceProvider, public IOleInPlaceSite,
                         public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeDesignerHost)
    INTERFACE_ENTRY(IOleClientSite)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY_FUNC(IID_IServiceProvider, &FakeDesignerHost::QueryServiceProvider)
    INTERFACE_ENTRY_FUNC(IID_IOleInPlaceSite, &FakeDesignerHost::QueryInPlaceSite)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<FakeDesignerHost>>;
    // A host in design mode with the IDE service.
    static Ptr Create();

    // Offers object for (service, iid); nullAnswer makes the host say S_OK with no pointer.
    void OfferService(REFGUID service, REFIID iid, IUnknown* object, bool nullAnswer = false);

    IOleClientSite* Site() noexcept { return static_cast<IOleClientSite*>(this); }

    // IOleClientSite
    STDMETHOD(SaveObject)() override;
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** out) override;
    STDMETHOD(GetContainer)(IOleContainer** out) override;
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** out) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override;

    // IServiceProvider
    STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override;

    // IOleInPlaceSite, with no frame or document window of its own
    STDMETHOD(GetWindow)(HWND* window) override;
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(CanInPlaceActivate)() override { return Note("CanInPlaceActivate"); }
    STDMETHOD(OnInPlaceActivate)() override { return Note("OnInPlaceActivate"); }
    STDMETHOD(OnUIActivate)() override { return Note("OnUIActivate"); }
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO info) override;
    STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
    STDMETHOD(OnUIDeactivate)(BOOL) override { return Note("OnUIDeactivate"); }
    STDMETHOD(OnInPlaceDeactivate)() override { return Note("OnInPlaceDeactivate"); }
    STDMETHOD(DiscardUndoState)() override { return S_OK; }
    STDMETHOD(DeactivateAndUndo)() override { return S_OK; }
    STDMETHOD(OnPosRectChange)(LPCRECT) override { return S_OK; }

    struct Request {
        GUID service;
        IID iid;
    };

    // How the host answers.
    bool userMode = false;
    std::wstring displayName = L"DataSource1";
    bool offersServiceProvider = true;
    FakeIDEService::Ptr ide;  // offered under SID_IDEService for its two interfaces; null: no IDE
    HWND containerWindow = nullptr;  // set: the host is an in-place site with this window
    RECT controlRect{10, 20, 42, 52};

    // What it saw.
    std::vector<Request> serviceRequests;
    int saveObjectCalls = 0;
    std::vector<std::string> inPlaceEvents;

private:
    struct Offer {
        GUID service;
        IID iid;
        platform::ComPtr<IUnknown> object;
        bool nullAnswer;
    };
    static HRESULT QueryServiceProvider(void* self, REFIID iid, void** out);
    static HRESULT QueryInPlaceSite(void* self, REFIID iid, void** out);
    HRESULT Note(const char* event) {
        inPlaceEvents.push_back(event);
        return S_OK;
    }
    std::vector<Offer> m_offers;
};

}  // namespace testfakes
