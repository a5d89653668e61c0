// What the data-source tests share: a host's event sink that records what it
// receives, the hidden windows of the current thread, and filling a collection.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "RyDataSource2.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace datasourcetest {

// An IDispatch event sink that keeps every call with copies of its arguments (in
// the order the event declares them).
class RecordingSink : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(RecordingSink)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<RecordingSink>>;
    static Ptr Create();

    struct Call {
        DISPID dispid;
        std::vector<platform::Variant> args;
        DWORD threadId = 0;  // the thread the event came on
    };
    std::vector<Call> calls;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;
};

// The hidden data-source windows ("OPCDataChangeWindow") of the calling thread.
std::vector<HWND> MessageWindowsOfThisThread();
// Runs the messages waiting for the calling thread.
void PumpMessages();

// Adds count items named prefix1, prefix2, ...; with an ItemID (the name) when connected.
HRESULT AddItems(IRyDataItems* items, const wchar_t* prefix, int count, bool connected);

// The elements of a one-dimensional SAFEARRAY argument as variants.
std::vector<platform::Variant> ArrayElements(const VARIANT& array);

}  // namespace datasourcetest
