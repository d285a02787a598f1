#include "cvn_libucc_ui/UCC/UI/Resolver.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/ResolvTask.h"
#include "cvn_testing/FakeChatServer.h"

#include <stdexcept>
#include <string>

namespace cvn::testing {
namespace {

using UCC::UI::NetClient;
using UCC::UI::Resolver;

// What the tasks saw, each side written only on its own thread and read by the test after a rendezvous.
struct TaskLog {
    std::vector<std::string> io;
    std::vector<std::string> ui;
    int offMainThread = 0;
};

class RecordingTask : public UCC::UI::ResolvTask {
public:
    enum Kind { Ready, NeverReady, Throws };
    RecordingTask(TaskLog& log, std::string name, Kind kind = Ready)
        : m_log(log), m_name(std::move(name)), m_kind(kind) {}

    bool isReady(Resolver*) override { return m_kind != NeverReady; }
    void io_exec(NetClient* netClient, Resolver* resolver) override {
        m_log.io.push_back(m_name);
        if (m_kind == Throws) throw std::runtime_error("task failed");
        ResolvTask::io_exec(netClient, resolver);
    }
    void ui_exec(NetClient*, uint64_t uid) override {
        m_log.offMainThread += !mainloop::isMainThread();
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
    bool doResolve() override {
        ++sent;
        return canSend;
    }
    void cancelRequest() override { ++cancelled; }

    bool canSend = true;
    int sent = 0;
    int cancelled = 0;
};

class ScriptedResolverClient : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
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

class ResolverTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<ScriptedResolverClient>(team.ioService());
        client->init(0, "", false);
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    void connectAndWaitEstablished() {
        client->connect(signIn(server.port()), false);
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 1; }));
        settle();
    }
    // Runs the function on the io thread and waits for it.
    void onIo(const std::function<void()>& fn) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            fn();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
    Resolver* mainResolver() { return client->netClient()->io_resolver4chn(0); }
    ScriptedResolver* scripted() { return static_cast<ScriptedResolver*>(mainResolver()); }
    size_t errorCount(uint32_t code) const { return std::count(client->errors.begin(), client->errors.end(), code); }

    static FakeChatServer::Options serverOptions() {
        FakeChatServer::Options o;
        o.loginTwoSteps = true;  // the signed-in state, with the user id, comes before the session
        return o;
    }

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
    EXPECT_EQ(log.ui, (std::vector<std::string>{"a@1001", "b@1001"}));
    EXPECT_EQ(log.offMainThread, 0);
    EXPECT_TRUE(client->errors.empty());
}

TEST_F(ResolverTest, TasksWaitWhileLockedAndRunInOrderOncePersonaIsReady) {
    connectAndWaitEstablished();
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
        kept = RefObj::Ptr<Resolver>(mainResolver(), true);
        EXPECT_EQ(kept->flags() & Resolver::Locked, Resolver::Locked);
        kept->putActiveTask(new RecordingTask(log, "late"));
    });
    EXPECT_EQ(log.io, (std::vector<std::string>{"abort late"}));

    const int before = UCC::UI::ResolvTask::s_objectsCount.load();
    client->destroy();
    onIo([&] {
        kept->putTask(new RecordingTask(log, "closed"));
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
            client->netClient()->io_incIO();
            mainResolver()->startResolveRequest();
        });
        settle();
    }
    void failRequest(uint32_t code, const std::string& text) {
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
    onIo([&] { scripted()->canSend = false; });
    startCycle();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    EXPECT_EQ(errorCount(0x10005), 1u);
    onIo([&] { EXPECT_FALSE(mainResolver()->flags() & Resolver::RequestInFlight); });
}

}  // namespace
}  // namespace cvn::testing
