// The data source's hidden window as the OPC client sees it: a window on the test
// thread that records the private messages it receives and, on each wake-up,
// takes the texts from the host's notice queue, as the data source's handlers do.
#pragma once
#include <windows.h>
#include <vector>

#include "opc/ServerNotice.h"
#include "opc/ServerNoticeQueue.h"

namespace opc_test {

class TestWindow {
public:
    explicit TestWindow(opc::ServerNoticeQueue& notices);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Handle() const noexcept { return m_hwnd; }
    void Destroy();

    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const std::vector<Message>& Messages() const noexcept { return m_messages; }
    size_t CountOf(UINT message) const;
    const std::vector<opc::ServerNotice>& Notices() const noexcept { return m_notices; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    opc::ServerNoticeQueue& m_queue;
    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
    std::vector<opc::ServerNotice> m_notices;
};

}  // namespace opc_test
