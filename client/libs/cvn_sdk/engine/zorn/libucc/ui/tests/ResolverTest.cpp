/*
 * Checks how a resolver queues tasks, holds them until the chats and users they need are resolved,
 * and merges the service's answers into the objects it keeps. A test signs in to a fake chat
 * server, puts tasks in through onIo, which runs code on the io thread, then pumps or settles the
 * queues before it reads the shared TaskLog. One group of tests replaces the sending of requests
 * with a scripted resolver and plays failures and answers by hand; the other keeps the real
 * resolver and answers its packets from the server. Retries run on a test clock, so time passes
 * only when a test advances it. The merge tests feed hand-built records straight to the loading
 * and merging functions.
 */
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_libucc_ui/UCC/UI/TouchChatTask.h"
#include "cvn_testing/FakeChatServer.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace cvn::testing {
namespace {

using UCC::UI::NetClient;
using UCC::UI::Resolver;

// What the tasks saw, each side written only on its own thread and read by the test after a rendezvous.
struct TaskLog {
    // Holds aborted tasks as well as run ones, the former as "abort <name>", so one list shows
    // both what happened to the queue and in which order.
    std::vector<std::string> io;
    std::vector<std::string> ui;
    // Counted rather than asserted in the task, so the test can check it once after the run; it
    // must stay 0.
    int offMainThread = 0;
};

// A task that writes down what the resolver does with it. Tests create it with new and never
// delete it, so the resolver it is put into has to let go of it, whether it runs, throws or is
// aborted. The log is held by reference and must outlive the task and its posted calls.
class RecordingTask : public UCC::UI::ResolvTask {
public:
    // PostsAfter: its io part also hands the UI thread a call of its own after its UI part.
    enum Kind { Ready, NeverReady, Throws, PostsAfter };
    RecordingTask(TaskLog& log, std::string name, Kind kind = Ready)
        : m_log(log), m_name(std::move(name)), m_kind(kind) {}

    // Only NeverReady holds the queue; a Throws task counts as ready, because it has to reach
    // io_exec to fail there.
    bool isReady(Resolver*) override { return m_kind != NeverReady; }
    void io_exec(NetClient* netClient, Resolver* resolver) override {
        // Logged before the throw, so a failing task still leaves its name in the io list, while
        // the skipped base call means that its UI part is never handed over.
        m_log.io.push_back(m_name);
        if (m_kind == Throws) throw std::runtime_error("task failed");
        // The base call hands over the UI part, and PostsAfter posts its own call only after it.
        // With the two swapped, "b after" could not be expected behind "b@1001". The posted lambda
        // copies the name, since it may run when the task is gone, but points at the log.
        ResolvTask::io_exec(netClient, resolver);
        if (m_kind == PostsAfter)
            netClient->io_post2ui(0, [log = &m_log, name = m_name] { log->ui.push_back(name + " after"); });
    }
    void ui_exec(NetClient*, uint64_t uid) override {
        m_log.offMainThread += !mainloop::isMainThread();
        // The user id goes into the entry, so that the expected "a@1001" also proves for which
        // signed-in user the part ran.
        m_log.ui.push_back(m_name + "@" + std::to_string(uid));
    }
    void io_abort() override { m_log.io.push_back("abort " + m_name); }
    std::string io_info() override { return m_name; }

private:
    TaskLog& m_log;
    const std::string m_name;
    const Kind m_kind;
};

// A resolver whose requests the test answers itself.
class ScriptedResolver : public UCC::UI::DefaultResolver {
public:
    using DefaultResolver::DefaultResolver;
    // Sends nothing and only counts, also when canSend is false. No answer will come by itself, so
    // the test has to call onResolveRequestFailed or onResolveRequestDone to move the cycle on.
    bool doResolve() override {
        ++sent;
        return canSend;
    }
    // Does not call the base and touches no flag, so a cleared RequestInFlight after a disconnect
    // is the work of the resolver around this call.
    void cancelRequest() override { ++cancelled; }

    // Read by doResolve on the io thread, so tests change it through onIo; false plays a request
    // that cannot be started.
    bool canSend = true;
    int sent = 0;
    int cancelled = 0;
};

class ScriptedResolverClient : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    // The override decides the type behind mainResolver() for this client, which is what the cast
    // in scripted() relies on.
    UCC::UI::Resolver* io_createResolver(NetClient* netClient) override { return new ScriptedResolver(netClient); }
};

UCC::ConnectionInfo signIn(uint16_t port) {
    UCC::ConnectionInfo info;
    info.url = "ws://127.0.0.1:" + std::to_string(port) + "/4u";
    info.registeredUser = true;
    info.login = "ann";
    info.password = "secret-pw";
    return info;
}

