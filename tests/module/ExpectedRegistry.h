// What the module's three registration scripts put into HKEY_CLASSES_ROOT.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace regtest {

enum ScriptId { kDataSourceScript = 101, kDataItemScript = 107, kDataItemsScript = 108 };

// The scripts of the classes the module serves as it is built now.
std::vector<int> ServedScripts();

// Every key and value of the script is in root (HKCR or a stand-in for it);
// %MODULE% is modulePath.
void ExpectScriptRegistered(HKEY root, int script, const std::wstring& modulePath);
// Every key of the script is gone except those never removed.
void ExpectScriptRemoved(HKEY root, int script);

}  // namespace regtest
