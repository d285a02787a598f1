/*
 * Calls the listener of a signed-in client directly and checks what comes out at the resolver, the
 * request trackers and the UI thread. The fake server serves only the sign-in; the events under
 * test are made by the tests themselves. Each one is delivered inside onIo, which runs it on the
 * io thread and waits, and then settle or pumpUntil lets the main thread take what was posted to
 * it. The resolver is replaced by one that counts its requests, so a test can tell a task that ran
 * from one that is still waiting.
 */
#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {
namespace listener_test {

using UCC::UI::NetClient;
using UCC::UI::Resolver;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;

// A resolver that counts the resolve requests it would send and never gets an answer, so a task that needs
// an unknown chat stays waiting where it was put.
class CountingResolver : public UCC::UI::DefaultResolver {
public:
    using DefaultResolver::DefaultResolver;
    // Returning true reports the request as sent although nothing leaves the client, so the chat
    // stays unresolved for the rest of the test.
    bool doResolve() override {
        ++sent;
        return true;
    }
    void cancelRequest() override {}
    // A plain int, so tests read it through resolvesSent(), which does so on the io thread.
    int sent = 0;
};

class ListenerClient : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    Resolver* io_createResolver(NetClient* netClient) override { return new CountingResolver(netClient); }
    // Counts each hand-over to the UI thread and then passes it on unchanged, so behaviour stays
    // that of the base client.
    void ioPostUICall(const boost::function<void()>& call) override {
        ++uiCalls;
        TestUIClient::ioPostUICall(call);
    }
    // Adds 1 to the base client's counter when the call comes on any thread but the main one, so a
    // test can check the thread after the fact.
    void onSubscriptionUpdated(uint64_t id, uint64_t version) override {
        offMainThread += !mainloop::isMainThread();
        subscriptions.emplace_back(id, version);
    }
    std::vector<std::pair<uint64_t, uint64_t>> subscriptions;
    // Atomic because it is raised wherever a call is posted, while the test resets and reads it on
    // the main thread.
    std::atomic<int> uiCalls{0};
};

// The listener that the network client handed to its chat client, driven on the io thread as the chat client
// drives it, on a session signed in to a local chat service.
class ListenerTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<ListenerClient>(team.ioService());
        client->init(0, "", false);
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        client->connect(info, false);
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 1; }));
        // Lets the rest of the sign-in run out, so its requests and UI calls are not mistaken for
        // those of the test.
        settle();
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    // Runs fn on the io thread and blocks the caller until it is done, so fn must not wait for
    // work on the main thread. A timeout fails the test, but ASSERT leaves only this helper and
    // the caller goes on.
    void onIo(const std::function<void()>& fn) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            fn();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    ListenerClient& ui() { return static_cast<ListenerClient&>(*client); }
    UCC::Client::Listener* listener() { return client->netClient()->client()->impl()->listener(); }
    // The cast holds because ListenerClient::io_createResolver makes a CountingResolver each time.
    // Call it from within onIo, as the tests do.
    CountingResolver* resolver() { return static_cast<CountingResolver*>(client->netClient()->io_resolver4chn(0)); }
    int resolvesSent() {
        int sent = 0;
        onIo([&] { sent = resolver()->sent; });
        return sent;
    }

    // The lambda is called at once; it lets the options be changed inside a member initialiser.
    FakeChatServer server{[] {
        FakeChatServer::Options o;
        o.loginTwoSteps = true;
        return o;
    }()};
};

UCC::UserChatID privateChat(uint64_t peer) { return UCC::UserChatID{UCP::ChatID(kMe, peer), kMe}; }

TEST_F(ListenerTest, EventsOfAHistorySyncPassTheLockedResolverAndLiveOnesWait) {
    struct Case {
        const char* name;
        bool sync;
        std::function<void(UCC::Client::Listener*, const UCC::UserChatID&)> deliver;
    };
    // Each of these three helpers returns a delivery function for one kind of event, with the sync
    // and loaded flags both set from the same argument. A live and a synced case thus differ in
    // nothing else but the chat they name.
    auto message = [](bool sync) {
        return [sync](UCC::Client::Listener* l, const UCC::UserChatID& chat) {
            RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage, false);
            m->chat = chat;
            m->sender = kPeer;
            // Puts 100 in the upper 32 bits of the stamp and leaves the lower half zero.
            m->timeStamp = uint64_t(100) << 32;
            m->sync = sync;
            m->loaded = sync;
            l->uccChatMessage(0, m);
        };
    };
    auto join = [](bool sync) {
        return [sync](UCC::Client::Listener* l, const UCC::UserChatID& chat) {
            UCC::RoomJoinInfo info;
            info.chat = chat;
            info.member = kPeer;
            info.actor = kPeer;
            info.sync = info.loaded = sync;
            l->uccRoomJoined(0, info);
        };
    };
    auto kick = [](bool sync) {
        return [sync](UCC::Client::Listener* l, const UCC::UserChatID& chat) {
            UCC::RoomKickInfo info;
            info.chat = chat;
            info.member = kPeer;
            info.actor = kPeer;
            info.sync = info.loaded = sync;
            l->uccRoomKick(0, info);
        };
    };
    const std::vector<Case> cases = {
        {"live message", false, message(false)}, {"synced message", true, message(true)},
        {"live join", false, join(false)},       {"synced join", true, join(true)},
        {"live leave", false, kick(false)},      {"synced leave", true, kick(true)},
    };
    uint64_t peer = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Locked as after a lost connection; each case names a chat of its own that nobody knows yet.
        onIo([&] { resolver()->onClientDisconnected(); });
        // The counter runs on across the cases, so each case compares with the value taken just
        // before its own event.
        const int before = resolvesSent();
        // The six cases use peers 3001 to 3006. A chat named twice might already have been asked
        // for, and then a task that ran would look like one that waited.
        onIo([&] { c.deliver(listener(), privateChat(++peer)); });
        settle();
        // A task that runs asks the service for the chat it names; one that waits asks nothing.
        EXPECT_EQ(resolvesSent() > before, c.sync);
    }
}

