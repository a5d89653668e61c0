/*
 * Implements the fake IDE service, whose calls leave a count or the last IID in public members and
 * answer from other members set beforehand.
 */
#include "FakeIDEService.h"

namespace testfakes {

FakeIDEService::Ptr FakeIDEService::Create() {
    platform::ComObject<FakeIDEService>* object = nullptr;
    platform::ComObject<FakeIDEService>::CreateInstance(&object);
    return Ptr(object);
}

HRESULT FakeIDEService::CloseProgram() {
    ++closeProgramCalls;
    return S_OK;
}

HRESULT FakeIDEService::GetObjectByIID(BSTR iid, IUnknown** object) {
    if (!object) return E_POINTER;
    // Recorded before the lookup, so a refused request still shows; a null BSTR counts as empty
    // text.
    lastObjectIid = iid ? iid : L"";
    return objectByIid.copy_to(object) == S_OK && *object ? S_OK : E_NOINTERFACE;
}

HRESULT FakeIDEService::GetMainWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = mainWindow;
    return S_OK;
}

}  // namespace testfakes
