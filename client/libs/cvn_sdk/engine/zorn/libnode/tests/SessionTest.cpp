// Sessions obtained by name: the free list of stopped sessions, its flush, and a session that lives on while its
// streams are still held.
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::runUntil;

// Stands in for the application's network manager: it reports a loopback address and makes no
// connection.
class Manager : public DP::NetworkManager {
public:
    // 0x7F000001 is 127.0.0.1. The stream argument is ignored, so a null one will do.
    uint32_t getLocalIp(ASIO::IOStream*) override { return 0x7F000001; }
    boost::shared_ptr<ASIO::IOStream> createConnection(const std::string&, uint32_t, const std::string&,
                                                       const std::string&, uint32_t, uint32_t, boost::asio::io_context&,
                                                       Protocols::IProtocol*) override {
        return nullptr;
    }
};

// Counts the states it hears; lives outside the session.
class Listener : public DP::IEventListener {
public:
    // The vector is shared with the test, so the states can still be read after the listener has
    // deleted itself.
    explicit Listener(std::shared_ptr<std::vector<int>> states) : m_states(std::move(states)) {}
    // Frees the listener, so it must be made with new, and a test that hands one to start() must
    // not delete it.
    void detstroyEventListener() override { delete this; }
    void onSrvConnectionChanged(int state) override { m_states->push_back(state); }
    void onCnfJoined(uint32_t) override {}
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {}
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}

private:
    std::shared_ptr<std::vector<int>> m_states;
};

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Utils::SOM::instance().initAll();
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    // Runs while the io contexts and managers still exist, since fixture members are destroyed
    // only afterwards. The flush comes first so that sessions left on the free list are let go
    // before the counts are read.
    void TearDown() override {
        DP::Session::flushSessionsCache();
        // A run() that ran out of work leaves the context stopped, and poll() would then return
        // without running a handler.
        io.restart();
        io.poll();
        // Both counters are static, so an object leaked by a test shows up here as a count above
        // zero.
        EXPECT_EQ(DP::Conference::s_conferencesCount.load(), 0);
        EXPECT_EQ(DP::BaseStream::s_baseStreamsCount.load(), 0);
    }

    boost::asio::io_context io;
    boost::asio::io_context otherIo;
    Manager first, second;
};

TEST_F(SessionTest, StartAndStopAnswerOnceEach) {
    DP::SessionImpl* session = DP::SessionImpl::retainSession("dp://a:1/", io, &first);
    auto states = std::make_shared<std::vector<int>>();
    EXPECT_EQ(session->start(new Listener(states)), 0);
    // A repeated start answers 1 and a repeated stop answers 2; only the call that changes the
    // state answers 0.
    EXPECT_EQ(session->start(nullptr), 1);
    EXPECT_EQ(session->stop(), 0);
    EXPECT_EQ(session->stop(), 2);
    // With true the session is let go for good; with false, as in the free list test, it is kept
    // for the next user of its name.
    DP::SessionImpl::releaseSession(session, true);
    io.run();
}

TEST_F(SessionTest, AConnectionTheNetworkManagerCannotMakeHoldsNothingBack) {
    cvn::testing::LogCapture log;
    DP::SessionImpl* session = DP::SessionImpl::retainSession("dp://none/", io, &first);
    session->useP2P = false;  // No listener: the io context runs out of work by itself.
    auto states = std::make_shared<std::vector<int>>();
    session->start(new Listener(states));
    // 0 says only that the attempt was accepted. The manager's null connection comes to light
    // while the io context runs.
    ASSERT_EQ(session->connectToServer("127.0.0.1", 1, nullptr, 5), 0);
    io.run();
    io.restart();
    // The whole list is compared: exactly one state, 1, and nothing after it.
    EXPECT_EQ(*states, std::vector<int>{1}) << "no connection object, no connecting state";
    EXPECT_FALSE(session->isConnected());
    DP::SessionImpl::releaseSession(session, true);
    io.run();
    // The pointer may no longer be used here, so the destructor's log line is the proof that the
    // session is gone.
    EXPECT_TRUE(log.contains(Log::MA1, "DP::Session::~Session(dp://none/)"));
}

TEST_F(SessionTest, TheFreeListKeepsTheNewestStoppedSessionOfAName) {
    // The instance is dereferenced below, so a null one must end the test here.
    ASSERT_TRUE(DP::SessionMgr::s_instance);
    DP::SessionImpl* a = DP::SessionImpl::retainSession("dp://host:1/", io, &first);
    DP::SessionImpl* b = DP::SessionImpl::retainSession("dp://host:1/", io, &first);
    ASSERT_NE(a, b) << "two users of one name get two sessions";
    a->start(nullptr);
    // The order matters: a is released before b, so b is the newest and takes the one place kept
    // for the name.
    DP::SessionImpl::releaseSession(a, false);
    DP::SessionImpl::releaseSession(b, false);
    io.run();
    io.restart();
    EXPECT_EQ(DP::SessionMgr::s_instance->cachedCount(), 1u);

    // The cached one comes back stopped, with the new manager and its own io context.
    DP::SessionImpl* again = DP::SessionImpl::retainSession("dp://host:1/", otherIo, &second);
    // The session comes from the list, so the io context passed in is not adopted: otherIo was
    // given, yet ioService() is still io.
    EXPECT_EQ(again, b);
    EXPECT_EQ(&again->ioService(), &io);
    EXPECT_FALSE(again->isStarted());
    EXPECT_EQ(again->getLocalIP(nullptr), 0x7F000001u);
    // Reuse takes the session off the list, so a third user of the name could not be given the
    // same one.
    EXPECT_EQ(DP::SessionMgr::s_instance->cachedCount(), 0u);
    DP::SessionImpl::releaseSession(again, true);
    io.run();
}

