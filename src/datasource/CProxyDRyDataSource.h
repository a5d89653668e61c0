// The data source's connection point for DRyDataSource and its three events.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include "platform/ConnectionPoint.h"
#include "platform/Variant.h"

namespace datasource {

// The argument list of one ValuesChange (last argument first): the three arrays
// of count entries, lower bound 0, built from parallel lists of scaled values,
// item cookies and quality words. Any thread may build one.
HRESULT BuildValuesChangeArguments(ULONG count, const VARIANT* values, const LONG* cookies, const SHORT* qualities,
                                   platform::Variant (&args)[3]);

class CProxyDRyDataSource {
public:
    explicit CProxyDRyDataSource(IConnectionPointContainer* owner) noexcept;

    platform::ConnectionPoint* EventPoint() noexcept { return &m_eventPoint; }

    void Fire_ServerError(long errorId, BSTR errorMsg) noexcept;
    void Fire_BatchCommitAsyncComplete() noexcept;
    // count entries of three parallel lists: scaled values, item cookies, quality words.
    HRESULT Fire_ValuesChange(ULONG count, const VARIANT* values, const LONG* cookies,
                              const SHORT* qualities) noexcept;
    // One ValuesChange whose argument list BuildValuesChangeArguments made.
    void Fire_ValuesChange(platform::Variant (&args)[3]) noexcept;

private:
    platform::ConnectionPoint m_eventPoint;
};

}  // namespace datasource
