#include "FakePropertyBag.h"

#include <cwchar>

#include "FakeItemProperties.h"
#include "RyDataSource2.h"

namespace testfakes {

using platform::ComPtr;
using platform::Variant;

namespace {

// One creator for the whole program: setting it affects every bag, including nested ones.
FakePropertyBag::ObjectCreator g_creator = nullptr;

// A null object pointer does not count, so it is written as a plain value and, on a read, asks for
// a new object.
bool HoldsObject(const VARIANT& value) noexcept {
    return (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal;
}

HRESULT CreateByClass(REFCLSID clsid, IUnknown** out) {
    if (g_creator) return g_creator(clsid, out);
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(out));
}

std::wstring ClassText(const CLSID& clsid) {
    // A GUID in braces takes 38 characters and a terminator, 39 in all.
    wchar_t text[40] = L"";
    StringFromGUID2(clsid, text, 40);
    return text;
}

std::wstring ValueText(const VARIANT& value) {
    if (value.vt == VT_EMPTY) return L"(empty)";
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) return L"(object)";
    Variant text;
    if (FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), VARIANT_ALPHABOOL, VT_BSTR))) return L"?";
    // Quotes tell text from other types: the string 5 prints as "5", the number as 5.
    return value.vt == VT_BSTR ? L"\"" + std::wstring(text.bstrVal ? text.bstrVal : L"") + L"\""
                               : std::wstring(text.bstrVal ? text.bstrVal : L"");
}

}  // namespace

void FakePropertyBag::SetObjectCreator(ObjectCreator creator) noexcept { g_creator = creator; }

FakePropertyBag::Ptr FakePropertyBag::Create() {
    platform::ComObject<FakePropertyBag>* object = nullptr;
    platform::ComObject<FakePropertyBag>::CreateInstance(&object);
    return Ptr(object);
}

// The pointer leads into the entry list, so it holds only until an entry is added or removed.
FakePropertyBag::Entry* FakePropertyBag::Find(const std::wstring& name) {
    for (Entry& entry : m_entries) {
        if (_wcsicmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
    }
    return nullptr;
}

const FakePropertyBag::Entry* FakePropertyBag::Find(const std::wstring& name) const {
    return const_cast<FakePropertyBag*>(this)->Find(name);
}

// A name found in another case keeps its first spelling and its place: writing "gain" after "Gain"
// changes the entry "Gain".
FakePropertyBag::Entry& FakePropertyBag::FindOrAdd(const std::wstring& name) {
    if (Entry* entry = Find(name)) return *entry;
    m_entries.push_back(Entry{name});
    return m_entries.back();
}

// An object's own persistence goes first; the item's properties are used only if it offers none.
// An error from the chosen way is returned without trying the other.
HRESULT LoadObjectFromBag(IUnknown* object, IPropertyBag* bag, IErrorLog* log) {
    if (!object || !bag) return E_POINTER;
    ComPtr<IPersistPropertyBag> persist;
    if (SUCCEEDED(object->QueryInterface(IID_IPersistPropertyBag, persist.put_void())) && persist)
        return persist->Load(bag, log);
    ComPtr<IRyDataItem> item;
    if (SUCCEEDED(object->QueryInterface(IID_IRyDataItem, item.put_void())) && item)
        return LoadItemProperties(item.get(), bag, log);
    return E_NOINTERFACE;
}

HRESULT FakePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
    if (!name || !value) return E_POINTER;
    const Entry* entry = Find(name);
    if (!entry) return missingKey;
    if (entry->child) return ReadObject(*entry, value, log);
    if (value->vt == VT_EMPTY || storedTypes) {
        VariantClear(value);
        return VariantCopy(value, const_cast<Variant*>(&entry->value));
    }
    // The caller asked for a type: the stored value is converted to it.
    Variant converted;
    HRESULT hr = entry->value.change_type_to(converted, value->vt);
    if (FAILED(hr)) {
        if (log) {
            EXCEPINFO info{};
            info.scode = hr;
            log->AddError(name, &info);
        }
        return hr;
    }
    VariantClear(value);
    return converted.detach_to(value);
}

