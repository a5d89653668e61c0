/*
 * Builds a CRyDataSource through the shared COM helper, so callers need no class definition.
 */
#include "DataSourceFactory.h"

#include "CRyDataSource.h"

namespace datasource {

HRESULT CreateRyDataSource(IUnknown* outer, REFIID iid, void** out) noexcept {
    return platform::CreateComInstance<CRyDataSource>(outer, iid, out);
}

}  // namespace datasource