// Common ground of the resolver tests. A derived fixture picks the client by setting
// scriptedResolver and clientOptions before it calls this SetUp, since they are read there once;
// later changes have no effect. clientOptions reach only the plain TestUIClient, not the scripted
// one.
class ResolverTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        // The io threads must be running before the client is built on their service, as init and
        // the later onIo calls depend on posted work being carried out.
        team.start();
        team.wait4Run();
        if (scriptedResolver)
            client = std::make_unique<ScriptedResolverClient>(team.ioService());
        else
            client = std::make_unique<TestUIClient>(team.ioService(), clientOptions);
        client->init(0, "", false);
    }
    void TearDown() override {
        // The base goes first, while the setting still holds for the client it takes down. The
        // setting is static, so without the reset it would carry over into later tests of the same
        // process.
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    void connectAndWaitEstablished() {
        client->connect(signIn(server.port()), false);
        // Waits for exactly one Established, so this helper fits the first connection of a test
        // only. A test that reconnects calls connect itself and waits for a count of 2. A failed
        // ASSERT here leaves just the helper; the calling test goes on.
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 1; }));
        settle();
    }
    // Runs the function on the io thread and waits for it.
    void onIo(const std::function<void()>& fn) {
        std::promise<void> done;
        // Capturing by reference works because the caller blocks until done is set, and that
        // hand-over also lets the test read locals that fn wrote. Calling onIo from within fn
        // would wait for work queued behind itself. An ASSERT that fails in fn leaves only fn:
        // done is still set and the test body continues.
        boost::asio::post(team.ioService(), [&] {
            fn();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    Resolver* mainResolver() { return client->netClient()->io_resolver4chn(0); }
    // The cast is unchecked and holds only while scriptedResolver is true; fixtures that switch to
    // the real resolver must not call it.
    ScriptedResolver* scripted() { return static_cast<ScriptedResolver*>(mainResolver()); }
    size_t errorCount(uint32_t code) const { return std::count(client->errors.begin(), client->errors.end(), code); }

    static FakeChatServer::Options serverOptions() {
        FakeChatServer::Options o;
        o.loginTwoSteps = true;  // the signed-in state, with the user id, comes before the session
        return o;
    }

    bool scriptedResolver = true;
    uint32_t clientOptions = 0;
    FakeChatServer server{serverOptions()};
    TaskLog log;
};

TEST_F(ResolverTest, ActiveTasksRunInArrivalOrderIoPartBeforeUIPart) {
    connectAndWaitEstablished();
    onIo([&] {
        mainResolver()->putActiveTask(new RecordingTask(log, "a"));
        mainResolver()->putActiveTask(new RecordingTask(log, "fails", RecordingTask::Throws));
        mainResolver()->putActiveTask(new RecordingTask(log, "b"));
    });
    settle();
    // The failing task is dropped and the queue goes on.
    EXPECT_EQ(log.io, (std::vector<std::string>{"a", "fails", "b"}));
    // "fails" is missing here though it stands in the io list, because it threw before its UI part
    // was handed over. "b" behind it shows that the exception did not stop the run.
    EXPECT_EQ(log.ui, (std::vector<std::string>{"a@1001", "b@1001"}));
    EXPECT_EQ(log.offMainThread, 0);
    EXPECT_TRUE(client->errors.empty());
}

// The UI parts of a run go over together, yet a call handed over in the middle of the run still comes after the
// UI parts handed over before it.
TEST_F(ResolverTest, ACallHandedOverDuringARunComesAfterTheUIPartsBeforeIt) {
    connectAndWaitEstablished();
    onIo([&] {
        mainResolver()->putActiveTask(new RecordingTask(log, "a"));
        mainResolver()->putActiveTask(new RecordingTask(log, "b", RecordingTask::PostsAfter));
        mainResolver()->putActiveTask(new RecordingTask(log, "c"));
    });
    settle();
    // "b after" is posted while the run is still going on. If the UI parts were collected and
    // handed over only at the end of the run, it would come out ahead of "a@1001"; so what has
    // been collected must go over before a call posted in between.
    EXPECT_EQ(log.ui, (std::vector<std::string>{"a@1001", "b@1001", "b after", "c@1001"}));
}

TEST_F(ResolverTest, TasksWaitWhileLockedAndRunInOrderOncePersonaIsReady) {
    connectAndWaitEstablished();
    // The main persona was ready at once on this first connection; locked again as by a lost connection.
    EXPECT_TRUE(client->isReady());
    // Only the resolver is told of a disconnect; the connection itself stays up. That is why
    // io_onPersonaReady alone can unlock it further down, without a second sign-in.
    onIo([&] { mainResolver()->onClientDisconnected(); });
    onIo([&] {
        EXPECT_TRUE(mainResolver()->flags() & Resolver::Locked);
        mainResolver()->putTask(new RecordingTask(log, "q1"));
        mainResolver()->putTask(new RecordingTask(log, "q2"));
    });
    settle();
    EXPECT_TRUE(log.io.empty());
    // Another persona being ready unlocks nothing here.
    onIo([&] { client->netClient()->io_onPersonaReady(4242); });
    settle();
    EXPECT_TRUE(log.io.empty());
    onIo([&] {
        // Unlocking and putting "after" happen in one io call, the moment at which a new task
        // could overtake the waiting ones. It has to line up behind q1 and q2.
        client->netClient()->io_onPersonaReady(1001);
        mainResolver()->putTask(new RecordingTask(log, "after"));
    });
    settle();
    EXPECT_EQ(log.io, (std::vector<std::string>{"q1", "q2", "after"}));
    EXPECT_EQ(log.ui, (std::vector<std::string>{"q1@1001", "q2@1001", "after@1001"}));
}

TEST_F(ResolverTest, TaskThatCanNeverRunEndsTheSessionWithOneError) {
    connectAndWaitEstablished();
    onIo([&] {
        // This task asks for no chat or user, so there is no answer that could ever make it ready.
        // Waiting would block the queue for good, hence the resolver is expected to end the
        // session instead, and to report that once even though a second task waits too.
        mainResolver()->putActiveTask(new RecordingTask(log, "stuck", RecordingTask::NeverReady));
        mainResolver()->putActiveTask(new RecordingTask(log, "behind"));
    });
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    EXPECT_EQ(errorCount(0x10005), 1u);
    // Nothing ran; the disconnect dropped both.
    EXPECT_EQ(log.io, (std::vector<std::string>{"abort stuck", "abort behind"}));
    EXPECT_TRUE(log.ui.empty());
}

TEST_F(ResolverTest, TaskPutWithoutSessionIsAbortedAndAfterCloseIsDropped) {
    connectAndWaitEstablished();
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    RefObj::Ptr<Resolver> kept;
    onIo([&] {
        // A reference of the test's own keeps the resolver usable after client->destroy(), so that
        // a task can be put into a closed one.
        kept = RefObj::Ptr<Resolver>(mainResolver(), true);
        EXPECT_EQ(kept->flags() & Resolver::Locked, Resolver::Locked);
        kept->putActiveTask(new RecordingTask(log, "late"));
    });
    EXPECT_EQ(log.io, (std::vector<std::string>{"abort late"}));

    // Taken before the close and compared at the end: the equal count shows that the "closed" task
    // was deleted, although it left no "abort" entry. A put without a session calls io_abort, a
    // put after the close does not.
    const int before = UCC::UI::ResolvTask::s_objectsCount.load();
    client->destroy();
    onIo([&] {
        kept->putTask(new RecordingTask(log, "closed"));
        // Released on the io thread, after the last put, so that the resolver is not let go on the
        // test's thread.
        kept.reset();
    });
    settle();
    EXPECT_EQ(log.io, (std::vector<std::string>{"abort late"}));
    EXPECT_EQ(UCC::UI::ResolvTask::s_objectsCount.load(), before);
    EXPECT_TRUE(log.ui.empty());
}

// The resolve cycle as runTasks starts it when objects wait for details.
class ResolveCycleTest : public ResolverTest {
protected:
    void startCycle() {
        onIo([&] {
            // startResolveRequest expects the busy count to be raised already, as its usual caller
            // does. The cycle's end lowers it again, so the tests expect ioCount 1 during a cycle
            // and 0 after an answer, a final failure or a disconnect. Without this line the count
            // would not balance.
            client->netClient()->io_incIO();
            mainResolver()->startResolveRequest();
        });
        settle();
    }
    void failRequest(uint32_t code, const std::string& text) {
        // Plays the failure answer that the scripted request never gets. The settle that follows
        // lets the resolver arm its retry timer before a test moves the clock; a timer armed later
        // would count from the later time.
        onIo([&] { mainResolver()->onResolveRequestFailed(code, text); });
        settle();
    }
};

TEST_F(ResolveCycleTest, ThreeFailuresFifteenHundredMsApartThenOneErrorAndDisconnect) {
    connectAndWaitEstablished();
    startCycle();
    EXPECT_EQ(client->ioCount(), 1u);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        failRequest(404, "no such chat");
        // One millisecond short of the 1500 ms pause, so a retry that comes early is caught as
        // well as one that is missing. Traced: startCycle sends request 1; after the first failure
        // sent is still 1 at 1499 ms and 2 at 1500 ms; after the second it goes from 2 to 3 in the
        // same way.
        clock.advance(1499);
        settle();
        onIo([&] { EXPECT_EQ(scripted()->sent, attempt); });
        clock.advance(1);
        settle();
        onIo([&] { EXPECT_EQ(scripted()->sent, attempt + 1); });
    }
    failRequest(404, "no such chat");
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    EXPECT_EQ(errorCount(404), 1u);
    EXPECT_EQ(client->errors.size(), 1u);
    EXPECT_EQ(client->ioCount(), 0u);
    // Far beyond the pause between attempts: sent staying at 3 proves that the third failure armed
    // no further timer.
    clock.advance(10000);
    settle();
    onIo([&] { EXPECT_EQ(scripted()->sent, 3); });
}

TEST_F(ResolveCycleTest, AnswerEndsTheCycleAndResetsRetries) {
    connectAndWaitEstablished();
    startCycle();
    failRequest(7, "busy");
    clock.advance(1500);
    settle();
    onIo([&] {
        EXPECT_EQ(scripted()->sent, 2);
        // The answer comes after one failure and one retry, so retryCount is not 0 by default
        // here. Had it been kept, a later cycle would get fewer attempts.
        mainResolver()->onResolveRequestDone();
        EXPECT_EQ(mainResolver()->retryCount(), 0u);
        EXPECT_FALSE(mainResolver()->flags() & Resolver::RequestInFlight);
    });
    settle();
    EXPECT_EQ(client->ioCount(), 0u);
    EXPECT_TRUE(client->errors.empty());
    EXPECT_EQ(client->count(UCC::Disconnected), 0u);
}

TEST_F(ResolveCycleTest, DisconnectDuringRetryWaitCancelsTheRetry) {
    connectAndWaitEstablished();
    startCycle();
    failRequest(7, "busy");
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    // More than three times the 1500 ms pause, so a retry that survived the disconnect would have
    // raised sent to 2. The failure with code 7 is not reported either, since only the last failed
    // attempt ends in an error.
    clock.advance(5000);
    settle();
    onIo([&] {
        EXPECT_EQ(scripted()->sent, 1);
        EXPECT_EQ(mainResolver()->retryCount(), 0u);
    });
    EXPECT_EQ(client->ioCount(), 0u);
    EXPECT_EQ(errorCount(7), 0u);
}

TEST_F(ResolveCycleTest, DisconnectWithRequestInFlightCancelsIt) {
    connectAndWaitEstablished();
    startCycle();
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    onIo([&] {
        // Exactly one cancel is expected. The flag has to be cleared by the resolver, because the
        // scripted cancelRequest only counts; a flag left set would make the late failure below
        // look like one of a live request.
        EXPECT_EQ(scripted()->cancelled, 1);
        EXPECT_FALSE(mainResolver()->flags() & Resolver::RequestInFlight);
        // The late failure of the cancelled request brings no retry.
        mainResolver()->onResolveRequestFailed(7, "late");
        EXPECT_EQ(mainResolver()->retryCount(), 0u);
    });
    EXPECT_EQ(client->ioCount(), 0u);
}

TEST_F(ResolveCycleTest, RequestThatCannotStartEndsTheSession) {
    connectAndWaitEstablished();
    // Set before startCycle, so that the very first request is refused. No retry is expected in
    // this case: the session ends with one error and the flag is not left behind.
    onIo([&] { scripted()->canSend = false; });
    startCycle();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    EXPECT_EQ(errorCount(0x10005), 1u);
    onIo([&] { EXPECT_FALSE(mainResolver()->flags() & Resolver::RequestInFlight); });
}

// A task about one chat: it waits until the chat is resolved.
class ChatTask : public RecordingTask {
public:
    ChatTask(TaskLog& log, std::string name, const UCC::UserChatID& id)
        : RecordingTask(log, std::move(name)), m_id(id) {}
    // The resolver's object is remembered and asked again in isReady. Until this has run, m_chat
    // is null and the task counts as not ready.
    void requestObjects(Resolver* resolver) override { m_chat = resolver->requestChat(m_id, 0, false); }
    bool isReady(Resolver*) override { return m_chat && m_chat->isResolved(); }

private:
    const UCC::UserChatID m_id;
    UCC::UI::AChatInfo* m_chat = nullptr;  // kept by the resolver
};

// Has to match the user id that the fake server signs in, the one seen in entries such as
// "a@1001". It is also the user part of the chat ids below.
constexpr uint64_t kMe = 1001;
// The top four bits of the first word give the chat type, less one. Here they are 0, so the type
// is 1; for kGroup they are 2, so the type is 3. Changing that digit changes what the tests
// expect.
const UCC::UserChatID kPrivate{UCP::ChatID(0x0100000000000007ull, 0x22), kMe};
const UCC::UserChatID kGroup{UCP::ChatID(0x2000000000000001ull, 0x33), kMe};

// Three 64-bit words make a record of 24 bytes: user id, read mark and time. extraBytes appends
// filler too short for a record, to check that a ragged tail is left out: two members and 2 extra
// bytes give 50 bytes.
std::string memberRecords(std::initializer_list<std::array<uint64_t, 3>> members, size_t extraBytes = 0) {
    std::string bytes;
    for (const auto& m : members)
        for (uint64_t word : m) chatwire::putU64(bytes, word);
    return bytes + std::string(extraBytes, '\x7f');
}

// A resolve answer as the service sends it: chat records, each ended by a delimiter.
chatwire::Packet resolveAnswer(uint32_t requestId, const std::string& records) {
    // The answer must carry the id of the request it belongs to; tests take it from the packet the
    // server received.
    chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last, requestId);
    ok.body = records;
    return ok;
}

