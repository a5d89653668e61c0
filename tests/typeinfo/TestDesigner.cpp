/*
 * A name reaches a handler in two separate steps. GetTypeInfo and GetIDsOfNames go through
 * DefaultDispInterfaceInfo, which has the dynamic coclass built before it hands out the default
 * dispinterface, while Invoke looks only in the handler map. A test therefore has to register its
 * handler under the same DISPID that the type information reports.
 */
#include "TestDesigner.h"

#include "platform/HResult.h"

using platform::ComPtr;

namespace typeinfo_test {

// A null name skips its setter; a setter that returns false ends construction with E_FAIL.
HRESULT TestDesigner::FinalConstruct() {
    if (m_names.coClass) RETURN_HR_IF(E_FAIL, !SetCoClassName(m_names.coClass));
    if (m_names.defaultInterface) RETURN_HR_IF(E_FAIL, !SetInterfaceName(m_names.defaultInterface));
    if (m_names.sourceInterface) RETURN_HR_IF(E_FAIL, !SetSourceInterfaceName(m_names.sourceInterface));
    return S_OK;
}

ComPtr<TestDesignerObject> CreateTestDesigner(TestDesignerNames names) {
    TestDesignerObject* object = nullptr;
    if (FAILED(TestDesignerObject::CreateInstance(&object, names))) return nullptr;
    return ComPtr<TestDesignerObject>(object);
}

HRESULT TestDesigner::DefaultDispInterfaceInfo(ITypeInfo** info) {
    ComPtr<ITypeInfo> coClass;
    // The coclass itself is dropped on return; the build has to succeed before the default
    // dispinterface is looked up.
    RETURN_IF_FAILED(BuildDynamicTypeInfo(coClass.put()));
    RETURN_HR_IF_NULL(E_FAIL, DynamicDispInterface(kDefaultInterface));
    return DynamicDispInterface(kDefaultInterface)->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(info));
}

STDMETHODIMP TestDesigner::GetTypeInfoCount(UINT* count) {
    RETURN_HR_IF_NULL(E_POINTER, count);
    *count = 1;
    return S_OK;
}

STDMETHODIMP TestDesigner::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    RETURN_HR_IF_NULL(E_POINTER, info);
    *info = nullptr;
    RETURN_HR_IF(DISP_E_BADINDEX, index != 0);
    return DefaultDispInterfaceInfo(info);
}

STDMETHODIMP TestDesigner::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    ComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(DefaultDispInterfaceInfo(info.put()));
    return info->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP TestDesigner::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
    // The call flags are ignored, so a get and a put with one DISPID reach the same handler.
    auto handler = m_handlers.find(id);
    if (handler == m_handlers.end()) return DISP_E_MEMBERNOTFOUND;
    return platform::ComBoundary([&] { return handler->second(params, result); });
}

}  // namespace typeinfo_test
