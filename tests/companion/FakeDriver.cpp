/*
 * Implements a scripted driver object whose behaviour comes from the shared CompanionState. Every
 * driver method first passes through Call, which logs it and may dictate the result; only then
 * does the method check its pointers and work on the state's tables, under the state's lock.
 * OpenAddress and ParseText draw handles from one counter but file them in different tables, so
 * OffsetAddress and ReleaseAddressHandle accept only handles from OpenAddress, and GetParsedInfo
 * only those from ParseText. BeginLookup leaves a mark in the caller's buffer, which must come
 * back unchanged to EndLookup.
 */
#include "FakeDriver.h"

#include <cstring>

#include "CompanionState.h"
#include "platform/Bstr.h"

namespace companion {

namespace {

// Ties an interface id to its bit in the mask that State().InterfacesOf returns for a ProgID.
struct DriverInterface {
    const IID* iid;
    DWORD bit;
};
// A new row also needs its own case in QueryDriverInterface, whose default branch hands out
// IDriverTargetSystem.
const DriverInterface kDriverInterfaces[] = {
    {&IID_IDriverAddress, COMPANION_DRIVER_ADDRESS},
    {&IID_IDriverAddressParser, COMPANION_DRIVER_PARSER},
    {&IID_IDriverNameLookup, COMPANION_DRIVER_NAMELOOKUP},
    {&IID_IDriverOptions, COMPANION_DRIVER_OPTIONS},
    {&IID_IDriverSettingsDialog, COMPANION_DRIVER_SETTINGSDIALOG},
    {&IID_IDriverProjectPath, COMPANION_DRIVER_PROJECTPATH},
    {&IID_IDriverTargetSystem, COMPANION_DRIVER_TARGETSYSTEM},
};

// Null text, empty text and a failed conversion all give an empty string, so callers cannot tell
// them apart.
std::wstring Widen(LPCSTR text) {
    if (!text) return std::wstring();
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    // The count includes the terminating null: 0 means the conversion failed, 1 that the text was
    // empty.
    if (count <= 1) return std::wstring();
    // The conversion writes the terminator too, so it needs room first and is cut off afterwards:
    // "d7" gives a count of 3 and a final length of 2.
    std::wstring wide(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, &wide[0], count);
    wide.resize(static_cast<size_t>(count - 1));
    return wide;
}

// Writes text into a caller's ANSI buffer of size bytes; false when it does not fit.
bool WriteAnsi(const std::wstring& text, LPSTR output, WORD size) {
    if (!output || size == 0) return false;
    // With -1 as length the terminator is written as well, so "D7" needs 3 bytes; a smaller buffer
    // makes the call return 0.
    const int count = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, output, size, nullptr, nullptr);
    return count > 0;
}

// A lookup's scratch buffer holds the symbol's table position as a decimal text.
void MarkBuffer(BYTE* buffer, long size, size_t position) {
    // A missing buffer is passed over without an error, so BeginLookup still returns the symbol's
    // scripted result.
    if (!buffer || size <= 0) return;
    const std::string text = "sym#" + std::to_string(position);
    // Zeroing everything and copying at most size - 1 bytes leaves the text terminated whatever
    // the size.
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, text.c_str(), std::min(text.size(), static_cast<size_t>(size - 1)));
}

// Shared by the three public creators, which differ only in the ProgID. *out is cleared before
// anything can fail, so a caller finds null after an error.
HRESULT CreateDriver(const wchar_t* progId, IUnknown* outer, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    platform::ComObject<FakeDriver>* driver = nullptr;
    // The constructor copies the ProgID into a string and may throw; in a noexcept function that
    // would end the process, so it becomes E_OUTOFMEMORY.
    try {
        const HRESULT hr = platform::ComObject<FakeDriver>::CreateInstance(&driver, progId);
        if (FAILED(hr)) return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // This reference holds the driver during QueryInterface. After the Release only the caller's
    // interface pointer keeps it alive, and if the interface was refused the driver is destroyed.
    driver->AddRef();
    const HRESULT hr = driver->QueryInterface(iid, out);
    driver->Release();
    return hr;
}

}  // namespace

