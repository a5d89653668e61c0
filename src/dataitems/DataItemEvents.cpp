#include "DataItemEvents.h"

#include "RyDataSource2.h"
#include "platform/Variant.h"

namespace dataitems {
namespace {

constexpr DISPID kValueChange = 1;
constexpr DISPID kValueOn = 2;
constexpr DISPID kValueOff = 3;
constexpr DISPID kValueChangeOrError = 4;

}  // namespace

CProxy_IRyDataItemEvents::CProxy_IRyDataItemEvents(IConnectionPointContainer* owner) noexcept
    : m_eventPoint(owner, DIID__IRyDataItemEvents) {}

void CProxy_IRyDataItemEvents::Fire_ValueChange(const VARIANT& value) noexcept {
    FireWithValue(kValueChange, value, false);
}

void CProxy_IRyDataItemEvents::Fire_ValueOn() noexcept { m_eventPoint.Fire(kValueOn, nullptr, 0, true); }

void CProxy_IRyDataItemEvents::Fire_ValueOff() noexcept { m_eventPoint.Fire(kValueOff, nullptr, 0, true); }

void CProxy_IRyDataItemEvents::Fire_ValueChangeOrError(const VARIANT& value) noexcept {
    FireWithValue(kValueChangeOrError, value, true);
}

void CProxy_IRyDataItemEvents::FireWithValue(DISPID member, const VARIANT& value, bool passResult) noexcept {
    // Most items have no sink of their own: their stores copy nothing for one.
    if (!m_eventPoint.HasConnections()) return;
    try {
        // Sinks get a copy: whatever one of them does to its argument, the item's value stays.
        platform::Variant argument(value);
        m_eventPoint.Fire(member, argument.ptr(), 1, passResult);
    } catch (...) {
        // Without memory for the copy the event is lost; the store that fired it stands.
    }
}

}  // namespace dataitems