HRESULT FakePropertyBag::ReadObject(const Entry& entry, VARIANT* value, IErrorLog* log) {
    // Without a log from the caller, the bag itself collects what the object reports while
    // loading.
    IErrorLog* errors = log ? log : static_cast<IErrorLog*>(this);
    IPropertyBag* stored = entry.child.get();
    // Loaded in place: the caller keeps its object.
    if (HoldsObject(*value)) return LoadObjectFromBag(value->punkVal, stored, errors);
    if (value->vt != VT_EMPTY && value->vt != VT_DISPATCH && value->vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    // An empty VARIANT gets VT_UNKNOWN; only an explicit VT_DISPATCH asks for the dispatch
    // interface.
    VARTYPE wanted = value->vt == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
    ComPtr<IUnknown> created;
    HRESULT hr = CreateByClass(entry.clsid, created.put());
    if (FAILED(hr)) return hr;
    if (!created) return E_FAIL;
    // Loaded before the caller's VARIANT is touched, so a failed load hands out no half-loaded
    // object.
    hr = LoadObjectFromBag(created.get(), stored, errors);
    if (FAILED(hr)) return hr;
    VariantClear(value);
    void* out = nullptr;
    // The reference gained here passes to the caller's VARIANT, while the one in created is
    // released on return.
    hr = created->QueryInterface(wanted == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &out);
    // An object without IDispatch comes back as what it is.
    if (FAILED(hr) && wanted == VT_DISPATCH) {
        wanted = VT_UNKNOWN;
        hr = created->QueryInterface(IID_IUnknown, &out);
    }
    if (FAILED(hr)) return hr;
    value->vt = wanted;
    value->punkVal = static_cast<IUnknown*>(out);
    return S_OK;
}

// Saves into a new bag and stores it only after success, so a failed save leaves an earlier entry
// under this name unchanged.
HRESULT FakePropertyBag::WriteObject(const std::wstring& name, IUnknown* object) {
    Ptr child = Create();
    CLSID clsid = CLSID_NULL;
    HRESULT hr;
    ComPtr<IPersistPropertyBag> persist;
    ComPtr<IRyDataItem> item;
    if (SUCCEEDED(object->QueryInterface(IID_IPersistPropertyBag, persist.put_void())) && persist) {
        persist->GetClassID(&clsid);
        // The two flags ask the object to clear its dirty state and to save all properties,
        // defaults included.
        hr = persist->Save(child.get(), TRUE, TRUE);
    } else if (SUCCEEDED(object->QueryInterface(IID_IRyDataItem, item.put_void())) && item) {
        // A data item persists nothing itself: the host keeps its properties.
        clsid = CLSID_RyDataItem;
        hr = SaveItemProperties(item.get(), child.get());
    } else {
        return E_NOINTERFACE;
    }
    if (FAILED(hr)) return hr;
    PutChild(name, clsid, child);
    return S_OK;
}

HRESULT FakePropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    // Noted before anything can fail, so refused writes appear in the record too.
    writes.push_back(name);
    for (const std::wstring& refused : refusedWrites) {
        if (_wcsicmp(refused.c_str(), name) == 0) return E_FAIL;
    }
    Variant plain;
    // Follows a by-reference VARIANT to its target, so the bag keeps a copy of the value and not a
    // pointer into the caller's memory.
    HRESULT hr = VariantCopyInd(&plain, value);
    if (FAILED(hr)) return hr;
    if (HoldsObject(plain) && !keepObjects) return WriteObject(name, plain.punkVal);
    Entry& entry = FindOrAdd(name);
    // Drops a nested bag left from an earlier object, since a child would make the entry read as
    // an object.
    entry.child.reset();
    entry.value = std::move(plain);
    return S_OK;
}