std::string chatRecord(const UCC::UserChatID& id, uint64_t version, const std::string& title) {
    return chatwire::Body().cid(22, id.cid.w[0], id.cid.w[1]).u64(13, version).str(14, title).mark().bytes();
}

class ResolveAnswerTest : public ResolverTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which reads it to choose the client. From here on requests
        // really go to the server, so scripted() is not to be used in this fixture or those
        // derived from it.
        scriptedResolver = false;
        ResolverTest::SetUp();
    }
    UCC::UI::AChatInfo* chat(const UCC::UserChatID& id) { return mainResolver()->findChat(id); }
    std::vector<chatwire::Packet> resolveRequests() const {
        std::vector<chatwire::Packet> found;
        for (auto& p : server.received())
            if (p.command == 26) found.push_back(p);
        return found;
    }
};

TEST_F(ResolveAnswerTest, ChatsAreBatchedIntoOneRequestAndTasksRunInOrderOnceAnswered) {
    connectAndWaitEstablished();
    // All three tasks are put in one io call, so both chats are wanted before a request goes out
    // and share it.
    onIo([&] {
        mainResolver()->putActiveTask(new ChatTask(log, "private", kPrivate));
        mainResolver()->putActiveTask(new RecordingTask(log, "plain"));
        mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup));
    });
    const auto request = server.waitFor(26);
    ASSERT_TRUE(request);
    settle();
    EXPECT_EQ(resolveRequests().size(), 1u);
    EXPECT_EQ(request->channel(), 0u);
    // A chat takes key 22 with its id, then key 0, the delimiter that closes the record. Two chats
    // therefore give 22, 0, 22, 0, and one more key would break the match.
    std::vector<uint32_t> keys;
    for (auto& e : request->entries()) keys.push_back(e.key);
    // Chats of the signed-in user carry no channel.
    EXPECT_EQ(keys, (std::vector<uint32_t>{22, 0, 22, 0}));
    // "plain" needs nothing and could run at once, yet it waits, because "private" ahead of it is
    // unresolved and tasks do not overtake one another.
    EXPECT_TRUE(log.io.empty());
    // The resolve cycle and the chat client's request on the wire each count as io work.
    EXPECT_EQ(client->ioCount(), 2u);

    // The chats are answered in the opposite order to the tasks, and a record with an unknown key
    // and no delimiter follows. Records must be matched by chat id and the odd tail ignored, while
    // the tasks still run in the order they were put.
    server.send(resolveAnswer(request->requestId, chatRecord(kGroup, 3, "Team") + chatRecord(kPrivate, 1, "") +
                                                      chatwire::Body().u32(999, 1).bytes()));
    ASSERT_TRUE(pumpUntil([&] { return log.ui.size() == 3; }));
    EXPECT_EQ(log.io, (std::vector<std::string>{"private", "plain", "group"}));
    EXPECT_EQ(log.ui, (std::vector<std::string>{"private@1001", "plain@1001", "group@1001"}));
    settle();
    EXPECT_EQ(client->ioCount(), 0u);
    onIo([&] {
        ASSERT_TRUE(chat(kGroup));
        EXPECT_EQ(chat(kGroup)->info.profile.title, "Team");
        EXPECT_EQ(chat(kGroup)->info.type, 3u);  // top four bits 2, plus one
        EXPECT_EQ(chat(kPrivate)->info.type, 1u);
        EXPECT_TRUE(chat(kPrivate)->flags() & UCC::UI::AObjectInfo::Published);
    });
}