TEST_F(SessionTest, AFlushedSessionGoesOnlyOnceItsLastStreamIsLetGo) {
    cvn::testing::FakeDataProtocolServer::Options options;
    options.dataServer = true;
    options.readyQuiet = cvn::testing::Millis(20);
    cvn::testing::FakeDataProtocolServer server(options);
    cvn::testing::LogCapture log;
    DP::Session::flushSessionsCache();  // An empty list: nothing happens.

    DP::SessionImpl* session = DP::SessionImpl::retainSession("dp://flush/", io, nullptr);
    auto states = std::make_shared<std::vector<int>>();
    session->start(new Listener(states));
    ASSERT_EQ(session->connectToServer("127.0.0.1", server.port(), "n", 5), 0);
    // State 3 is the connected state, which joining needs. The empty() check comes first because
    // back() on an empty vector is undefined.
    ASSERT_TRUE(runUntil(io, [&] { return !states->empty() && states->back() == 3; }));
    ASSERT_EQ(session->join2Conference("VOIP_8"), 0);
    uint32_t conference = 0;
    ASSERT_TRUE(runUntil(io, [&] {
        conference = server.conferenceId("VOIP_8");
        // The id stays 0 until the server knows the conference, and the session must know it too
        // before a stream can be started in it.
        return conference && session->cnfManager().get(conference);
    }));
    ASSERT_EQ(session->startStream(conference, 1, "kept"), 0);
    RefObj::Ptr<DP::Stream> kept;
    ASSERT_TRUE(runUntil(io, [&] {
        kept = session->cnfManager().getStream(conference, cvn::testing::FakeDataProtocolServer::kFirstStream);
        return bool(kept);
    }));

    // Taken while the session is in full use; at least 2 here shows that the 1 expected later is a
    // real drop.
    const int before = session->internalRefs();
    DP::SessionImpl::releaseSession(session, false);
    // A released session reaches the free list only as the io context runs; flushing sooner could
    // find the list still empty.
    runUntil(io, [&] { return DP::SessionMgr::s_instance->cachedCount() == 1; });
    DP::Session::flushSessionsCache();
    // The condition is never true, so this just runs the io context for 100 ms and lets work
    // started by the flush finish.
    runUntil(
        io, [] { return false; }, cvn::testing::Millis(100));
    EXPECT_GE(before, 2);
    // Reading the session after its release is valid only because the held stream still keeps it
    // alive.
    EXPECT_EQ(session->internalRefs(), 1) << "only the held stream keeps it";
    // The flush closes the stream even though it is still held; holding it keeps the memory, not
    // the function.
    EXPECT_TRUE(kept->closed());
    EXPECT_FALSE(log.contains(Log::MA1, "DP::Session::~Session(dp://flush/)"));
    // Drops the last reference, so session must not be touched from here on.
    kept.reset();
    io.restart();
    io.run();
    EXPECT_TRUE(log.contains(Log::MA1, "DP::Session::~Session(dp://flush/)"));
}

TEST_F(SessionTest, OnlyAKnownScreenStreamOfAConnectedSessionGetsAScreenView) {
    cvn::testing::FakeDataProtocolServer::Options options;
    options.dataServer = true;
    options.readyQuiet = cvn::testing::Millis(20);
    cvn::testing::FakeDataProtocolServer server(options);
    cvn::testing::LogCapture log;

    DP::SessionImpl* session = DP::SessionImpl::retainSession("dp://views/", io, nullptr);
    auto states = std::make_shared<std::vector<int>>();
    session->start(new Listener(states));
    const uint32_t test = cvn::testing::FakeDataProtocolServer::kFirstStream;
    // Without a server connection there is nothing to look up.
    EXPECT_EQ(session->vzStream(1, test), nullptr);
    // The missing warning shows that the call gave up before the lookup, since a failed lookup
    // logs this line.
    EXPECT_FALSE(log.contains(Log::WRN, "DP::Stream 1:" + std::to_string(test) + " not found"));

    ASSERT_EQ(session->connectToServer("127.0.0.1", server.port(), "n", 5), 0);
    ASSERT_TRUE(runUntil(io, [&] { return !states->empty() && states->back() == 3; }));
    ASSERT_EQ(session->join2Conference("VOIP_9"), 0);
    uint32_t conference = 0;
    ASSERT_TRUE(runUntil(io, [&] {
        conference = server.conferenceId("VOIP_9");
        return conference && session->cnfManager().get(conference);
    }));
    ASSERT_EQ(session->startStream(conference, 1, "probe"), 0);
    ASSERT_TRUE(runUntil(io, [&] { return bool(session->cnfManager().getStream(conference, test)); }));

    // One vzStream call with the level and text it must log. Each call returns null, so only the
    // log tells the reasons apart.
    struct Case {
        uint32_t conference;
        uint32_t stream;
        uint32_t level;
        std::string line;
    };
    const std::string c = std::to_string(conference), t = std::to_string(test);
    // The offsets make ids that nobody handed out: with conference 7, the first case asks for 107.
    // The last case uses the real ids and fails on the stream's type instead.
    const Case cases[] = {
        {conference + 100, test, Log::WRN, "DP::Stream " + std::to_string(conference + 100) + ":" + t + " not found"},
        {conference, test + 50, Log::WRN, "DP::Stream " + c + ":" + std::to_string(test + 50) + " not found"},
        {conference, test, Log::PNC, "DP::Stream " + c + ":" + t + " is not a Viziano stream (stream type is 1)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(session->vzStream(k.conference, k.stream), nullptr);
        EXPECT_TRUE(log.contains(k.level, k.line));
    }
    DP::SessionImpl::releaseSession(session, true);
    io.restart();
    io.run();
}

}  // namespace
