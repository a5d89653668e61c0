// One data item of a data source: an OPC tag with its configuration, its raw and
// scaled value, its quality word and its events.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>

#include "DataItemEvents.h"
#include "collections/IRyDataItemMember.h"
#include "RyDataSource2.h"
#include "RyDataSourceInternal.h"
#include "ValueConversion.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/CriticalSection.h"
#include "platform/Dispatch.h"
#include "platform/Variant.h"

namespace dataitems {

class CRyDataItem : public platform::DispatchImpl<IRyDataItem, &IID_IRyDataItem>,
                    public platform::ConnectionPointContainerImpl,
                    public CProxy_IRyDataItemEvents,
                    public IRyDataItemMember,
                    public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(CRyDataItem)
    INTERFACE_ENTRY(IRyDataItem)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY(IRyDataItemMember)
    END_INTERFACE_TABLE()

    CRyDataItem();
    ~CRyDataItem() override;
    HRESULT FinalConstruct();

    // IRyDataItem
    STDMETHOD(get_Name)(BSTR* pVal) override;
    STDMETHOD(put_Name)(BSTR newVal) override;
    STDMETHOD(get_Value)(VARIANT* pVal) override;
    STDMETHOD(put_Value)(VARIANT newVal) override;
    STDMETHOD(get_RYDataSource)(IRyDataSource** pVal) override;
    STDMETHOD(put_RYDataSource)(IRyDataSource* newVal) override;
    STDMETHOD(get_UpdateRate)(LONG* pVal) override;
    STDMETHOD(put_UpdateRate)(LONG newVal) override;
    STDMETHOD(CreateItem)() override;
    STDMETHOD(DestroyItem)() override;
    STDMETHOD(get_ItemID)(BSTR* pVal) override;
    STDMETHOD(put_ItemID)(BSTR newVal) override;
    STDMETHOD(get_Active)(RYACTIVETYPE* pVal) override;
    STDMETHOD(put_Active)(RYACTIVETYPE newVal) override;
    STDMETHOD(get_DataType)(RYDATATYPE* pVal) override;
    STDMETHOD(put_DataType)(RYDATATYPE newVal) override;
    STDMETHOD(get_Size)(SHORT* pVal) override;
    STDMETHOD(put_Size)(SHORT newVal) override;
    STDMETHOD(Write)(VARIANT Value) override;
    STDMETHOD(Read)() override;
    STDMETHOD(Refresh)() override;
    STDMETHOD(SetRawValue)(VARIANT Value) override;
    STDMETHOD(get_DispID)(LONG* pVal) override;
    STDMETHOD(put_DispID)(LONG newVal) override;
    STDMETHOD(get_Quality)(SHORT* pVal) override;
    STDMETHOD(put_Quality)(SHORT newVal) override;
    STDMETHOD(get_RawValue)(VARIANT* pVal) override;
    STDMETHOD(put_RawValue)(VARIANT newVal) override;
    STDMETHOD(Toggle)() override;
    STDMETHOD(Increase)(VARIANT Value) override;
    STDMETHOD(Decrease)(VARIANT Value) override;
    STDMETHOD(SetValue)(VARIANT Value) override;
    STDMETHOD(Set)() override;
    STDMETHOD(Reset)() override;
    STDMETHOD(get_MaximumValue)(VARIANT* pVal) override;
    STDMETHOD(put_MaximumValue)(VARIANT newVal) override;
    STDMETHOD(get_MinimumValue)(VARIANT* pVal) override;
    STDMETHOD(put_MinimumValue)(VARIANT newVal) override;
    STDMETHOD(get_Offset)(VARIANT* pVal) override;
    STDMETHOD(put_Offset)(VARIANT newVal) override;
    STDMETHOD(get_Gain)(VARIANT* pVal) override;
    STDMETHOD(put_Gain)(VARIANT newVal) override;
    STDMETHOD(BatchRead)() override;
    STDMETHOD(BatchWrite)(VARIANT Value) override;
    STDMETHOD(get_Parent)(IDispatch** pVal) override;
    STDMETHOD(get_Decimals)(SHORT* pVal) override;
    STDMETHOD(put_Decimals)(SHORT newVal) override;
    STDMETHOD(get_Cookie)(LONG* pVal) override;
    STDMETHOD(SetRawValueSilent)(VARIANT Value) override;
    STDMETHOD(SetProperties)(IRyDataSource* pDataSource, BSTR pItemID, SHORT index, LONG UpdateRate, SHORT Size,
                             RYDATATYPE DataType, DOUBLE Gain, DOUBLE Offset, LONG* cookies) override;
    STDMETHOD(get_Offline)(VARIANT_BOOL* pVal) override;
    STDMETHOD(put_Offline)(VARIANT_BOOL newVal) override;

