// The item limits through the registered module with the product's own message
// box: the real box appears, owned by the host IDE's main window, and this test
// reads and closes it as a user would.
#include <ocidl.h>

#include <string>
#include <vector>

#include "DataSourceTestSupport.h"
#include "FakeDesignerHost.h"
#include "RegisteredModule.h"
#include "RyDataSource2.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"

using platform::Bstr;
using platform::ComPtr;

namespace datasourcetest {
namespace {

// Filled while the box is still open. By the time a test reads it the box has been closed, so the
// texts are copies and not looked up later.
struct SeenBox {
    std::wstring text;
    std::wstring caption;
    HWND owner;
};

// Watches the thread's dialogs: each message box is noted and closed with OK.
class MessageBoxWatcher {
public:
    MessageBoxWatcher() {
        s_boxes.clear();
        // With this thread's id the hook sees only this thread's windows, so Initialize has to
        // open its box on the thread that made the watcher. The box blocks that call in a message
        // loop of its own, and the hook is the test's way in.
        m_hook = SetWindowsHookExW(WH_CBT, &Watch, nullptr, GetCurrentThreadId());
    }
    ~MessageBoxWatcher() {
        if (m_hook) UnhookWindowsHookEx(m_hook);
    }
    bool ok() const { return m_hook != nullptr; }
    // Static because Watch is a plain callback that gets no object. Watchers share the list, and
    // each new one empties it.
    static inline std::vector<SeenBox> s_boxes;

private:
    static LRESULT CALLBACK Watch(int code, WPARAM wParam, LPARAM lParam) {
        // Sent when a window is about to be activated, with its handle in wParam. By then the box
        // has its controls, so its text can be read.
        if (code == HCBT_ACTIVATE) {
            HWND box = reinterpret_cast<HWND>(wParam);
            wchar_t className[16] = {};
            GetClassNameW(box, className, 16);
            // This is the window class of system dialogs; other windows activated on the thread
            // are passed over.
            if (std::wstring(className) == L"#32770") {
                wchar_t text[256] = {}, caption[64] = {};
                // The text of a message box is its static control 0xFFFF.
                GetDlgItemTextW(box, 0xFFFF, text, 256);
                GetWindowTextW(box, caption, 64);
                s_boxes.push_back(SeenBox{text, caption, GetWindow(box, GW_OWNER)});
                // Posted and not sent, so the command waits until the hook has returned and the
                // box runs its message loop. A sent one would try to end the dialog in the middle
                // of its activation.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    HHOOK m_hook = nullptr;
};

class DataSourceMessageBoxes : public RegisteredModule {
protected:
    void SetUp() override {
        RegisteredModule::SetUp();
        // A real window, though never shown, because the real message box needs a valid owner.
        m_mainWindow = CreateWindowExW(0, L"STATIC", L"Designer", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                       nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_mainWindow);
        host->ide->mainWindow = m_mainWindow;
    }
    void TearDown() override {
        if (m_mainWindow) DestroyWindow(m_mainWindow);
    }

    // A data source in design mode on the host, filled with internal variables and connected items.
    ComPtr<IRyDataSource> SitedDataSource(int internal, int connected) {
        ComPtr<IRyDataSource> dataSource;
        EXPECT_EQ(S_OK, CreateByProgId(L"Quarvix.RyDataSource", IID_IRyDataSource, dataSource.put_void()));
        // EXPECT_EQ does not leave the function, so a failed creation is caught here, before the
        // pointer is used.
        if (!dataSource) return dataSource;
        ComPtr<IOleObject> ole = dataSource.query<IOleObject>();
        EXPECT_EQ(S_OK, ole->SetClientSite(host->Site()));
        ComPtr<IRyDataItems> items;
        EXPECT_EQ(S_OK, dataSource->get_DataItems(items.put()));
        EXPECT_EQ(S_OK, AddItems(items.get(), L"Var", internal, false));
        EXPECT_EQ(S_OK, AddItems(items.get(), L"Tag", connected, true));
        return dataSource;
    }
    // Terminate comes first, while the site is still set; then the site is taken back, so that the
    // data source no longer refers to the host. An interface that cannot be had is skipped.
    static void Close(IRyDataSource* dataSource) {
        ComPtr<IRYObject> lifecycle;
        dataSource->QueryInterface(IID_IRYObject, lifecycle.put_void());
        if (lifecycle) lifecycle->Terminate();
        ComPtr<IOleObject> ole;
        dataSource->QueryInterface(IID_IOleObject, ole.put_void());
        if (ole) ole->SetClientSite(nullptr);
    }

    testfakes::FakeDesignerHost::Ptr host = testfakes::FakeDesignerHost::Create();

private:
    HWND m_mainWindow = nullptr;
};

TEST_F(DataSourceMessageBoxes, TooManyInternalVariablesInRunModeShowTheBoxAndCloseTheProgram) {
    MessageBoxWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    ComPtr<IRyDataSource> dataSource = SitedDataSource(2049, 2049);
    // The switch to run mode comes after the filling, so the surplus of both kinds is already
    // there when Initialize checks.
    host->userMode = true;
    ComPtr<IRYObject> lifecycle = dataSource.query<IRYObject>();
    ASSERT_TRUE(lifecycle);
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    ASSERT_EQ(1u, MessageBoxWatcher::s_boxes.size()) << "one box, for the first kind over its limit";
    EXPECT_EQ(L"Too many Internal variables !\n Closing program", MessageBoxWatcher::s_boxes[0].text);
    EXPECT_EQ(L"Error", MessageBoxWatcher::s_boxes[0].caption);
    EXPECT_EQ(host->ide->mainWindow, MessageBoxWatcher::s_boxes[0].owner);
    EXPECT_EQ(1, host->ide->closeProgramCalls);
    Close(dataSource.get());
}

TEST_F(DataSourceMessageBoxes, TooManyConnectedItemsWithoutTheIdeFailInitialize) {
    MessageBoxWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    // Done before the data source gets its site, so it finds no IDE service at any point.
    host->ide.reset();
    ComPtr<IRyDataSource> dataSource = SitedDataSource(0, 2049);
    host->userMode = true;
    ComPtr<IRYObject> lifecycle = dataSource.query<IRYObject>();
    ASSERT_TRUE(lifecycle);
    EXPECT_EQ(E_FAIL, lifecycle->Initialize());
    ASSERT_EQ(1u, MessageBoxWatcher::s_boxes.size());
    EXPECT_EQ(L"Too many DatatItems !\n Closing program", MessageBoxWatcher::s_boxes[0].text);
    EXPECT_EQ(nullptr, MessageBoxWatcher::s_boxes[0].owner) << "no IDE frame: no owner";
    Close(dataSource.get());
}

TEST_F(DataSourceMessageBoxes, DesignModeShowsNoBoxWhateverTheCounts) {
    MessageBoxWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    // The same filling as in the run mode test, but userMode is left alone: the mode makes the
    // difference, not the counts.
    ComPtr<IRyDataSource> dataSource = SitedDataSource(2049, 2049);
    ComPtr<IRYObject> lifecycle = dataSource.query<IRYObject>();
    ASSERT_TRUE(lifecycle);
    EXPECT_EQ(S_OK, lifecycle->Initialize());
    EXPECT_TRUE(MessageBoxWatcher::s_boxes.empty());
    EXPECT_EQ(0, host->ide->closeProgramCalls);
    Close(dataSource.get());
}

}  // namespace
}  // namespace datasourcetest
