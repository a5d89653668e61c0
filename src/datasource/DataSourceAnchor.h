// Where a data source's links find it: the one place that knows whether the data
// source still exists. The data source and each of its links share the anchor;
// the data source detaches it when it goes, and the links go inert.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <memory>

#include "platform/ComPtr.h"

namespace datasource {

class CRyDataSource;

class DataSourceAnchor {
public:
    explicit DataSourceAnchor(CRyDataSource& target) noexcept;
    ~DataSourceAnchor();
    DataSourceAnchor(const DataSourceAnchor&) = delete;
    DataSourceAnchor& operator=(const DataSourceAnchor&) = delete;

    // The data source's last release: from here on no call reaches it. Waits for
    // calls that other threads are making through a link right now.
    void Detach() noexcept;

    // The data source's identity while it exists (a counted reference), else null.
    platform::ComPtr<IUnknown> Identity() noexcept;

private:
    friend class DataSourceCall;
    CRyDataSource* Enter() noexcept;
    void Leave() noexcept;

    CRITICAL_SECTION m_cs;
    CONDITION_VARIABLE m_idle = CONDITION_VARIABLE_INIT;
    CRyDataSource* m_target;
    long m_calls = 0;
};

// One call through a link: the data source with a reference of the call's own,
// so that a host letting go of it meanwhile does not pull it away under the call.
// Empty when the data source is gone (or is going).
class DataSourceCall {
public:
    explicit DataSourceCall(DataSourceAnchor& anchor) noexcept;
    ~DataSourceCall();
    DataSourceCall(const DataSourceCall&) = delete;
    DataSourceCall& operator=(const DataSourceCall&) = delete;

    explicit operator bool() const noexcept { return m_target != nullptr; }
    CRyDataSource* operator->() const noexcept { return m_target; }
    CRyDataSource* get() const noexcept { return m_target; }

private:
    DataSourceAnchor& m_anchor;
    CRyDataSource* m_target;
};

}  // namespace datasource
