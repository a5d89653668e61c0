// The collection's persistence in a property bag: the number of members under the
// count key, then each member as an object value under the item prefix followed by
// its position from 1 (Object1, Object2, ...), so that the host's bag stores each
// member by its own means. Also the flag that says whether the collection changed
// since it was last loaded or saved.
//
// A stored project is outside input: the count is checked before anything of the
// collection is touched, so a bag that cannot be loaded leaves the members as they
// were.
//
// T is the concrete collection; it provides Count, Clear, GetItem, AddInternal,
// the load hooks, GetObjectCLSID and the fields of the bottom layer.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <string>

#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/ErrorInfo.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace RYCollections {

template <class T>
class CollectionPersistence : public IPersistPropertyBag, public IPersistPropertyBag2 {
public:
    // More members than this are refused on load unless the concrete class says
    // otherwise: no collection of this component holds that many.
    static constexpr LONG kDefaultLoadCountLimit = 65536;

    // ---- IPersist, IPersistPropertyBag and IPersistPropertyBag2 -------------------------

    STDMETHOD(GetClassID)(CLSID* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = T::GetObjectCLSID();
        return S_OK;
    }

    STDMETHOD(InitNew)() override {
        const HRESULT hr = Self()->Clear();
        Self()->m_bDirty = 0;
        return hr;
    }

    STDMETHOD(Load)(IPropertyBag* bag, IErrorLog* log) override {
        RETURN_HR_IF_NULL(E_POINTER, bag);
        return platform::ComBoundary([&] { return LoadFrom(bag, log); });
    }

    STDMETHOD(Save)(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override {
        RETURN_HR_IF_NULL(E_POINTER, bag);
        return platform::ComBoundary([&] { return SaveTo(bag, clearDirty); });
    }

    STDMETHOD(Load)(IPropertyBag2* bag, IErrorLog* log) override {
        platform::ComPtr<IPropertyBag> plain;
        RETURN_IF_FAILED(PlainBagOf(bag, plain));
        return Load(plain.get(), log);
    }

    STDMETHOD(Save)(IPropertyBag2* bag, BOOL clearDirty, BOOL saveAll) override {
        platform::ComPtr<IPropertyBag> plain;
        RETURN_IF_FAILED(PlainBagOf(bag, plain));
        return Save(plain.get(), clearDirty, saveAll);
    }

    STDMETHOD(IsDirty)() override { return Self()->m_bDirty ? S_OK : S_FALSE; }

    // ---- what the concrete class may change ------------------------------------------

    // The most members a stored collection may name.
    virtual LONG LoadCountLimit() { return kDefaultLoadCountLimit; }
    // A load problem the caller is told about (through the class's error object);
    // returns hr.
    virtual HRESULT ReportLoadError(const wchar_t* text, HRESULT hr) { return hr; }

protected:
    ~CollectionPersistence() = default;

private:
    T* Self() noexcept { return static_cast<T*>(this); }

    static HRESULT PlainBagOf(IPropertyBag2* bag, platform::ComPtr<IPropertyBag>& plain) {
        RETURN_HR_IF_NULL(E_POINTER, bag);
        RETURN_IF_FAILED(bag->QueryInterface(IID_IPropertyBag, plain.put_void()));
        RETURN_HR_IF_NULL(E_NOINTERFACE, plain);
        return S_OK;
    }

    std::wstring MemberName(LONG position) { return Self()->m_bstrItemPrefix.str() + std::to_wstring(position); }

    // The host's error log hears of every problem with a member or the count.
    static void Log(IErrorLog* log, const std::wstring& name, const wchar_t* text, HRESULT hr) {
        platform::LogBagError(log, name.c_str(), nullptr, text, hr);
    }

    HRESULT Refuse(IErrorLog* log, const std::wstring& name, const wchar_t* text, HRESULT hr) {
        Log(log, name, text, hr);
        return ReportLoadError(text, hr);
    }

    // The number of members the bag names, checked; S_OK only when it can be loaded.
    HRESULT ReadCount(IPropertyBag* bag, IErrorLog* log, LONG& count) {
        const std::wstring key = Self()->m_bstrCountKey.str();
        platform::Variant stored(0L);
        // No log: a bag without the count is the caller's to report.
        RETURN_IF_FAILED(bag->Read(key.c_str(), &stored, nullptr));
        // A bag may hand back another type than was asked for.
        platform::Variant number;
        const HRESULT converted = stored.change_type_to(number, VT_I4);
        if (FAILED(converted))
            return Refuse(log, key, L"The stored number of objects is no 32-bit number", converted);
        count = number.lVal < 0 ? 0 : number.lVal;
        if (count > LoadCountLimit())
            return Refuse(log, key, L"The stored number of objects is more than the collection can hold",
                          E_INVALIDARG);
        return S_OK;
    }

    HRESULT LoadFrom(IPropertyBag* bag, IErrorLog* log) {
        Self()->OnBeforeLoad();
        LONG count = 0;
        // Nothing is dropped before the bag is known to hold a collection.
        RETURN_IF_FAILED(ReadCount(bag, log, count));
        HRESULT result = Self()->Clear();
        if (SUCCEEDED(result)) {
            for (LONG position = 1; position <= count; ++position) {
                const HRESULT hr = LoadMember(bag, log, MemberName(position));
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
        Self()->m_bDirty = 0;
        if (SUCCEEDED(result)) {
            const HRESULT after = Self()->OnAfterLoad();
            if (FAILED(after)) result = after;
        }
        return result;
    }

    HRESULT LoadMember(IPropertyBag* bag, IErrorLog* log, const std::wstring& name) {
        platform::Variant member;
        member.vt = VT_UNKNOWN;
        member.punkVal = nullptr;
        RETURN_IF_FAILED(bag->Read(name.c_str(), &member, log));
        // A bag may hand an object back as IDispatch; both are members.
        if ((member.vt != VT_UNKNOWN && member.vt != VT_DISPATCH) || !member.punkVal) {
            Log(log, name, L"The stored value is not an object and was skipped", S_FALSE);
            return S_OK;
        }
        platform::ComPtr<IUnknown> object(member.punkVal);
        const HRESULT accepted = Self()->OnObjectLoaded(object.get());
        if (FAILED(accepted)) {
            Log(log, name, L"The stored object does not belong in this collection", accepted);
            return accepted;
        }
        platform::Variant missing;
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        // At the end, keyed by the object's name; no add hooks, nothing marked.
        return Self()->AddInternal(object.get(), missing, missing);
    }

    HRESULT SaveTo(IPropertyBag* bag, BOOL clearDirty) {
        const LONG count = Self()->Count();
        platform::Variant number(count);
        RETURN_IF_FAILED(bag->Write(Self()->m_bstrCountKey.c_str(), &number));
        for (LONG position = 1; position <= count; ++position) {
            platform::ComPtr<IUnknown> object;
            RETURN_IF_FAILED(Self()->GetItem(platform::Variant(position), object.put()));
            platform::Variant member;
            member.vt = VT_UNKNOWN;
            member.punkVal = object.detach();
            RETURN_IF_FAILED(bag->Write(MemberName(position).c_str(), &member));
        }
        // Only a complete save leaves nothing to save.
        if (clearDirty) Self()->m_bDirty = 0;
        return S_OK;
    }
};

}  // namespace RYCollections
