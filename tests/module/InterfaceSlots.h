// Where the outside interfaces' methods sit in their method tables, read from the
// C declarations of the generated headers.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct InterfaceSlot {
    const char* method;
    size_t slot;      // as declared
    size_t expected;  // as the host or the companion server has it
};

extern const struct InterfaceSlot kInterfaceSlots[];
extern const size_t kInterfaceSlotCount;

#ifdef __cplusplus
}
#endif
