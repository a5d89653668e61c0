// Registry entries of the simulation's classes: the in-process ones (OpcSim.dll)
// and those of the server process (OpcSimServer.exe), each with ProgIDs and,
// for the OPC servers, the OPC DA 2.0 server category.
#pragma once
#include <windows.h>
#include <string>

namespace opcsim {

// One class with its ProgIDs, as the test peers register them.
struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* progId;
    const wchar_t* versionIndependentProgId;
    const wchar_t* userType;
    bool opcServer;  // registered under the OPC DA 2.0 server category
};

// serverKey: "InprocServer32" or "LocalServer32"; threadingModel may be null.
HRESULT RegisterClassEntry(const ClassEntry& entry, const wchar_t* serverKey, const std::wstring& serverPath,
                           const wchar_t* threadingModel);
// Removes one server kind; the class goes entirely once it has no server left.
void UnregisterClassEntry(const ClassEntry& entry, const wchar_t* serverKey);

HRESULT RegisterInprocClasses(const std::wstring& dllPath);
HRESULT UnregisterInprocClasses();
HRESULT RegisterLocalClasses(const std::wstring& exePath);
HRESULT UnregisterLocalClasses();

}  // namespace opcsim
