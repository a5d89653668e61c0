// The designer registration values of a designer class: walking its table caches
// them in the process-wide record, as registration does.
#pragma once
#include <windows.h>

#include "DesignerRegistration.h"

template <const module::REGENTRY* table>
class CComDesignerBase {
public:
    virtual ~CComDesignerBase() = default;

    virtual HRESULT InitRegistrationInfo() { return module::ParseDesignerRegEntries(nullptr, 0, table); }

    // The misc status bits the table registers.
    static DWORD RegisteredMiscStatus() noexcept {
        DWORD bits = 0;
        for (const module::REGENTRY* row = table; row->type != module::DRE_END; ++row) {
            if (row->type == module::DRE_MISC_STATUS) bits |= static_cast<DWORD>(row->value);
        }
        return bits;
    }
};