// The ProgID passed here selects the driver's interface mask and appears in its log lines. It has
// to stay the text under which DllMain.cpp registers the class.
HRESULT CreateDemoDriver(IUnknown* outer, REFIID iid, void** out) noexcept {
    return CreateDriver(L"RYDemo.Demo", outer, iid, out);
}
HRESULT CreateSerialDriver(IUnknown* outer, REFIID iid, void** out) noexcept {
    return CreateDriver(L"RYDemo.Serial", outer, iid, out);
}
HRESULT CreateBareDriver(IUnknown* outer, REFIID iid, void** out) noexcept {
    return CreateDriver(L"RYDemo.Bare", outer, iid, out);
}

// Counted up here and down in the destructor, so a driver that someone still references shows in
// liveDrivers.
FakeDriver::FakeDriver(const wchar_t* progId) : m_progId(progId) { ++State().liveDrivers; }

FakeDriver::~FakeDriver() { --State().liveDrivers; }

// Called from the interface table for the seven driver interfaces. self must point to the
// FakeDriver itself, because the cast from void* adjusts nothing.
HRESULT FakeDriver::QueryDriverInterface(void* self, REFIID iid, void** out) {
    auto* driver = static_cast<FakeDriver*>(self);
    const DWORD answered = State().InterfacesOf(driver->m_progId);
    for (const DriverInterface& entry : kDriverInterfaces) {
        if (!IsEqualIID(iid, *entry.iid)) continue;
        // The object implements the interface, but the mask for its ProgID currently leaves it
        // out.
        if (!(answered & entry.bit)) return E_NOINTERFACE;
        IUnknown* itf = nullptr;
        // Each base class has its own vtable pointer inside the object, and only the cast to the
        // exact interface yields the right one. Returning driver unconverted would give the caller
        // another interface's methods.
        switch (entry.bit) {
            case COMPANION_DRIVER_ADDRESS: itf = static_cast<IDriverAddress*>(driver); break;
            case COMPANION_DRIVER_PARSER: itf = static_cast<IDriverAddressParser*>(driver); break;
            case COMPANION_DRIVER_NAMELOOKUP: itf = static_cast<IDriverNameLookup*>(driver); break;
            case COMPANION_DRIVER_OPTIONS: itf = static_cast<IDriverOptions*>(driver); break;
            case COMPANION_DRIVER_SETTINGSDIALOG: itf = static_cast<IDriverSettingsDialog*>(driver); break;
            case COMPANION_DRIVER_PROJECTPATH: itf = static_cast<IDriverProjectPath*>(driver); break;
            default: itf = static_cast<IDriverTargetSystem*>(driver); break;
        }
        // This is the caller's reference, as QueryInterface requires.
        itf->AddRef();
        *out = itf;
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Appends the driver to the details: "state=1" becomes "state=1 driver=RYDemo.Demo", and empty
// details give "driver=RYDemo.Demo" without a leading space. When it returns true the calling
// method must return *result at once and do nothing else.
bool FakeDriver::Call(const wchar_t* method, const std::wstring& details, HRESULT* result) const {
    return State().Call(method, details + (details.empty() ? L"" : L" ") + L"driver=" + m_progId, result);
}

// Zero announces that there is no type information, in line with GetTypeInfo's E_NOTIMPL.
STDMETHODIMP FakeDriver::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

// ---- IDriverAddress --------------------------------------------------------------------------

STDMETHODIMP FakeDriver::SetRunState(long state) {
    // The state is only logged; no later call depends on it.
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddress::SetRunState", L"state=" + std::to_wstring(state), &hr)) return hr;
    return S_OK;
}

STDMETHODIMP FakeDriver::ReleaseAddressHandle(DWORD handle) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddress::ReleaseAddressHandle", L"handle=" + std::to_wstring(handle), &hr)) return hr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // The entry goes with the first release, so releasing a handle twice gives E_INVALIDARG.
    return state.openAddresses.erase(handle) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP FakeDriver::OpenAddress(BSTR address, WORD* dataType, DWORD* handle, WORD size) {
    HRESULT hr = S_OK;
    // The details are built before the pointers are checked, so a call with a null handle is
    // logged too; a null dataType is logged as 0.
    const std::wstring details = L"address=" + Quoted(address) + L" type=" +
                                 std::to_wstring(dataType ? *dataType : 0) + L" size=" + std::to_wstring(size);
    if (Call(L"IDriverAddress::OpenAddress", details, &hr)) return hr;
    if (!handle) return E_POINTER;
    *handle = 0;
    DriverAddress parsed;
    // An address that does not parse is S_FALSE with handle 0. FAILED() does not catch that, so
    // callers have to compare with S_OK.
    if (!ParseDriverAddress(address ? address : L"", parsed)) return S_FALSE;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    *handle = ++state.nextHandle;
    // The size is kept with the address because OffsetAddress uses it as its step width.
    state.openAddresses[*handle] = {parsed, size};
    return S_OK;
}

STDMETHODIMP FakeDriver::OffsetAddress(DWORD handle, short count, BSTR* address) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddress::OffsetAddress", L"handle=" + std::to_wstring(handle) + L" count=" +
                                                   std::to_wstring(count),
             &hr))
        return hr;
    if (!address) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    const auto found = state.openAddresses.find(handle);
    if (found == state.openAddresses.end()) return E_INVALIDARG;
    // Works on a copy, so every offset counts from the address as opened, not from the previous
    // result.
    DriverAddress next = found->second.first;
    // A size of 0 counts as 1. For D7 opened with size 4, a count of 2 gives a step of 8 and so
    // D15. The largest product, -32768 times 65535, still fits a long.
    const long step = static_cast<long>(count) * std::max<long>(found->second.second, 1);
    // The number must not fall below zero: from D7 with size 4, a count of -2 would need 8 and is
    // refused.
    if (step < 0 && static_cast<unsigned long>(-step) > next.number) return E_INVALIDARG;
    next.number = static_cast<unsigned long>(static_cast<long>(next.number) + step);
    *address = SysAllocString(next.Text().c_str());
    // The address is handed out whatever offsetResult holds, so a test can pair a filled string
    // with any result.
    return *address ? state.offsetResult : E_OUTOFMEMORY;
}