STDMETHODIMP FakePropertyBag::Read(ULONG count, PROPBAG2* properties, IErrorLog* log, VARIANT* values,
                                   HRESULT* results) {
    if (count && (!properties || !values)) return E_POINTER;
    HRESULT first = S_OK;
    for (ULONG i = 0; i < count; ++i) {
        // The array is treated as uninitialised output: old contents are overwritten, not
        // released. The requested type is then set with a null value, which is how the single Read
        // learns what to convert to.
        VariantInit(&values[i]);
        values[i].vt = properties[i].vt;
        values[i].punkVal = nullptr;
        const HRESULT hr = Read(properties[i].pstrName, &values[i], log);
        // A failed slot goes back to empty, so it does not claim a type it has no value for.
        if (FAILED(hr)) VariantInit(&values[i]);
        if (results) results[i] = hr;
        // The remaining properties are still read; results, if given, has the code of each.
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

STDMETHODIMP FakePropertyBag::Write(ULONG count, PROPBAG2* properties, VARIANT* values) {
    if (count && (!properties || !values)) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT hr = Write(properties[i].pstrName, &values[i]);
        // Unlike the array Read, this stops at the first failure; the values before it stay
        // written.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP FakePropertyBag::CountProperties(ULONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(m_entries.size());
    return S_OK;
}

STDMETHODIMP FakePropertyBag::GetPropertyInfo(ULONG first, ULONG count, PROPBAG2* properties, ULONG* fetched) {
    if (!properties || !fetched) return E_POINTER;
    *fetched = 0;
    for (ULONG i = 0; i < count && first + i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[first + i];
        PROPBAG2& out = properties[i];
        out = PROPBAG2{};
        out.dwType = entry.child ? PROPBAG2_TYPE_OBJECT : PROPBAG2_TYPE_DATA;
        out.vt = entry.child ? static_cast<VARTYPE>(VT_UNKNOWN) : entry.value.vt;
        out.clsid = entry.clsid;
        const size_t bytes = (entry.name.size() + 1) * sizeof(wchar_t);
        out.pstrName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!out.pstrName) return E_OUTOFMEMORY;
        memcpy(out.pstrName, entry.name.c_str(), bytes);
        ++*fetched;
    }
    return S_OK;
}

STDMETHODIMP FakePropertyBag::LoadObject(LPCOLESTR name, DWORD, IUnknown* object, IErrorLog* log) {
    if (!name || !object) return E_POINTER;
    const Entry* entry = Find(name);
    if (!entry) return missingKey;
    if (!entry->child) return DISP_E_TYPEMISMATCH;
    return LoadObjectFromBag(object, entry->child.get(), log ? log : static_cast<IErrorLog*>(this));
}

HRESULT FakePropertyBag::AddError(LPCOLESTR name, EXCEPINFO* info) {
    // Both lists grow together, so the same index in each belongs to one report. A report without
    // details counts as E_FAIL.
    errors.emplace_back(name ? name : L"", info ? info->scode : E_FAIL);
    errorTexts.emplace_back(info && info->bstrDescription ? info->bstrDescription : L"");
    return S_OK;
}

void FakePropertyBag::Put(const std::wstring& name, const VARIANT& value) {
    Entry& entry = FindOrAdd(name);
    entry.child.reset();
    entry.value = value;
}

// The child is shared, not copied: later changes made through the caller's pointer show in this
// bag.
void FakePropertyBag::PutChild(const std::wstring& name, const CLSID& clsid, const Ptr& child) {
    Entry& entry = FindOrAdd(name);
    entry.value.clear();
    entry.child = child;
    entry.clsid = clsid;
}

bool FakePropertyBag::Has(const std::wstring& name) const { return Find(name) != nullptr; }

void FakePropertyBag::Remove(const std::wstring& name) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (_wcsicmp(it->name.c_str(), name.c_str()) == 0) {
            // Names are unique in the list, so one erase is enough.
            m_entries.erase(it);
            return;
        }
    }
}

Variant FakePropertyBag::Get(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry && !entry->child ? entry->value : Variant();
}

// The pointer carries no reference; it stays good while the entry, or someone else, holds the
// child. A plain value gives null, as a missing key does.
FakePropertyBag* FakePropertyBag::Child(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry ? entry->child.get() : nullptr;
}

CLSID FakePropertyBag::ChildClass(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry ? entry->clsid : CLSID_NULL;
}

std::wstring FakePropertyBag::Describe(int indent) const {
    std::wstring text;
    const std::wstring margin(static_cast<size_t>(indent) * 2, L' ');
    for (const Entry& entry : m_entries) {
        if (entry.child) {
            text += margin + entry.name + L": " + ClassText(entry.clsid) + L"\n";
            // Each level adds two spaces, so a grandchild's keys are indented by four.
            text += entry.child->Describe(indent + 1);
        } else {
            text += margin + entry.name + L" = " + ValueText(entry.value) + L"\n";
        }
    }
    return text;
}

}  // namespace testfakes
