// Zero-filled blocks for the type descriptors that the builders make themselves
// (ELEMDESC, TYPEDESC pointer nodes, FUNCDESC, VARDESC, parameter and SCODE
// arrays). A process-wide count of live blocks lets tests prove that every
// builder gives back what it took.
#pragma once
#include <windows.h>
#include <cstddef>

namespace typeinfo {

void* AllocZeroed(size_t bytes) noexcept;
void FreeBlock(void* block) noexcept;  // null is ignored
LONG LiveDescriptorBlocks() noexcept;

template <class T>
T* AllocZeroed(size_t count = 1) noexcept {
    return static_cast<T*>(AllocZeroed(sizeof(T) * count));
}

}  // namespace typeinfo
