// A host's property bag: values by name (compared without regard to case), in the
// order first written, and objects saved into nested bags of their own, through
// their IPersistPropertyBag or, for a data item, which has no persistence of its
// own, by the item's properties (FakeItemProperties). Reading an object key into
// a VARIANT that holds an object loads that object in place; into an empty or
// object-typed VARIANT without one, creates the object by its class id and loads
// it. Served as IPropertyBag and IPropertyBag2. Also the error log: every report,
// the bag's own conversion failures and whatever a loaded object tells it.
#pragma once
#include <ocidl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/Variant.h"

namespace testfakes {

class FakePropertyBag : public IPropertyBag, public IPropertyBag2, public IErrorLog, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(FakePropertyBag)
    INTERFACE_ENTRY(IPropertyBag)
    INTERFACE_ENTRY(IPropertyBag2)
    INTERFACE_ENTRY(IErrorLog)
    END_INTERFACE_TABLE()

    using Ptr = platform::ComPtr<platform::ComObject<FakePropertyBag>>;
    static Ptr Create();

    // How objects are created by class id on a read; null: CoCreateInstance. A test
    // program that links the component in sets one that makes its classes.
    using ObjectCreator = HRESULT (*)(REFCLSID clsid, IUnknown** out);
    static void SetObjectCreator(ObjectCreator creator) noexcept;

    // IPropertyBag. A missing key reads as missingKey.
    STDMETHOD(Read)(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHOD(Write)(LPCOLESTR name, VARIANT* value) override;

    // IPropertyBag2, by the names of the PROPBAG2 entries.
    STDMETHOD(Read)(ULONG count, PROPBAG2* properties, IErrorLog* log, VARIANT* values, HRESULT* results) override;
    STDMETHOD(Write)(ULONG count, PROPBAG2* properties, VARIANT* values) override;
    STDMETHOD(CountProperties)(ULONG* count) override;
    STDMETHOD(GetPropertyInfo)(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) override;
    STDMETHOD(LoadObject)(LPCOLESTR name, DWORD hint, IUnknown* object, IErrorLog* log) override;

    // IErrorLog
    STDMETHOD(AddError)(LPCOLESTR name, EXCEPINFO* info) override;

    // Seeds a plain value, as a stored project would hold it.
    void Put(const std::wstring& name, const VARIANT& value);
    // Seeds an object's nested bag under name, of class clsid.
    void PutChild(const std::wstring& name, const CLSID& clsid, const Ptr& child);
    bool Has(const std::wstring& name) const;
    void Remove(const std::wstring& name);
    // The plain value of name; VT_EMPTY when absent or an object.
    platform::Variant Get(const std::wstring& name) const;
    // The nested bag of an object key, or null; and its class.
    FakePropertyBag* Child(const std::wstring& name) const;
    CLSID ChildClass(const std::wstring& name) const;
    // The keys in the order first written, one line each, nested bags indented
    // ("name = value" or "name: {class}").
    std::wstring Describe(int indent = 0) const;

    // What a read of a key the bag does not hold answers: E_INVALIDARG, as most
    // hosts' bags do; some answer E_FAIL.
    HRESULT missingKey = E_INVALIDARG;
    // Keys whose Write fails with E_FAIL, as a full or read-only store would.
    std::vector<std::wstring> refusedWrites;
    // Objects are kept as they are, by reference, instead of being saved.
    bool keepObjects = false;
    // Values come back as they are stored, whatever type the reader asks for, as
    // some hosts' bags do.
    bool storedTypes = false;
    // Every Write, in call order.
    std::vector<std::wstring> writes;
    // Every AddError: the key and the error's code, and its description.
    std::vector<std::pair<std::wstring, HRESULT>> errors;
    std::vector<std::wstring> errorTexts;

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
    HRESULT WriteObject(const std::wstring& name, IUnknown* object);

    std::vector<Entry> m_entries;
};

// Loads the nested bag into object in place: through its IPersistPropertyBag, or
// for a data item by its properties.
HRESULT LoadObjectFromBag(IUnknown* object, IPropertyBag* bag, IErrorLog* log);

}  // namespace testfakes
