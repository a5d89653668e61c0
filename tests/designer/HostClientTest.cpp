// A designer control and its host: the client site and its ambients, the cache of
// host services, the host-IDE getters and the message boxes they own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCodeNavigate.h"
#include "FakeDesignerHost.h"
#include "TestDesignerControl.h"

using designertest::TestDesignerControl;
using platform::ComPtr;
using testfakes::FakeCodeNavigate;
using testfakes::FakeDesignerHost;

namespace {

// Text and caption are copied into strings, so a record stays readable after the caller's buffers
// are gone. The owner is kept as a bare handle for comparison.
struct ShownBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
// Global because the message box hook is a plain function pointer with no context argument. SetUp
// empties the list, and the message box test empties it again for each case.
std::vector<ShownBox> g_shownBoxes;

// Stands in for the system message box, so a test run neither blocks nor waits for a user. Null
// text or caption is stored as an empty string, and the IDOK answer lets a test check that the
// control hands the result back.
int WINAPI RecordMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    g_shownBoxes.push_back(ShownBox{owner, text ? text : L"", caption ? caption : L"", type});
    return IDOK;
}

// Gives each test a new control, host and editor, with the editor already offered as a service.
// The control starts without a client site, so a test can check the unsited answers first and then
// call SetClientSite itself.
class HostClientTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control);
        g_shownBoxes.clear();
        // The replaced function is kept so that TearDown can put it back; otherwise later tests in
        // the same process would still show their boxes through the recorder.
        m_previousBox = designer::SetMessageBoxFunction(&RecordMessageBox);
        host->OfferService(IID_ICodeNavigate, IID_ICodeNavigate, static_cast<ICodeNavigate*>(editor.get()));
    }
    void TearDown() override { designer::SetMessageBoxFunction(m_previousBox); }

    // Returns a new reference. In a call such as Ole()->SetClientSite(...) the temporary releases
    // it at the end of the statement, so no extra reference to the control stays behind.
    ComPtr<IOleObject> Ole() {
        ComPtr<IOleObject> ole;
        EXPECT_EQ(S_OK, control->QueryInterface(IID_IOleObject, ole.put_void()));
        return ole;
    }
    // Counts by interface id and ignores the service id. Failed requests count too, because the
    // fake host logs a request before it looks for an answer.
    size_t RequestsFor(REFIID iid) const {
        size_t n = 0;
        for (const auto& request : host->serviceRequests) n += IsEqualIID(request.iid, iid) ? 1 : 0;
        return n;
    }

    TestDesignerControl::Ptr control = TestDesignerControl::Create();
    FakeDesignerHost::Ptr host = FakeDesignerHost::Create();
    FakeCodeNavigate::Ptr editor = FakeCodeNavigate::Create();

private:
    designer::MessageBoxFunction m_previousBox = nullptr;
};

TEST_F(HostClientTest, AmbientsComeFromTheClientSite) {
    BOOL userMode = TRUE;
    BSTR name = nullptr;
    // With no site there is nobody to ask, so both getters fail with E_FAIL.
    EXPECT_EQ(E_FAIL, control->GetAmbientUserMode(userMode));
    EXPECT_EQ(E_FAIL, control->GetAmbientDisplayName(&name));

    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    host->userMode = true;
    host->displayName = L"Controller1";
    ASSERT_EQ(S_OK, control->GetAmbientUserMode(userMode));
    EXPECT_EQ(TRUE, userMode);
    ASSERT_EQ(S_OK, control->GetAmbientDisplayName(&name));
    EXPECT_STREQ(L"Controller1", name);
    // The getter passes ownership of the string to the caller.
    SysFreeString(name);
    // Changing the host's value after a successful read shows that the ambient is asked for again
    // each time: a remembered TRUE would fail the next check.
    host->userMode = false;
    ASSERT_EQ(S_OK, control->GetAmbientUserMode(userMode));
    EXPECT_EQ(FALSE, userMode);
}

