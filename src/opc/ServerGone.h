// Whether a failed call means that the server, or the connection to it, is gone:
// the server process died or was ended, its proxy lost its object, or the call
// could not reach it. Any other failure is the server's answer.
#pragma once
#include <windows.h>

namespace opc {

inline bool IsServerGone(HRESULT hr) noexcept {
    switch (static_cast<ULONG>(hr)) {
    case 0x80010108:  // RPC_E_DISCONNECTED: the object went away under its proxy
    case 0x80010105:  // RPC_E_SERVERFAULT
    case 0x80010007:  // RPC_E_SERVER_DIED
    case 0x80010012:  // RPC_E_SERVER_DIED_DNE
    case 0x800401FD:  // CO_E_OBJNOTCONNECTED
    case 0x800706BA:  // RPC_S_SERVER_UNAVAILABLE
    case 0x800706BE:  // RPC_S_CALL_FAILED
    case 0x800706BF:  // RPC_S_CALL_FAILED_DNE
        return true;
    default:
        return false;
    }
}

}  // namespace opc