TEST_F(ResolveAnswerTest, AChatTheChatClientHoldsNeedsNoResolveRequest) {
    connectAndWaitEstablished();
    onIo([&] {
        // Gives the chat client its own copy of the group, so the resolver can fill its chat from
        // there. That explains why the task runs with no request on the wire, and why invalidating
        // the chat leaves it resolved.
        ASSERT_TRUE(client->netClient()->client()->impl()->chatManager().needGroupChat(kGroup, 0, 0));
        mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup));
    });
    settle();
    EXPECT_EQ(log.io, (std::vector<std::string>{"group"}));
    // Invalidated, it is checked against the chat client's copy again and stays resolved.
    onIo([&] {
        UCC::UI::AChatInfo* known = chat(kGroup);
        ASSERT_TRUE(known && known->isResolved());
        mainResolver()->invalidateChat(known);
        EXPECT_TRUE(known->isResolved());
        EXPECT_EQ(mainResolver()->firstUnresolvedChat(), nullptr);
    });
    settle();
    EXPECT_TRUE(resolveRequests().empty());
}

TEST_F(ResolveAnswerTest, AChatTaskAsksAgainForAChatLeftStaleByADisconnect) {
    connectAndWaitEstablished();
    onIo([&] { mainResolver()->putActiveTask(new ChatTask(log, "first", kGroup)); });
    auto first = server.waitFor(26);
    ASSERT_TRUE(first);
    server.send(resolveAnswer(first->requestId, chatRecord(kGroup, 3, "Team")));
    ASSERT_TRUE(pumpUntil([&] { return log.ui.size() == 1; }));
    settle();
    // The same task is put twice for a resolved chat. Fresh, it leaves the request count at 1;
    // with the Stale flag it raises it from 1 to 2. The flag is set by hand here, which spares the
    // test a real disconnect.
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale" : "fresh");
        const size_t before = resolveRequests().size();
        onIo([&] {
            if (stale) chat(kGroup)->setFlags(UCC::UI::AObjectInfo::Stale);
            mainResolver()->putActiveTask(new UCC::UI::TouchChatTask(kGroup));
        });
        // The request crosses a socket to the server's thread: wait for it there, not only for the client's queues.
        if (stale) {
            EXPECT_TRUE(server.waitFor(26, before + 1));
        }
        settle();
        EXPECT_EQ(resolveRequests().size(), before + (stale ? 1 : 0));
    }
}

