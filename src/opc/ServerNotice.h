// News from the server for the data source's window thread: a server error with
// its id and text, or a shutdown request with its reason.
#pragma once
#include <windows.h>
#include <string>

namespace opc {

struct ServerNotice {
    enum class Kind { ServerError, Shutdown };
    Kind kind = Kind::ServerError;
    LONG errorId = 0;  // the server's error id; 0 for a shutdown request
    std::wstring text;
};

}  // namespace opc
