// Transaction ids of the asynchronous OPC calls. An item's own writes carry ids
// with the top bit set, the collection's calls (batches, refreshes, activation
// re-reads) ids without it: a completion of one kind can never end, or be taken
// for, a transaction of the other.
#pragma once
#include <windows.h>

namespace opc {

constexpr DWORD kItemWriteTransactionFlag = 0x80000000u;

// The id that an item's write number counter travels under; never 0.
constexpr DWORD ItemWriteTransactionId(DWORD counter) noexcept {
    return kItemWriteTransactionFlag | (counter & ~kItemWriteTransactionFlag);
}

constexpr bool IsItemWriteTransaction(DWORD transactionId) noexcept {
    return (transactionId & kItemWriteTransactionFlag) != 0;
}

// Takes the collection's next id (1, 2, ... 0x7FFFFFFF, then 1 again) and advances the counter.
constexpr DWORD TakeCollectionTransactionId(DWORD& counter) noexcept {
    counter &= ~kItemWriteTransactionFlag;
    if (counter == 0) counter = 1;
    const DWORD id = counter++;
    return id;
}

}  // namespace opc
