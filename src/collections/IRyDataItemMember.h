// What the item collection asks of a data item beyond IRyDataItem. Private to this
// module: answering it is how an item shows that it is one of this component's own
// data items, so the collection never takes a foreign IRyDataItem for one.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {0AFD75AA-362D-4877-AA5E-36FDD7E4D6B0}
struct IRyDataItemMember : public IUnknown {
    // Whether the item limits and the name test apply to the item when it is
    // inserted (TRUE for every item unless it says otherwise).
    virtual HRESULT STDMETHODCALLTYPE GetCheckLimits(BOOL* checkLimits) = 0;
};

inline constexpr IID IID_IRyDataItemMember = {
    0x0afd75aa, 0x362d, 0x4877, {0xaa, 0x5e, 0x36, 0xfd, 0xd7, 0xe4, 0xd6, 0xb0}};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IRyDataItemMember, 0x0afd75aa, 0x362d, 0x4877, 0xaa, 0x5e, 0x36, 0xfd, 0xd7, 0xe4, 0xd6, 0xb0)
#endif
