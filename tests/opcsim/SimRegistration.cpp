/*
 * Writes and removes the registry keys through which COM finds the simulation's classes. Two lists
 * say which classes each server kind carries; the register and unregister functions walk them and
 * hand one entry at a time to RegisterClassEntry or UnregisterClassEntry. Both server kinds share
 * the CLSID and ProgID keys of a class, so removal deletes these only when neither kind is left.
 * Registration stops at the first failure and leaves the keys written so far.
 */
#include "SimRegistration.h"

#include <comcat.h>

#include "OpcDa.h"
#include "OpcSimControl.h"
#include "platform/ComPtr.h"
#include "platform/HResult.h"

namespace opcsim {

namespace {

const ClassEntry kServer = {&CLSID_OpcSimServer, L"Quarvix.OpcSim.1", L"Quarvix.OpcSim",
                            L"Quarvix OPC Simulation Server", true};
// Listed in kLocalClasses only, so a client that creates this class gets the server process even
// where the DLL is registered too.
const ClassEntry kServerLocal = {&CLSID_OpcSimServerLocal, L"Quarvix.OpcSimLocal.1", L"Quarvix.OpcSimLocal",
                                 L"Quarvix OPC Simulation Server (out of process)", true};
const ClassEntry kControl = {&CLSID_OpcSimControl, L"Quarvix.OpcSimControl.1", L"Quarvix.OpcSimControl",
                             L"Quarvix OPC Simulation Control", false};
const ClassEntry kServerList = {&CLSID_OpcServerList, L"OPC.ServerList.1", L"OPC.ServerList", L"OpcServerList",
                                false};

const ClassEntry* const kInprocClasses[] = {&kServer, &kControl};
const ClassEntry* const kLocalClasses[] = {&kServer, &kServerLocal, &kControl, &kServerList};

const wchar_t kCategoryDescription[] = L"OPC Data Access Servers Version 2.0";

// The braced text of a GUID takes 38 characters and a terminator, so 39 of the 40 places are used.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = L"";
    StringFromGUID2(guid, text, 40);
    return text;
}

// Creates the key, with missing parents, if it is not there yet; a null name writes the key's
// default value.
HRESULT SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // REG_SZ sizes are in bytes and count the terminator: "Both" gives (4 + 1) * 2 = 10.
    rc = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return HRESULT_FROM_WIN32(rc);
}

// The key with everything under it; a missing key is no error.
void DeleteTree(const std::wstring& key) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// Null when the component category manager cannot be created, for instance on a thread without COM
// initialised; both callers test for that.
platform::ComPtr<ICatRegister> CategoryRegistrar() {
    platform::ComPtr<ICatRegister> registrar;
    CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                     registrar.put_void());
    return registrar;
}

}  // namespace

HRESULT RegisterClassEntry(const ClassEntry& entry, const wchar_t* serverKey, const std::wstring& serverPath,
                      const wchar_t* threadingModel) {
    const std::wstring clsidKey = L"CLSID\\" + GuidText(*entry.clsid);
    RETURN_IF_FAILED(SetValue(clsidKey, nullptr, entry.userType));
    RETURN_IF_FAILED(SetValue(clsidKey + L"\\" + serverKey, nullptr, serverPath));
    if (threadingModel) RETURN_IF_FAILED(SetValue(clsidKey + L"\\" + serverKey, L"ThreadingModel", threadingModel));
    RETURN_IF_FAILED(SetValue(clsidKey + L"\\ProgID", nullptr, entry.progId));
    RETURN_IF_FAILED(SetValue(clsidKey + L"\\VersionIndependentProgID", nullptr, entry.versionIndependentProgId));
    RETURN_IF_FAILED(SetValue(entry.progId, nullptr, entry.userType));
    RETURN_IF_FAILED(SetValue(std::wstring(entry.progId) + L"\\CLSID", nullptr, GuidText(*entry.clsid)));
    RETURN_IF_FAILED(SetValue(entry.versionIndependentProgId, nullptr, entry.userType));
    RETURN_IF_FAILED(SetValue(std::wstring(entry.versionIndependentProgId) + L"\\CLSID", nullptr, GuidText(*entry.clsid)));
    RETURN_IF_FAILED(SetValue(std::wstring(entry.versionIndependentProgId) + L"\\CurVer", nullptr, entry.progId));
    if (!entry.opcServer) return S_OK;

    platform::ComPtr<ICatRegister> registrar = CategoryRegistrar();
    RETURN_HR_IF_NULL(REGDB_E_CLASSNOTREG, registrar);
    CATEGORYINFO info{};
    info.catid = CATID_OPCDAServer20;
    info.lcid = 0x409;
    lstrcpynW(info.szDescription, kCategoryDescription, 128);
    RETURN_IF_FAILED(registrar->RegisterCategories(1, &info));
    CATID category = CATID_OPCDAServer20;
    return registrar->RegisterClassImplCategories(*entry.clsid, 1, &category);
}

// With both kinds of kServer registered, removing InprocServer32 finds LocalServer32 still there
// and returns, so the ProgIDs and the category keep working for the server process.
void UnregisterClassEntry(const ClassEntry& entry, const wchar_t* serverKey) {
    const std::wstring clsidKey = L"CLSID\\" + GuidText(*entry.clsid);
    DeleteTree(clsidKey + L"\\" + serverKey);
    if (KeyExists(clsidKey + L"\\InprocServer32") || KeyExists(clsidKey + L"\\LocalServer32")) return;
    if (entry.opcServer) {
        // The class leaves the category while its CLSID key still exists, since the membership is
        // stored beneath that key. The category itself stays registered, as other OPC servers may
        // belong to it.
        if (platform::ComPtr<ICatRegister> registrar = CategoryRegistrar()) {
            CATID category = CATID_OPCDAServer20;
            registrar->UnRegisterClassImplCategories(*entry.clsid, 1, &category);
        }
    }
    DeleteTree(clsidKey);
    DeleteTree(entry.progId);
    DeleteTree(entry.versionIndependentProgId);
}

// Threading model Both lets COM create the objects directly in the caller's apartment, whether
// single-threaded or multithreaded.
HRESULT RegisterInprocClasses(const std::wstring& dllPath) {
    for (const ClassEntry* entry : kInprocClasses)
        RETURN_IF_FAILED(RegisterClassEntry(*entry, L"InprocServer32", dllPath, L"Both"));
    return S_OK;
}

HRESULT UnregisterInprocClasses() {
    for (const ClassEntry* entry : kInprocClasses) UnregisterClassEntry(*entry, L"InprocServer32");
    return S_OK;
}

// COM runs LocalServer32 as a command line, so the path is quoted: a folder such as Program Files
// could otherwise be split at its space. The null threading model leaves that value out, as it
// applies to in-process servers.
HRESULT RegisterLocalClasses(const std::wstring& exePath) {
    for (const ClassEntry* entry : kLocalClasses)
        RETURN_IF_FAILED(RegisterClassEntry(*entry, L"LocalServer32", L"\"" + exePath + L"\"", nullptr));
    return S_OK;
}

HRESULT UnregisterLocalClasses() {
    for (const ClassEntry* entry : kLocalClasses) UnregisterClassEntry(*entry, L"LocalServer32");
    return S_OK;
}

}  // namespace opcsim