STDMETHODIMP FakeDriver::CheckSymbol(BSTR symbol) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddress::CheckSymbol", L"symbol=" + Quoted(symbol), &hr)) return hr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // An unknown symbol is an answer, not an error, hence S_FALSE.
    return state.symbols.count(symbol ? symbol : L"") ? S_OK : S_FALSE;
}

// ---- IDriverAddressParser ---------------------------------------------------------------------

STDMETHODIMP FakeDriver::ParseText(LPCSTR address, LPSTR output, WORD outputSize, DWORD* handle, DWORD* unused) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddressParser::ParseText", L"address=" + Quoted(address) + L" size=" +
                                                     std::to_wstring(outputSize),
             &hr))
        return hr;
    if (!handle || !unused || !output) return E_POINTER;
    DriverAddress parsed;
    // Unlike OpenAddress, which answers S_FALSE, the parser fails on an address it cannot read.
    if (!ParseDriverAddress(Widen(address), parsed)) return E_INVALIDARG;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // Fills the buffer to its last byte with no terminator, while the call still succeeds and
    // yields a handle. A caller must not rely on finding a terminated string.
    if (state.parserFillsOutput) {
        std::memset(output, 'A', outputSize);
    } else if (!WriteAnsi(parsed.Text(), output, outputSize)) {
        return E_INVALIDARG;
    }
    *handle = ++state.nextHandle;
    *unused = 0;
    // Only the type code is kept, which is all GetParsedInfo reports.
    state.parsedTypes[*handle] = parsed.typeCode;
    return S_OK;
}

STDMETHODIMP FakeDriver::ApplyIndex(LPCSTR text, long reserved, WORD index, LPSTR output, WORD outputSize) {
    HRESULT hr = S_OK;
    // "separate" records whether the caller passed two buffers or had the text changed in place.
    const std::wstring details = L"text=" + Quoted(text) + L" reserved=" + std::to_wstring(reserved) + L" index=" +
                                 std::to_wstring(index) + L" separate=" + (text != output ? L"1" : L"0");
    if (Call(L"IDriverAddressParser::ApplyIndex", details, &hr)) return hr;
    if (!output) return E_POINTER;
    // The input is copied before anything is written, which is what lets text and output be the
    // same buffer.
    const std::wstring input = Widen(text);
    DriverAddress parsed;
    if (!ParseDriverAddress(input, parsed)) {
        // Not the driver's notation (a filled buffer, say): handed on as it is.
        return WriteAnsi(input, output, outputSize) ? S_OK : E_INVALIDARG;
    }
    // The index is added to the number: D7 with index 3 becomes D10.
    parsed.number += index;
    return WriteAnsi(parsed.Text(), output, outputSize) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP FakeDriver::GetParsedInfo(DWORD handle, WORD* typeCode, DWORD* unused1, DWORD* unused2,
                                       DWORD* unused3, DWORD* unused4, DWORD* unused5, DWORD* unused6,
                                       DWORD* unused7, DWORD* unused8, DWORD* unused9) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverAddressParser::GetParsedInfo", L"handle=" + std::to_wstring(handle), &hr)) return hr;
    // All nine pointers must be valid, and they are overwritten even when the handle turns out to
    // be unknown.
    for (DWORD* unused : {unused1, unused2, unused3, unused4, unused5, unused6, unused7, unused8, unused9}) {
        if (!unused) return E_POINTER;
        *unused = 0xDEAD;
    }
    if (!typeCode) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    const auto found = state.parsedTypes.find(handle);
    if (found == state.parsedTypes.end()) return E_INVALIDARG;
    *typeCode = found->second;
    return S_OK;
}

