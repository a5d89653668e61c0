// Each test runs against the server in-process and in the server process; the
// test thread is a single-threaded apartment that pumps while it waits.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "SimClient.h"

namespace opcsim_test {

inline std::string ContextName(const testing::TestParamInfo<DWORD>& info) {
    return info.param == CLSCTX_INPROC_SERVER ? "InProcess" : "OutOfProcess";
}

inline auto BothContexts() { return testing::Values(DWORD(CLSCTX_INPROC_SERVER), DWORD(CLSCTX_LOCAL_SERVER)); }

class SimTest : public testing::TestWithParam<DWORD> {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OpcSimServer, nullptr, GetParam(), IID_IOPCServer, server.put_void()));
        ASSERT_EQ(S_OK, server.try_query(control));
        ASSERT_EQ(S_OK, control->Reset());
    }

    // A group on server (the fixture's unless given), named and keyed by its rate.
    ComPtr<IOPCItemMgt> AddGroup(DWORD rate, OPCHANDLE* serverHandle = nullptr, IOPCServer* on = nullptr) {
        ComPtr<IOPCItemMgt> group;
        OPCHANDLE handle = 0;
        DWORD revised = 0;
        const std::wstring name = std::to_wstring(rate);
        EXPECT_EQ(S_OK, (on ? on : server.get())
                            ->AddGroup(name.c_str(), TRUE, rate, rate, nullptr, nullptr, 0, &handle, &revised,
                                       IID_IOPCItemMgt, group.put_unknown()));
        if (serverHandle) *serverHandle = handle;
        return group;
    }

    // Advises sink as the group's data callback; the cookie comes back.
    DWORD Advise(IUnknown* object, REFIID point, IUnknown* sink) {
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(S_OK, object->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
        ComPtr<IConnectionPoint> cp;
        if (container) {
            EXPECT_EQ(S_OK, container->FindConnectionPoint(point, cp.put()));
        }
        DWORD cookie = 0;
        if (cp) {
            EXPECT_EQ(S_OK, cp->Advise(sink, &cookie));
        }
        return cookie;
    }

    ComPtr<IOPCServer> server;
    ComPtr<IOpcSimControl> control;
};

}  // namespace opcsim_test