TEST_F(ListenerTest, ChatConfigurationChangesAKnownChatsFlagsAndSkipsAnUnknownOne) {
    const UCC::UserChatID known = privateChat(kPeer);
    onIo([&] {
        // Gives the resolver a record of the chat. It never gets resolved here, yet findChat
        // returns it, which is enough for the configuration to be applied.
        resolver()->requestChat(known, 0, false);
        listener()->uccChatConfig(0, known, 0x24);
    });
    // A separate io step, because the change may be applied by a task that runs only after the
    // step that delivered it.
    onIo([&] {
        UCC::UI::AChatInfo* info = resolver()->findChat(known);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->info.userFlags, 0x24u);
    });

    LogCapture log;
    const UCC::UserChatID unknown = privateChat(4444);
    onIo([&] { listener()->uccChatConfig(0, unknown, 0x24); });
    // The lookup for the unknown chat must not leave a record behind either.
    onIo([&] { EXPECT_EQ(resolver()->findChat(unknown), nullptr); });
    // The log names the chat in hexadecimal and the user in decimal: 3E9 is 1001, 115C is 4444,
    // and 1001 follows the at sign.
    EXPECT_TRUE(log.contains(Log::DBG, "UCC::UI ignore ChatConfig for not loaded chat P:3E9:115C@1001"));
}

TEST_F(ListenerTest, ARequestsEndLowersTheBusyCountOnlyAfterWhatTheIoThreadHadQueued) {
    ASSERT_EQ(client->ioCount(), 0u);
    // Drops the busy changes recorded during sign-in, so the list compared below holds only those
    // of request 7.
    client->io.clear();
    std::vector<size_t> seenByEarlierWork;
    onIo([&] { listener()->onRequestStarted(7); });
    settle();
    EXPECT_EQ(client->ioCount(), 1u);
    EXPECT_EQ(client->io, (std::vector<bool>{true}));
    onIo([&] {
        // Work the io thread had queued before the end reports to the UI thread first.
        NetClient* net = client->netClient();
        // This work is queued behind the running step, so the end of request 7 is reported before
        // it runs. It must still see a count of 1, which means the end itself has to queue up
        // behind it. The pointer net is copied because the step's locals are gone by then.
        boost::asio::post(team.ioService(),
                          [&, net] { net->io_post2ui(0, [&] { seenByEarlierWork.push_back(client->ioCount()); }); });
        listener()->onRequestFinished(7);
    });
    settle();
    EXPECT_EQ(seenByEarlierWork, (std::vector<size_t>{1}));
    EXPECT_EQ(client->ioCount(), 0u);
    EXPECT_EQ(client->io, (std::vector<bool>{true, false}));
}

