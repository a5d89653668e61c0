// Creation of data sources for the object map (standalone or aggregated).
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace datasource {

HRESULT CreateRyDataSource(IUnknown* outer, REFIID iid, void** out) noexcept;

}  // namespace datasource
