/*
 * Supplies the test control's registration data, type library loader and property map, and the
 * bodies of its less trivial methods. The designer base receives the table and the loader as
 * template arguments, while Create builds the COM object that the tests hold. Both property
 * setters store the value and then return the result of SetModified, so a change also marks the
 * control as needing a save.
 */
#include "TestDesignerControl.h"

#include "platform/Module.h"

namespace designertest {

const module::REGENTRY TestDesignerRegTable[] = {
    {module::DRE_REQUIRED_FEATURES, 8, nullptr, 0, nullptr},
    {module::DRE_INSTANCE_CLSID, -1, &CLSID_TestDesigner, 0, nullptr},
    {module::DRE_MISC_STATUS, OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME, nullptr, 0, nullptr},
    {module::DRE_END, -1, nullptr, 0, nullptr},
};

HRESULT LoadDesignerTestTypeLib(ITypeLib** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return platform::ComBoundary([&] {
        // The suffix after the module path selects type library resource 2 inside that file.
        // REGKIND_NONE loads it without writing to the registry.
        std::wstring path = platform::GetModule().Path() + L"\\2";
        return LoadTypeLibEx(path.c_str(), REGKIND_NONE, out);
    });
}

// The control's name (DISPID_NAME), which the mingw headers do not define.
constexpr DISPID kDispidName = -800;

const designer::PropertyMapEntry* TestDesignerControl::PropertyMap() noexcept {
    static const designer::PropertyMapEntry map[] = {
        {L"Caption", 1, nullptr},
        {L"Level", 2, nullptr},
        {L"Name", kDispidName, nullptr},
        {nullptr, 0, nullptr},
    };
    return map;
}

TestDesignerControl::Ptr TestDesignerControl::Create() {
    platform::ComObject<TestDesignerControl>* object = nullptr;
    platform::ComObject<TestDesignerControl>::CreateInstance(&object);
    // The pointer is null if creation failed, so a caller has to test it, as the fixture's SetUp
    // does.
    return Ptr(object);
}

HRESULT TestDesignerControl::put_Caption(BSTR caption) {
    return platform::ComBoundary([&] {
        m_caption = platform::Bstr::copy_of(caption);
        return SetModified();
    });
}

HRESULT TestDesignerControl::get_Level(long* level) {
    if (!level) return E_POINTER;
    *level = m_level;
    return S_OK;
}

HRESULT TestDesignerControl::put_Level(long level) {
    m_level = level;
    return SetModified();
}

HRESULT TestDesignerControl::SaveChildObjects(IPropertyBag* bag) {
    // Logged before the result is returned, so a test that sets saveChildResult to a failure can
    // still see that the hook ran and with which bag.
    lastSaveBag = bag;
    Record("save1");
    return saveChildResult;
}

}  // namespace designertest
