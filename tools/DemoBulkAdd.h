// The demo's section on bulk adding: items added through AddDataItems, used by
// their cookies and switched active together by batch activation.
#pragma once
#include "OpcSimControl.h"
#include "RyDataSource2.h"

void DemoBulkAdd(IRyDataSource* dataSource, IOpcSimControl* simulation);