TEST_F(ResolveAnswerTest, AnswerToCancelledRequestChangesNothing) {
    connectAndWaitEstablished();
    onIo([&] { mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup)); });
    const auto request = server.waitFor(26);
    ASSERT_TRUE(request);
    settle();
    onIo([&] { mainResolver()->cancelRequest(); });
    server.send(resolveAnswer(request->requestId, chatRecord(kGroup, 3, "Team")));
    // When nothing is supposed to change there is no event to wait for, so the test can only give
    // the answer time to pass through the queues.
    settle(8);
    onIo([&] {
        EXPECT_FALSE(chat(kGroup)->isResolved());
        EXPECT_EQ(chat(kGroup)->info.version, 0u);
        // Calling cancelRequest by itself drops the answer but leaves the cycle open. Clearing the
        // flag is part of the disconnect, not of the cancel, so code that cancels must also end or
        // restart the cycle.
        EXPECT_TRUE(mainResolver()->flags() & Resolver::RequestInFlight);
    });
    EXPECT_TRUE(log.io.empty());
}

TEST_F(ResolveAnswerTest, ErrorAnswersAreRetriedTwiceThenEndTheSession) {
    // Installed before the sign-in, so that no resolve request can slip through unanswered. Each
    // one gets an error with code 31 under its own request id.
    server.setHandler([](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
        if (p.command != 26) return {};
        chatwire::Packet error = chatwire::make(2, 0, chatwire::Response | chatwire::Last, p.requestId);
        error.body = chatwire::Body().u32(1, 31).str(2, "try later").bytes();
        return {error};
    });
    connectAndWaitEstablished();
    onIo([&] { mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup)); });
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(server.waitFor(26, n));
        // The retry timer is armed when the error answer has arrived, which on a loaded machine can follow the
        // request by more than a few io turns; the clock must not move before then.
        ASSERT_TRUE(pumpUntil([&] {
            bool answered = false;
            onIo([&] { answered = !(mainResolver()->flags() & Resolver::RequestInFlight); });
            return answered;
        }));
        settle();
        EXPECT_EQ(resolveRequests().size(), n);
        // The third error is final and arms no timer. In the rounds before it the count stays at n
        // after 1499 ms, and the last millisecond brings request n + 1, which the next round waits
        // for.
        if (n == 3) break;
        clock.advance(1499);
        settle();
        EXPECT_EQ(resolveRequests().size(), n);
        clock.advance(1);
    }
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    // The service's own code, marked as the service's.
    EXPECT_EQ(client->errors, (std::vector<uint32_t>{0x800000u | 31}));
    EXPECT_EQ(log.io, (std::vector<std::string>{"abort group"}));
}

// One chat record merged into a chat at a given version.
struct MergeRow {
    const char* name;
    // The version the chat has before the merge; the fields after the record are what it must hold
    // afterwards. The title always starts as "Old".
    uint64_t startVersion;
    std::string record;
    uint64_t version;
    std::string title;
    uint64_t ownReadMark;
    uint64_t hubId;
    uint32_t userFlags;
};

class ChatMergeTest : public ResolveAnswerTest {};