    // IRyDataItemMember: shows the collection that this is one of our own items.
    STDMETHOD(GetCheckLimits)(BOOL* checkLimits) override;

    // The item's identity for hosts: the address of the item object.
    LONG Cookie() const noexcept;

    // The event store: compares, stores, scales and fires the item's events.
    HRESULT SetRawValueCore(const VARIANT& value, bool forced) noexcept;
    // The silent store of the OPC worker: stores and scales, fires nothing.
    // unchanged (may be null) tells whether the value stayed as it was.
    HRESULT SetRawValueSilentCore(const VARIANT& value, bool forced, BOOL* unchanged) noexcept;

    HRESULT ReportRangeError(VARTYPE dataType) noexcept;

private:
    // What a store decided to tell the sinks, fired in this order once the item
    // lock is released: ValueChangeOrError, ValueOn or ValueOff, ValueChange, and
    // the data source's ValuesChange.
    struct PendingEvents {
        enum class Switch { None, On, Off };
        bool changeOrError = false;
        platform::Variant changeOrErrorValue;
        Switch onOff = Switch::None;
        bool change = false;
        platform::Variant value;
        bool valuesChange = false;
        SHORT quality = 0;
        platform::ComPtr<IRyDataSourceInternal> dataSource;
    };

    // Everything below runs with m_csItem held.
    HRESULT StoreLocked(const VARIANT& value, bool forced, PendingEvents& events);
    HRESULT StoreSilentlyLocked(const VARIANT& value, bool forced, BOOL& unchanged);
    HRESULT CoerceLocked(const VARIANT& value, platform::Variant& coerced) const;
    bool IsUnchangedLocked(const VARIANT& coerced) const noexcept;
    HRESULT CurrentScalingLocked(Scaling& scaling) const noexcept;
    void RescaleLocked() noexcept;
    void AdoptDataTypeLocked(VARTYPE valueType) noexcept;
    HRESULT PutRawValueLocked(platform::Variant& value, PendingEvents& events);
    void RefreshLocked(PendingEvents& events);
    HRESULT ChangeDataTypeLocked(VARTYPE dataType);

    void Fire(PendingEvents& events) noexcept;
    HRESULT PutScaledValue(const VARIANT& value) noexcept;
    HRESULT PutFloatProperty(const VARIANT& value, platform::Variant& stored, float& cache, bool isGain) noexcept;
    HRESULT PutLimitProperty(const VARIANT& value, platform::Variant& stored, float& cache) noexcept;
    HRESULT IncreaseBy(const VARIANT& value, double sign) noexcept;
    template <class T>
    HRESULT GetField(const T& field, T* out) noexcept;
    HRESULT GetVariantField(const VARIANT& field, VARIANT* out) noexcept;

    // The parent's internal side, or null for no parent or a foreign one.
    platform::ComPtr<IRyDataSourceInternal> DataSourceInternal() noexcept;
    void MarkParentDirty() noexcept;

    // Tells the collection holding the item about renames, so its key follows the name.
    platform::ConnectionPoint m_propertyNotify;

    platform::Bstr m_bstrName;
    BOOL m_bModified = FALSE;
    BOOL m_bCheckLimits = TRUE;
    SHORT m_nQuality = 0xC0;
    BOOL m_bWritePending = FALSE;
    platform::ComPtr<IRyDataSource> m_pDataSource;
    platform::ComPtr<IRyDataSourceInternal> m_pDataSourceInternal;
    LONG m_lDispID = 0;
    SHORT m_nSize = 1;
    RYACTIVETYPE m_Active = ACTIVE_AUTO;
    VARIANT_BOOL m_bOffline = VARIANT_FALSE;
    platform::Bstr m_bstrItemID;
    VARTYPE m_DataType = DT_DEFAULT;
    LONG m_lUpdateRate = 200;
    platform::Variant m_RawValue{0L};
    platform::Variant m_Value{0L};
    platform::Variant m_LastRawValue;
    platform::Variant m_Offset{0L};
    platform::Variant m_Gain{1L};
    platform::Variant m_MaximumValue{32767.0};
    platform::Variant m_MinimumValue{0.0};
    float m_fOffset = 0.0f;
    float m_fGain = 1.0f;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 32767.0f;
    SHORT m_nDecimals = -1;
    mutable platform::CriticalSection m_csItem;
};

}  // namespace dataitems
