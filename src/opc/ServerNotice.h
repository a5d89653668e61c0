// News from the server for the data source's window thread: a server error with
// its id and text, a shutdown request with its reason, or the news that a call
// found the server (or the connection to it) gone.
#pragma once
#include <windows.h>
#include <string>

namespace opc {

struct ServerNotice {
    enum class Kind { ServerError, Shutdown, ServerLost };
    Kind kind = Kind::ServerError;
    LONG errorId = 0;  // the server's error id; 0 for a shutdown request or a lost server
    std::wstring text;
};

}  // namespace opc
