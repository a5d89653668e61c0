// CRyDesignerBase: the base of a designer control. It gathers the control and OLE
// interfaces, dispatch through static and run-time type information, the host-IDE
// client and its service cache, the lifecycle defaults and the designer
// registration values, and adds numbered hook slots in groups of five through
// which the concrete class builds, initialises, saves and loads its children.
//
// The concrete class T supplies the interface table, a property map
// (static const designer::PropertyMapEntry* PropertyMap()) and the names of its
// run-time type information (kDynamicCoClassName, kDynamicInterfaceName,
// kDynamicSourceInterfaceName), and calls FinalConstruct from its own.
#pragma once
#include <windows.h>

#include <map>

#include "HostInterfaces.h"
#include "designer/ComDesignerBase.h"
#include "designer/ComDesignerServices.h"
#include "designer/ControlBase.h"
#include "designer/DataObjectImpl.h"
#include "designer/DesignerView.h"
#include "designer/IRYObject.h"
#include "designer/OleControlImpl.h"
#include "designer/OleInPlaceActiveObjectImpl.h"
#include "designer/OleInPlaceObjectWindowlessImpl.h"
#include "designer/OleObjectImpl.h"
#include "designer/OrtanIDEClient.h"
#include "designer/PersistPropertyBagImpl.h"
#include "designer/PersistStreamInitImpl.h"
#include "designer/ProvideClassInfo2Impl.h"
#include "designer/QuickActivateImpl.h"
#include "designer/RyDesignerBaseAccess.h"
#include "designer/ViewObjectExImpl.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/Dispatch.h"
#include "platform/HResult.h"
#include "platform/Variant.h"
#include "typeinfo/DynamicClassInfo.h"

template <class T, class Itf, class View, const CLSID* pclsid, const IID* piid, const IID* pdiid,
          const GUID* plibid, const module::REGENTRY* regTable, WORD wMajor = 1, WORD wMinor = 0,
          platform::TypeLibLoader loadTypeLib = &platform::LoadModuleTypeLib>
