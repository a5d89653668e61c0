// What the companion server and its drivers share in this process: the loaded
// driver and its configuration, the index registers, the symbols, the open
// address handles, the switches and planned results, and the call log.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <map>
#include <set>
#include <string>

#include "CallLog.h"
#include "CompanionControl.h"
#include "FailurePlan.h"
#include "platform/ComPtr.h"
#include "platform/CriticalSection.h"
#include "platform/Variant.h"

namespace companion {

// An address in the fake drivers' notation: an area letter and a number ("D100").
struct DriverAddress {
    wchar_t area = L'\0';
    unsigned long number = 0;
    WORD typeCode = 0;
    std::wstring Text() const { return std::wstring(1, area) + std::to_wstring(number); }
};

// "d007" -> D7 (type code 2); false for anything else. Areas: M bit (1), D word
// (2), U unsigned word (3), L long (4), F float (5), G double (6), S string (7),
// X a type the data source does not know (9), Z no type (0).
bool ParseDriverAddress(const std::wstring& text, DriverAddress& address);

struct Symbol {
    std::wstring replacement;
    HRESULT beginResult = S_OK;
};

class CompanionState {
public:
    CompanionState();

    void Reset();
    // Records the line; true with *result when a failure is planned for method.
    // Once disconnected, nothing reaches the server: every call answers
    // RPC_E_DISCONNECTED and none is recorded.
    bool Call(const wchar_t* method, const std::wstring& details, HRESULT* result);

    opcsim::CallLog log;
    opcsim::FailurePlan failures;
    mutable platform::CriticalSection cs;
    // Guarded by cs.
    DWORD serverInterfaces = COMPANION_SERVER_ALL;
    std::map<std::wstring, DWORD> driverInterfaces;  // by ProgID
    std::wstring loadedDriver;
    platform::ComPtr<IDispatch> driverObject;
    std::wstring driverConfig;
    std::map<short, short> indexRegisters;
    std::map<std::wstring, Symbol> symbols;
    std::map<DWORD, WORD> parsedTypes;        // parse handle -> type code
    std::map<DWORD, std::pair<DriverAddress, WORD>> openAddresses;  // handle -> address, size
    DWORD nextHandle = 0;
    long dialogResult = 1;
    HRESULT offsetResult = S_OK;
    VARTYPE indexRegisterType = VT_I2;
    bool parserFillsOutput = false;
    // The server process died under its proxies (the "Disconnected" option).
    std::atomic<bool> disconnected{false};
    // Driver objects alive in this process (not reset).
    std::atomic<long> liveDrivers{0};

    DWORD InterfacesOf(const std::wstring& progId) const;
};

CompanionState& State();

// The default configuration a driver starts with when it is selected.
std::wstring DefaultConfiguration(const std::wstring& progId);

// Log text: a quoted string, "null" for none.
std::wstring Quoted(const wchar_t* text);
std::wstring Quoted(const char* ansi);
std::wstring DescribeValue(const VARIANT& value);

}  // namespace companion
