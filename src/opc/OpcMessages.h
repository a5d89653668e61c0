// The private messages that the OPC sinks post to the data source's hidden
// window. Each is only a wake-up: texts travel through the data source's notice
// queue (ServerNoticeQueue), never in the message.
#pragma once
#include <windows.h>

namespace opc {

constexpr UINT WM_OPCSERVERERROR = WM_USER + 102;
constexpr UINT WM_OPCSERVERSHUTDOWN = WM_USER + 103;
constexpr UINT WM_OPCBATCHCOMPLETE = WM_USER + 105;

}  // namespace opc
