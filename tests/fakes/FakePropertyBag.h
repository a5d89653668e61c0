// A host's property bag: values by name (compared without regard to case), in the
// order first written, and objects saved into nested bags of their own through
// their IPersistPropertyBag. Reading an object key into a VARIANT that holds an
// object loads that object in place; into an empty VARIANT, creates one by its
// class id. Also the error log that reads report conversion failures to.
#pragma once
#include <ocidl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace testfakes {

class FakePropertyBag : public IPropertyBag, public IErrorLog, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakePropertyBag)
    INTERFACE_ENTRY(IPropertyBag)
    INTERFACE_ENTRY(IErrorLog)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<FakePropertyBag>>;
    static Ptr Create();

    // IPropertyBag. A missing key reads as E_INVALIDARG.
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override;

    // IErrorLog
    STDMETHOD(AddError)(LPCOLESTR name, EXCEPINFO* info) override;

    // Seeds a plain value, as a stored project would hold it.
    void Put(const std::wstring& name, const VARIANT& value);
    bool Has(const std::wstring& name) const;
    // The plain value of name; VT_EMPTY when absent or an object.
    platform::Variant Get(const std::wstring& name) const;
    // The nested bag of an object key, or null.
    FakePropertyBag* Child(const std::wstring& name) const;

    // Keys whose Write fails with E_FAIL, as a full or read-only store would.
    std::vector<std::wstring> refusedWrites;
    // Every Write, in call order.
    std::vector<std::wstring> writes;
    // Every AddError: the key and the error's code.
    std::vector<std::pair<std::wstring, HRESULT>> errors;

private:
    struct Entry {
        std::wstring name;
        platform::Variant value;  // a plain value
        Ptr child;                // an object's properties
        CLSID clsid = CLSID_NULL; // the object's class
    };
    Entry* Find(const std::wstring& name);
    const Entry* Find(const std::wstring& name) const;
    Entry& FindOrAdd(const std::wstring& name);
    HRESULT ReadObject(const Entry& entry, VARIANT* value, IErrorLog* log);

    std::vector<Entry> m_entries;
};

}  // namespace testfakes