TEST_F(HostClientTest, TheServiceCacheAsksTheHostOnce) {
    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    ComPtr<ICodeNavigate> first, second;
    ASSERT_EQ(S_OK, control->GetServices()->GetService(IID_ICodeNavigate, first.put_void()));
    ASSERT_EQ(S_OK, control->GetServices()->GetService(IID_ICodeNavigate, second.put_void()));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(platform::SameObject(first.get(), static_cast<ICodeNavigate*>(editor.get())));
    // Equal pointers alone would not prove caching, since the host would hand out the same editor
    // twice. The single logged request does.
    EXPECT_EQ(1u, RequestsFor(IID_ICodeNavigate));
    // A service id the table does not list is not the cache's.
    ComPtr<IUnknown> other;
    EXPECT_EQ(E_FAIL, control->GetServices()->GetService(IID_IIDEFrame, other.put_void()));
}

TEST_F(HostClientTest, RemovingTheClientSiteReleasesTheCachedServices) {
    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    // Taken before the first GetService, so the references the fixture and the offer may hold are
    // part of the baseline and the cache's reference shows up as exactly one more.
    LONG unused = editor->References();
    {
        // The inner scope releases the caller's reference before the count is read; without it the
        // result would be unused + 2.
        ComPtr<ICodeNavigate> service;
        ASSERT_EQ(S_OK, control->GetServices()->GetService(IID_ICodeNavigate, service.put_void()));
    }
    EXPECT_EQ(unused + 1, editor->References());  // the cache's own

    ASSERT_EQ(S_OK, Ole()->SetClientSite(nullptr));
    EXPECT_EQ(unused, editor->References());
    ComPtr<ICodeNavigate> service;
    EXPECT_EQ(E_FAIL, control->GetServices()->GetService(IID_ICodeNavigate, service.put_void()));
    // Still the one request from before the site was removed: the failed call above did not reach
    // the host.
    EXPECT_EQ(1u, RequestsFor(IID_ICodeNavigate));
    // Again with nothing left to drop.
    EXPECT_EQ(S_OK, Ole()->SetClientSite(nullptr));
    ComPtr<IOleClientSite> site;
    EXPECT_EQ(S_OK, Ole()->GetClientSite(site.put()));
    // Having no site is not an error for GetClientSite, which answers S_OK with a null pointer.
    EXPECT_FALSE(site);
}

TEST_F(HostClientTest, TerminateDropsTheSiteAndItsServices) {
    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    ComPtr<IRYObject> lifecycle;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IRYObject, lifecycle.put_void()));
    EXPECT_EQ(S_OK, lifecycle->Terminate());
    EXPECT_FALSE(control->m_spClientSite);
    EXPECT_FALSE(control->GetServices()->IsAttached());
    // A second Terminate finds nothing to drop and must still succeed.
    EXPECT_EQ(S_OK, lifecycle->Terminate());
}

TEST_F(HostClientTest, AHostAnswerWithoutAnInterfaceIsAFailure) {
    FakeDesignerHost::Ptr lying = FakeDesignerHost::Create();
    // The last argument makes QueryService return S_OK while the out pointer stays null. The
    // control must therefore test the pointer as well as the result code, and report E_FAIL.
    lying->OfferService(IID_ICodeNavigate, IID_ICodeNavigate, nullptr, true);
    // Offers are searched before the fake's built-in IDE service, so these two hide the IDE object
    // that every fake host is created with.
    lying->OfferService(SID_IDEService, IID_IIDEFrame, nullptr, true);
    lying->OfferService(SID_IDEService, IID_IIDEApplication, nullptr, true);
    ASSERT_EQ(S_OK, Ole()->SetClientSite(lying->Site()));

    ComPtr<IUnknown> out;
    EXPECT_EQ(E_FAIL, control->GetServices()->GetService(IID_ICodeNavigate, out.put_void()));
    ComPtr<IIDEFrame> frame;
    EXPECT_EQ(E_FAIL, control->GetIDEFrame(frame.put()));
    ComPtr<IIDEApplication> application;
    EXPECT_EQ(E_FAIL, control->GetIDEApplication(application.put()));
    EXPECT_FALSE(out);
    EXPECT_FALSE(frame);
    EXPECT_FALSE(application);
}

