/*
 * Stands in for the data source behind an item and lets a test see what the item did to it.
 * Modifications are counted, value changes go to the shared EventLog as text, and the server name
 * can be made to fail. Create keeps only a pointer to the log, so the log must outlive the source.
 */
#include "FakeDataSource.h"

namespace dataitems_test {

FakeDataSourceRef FakeDataSource::Create(EventLog& log, const wchar_t* serverName, bool foreign) {
    platform::ComObject<FakeDataSource>* source = nullptr;
    EXPECT_EQ(S_OK, platform::ComObject<FakeDataSource>::CreateInstance(&source));
    source->m_log = &log;
    source->m_foreign = foreign;
    source->serverName = serverName;
    FakeDataSourceRef ref;
    ref.object = static_cast<IRyDataSource*>(source);
    ref.state = source;
    return ref;
}

HRESULT FakeDataSource::QueryInternal(void* self, REFIID, void** out) {
    auto* source = static_cast<FakeDataSource*>(self);
    // A foreign source hides the internal interface here, while the table still offers the public
    // ones.
    if (source->m_foreign) return E_NOINTERFACE;
    IRyDataSourceInternal* internal = source;
    internal->AddRef();
    *out = internal;
    return S_OK;
}

STDMETHODIMP FakeDataSource::MarkModified() {
    ++modifiedCount;
    return S_OK;
}

STDMETHODIMP FakeDataSource::FireValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                                              const SHORT* qualities) {
    std::string text = "ValuesChange(";
    for (ULONG i = 0; i < count; ++i) {
        if (i) text += "; ";
        // The cast prints a quality of -1 as 65535 instead of a negative number.
        text += Describe(values[i]) + ", cookie " + std::to_string(cookies[i]) + ", quality " +
                std::to_string(static_cast<unsigned short>(qualities[i]));
    }
    m_log->Add(text + ")", true);
    return S_OK;
}

STDMETHODIMP FakeDataSource::GetServerName(BSTR* name) {
    if (failServerName) return E_FAIL;
    *name = SysAllocStringLen(serverName.data(), static_cast<UINT>(serverName.size()));
    return S_OK;
}

}  // namespace dataitems_test
