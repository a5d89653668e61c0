// Owning VARIANT holder: a VARIANT that clears itself.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <cstring>
#include <new>

namespace platform {

// Whether a VARIANT of type vt holds its whole value in place (numbers, dates,
// booleans, error codes, nothing): clearing it is setting VT_EMPTY and copying it
// is copying the structure, exactly what VariantClear and VariantCopy do for it.
// Values pass through many holders on their way, and these need no call.
inline bool HoldsValueInPlace(VARTYPE vt) noexcept {
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

class Variant : public VARIANT {
public:
    Variant() noexcept { init(this); }
    Variant(const VARIANT& other) {
        init(this);
        if (HoldsValueInPlace(other.vt)) {
            *static_cast<VARIANT*>(this) = other;
            return;
        }
        throw_if_failed(VariantCopy(this, const_cast<VARIANT*>(&other)));
    }
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept {
        *static_cast<VARIANT*>(this) = other;
        init(&other);
    }
    explicit Variant(long v) noexcept { vt = VT_I4; lVal = v; }
    explicit Variant(int v) noexcept { vt = VT_I4; lVal = v; }
    explicit Variant(short v) noexcept { vt = VT_I2; iVal = v; }
    explicit Variant(unsigned short v) noexcept { vt = VT_UI2; uiVal = v; }
    explicit Variant(unsigned long v) noexcept { vt = VT_UI4; ulVal = v; }
    explicit Variant(float v) noexcept { vt = VT_R4; fltVal = v; }
    explicit Variant(double v) noexcept { vt = VT_R8; dblVal = v; }
    explicit Variant(bool v) noexcept { vt = VT_BOOL; boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    explicit Variant(const wchar_t* text) {
        init(this);
        if (text) {
            bstrVal = SysAllocString(text);
            if (!bstrVal) throw std::bad_alloc();
        }
        vt = VT_BSTR;
    }
    ~Variant() { clear(); }

    Variant& operator=(const VARIANT& other) {
        if (&other == this) return *this;
        if (HoldsValueInPlace(vt) && HoldsValueInPlace(other.vt)) {
            *static_cast<VARIANT*>(this) = other;
            return *this;
        }
        throw_if_failed(VariantCopy(this, const_cast<VARIANT*>(&other)));
        return *this;
    }
    Variant& operator=(const Variant& other) { return *this = static_cast<const VARIANT&>(other); }
    Variant& operator=(Variant&& other) noexcept {
        if (&other != this) {
            clear();
            *static_cast<VARIANT*>(this) = other;
            init(&other);
        }
        return *this;
    }

    VARIANT* ptr() noexcept { return this; }
    const VARIANT* ptr() const noexcept { return this; }
    VARTYPE type() const noexcept { return vt; }

    void clear() noexcept {
        if (HoldsValueInPlace(vt)) {
            vt = VT_EMPTY;
        } else {
            VariantClear(this);
        }
    }
    // Out-parameter: cleared first.
    VARIANT* put() noexcept {
        clear();
        return this;
    }
    // Takes over a VARIANT the caller owns (the source is left empty).
    void attach(VARIANT& source) noexcept {
        clear();
        *static_cast<VARIANT*>(this) = source;
        init(&source);
    }
    // Moves the value into an out-parameter; the holder is left empty.
    HRESULT detach_to(VARIANT* out) noexcept {
        if (!out) return E_POINTER;
        *out = *static_cast<VARIANT*>(this);
        init(this);
        return S_OK;
    }
    // A deep copy into an out-parameter (which the caller owns and has initialised or not).
    HRESULT copy_to(VARIANT* out) const noexcept {
        if (!out) return E_POINTER;
        init(out);
        if (HoldsValueInPlace(vt)) {
            *out = *static_cast<const VARIANT*>(this);
            return S_OK;
        }
        return VariantCopy(out, const_cast<Variant*>(this));
    }
    // The platform's conversion into another holder; this one is unchanged.
    HRESULT change_type_to(Variant& out, VARTYPE to, USHORT flags = 0) const noexcept {
        return VariantChangeType(out.put(), const_cast<Variant*>(this), flags, to);
    }

private:
    // What VariantInit does (all of the structure zero, so VT_EMPTY), without the call.
    static void init(VARIANT* v) noexcept { std::memset(v, 0, sizeof(VARIANT)); }
    static void throw_if_failed(HRESULT hr) {
        if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
        if (FAILED(hr)) throw hr;
    }
};

}  // namespace platform
