// Connection points as hosts use them: advise sinks, receive events, unadvise,
// enumerate - including sinks that disconnect while an event is being delivered.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformTest.h"
#include "platform/ComObject.h"
#include "platform/ComPtr.h"
#include "platform/ConnectionPoint.h"
#include "platform/ConnectionPointContainer.h"
#include "platform/Variant.h"

using platform::ComPtr;
using platform::ConnectionPoint;
using platform::Variant;

namespace {

int g_liveSources = 0;

// An object with two connection points: the dispinterface DPlatformEvents and, for
// a dual event interface, IPlatformCalc.
class EventSource : public platform::ConnectionPointContainerImpl, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(EventSource)
    INTERFACE_ENTRY(IConnectionPointContainer)
    END_INTERFACE_TABLE()

    EventSource() : events(this, DIID_DPlatformEvents), dualEvents(this, IID_IPlatformCalc, platform::SinkKind::Dual) { ++g_liveSources; }
    ~EventSource() override { --g_liveSources; }
    // The order of these calls is the order in which EnumConnectionPoints lists the points.
    HRESULT FinalConstruct() {
        RETURN_IF_FAILED(AddConnectionPoint(&events));
        return AddConnectionPoint(&dualEvents);
    }

    ConnectionPoint events;
    ConnectionPoint dualEvents;
};

// What a host's sink saw; shared by the sinks of one test so that order shows.
struct Received {
    std::wstring sink;
    DISPID member;
    LONG argument;
    LCID lcid;
    WORD flags;
    // Whether Invoke was given somewhere to store a result.
    bool gotResultPlace;
};

// A host's event sink. It answers IDispatch always and the event interface when told.
class Sink : public IDispatch {
public:
    // A null log records nothing, and a null answers makes a sink that offers no event interface
    // beyond IDispatch.
    Sink(std::wstring name, std::vector<Received>* log, const IID* answers = &DIID_DPlatformEvents)
        : m_name(std::move(name)), m_log(log), m_answers(answers) {}

    std::function<void()> onEvent;  // runs inside Invoke, after recording
    bool answersDispatch = true;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || (answersDispatch && IsEqualIID(iid, IID_IDispatch)) ||
            (m_answers && IsEqualIID(iid, *m_answers))) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Interlocked because the threaded test advises and fires from several threads at once.
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&m_refs); }
    // Does not delete: the tests own their sinks, and the initial count of 1 is theirs. A sink
    // back at 1 is no longer held by any connection point.
    STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&m_refs); }
    STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
    STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
        EXPECT_TRUE(IsEqualIID(IID_NULL, iid));
        // An event without arguments is recorded as -1, which keeps it visible in the order lists.
        LONG argument = params->cArgs > 0 ? params->rgvarg[0].lVal : -1;
        if (m_log) m_log->push_back({m_name, member, argument, lcid, flags, result != nullptr});
        // The callback may unadvise this sink or another while the source is still delivering, so
        // the event is recorded first.
        if (onEvent) onEvent();
        // A failing sink must not stop the others.
        return E_FAIL;
    }
    LONG refs() const { return m_refs; }

private:
    std::wstring m_name;
    std::vector<Received>* m_log;
    const IID* m_answers;
    LONG m_refs = 1;
};

