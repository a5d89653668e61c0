// The connection point of a data item for _IRyDataItemEvents and its four events.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/ConnectionPoint.h"

namespace dataitems {

class CProxy_IRyDataItemEvents {
public:
    explicit CProxy_IRyDataItemEvents(IConnectionPointContainer* owner) noexcept;

    platform::ConnectionPoint* EventPoint() noexcept { return &m_eventPoint; }

    void Fire_ValueChange(const VARIANT& value) noexcept;
    void Fire_ValueOn() noexcept;
    void Fire_ValueOff() noexcept;
    void Fire_ValueChangeOrError(const VARIANT& value) noexcept;

private:
    void FireWithValue(DISPID member, const VARIANT& value, bool passResult) noexcept;

    platform::ConnectionPoint m_eventPoint;
};

}  // namespace dataitems