// ---- IDriverNameLookup -------------------------------------------------------------------------

STDMETHODIMP FakeDriver::BeginLookup(BSTR symbol, long bufferSize, BYTE* buffer) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverNameLookup::BeginLookup", L"symbol=" + Quoted(symbol) + L" size=" + std::to_wstring(bufferSize),
             &hr))
        return hr;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    const auto found = state.symbols.find(symbol ? symbol : L"");
    if (found == state.symbols.end()) return E_INVALIDARG;
    // The mark is the symbol's position in state.symbols, so the table must not change before
    // EndLookup: an added or removed entry could shift the positions.
    MarkBuffer(buffer, bufferSize, static_cast<size_t>(std::distance(state.symbols.begin(), found)));
    return found->second.beginResult;
}

STDMETHODIMP FakeDriver::EndLookup(BSTR* symbol, long bufferSize, BYTE* buffer) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverNameLookup::EndLookup", L"symbol=" + Quoted(symbol ? *symbol : nullptr) + L" size=" +
                                                   std::to_wstring(bufferSize),
             &hr))
        return hr;
    if (!symbol || !buffer || bufferSize <= 0) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // The buffer says which symbol the lookup found.
    const std::string mark(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer),
                                                                          static_cast<size_t>(bufferSize)));
    // Rebuilds the mark for each position until one matches; "sym#2" stands for the third entry.
    size_t position = 0;
    for (auto it = state.symbols.begin(); it != state.symbols.end(); ++it, ++position) {
        if (mark != "sym#" + std::to_string(position)) continue;
        // The new string is allocated before the old one is freed, so running out of memory leaves
        // the caller's string intact.
        BSTR replacement = SysAllocString(it->second.replacement.c_str());
        if (!replacement) return E_OUTOFMEMORY;
        SysFreeString(*symbol);
        *symbol = replacement;
        return S_OK;
    }
    // No position matches the mark, and *symbol keeps its old string.
    return E_INVALIDARG;
}

// ---- IDriverOptions ----------------------------------------------------------------------------

STDMETHODIMP FakeDriver::EnableOptions(long enable) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverOptions::EnableOptions", L"enable=" + std::to_wstring(enable), &hr)) return hr;
    return S_OK;
}

STDMETHODIMP FakeDriver::SetOption(LPCWSTR name, VARIANT value) {
    HRESULT hr = S_OK;
    // Name and value live on only in the log line; nothing is stored.
    if (Call(L"IDriverOptions::SetOption", L"name=" + Quoted(name) + L" value=" + DescribeValue(value), &hr))
        return hr;
    return S_OK;
}

// ---- the rest ----------------------------------------------------------------------------------

STDMETHODIMP FakeDriver::ShowSettings(long* accepted) {
    HRESULT hr = S_OK;
    // A scripted failure returns before *accepted is written.
    if (Call(L"IDriverSettingsDialog::ShowSettings", L"", &hr)) return hr;
    if (!accepted) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    *accepted = state.dialogResult;
    return S_OK;
}

STDMETHODIMP FakeDriver::PutProjectPath(BSTR path) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverProjectPath::PutProjectPath", L"path=" + Quoted(path), &hr)) return hr;
    return S_OK;
}

STDMETHODIMP FakeDriver::PutTargetSystemInformation(BSTR information) {
    HRESULT hr = S_OK;
    if (Call(L"IDriverTargetSystem::PutTargetSystemInformation", L"information=" + Quoted(information), &hr))
        return hr;
    return S_OK;
}

}  // namespace companion
