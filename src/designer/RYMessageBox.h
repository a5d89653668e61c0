// Message boxes owned by the host IDE's main window.
//
// Every box goes through one replaceable function: a modal box would block a test
// that has nobody to close it, so tests put their own in. The product keeps the
// system's MessageBoxW.
#pragma once
#include <windows.h>

#include "HostInterfaces.h"
#include "platform/ComPtr.h"

namespace designer {

using MessageBoxFunction = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Installs show (null restores MessageBoxW) and returns the one it replaces.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show) noexcept;
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) noexcept;

}  // namespace designer

// A part of T, which derives from OrtanIDEClient (through its designer base).
// The name MessageBox is the platform's macro for MessageBoxW; the member is
// declared and called through it alike.
template <class T>
class CRYMessageBoxTemplate {
public:
    // The result of the box; 0 when it could not be shown.
    int MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) noexcept {
        HWND owner = nullptr;
        platform::ComPtr<IIDEFrame> frame;
        if (SUCCEEDED(static_cast<T*>(this)->GetIDEFrame(frame.put(), nullptr)) && frame)
            frame->GetMainWindow(&owner);
        return designer::ShowMessageBox(owner, text, caption, type);
    }
};
