/*
 * Records the events a sink receives and unpacks their array arguments into variants a test can
 * compare. Calls pile up in arrival order until a test clears them. The window search and the
 * message pump see the calling thread only, so both belong on the thread that owns the windows.
 */
#include "DataSourceTestSupport.h"

#include "platform/Bstr.h"
#include "platform/SafeArray.h"

namespace datasourcetest {

RecordingSink::Ptr RecordingSink::Create() {
    platform::ComObject<RecordingSink>* sink = nullptr;
    platform::ComObject<RecordingSink>::CreateInstance(&sink);
    return Ptr(sink);
}

STDMETHODIMP RecordingSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP RecordingSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) {
    Call call{dispid, {}, GetCurrentThreadId()};
    // Automation passes arguments last first, so the loop runs backwards: with two, rgvarg[1] is
    // stored before rgvarg[0].
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) call.args.emplace_back(params->rgvarg[i - 1]);
    calls.push_back(std::move(call));
    return S_OK;
}

namespace {
BOOL CALLBACK CollectMessageWindow(HWND hwnd, LPARAM found) {
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    if (std::wstring(title) == L"OPCDataChangeWindow") reinterpret_cast<std::vector<HWND>*>(found)->push_back(hwnd);
    return TRUE;
}
}  // namespace

std::vector<HWND> MessageWindowsOfThisThread() {
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), &CollectMessageWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

void PumpMessages() {
    MSG msg;
    // PeekMessageW does not wait, so the loop ends once the queue is empty; messages posted by a
    // handler meanwhile run too.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

HRESULT AddItems(IRyDataItems* items, const wchar_t* prefix, int count, bool connected) {
    for (int i = 1; i <= count; ++i) {
        platform::Bstr name(std::wstring(prefix) + std::to_wstring(i));
        platform::Bstr itemId(connected ? name.str() : std::wstring());
        platform::ComPtr<IRyDataItem> item;
        HRESULT hr = items->Add(name.get(), itemId.get(), 0, item.put());
        // The first failure ends the filling, and items added before it stay in the collection.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

std::vector<platform::Variant> ArrayElements(const VARIANT& array) {
    std::vector<platform::Variant> elements;
    if (!(array.vt & VT_ARRAY) || !array.parray) return elements;
    const VARTYPE type = array.vt & VT_TYPEMASK;
    LONG lower = 0;
    SafeArrayGetLBound(array.parray, 1, &lower);
    const ULONG count = platform::SafeArray::Count(array.parray);
    for (ULONG i = 0; i < count; ++i) {
        // Indexes start at the array's own lower bound: with lower 1 and three elements they are
        // 1, 2, 3.
        LONG index = lower + static_cast<LONG>(i);
        platform::Variant element;
        if (type == VT_VARIANT) {
            SafeArrayGetElement(array.parray, &index, element.put());
        } else {
            element.vt = type;
            // The union's members share one address, so lVal's also receives an 8-byte VT_R8.
            SafeArrayGetElement(array.parray, &index, &element.lVal);
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

}  // namespace datasourcetest