TEST_F(ChatMergeTest, RecordsMergeByVersion) {
    using chatwire::Body;
    const auto cidOf = [](const UCC::UserChatID& id) { return Body().cid(22, id.cid.w[0], id.cid.w[1]); };
    // A higher version replaces the details, and fields the record lacks are emptied: from 0 to 1
    // without a title, "Old" becomes "". An equal version leaves them alone: at 5 and 5 the title
    // "New" is ignored, but the user flags (key 79) become 2 and the read mark (key 24) 90.
    const std::vector<MergeRow> rows = {
        {"newer version takes everything", 4, cidOf(kGroup).u64(13, 5).str(14, "New").u32(79, 2).mark().bytes(), 5,
         "New", 0, 0, 2},
        {"same version takes flags and read marks only", 5,
         cidOf(kGroup).u64(13, 5).str(14, "New").u32(79, 2).u64(24, 90).mark().bytes(), 5, "Old", 90, 0, 2},
        {"own read mark without member records", 0, cidOf(kGroup).u64(13, 1).u64(24, 7).mark().bytes(), 1, "", 7, 0, 0},
        {"hub id from its property", 0, cidOf(kGroup).u64(13, 1).str(114, "hub_id").str(115, "12345").mark().bytes(), 1,
         "", 0, 12345, 0},
        {"other properties are ignored", 0,
         cidOf(kGroup).u64(13, 1).str(114, "hub_idx").str(115, "12345").mark().bytes(), 1, "", 0, 0, 0},
        {"unknown keys are skipped", 0, cidOf(kGroup).u64(13, 1).u32(777, 5).str(14, "T").mark().bytes(), 1, "T", 0, 0,
         0},
    };
    connectAndWaitEstablished();
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        onIo([&] {
            UCC::UI::UCPChatInfo target(kGroup);
            target.info.version = row.startVersion;
            target.info.profile.title = "Old";
            target.info.members[2002] = {1, 1};
            UCC::UI::AChatInfo::Info value;
            uint64_t touch = 0;
            // The iterator reads the bytes of the record in place, so the string must stay alive
            // and unchanged while it is in use.
            UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(row.record.data()),
                                            uint32_t(row.record.size()));
            // The record holds only the chat's id; the user part of userChatId comes from the kMe
            // passed in, which is why the result equals kGroup. touch is filled here and handed on
            // to moveInfo.
            ASSERT_TRUE(UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, kMe));
            EXPECT_EQ(value.userChatId, kGroup);
            target.moveInfo(value, mainResolver(), touch);
            EXPECT_EQ(target.info.version, row.version);
            EXPECT_EQ(target.info.profile.title, row.title);
            EXPECT_EQ(target.info.ownReadMark, row.ownReadMark);
            EXPECT_EQ(target.info.hubId, row.hubId);
            EXPECT_EQ(target.info.userFlags, row.userFlags);
            EXPECT_TRUE(target.isResolved());
        });
    }
}

TEST_F(ChatMergeTest, MemberRecordsOfTwentyFourBytesAndTheOwnOne) {
    using chatwire::Body;
    // 50 bytes: two records and two bytes over.
    const std::string members = memberRecords({{kMe, 40, 400}, {2002, 30, 300}}, 2);
    const std::string record = Body().cid(22, kGroup.cid.w[0], kGroup.cid.w[1]).u64(13, 2).u64(24, 9).bytes() +
                               Body().str(50, members).mark().bytes();
    connectAndWaitEstablished();
    onIo([&] {
        UCC::UI::UCPChatInfo target(kGroup);
        UCC::UI::AChatInfo::Info value;
        uint64_t touch = 0;
        UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
        ASSERT_TRUE(UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, kMe));
        // 50 bytes hold two whole records of 24 and 2 left over, which must not produce a third
        // member. The words of the second record, 2002, 30, 300, become member 2002 with read mark
        // 30 and time 300.
        ASSERT_EQ(value.members.size(), 2u);
        EXPECT_EQ(value.members[2002], (UCC::MRSInfo{30, 300}));
        target.moveInfo(value, mainResolver(), touch);
        // The own member record wins over key 24.
        EXPECT_EQ(target.info.ownReadMark, 40u);
        EXPECT_EQ(target.info.ownReadTs, 400u);
    });
}

TEST_F(ChatMergeTest, RecordWithoutChatIdYieldsNothing) {
    const std::string record =
        chatwire::Body().u64(13, 2).str(14, "x").mark().bytes() + chatwire::Body().cid(22, 0, 0).mark().bytes();
    UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
    UCC::UI::AChatInfo::Info value;
    uint64_t touch = 0;
    // The first record has no chat id, the second an id of zero; both yield false. A failed call
    // must still move past its record, delimiter included, otherwise the second call would read
    // the first record again and the iterator would not be at its end after two calls.
    EXPECT_FALSE(UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, kMe));
    EXPECT_FALSE(UCC::UI::UCPResolveRequest::loadChatInfo(it, value, touch, kMe));
    EXPECT_FALSE(it.isValid());
}

// A task about one user: it waits until the user is resolved.
class UserTask : public RecordingTask {
public:
    UserTask(TaskLog& log, std::string name, uint64_t uid) : RecordingTask(log, std::move(name)), m_uid(uid) {}
    // Works as ChatTask does, for a user: before this has run m_user is null and isReady gives
    // false.
    void requestObjects(Resolver* resolver) override { m_user = resolver->requestUser(m_uid); }
    bool isReady(Resolver*) override { return m_user && m_user->isResolved(); }

private:
    const uint64_t m_uid;
    UCC::UI::ANetUserInfo* m_user = nullptr;  // kept by the resolver
};

class UserResolveTest : public ResolveAnswerTest {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp builds the client with it.
        clientOptions = 0x1;  // users get their details through resolve requests
        // The signed-in user is asked for before the session counts as up; the service knows it.
        server.setHandler([](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
            if (p.command != 26) return {};
            for (auto& e : p.entries())
                if (e.key == 65 && e.asU64() == kMe)
                    return {resolveAnswer(p.requestId, chatwire::Body().u64(65, kMe).str(3, "Ann").mark().bytes())};
            // Other requests stay unanswered, so that the test can look at them and reply itself,
            // in parts if it likes.
            return {};
        });
        ResolveAnswerTest::SetUp();
    }
    // The n-th resolve request after the one for the signed-in user.
    std::optional<chatwire::Packet> laterRequest(size_t n) { return server.waitFor(26, n + 1); }
};

