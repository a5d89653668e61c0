/*
 * Turns each event into one printed line and then hands it to an optional callback. Invoke looks
 * the name up in the table given to SetSource and formats the arguments with DescribeVariant,
 * which calls itself for array elements. Until SetSource is called the table is empty, and an
 * event prints as unknown.
 */
#include "DemoEventSink.h"

#include <cstdio>

#include "platform/SafeArray.h"
#include "platform/Variant.h"

// The table is kept as a pointer, not copied, so it must outlive the sink; null entries are
// allowed.
void DemoEventSink::SetSource(std::wstring label, const wchar_t* const* eventNames, size_t count) {
    m_label = std::move(label);
    m_names = eventNames;
    m_count = count;
}

STDMETHODIMP DemoEventSink::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
STDMETHODIMP DemoEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP DemoEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP DemoEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) {
    const wchar_t* name = (dispid >= 0 && static_cast<size_t>(dispid) < m_count && m_names[dispid])
                              ? m_names[dispid]
                              : L"(unknown event)";
    std::wstring line = m_label + L" event " + name + L"(";
    // Arguments arrive last first.
    for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
        line += DescribeVariant(params->rgvarg[i - 1]);
        if (i > 1) line += L", ";
    }
    line += L")";
    wprintf(L"  %ls\n", line.c_str());
    fflush(stdout);
    // The arguments belong to the caller of Invoke, so a callback must copy what it keeps.
    if (onEvent && params) onEvent(dispid, *params);
    return S_OK;
}

std::wstring DescribeVariant(const VARIANT& value) {
    const VARIANT* v = &value;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    if (v->vt == VT_EMPTY) return L"<empty: uncertain>";
    if (v->vt == VT_ERROR) return L"<error: bad>";
    if (v->vt & VT_ARRAY) {
        SAFEARRAY* psa = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
        std::wstring text = L"[";
        ULONG n = platform::SafeArray::Count(psa);
        LONG lower = 0;
        SafeArrayGetLBound(psa, 1, &lower);
        for (ULONG i = 0; i < n; ++i) {
            platform::Variant element;
            // With a lower bound of 1, three elements have the indexes 1, 2 and 3.
            LONG index = lower + static_cast<LONG>(i);
            VARTYPE vt = VT_EMPTY;
            SafeArrayGetVartype(psa, &vt);
            if (vt == VT_VARIANT) {
                SafeArrayGetElement(psa, &index, element.put());
            } else {
                // SafeArrayGetElement writes the bare element without a type, so vt is set here;
                // &element.lVal is the address of the value union.
                element.vt = vt;
                SafeArrayGetElement(psa, &index, &element.lVal);
            }
            text += DescribeVariant(element);
            if (i + 1 < n) text += L", ";
        }
        return text + L"]";
    }
    platform::Variant text;
    // The fixed US English locale keeps the decimal point independent of the thread's locale, and
    // VARIANT_ALPHABOOL gives True instead of -1.
    if (FAILED(VariantChangeTypeEx(text.put(), const_cast<VARIANT*>(v), MAKELCID(0x409, SORT_DEFAULT),
                                   VARIANT_ALPHABOOL, VT_BSTR)))
        return L"<vt " + std::to_wstring(v->vt) + L">";
    return std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
}
