/*
 * Holds one item's raw value, the scaled value derived from it, its quality and its settings, and
 * announces changes. An incoming value is coerced to the item's type, compared with the held one
 * and stored under m_csItem, while the resulting events are collected in a PendingEvents. Fire
 * sends them once the lock is released. A scaled put runs the other way, from ScaledToRaw to
 * SendRawValueLocked. Methods ending in Locked expect the caller to hold m_csItem.
 */
#include "CRyDataItem.h"

#include <cfloat>
#include <cmath>
#include <cwchar>
#include <utility>

#include "DataItemSupport.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"

namespace dataitems {

using platform::ComBoundary;
using platform::ComPtr;
using platform::CriticalSectionLock;
using platform::Variant;

namespace {

// Only the bits under kQualityMask decide, so two qualities that differ elsewhere are judged
// alike.
bool IsUncertainOrBad(SHORT quality) noexcept {
    const SHORT top = quality & kQualityMask;
    return top == kUncertain || top == kBad;
}

HRESULT Report(HRESULT hr, const wchar_t* text, REFIID iid = GUID_NULL) noexcept {
    return ReportItemError(hr, text, iid);
}

HRESULT NullPointer() noexcept { return Report(E_POINTER, L"Null pointer!"); }

HRESULT NoSupportForDatatype() noexcept {
    return Report(E_INVALIDARG, L"No support for the datatype", IID_IRyDataItem);
}

// The store methods return E_INVALIDARG for a value that cannot be copied out or converted. Every
// other failure is reported as E_FAIL, and success codes pass through unchanged.
HRESULT ReportStoreFailure(HRESULT hr) noexcept {
    if (hr == E_INVALIDARG) return Report(E_INVALIDARG, L"Wrong datatype");
    if (FAILED(hr)) return Report(E_FAIL, L"Failed to set value");
    return hr;
}

// Rejects NaN, infinities and magnitudes beyond FLT_MAX, whose conversion to float would be
// undefined. A tiny value passes although it may narrow to zero.
bool FitsInFloat(double x) noexcept { return std::isfinite(x) && std::fabs(x) <= FLT_MAX; }


}  // namespace

CRyDataItem::CRyDataItem()
    : CProxy_IRyDataItemEvents(static_cast<IConnectionPointContainer*>(this)),
      m_propertyNotify(static_cast<IConnectionPointContainer*>(this), IID_IPropertyNotifySink, platform::SinkKind::Custom),
      m_bstrItemID(L"") {}

CRyDataItem::~CRyDataItem() = default;

HRESULT CRyDataItem::FinalConstruct() {
    RETURN_IF_FAILED(AddConnectionPoint(EventPoint()));
    return AddConnectionPoint(&m_propertyNotify);
}

STDMETHODIMP CRyDataItem::GetCheckLimits(BOOL* checkLimits) {
    RETURN_HR_IF_NULL(E_POINTER, checkLimits);
    CriticalSectionLock lock(m_csItem);
    *checkLimits = m_bCheckLimits;
    return S_OK;
}

LONG CRyDataItem::Cookie() const noexcept { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(this)); }

// ---------------------------------------------------------------------------
// Parent

ComPtr<IRyDataSourceInternal> CRyDataItem::DataSourceInternal() noexcept {
    // Returns a copy taken under the lock, so the caller can go on using the parent after
    // put_RYDataSource has swapped the member.
    CriticalSectionLock lock(m_csItem);
    return m_pDataSourceInternal;
}

void CRyDataItem::MarkParentDirty() noexcept {
    ComPtr<IRyDataSourceInternal> dataSource;
    {
        CriticalSectionLock lock(m_csItem);
        m_bModified = TRUE;
        dataSource = m_pDataSourceInternal;
    }
    // The parent is called with m_csItem free. Its code may wait for a thread that itself needs
    // this item's lock.
    if (dataSource) dataSource->MarkModified();
}

// ---------------------------------------------------------------------------
// Events