TEST_F(UserResolveTest, UsersAndChatsShareOneRequestAndUnansweredOnesAreAskedAgain) {
    connectAndWaitEstablished();
    onIo([&] {
        mainResolver()->putActiveTask(new UserTask(log, "bob", 2002));
        mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup));
        mainResolver()->putActiveTask(new UserTask(log, "eve", 3003));
    });
    const auto first = laterRequest(1);
    ASSERT_TRUE(first);
    // Chats are noted as 0 instead of their id, as only the order and the kind of the records
    // matter here.
    std::vector<std::pair<uint32_t, uint64_t>> records;
    for (auto& e : first->entries())
        if (e.key == 65 || e.key == 22) records.emplace_back(e.key, e.key == 65 ? e.asU64() : 0);
    // Users first, in the order they were asked for; then the chats.
    EXPECT_EQ(records, (std::vector<std::pair<uint32_t, uint64_t>>{{65, 2002}, {65, 3003}, {22, 0}}));

    // Bob and the chat are answered; an answer that resolves something ends the cycle, and the rest is asked
    // for at once.
    server.send(resolveAnswer(
        first->requestId, chatwire::Body().u64(65, 2002).str(3, "Bob").mark().bytes() + chatRecord(kGroup, 1, "Team")));
    const auto second = laterRequest(2);
    ASSERT_TRUE(second);
    settle();
    EXPECT_EQ(log.io, (std::vector<std::string>{"bob", "group"}));
    std::vector<uint64_t> asked;
    for (auto& e : second->entries())
        if (e.key == 65) asked.push_back(e.asU64());
    // Only the user still missing is asked for; the chat and user 2002 were resolved by the first
    // answer. "eve" stays queued meanwhile, while "bob" and "group" ahead of it have already run.
    EXPECT_EQ(asked, (std::vector<uint64_t>{3003}));
    EXPECT_FALSE(second->find(22));

    server.send(resolveAnswer(second->requestId, chatwire::Body().u64(65, 3003).str(3, "Eve").mark().bytes()));
    ASSERT_TRUE(pumpUntil([&] { return log.ui.size() == 3; }));
    EXPECT_EQ(log.io, (std::vector<std::string>{"bob", "group", "eve"}));
    onIo([&] { EXPECT_EQ(mainResolver()->findUser(3003)->info.displayName, "Eve"); });
    settle();
    EXPECT_EQ(client->ioCount(), 0u);
}

// A chat whose record already lists its members (as the chat client's copy of a room does) brings the members
// nobody has asked for into the same request as the chat itself, ahead of it.
TEST_F(UserResolveTest, MembersOfAChatToResolveJoinItsRequest) {
    connectAndWaitEstablished();
    onIo([&] {
        // Putting the task creates the chat, which the next line looks up to add its members. Both
        // steps share one io call, so the members are there before the request is built. User 1001
        // is already known and stays out; 2002 joins.
        mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup));
        for (uint64_t uid : {kMe, uint64_t(2002)}) chat(kGroup)->info.members[uid] = UCC::MRSInfo{};
    });
    const auto first = laterRequest(1);
    ASSERT_TRUE(first);
    std::vector<std::pair<uint32_t, uint64_t>> records;
    for (auto& e : first->entries())
        if (e.key == 65 || e.key == 22) records.emplace_back(e.key, e.key == 65 ? e.asU64() : 0);
    EXPECT_EQ(records, (std::vector<std::pair<uint32_t, uint64_t>>{{65, 2002}, {22, 0}}));
}

TEST_F(ResolveAnswerTest, DisconnectDropsUnresolvedChatsAndMarksResolvedOnesForAnotherRequest) {
    connectAndWaitEstablished();
    const UCC::UserChatID pending{UCP::ChatID(0x2000000000000009ull, 1), kMe};
    onIo([&] { mainResolver()->putActiveTask(new ChatTask(log, "group", kGroup)); });
    const auto first = server.waitFor(26);
    ASSERT_TRUE(first);
    server.send(resolveAnswer(first->requestId, chatRecord(kGroup, 1, "Team")));
    ASSERT_TRUE(pumpUntil([&] { return log.ui.size() == 1; }));
    // Identifies the chat object, not the chat: after the reconnect the same chat id must come
    // with another roId, which shows that the dropped object was not reused.
    uint32_t roId = 0;
    onIo([&] {
        mainResolver()->putActiveTask(new ChatTask(log, "pending", pending));
        roId = chat(pending)->roId();
    });
    // This request is left unanswered, so at the drop one chat is resolved and the other is not.
    ASSERT_TRUE(server.waitFor(26, 2));

    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    onIo([&] {
        EXPECT_FALSE(chat(pending));
        // Looking the kept chat up now would already put it back on the unresolved list.
        EXPECT_EQ(mainResolver()->chatCount(), 1u);
    });
    client->connect(signIn(server.port()), false);
    // Established is counted over the client's whole life, so the second connection brings it to
    // 2.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2; }));
    settle();
    onIo([&] {
        // The stale chat goes back to the unresolved list on its next use, the dropped one comes back anew.
        EXPECT_FALSE(mainResolver()->requestChat(kGroup, 0, false)->isResolved());
        EXPECT_NE(mainResolver()->requestChat(pending, 0, false)->roId(), roId);
    });
    // Requests 1 and 2 belong to the first connection. The third must carry two chats, the stale
    // one and the recreated one, since both were asked for in the same io call.
    const auto third = server.waitFor(26, 3);
    ASSERT_TRUE(third);
    size_t chats = 0;
    for (auto& e : third->entries()) chats += e.key == 22;
    EXPECT_EQ(chats, 2u);
}

