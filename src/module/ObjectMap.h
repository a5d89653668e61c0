// The classes this module hands out, in object-map order.
#pragma once
#include "platform/Module.h"

namespace module {

platform::ObjectMapEntry* ObjectMap() noexcept;

}  // namespace module