class CRyDesignerBase : public designer::ControlBase,
                        public platform::DispatchImpl<Itf, piid, loadTypeLib>,
                        public designer::ProvideClassInfo2Impl<pclsid, pdiid, loadTypeLib>,
                        public designer::PersistStreamInitImpl<T>,
                        public designer::PersistPropertyBagImpl<T>,
                        public designer::QuickActivateImpl<T>,
                        public designer::OleControlImpl<T>,
                        public designer::OleObjectImpl<T>,
                        public designer::OleInPlaceActiveObjectImpl<T>,
                        public designer::ViewObjectExImpl<T>,
                        public designer::OleInPlaceObjectWindowlessImpl<T>,
                        public designer::DataObjectImpl<T>,
                        public IProvideDynamicClassInfoImpl<pclsid, plibid, pdiid, wMajor, wMinor>,
                        public CComDesignerBase<regTable>,
                        public OrtanIDEClient<T, Itf>,
                        public IRYObjectImpl<T>,
                        public CRyDesignerBaseAccess,
                        public platform::ComObjectRoot {
    using DispatchBase = platform::DispatchImpl<Itf, piid, loadTypeLib>;

public:
    // The designer's own member of the service-cache type.
    class CServicesClass : public CComDesignerServices {};

    // Dispids from here on name objects published as dynamic members.
    static constexpr DISPID kFirstDynamicDispId = 3000;

    CRyDesignerBase() = default;
    ~CRyDesignerBase() override { m_services.Detach(); }

    // Registration values, the names of the run-time type information, then the
    // construct hooks.
    HRESULT FinalConstruct() {
        RETURN_IF_FAILED(this->InitRegistrationInfo());
        if (!this->SetCoClassName(T::kDynamicCoClassName) || !this->SetInterfaceName(T::kDynamicInterfaceName) ||
            !this->SetSourceInterfaceName(T::kDynamicSourceInterfaceName))
            return E_FAIL;
        CallConstructHooks();
        return S_OK;
    }

    // Each runs the five hooks of its group in order.
    HRESULT CallConstructHooks() {
        CreateChildObjects();
        ConstructHook2();
        ConstructHook3();
        ConstructHook4();
        ConstructHook5();
        return S_OK;
    }
    HRESULT CallInitializeHooks() {
        InitializeChildObjects();
        InitializeHook2();
        InitializeHook3();
        InitializeHook4();
        InitializeHook5();
        return S_OK;
    }
    // All five run; the first failure is returned, so a child that could not be
    // written is not reported as saved.
    HRESULT CallSaveHooks(IPropertyBag* bag) {
        HRESULT results[] = {SaveChildObjects(bag), SaveHook2(bag), SaveHook3(bag), SaveHook4(bag),
                             SaveHook5(bag)};
        for (HRESULT hr : results) RETURN_IF_FAILED(hr);
        return S_OK;
    }
    // Layout is suspended while the children load, so it runs once at the end.
    HRESULT CallLoadHooks(IPropertyBag* bag, IErrorLog* log) {
        EnableTypeInfoLayout(FALSE);
        LoadChildObjects(bag, log);
        LoadHook2(bag, log);
        LoadHook3(bag, log);
        LoadHook4(bag, log);
        LoadHook5(bag, log);
        EnableTypeInfoLayout(TRUE);
        return S_OK;
    }
    HRESULT CallReleaseHooks() {
        ReleaseChildObjects();
        ReleaseHook2();
        ReleaseHook3();
        ReleaseHook4();
        ReleaseHook5();
        return S_OK;
    }

    // IPersistPropertyBag: the property map (the concrete class's own load and save
    // when it overrides them), "NextDispId", then the hooks.
    STDMETHOD(Load)(IPropertyBag* bag, IErrorLog* log) override {
        HRESULT hr = static_cast<T*>(this)->IPersistPropertyBag_Load(bag, log, T::PropertyMap());
        if (!bag) return hr;
        platform::Variant next(static_cast<long>(m_nNextDispId));
        if (SUCCEEDED(bag->Read(L"NextDispId", &next, log))) {
            platform::Variant number;
            if (SUCCEEDED(next.change_type_to(number, VT_I4))) m_nNextDispId = number.lVal;
        }
        CallLoadHooks(bag, log);
        return hr;
    }
    STDMETHOD(Save)(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override {
        HRESULT hr = static_cast<T*>(this)->IPersistPropertyBag_Save(bag, clearDirty, saveAll, T::PropertyMap());
        if (!bag) return hr;
        platform::Variant next(static_cast<long>(m_nNextDispId));
        bag->Write(L"NextDispId", &next);
        HRESULT children = CallSaveHooks(bag);
        if (SUCCEEDED(hr) && FAILED(children)) {
            // The bag lacks the children: the object still needs saving.
            hr = children;
            m_bRequiresSave = TRUE;
        }
        if (clearDirty && SUCCEEDED(hr)) m_bRequiresSave = FALSE;
        return hr;
    }

    // IDispatch of the dual interface, answered through the hooks, the run-time
    // interface once it exists and the objects published as dynamic members.
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        HRESULT hr = GetIDsOfNamesHook(iid, names, count, lcid, ids);
        if (SUCCEEDED(hr)) return hr;
        if (ICreateTypeInfo2* dynamic = this->DynamicDispInterface(DynamicClassInfoBase::kDefaultInterface)) {
            platform::ComPtr<ITypeInfo> info;
            RETURN_IF_FAILED(dynamic->QueryInterface(IID_ITypeInfo, info.put_void()));
            return info->GetIDsOfNames(names, count, ids);
        }
        return DispatchBase::GetIDsOfNames(iid, names, count, lcid, ids);
    }
    STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override {
        HRESULT hr = InvokeHook(member, iid, lcid, flags, params, result, excepInfo, argErr);
        if (SUCCEEDED(hr)) return hr;
        auto published = member >= kFirstDynamicDispId ? m_dispidMap.find(member) : m_dispidMap.end();
        if (published != m_dispidMap.end() && published->second) {
            IDispatch* object = published->second.get();
            if (result) {
                VARIANT value;
                value.vt = VT_DISPATCH;
                value.pdispVal = object;
                VariantInit(result);
                hr = VariantCopy(result, &value);
            } else if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
                return E_FAIL;
            } else {
                return object->Invoke(DISPID_VALUE, IID_NULL, lcid, flags, params, result, excepInfo, argErr);
            }
        }
        if (FAILED(hr)) return DispatchBase::Invoke(member, iid, lcid, flags, params, result, excepInfo, argErr);
        return S_OK;
    }

    // IRYObject: the designer base's initialisation runs the initialize hooks.
    STDMETHOD(Initialize)() override {
        CallInitializeHooks();
        return S_OK;
    }

    // The overridable operations of the designer, in their order.
    HRESULT OnDraw(designer::DrawInfo& di) override {
        if (m_pView && di.bounds) {
            HWND view = m_pView->ViewWindow();
            MoveWindow(view, di.bounds->left, di.bounds->top, di.bounds->right - di.bounds->left,
                       di.bounds->bottom - di.bounds->top, FALSE);
            InvalidateRect(view, nullptr, TRUE);
            UpdateWindow(view);
        }
        return S_OK;
    }
    virtual HRESULT SetView(View*) { return S_OK; }
    HRESULT IOleObject_SetClientSite(IOleClientSite* site) override {
        if (site) {
            RETURN_IF_FAILED(m_services.Attach(site, DesignerServiceTable));
        } else {
            m_services.Detach();
        }
        return ControlBase::IOleObject_SetClientSite(site);
    }
    virtual HRESULT GetIDsOfNamesHook(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_FAIL; }
    virtual HRESULT InvokeHook(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
        return E_FAIL;
    }
    // Opens the host's item editor on this object.
    virtual HRESULT ShowHostEditor(HWND owner, BOOL clearDirty, void*) {
        RETURN_HR_IF(E_INVALIDARG, !owner);
        return platform::ComBoundary([&] {
            platform::ComPtr<IHostEditor> editor;
            platform::ComPtr<IRyDataSource> self;
            RETURN_IF_FAILED(OpenHostEditor(editor, self));
            platform::Bstr options(L"");
            HRESULT hr = editor->OpenEditorEx(owner, self.get(), options.get());
            if (SUCCEEDED(hr) && clearDirty) m_bRequiresSave = FALSE;
            return hr;
        });
    }
    virtual HRESULT ShowHostEditorEx(HWND owner, void*) {
        RETURN_HR_IF(E_INVALIDARG, !owner);
        return platform::ComBoundary([&] {
            platform::ComPtr<IHostEditor> editor;
            platform::ComPtr<IRyDataSource> self;
            RETURN_IF_FAILED(OpenHostEditor(editor, self));
            return editor->OpenEditor(owner, self.get());
        });
    }
    virtual void ReservedOperation() {}

    virtual HRESULT CreateChildObjects() { return S_OK; }
    virtual HRESULT ConstructHook2() { return S_OK; }
    virtual HRESULT ConstructHook3() { return S_OK; }
    virtual HRESULT ConstructHook4() { return S_OK; }
    virtual HRESULT ConstructHook5() { return S_OK; }
    virtual HRESULT InitializeChildObjects() { return S_OK; }
    virtual HRESULT InitializeHook2() { return S_OK; }
    virtual HRESULT InitializeHook3() { return S_OK; }
    virtual HRESULT InitializeHook4() { return S_OK; }
    virtual HRESULT InitializeHook5() { return S_OK; }
    virtual HRESULT SaveChildObjects(IPropertyBag*) { return S_OK; }
    virtual HRESULT SaveHook2(IPropertyBag*) { return S_OK; }
    virtual HRESULT SaveHook3(IPropertyBag*) { return S_OK; }
    virtual HRESULT SaveHook4(IPropertyBag*) { return S_OK; }
    virtual HRESULT SaveHook5(IPropertyBag*) { return S_OK; }
    virtual HRESULT LoadChildObjects(IPropertyBag*, IErrorLog*) { return S_OK; }
    virtual HRESULT LoadHook2(IPropertyBag*, IErrorLog*) { return S_OK; }
    virtual HRESULT LoadHook3(IPropertyBag*, IErrorLog*) { return S_OK; }
    virtual HRESULT LoadHook4(IPropertyBag*, IErrorLog*) { return S_OK; }
    virtual HRESULT LoadHook5(IPropertyBag*, IErrorLog*) { return S_OK; }
    virtual HRESULT ReleaseChildObjects() { return S_OK; }
    virtual HRESULT ReleaseHook2() { return S_OK; }
    virtual HRESULT ReleaseHook3() { return S_OK; }
    virtual HRESULT ReleaseHook4() { return S_OK; }
    virtual HRESULT ReleaseHook5() { return S_OK; }

    // Forgets a published member and removes it from the run-time interface.
    virtual HRESULT RemoveDynamicMember(DISPID dispid) {
        m_dispidMap.erase(dispid);
        return this->RemoveDynamicFunction(DynamicClassInfoBase::kDefaultInterface, dispid,
                                           m_bLayoutEnabled != FALSE);
    }
    // The object requires saving.
    virtual HRESULT SetModified() {
        m_bRequiresSave = TRUE;
        return S_OK;
    }

    // A child of a collection reported a change; the designer has nothing to add.
    HRESULT OnChildPropertyChanged(DISPID, IUnknown*) { return S_OK; }

    void EnableTypeInfoLayout(BOOL enable) override {
        if (!m_bLayoutEnabled && enable) {
            if (ICreateTypeInfo2* dynamic = this->DynamicDispInterface(DynamicClassInfoBase::kDefaultInterface))
                this->LayOutIfRequested(dynamic, true);
        }
        m_bLayoutEnabled = enable ? TRUE : FALSE;
    }

    // The control window's message map, chained from the concrete class's.
    BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override {
        if (mapId == 0 && msg == WM_CREATE) {
            result = OnCreate();
            return TRUE;
        }
        if (mapId == 0 && msg == WM_DESTROY) {
            result = OnDestroy();
            return TRUE;
        }
        return ControlBase::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }
    BOOL PreTranslateAccelerator(MSG* msg, HRESULT& hr) override {
        if (!m_pView || !m_pView->PreTranslateMessage(msg)) return FALSE;
        hr = S_OK;
        return TRUE;
    }

    // ControlBase
    IUnknown* GetControllingUnknown() override { return this->ControllingUnknown(); }
    const CLSID& ControlClassId() const override { return *pclsid; }
    DWORD DefaultMiscStatus() const override { return CComDesignerBase<regTable>::RegisteredMiscStatus(); }

    // The run-time type information starts from the same library as dispatch.
    HRESULT GetStaticTypeLib(ITypeLib** library) override {
        RETURN_HR_IF_NULL(E_POINTER, library);
        *library = nullptr;
        return loadTypeLib(library);
    }

protected:
    virtual BOOL CreateView() { return TRUE; }
    LRESULT OnCreate() {
        CreateView();
        return 0;
    }
    LRESULT OnDestroy() { return 0; }

    // CRyDesignerBaseAccess
    designer::ControlBase& AccessControl() noexcept override { return *this; }
    CComDesignerServices& AccessServices() noexcept override { return m_services; }

    // Objects published as dynamic members, by dispid (kFirstDynamicDispId and up).
    std::map<DISPID, platform::ComPtr<IDispatch>> m_dispidMap;
    LONG m_nNextDispId = 0;
    View* m_pView = nullptr;
    BOOL m_bLayoutEnabled = TRUE;
    CServicesClass m_services;

private:
    HRESULT OpenHostEditor(platform::ComPtr<IHostEditor>& editor, platform::ComPtr<IRyDataSource>& self) {
        RETURN_IF_FAILED(CoCreateInstance(CLSID_HostEditor, nullptr, CLSCTX_ALL, IID_IHostEditor,
                                          editor.put_void()));
        RETURN_HR_IF_NULL(E_FAIL, editor);
        return ControlQueryInterface(IID_IRyDataSource, self.put_void());
    }
};
