// The registrar: runs registration scripts in the language of .rgs files.
//
//   HKCR
//   {
//       NoRemove CLSID
//       {
//           ForceRemove {guid} = s 'text'
//           {
//               val Name = d '8'
//               'Key with spaces' = s '%MODULE%, 201'
//           }
//       }
//   }
//
// Keys may carry one modifier: NoRemove (never removed), ForceRemove (replaced
// whole on registration, removed whole on unregistration) or Delete (removed on
// registration). Values are s 'text', d 'number' (decimal or 0x hex) or b 'hex'.
// %NAME% is replaced by the value of the pair named NAME (case-insensitive);
// %MODULE% is the module's path unless a pair names it; %% is a percent sign.
// Replacement happens inside tokens after they are cut, so a replacement text
// with quotes or braces in it cannot change the script's structure.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One replacement pair. A list ends with a pair whose key is null.
struct RegMapEntry {
    const wchar_t* key;
    const wchar_t* value;
};

// A script that cannot be parsed, or names a replacement no pair supplies.
constexpr HRESULT kRegistrarSyntaxError = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// A registration script resource that the module does not have.
constexpr HRESULT kRegistrarNoScript = HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);

struct RegValue {
    enum class Kind { String, Dword, Binary };
    Kind kind = Kind::String;
    std::wstring text;        // String
    DWORD number = 0;         // Dword
    std::vector<BYTE> bytes;  // Binary
};

struct RegNamedValue {
    std::wstring name;
    RegValue value;
};

enum class RegKeyMode { Plain, NoRemove, ForceRemove, Delete };

struct RegKeyNode {
    std::wstring name;
    RegKeyMode mode = RegKeyMode::Plain;
    std::optional<RegValue> defaultValue;
    std::vector<RegNamedValue> values;
    std::vector<RegKeyNode> subkeys;
};

struct RegRootNode {
    HKEY root = nullptr;
    std::vector<RegKeyNode> keys;
};

struct RegScript {
    std::vector<RegRootNode> roots;
};

// Parses a whole script with its replacements applied. Nothing is written.
HRESULT ParseRegistrarScript(std::wstring_view text, const RegMapEntry* pairs, const std::wstring& modulePath,
                             RegScript& out) noexcept;

// Writes (doRegister) or removes what a parsed script describes. Removal skips
// keys that are already missing and keeps keys that still hold subkeys or values
// the script did not write.
HRESULT ApplyRegistrarScript(const RegScript& script, bool doRegister) noexcept;

// Parses, then applies: a script with a syntax error writes nothing.
HRESULT RunRegistrarScript(std::wstring_view text, bool doRegister, const RegMapEntry* pairs,
                           const std::wstring& modulePath) noexcept;

// Runs the script stored as resource id of type "REGISTRY" in module; %MODULE%
// is that module's path.
HRESULT UpdateRegistryFromResource(HINSTANCE module, UINT id, bool doRegister, const RegMapEntry* pairs) noexcept;

}  // namespace platform
