// A data source as its items and their collection see it while it is connected:
// it hands out the real OPC connection of the test (or none), the item-id prefix,
// the item limits, the batch-activation mode and the controller's state, and it
// owns the item collection.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "RyDataSource2.h"
#include "dataitems/CRyDataItems.h"
#include "dataitems/RyDataSourceInternal.h"
#include "dataitems/RyDataSourceServer.h"
#include "fakes/NotImplementedDataSource.h"
#include "opc/CRyOPCServer.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace itemserver_test {

class FakeServerDataSource : public fakes::NotImplementedDataSource,
                             public IRyDataSourceInternal,
                             public IRyDataSourceServer,
                             public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeServerDataSource)
    INTERFACE_ENTRY(IRyDataSource)
    INTERFACE_ENTRY(IDispatch)
    INTERFACE_ENTRY(IRyDataSourceInternal)
    INTERFACE_ENTRY(IRyDataSourceServer)
    END_INTERFACE_TABLE()

    static platform::ComPtr<platform::ComObject<FakeServerDataSource>> Create();

    opc::CRyOPCServer* server = nullptr;  // the connection; null: not connected
    std::wstring serverName = L"Quarvix.OpcSim.1";
    std::wstring prefix;
    BOOL connectedAllowed = TRUE;
    BOOL unconnectedAllowed = TRUE;
    BOOL inBatchActivation = FALSE;
    BOOL controllerAccessible = TRUE;
    int modifiedCount = 0;
    int accessibilityQuestions = 0;
    VARIANT_BOOL active = VARIANT_TRUE;
    opc::UtcTime serverTime = 0;  // 0: this computer's clock

    // As a driver that writes item ids in capitals: ValidateIO answers the id so.
    bool capitalisesItemIds = false;

    // IRyDataSource
    STDMETHOD(get_Active)(VARIANT_BOOL* pVal) override;
    STDMETHOD(ValidateIO)(BSTR bstrIO, BSTR* pbstrValidIO, VARIANT_BOOL* pIsValidItem) override;

    // IRyDataSourceInternal
    STDMETHOD(MarkModified)() override;
    STDMETHOD(FireValuesChange)(ULONG count, const VARIANT* values, const LONG* cookies,
                                const SHORT* qualities) override;
    STDMETHOD(GetServerName)(BSTR* name) override;

    // IRyDataSourceServer
    STDMETHOD(GetOPCServer)(opc::CRyOPCServer** out) override;
    STDMETHOD(GetItemIdPrefix)(BSTR* out) override;
    STDMETHOD(CanAddConnectedItem)(BOOL* allowed) override;
    STDMETHOD(CanAddUnconnectedItem)(BOOL* allowed) override;
    STDMETHOD(IsInBatchActivationMode)(BOOL* inMode) override;
    STDMETHOD(IsControllerAccessible)(BOOL* accessible) override;
    // No window: its items' write completions end without being applied.
    STDMETHOD(GetWriteCompletionQueue)(IRyWriteCompletionQueue** queue) override;
    STDMETHOD(GetServerTime)(opc::UtcTime* time) override;
    STDMETHOD(HoldWindowWork)(BOOL) override { return S_FALSE; }
    // As the data source: its collection keeps the item while an update is open.
    STDMETHOD(DeferBinding)(IUnknown* item) override { return collection ? collection->DeferBinding(item) : S_FALSE; }

    dataitems::CRyDataItems* collection = nullptr;  // the collection it owns, not counted
};

// The collection's owner: the fake data source above.
class FakeItemsOwner : public dataitems::IRyDataItemsOwner {
public:
    explicit FakeItemsOwner(IRyDataSource* dataSource) : m_dataSource(dataSource) {}

    void EnableTypeInfoLayout(bool) override {}
    void SetModified() override {}
    HRESULT OnChildPropertyChanged(DISPID, IUnknown*) override { return S_OK; }
    bool CanAddConnectedItem() override { return true; }
    bool CanAddUnconnectedItem() override { return true; }
    // As a driver with index registers: "<address>[<index>]".
    HRESULT ParseAddress(BSTR address, WORD index, BSTR* text) override;
    HRESULT GetDataSource(IRyDataSource** out) override { return m_dataSource.copy_to(out); }

    bool parsesIndexes = false;

private:
    platform::ComPtr<IRyDataSource> m_dataSource;
};

}  // namespace itemserver_test
