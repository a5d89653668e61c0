/*
 * Receives an item's events through IDispatch and logs each as text, with its value where the
 * event carries one. AdviseItemEvents connects a sink and returns the cookie that
 * UnadviseItemEvents later needs for the same item. The sink holds a plain pointer to the
 * EventLog, which must live as long as events can arrive.
 */
#include "ItemEventSink.h"

#include "RyDataSource2.h"

namespace dataitems_test {

platform::ComPtr<ItemEventSink> ItemEventSink::Create(EventLog& log) {
    platform::ComObject<ItemEventSink>* sink = nullptr;
    EXPECT_EQ(S_OK, platform::ComObject<ItemEventSink>::CreateInstance(&sink));
    sink->m_log = &log;
    return platform::ComPtr<ItemEventSink>(sink);
}

STDMETHODIMP ItemEventSink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

STDMETHODIMP ItemEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

STDMETHODIMP ItemEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP ItemEventSink::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) {
    EXPECT_EQ(DISPATCH_METHOD, flags);
    std::string text;
    switch (member) {
    case 1: text = "ValueChange"; break;
    case 2: text = "ValueOn"; break;
    case 3: text = "ValueOff"; break;
    case 4: text = "ValueChangeOrError"; break;
    default: text = "Unknown" + std::to_string(member); break;
    }
    const bool takesValue = member == 1 || member == 4;
    EXPECT_EQ(takesValue ? 1u : 0u, params->cArgs) << text;
    // The count is tested again because EXPECT_EQ does not stop the method; an event with a wrong
    // count is logged without a value.
    if (takesValue && params->cArgs == 1) text += "(" + Describe(params->rgvarg[0]) + ")";
    m_log->Add(text, result != nullptr);
    // Add has released the log's mutex by now, so a handler may cause further events or take the
    // log without a deadlock.
    if (onEvent) onEvent(member);
    return S_OK;
}

DWORD AdviseItemEvents(IUnknown* item, IUnknown* sink) {
    platform::ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    platform::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID__IRyDataItemEvents, point.put()));
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
    return cookie;
}

// Looks up the connection point anew, since only the cookie is kept between the two calls.
void UnadviseItemEvents(IUnknown* item, DWORD cookie) {
    platform::ComPtr<IConnectionPointContainer> container;
    EXPECT_EQ(S_OK, item->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    platform::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(DIID__IRyDataItemEvents, point.put()));
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
}

}  // namespace dataitems_test
