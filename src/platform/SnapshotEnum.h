// A COM enumerator (IEnumVARIANT, IEnumConnections, IEnumConnectionPoints, ...) over
// a snapshot taken when it was made. Clones share the snapshot, so the elements
// stay alive, and in order, as long as any enumerator over them is in use.
#pragma once
#include <windows.h>
#include <memory>
#include <utility>
#include <vector>

#include "ComObject.h"
#include "CriticalSection.h"

namespace platform {

// Traits describe the elements:
//   using Stored = ...;                          // what the snapshot keeps
//   static HRESULT copy(Element* to, const Stored& from);  // fills an out element
//   static void destroy(Element* element);       // undoes copy
template <class EnumItf, class Element, class Traits>
class SnapshotEnum : public EnumItf, public ComObjectRoot {
public:
    using Stored = typename Traits::Stored;
    using Snapshot = std::shared_ptr<const std::vector<Stored>>;

    BEGIN_INTERFACE_TABLE(SnapshotEnum)
    INTERFACE_ENTRY(EnumItf)
    END_INTERFACE_TABLE()

    SnapshotEnum(Snapshot snapshot, size_t position) noexcept : m_snapshot(std::move(snapshot)), m_position(position) {}

    // A new enumerator at the first element, with one reference for the caller.
    static HRESULT Create(std::vector<Stored> elements, EnumItf** out) noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        Snapshot snapshot;
        try {
            snapshot = std::make_shared<const std::vector<Stored>>(std::move(elements));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return CreateAt(std::move(snapshot), 0, out);
    }

    // pceltFetched may be null only when one element is asked for.
    STDMETHOD(Next)(ULONG celt, Element* elements, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (celt == 0) return S_OK;
        if (!elements || (!fetched && celt != 1)) return E_POINTER;
        CriticalSectionLock lock(m_cs);
        const size_t available = m_snapshot->size() - m_position;
        const ULONG count = available < celt ? static_cast<ULONG>(available) : celt;
        for (ULONG i = 0; i < count; ++i) {
            HRESULT hr = Traits::copy(&elements[i], (*m_snapshot)[m_position + i]);
            if (FAILED(hr)) {
                // All or nothing: the caller owns no element of a failed call.
                while (i > 0) Traits::destroy(&elements[--i]);
                return hr;
            }
        }
        m_position += count;
        if (fetched) *fetched = count;
        return count == celt ? S_OK : S_FALSE;
    }

    STDMETHOD(Skip)(ULONG celt) override {
        CriticalSectionLock lock(m_cs);
        const size_t available = m_snapshot->size() - m_position;
        if (celt > available) {
            m_position = m_snapshot->size();
            return S_FALSE;
        }
        m_position += celt;
        return S_OK;
    }

    STDMETHOD(Reset)() override {
        CriticalSectionLock lock(m_cs);
        m_position = 0;
        return S_OK;
    }

    // The clone shares the snapshot and starts where this one is.
    STDMETHOD(Clone)(EnumItf** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        size_t position;
        {
            CriticalSectionLock lock(m_cs);
            position = m_position;
        }
        return CreateAt(m_snapshot, position, out);
    }

private:
    static HRESULT CreateAt(Snapshot snapshot, size_t position, EnumItf** out) noexcept {
        ComObject<SnapshotEnum>* object = nullptr;
        HRESULT hr = ComObject<SnapshotEnum>::CreateInstance(&object, std::move(snapshot), position);
        if (FAILED(hr)) return hr;
        object->AddRef();
        *out = object;
        return S_OK;
    }

    const Snapshot m_snapshot;  // never null
    size_t m_position;
    CriticalSection m_cs;
};

}  // namespace platform
