/*
 * Turns a failure into text a host can show. Reporting sets the thread's COM error object and
 * hands the HRESULT back for the caller to return; the formatting variant builds its text first
 * and then takes the same path. Property-bag problems go to the host's log instead and leave the
 * error object alone.
 */
#include "ErrorInfo.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

#include "ComPtr.h"

namespace platform {

HRESULT ReportError(const wchar_t* source, const wchar_t* description, REFIID iid, HRESULT hr) noexcept {
    if (hr == S_OK) hr = DISP_E_EXCEPTION;
    ComPtr<ICreateErrorInfo> create;
    // Failure to build the error object is swallowed: the caller still gets hr, just without a
    // description.
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        create->SetSource(const_cast<LPOLESTR>(source ? source : L""));
        create->SetDescription(const_cast<LPOLESTR>(description ? description : L""));
        create->SetGUID(iid);
        ComPtr<IErrorInfo> info = create.query<IErrorInfo>();
        if (info) SetErrorInfo(0, info.get());
    }
    return hr;
}

HRESULT ReportErrorFormat(const wchar_t* source, REFIID iid, HRESULT hr, const wchar_t* format, ...) noexcept {
    try {
        std::vector<wchar_t> text(256);
        for (;;) {
            // Each pass consumes the argument list, so it is started afresh.
            va_list args;
            va_start(args, format);
            int n = _vsnwprintf(text.data(), text.size() - 1, format, args);
            va_end(args);
            // A full buffer counts as too small: 254 characters fit the first 256, while 255 make
            // it grow to 512.
            if (n >= 0 && static_cast<size_t>(n) < text.size() - 1) {
                text[n] = L'\0';
                break;
            }
            if (text.size() > (1u << 20)) {
                text[text.size() - 1] = L'\0';
                break;
            }
            text.resize(text.size() * 2);
        }
        return ReportError(source, text.data(), iid, hr);
    } catch (...) {
        return ReportError(source, L"", iid, hr);
    }
}

void LogBagError(IErrorLog* log, const wchar_t* name, const wchar_t* source, const wchar_t* text,
                 HRESULT hr) noexcept {
    if (!log) return;
    EXCEPINFO info{};
    info.scode = hr;
    info.bstrSource = source ? SysAllocString(source) : nullptr;
    info.bstrDescription = SysAllocString(text);
    log->AddError(name, &info);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
}

}  // namespace platform
