// Stand-ins for the peers of the item collection: a data source that answers only
// its identity, a data item of someone else's, the collection's owner, and a data
// item of this component that records its server calls.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "RyDataSource2.h"
#include "collections/IRyDataItemMember.h"
#include "fakes/NotImplementedDataSource.h"
#include "dataitems/CRyDataItem.h"
#include "dataitems/CRyDataItems.h"
#include "platform/Bstr.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace collections_test {

// A data source that is nothing but an IRyDataSource: items can be bound to it.
class StubDataSource : public fakes::NotImplementedDataSource, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(StubDataSource)
    INTERFACE_ENTRY(IRyDataSource)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    static platform::ComPtr<IRyDataSource> Create();

};

// An IRyDataItem that is not this component's: it has a name and an item id, and
// nothing else.
class ForeignDataItem : public IRyDataItem, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(ForeignDataItem)
    INTERFACE_ENTRY(IRyDataItem)
    END_INTERFACE_TABLE()

    static platform::ComPtr<IRyDataItem> Create(const wchar_t* name);

    STDMETHOD(get_Name)(BSTR* name) override { return m_name.copy_to(name); }
    STDMETHOD(get_ItemID)(BSTR* itemId) override { return platform::Bstr(L"").copy_to(itemId); }

    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(put_Name)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_Value)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_Value)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_RYDataSource)(IRyDataSource**) override { return E_NOTIMPL; }
    STDMETHOD(put_RYDataSource)(IRyDataSource*) override { return E_NOTIMPL; }
    STDMETHOD(get_UpdateRate)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_UpdateRate)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(CreateItem)() override { return E_NOTIMPL; }
    STDMETHOD(DestroyItem)() override { return E_NOTIMPL; }
    STDMETHOD(put_ItemID)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_Active)(RYACTIVETYPE*) override { return E_NOTIMPL; }
    STDMETHOD(put_Active)(RYACTIVETYPE) override { return E_NOTIMPL; }
    STDMETHOD(get_DataType)(RYDATATYPE*) override { return E_NOTIMPL; }
    STDMETHOD(put_DataType)(RYDATATYPE) override { return E_NOTIMPL; }
    STDMETHOD(get_Size)(short*) override { return E_NOTIMPL; }
    STDMETHOD(put_Size)(short) override { return E_NOTIMPL; }
    STDMETHOD(Write)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(Read)() override { return E_NOTIMPL; }
    STDMETHOD(Refresh)() override { return E_NOTIMPL; }
    STDMETHOD(SetRawValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_DispID)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(put_DispID)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(get_Quality)(short*) override { return E_NOTIMPL; }
    STDMETHOD(put_Quality)(short) override { return E_NOTIMPL; }
    STDMETHOD(get_RawValue)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_RawValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(Toggle)() override { return E_NOTIMPL; }
    STDMETHOD(Increase)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(Decrease)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(SetValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(Set)() override { return E_NOTIMPL; }
    STDMETHOD(Reset)() override { return E_NOTIMPL; }
    STDMETHOD(get_MaximumValue)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_MaximumValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_MinimumValue)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_MinimumValue)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_Offset)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_Offset)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_Gain)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(put_Gain)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(BatchRead)() override { return E_NOTIMPL; }
    STDMETHOD(BatchWrite)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(get_Parent)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_Decimals)(short*) override { return E_NOTIMPL; }
    STDMETHOD(put_Decimals)(short) override { return E_NOTIMPL; }
    STDMETHOD(get_Cookie)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(SetRawValueSilent)(VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(SetProperties)(IRyDataSource*, BSTR, short, LONG, short, RYDATATYPE, double, double, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(get_Offline)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Offline)(VARIANT_BOOL) override { return E_NOTIMPL; }
private:
    platform::Bstr m_name;
};

// A data item of this component that shows itself as one to the collection and
// counts the server calls made on it (the server side is not here yet). Its
// IRyDataItemMember is a part of its own, not a base, so that it stays right
// whether or not the item class answers that interface itself.
class MemberDataItem : public dataitems::CRyDataItem {
public:
    BEGIN_INTERFACE_TABLE(MemberDataItem)
    INTERFACE_ENTRY(IRyDataItem)
    INTERFACE_ENTRY(IConnectionPointContainer)
    INTERFACE_ENTRY_FUNC(IID_IRyDataItemMember, &MemberDataItem::QueryMember)
    END_INTERFACE_TABLE()

    MemberDataItem() : m_member(this) {}

    // A new item with a name (none when null) and an item id.
    static platform::ComPtr<IRyDataItem> Create(const wchar_t* name, const wchar_t* itemId = L"",
                                                MemberDataItem** state = nullptr);

    STDMETHOD(CreateItem)() override {
        ++createCalls;
        return createResult;
    }
    STDMETHOD(DestroyItem)() override {
        ++destroyCalls;
        return S_OK;
    }

    BOOL checkLimitsValue = TRUE;
    HRESULT createResult = S_OK;
    int createCalls = 0;
    int destroyCalls = 0;

private:
    class Member final : public IRyDataItemMember {
    public:
        explicit Member(MemberDataItem* item) : m_item(item) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return m_item->ControllingUnknown()->QueryInterface(iid, out); }
        STDMETHOD_(ULONG, AddRef)() override { return m_item->ControllingUnknown()->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return m_item->ControllingUnknown()->Release(); }
        STDMETHOD(GetCheckLimits)(BOOL* checkLimits) override {
            *checkLimits = m_item->checkLimitsValue;
            return S_OK;
        }

    private:
        MemberDataItem* m_item;
    };

    static HRESULT QueryMember(void* self, REFIID, void** out) {
        IRyDataItemMember* member = &static_cast<MemberDataItem*>(self)->m_member;
        member->AddRef();
        *out = member;
        return S_OK;
    }

    Member m_member;
};

// Records what the collection asks of its data source.
class FakeItemsOwner : public dataitems::IRyDataItemsOwner {
public:
    void EnableTypeInfoLayout(bool enable) override { layoutCalls.push_back(enable); }
    void SetModified() override { ++modifiedCount; }
    HRESULT OnChildPropertyChanged(DISPID, IUnknown*) override { return S_OK; }
    bool CanAddConnectedItem() override { return connectedAllowed; }
    bool CanAddUnconnectedItem() override { return unconnectedAllowed; }
    HRESULT ParseAddress(BSTR address, WORD index, BSTR* text) override;
    HRESULT GetDataSource(IRyDataSource** out) override { return dataSource.copy_to(out); }

    bool connectedAllowed = true;
    bool unconnectedAllowed = true;
    HRESULT parseResult = S_OK;
    std::vector<std::wstring> parsed;  // "address/index"
    int modifiedCount = 0;
    std::vector<bool> layoutCalls;
    platform::ComPtr<IRyDataSource> dataSource;
};

}  // namespace collections_test
