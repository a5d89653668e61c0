// The demo's driver section: the data source in front of the companion server.
#pragma once

// Registers the bundled companion server (CompanionSim.dll), connects a data
// source to it ("Vellmark.InprocessTev.1"), lists and loads a driver, sets and
// reads back a key=value configuration, validates and steps an address through
// the driver, and removes the companion's registration again.
void RunDriverDemo();
