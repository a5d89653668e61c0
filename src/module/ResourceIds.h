// Resource ids shared by the resource script and the code. Plain defines: the
// resource compiler reads this file too.
#pragma once

// Registration scripts (type "REGISTRY"), one per class.
#define IDR_RYDATASOURCE 101
#define IDR_RYDATAITEM 107
#define IDR_RYDATAITEMS 108