void CRyDataItem::Fire(PendingEvents& events) noexcept {
    // The order is fixed: ValueChangeOrError, then ValueOn or ValueOff, then ValueChange, and last
    // the parent's ValuesChange. Callers release m_csItem beforehand, because handlers may call
    // back into the item or block.
    if (events.changeOrError)
        Fire_ValueChangeOrError(events.changeOrErrorIsValue ? events.value : events.changeOrErrorValue);
    if (events.onOff == PendingEvents::Switch::On) Fire_ValueOn();
    if (events.onOff == PendingEvents::Switch::Off) Fire_ValueOff();
    if (events.change) Fire_ValueChange(events.value);
    if (events.valuesChange && events.dataSource) {
        const LONG cookie = Cookie();
        events.dataSource->FireValuesChange(1, &events.value, &cookie, &events.quality);
    }
}

// ---------------------------------------------------------------------------
// Value store

HRESULT CRyDataItem::CurrentScalingLocked(Scaling& scaling) const noexcept {
    return MakeScaling(m_DataType, m_Gain, m_Offset, m_nDecimals, scaling);
}

// If the settings or the raw value do not allow scaling, m_Value keeps its previous content.
void CRyDataItem::RescaleLocked() noexcept {
    Scaling scaling;
    Variant scaled;
    if (SUCCEEDED(CurrentScalingLocked(scaling)) && SUCCEEDED(RawToScaled(m_RawValue, scaling, scaled))) {
        m_Value = std::move(scaled);
    }
}

HRESULT CRyDataItem::CoerceLocked(const VARIANT& value, Variant& coerced) const {
    RETURN_IF_FAILED(CopyDereferenced(value, coerced));
    return CoerceInPlaceLocked(coerced);
}

