// Flat HRESULT flow and the exception boundary of every interface method.
#pragma once
#include <windows.h>
#include <new>

#define RETURN_IF_FAILED(expr)                                                                     \
    do {                                                                                           \
        HRESULT hr_ = (expr);                                                                      \
        if (FAILED(hr_)) return hr_;                                                               \
    } while (0)

#define RETURN_HR_IF(hr, cond)                                                                     \
    do {                                                                                           \
        if (cond) return (hr);                                                                     \
    } while (0)

#define RETURN_HR_IF_NULL(hr, ptr) RETURN_HR_IF(hr, (ptr) == nullptr)

namespace platform {

// Runs body (which returns an HRESULT) so that no exception crosses a COM boundary.
// A thrown HRESULT (as Variant's copies throw the platform's failure) is the
// answer itself; only an exception that says nothing is E_FAIL.
template <class F>
HRESULT ComBoundary(F&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (HRESULT hr) {
        // Thrown, it cannot have been a success.
        return FAILED(hr) ? hr : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace platform
