// A small designer-like object for the tests: it answers IDispatch through its
// dynamic type information, as the designer base does, and runs the members
// that a test adds at run time through handlers the test registers.
#pragma once
#include <functional>
#include <map>

#include "RyDataSource2.h"
#include "platform/ComObject.h"
#include "typeinfo/DynamicClassInfo.h"

namespace typeinfo_test {

struct TestDesignerNames {
    const wchar_t* coClass = L"RyDataSource";
    const wchar_t* defaultInterface = L"IRyDataSource";
    const wchar_t* sourceInterface = L"DRyDataSource";
};

class TestDesigner : public platform::ComObjectRoot,
                     public IDispatch,
                     public IProvideDynamicClassInfoImpl<&CLSID_RYDataSource, &LIBID_RyDataSource2,
                                                         &DIID_DRyDataSource> {
public:
    using Handler = std::function<HRESULT(DISPPARAMS* params, VARIANT* result)>;

    explicit TestDesigner(TestDesignerNames names = TestDesignerNames()) : m_names(names) {}

    BEGIN_INTERFACE_TABLE(TestDesigner)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY(IProvideDynamicClassInfo)
    INTERFACE_ENTRY(IProvideClassInfo)
    END_INTERFACE_TABLE()

    HRESULT FinalConstruct();

    void SetHandler(DISPID id, Handler handler) { m_handlers[id] = std::move(handler); }

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override;

private:
    HRESULT DefaultDispInterfaceInfo(ITypeInfo** info);

    TestDesignerNames m_names;
    std::map<DISPID, Handler> m_handlers;
};

using TestDesignerObject = platform::ComObject<TestDesigner>;
platform::ComPtr<TestDesignerObject> CreateTestDesigner(TestDesignerNames names = TestDesignerNames());

}  // namespace typeinfo_test
