// The demo's persistence step: the data source saved into a host's property bag,
// the bag printed, and a second data source loaded from it.
#pragma once
#include "OpcSimControl.h"
#include "RyDataSource2.h"

// Saves dataSource, prints the bag, loads it into a new data source, prints that
// one's items with their settings and shows them receiving the server's values.
void RunPersistenceDemo(IRyDataSource* dataSource, IOpcSimControl* simulation);
