// A small designer control over the designer base, described by the tests' own
// type library (resource 2 of the test program). Its hooks record when they run.
#pragma once
#include <string>
#include <vector>

#include "DesignerTest.h"
#include "designer/CRyDesignerBase.h"
#include "designer/RYMessageBox.h"
#include "platform/Bstr.h"

namespace designertest {

// Needs extern because a const object at namespace scope is otherwise private to its source file.
// It is declared ahead of the base alias, which names it as a template argument.
extern const module::REGENTRY TestDesignerRegTable[];
HRESULT LoadDesignerTestTypeLib(ITypeLib** out) noexcept;

// Declared early because the base takes the control's own class as a template argument, before
// that class is defined.
class TestDesignerControl;
using TestDesignerBase =
    CRyDesignerBase<TestDesignerControl, ITestDesigner, designer::DesignerView, &CLSID_TestDesigner, &IID_ITestDesigner,
                    &DIID_DTestDesignerEvents, &LIBID_DesignerTest, TestDesignerRegTable, 1, 0,
                    &LoadDesignerTestTypeLib>;

// The control keeps just a caption and a level; the rest of its behaviour comes from the designer
// base and the message box template. Its overrides of the base's hooks append their names to
// hookLog, so a test can check which hooks ran and in what order.
class TestDesignerControl : public TestDesignerBase, public CRYMessageBoxTemplate<TestDesignerControl> {
public:
    // IOleWindow and IPersist are each inherited along more than one path, so a direct cast would
    // be ambiguous. Their INTERFACE_ENTRY2 lines name the branch to go through.
    BEGIN_INTERFACE_TABLE(TestDesignerControl)
    INTERFACE_ENTRY(ITestDesigner)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY(IViewObjectEx)
    INTERFACE_ENTRY(IViewObject2)
    INTERFACE_ENTRY(IViewObject)
    INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
    INTERFACE_ENTRY(IOleInPlaceObject)
    INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
    INTERFACE_ENTRY(IOleInPlaceActiveObject)
    INTERFACE_ENTRY(IOleControl)
    INTERFACE_ENTRY(IOleObject)
    INTERFACE_ENTRY(IQuickActivate)
    INTERFACE_ENTRY(IDataObject)
    INTERFACE_ENTRY2(IPersist, IPersistPropertyBag)
    INTERFACE_ENTRY(IPersistStreamInit)
    INTERFACE_ENTRY(IPersistPropertyBag)
    INTERFACE_ENTRY(IProvideDynamicClassInfo)
    INTERFACE_ENTRY(IProvideClassInfo2)
    INTERFACE_ENTRY(IRYObject)
    END_INTERFACE_TABLE()

    static constexpr const wchar_t* kDynamicCoClassName = L"TestDesigner";
    static constexpr const wchar_t* kDynamicInterfaceName = L"ITestDesigner";
    static constexpr const wchar_t* kDynamicSourceInterfaceName = L"DTestDesignerEvents";
    // "Caption", "Level", and "Name", which only an extender would answer.
    static const designer::PropertyMapEntry* PropertyMap() noexcept;

    using Ptr = platform::ComPtr<platform::ComObject<TestDesignerControl>>;
    static Ptr Create();

    HRESULT FinalConstruct() { return TestDesignerBase::FinalConstruct(); }

    // ITestDesigner: every put is a change that must be saved.
    STDMETHOD(get_Caption)(BSTR* caption) override { return m_caption.copy_to(caption); }
    STDMETHOD(put_Caption)(BSTR caption) override;
    STDMETHOD(get_Level)(long* level) override;
    STDMETHOD(put_Level)(long level) override;

    // The logged text carries the phase and the hook's number, so this one appears as "construct1"
    // although its method has no number.
    HRESULT CreateChildObjects() override { return Record("construct1"); }
    HRESULT ConstructHook2() override { return Record("construct2"); }
    HRESULT ConstructHook3() override { return Record("construct3"); }
    HRESULT ConstructHook4() override { return Record("construct4"); }
    HRESULT ConstructHook5() override { return Record("construct5"); }
    HRESULT InitializeChildObjects() override { return Record("initialize1"); }
    HRESULT InitializeHook5() override { return Record("initialize5"); }
    HRESULT SaveChildObjects(IPropertyBag* bag) override;
    HRESULT SaveHook5(IPropertyBag*) override { return Record("save5"); }
    // The load hooks also log the layout flag, because its value while they run is part of what
    // can be checked.
    HRESULT LoadChildObjects(IPropertyBag*, IErrorLog*) override { return RecordWithLayout("load1"); }
    HRESULT LoadHook5(IPropertyBag*, IErrorLog*) override { return RecordWithLayout("load5"); }

    // Test access to the designer's state.
    LONG NextDispId() const noexcept { return m_nNextDispId; }
    // Lets a test choose the counter's value directly instead of creating objects until it gets
    // there.
    void SetNextDispId(LONG id) noexcept { m_nNextDispId = id; }
    BOOL LayoutEnabled() const noexcept { return m_bLayoutEnabled; }
    // Storing under an id that is already in the map replaces the earlier entry.
    void Publish(DISPID dispid, IDispatch* object) { m_dispidMap[dispid] = object; }

    std::vector<std::string> hookLog;
    HRESULT saveChildResult = S_OK;  // what the first save hook answers
    // Kept without taking a reference, so after the save has returned it is fit for comparing but
    // not for calling.
    IPropertyBag* lastSaveBag = nullptr;

private:
    // Returns S_OK so that a hook can log and succeed in one statement.
    HRESULT Record(const char* hook) {
        hookLog.push_back(hook);
        return S_OK;
    }
    // With m_bLayoutEnabled false, for example, LoadChildObjects adds "load1 layout off".
    HRESULT RecordWithLayout(const char* hook) {
        hookLog.push_back(std::string(hook) + (m_bLayoutEnabled ? " layout on" : " layout off"));
        return S_OK;
    }

    // Starts as an empty string, so a caption exists before the first put_Caption.
    platform::Bstr m_caption{L""};
    long m_level = 0;
};

}  // namespace designertest
