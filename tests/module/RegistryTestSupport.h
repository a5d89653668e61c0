// Registry helpers for tests: scratch keys, a private HKEY_CLASSES_ROOT, reads,
// and a lock that denies all access to a key.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace regtest {

// HKCU\Software\RyTest_<name>_<process id>, created empty and deleted with its tree.
class ScratchKey {
public:
    explicit ScratchKey(const wchar_t* name);
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    HKEY get() const { return m_key; }
    // Relative to HKEY_CURRENT_USER.
    const std::wstring& path() const { return m_path; }
    // The last part of the path.
    const std::wstring& name() const { return m_name; }

private:
    std::wstring m_name;
    std::wstring m_path;
    HKEY m_key = nullptr;
};

// Redirects this process's HKEY_CLASSES_ROOT into a scratch key, so class
// registration runs against an empty registry of its own.
class ScratchClassesRoot {
public:
    explicit ScratchClassesRoot(const wchar_t* name);
    ~ScratchClassesRoot();
    bool ok() const { return m_ok; }

private:
    ScratchKey m_scratch;
    bool m_ok = false;
};

// Denies every access to the key until destroyed (then allows every access).
class KeyLock {
public:
    KeyLock(HKEY root, const std::wstring& path);
    ~KeyLock();
    bool ok() const { return m_ok; }

private:
    HKEY m_root;
    std::wstring m_path;
    bool m_ok = false;
};

struct RegData {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

bool KeyExists(HKEY root, const std::wstring& path);
// name null: the key's default value.
std::optional<RegData> ReadValue(HKEY root, const std::wstring& path, const wchar_t* name);
// The text of a REG_SZ value, nothing for another type.
std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path, const wchar_t* name);
std::optional<DWORD> ReadDword(HKEY root, const std::wstring& path, const wchar_t* name);
bool CreateKey(HKEY root, const std::wstring& path);
bool WriteString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text);

}  // namespace regtest
