/*
 * Creates a real window on the calling thread and records the messages from WM_USER up, leaving
 * lower ones to DefWindowProcW. On either of the two server messages WindowProc also empties the
 * notice queue into m_notices, so one wake-up may bring the texts of several. Posted messages are
 * recorded only once the creating thread pumps.
 */
#include "TestWindow.h"

#include "opc/OpcMessages.h"

namespace opc_test {

namespace {

const wchar_t kClassName[] = L"OpcClientTestWindow";

void RegisterOnce() {
    static const ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc);
    }();
    (void)atom;
}

}  // namespace

TestWindow::TestWindow(opc::ServerNoticeQueue& notices) : m_queue(notices) {
    RegisterOnce();
    m_hwnd = CreateWindowExW(0, kClassName, L"OPCDataChangeWindow", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    // The pointer is stored before WindowProc is put in place, so WindowProc finds it from its
    // first call on.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
}

TestWindow::~TestWindow() { Destroy(); }

void TestWindow::Destroy() {
    if (m_hwnd) DestroyWindow(m_hwnd);
    // Cleared so that the destructor does nothing after an explicit Destroy.
    m_hwnd = nullptr;
}

size_t TestWindow::CountOf(UINT message) const {
    size_t n = 0;
    for (const Message& m : m_messages) n += m.message == message;
    return n;
}

LRESULT CALLBACK TestWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message >= WM_USER) {
        self->m_messages.push_back({message, wParam, lParam});
        if (message == opc::WM_OPCSERVERERROR || message == opc::WM_OPCSERVERSHUTDOWN) {
            for (opc::ServerNotice& notice : self->m_queue.TakeAll()) self->m_notices.push_back(std::move(notice));
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace opc_test
