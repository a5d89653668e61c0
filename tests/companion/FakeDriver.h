// A communication driver as the companion server hosts it: a dispatch object
// that answers those of the seven driver interfaces its ProgID is set to answer
// (asked at every QueryInterface, so a test can take them away from the loaded
// driver), and logs every call.
//
// Its address notation is CompanionState's: the parser normalises "d007" to
// "D7", an index adds to the number, a step moves by count times the size.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "DriverInterfaces.h"
#include "UnusedSlots.h"
#include "platform/ComObject.h"

namespace companion {

class FakeDriver : public IDispatch,
                   public IDriverAddress,
                   public IDriverAddressParser,
                   public IDriverNameLookup,
                   public IDriverOptions,
                   public IDriverSettingsDialog,
                   public IDriverProjectPath,
                   public IDriverTargetSystem,
                   public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeDriver)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY_FUNC(IID_IDriverAddress, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverAddressParser, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverNameLookup, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverOptions, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverSettingsDialog, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverProjectPath, &FakeDriver::QueryDriverInterface)
    INTERFACE_ENTRY_FUNC(IID_IDriverTargetSystem, &FakeDriver::QueryDriverInterface)
    END_INTERFACE_TABLE()

    explicit FakeDriver(const wchar_t* progId);
    ~FakeDriver() override;

    // IDispatch: no members a script could call.
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // The slots no caller uses, of every interface at once.
    COMPANION_UNUSED_SLOTS_3_TO_15
    COMPANION_UNUSED_SLOT(16)
    COMPANION_UNUSED_SLOT(19)

    // IDriverAddress
    STDMETHOD(SetRunState)(long state) override;
    STDMETHOD(ReleaseAddressHandle)(DWORD handle) override;
    STDMETHOD(OpenAddress)(BSTR address, WORD* dataType, DWORD* handle, WORD size) override;
    STDMETHOD(OffsetAddress)(DWORD handle, short count, BSTR* address) override;
    STDMETHOD(CheckSymbol)(BSTR symbol) override;

    // IDriverAddressParser
    STDMETHOD(ApplyIndex)(LPCSTR text, long reserved, WORD index, LPSTR output, WORD outputSize) override;
    STDMETHOD(ParseText)(LPCSTR address, LPSTR output, WORD outputSize, DWORD* handle, DWORD* unused) override;
    STDMETHOD(GetParsedInfo)(DWORD handle, WORD* typeCode, DWORD* unused1, DWORD* unused2, DWORD* unused3,
                             DWORD* unused4, DWORD* unused5, DWORD* unused6, DWORD* unused7, DWORD* unused8,
                             DWORD* unused9) override;

    // IDriverNameLookup
    STDMETHOD(BeginLookup)(BSTR symbol, long bufferSize, BYTE* buffer) override;
    STDMETHOD(EndLookup)(BSTR* symbol, long bufferSize, BYTE* buffer) override;

    // IDriverOptions
    STDMETHOD(EnableOptions)(long enable) override;
    STDMETHOD(SetOption)(LPCWSTR name, VARIANT value) override;

    // IDriverSettingsDialog: scripted, no window.
    STDMETHOD(ShowSettings)(long* accepted) override;

    // IDriverProjectPath, IDriverTargetSystem
    STDMETHOD(PutProjectPath)(BSTR path) override;
    STDMETHOD(PutTargetSystemInformation)(BSTR information) override;

private:
    static HRESULT QueryDriverInterface(void* self, REFIID iid, void** out);
    // The call's log line with this driver's name; true with *result when it is to fail.
    bool Call(const wchar_t* method, const std::wstring& details, HRESULT* result) const;

    const std::wstring m_progId;
};

// The class object's creator for each driver ProgID.
HRESULT CreateDemoDriver(IUnknown* outer, REFIID iid, void** out) noexcept;
HRESULT CreateSerialDriver(IUnknown* outer, REFIID iid, void** out) noexcept;
HRESULT CreateBareDriver(IUnknown* outer, REFIID iid, void** out) noexcept;

}  // namespace companion
