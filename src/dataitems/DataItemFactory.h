// Creation of data items for the object map (standalone or aggregated).
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace dataitems {

HRESULT CreateRyDataItem(IUnknown* outer, REFIID iid, void** out) noexcept;

}  // namespace dataitems
