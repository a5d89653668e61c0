/*
 * Keeps the full CRyDataItem definition out of the header that callers include.
 */
#include "DataItemFactory.h"

#include "CRyDataItem.h"

namespace dataitems {

HRESULT CreateRyDataItem(IUnknown* outer, REFIID iid, void** out) noexcept {
    return platform::CreateComInstance<CRyDataItem>(outer, iid, out);
}

}  // namespace dataitems
