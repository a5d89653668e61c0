// A data source as small as an item needs: IRyDataSource answers nothing but its
// ServerName, and the internal interface records what the item asks of it.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "EventLog.h"
#include "RyDataSource2.h"
#include "dataitems/RyDataSourceInternal.h"
#include "fakes/NotImplementedDataSource.h"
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

class FakeDataSource : public fakes::NotImplementedDataSource, public IRyDataSourceInternal, public platform::ComObjectRoot {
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

    // IRyDataSource: only what an item reads.
    STDMETHOD(get_ServerName)(RYDSOPCServerNameType* pVal) override { return GetServerName(pVal); }

private:
    static HRESULT QueryInternal(void* self, REFIID iid, void** out);

    EventLog* m_log = nullptr;
    bool m_foreign = false;
};

}  // namespace dataitems_test
