// Owning VARIANT holder: a VARIANT that clears itself.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <new>

namespace platform {

class Variant : public VARIANT {
public:
    Variant() noexcept { VariantInit(this); }
    Variant(const VARIANT& other) {
        VariantInit(this);
        throw_if_failed(VariantCopy(this, const_cast<VARIANT*>(&other)));
    }
    Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}
    Variant(Variant&& other) noexcept {
        *static_cast<VARIANT*>(this) = other;
        VariantInit(&other);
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
        VariantInit(this);
        if (text) {
            bstrVal = SysAllocString(text);
            if (!bstrVal) throw std::bad_alloc();
        }
        vt = VT_BSTR;
    }
    ~Variant() { VariantClear(this); }

    Variant& operator=(const VARIANT& other) {
        if (&other != this) throw_if_failed(VariantCopy(this, const_cast<VARIANT*>(&other)));
        return *this;
    }
    Variant& operator=(const Variant& other) { return *this = static_cast<const VARIANT&>(other); }
    Variant& operator=(Variant&& other) noexcept {
        if (&other != this) {
            VariantClear(this);
            *static_cast<VARIANT*>(this) = other;
            VariantInit(&other);
        }
        return *this;
    }

    VARIANT* ptr() noexcept { return this; }
    const VARIANT* ptr() const noexcept { return this; }
    VARTYPE type() const noexcept { return vt; }

    void clear() noexcept { VariantClear(this); }
    // Out-parameter: cleared first.
    VARIANT* put() noexcept {
        VariantClear(this);
        return this;
    }
    // Takes over a VARIANT the caller owns (the source is left empty).
    void attach(VARIANT& source) noexcept {
        VariantClear(this);
        *static_cast<VARIANT*>(this) = source;
        VariantInit(&source);
    }
    // Moves the value into an out-parameter; the holder is left empty.
    HRESULT detach_to(VARIANT* out) noexcept {
        if (!out) return E_POINTER;
        *out = *static_cast<VARIANT*>(this);
        VariantInit(this);
        return S_OK;
    }
    // A deep copy into an out-parameter (which the caller owns and has initialised or not).
    HRESULT copy_to(VARIANT* out) const noexcept {
        if (!out) return E_POINTER;
        VariantInit(out);
        return VariantCopy(out, const_cast<Variant*>(this));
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