// Creates a source per test and checks in TearDown that neither the source nor a reference to a
// sink survives it.
class ConnectionPointTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, platform::ComObject<EventSource>::CreateInstance(&m_source));
        // m_container takes the reference that keeps the object alive. m_source is a bare pointer,
        // good only while m_container or m_point is held.
        m_container = static_cast<IConnectionPointContainer*>(m_source);
        ASSERT_EQ(S_OK, m_container->FindConnectionPoint(DIID_DPlatformEvents, m_point.put()));
    }
    void TearDown() override {
        // The point counts on its owner, so both pointers must go before the source can be
        // destroyed and release the sinks still connected.
        m_point.reset();
        m_container.reset();
        EXPECT_EQ(0, g_liveSources);
        // Whatever was still connected went with the object.
        for (const auto& sink : m_sinks) EXPECT_EQ(1, sink->refs());
    }

    // A sink that outlives the object, as a host's does.
    Sink& MakeSink(const wchar_t* name, const IID* answers = &DIID_DPlatformEvents) {
        // Each sink is allocated separately, so the returned reference and the pointer held by the
        // source stay valid when the vector grows.
        m_sinks.push_back(std::make_unique<Sink>(name, &m_log, answers));
        return *m_sinks.back();
    }

    DWORD Advise(Sink& sink) {
        DWORD cookie = 0;
        EXPECT_EQ(S_OK, m_point->Advise(&sink, &cookie));
        return cookie;
    }
    void FireValue(LONG value) {
        Variant arg(value);
        // Fires member 1 with one argument and a place for the result; the other events in these
        // tests use member 2 without either.
        m_source->events.Fire(1, &arg, 1, true);
    }
    // Flattens the log to entries such as "a:7", so one comparison checks who was called, with
    // what and in which order.
    std::vector<std::wstring> Order() const {
        std::vector<std::wstring> names;
        for (const Received& r : m_log) names.push_back(r.sink + L":" + std::to_wstring(r.argument));
        return names;
    }

    platform::ComObject<EventSource>* m_source = nullptr;
    ComPtr<IConnectionPointContainer> m_container;
    ComPtr<IConnectionPoint> m_point;
    std::vector<Received> m_log;
    std::vector<std::unique_ptr<Sink>> m_sinks;
};

using Names = std::vector<std::wstring>;

TEST_F(ConnectionPointTest, EventsReachEverySinkInAdviseOrder) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    Advise(a);
    Advise(b);
    FireValue(7);
    m_source->events.Fire(2, nullptr, 0, false);
    // Each event reaches both sinks before the next one starts, and b is called although a's
    // Invoke returned E_FAIL. The -1 entries are the event without arguments.
    EXPECT_EQ((Names{L"a:7", L"b:7", L"a:-1", L"b:-1"}), Order());
    for (const Received& r : m_log) {
        EXPECT_EQ(LCID(LOCALE_USER_DEFAULT), r.lcid);
        EXPECT_EQ(DISPATCH_METHOD, r.flags);
        EXPECT_EQ(r.member == 1, r.gotResultPlace);
    }
}

TEST_F(ConnectionPointTest, ASinkUnadvisingItselfDuringAnEventLetsTheOthersHaveIt) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    DWORD cookieA = Advise(a);
    Advise(b);
    // Unadvises from inside Invoke, so the source must cope with its list changing during delivery
    // and must not hold a lock that this call needs.
    a.onEvent = [&] { EXPECT_EQ(S_OK, m_point->Unadvise(cookieA)); };
    FireValue(1);
    FireValue(2);
    // b still gets event 1 although a left the list just before b's turn; a stepping index into
    // the live list would have skipped it.
    EXPECT_EQ((Names{L"a:1", L"b:1", L"b:2"}), Order());
    // Nothing keeps the unadvised sink.
    EXPECT_EQ(1, a.refs());
}

TEST_F(ConnectionPointTest, ASinkUnadvisedByAnotherDuringAnEventGetsNoMore) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    Sink& c = MakeSink(L"c");
    Advise(a);
    DWORD cookieB = Advise(b);
    Advise(c);
    bool unadvised = false;
    a.onEvent = [&] {
        // cookieB is good for one Unadvise; without the guard the second event would repeat it and
        // fail the expectation.
        if (unadvised) return;
        unadvised = true;
        EXPECT_EQ(S_OK, m_point->Unadvise(cookieB));
    };
    FireValue(1);
    FireValue(2);
    // b was connected when event 1 began, yet b:1 is missing: delivery checks that each sink is
    // still connected just before calling it.
    EXPECT_EQ((Names{L"a:1", L"c:1", L"a:2", L"c:2"}), Order());
    EXPECT_EQ(1, b.refs());
}

TEST_F(ConnectionPointTest, ASinkAdvisedDuringAnEventWaitsForTheNext) {
    Sink& a = MakeSink(L"a");
    Sink& late = MakeSink(L"late");
    Advise(a);
    DWORD lateCookie = 0;
    a.onEvent = [&] {
        // A cookie is not zero once Advise has succeeded, so lateCookie also serves as the flag
        // that stops event 2 from advising again.
        if (lateCookie == 0) {
            EXPECT_EQ(S_OK, m_point->Advise(&late, &lateCookie));
        }
    };
    FireValue(1);
    FireValue(2);
    // No late:1 appears, so the sinks for an event are settled when it starts. Otherwise a sink
    // that advised others could prolong a delivery without end.
    EXPECT_EQ((Names{L"a:1", L"a:2", L"late:2"}), Order());
    EXPECT_EQ(S_OK, m_point->Unadvise(lateCookie));
}

