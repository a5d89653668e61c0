// What every OPC client test stands on: a fake data source with its window on the
// test thread (a single-threaded apartment that pumps while it waits) and a
// server wrapper bound to both.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "FakeOpcHost.h"
#include "FakeOpcItem.h"
#include "SimClient.h"
#include "TestWindow.h"
#include "opc/CRyOPCServer.h"

namespace opc_test {

using opcsim_test::PumpFor;
using opcsim_test::PumpUntil;
using platform::ComPtr;

class ClientFixture {
protected:
    ClientFixture() : window(host.notices) {
        EXPECT_EQ(S_OK, opc::CRyOPCServer::Create(window.Handle(), wrapper));
        if (wrapper) wrapper->SetHost(&host);
    }
    ~ClientFixture() {
        wrapper.reset();
        PumpFor(0);
    }

    FakeOpcHost host;
    TestWindow window;
    std::unique_ptr<opc::CRyOPCServer> wrapper;
};

inline FILETIME Stamp(opc::UtcTime t) noexcept { return opc::ToFileTime(t); }

constexpr opc::UtcTime kSecond = 10000000;

}  // namespace opc_test
