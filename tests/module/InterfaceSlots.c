// Compiled as C: the generated headers spell out each method table as a struct.
#include <stddef.h>

#include "DriverInterfaces.h"
#include "HostInterfaces.h"
#include "InterfaceSlots.h"

// Divides the method's byte offset in the C method table struct by the pointer size, so the slot
// is the same in 32-bit and 64-bit builds: offset 12 / 4 and offset 24 / 8 both give 3. IUnknown
// fills slots 0 to 2, so 3 is the first slot after it.
#define SLOT(itf, method, expected) {#itf "::" #method, offsetof(itf##Vtbl, method) / sizeof(void*), expected}

// A method added or dropped ahead of a listed one shifts it and fails its row. Methods without a
// row are not checked by themselves.
const struct InterfaceSlot kInterfaceSlots[] = {
    SLOT(IIDEApplication, CloseProgram, 28),
    SLOT(IIDEFrame, GetObjectByIID, 12),
    SLOT(IIDEFrame, GetMainWindow, 20),
    SLOT(IIDEService2, GetServiceObject, 20),
    SLOT(ICodeNavigate, DisplayDefaultEventHandler, 3),
    SLOT(ITrackSelection, OnSelectChange, 3),
    SLOT(IHostEditor, OpenEditor, 15),
    SLOT(IHostEditor, OpenEditorEx, 16),
    SLOT(IHostNotify, Notify, 3),

    SLOT(IDriverHost, SetDriverRunning, 4),
    SLOT(IDriverHost, GetDriverList, 5),
    SLOT(IDriverHost, SelectDriver, 6),
    SLOT(IDriverHost, ResetDriverConfig, 7),
    SLOT(IDriverHost, GetDriverObject, 8),
    SLOT(IDriverHost, GetDriverProgID, 9),
    SLOT(IDriverHost, SetDriverConfig, 11),
    SLOT(IDriverHost, GetDriverConfig, 12),
    SLOT(IIndexRegisters, PutIndexRegister, 16),
    SLOT(IIndexRegisters, GetIndexRegister, 17),
    SLOT(IDriverAddress, SetRunState, 6),
    SLOT(IDriverAddress, ReleaseAddressHandle, 9),
    SLOT(IDriverAddress, OpenAddress, 17),
    SLOT(IDriverAddress, OffsetAddress, 18),
    SLOT(IDriverAddress, CheckSymbol, 20),
    SLOT(IDriverAddressParser, ApplyIndex, 14),
    SLOT(IDriverAddressParser, ParseText, 15),
    SLOT(IDriverAddressParser, GetParsedInfo, 16),
    SLOT(IDriverNameLookup, BeginLookup, 15),
    SLOT(IDriverNameLookup, EndLookup, 16),
    SLOT(IDriverOptions, EnableOptions, 4),
    SLOT(IDriverOptions, SetOption, 6),
    SLOT(IDriverSettingsDialog, ShowSettings, 3),
    SLOT(IDriverProjectPath, PutProjectPath, 4),
    SLOT(IDriverTargetSystem, PutTargetSystemInformation, 4),
};

// Counted here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere. New rows are counted without further edits.
const size_t kInterfaceSlotCount = sizeof kInterfaceSlots / sizeof kInterfaceSlots[0];
