#include "CompanionControlObject.h"

#include <string>

#include "CompanionState.h"
#include "platform/Bstr.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace companion {

namespace {

// Accepts whatever COM can convert to a 32-bit integer, so the string "3" gives 3, and returns the
// conversion's error otherwise. The cast is needed because VariantChangeType takes its source as
// non-const.
HRESULT LongOption(const VARIANT& value, long& out) {
    platform::Variant number;
    RETURN_IF_FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4));
    out = number.lVal;
    return S_OK;
}

}  // namespace

STDMETHODIMP CompanionControlObject::Reset() {
    platform::ComPtr<IDispatch> driver;
    {
        CompanionState& state = State();
        platform::CriticalSectionLock lock(state.cs);
        // This second reference keeps the driver alive while State().Reset() clears driverObject
        // under the lock. The last release can then come when this method returns, and the
        // driver's cleanup does not run with the lock held.
        driver = state.driverObject;  // let go of outside the lock
    }
    State().Reset();
    return S_OK;
}

STDMETHODIMP CompanionControlObject::GetCallLog(BSTR* log) {
    if (!log) return E_POINTER;
    return platform::ComBoundary([&] { return platform::Bstr(State().log.Text()).copy_to(log); });
}

STDMETHODIMP CompanionControlObject::ClearCallLog() {
    State().log.Clear();
    return S_OK;
}

STDMETHODIMP CompanionControlObject::SetDriverInterfaces(LPCWSTR progId, DWORD interfaces) {
    if (!progId) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    // Bits outside COMPANION_DRIVER_ALL are dropped. An unknown ProgID gets a new entry, and a
    // known one is overwritten.
    state.driverInterfaces[progId] = interfaces & COMPANION_DRIVER_ALL;
    return S_OK;
}

STDMETHODIMP CompanionControlObject::SetServerInterfaces(DWORD interfaces) {
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    state.serverInterfaces = interfaces & COMPANION_SERVER_ALL;
    return S_OK;
}

STDMETHODIMP CompanionControlObject::FailCall(LPCWSTR method, HRESULT result, DWORD times) {
    if (!method) return E_POINTER;
    State().failures.Add(method, result, times);
    return S_OK;
}

STDMETHODIMP CompanionControlObject::SetOption(LPCWSTR name, VARIANT value) {
    if (!name) return E_POINTER;
    const std::wstring option(name);
    long number = 0;
    RETURN_IF_FAILED(LongOption(value, number));
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    if (option == L"DialogResult") {
        state.dialogResult = number;
    } else if (option == L"OffsetResult") {
        state.offsetResult = static_cast<HRESULT>(number);
    } else if (option == L"IndexRegisterType") {
        state.indexRegisterType = static_cast<VARTYPE>(number);
    } else if (option == L"ParserFillsOutput") {
        state.parserFillsOutput = number != 0;
    } else if (option == L"Disconnected") {
        state.disconnected = number != 0;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

STDMETHODIMP CompanionControlObject::DefineSymbol(LPCWSTR symbol, LPCWSTR replacement, HRESULT beginResult) {
    if (!symbol || !replacement) return E_POINTER;
    CompanionState& state = State();
    platform::CriticalSectionLock lock(state.cs);
    state.symbols[symbol] = Symbol{replacement, beginResult};
    return S_OK;
}

STDMETHODIMP CompanionControlObject::GetState(LPCWSTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    // Overwrites the variant without freeing it, so the caller must not pass one that owns a
    // string or object. On an unknown name it stays VT_EMPTY.
    VariantInit(value);
    const std::wstring what(name);
    const std::wstring registerPrefix = L"IndexRegister.";
    return platform::ComBoundary([&]() -> HRESULT {
        CompanionState& state = State();
        platform::CriticalSectionLock lock(state.cs);
        platform::Variant result;
        if (what == L"DriverConfig") {
            result = platform::Variant(state.driverConfig.c_str());
        } else if (what == L"LoadedDriver") {
            result = platform::Variant(state.loadedDriver.c_str());
        } else if (what == L"OpenAddressHandles") {
            result = platform::Variant(static_cast<long>(state.openAddresses.size()));
        } else if (what == L"LiveDrivers") {
            result = platform::Variant(static_cast<long>(state.liveDrivers));
        } else if (what.compare(0, registerPrefix.size(), registerPrefix) == 0) {
            // For "IndexRegister.5" the prefix is 14 characters long and "5" is parsed. A suffix
            // without digits gives register 0.
            const short index = static_cast<short>(std::wcstol(what.c_str() + registerPrefix.size(), nullptr, 10));
            const auto found = state.indexRegisters.find(index);
            result = platform::Variant(static_cast<short>(found == state.indexRegisters.end() ? 0 : found->second));
        } else {
            return E_INVALIDARG;
        }
        return result.detach_to(value);
    });
}

}  // namespace companion
