// One record of the worker's queue: a data change or a read completion as the
// server handed it over (the worker finds its items in the connection's table
// of live items, then judges and stores it entry by entry), or the result of
// one item's asynchronous write, which holds a counted reference to its item.
#pragma once
#include <windows.h>
#include <vector>

#include "IOpcItem.h"
#include "OpcDa.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace opc {

class LiveItemTable;
class ServerClock;

struct tagDATACHANGEDATA {
    // What the server's callback handed over, copied as it came. The table and
    // the clock are the connection's: they outlive every record, since the
    // connection empties the queue before it goes.
    struct Received {
        bool read = false;  // a read completion, else a data change
        OPCHANDLE group = 0;  // the group's client handle
        LiveItemTable* table = nullptr;
        ServerClock* clock = nullptr;
        std::vector<OPCHANDLE> handles;
        std::vector<platform::Variant> values;
        std::vector<WORD> qualities;
        std::vector<FILETIME> stamps;
        std::vector<HRESULT> errors;
    };
    Received received;

    // A write record, when hWriteClient is set.
    platform::ComPtr<IOpcItem> hWriteClient;
    HRESULT writeResult = S_OK;  // S_OK or E_FAIL
    DWORD transactionId = 0;

    bool IsWriteRecord() const noexcept { return static_cast<bool>(hWriteClient); }
};

}  // namespace opc
