#include "FakePropertyBag.h"

#include <cwchar>

namespace testfakes {

using platform::ComPtr;
using platform::Variant;

FakePropertyBag::Ptr FakePropertyBag::Create() {
    platform::ComObject<FakePropertyBag>* object = nullptr;
    platform::ComObject<FakePropertyBag>::CreateInstance(&object);
    return Ptr(object);
}

FakePropertyBag::Entry* FakePropertyBag::Find(const std::wstring& name) {
    for (Entry& entry : m_entries) {
        if (_wcsicmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
    }
    return nullptr;
}

const FakePropertyBag::Entry* FakePropertyBag::Find(const std::wstring& name) const {
    return const_cast<FakePropertyBag*>(this)->Find(name);
}

FakePropertyBag::Entry& FakePropertyBag::FindOrAdd(const std::wstring& name) {
    if (Entry* entry = Find(name)) return *entry;
    m_entries.push_back(Entry{name});
    return m_entries.back();
}

namespace {
bool HoldsObject(const VARIANT& value) noexcept {
    return (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && value.punkVal;
}
}  // namespace

HRESULT FakePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) {
    if (!name || !value) return E_POINTER;
    const Entry* entry = Find(name);
    if (!entry) return E_INVALIDARG;
    if (entry->child) return ReadObject(*entry, value, log);
    if (value->vt == VT_EMPTY) return VariantCopy(value, const_cast<Variant*>(&entry->value));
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
    IErrorLog* errors = log ? log : static_cast<IErrorLog*>(this);
    IPropertyBag* stored = entry.child.get();
    if (HoldsObject(*value)) {
        // Loaded in place: the caller keeps its object.
        ComPtr<IPersistPropertyBag> persist;
        HRESULT hr = value->punkVal->QueryInterface(IID_IPersistPropertyBag, persist.put_void());
        if (FAILED(hr)) return hr;
        return persist->Load(stored, errors);
    }
    if (value->vt != VT_EMPTY && value->vt != VT_DISPATCH && value->vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    VARTYPE wanted = value->vt == VT_DISPATCH ? VT_DISPATCH : VT_UNKNOWN;
    ComPtr<IPersistPropertyBag> created;
    HRESULT hr = CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistPropertyBag,
                                  created.put_void());
    if (FAILED(hr)) return hr;
    hr = created->Load(stored, errors);
    if (FAILED(hr)) return hr;
    VariantClear(value);
    value->vt = wanted;
    return created->QueryInterface(wanted == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                   reinterpret_cast<void**>(&value->punkVal));
}

HRESULT FakePropertyBag::Write(LPCOLESTR name, VARIANT* value) {
    if (!name || !value) return E_POINTER;
    writes.push_back(name);
    for (const std::wstring& refused : refusedWrites) {
        if (_wcsicmp(refused.c_str(), name) == 0) return E_FAIL;
    }
    Variant plain;
    HRESULT hr = VariantCopyInd(&plain, value);
    if (FAILED(hr)) return hr;
    if (HoldsObject(plain)) {
        ComPtr<IPersistPropertyBag> persist;
        hr = plain.punkVal->QueryInterface(IID_IPersistPropertyBag, persist.put_void());
        if (FAILED(hr)) return hr;
        Ptr child = Create();
        CLSID clsid = CLSID_NULL;
        persist->GetClassID(&clsid);
        hr = persist->Save(child.get(), TRUE, TRUE);
        if (FAILED(hr)) return hr;
        Entry& entry = FindOrAdd(name);
        entry.value.clear();
        entry.child = child;
        entry.clsid = clsid;
        return S_OK;
    }
    Entry& entry = FindOrAdd(name);
    entry.child.reset();
    entry.value = std::move(plain);
    return S_OK;
}

HRESULT FakePropertyBag::AddError(LPCOLESTR name, EXCEPINFO* info) {
    errors.emplace_back(name ? name : L"", info ? info->scode : E_FAIL);
    return S_OK;
}

void FakePropertyBag::Put(const std::wstring& name, const VARIANT& value) {
    Entry& entry = FindOrAdd(name);
    entry.child.reset();
    entry.value = value;
}

bool FakePropertyBag::Has(const std::wstring& name) const { return Find(name) != nullptr; }

Variant FakePropertyBag::Get(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry && !entry->child ? entry->value : Variant();
}

FakePropertyBag* FakePropertyBag::Child(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry ? entry->child.get() : nullptr;
}

}  // namespace testfakes
