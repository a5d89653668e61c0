// A host's sink on DRyDataSource for the benchmarks: hands every ValuesChange entry
// (value, cookie, quality) to a callback and notes each BatchCommitAsyncComplete.
#pragma once
#include <oaidl.h>

#include <functional>

#include "platform/ComObject.h"

namespace bench {

class DataSourceEventSink : public IDispatch, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(DataSourceEventSink)
    INTERFACE_ENTRY(IDispatch)
    END_INTERFACE_TABLE()

    static constexpr DISPID kBatchCommitAsyncComplete = 3;
    static constexpr DISPID kValuesChange = 4;

    // Called on the data source's thread once per entry of a ValuesChange.
    std::function<void(const VARIANT& value, LONG cookie, SHORT quality)> onEntry;
    // Called on the data source's thread once per ValuesChange, with its values.
    std::function<void(ULONG count, const VARIANT* values)> onValuesChange;
    // BatchCommitAsyncComplete events so far, and when the last one came (NowMs).
    LONG asyncCompletions = 0;
    double lastAsyncCompletionMs = 0;
    ULONGLONG valuesChangeEvents = 0;

    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override;
};

}  // namespace bench