TEST_F(HostClientTest, TheIDEGettersAskTheSitesServiceProvider) {
    ComPtr<IIDEFrame> frame;
    EXPECT_EQ(E_FAIL, control->GetIDEFrame(frame.put()));  // no site

    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    ComPtr<IIDEApplication> application;
    ASSERT_EQ(S_OK, control->GetIDEApplication(application.put()));
    EXPECT_EQ(S_OK, application->CloseProgram());
    // The counter belongs to the host's own IDE object, which shows that the call on the returned
    // interface arrived there.
    EXPECT_EQ(1, host->ide->closeProgramCalls);

    const GUID someService = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    ComPtr<IUnknown> byGuid;
    // The one GUID serves as both service id and interface id, as the two checks on the last
    // request confirm. The host's E_NOINTERFACE comes back unchanged, unlike the E_FAIL for a
    // missing site.
    EXPECT_EQ(E_NOINTERFACE, control->GetServiceByGuid(someService, byGuid.put()));
    ASSERT_FALSE(host->serviceRequests.empty());
    EXPECT_TRUE(IsEqualGUID(someService, host->serviceRequests.back().service));
    EXPECT_TRUE(IsEqualIID(someService, host->serviceRequests.back().iid));

    host->ide->objectByIid = static_cast<IIDEFrame*>(host->ide.get());
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, control->GetObjectByIID(IID_ITestDesigner, object.put()));
    // The interface id reaches the IDE as text, in braces and upper case, so the comparison is
    // with a string and not a GUID.
    EXPECT_EQ(L"{DA55C263-0EC2-4605-B6EE-E4B1DBE3B1F7}", host->ide->lastObjectIid);

    // The site stays set but now refuses IServiceProvider. The getter passes on that
    // E_NOINTERFACE, which keeps this case distinct from having no site.
    host->offersServiceProvider = false;
    EXPECT_EQ(E_NOINTERFACE, control->GetIDEFrame(frame.put()));
}

TEST_F(HostClientTest, MessageBoxesAreOwnedByTheIDEMainWindowWhenThereIsOne) {
    // An invented handle value. It is compared and never used as a window, because the recorder
    // replaces the real message box.
    HWND mainWindow = reinterpret_cast<HWND>(0x1234);
    host->ide->mainWindow = mainWindow;
    struct Case {
        const char* what;
        bool site;
        bool ide;
        HWND owner;
    };
    // In the second case site->ide is null, so the IDE lookup ends in E_NOINTERFACE and the box
    // has no owner. In the third the new host shares host->ide, whose main window is 0x1234, and
    // that becomes the owner.
    const Case cases[] = {
        {"no client site", false, true, nullptr},
        {"a host without the IDE service", true, false, nullptr},
        {"a host with the IDE frame", true, true, mainWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_shownBoxes.clear();
        FakeDesignerHost::Ptr site = FakeDesignerHost::Create();
        site->ide = c.ide ? host->ide : nullptr;
        ASSERT_EQ(S_OK, Ole()->SetClientSite(c.site ? site->Site() : nullptr));
        EXPECT_EQ(IDOK, control->MessageBox(L"Too many DatatItems !\n Closing program", L"Error", MB_OK));
        // Stops the test here if no box was recorded, since the checks below read element 0.
        ASSERT_EQ(1u, g_shownBoxes.size());
        EXPECT_EQ(c.owner, g_shownBoxes[0].owner);
        EXPECT_EQ(L"Too many DatatItems !\n Closing program", g_shownBoxes[0].text);
        EXPECT_EQ(L"Error", g_shownBoxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), g_shownBoxes[0].type);
    }
}

TEST_F(HostClientTest, TheDefaultEventHandlerIsShownInDesignModeOnly) {
    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    host->userMode = true;
    EXPECT_EQ(S_OK, control->ShowDefaultEventHandler(L"Pump1"));
    // At run time the call succeeds without even asking the host for the editor.
    EXPECT_EQ(0u, RequestsFor(IID_ICodeNavigate));

    host->userMode = false;
    EXPECT_EQ(S_OK, control->ShowDefaultEventHandler(L"Pump1"));
    // One entry means that the design-mode call arrived with its name intact and the earlier
    // run-time call left nothing.
    EXPECT_EQ((std::vector<std::wstring>{L"Pump1"}), editor->shown);
}

