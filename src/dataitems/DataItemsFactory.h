// Creation of data-item collections for the object map (standalone or aggregated).
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace dataitems {

HRESULT CreateRyDataItems(IUnknown* outer, REFIID iid, void** out) noexcept;

}  // namespace dataitems