// A dispinterface point accepts a sink that has just IDispatch, since its events go through
// Invoke. A dual point also requires the event interface itself.
TEST_F(ConnectionPointTest, OnlySinksThatCanTakeTheEventsConnect) {
    struct Case {
        const char* what;
        bool dualPoint;
        const IID* answers;
        bool answersDispatch;
        HRESULT expected;
    } cases[] = {
        {"dispinterface sink", false, &DIID_DPlatformEvents, true, S_OK},
        {"plain IDispatch sink for a dispinterface", false, nullptr, true, S_OK},
        {"sink without IDispatch", false, nullptr, false, CONNECT_E_CANNOTCONNECT},
        {"dual sink", true, &IID_IPlatformCalc, true, S_OK},
        {"plain IDispatch sink for a dual interface", true, nullptr, true, CONNECT_E_CANNOTCONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionPoint& point = c.dualPoint ? m_source->dualEvents : m_source->events;
        Sink sink(L"s", nullptr, c.answers);
        sink.answersDispatch = c.answersDispatch;
        // A recognisable non-zero start value, so the refused cases prove that Advise sets the
        // cookie to 0.
        DWORD cookie = 0xdead;
        EXPECT_EQ(c.expected, point.Advise(&sink, &cookie));
        if (SUCCEEDED(c.expected)) {
            EXPECT_NE(0u, cookie);
            EXPECT_EQ(S_OK, point.Unadvise(cookie));
        } else {
            EXPECT_EQ(0u, cookie);
        }
        // Holds for both outcomes: a refused Advise must also give back whatever its
        // QueryInterface calls took.
        EXPECT_EQ(1, sink.refs());
    }
    DWORD cookie = 0;
    EXPECT_EQ(E_POINTER, m_point->Advise(nullptr, &cookie));
}

TEST_F(ConnectionPointTest, CookiesAreNeverZeroNorSharedAndUnknownOnesAreRefused) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    Sink& c = MakeSink(L"c");
    Sink& d = MakeSink(L"d");
    DWORD ca = Advise(a), cb = Advise(b), cc = Advise(c);
    EXPECT_EQ(S_OK, m_point->Unadvise(cb));
    // Advised after b has left, when an implementation that reused freed slots might hand out b's
    // cookie again.
    DWORD cd = Advise(d);
    for (DWORD cookie : {ca, cb, cc, cd}) EXPECT_NE(0u, cookie);
    EXPECT_NE(ca, cb);
    EXPECT_NE(cb, cc);
    EXPECT_NE(ca, cc);
    EXPECT_NE(ca, cd);
    EXPECT_NE(cc, cd);

    // This also settles the one pair not compared above: had d received b's old cookie, the call
    // would succeed and disconnect d.
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_point->Unadvise(cb));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_point->Unadvise(0));
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_point->Unadvise(cd + 1000));
    for (DWORD cookie : {ca, cc, cd}) EXPECT_EQ(S_OK, m_point->Unadvise(cookie));
    for (Sink* s : {&a, &b, &c, &d}) EXPECT_EQ(1, s->refs());
}