TEST_F(ListenerTest, ABurstOfRequestsReachesTheUIThreadInAFewHandOversWithItsBusyCountInOrder) {
    constexpr uint32_t kBurst = 300;
    constexpr uint32_t kFirstCookie = 900;
    std::vector<uint32_t> stamped;
    std::vector<size_t> busyAtStamp;
    // The trackers are registered for cookies 900 to 1199 before any stamp comes. Each notes its
    // cookie and the busy count at that moment, which gives the order and the timing in one pass.
    for (uint32_t cookie = kFirstCookie; cookie < kFirstCookie + kBurst; ++cookie)
        client->netClient()->ui_rtm()->putRequestTracker(
            new UCC::UI::F1RequestTracker(cookie, [&, cookie](const UCC::ProgressStatus&) {
                stamped.push_back(cookie);
                busyAtStamp.push_back(client->ioCount());
            }));
    settle();
    client->io.clear();
    ui().uiCalls = 0;
    // As the transport drives a burst: every request starts, then the stamps come, each before its request's end.
    int tasksMade = 0;
    onIo([&] {
        // The difference in the object count is taken within one io step, so it counts the tasks
        // this burst created before any of them is run and freed.
        const int tasksBefore = UCC::UI::ResolvTask::s_objectsCount.load();
        for (uint32_t cookie = kFirstCookie; cookie < kFirstCookie + kBurst; ++cookie)
            listener()->onRequestStarted(cookie);
        for (uint32_t cookie = kFirstCookie; cookie < kFirstCookie + kBurst; ++cookie) {
            UCC::ProgressStatus status;
            status.status = UCC::ProgressStatus::Done;
            // The cookie in the lower 32 bits gives each request a time of its own, all within the
            // same upper half.
            status.time = (uint64_t(100) << 32) | cookie;
            listener()->uccChatMessageProgress(0, cookie, status);
            listener()->onRequestFinished(cookie);
        }
        // None has run yet: the resolver runs its tasks once this turn ends.
        tasksMade = UCC::UI::ResolvTask::s_objectsCount.load() - tasksBefore;
    });
    ASSERT_TRUE(pumpUntil([&] { return stamped.size() == kBurst && client->ioCount() == 0; }));
    // The wait above ends at the 300th stamp; settling shows whether any stamp is delivered twice.
    settle();
    std::vector<uint32_t> inOrder(kBurst);
    for (uint32_t i = 0; i < kBurst; ++i) inOrder[i] = kFirstCookie + i;
    EXPECT_EQ(stamped, inOrder);
    // Every stamp is seen while its request still counts as busy, the first while every request of the burst does.
    EXPECT_EQ(std::count(busyAtStamp.begin(), busyAtStamp.end(), 0u), 0);
    ASSERT_FALSE(busyAtStamp.empty());
    // The first stamp sees 300, so no end has overtaken it and all starts were counted before it.
    EXPECT_EQ(busyAtStamp.front(), kBurst);
    // The busy state turns on once and off once for the whole burst, not once per request.
    EXPECT_EQ(client->io, (std::vector<bool>{true, false}));
    // The burst has 600 starts and ends besides its stamps, so a bound of 8 holds only if many of
    // them share one hand-over.
    EXPECT_LE(ui().uiCalls.load(), 8);
    // The stamps crossed in shared tasks.
    EXPECT_LE(tasksMade, int(kBurst / UCC::UI::RequestTrackerTask::kMaxStatuses + 1));
}

// A stamp that comes behind another event waits behind it: a live message naming a chat the resolver has not
// found yet holds back the stamps after it, never those before.
TEST_F(ListenerTest, StampsKeepTheirPlaceAroundAnEventThatWaitsForItsChat) {
    // Three more than one task can hold, so the stamps ahead of the message need at least two
    // tasks and their order across tasks is tested too.
    constexpr uint32_t kBefore = UCC::UI::RequestTrackerTask::kMaxStatuses + 3;
    constexpr uint32_t kFirstCookie = 700;
    std::vector<uint32_t> stamped;
    // The loop includes its upper bound: the one extra tracker is for the stamp sent after the
    // message. If that stamp got through, its cookie would show up in stamped.
    for (uint32_t cookie = kFirstCookie; cookie <= kFirstCookie + kBefore; ++cookie)
        client->netClient()->ui_rtm()->putRequestTracker(new UCC::UI::F1RequestTracker(
            cookie, [&, cookie](const UCC::ProgressStatus&) { stamped.push_back(cookie); }));
    settle();
    auto stamp = [&](uint32_t cookie) {
        UCC::ProgressStatus status;
        status.status = UCC::ProgressStatus::Done;
        status.time = (uint64_t(100) << 32) | cookie;
        listener()->uccChatMessageProgress(0, cookie, status);
    };
    // Everything is delivered in one io step, so the order of the calls alone decides each event's
    // place.
    onIo([&] {
        for (uint32_t cookie = kFirstCookie; cookie < kFirstCookie + kBefore; ++cookie) stamp(cookie);
        RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage, false);
        m->chat = privateChat(4242);
        m->sender = 4242;
        m->timeStamp = uint64_t(100) << 32;
        listener()->uccChatMessage(0, m);
        stamp(kFirstCookie + kBefore);
    });
    ASSERT_TRUE(pumpUntil([&] { return stamped.size() >= kBefore; }));
    // The stamp behind the message gets time to arrive wrongly; the exact comparison below would
    // then fail on its extra cookie.
    settle();
    std::vector<uint32_t> before(kBefore);
    for (uint32_t i = 0; i < kBefore; ++i) before[i] = kFirstCookie + i;
    EXPECT_EQ(stamped, before);
    // Without this, a message that was simply dropped could not be told from one that waits. A
    // request sent shows that its task was reached and asked for the chat.
    EXPECT_GT(resolvesSent(), 0) << "the message waits for its chat";
}

TEST_F(ListenerTest, ASubscriptionChangeReachesTheUIClientOnTheMainThread) {
    // Delivered on the io thread, so reaching the UI client on the main thread takes a real change
    // of thread.
    onIo([&] { listener()->uccOnSubscriptionUpdated(55, 9); });
    settle();
    EXPECT_EQ(ui().subscriptions, (std::vector<std::pair<uint64_t, uint64_t>>{{55, 9}}));
    // Checked along with the recorded pair, since a count of 0 alone would also hold if the call
    // had never come.
    EXPECT_EQ(ui().offMainThread, 0);
}

}  // namespace listener_test
}  // namespace cvn::testing
