// One record of the worker's queue: the accepted entries of a data change or a
// read completion, or the result of one item's asynchronous write. The record
// holds counted references to its items, so it can never reach a freed item.
#pragma once
#include <windows.h>
#include <vector>

#include "IOpcItem.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace opc {

struct tagDATACHANGEDATA {
    struct Entry {
        platform::ComPtr<IOpcItem> item;
        platform::Variant value;  // by quality: a copy, empty or an error value
        WORD quality = 0;         // top two bits only
    };
    // A data record (entries that the filter skipped are not kept).
    std::vector<Entry> entries;

    // A write record, when hWriteClient is set.
    platform::ComPtr<IOpcItem> hWriteClient;
    HRESULT writeResult = S_OK;  // S_OK or E_FAIL
    DWORD transactionId = 0;

    bool IsWriteRecord() const noexcept { return static_cast<bool>(hWriteClient); }
};

}  // namespace opc
