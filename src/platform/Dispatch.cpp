#include "Dispatch.h"

namespace platform {

namespace {

// Fills only what is still empty and frees nothing: before a failure is reported
// in it, a caller's EXCEPINFO may hold anything.
void FillFromErrorObject(IErrorInfo* error, EXCEPINFO* excepInfo) noexcept {
    if (!excepInfo->bstrSource) error->GetSource(&excepInfo->bstrSource);
    if (!excepInfo->bstrDescription) error->GetDescription(&excepInfo->bstrDescription);
    if (!excepInfo->bstrHelpFile) error->GetHelpFile(&excepInfo->bstrHelpFile);
    if (!excepInfo->dwHelpContext) error->GetHelpContext(&excepInfo->dwHelpContext);
}

}  // namespace

HRESULT InvokeThroughTypeInfo(ITypeInfo* info, void* object, DISPID member, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    // An error object left by an earlier call must not describe this one.
    SetErrorInfo(0, nullptr);
    HRESULT hr = info->Invoke(object, member, flags, params, result, excepInfo, argErr);
    if (SUCCEEDED(hr) || !excepInfo) return hr;
    if (hr == DISP_E_EXCEPTION && excepInfo->bstrDescription) return hr;

    // Either the platform reported the method's failure without its description, or
    // it handed back the method's own HRESULT. The error object the method set, if
    // any, is what a script host shows.
    ComPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.put()) != S_OK || !error) return hr;
    if (hr != DISP_E_EXCEPTION) {
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
    }
    FillFromErrorObject(error.get(), excepInfo);
    return DISP_E_EXCEPTION;
}

}  // namespace platform
