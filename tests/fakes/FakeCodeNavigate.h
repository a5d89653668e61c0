// The host's code editor service: records the objects whose default event
// handler it was asked to show.
#pragma once
#include <string>
#include <vector>

#include "HostInterfaces.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"

namespace testfakes {

class FakeCodeNavigate : public ICodeNavigate, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakeCodeNavigate)
    INTERFACE_ENTRY(ICodeNavigate)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<FakeCodeNavigate>>;
    static Ptr Create() {
        platform::ComObject<FakeCodeNavigate>* object = nullptr;
        platform::ComObject<FakeCodeNavigate>::CreateInstance(&object);
        return Ptr(object);
    }

    STDMETHOD(DisplayDefaultEventHandler)(LPCOLESTR objectName) override {
        shown.push_back(objectName ? objectName : L"");
        return S_OK;
    }

    // The object's reference count, to see who still holds it.
    LONG References() const noexcept { return m_refs; }

    std::vector<std::wstring> shown;
};

}  // namespace testfakes