HRESULT CRyDataItem::CoerceInPlaceLocked(Variant& value) const {
    // The default type accepts a value of any type as it is, so nothing is converted. DT_BIT has
    // its own path through ToBit and is never handed to the general conversion.
    if (m_DataType == DT_DEFAULT) return S_OK;
    if (m_DataType == DT_BIT) return ToBit(value);
    if (value.vt != m_DataType) RETURN_IF_FAILED(ChangeTypeWithFallback(value, m_DataType));
    // Brings every nonzero boolean to VARIANT_TRUE: a boolVal of 1 becomes -1, so the two
    // spellings of true do not count as a change later.
    if (m_DataType == DT_BOOLEAN) value.boolVal = value.boolVal ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool CRyDataItem::IsUnchangedLocked(const VARIANT& coerced) const noexcept {
    switch (m_DataType) {
    case DT_DATETIME: return m_RawValue.vt == VT_DATE && coerced.vt == VT_DATE && coerced.date == m_RawValue.date;
    // Compares the 32 bits and not the type: a held VT_I4 of -1 equals an incoming VT_UI4 of
    // 4294967295.
    case DT_UINTEGER4:
        return (m_RawValue.vt == VT_UI4 || m_RawValue.vt == VT_I4) && coerced.vt == VT_UI4 &&
               coerced.ulVal == m_RawValue.ulVal;
    // Both copies must match. If either differs from the new value, the store counts as a change.
    default: return SameValue(coerced, m_RawValue) && SameValue(coerced, m_LastRawValue);
    }
}

HRESULT CRyDataItem::StoreLocked(const VARIANT& value, bool forced, PendingEvents& events) {
    // While a write is waiting, an unforced value is ignored and still answered with success, so
    // that it does not overwrite the value about to be written.
    if (IsWritePendingLocked() && !forced) return S_OK;
    Variant incoming;
    if (FAILED(CopyDereferenced(value, incoming))) return E_INVALIDARG;
    return StoreOwnedLocked(incoming, events);
}

// Consumes incoming: its content is moved into the item or into the events, so the caller cannot
// use it afterwards. Nothing is fired here; the caller passes events to Fire after unlocking.
HRESULT CRyDataItem::StoreOwnedLocked(Variant& incoming, PendingEvents& events) {
    try {
        // An empty or error value is a marker, not data. It changes the quality and is passed on
        // in the event, while the last raw and scaled values stay in place.
        if (incoming.vt == VT_EMPTY || incoming.vt == VT_ERROR) {
            m_nQuality = incoming.vt == VT_EMPTY ? kUncertain : kBad;
            events.changeOrError = true;
            events.changeOrErrorIsValue = false;
            events.changeOrErrorValue = std::move(incoming);
            return S_OK;
        }
        // Has to be read before the quality is set to good below. A value equal to the held one is
        // still announced through ValueChangeOrError when the item returns from uncertain or bad.
        const bool cameBack = IsUncertainOrBad(m_nQuality);
        HRESULT hr = CoerceInPlaceLocked(incoming);
        // The quality is untouched at this point, so a value that does not convert leaves the item
        // as it was. Lack of memory becomes E_FAIL and is therefore not reported as a wrong
        // datatype.
        if (FAILED(hr)) return hr == E_OUTOFMEMORY ? E_FAIL : E_INVALIDARG;
        // Good only now that there is a value of the item's type to be good.
        m_nQuality = kGood;
        const bool unchanged = IsUnchangedLocked(incoming);
        if (unchanged && !cameBack) return S_OK;

        // ValueOn and ValueOff compare with the value this one replaces.
        LONG before = 0;
        // Takes the old number before m_RawValue is overwritten. Arrays and values without an
        // integer form raise neither ValueOn nor ValueOff.
        const bool switches = !unchanged && !(m_DataType & VT_ARRAY) && ToInteger(m_RawValue, before);
        Variant last(incoming);  // the only step that can fail: nothing is stored yet
        m_RawValue = std::move(incoming);
        m_LastRawValue = std::move(last);
        m_bHoldsValue = true;
        RescaleLocked();

        // ValueChangeOrError and ValueChange carry the same scaled value.
        events.changeOrError = true;
        events.changeOrErrorIsValue = true;
        events.value = m_Value;
        // Only the quality has recovered, so ValueChange, ValueOn, ValueOff and ValuesChange are
        // left out.
        if (unchanged) return S_OK;
        LONG after = 0;
        if (switches && ToInteger(m_RawValue, after)) {
            // Only crossing zero counts: 0 to 5 is On, 5 to 0 is Off, and 5 to 7 is neither.
            if (before == 0 && after != 0) events.onOff = PendingEvents::Switch::On;
            if (before != 0 && after == 0) events.onOff = PendingEvents::Switch::Off;
        }
        events.change = true;
        if (m_pDataSourceInternal) {
            events.valuesChange = true;
            events.quality = m_nQuality;
            // The events keep their own reference to the parent, because Fire runs after the lock
            // is gone and the member may have been swapped by then.
            events.dataSource = m_pDataSourceInternal;
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CRyDataItem::StoreSilentlyLocked(const VARIANT& value, bool forced, BOOL& unchanged) {
    unchanged = TRUE;
    if (IsWritePendingLocked() && !forced) return S_OK;
    try {
        // The worker stores every value the server sends this way: a value held
        // by reference is copied out, any other is read where it is.
        Variant dereferenced;
        if ((value.vt & VT_BYREF) && FAILED(CopyDereferenced(value, dereferenced))) return E_INVALIDARG;
        const VARIANT& incoming = (value.vt & VT_BYREF) ? static_cast<const VARIANT&>(dereferenced) : value;
        // Only the quality changes here. unchanged stays TRUE, since it speaks of the value alone.
        if (incoming.vt == VT_EMPTY || incoming.vt == VT_ERROR) {
            m_nQuality = incoming.vt == VT_EMPTY ? kUncertain : kBad;
            return S_OK;
        }
        // A held quality of exactly 0 makes the store count as a change even if the value is
        // equal. This must be tested before the quality is set to good.
        if (m_nQuality == 0) unchanged = FALSE;
        Variant coerced;
        HRESULT hr = CoerceLocked(incoming, coerced);
        if (FAILED(hr)) return hr == E_OUTOFMEMORY ? E_FAIL : E_INVALIDARG;
        m_nQuality = kGood;
        if (unchanged && !IsUnchangedLocked(coerced)) unchanged = FALSE;
        if (!unchanged) {
            // The copy is made before either member is touched, so an exception leaves the old
            // pair of raw values intact.
            Variant raw(coerced);
            m_RawValue = std::move(raw);
            m_LastRawValue = std::move(coerced);
            m_bHoldsValue = true;
            RescaleLocked();
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CRyDataItem::SetRawValueCore(const VARIANT& value, bool forced) noexcept {
    PendingEvents events;
    HRESULT hr;
    {
        CriticalSectionLock lock(m_csItem);
        hr = StoreLocked(value, forced, events);
    }
    Fire(events);
    return ReportStoreFailure(hr);
}

HRESULT CRyDataItem::StoreKeepingValuesChange(Variant& value, PendingEvents& events) noexcept {
    HRESULT hr = S_OK;
    {
        CriticalSectionLock lock(m_csItem);
        if (!IsWritePendingLocked()) hr = StoreOwnedLocked(value, events);
    }
    // The flag is switched off just for Fire, which then raises the item's own events but not the
    // parent's ValuesChange. Restoring it afterwards tells the caller that an entry is left to
    // announce; without a data source it stays false.
    const bool entry = events.valuesChange && events.dataSource;
    events.valuesChange = false;
    Fire(events);
    events.valuesChange = entry;
    return ReportStoreFailure(hr);
}

HRESULT CRyDataItem::SetRawValueSilentCore(const VARIANT& value, bool forced, BOOL* unchanged) noexcept {
    BOOL flag = TRUE;
    HRESULT hr;
    {
        CriticalSectionLock lock(m_csItem);
        hr = StoreSilentlyLocked(value, forced, flag);
    }
    if (unchanged) *unchanged = flag;
    return ReportStoreFailure(hr);
}

STDMETHODIMP CRyDataItem::SetRawValue(VARIANT Value) { return SetRawValueCore(Value, false); }

STDMETHODIMP CRyDataItem::SetRawValueSilent(VARIANT Value) { return SetRawValueSilentCore(Value, false, nullptr); }

void CRyDataItem::RefreshLocked(PendingEvents& events) {
    // An item that is not active leaves events empty, so the following Fire does nothing.
    if (m_Active != ACTIVE_TRUE) return;
    events.changeOrError = true;
    events.changeOrErrorIsValue = false;
    switch (m_nQuality & kQualityMask) {
    // The event shows the state and not a stale value: empty for uncertain, an error marker for
    // bad, and the scaled value otherwise.
    case kUncertain: events.changeOrErrorValue.clear(); break;
    case kBad: events.changeOrErrorValue = ErrorMarker(); break;
    default: events.changeOrErrorValue = m_Value; break;
    }
}

STDMETHODIMP CRyDataItem::Refresh() {
    return ComBoundary([&] {
        PendingEvents events;
        {
            CriticalSectionLock lock(m_csItem);
            RefreshLocked(events);
        }
        Fire(events);
        return S_OK;
    });
}

STDMETHODIMP CRyDataItem::get_Quality(SHORT* pVal) {
    if (!pVal) return NullPointer();
    *pVal = m_nQuality.load();
    return S_OK;
}

STDMETHODIMP CRyDataItem::put_Quality(SHORT newVal) {
    return ComBoundary([&] {
        ComPtr<IRyDataSource> parent;
        ComPtr<IRyDataSourceInternal> parentInternal;
        {
            CriticalSectionLock lock(m_csItem);
            // Without an item ID the put is accepted but has no effect.
            if (m_bstrItemID.empty()) return S_OK;
            parent = m_pDataSource;
            parentInternal = m_pDataSourceInternal;
        }
        if (parent) {
            // A data source that names no server cannot make an item uncertain or bad.
            platform::Bstr serverName;
            // Asked with the lock released, because this calls into the parent. The lock is taken
            // again below, and the quality is compared only then.
            HRESULT hr = parentInternal ? parentInternal->GetServerName(serverName.put()) : E_NOINTERFACE;
            if (FAILED(hr) || serverName.empty()) {
                CriticalSectionLock lock(m_csItem);
                m_nQuality = kGood;
                return S_OK;
            }
        }
        PendingEvents events;
        {
            CriticalSectionLock lock(m_csItem);
            if (newVal == m_nQuality) return S_OK;
            m_nQuality = newVal;
            // With no write waiting, the store replaces newVal by plain kUncertain or kBad and
            // queues the event. With one waiting it returns at once, and newVal stays as put
            // without an event. The second test reads m_nQuality, which the first store may have
            // changed.
            if ((newVal & kQualityMask) == kUncertain) StoreLocked(Variant(), false, events);
            if ((m_nQuality & kQualityMask) == kBad) StoreLocked(ErrorMarker(), false, events);
        }
        Fire(events);
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Scaled value

STDMETHODIMP CRyDataItem::get_Value(VARIANT* pVal) {
    if (!pVal) return NullPointer();
    // Makes the result a valid empty VARIANT before anything can fail, so the caller may clear it
    // whatever is returned.
    VariantInit(pVal);
    HRESULT hr = ComBoundary([&] {
        CriticalSectionLock lock(m_csItem);
        // The value is scaled afresh from the raw value and the present settings, and m_Value is
        // brought up to date along the way.
        Scaling scaling;
        RETURN_IF_FAILED(CurrentScalingLocked(scaling));
        Variant scaled;
        RETURN_IF_FAILED(RawToScaled(m_RawValue, scaling, scaled));
        m_Value = scaled;
        return scaled.detach_to(pVal);
    });
    if (FAILED(hr)) return Report(E_INVALIDARG, L"Failed to get value");
    return S_OK;
}

void CRyDataItem::AdoptDataTypeLocked(VARTYPE valueType) noexcept {
    // A type that is already set wins over the value's. A default item that is put a VT_R8
    // accepted by IsValidDataType becomes VT_R8, and a later VT_I4 leaves it so.
    if (m_DataType != DT_DEFAULT && m_DataType != valueType) return;
    // Markers and bare interfaces are no type a value can keep.
    if (valueType == VT_DISPATCH) {
        m_DataType = VT_BSTR;
    } else if (valueType != DT_BIT && IsValidDataType(valueType)) {
        m_DataType = valueType;
    }
}

HRESULT CRyDataItem::PutScaledValue(const VARIANT& value) noexcept {
    PendingEvents events;
    // Only a value that does not fit or does not convert is answered with the
    // range text; a write that fails at the server or on the way answers with its
    // own failure.
    bool valueRefused = true;
    HRESULT hr = ComBoundary([&]() -> HRESULT {
        Variant copy;
        RETURN_IF_FAILED(CopyDereferenced(value, copy));
        // Held from adopting the type until the value is sent, so no other thread can change the
        // type or the scaling between the conversion and the send.
        CriticalSectionLock lock(m_csItem);
        // A refused put leaves the item as it was, the type it would have adopted included.
        const VARTYPE typeBefore = m_DataType;
        const HRESULT put = [&]() -> HRESULT {
            AdoptDataTypeLocked(copy.vt);
            if (m_DataType == DT_BIT) RETURN_IF_FAILED(ToBit(copy));
            Scaling scaling;
            RETURN_IF_FAILED(CurrentScalingLocked(scaling));
            Variant raw;
            RETURN_IF_FAILED(ScaledToRaw(copy, scaling, raw));
            RETURN_IF_FAILED(ConvertRawValueLocked(raw));
            // The value has now passed scaling and conversion, so a failure from here on belongs
            // to the sending.
            valueRefused = false;
            return SendRawValueLocked(raw, events);
        }();
        if (FAILED(put)) m_DataType = typeBefore;
        return put;
    });
    if (SUCCEEDED(hr)) {
        Fire(events);
        return hr;
    }
    // A host that showed the rejected value shows the current one again.
    PendingEvents refresh;
    VARTYPE dataType;
    {
        // The type is read after it was restored, so the range text describes the item's real
        // type. An exception while preparing the refresh is swallowed, because the original
        // failure is what must be reported.
        CriticalSectionLock lock(m_csItem);
        dataType = m_DataType;
        try {
            RefreshLocked(refresh);
        } catch (...) {
        }
    }
    Fire(refresh);
    if (!valueRefused) return Report(hr, L"Couldn't set value");
    return ReportRangeError(dataType);
}

STDMETHODIMP CRyDataItem::put_Value(VARIANT newVal) { return PutScaledValue(newVal); }

STDMETHODIMP CRyDataItem::SetValue(VARIANT Value) { return PutScaledValue(Value); }

// Puts the scaled value 1, as Reset puts the scaled 0, so the raw value sent still depends on the
// item's scaling.
STDMETHODIMP CRyDataItem::Set() { return PutScaledValue(Variant(1L)); }

STDMETHODIMP CRyDataItem::Reset() { return PutScaledValue(Variant(0L)); }

HRESULT CRyDataItem::IncreaseBy(const VARIANT& value, double sign) noexcept {
    double current = 0.0, step = 0.0;
    HRESULT hr = ComBoundary([&]() -> HRESULT {
        Variant scaled;
        {
            CriticalSectionLock lock(m_csItem);
            // S_FALSE is a private signal to the code below: a bit item has nothing to count, and
            // the call succeeds without a put.
            if (m_DataType == DT_BIT) return S_FALSE;
            // Scaled with the settings of now, not those of the last store.
            RescaleLocked();
            scaled = m_Value;
        }
        Variant argument;
        RETURN_IF_FAILED(CopyDereferenced(value, argument));
        RETURN_IF_FAILED(ChangeTypeWithFallback(scaled, VT_R8));
        RETURN_IF_FAILED(ChangeTypeWithFallback(argument, VT_R8));
        current = scaled.dblVal;
        step = argument.dblVal;
        return S_OK;
    });
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return Report(E_FAIL, L"No support for the datatype");
    // Both operands are doubles by now: a value of 10 decreased by 2.5 gives 10 + -1.0 * 2.5 =
    // 7.5. The sum then takes the ordinary put path, with its range check and its events.
    return PutScaledValue(Variant(current + sign * step));
}

STDMETHODIMP CRyDataItem::Increase(VARIANT Value) { return IncreaseBy(Value, 1.0); }

STDMETHODIMP CRyDataItem::Decrease(VARIANT Value) { return IncreaseBy(Value, -1.0); }

STDMETHODIMP CRyDataItem::Toggle() {
    Variant current;
    get_Value(current.put());
    LONG number = 0;
    // Any nonzero scaled value counts as on: 5 is reset to 0, and 0 is set to 1. A value without
    // an integer form is left alone and answered with S_FALSE.
    if (!ToInteger(current, number)) return S_FALSE;
    return number != 0 ? Reset() : Set();
}

HRESULT CRyDataItem::ReportRangeError(VARTYPE dataType) noexcept {
    try {
        return Report(E_INVALIDARG, RangeErrorText(dataType).c_str());
    } catch (...) {
        // Building the range text can throw, and an exception leaving this noexcept method would
        // end the process, so a fixed text stands in.
        return Report(E_INVALIDARG, L"Overflow");
    }
}

// The raw value, Write and Read go to the server: CRyDataItemIO.cpp.

// ---------------------------------------------------------------------------
// Simple properties

template <class T>
HRESULT CRyDataItem::GetField(const T& field, T* out) noexcept {
    if (!out) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    *out = field;
    return S_OK;
}

HRESULT CRyDataItem::GetVariantField(const VARIANT& field, VARIANT* out) noexcept {
    if (!out) return NullPointer();
    // The caller's VARIANT may hold garbage, and VariantCopy clears its destination before
    // copying. Without this it could free a random pointer.
    VariantInit(out);
    CriticalSectionLock lock(m_csItem);
    return VariantCopy(out, const_cast<VARIANT*>(&field));
}

STDMETHODIMP CRyDataItem::get_Name(BSTR* pVal) {
    if (!pVal) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    return m_bstrName.copy_to(pVal);
}

STDMETHODIMP CRyDataItem::put_Name(BSTR newVal) {
    return ComBoundary([&] {
        platform::Bstr name = platform::Bstr::copy_of(newVal);
        {
            CriticalSectionLock lock(m_csItem);
            // The swap leaves the old text in name, so it is freed after the lock is released.
            std::swap(m_bstrName, name);
        }
        // Sinks are notified outside the lock, and also when the new name equals the old one.
        for (const auto& sink : m_propertyNotify.SinksOf<IPropertyNotifySink>()) sink->OnChanged(DISPID_Name);
        return S_OK;
    });
}

STDMETHODIMP CRyDataItem::get_RYDataSource(IRyDataSource** pVal) {
    if (!pVal) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    return m_pDataSource.copy_to(pVal);
}

STDMETHODIMP CRyDataItem::put_RYDataSource(IRyDataSource* newVal) {
    ComPtr<IRyDataSource> parent(newVal);
    ComPtr<IRyDataSourceInternal> parentInternal;
    if (parent) parent.try_query(parentInternal);
    // Runs while the members still refer to the previous parent; the swap below replaces them.
    LeaveParentServer(newVal);
    {
        CriticalSectionLock lock(m_csItem);
        // After the swap the locals hold the old references, which are released when the method
        // returns. A final Release can run the parent's destructor, and that must not happen under
        // m_csItem.
        m_pDataSource.swap(parent);
        m_pDataSourceInternal.swap(parentInternal);
    }
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Parent(IDispatch** pVal) {
    if (!pVal) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    *pVal = m_pDataSource.get();
    // The caller owns the returned pointer and releases it, so a reference is added for it.
    if (*pVal) (*pVal)->AddRef();
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Cookie(LONG* pVal) {
    if (!pVal) return NullPointer();
    *pVal = Cookie();
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Size(SHORT* pVal) { return GetField(m_nSize, pVal); }

STDMETHODIMP CRyDataItem::put_Size(SHORT newVal) {
    {
        CriticalSectionLock lock(m_csItem);
        m_nSize = newVal;
    }
    MarkParentDirty();
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_DispID(LONG* pVal) { return GetField(m_lDispID, pVal); }

STDMETHODIMP CRyDataItem::put_DispID(LONG newVal) {
    CriticalSectionLock lock(m_csItem);
    m_lDispID = newVal;
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Offline(VARIANT_BOOL* pVal) {
    if (!pVal) return NullPointer();
    *pVal = m_bOffline.load();
    return S_OK;
}

STDMETHODIMP CRyDataItem::put_Offline(VARIANT_BOOL newVal) {
    m_bOffline = newVal;
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Decimals(SHORT* pVal) { return GetField(m_nDecimals, pVal); }

STDMETHODIMP CRyDataItem::put_Decimals(SHORT newVal) {
    if (newVal < -1 || newVal > 7) return Report(E_INVALIDARG, L"Decimals must be between -1 and 7");
    {
        CriticalSectionLock lock(m_csItem);
        m_nDecimals = newVal;
        RescaleLocked();
    }
    MarkParentDirty();
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_Offset(VARIANT* pVal) { return GetVariantField(m_Offset, pVal); }

STDMETHODIMP CRyDataItem::put_Offset(VARIANT newVal) { return PutFloatProperty(newVal, m_Offset, m_fOffset, false); }

STDMETHODIMP CRyDataItem::get_Gain(VARIANT* pVal) { return GetVariantField(m_Gain, pVal); }

STDMETHODIMP CRyDataItem::put_Gain(VARIANT newVal) { return PutFloatProperty(newVal, m_Gain, m_fGain, true); }

HRESULT CRyDataItem::PutFloatProperty(const VARIANT& value, Variant& stored, float& cache, bool isGain) noexcept {
    float number = 0.0f;
    if (FAILED(ToFloatInvariant(value, number)) || !std::isfinite(number)) return NoSupportForDatatype();
    // A zero gain would leave nothing to divide by when a scaled value is turned back into a raw
    // one.
    if (isGain && number == 0.0f) return Report(E_INVALIDARG, L" Gain = 0 ", IID_IRyDataItem);
    bool changed;
    {
        CriticalSectionLock lock(m_csItem);
        stored = Variant(number);
        // Compared before the cache is overwritten. The stored VARIANT is replaced either way, but
        // an equal number does not mark the parent as modified.
        changed = number != cache;
        cache = number;
        RescaleLocked();
    }
    if (changed) MarkParentDirty();
    return S_OK;
}

STDMETHODIMP CRyDataItem::get_MaximumValue(VARIANT* pVal) { return GetVariantField(m_MaximumValue, pVal); }

STDMETHODIMP CRyDataItem::put_MaximumValue(VARIANT newVal) {
    return PutLimitProperty(newVal, m_MaximumValue, m_fMaximum);
}

STDMETHODIMP CRyDataItem::get_MinimumValue(VARIANT* pVal) { return GetVariantField(m_MinimumValue, pVal); }

STDMETHODIMP CRyDataItem::put_MinimumValue(VARIANT newVal) {
    return PutLimitProperty(newVal, m_MinimumValue, m_fMinimum);
}

// Works like PutFloatProperty but without rescaling, since the limits are no input to MakeScaling.
HRESULT CRyDataItem::PutLimitProperty(const VARIANT& value, Variant& stored, float& cache) noexcept {
    Variant number;
    if (FAILED(CopyDereferenced(value, number)) || FAILED(ChangeTypeWithFallback(number, VT_R4))) {
        return NoSupportForDatatype();
    }
    {
        CriticalSectionLock lock(m_csItem);
        // An equal limit keeps the VARIANT it is held in, type and all.
        if (number.fltVal == cache) return S_OK;
        cache = number.fltVal;
        stored = std::move(number);
    }
    MarkParentDirty();
    return S_OK;
}

STDMETHODIMP CRyDataItem::SetProperties(IRyDataSource* pDataSource, BSTR pItemID, SHORT, LONG UpdateRate,
                                        SHORT Size, RYDATATYPE DataType, DOUBLE Gain, DOUBLE Offset,
                                        LONG* cookies) {
    if (!cookies) return NullPointer();
    // The arguments are checked before anything is assigned, so a rejected call leaves the item
    // unchanged. A BSTR carries its own length and can contain a null character that C string
    // functions would stop at.
    if (HasEmbeddedNull(pItemID)) return Report(E_INVALIDARG, L"Failed to set ItemID");
    if (!IsValidDataType(DataType)) {
        return Report(E_INVALIDARG, L"DataItem does not support the datatype.", IID_IRyDataItem);
    }
    if (!FitsInFloat(Gain) || !FitsInFloat(Offset)) return NoSupportForDatatype();
    return ComBoundary([&] {
        platform::Bstr itemId = pItemID ? platform::Bstr::copy_of(pItemID) : platform::Bstr(L"");
        ComPtr<IRyDataSource> parent(pDataSource);
        ComPtr<IRyDataSourceInternal> parentInternal;
        if (parent) parent.try_query(parentInternal);
        LeaveParentServer(pDataSource);
        // FitsInFloat has ruled out overflow but not underflow: 1e-50 becomes 0.0f here. The item
        // then keeps its previous gain, as it does when Gain is 0.
        const float gain = static_cast<float>(Gain), offset = static_cast<float>(Offset);
        {
            CriticalSectionLock lock(m_csItem);
            // Parent, item ID and settings change under one lock, so no other thread sees the new
            // item ID with the old parent.
            m_pDataSource.swap(parent);
            m_pDataSourceInternal.swap(parentInternal);
            std::swap(m_bstrItemID, itemId);
            m_lUpdateRate = UpdateRate;
            m_nSize = Size;
            m_DataType = static_cast<VARTYPE>(DataType);
            // A gain too small for a float would divide by zero when scaling back.
            if (gain != 0.0f) {
                m_Gain = Variant(gain);
                m_fGain = gain;
            }
            m_Offset = Variant(offset);
            m_fOffset = offset;
            RescaleLocked();
        }
        *cookies = Cookie();
        return S_OK;
    });
}

// ---------------------------------------------------------------------------
// Configuration for the server binding (the puts bind: CRyDataItemServer.cpp)

STDMETHODIMP CRyDataItem::get_UpdateRate(LONG* pVal) { return GetField(m_lUpdateRate, pVal); }

STDMETHODIMP CRyDataItem::get_ItemID(BSTR* pVal) {
    if (!pVal) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    return m_bstrItemID.copy_to(pVal);
}

STDMETHODIMP CRyDataItem::get_Active(RYACTIVETYPE* pVal) { return GetField(m_Active, pVal); }

STDMETHODIMP CRyDataItem::get_DataType(RYDATATYPE* pVal) {
    if (!pVal) return NullPointer();
    CriticalSectionLock lock(m_csItem);
    *pVal = static_cast<RYDATATYPE>(m_DataType);
    return S_OK;
}

HRESULT CRyDataItem::ChangeDataTypeLocked(VARTYPE dataType) {
    m_DataType = dataType;
    // The default type holds a value of any type as it is.
    if (dataType == DT_DEFAULT) return S_OK;
    // A bit has no VARIANT type of its own and is held as a 16-bit integer.
    const VARTYPE target = dataType == DT_BIT ? VARTYPE(VT_I2) : dataType;
    if (target == VT_BSTR && !m_bHoldsValue) {
        // No value yet: a text item holds an empty text, not the text of the initial 0.
        Variant empty(L""), last(L"");
        // Both texts were built beforehand, so a failed allocation cannot leave one member
        // replaced and the other not.
        m_RawValue = std::move(empty);
        m_LastRawValue = std::move(last);
        RescaleLocked();
        return S_OK;
    }
    if (FAILED(ChangeTypeWithFallback(m_RawValue, target))) {
        // A held value that does not convert to the new type is given up: the item restarts from 0
        // in that type, because the raw value has to match m_DataType.
        m_RawValue = Variant(0L);
        ChangeTypeWithFallback(m_RawValue, target);
        ChangeTypeWithFallback(m_LastRawValue, target);
    }
    if (dataType == DT_BIT) ToBit(m_RawValue);  // already a 16-bit integer: only 0 or 1 is left to make
    RescaleLocked();
    return S_OK;
}

}  // namespace dataitems
