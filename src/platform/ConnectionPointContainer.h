// IConnectionPointContainer over the connection points an object owns as members.
// The owner adds them once, while it is being made (FinalConstruct); the list
// does not change afterwards, so lookups need no lock.
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <vector>

#include "ConnectionPoint.h"
#include "HResult.h"
#include "SnapshotEnum.h"

namespace platform {

struct ConnectionPointEnumTraits {
    using Stored = ComPtr<IConnectionPoint>;
    static HRESULT copy(IConnectionPoint** to, const Stored& from) noexcept { return from.copy_to(to); }
    static void destroy(IConnectionPoint** element) noexcept {
        Stored release;
        release.attach(*element);
        *element = nullptr;
    }
};

class ConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        return ComBoundary([&] {
            // The enumerator holds each point, which holds its owner: this object
            // lives as long as the enumerator does.
            std::vector<ComPtr<IConnectionPoint>> points(m_points.begin(), m_points.end());
            return SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*, ConnectionPointEnumTraits>::Create(
                std::move(points), out);
        });
    }

    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        for (ConnectionPoint* point : m_points) {
            if (IsEqualIID(point->EventIid(), iid)) {
                *out = point;
                point->AddRef();
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }

protected:
    // Enumerated in the order they were added.
    HRESULT AddConnectionPoint(ConnectionPoint* point) noexcept {
        RETURN_HR_IF_NULL(E_POINTER, point);
        return ComBoundary([&] {
            m_points.push_back(point);
            return S_OK;
        });
    }

private:
    std::vector<ConnectionPoint*> m_points;
};

}  // namespace platform
