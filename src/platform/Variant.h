// Owning VARIANT holder: a VARIANT that clears itself.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <new>

#include "Bstr.h"

namespace platform {

// Types whose VARIANT holds all of its value in place: nothing to free, and a
// copy is a copy of the structure. Values pass through the data path in the
// thousands; these need no call into the platform's VARIANT functions.
inline bool IsInPlaceVariantType(VARTYPE vt) noexcept {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
        case VT_ERROR: case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
        case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

// VariantClear, VariantCopy and VariantInit as the platform does them, without
// the call for the in-place types.
inline void InitVariant(VARIANT& v) noexcept { v.vt = VT_EMPTY; }
inline HRESULT ClearVariant(VARIANT& v) noexcept {
    if (!IsInPlaceVariantType(v.vt)) return VariantClear(&v);
    v.vt = VT_EMPTY;
    return S_OK;
}
inline HRESULT CopyVariant(VARIANT& to, const VARIANT& from) noexcept {
    if (&to == &from) return S_OK;
    if (!IsInPlaceVariantType(from.vt) || !IsInPlaceVariantType(to.vt))
        return VariantCopy(&to, const_cast<VARIANT*>(&from));
    to = from;
    return S_OK;
}

class Variant : public VARIANT {
public:
    Variant() noexcept { InitVariant(*this); }
    Variant(const VARIANT& other) {
        InitVariant(*this);
        throw_if_failed(CopyVariant(*this, other));
    }
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept {
        *static_cast<VARIANT*>(this) = other;
        InitVariant(other);
    }
    explicit Variant(long v) noexcept { vt = VT_I4; lVal = v; }
    explicit Variant(int v) noexcept { vt = VT_I4; lVal = v; }
    explicit Variant(short v) noexcept { vt = VT_I2; iVal = v; }
    explicit Variant(unsigned short v) noexcept { vt = VT_UI2; uiVal = v; }
    explicit Variant(unsigned long v) noexcept { vt = VT_UI4; ulVal = v; }
    explicit Variant(float v) noexcept { vt = VT_R4; fltVal = v; }
    explicit Variant(double v) noexcept { vt = VT_R8; dblVal = v; }
    explicit Variant(bool v) noexcept { vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    // A C string; null is the null BSTR, which every VARIANT function takes as "".
    explicit Variant(const wchar_t* text) {
        InitVariant(*this);
        bstrVal = text ? SysAllocString(text) : nullptr;
        if (text && !bstrVal) throw std::bad_alloc();
        vt = VT_BSTR;
    }
    // A string with its length: what follows an embedded NUL is kept; null stays null.
    explicit Variant(const Bstr& text) {
        InitVariant(*this);
        bstrVal = text.is_null() ? nullptr : SysAllocStringLen(text.get(), text.length());
        if (!text.is_null() && !bstrVal) throw std::bad_alloc();
        vt = VT_BSTR;
    }
    // A BSTR is no C string: copy_of (or a Bstr) takes all of it. Nor is a
    // buffer a BSTR, so neither converts here unasked.
    Variant(wchar_t*) = delete;
    static Variant copy_of(BSTR text) {
        Variant v;
        v.bstrVal = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
        if (text && !v.bstrVal) throw std::bad_alloc();
        v.vt = VT_BSTR;
        return v;
    }
    ~Variant() { ClearVariant(*this); }

    Variant& operator=(const VARIANT& other) {
        if (&other != this) throw_if_failed(CopyVariant(*this, other));
        return *this;
    }
    Variant& operator=(const Variant& other) { return *this = static_cast<const VARIANT&>(other); }
    Variant& operator=(Variant&& other) noexcept {
        if (&other != this) {
            ClearVariant(*this);
            *static_cast<VARIANT*>(this) = other;
            InitVariant(other);
        }
        return *this;
    }

    VARIANT* ptr() noexcept { return this; }
    const VARIANT* ptr() const noexcept { return this; }
    VARTYPE type() const noexcept { return vt; }

    void clear() noexcept { ClearVariant(*this); }
    // Out-parameter: cleared first.
    VARIANT* put() noexcept {
        ClearVariant(*this);
        return this;
    }
    // Takes over a VARIANT the caller owns (the source is left empty).
    void attach(VARIANT& source) noexcept {
        ClearVariant(*this);
        *static_cast<VARIANT*>(this) = source;
        InitVariant(source);
    }
    // Moves the value into an out-parameter; the holder is left empty.
    HRESULT detach_to(VARIANT* out) noexcept {
        if (!out) return E_POINTER;
        *out = *static_cast<VARIANT*>(this);
        InitVariant(*this);
        return S_OK;
    }
    // A deep copy into an out-parameter (which the caller owns and has initialised or not).
    HRESULT copy_to(VARIANT* out) const noexcept {
        if (!out) return E_POINTER;
        InitVariant(*out);
        return CopyVariant(*out, *this);
    }
    // The platform's conversion into another holder; this one is unchanged.
    HRESULT change_type_to(Variant& out, VARTYPE to, USHORT flags = 0) const noexcept {
        return VariantChangeType(out.put(), const_cast<Variant*>(this), flags, to);
    }

private:
    static void throw_if_failed(HRESULT hr) {
        if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
        if (FAILED(hr)) throw hr;
    }
};

}  // namespace platform
