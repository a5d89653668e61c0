#include "CompanionState.h"

#include <cwctype>

namespace companion {

namespace {

struct Area {
    wchar_t letter;
    WORD typeCode;
};
const Area kAreas[] = {{L'M', 1}, {L'D', 2}, {L'U', 3}, {L'L', 4}, {L'F', 5},
                       {L'G', 6}, {L'S', 7}, {L'X', 9}, {L'Z', 0}};

}  // namespace

bool ParseDriverAddress(const std::wstring& text, DriverAddress& address) {
    // At least a letter and one digit, at most nine digits: 999999999 still fits a 32-bit unsigned
    // long, so the sum below cannot overflow.
    if (text.size() < 2 || text.size() > 10) return false;
    const wchar_t letter = static_cast<wchar_t>(std::towupper(text[0]));
    const Area* area = nullptr;
    for (const Area& a : kAreas)
        if (a.letter == letter) area = &a;
    if (!area) return false;
    unsigned long number = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        number = number * 10 + static_cast<unsigned long>(text[i] - L'0');
    }
    // Written after all checks have passed, so a rejected text leaves address as it was.
    address.area = letter;
    address.number = number;
    address.typeCode = area->typeCode;
    return true;
}

CompanionState::CompanionState() { Reset(); }

void CompanionState::Reset() {
    platform::CriticalSectionLock lock(cs);
    log.Clear();
    failures.Clear();
    serverInterfaces = COMPANION_SERVER_ALL;
    driverInterfaces = {{L"RYDemo.Demo", COMPANION_DRIVER_ALL}, {L"RYDemo.Serial", COMPANION_DRIVER_ALL},
                        {L"RYDemo.Bare", 0}};
    loadedDriver.clear();
    driverObject.reset();
    driverConfig.clear();
    indexRegisters.clear();
    symbols = {{L"Tank.Level", {L"D100", S_OK}}, {L"Motor[", {L"MotorBlock[", S_OK}}};
    parsedTypes.clear();
    openAddresses.clear();
    nextHandle = 0;
    dialogResult = 1;
    offsetResult = S_OK;
    indexRegisterType = VT_I2;
    parserFillsOutput = false;
    disconnected = false;
}

bool CompanionState::Call(const wchar_t* method, const std::wstring& details, HRESULT* result) {
    if (disconnected) {
        *result = RPC_E_DISCONNECTED;
        return true;
    }
    log.Record(details.empty() ? std::wstring(method) : std::wstring(method) + L" " + details);
    return failures.Take(method, result);
}

DWORD CompanionState::InterfacesOf(const std::wstring& progId) const {
    platform::CriticalSectionLock lock(cs);
    const auto found = driverInterfaces.find(progId);
    // A ProgID that was never configured counts as having no optional interfaces.
    return found == driverInterfaces.end() ? 0 : found->second;
}

CompanionState& State() {
    // Built on the first call, which C++ makes safe across threads.
    static CompanionState state;
    return state;
}

std::wstring DefaultConfiguration(const std::wstring& progId) {
    if (progId == L"RYDemo.Demo") return L"Port=COM1;Baud=9600";
    if (progId == L"RYDemo.Serial") return L"Port=COM2;Baud=19200;Parity=Even";
    return std::wstring();
}

std::wstring Quoted(const wchar_t* text) { return text ? L"\"" + std::wstring(text) + L"\"" : L"null"; }

std::wstring Quoted(const char* ansi) {
    if (!ansi) return L"null";
    // The length -1 makes the count include the terminator: "D100" gives 5, and the resize below
    // brings it back to 4. If the conversion fails, one null character stands in and the result is
    // an empty quoted string.
    const int count = MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, -1, nullptr, 0);
    std::wstring wide(count > 0 ? static_cast<size_t>(count) : 1, L'\0');
    if (count > 0) MultiByteToWideChar(CP_THREAD_ACP, 0, ansi, -1, &wide[0], count);
    wide.resize(wcslen(wide.c_str()));
    return L"\"" + wide + L"\"";
}

std::wstring DescribeValue(const VARIANT& value) {
    platform::Variant text;
    // Values with no text form, such as arrays, are logged by type number alone. A VT_I2 of 5
    // reads "vt=2:5", and VARIANT_ALPHABOOL makes a true boolean "vt=11:True" instead of -1.
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), VARIANT_ALPHABOOL, VT_BSTR)))
        return L"vt=" + std::to_wstring(value.vt);
    return L"vt=" + std::to_wstring(value.vt) + L":" + std::wstring(text.bstrVal ? text.bstrVal : L"");
}

}  // namespace companion
