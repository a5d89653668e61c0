// The COM error object that the last failed call left on this thread.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/Bstr.h"
#include "platform/ComPtr.h"

namespace testfakes {

struct ErrorObject {
    std::wstring source;
    std::wstring description;
    GUID iid = GUID_NULL;
};

// Takes the thread's error object; "<none>" texts when there is none.
inline ErrorObject TakeErrorObject() {
    platform::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return {L"<none>", L"<none>", GUID_NULL};
    ErrorObject error;
    platform::Bstr source, description;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetGUID(&error.iid);
    error.source = source.str();
    error.description = description.str();
    return error;
}

}  // namespace testfakes