TEST_F(ConnectionPointTest, EnumConnectionsListsASnapshotInAdviseOrder) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    DWORD ca = Advise(a), cb = Advise(b);
    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(S_OK, m_point->EnumConnections(connections.put()));
    // The enumerator already exists, so a must still be listed, with a live reference, though no
    // longer connected.
    EXPECT_EQ(S_OK, m_point->Unadvise(ca));

    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    // Three are requested and two exist: Next delivers both and reports the shortfall with
    // S_FALSE, so fetched has to be read to know how many slots are filled.
    EXPECT_EQ(S_FALSE, connections->Next(3, data, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(ca, data[0].dwCookie);
    EXPECT_TRUE(platform::SameObject(&a, data[0].pUnk));
    EXPECT_EQ(cb, data[1].dwCookie);
    EXPECT_TRUE(platform::SameObject(&b, data[1].pUnk));
    // Next gave the caller a reference per element. The temporary holder takes it over and
    // releases it at the end of the statement.
    for (ULONG i = 0; i < fetched; ++i) ComPtr<IUnknown>().attach(data[i].pUnk);  // released here

    // The snapshot holds references of its own; a is already unadvised, so its count falls to 1
    // once the enumerator is gone.
    connections.reset();
    EXPECT_EQ(1, a.refs());
    EXPECT_EQ(S_OK, m_point->Unadvise(cb));
    EXPECT_EQ(1, b.refs());
}

TEST_F(ConnectionPointTest, SinksAreHandedOutWithTheirOwnReferences) {
    Sink& a = MakeSink(L"a");
    Sink& b = MakeSink(L"b");
    DWORD ca = Advise(a);
    DWORD cb = Advise(b);
    {
        std::vector<ComPtr<IDispatch>> sinks = m_source->events.Sinks();
        ASSERT_EQ(2u, sinks.size());
        EXPECT_EQ(static_cast<IDispatch*>(&a), sinks[0].get());
        EXPECT_EQ(static_cast<IDispatch*>(&b), sinks[1].get());
        // Before this call a has three references: the test's, the connection's and the one in
        // sinks. Unadvise drops the second.
        EXPECT_EQ(S_OK, m_point->Unadvise(ca));
        EXPECT_EQ(2, a.refs());  // still held by the copy
    }
    EXPECT_EQ(1, a.refs());
    EXPECT_EQ(S_OK, m_point->Unadvise(cb));
}

TEST_F(ConnectionPointTest, ThePointIsPartOfItsContainer) {
    IID iid = IID_NULL;
    EXPECT_EQ(S_OK, m_point->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualIID(DIID_DPlatformEvents, iid));
    ComPtr<IConnectionPointContainer> owner;
    EXPECT_EQ(S_OK, m_point->GetConnectionPointContainer(owner.put()));
    EXPECT_TRUE(platform::SameObject(m_container.get(), owner.get()));
    ComPtr<IConnectionPoint> again;
    EXPECT_EQ(S_OK, m_point.try_query(again));
    EXPECT_EQ(m_point, again);
    // The point and its container are separate COM objects that share a lifetime, so a query on
    // the point does not reach the container.
    EXPECT_EQ(nullptr, m_point.query<IConnectionPointContainer>().get());

    ComPtr<IConnectionPoint> missing;
    EXPECT_EQ(CONNECT_E_NOCONNECTION, m_container->FindConnectionPoint(IID_IDispatch, missing.put()));
    EXPECT_EQ(nullptr, missing.get());

    // The point alone keeps its owner alive.
    owner.reset();
    again.reset();
    // With the container pointer and the copies gone, m_point holds the last reference. The calls
    // below would reach a destroyed object if the point kept a count of its own.
    m_container.reset();
    EXPECT_EQ(1, g_liveSources);
    EXPECT_EQ(S_OK, m_point->GetConnectionInterface(&iid));
}

TEST_F(ConnectionPointTest, EnumConnectionPointsFollowsRegistrationOrder) {
    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(S_OK, m_container->EnumConnectionPoints(points.put()));
    IConnectionPoint* got[3] = {};
    ULONG fetched = 0;
    // Asking for one more than exist shows both that the list ends after two and that Next says so
    // with S_FALSE.
    EXPECT_EQ(S_FALSE, points->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    IID first = IID_NULL, second = IID_NULL;
    got[0]->GetConnectionInterface(&first);
    got[1]->GetConnectionInterface(&second);
    EXPECT_TRUE(IsEqualIID(DIID_DPlatformEvents, first));
    EXPECT_TRUE(IsEqualIID(IID_IPlatformCalc, second));
    for (ULONG i = 0; i < fetched; ++i) ComPtr<IConnectionPoint>().attach(got[i]);  // released here

    // The enumerator keeps the object alive after the host let go of it.
    m_point.reset();
    // The points fetched above were released too, which leaves the enumerator as the sole holder.
    // It is a local, so the source is gone by the time TearDown counts.
    m_container.reset();
    EXPECT_EQ(1, g_liveSources);
}

// Each thread connects its own sink once per round and disconnects its latest connection in odd
// rounds, while events reach the sinks of all threads. The checks at the end look for lost or
// repeated connections and for leaked references.
TEST_F(ConnectionPointTest, AdviseUnadviseAndFireFromManyThreads) {
    constexpr int kThreads = 4, kRounds = 300;
    std::vector<std::vector<DWORD>> cookies(kThreads);
    std::vector<std::unique_ptr<Sink>> sinks;
    // No log is passed, because several threads may be inside one sink's Invoke and the vector of
    // received events has no lock.
    for (int t = 0; t < kThreads; ++t) sinks.push_back(std::make_unique<Sink>(L"t", nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                DWORD cookie = 0;
                // Each thread writes to its own inner vector, and the outer one was sized
                // beforehand, so this bookkeeping needs no lock.
                if (m_source->events.Advise(sinks[t].get(), &cookie) == S_OK) cookies[t].push_back(cookie);
                FireValue(i);
                // The cookie is dropped only after Unadvise accepts it; a refused one would stay
                // and upset the total below.
                if (i % 2 && !cookies[t].empty() && m_source->events.Unadvise(cookies[t].back()) == S_OK)
                    cookies[t].pop_back();
            }
        });
    }
    // All threads must finish before their cookies are read and before the sinks and the source
    // are used from here.
    for (std::thread& thread : threads) thread.join();

    std::vector<DWORD> all;
    for (const auto& list : cookies) all.insert(all.end(), list.begin(), list.end());
    // Sorting puts equal cookies side by side, so a search for adjacent equals finds any that was
    // handed out twice.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
    // A thread adds 300 connections and removes 150, one in each odd round, so four threads leave
    // 600.
    EXPECT_EQ(size_t(kThreads * kRounds / 2), all.size());
    for (DWORD cookie : all) EXPECT_EQ(S_OK, m_point->Unadvise(cookie));
    // Whatever references the deliveries took for their calls must be returned as well, not just
    // those of the connections.
    for (const auto& sink : sinks) EXPECT_EQ(1, sink->refs());
}

}  // namespace

