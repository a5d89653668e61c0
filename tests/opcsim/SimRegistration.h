// Registry entries of the simulation's classes: the in-process ones (OpcSim.dll)
// and those of the server process (OpcSimServer.exe), each with ProgIDs and,
// for the OPC servers, the OPC DA 2.0 server category.
#pragma once
#include <windows.h>
#include <string>

namespace opcsim {

HRESULT RegisterInprocClasses(const std::wstring& dllPath);
HRESULT UnregisterInprocClasses();
HRESULT RegisterLocalClasses(const std::wstring& exePath);
HRESULT UnregisterLocalClasses();

}  // namespace opcsim
