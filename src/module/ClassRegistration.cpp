/*
 * Applies one registry script resource per class, in the direction doRegister gives. The two item
 * classes need nothing more, while the data source first turns its designer table into replacement
 * pairs for the script and afterwards handles its toolbox key.
 */
#include "ClassRegistration.h"

#include "DesignerRegistration.h"
#include "ResourceIds.h"
#include "platform/HResult.h"
#include "platform/Module.h"
#include "platform/Registrar.h"

namespace module {

HRESULT UpdateRegistryRyDataSource(bool doRegister) {
    // The pair list lives for this call only, freed on every way out.
    ReplacementMap pairs;
    // Must precede RegisterDesignerToolbox: this walk also fills the process-wide record which
    // that function reads.
    RETURN_IF_FAILED(BuildDesignerReplacementMap(doRegister, pairs.put()));
    RETURN_IF_FAILED(platform::UpdateRegistryFromResource(platform::GetModule().Instance(), IDR_RYDATASOURCE,
                                                          doRegister, pairs.get()));
    OnDesignerRegistryUpdated(doRegister, pairs.get());
    // Reached only when the script succeeded, so a failed script leaves the toolbox key untouched
    // in both directions.
    RETURN_IF_FAILED(RegisterDesignerToolbox(doRegister));
    return S_OK;
}

HRESULT UpdateRegistryRyDataItem(bool doRegister) {
    return platform::UpdateRegistryFromResource(platform::GetModule().Instance(), IDR_RYDATAITEM, doRegister,
                                                nullptr);
}

HRESULT UpdateRegistryRyDataItems(bool doRegister) {
    return platform::UpdateRegistryFromResource(platform::GetModule().Instance(), IDR_RYDATAITEMS, doRegister,
                                                nullptr);
}

}  // namespace module
