/*
 * Test-side registry access in two styles. The classes hold a state for their lifetime and undo it
 * in their destructors, while the free functions open a key by root and path, do one operation and
 * close it again. ScratchClassesRoot builds on a ScratchKey, whose handle becomes the process's
 * HKEY_CLASSES_ROOT. Constructors don't throw on a registry failure, so callers must look at get()
 * or ok() before they rely on the object.
 */
#include "RegistryTestSupport.h"

#include <string>

namespace regtest {

ScratchKey::ScratchKey(const wchar_t* name) {
    // The process id keeps test processes that run at the same time apart. Within one process the
    // name must be unique: "Foo" in process 1234 is RyTest_Foo_1234 for every object made with it.
    m_name = std::wstring(L"RyTest_") + name + L"_" + std::to_wstring(GetCurrentProcessId());
    m_path = L"Software\\" + m_name;
    // A run that ended before its destructor leaves its tree behind, and creating the key would
    // then open it with the old contents.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
}

ScratchKey::~ScratchKey() {
    if (m_key) RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

ScratchClassesRoot::ScratchClassesRoot(const wchar_t* name) : m_scratch(name) {
    // The null check has to come first: overriding with a null key restores the default mapping
    // and reports success, so m_ok would be true over the real classes root.
    m_ok = m_scratch.get() && RegOverridePredefKey(HKEY_CLASSES_ROOT, m_scratch.get()) == ERROR_SUCCESS;
}

// Runs before m_scratch is destroyed, so the mapping is back to normal when the scratch key goes.
ScratchClassesRoot::~ScratchClassesRoot() { RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr); }

namespace {

bool SetDacl(HKEY root, const std::wstring& path, ACL* dacl) {
    HKEY key = nullptr;
    // Asks for WRITE_DAC alone. A key's owner keeps that right even under an empty DACL, which
    // lets ~KeyLock open the key again.
    if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE);
    bool ok = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

}  // namespace

KeyLock::KeyLock(HKEY root, const std::wstring& path) : m_root(root), m_path(path) {
    ACL empty;  // an empty DACL grants nothing
    InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
    m_ok = SetDacl(root, path, &empty);
}

KeyLock::~KeyLock() {
    if (m_ok) SetDacl(m_root, m_path, nullptr);  // a null DACL grants everything
}

// False also for a key that exists but can't be opened for reading, such as one under a KeyLock.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::optional<RegData> ReadValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RegData data;
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name, nullptr, &data.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.bytes.resize(size);
        status = RegQueryValueExW(key, name, nullptr, &data.type, data.bytes.data(), &size);
        data.bytes.resize(size);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return data;
}

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path, const wchar_t* name) {
    auto data = ReadValue(root, path, name);
    if (!data || data->type != REG_SZ) return std::nullopt;
    // The length comes from the stored size because the registry doesn't guarantee a terminator.
    // "ab" written by WriteString is 6 bytes, so 3 characters, and the loop below strips the last.
    std::wstring text(reinterpret_cast<const wchar_t*>(data->bytes.data()), data->bytes.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::optional<DWORD> ReadDword(HKEY root, const std::wstring& path, const wchar_t* name) {
    auto data = ReadValue(root, path, name);
    // The registry accepts any byte count under REG_DWORD, so the size check keeps memcpy within
    // the buffer.
    if (!data || data->type != REG_DWORD || data->bytes.size() != sizeof(DWORD)) return std::nullopt;
    DWORD value;
    memcpy(&value, data->bytes.data(), sizeof value);
    return value;
}

bool CreateKey(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool WriteString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace regtest