TEST_F(HostClientTest, InPlaceActivationPutsTheControlWindowIntoTheContainer) {
    HWND container = CreateWindowExW(0, L"STATIC", L"container", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                     nullptr, nullptr);
    ASSERT_NE(nullptr, container);
    // Must be set before activation: the fake host refuses IOleInPlaceSite while it has no
    // container window.
    host->containerWindow = container;
    ASSERT_EQ(S_OK, Ole()->SetClientSite(host->Site()));
    RECT rect = host->controlRect;
    ASSERT_EQ(S_OK, Ole()->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, host->Site(), 0, container, &rect));

    ComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IOleInPlaceObject, inPlace.put_void()));
    HWND window = nullptr;
    ASSERT_EQ(S_OK, inPlace->GetWindow(&window));
    EXPECT_EQ(container, GetParent(window));
    // Masking with the expected style requires all of its bits but allows the window to have
    // others.
    EXPECT_EQ(designer::kControlWindowStyle,
              static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & designer::kControlWindowStyle);
    RECT placed;
    GetWindowRect(window, &placed);
    // GetWindowRect answers in screen coordinates, while controlRect is relative to the container.
    // The RECT is converted as two points, top left and bottom right.
    MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(host->controlRect.left, placed.left);
    EXPECT_EQ(host->controlRect.bottom, placed.bottom);

    ASSERT_EQ(S_OK, inPlace->InPlaceDeactivate());
    EXPECT_FALSE(IsWindow(window));
    // Deactivation destroys the window, and GetWindow then reports a failure rather than a stale
    // handle.
    EXPECT_EQ(E_FAIL, inPlace->GetWindow(&window));
    // The whole list is compared, so a missing, repeated or reordered notification fails the test.
    EXPECT_EQ((std::vector<std::string>{"CanInPlaceActivate", "OnInPlaceActivate", "OnInPlaceDeactivate"}),
              host->inPlaceEvents);
    DestroyWindow(container);
}

TEST_F(HostClientTest, QuickActivateTakesTheSiteAndReportsTheControlsStatus) {
    ComPtr<IQuickActivate> quick;
    ASSERT_EQ(S_OK, control->QueryInterface(IID_IQuickActivate, quick.put_void()));
    QACONTAINER container{};
    // The structure carries its own size. The braces above set the other members to null or zero,
    // so the client site is the one thing offered.
    container.cbSize = sizeof container;
    container.pClientSite = host->Site();
    QACONTROL status{};
    status.cbSize = sizeof status;
    ASSERT_EQ(S_OK, quick->QuickActivate(&container, &status));
    // The same flags as the DRE_MISC_STATUS entry in TestDesignerRegTable.
    EXPECT_EQ(static_cast<DWORD>(OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME), status.dwMiscStatus);
    // SetClientSite was not called here; QuickActivate alone has to connect the service cache.
    EXPECT_TRUE(control->GetServices()->IsAttached());
    ComPtr<IOleClientSite> site;
    ASSERT_EQ(S_OK, Ole()->GetClientSite(site.put()));
    EXPECT_EQ(host->Site(), site.get());
}

TEST(ComDesignerServicesTest, AttachAndDetachGuardTheirArguments) {
    FakeDesignerHost::Ptr first = FakeDesignerHost::Create();
    FakeDesignerHost::Ptr second = FakeDesignerHost::Create();
    FakeCodeNavigate::Ptr editor = FakeCodeNavigate::Create();
    first->OfferService(IID_ICodeNavigate, IID_ICodeNavigate, static_cast<ICodeNavigate*>(editor.get()));
    CComDesignerServices services;
    // S_FALSE is a success code, so detaching when nothing is attached does not count as an error.
    EXPECT_EQ(S_FALSE, services.Detach());

    ASSERT_EQ(S_OK, services.Attach(first->Site(), DesignerServiceTable));
    // A null table is refused before the current attachment is touched. The next request still
    // goes to the first host, and the second host sees none.
    EXPECT_EQ(E_POINTER, services.Attach(second->Site(), nullptr));
    ComPtr<ICodeNavigate> service;
    EXPECT_EQ(S_OK, services.GetService(IID_ICodeNavigate, service.put_void()));
    EXPECT_EQ(1u, first->serviceRequests.size());
    EXPECT_TRUE(second->serviceRequests.empty());
    EXPECT_EQ(S_OK, services.Detach());
    EXPECT_EQ(S_FALSE, services.Detach());
}

}  // namespace
