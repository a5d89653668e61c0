// The placeholder slots of the companion's interfaces (slots no caller uses),
// answered E_NOTIMPL for every interface of an object at once.
#pragma once

#define COMPANION_UNUSED_SLOT(n) \
    STDMETHOD(Slot##n)() override { return E_NOTIMPL; }

// Slots 3 to 15: those IDriverHost, IIndexRegisters and most driver interfaces have.
#define COMPANION_UNUSED_SLOTS_3_TO_15 \
    COMPANION_UNUSED_SLOT(3)           \
    COMPANION_UNUSED_SLOT(4)           \
    COMPANION_UNUSED_SLOT(5)           \
    COMPANION_UNUSED_SLOT(6)           \
    COMPANION_UNUSED_SLOT(7)           \
    COMPANION_UNUSED_SLOT(8)           \
    COMPANION_UNUSED_SLOT(9)           \
    COMPANION_UNUSED_SLOT(10)          \
    COMPANION_UNUSED_SLOT(11)          \
    COMPANION_UNUSED_SLOT(12)          \
    COMPANION_UNUSED_SLOT(13)          \
    COMPANION_UNUSED_SLOT(14)          \
    COMPANION_UNUSED_SLOT(15)