namespace {

// A point for a vtable interface: sinks are reached through that interface, and a
// sink that only answers IDispatch cannot connect.
class NotifySource : public platform::ConnectionPointContainerImpl, public platform::ComObjectRoot {
public:
    BEGIN_INTERFACE_TABLE(NotifySource)
    INTERFACE_ENTRY(IConnectionPointContainer)
    END_INTERFACE_TABLE()
    NotifySource() : notify(this, IID_IPropertyNotifySink, platform::SinkKind::Custom) {}
    HRESULT FinalConstruct() { return AddConnectionPoint(&notify); }
    ConnectionPoint notify;
};

// Offers IPropertyNotifySink and no IDispatch, so a call can reach it through the vtable interface
// alone. The count is a plain increment, as a single thread uses it.
class NotifySink : public IPropertyNotifySink {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyNotifySink)) {
            *out = static_cast<IPropertyNotifySink*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(OnChanged)(DISPID id) override {
        changed.push_back(id);
        return S_OK;
    }
    STDMETHOD(OnRequestEdit)(DISPID) override { return S_OK; }
    std::vector<DISPID> changed;
    ULONG refs = 1;
};

TEST(CustomConnectionPoint, SinksAreCalledThroughTheEventInterface) {
    platform::ComObject<NotifySource>* source = nullptr;
    ASSERT_EQ(S_OK, platform::ComObject<NotifySource>::CreateInstance(&source));
    // Takes the reference that keeps the new source alive; source stays a bare pointer and must
    // not be used after the resets below.
    ComPtr<IConnectionPointContainer> container(static_cast<IConnectionPointContainer*>(source));
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()));

    NotifySink sink;
    // The opposite kind of sink: it answers IDispatch but not the point's interface, and the point
    // has to refuse it.
    Sink dispatchOnly(L"dispatch", nullptr, nullptr);
    DWORD cookie = 0, refused = 0;
    ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
    EXPECT_EQ(CONNECT_E_CANNOTCONNECT, point->Advise(&dispatchOnly, &refused));

    // SinksOf hands out the sinks typed as the event interface, and the caller makes the calls
    // itself; Fire is not involved.
    for (const auto& s : source->notify.SinksOf<IPropertyNotifySink>()) s->OnChanged(-800);
    EXPECT_EQ(std::vector<DISPID>{-800}, sink.changed);
    // Sinks lists IDispatch pointers, and a custom point has none to offer even with a sink
    // connected.
    EXPECT_TRUE(source->notify.Sinks().empty());

    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    point.reset();
    container.reset();
    // The sink was unadvised and the source released, so just the test's own reference may remain.
    EXPECT_EQ(1u, sink.refs);
}

}  // namespace
