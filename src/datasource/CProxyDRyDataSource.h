// The data source's connection point for DRyDataSource and its three events.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/ConnectionPoint.h"

namespace datasource {

class CProxyDRyDataSource {
public:
    explicit CProxyDRyDataSource(IConnectionPointContainer* owner) noexcept;

    platform::ConnectionPoint* EventPoint() noexcept { return &m_eventPoint; }

    void Fire_ServerError(long errorId, BSTR errorMsg) noexcept;
    void Fire_BatchCommitAsyncComplete() noexcept;
    // count entries of three parallel lists: scaled values, item cookies, quality words.
    HRESULT Fire_ValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                              const SHORT* qualities) noexcept;

private:
    platform::ConnectionPoint m_eventPoint;
};

}  // namespace datasource