// One user record merged into a known user: e-mail "ann@old", contact state 1, key 76/110 values 5/6, shown.
struct UserMergeRow {
    const char* name;
    std::string record;
    // False merges as for an answer, where a missing e-mail keeps the stored one; true as for
    // unsolicited info, where it clears it.
    bool overwrite;
    std::string email;
    uint32_t contactState;
    uint64_t value76;
    uint32_t value110;
    // Whether Published survives the merge. It does if the merge changed nothing, and is lost as
    // soon as one stored value changes.
    bool stillShown;
};

TEST(UserMerge, RecordsMergeWithAndWithoutOverwrite) {
    using chatwire::Body;
    // Zero means "not given" for contact state and key 76. Keys 76 and 110 move as a pair led by
    // key 76: 0 with 9 leaves 5 and 6 untouched, while 5 with 9 stores 5 and 9, because the
    // companion differs.
    const std::vector<UserMergeRow> rows = {
        {"answer without e-mail keeps it", Body().u64(65, 7).str(3, "Ann").mark().bytes(), false, "ann@old", 1, 5, 6,
         true},
        {"unsolicited info without e-mail clears it", Body().u64(65, 7).str(3, "Ann").mark().bytes(), true, "", 1, 5, 6,
         false},
        {"new e-mail", Body().u64(65, 7).str(10, "ann@new").mark().bytes(), false, "ann@new", 1, 5, 6, false},
        {"contact state 0 keeps the stored one", Body().u64(65, 7).u32(129, 0).mark().bytes(), false, "ann@old", 1, 5,
         6, true},
        {"contact state 2 replaces it", Body().u64(65, 7).u32(129, 2).mark().bytes(), false, "ann@old", 2, 5, 6, false},
        {"key 76 of 0 keeps the pair", Body().u64(65, 7).u64(76, 0).u32(110, 9).mark().bytes(), false, "ann@old", 1, 5,
         6, true},
        {"a new companion value replaces the pair", Body().u64(65, 7).u64(76, 5).u32(110, 9).mark().bytes(), false,
         "ann@old", 1, 5, 9, false},
        {"unknown keys are skipped", Body().u64(65, 7).u32(4242, 1).str(3, "Ann").mark().bytes(), false, "ann@old", 1,
         5, 6, true},
    };
    for (const UserMergeRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Merging needs neither a client nor a resolver, so the object is built with null pointers
        // and the test does without a fixture.
        UCC::UI::UCPUserInfo user(7, nullptr, nullptr);
        user.info.displayName = "Ann";
        user.info.email = "ann@old";
        user.info.contactState = 1;
        user.info.value76 = 5;
        user.info.value110 = 6;
        user.setFlags(UCC::UI::AObjectInfo::Resolved | UCC::UI::AObjectInfo::Unlocked |
                      UCC::UI::AObjectInfo::Published);
        UCC::UI::AUserInfo::Info value;
        UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(row.record.data()),
                                        uint32_t(row.record.size()));
        UCC::UI::UCPResolveRequest::LoadUserInfo(value, it);
        // Loading must use up the whole record, its delimiter and unknown keys included, or a
        // following record in the same packet would be read from the wrong place.
        EXPECT_FALSE(it.isValid());
        EXPECT_EQ(value.uid, 7u);
        user.moveInfo(value, row.overwrite);
        EXPECT_EQ(user.info.email, row.email);
        EXPECT_EQ(user.info.contactState, row.contactState);
        EXPECT_EQ(user.info.value76, row.value76);
        EXPECT_EQ(user.info.value110, row.value110);
        EXPECT_EQ(bool(user.flags() & UCC::UI::AObjectInfo::Published), row.stillShown);
        EXPECT_EQ(user.uid(), 7u);
    }
}

TEST(UserMerge, ZeroUserIsTheResolvedSystem) {
    // User id 0 stands for the system itself: it is resolved from its construction and never has
    // to be asked for, unlike an ordinary id such as 5.
    UCC::UI::UCPUserInfo system(0, nullptr, nullptr);
    EXPECT_TRUE(system.isResolved());
    EXPECT_EQ(system.info.firstName, "System");
    UCC::UI::UCPUserInfo other(5, nullptr, nullptr);
    EXPECT_FALSE(other.isResolved());
}

TEST_F(ResolveAnswerTest, OwnUserIsKnownAtOnceAndTakesUnsolicitedInfo) {
    connectAndWaitEstablished();
    const std::string record = chatwire::Body().u64(65, kMe).str(8, "Ann").str(9, "Example").mark().bytes();
    onIo([&] {
        UCC::UI::ANetUserInfo* me = mainResolver()->findUser(kMe);
        ASSERT_TRUE(me);
        EXPECT_TRUE(me->isResolved());
        // Stored so that the record, which has no e-mail, has something to clear; the empty e-mail
        // below shows that unsolicited info overwrites.
        me->info.email = "ann@old";
        UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
        EXPECT_TRUE(mainResolver()->onUserInfo(kMe, it, false, true));
        EXPECT_EQ(me->info.firstName, "Ann");
        EXPECT_EQ(me->info.email, "");
        std::string dump;
        mainResolver()->dbg_shortInfo(dump);
        EXPECT_NE(dump.find("[1001] [Ann] [Example]"), std::string::npos) << dump;
        // A second iterator over the same bytes, as the first has been read to its end by now.
        // User 4242 is not known to the resolver, and with these arguments the info is turned
        // down.
        UCP::PKT::KVPacket::Iterator again(reinterpret_cast<const uint8_t*>(record.data()), uint32_t(record.size()));
        EXPECT_FALSE(mainResolver()->onUserInfo(4242, again, true, false));
    });
}

}  // namespace
}  // namespace cvn::testing
