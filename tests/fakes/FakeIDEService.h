// The host IDE's service object: the running program's application (CloseProgram
// at slot 28) and the IDE frame (GetMainWindow at slot 20, GetObjectByIID at 12).
#pragma once
#include <windows.h>

#include <string>

#include "HostInterfaces.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace testfakes {

class FakeIDEService : public IIDEApplication, public IIDEFrame, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeIDEService)
    INTERFACE_ENTRY(IIDEApplication)
    INTERFACE_ENTRY(IIDEFrame)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<FakeIDEService>>;
    static Ptr Create();

    // IIDEApplication; placeholders of both interfaces share their names.
#define FAKE_IDE_SLOT(n) \
    STDMETHOD(Slot##n)() override { return E_NOTIMPL; }
    FAKE_IDE_SLOT(3) FAKE_IDE_SLOT(4) FAKE_IDE_SLOT(5) FAKE_IDE_SLOT(6) FAKE_IDE_SLOT(7) FAKE_IDE_SLOT(8)
    FAKE_IDE_SLOT(9) FAKE_IDE_SLOT(10) FAKE_IDE_SLOT(11) FAKE_IDE_SLOT(12) FAKE_IDE_SLOT(13) FAKE_IDE_SLOT(14)
    FAKE_IDE_SLOT(15) FAKE_IDE_SLOT(16) FAKE_IDE_SLOT(17) FAKE_IDE_SLOT(18) FAKE_IDE_SLOT(19) FAKE_IDE_SLOT(20)
    FAKE_IDE_SLOT(21) FAKE_IDE_SLOT(22) FAKE_IDE_SLOT(23) FAKE_IDE_SLOT(24) FAKE_IDE_SLOT(25) FAKE_IDE_SLOT(26)
    FAKE_IDE_SLOT(27)
#undef FAKE_IDE_SLOT
    STDMETHOD(CloseProgram)() override;

    // IIDEFrame
    STDMETHOD(GetObjectByIID)(BSTR iid, IUnknown** object) override;
    STDMETHOD(GetMainWindow)(HWND* window) override;

    // What the host does and what it saw.
    HWND mainWindow = nullptr;
    int closeProgramCalls = 0;
    std::wstring lastObjectIid;
    platform::ComPtr<IUnknown> objectByIid;  // handed out by GetObjectByIID when set
};

}  // namespace testfakes
