/*
 * Sends message boxes through one process-wide pointer, which is never null because installing
 * null selects MessageBoxW; the previous pointer is returned so that a caller can restore it.
 */
#include "designer/RYMessageBox.h"

namespace designer {

namespace {
MessageBoxFunction g_show = &::MessageBoxW;
}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction show) noexcept {
    MessageBoxFunction previous = g_show;
    g_show = show ? show : &::MessageBoxW;
    return previous;
}

int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) noexcept {
    return g_show(owner, text, caption, type);
}

}  // namespace designer
