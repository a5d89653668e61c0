// A data source as small as an item needs: IRyDataSource answers nothing but its
// ServerName, and the internal interface records what the item asks of it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "EventLog.h"
#include "RyDataSource2.h"
#include "dataitems/RyDataSourceInternal.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace dataitems_test {

class FakeDataSource;

// A counted reference to a fake data source that also reaches its recorded state.
struct FakeDataSourceRef {
    platform::ComPtr<IRyDataSource> object;
    FakeDataSource* state = nullptr;  // lives as long as object does

    IRyDataSource* get() const { return object.get(); }
    FakeDataSource* operator->() const { return state; }
};

class FakeDataSource : public IRyDataSource, public IRyDataSourceInternal, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeDataSource)
    INTERFACE_ENTRY(IRyDataSource)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY_FUNC(IID_IRyDataSourceInternal, &FakeDataSource::QueryInternal)
    END_INTERFACE_TABLE()

    // foreign: a data source of someone else's, which does not answer the internal interface.
    static FakeDataSourceRef Create(EventLog& log, const wchar_t* serverName = L"Sim.Server.1",
                                                   bool foreign = false);

    std::wstring serverName;
    bool failServerName = false;
    int modifiedCount = 0;

    // IRyDataSourceInternal
    STDMETHOD(MarkModified)() override;
    STDMETHOD(FireValuesChange)(ULONG count, const VARIANT* values, const LONG* cookies,
                                const SHORT* qualities) override;
    STDMETHOD(GetServerName)(BSTR* name) override;

    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IRyDataSource
    STDMETHOD(get_ServerName)(RYDSOPCServerNameType* pVal) override { return GetServerName(pVal); }
    STDMETHOD(get_DataItems)(IRyDataItems**) override { return E_NOTIMPL; }
    STDMETHOD(get_Active)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(put_Active)(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(put_ServerName)(RYDSOPCServerNameType) override { return E_NOTIMPL; }
    STDMETHOD(get_ServerNode)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_ServerNode)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverNames)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(get_Configuration)(RYDSConfigurationType*) override { return E_NOTIMPL; }
    STDMETHOD(put_Configuration)(RYDSConfigurationType) override { return E_NOTIMPL; }
    STDMETHOD(GetServerNames)(VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(LoadDriver)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetDriverDispatch)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(GetLoadedDriverName)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetHWND)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetHWND)(LONG*) override { return E_NOTIMPL; }
    STDMETHOD(BatchStart)() override { return E_NOTIMPL; }
    STDMETHOD(BatchCommit)() override { return E_NOTIMPL; }
    STDMETHOD(get_InBatchMode)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(BatchCancel)() override { return E_NOTIMPL; }
    STDMETHOD(BatchCommitAsync)() override { return E_NOTIMPL; }
    STDMETHOD(get_Driver)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_DriverObject)(IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(get_ItemIdPrefix)(BSTR*) override { return E_NOTIMPL; }
    STDMETHOD(put_ItemIdPrefix)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(ValidateIO)(BSTR, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(GetNextAddress)(BSTR, short, unsigned short, ULONG*, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(get_InBatchActivationMode)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationCommit)() override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationStart)() override { return E_NOTIMPL; }
    STDMETHOD(PutIndexValue)(short, short) override { return E_NOTIMPL; }
    STDMETHOD(GetIndexValue)(short, short*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivate)(VARIANT, RYACTIVETYPE, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(ControllerAccessible)(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(PutProjectPath)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PutTargetSystemInformation)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(AddDataItem)(BSTR, BSTR*, short, LONG, short, RYDATATYPE, VARIANT, VARIANT, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(Remove)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetDataType)(LONG, RYDATATYPE*) override { return E_NOTIMPL; }
    STDMETHOD(SetDataType)(LONG, RYDATATYPE) override { return E_NOTIMPL; }
    STDMETHOD(GetValue)(LONG, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetValue)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetGain)(LONG, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetGain)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetOffset)(LONG, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetOffset)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(GetUpdateRate)(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHOD(SetUpdateRate)(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHOD(GetActive)(LONG, RYACTIVETYPE*) override { return E_NOTIMPL; }
    STDMETHOD(SetActive)(LONG, RYACTIVETYPE) override { return E_NOTIMPL; }
    STDMETHOD(GetQuality)(LONG, short*) override { return E_NOTIMPL; }
    STDMETHOD(Read)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(BatchRead)(LONG) override { return E_NOTIMPL; }
    STDMETHOD(BatchWrite)(LONG, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(AddDataItems)(VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(GetOffline)(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(SetOffline)(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(SetServerNameAndServerNode)(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHOD(AddAddress)(BSTR, short, unsigned short, short, ULONG*, BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(GetDefaultDataType)(BSTR, RYDATATYPE*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(LoadRawDriver)(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHOD(ShowDriverSettings)(IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(SupportsShowDriverSettings)(IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationCommitTransaction)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(BatchActivationAbortTransaction)(UINT) override { return E_NOTIMPL; }
    STDMETHOD(Write)(LONG, VARIANT) override { return E_NOTIMPL; }

private:
    static HRESULT QueryInternal(void* self, REFIID iid, void** out);

    EventLog* m_log = nullptr;
    bool m_foreign = false;
};

}  // namespace dataitems_test
