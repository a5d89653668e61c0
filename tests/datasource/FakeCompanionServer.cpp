/*
 * Makes FakeCompanionServer creatable by ProgID inside the test process. The ProgID's CLSID key
 * leads COM to a class object that Register puts into the process's own class table, and that
 * factory makes the servers. The cookie in g_registration links the two calls: Register fills it,
 * and Revoke hands it back to COM before it deletes the key.
 */
#include "FakeCompanionServer.h"

#include <string>

namespace datasourcetest {

namespace {

// {5C1E2F4A-7B3D-4E19-9A6C-0D8B2E5F7A13}
const CLSID kCompanionClsid = {0x5c1e2f4a, 0x7b3d, 0x4e19, {0x9a, 0x6c, 0x0d, 0x8b, 0x2e, 0x5f, 0x7a, 0x13}};

class CompanionFactory : public IClassFactory, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CompanionFactory)
    INTERFACE_ENTRY(IClassFactory)
    END_INTERFACE_TABLE()

    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
        return platform::CreateComInstance<FakeCompanionServer>(outer, iid, out);
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }
};

DWORD g_registration = 0;

}  // namespace

HRESULT FakeCompanionServer::Register() {
    wchar_t clsid[40] = L"";
    StringFromGUID2(kCompanionClsid, clsid, 40);
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kProgId) + L"\\CLSID";
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    // The size of a REG_SZ value counts bytes and includes the terminating null: 38 characters of
    // a GUID in braces plus 1, times 2, make 78.
    status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                            static_cast<DWORD>((wcslen(clsid) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    platform::ComObject<CompanionFactory>* factory = nullptr;
    HRESULT hr = platform::ComObject<CompanionFactory>::CreateInstance(&factory);
    if (FAILED(hr)) return hr;
    platform::ComPtr<IClassFactory> held(factory);
    return CoRegisterClassObject(kCompanionClsid, held.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                 &g_registration);
}

void FakeCompanionServer::Revoke() {
    // The cookie is still 0 when Register stopped before the class object; the key is deleted all
    // the same.
    if (g_registration) CoRevokeClassObject(g_registration);
    g_registration = 0;
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
}

}  // namespace datasourcetest
