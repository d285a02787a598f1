/*
 * Tests what a plain media engine does with packets, its transport, its encryption and its timer,
 * and how detached workers stop engines. Incoming RTP goes through onIncomingRTP to the session's
 * speaker levels, which arrive there through the io context, so a drain must come before they are
 * read. The first test stands apart: it checks how the loopback bridge marks a sender in a packet.
 * The worker tests involve a second thread, while the test's own thread runs the io context.
 */
#include "cvn_voip_media/MediaEngine.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_voip/DetachedWorker.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/VoIPException.h"

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace {

using Endpoint = vz::MediaEngine::Endpoint;

// Notes each report before passing it on to the base. The tick override counts and neither re-arms
// nor calls the base, so a second tick could only come from the timer itself.
class RecordingEngine : public vz::MediaEngine {
public:
    RecordingEngine() : MediaEngine(2) {}
    void onEncryptionEnabled(bool enabled) override {
        reports.push_back(enabled);
        MediaEngine::onEncryptionEnabled(enabled);
    }
    void onTimerTick() override { ++ticks; }
    std::vector<bool> reports;
    int ticks = 0;
};

// 12 header bytes, 4 for each source and 20 of payload: one source gives 36 bytes. The buffer gets
// its full size first because serialize writes into it.
std::string rtp(const std::vector<uint32_t>& csrcs) {
    vz::RTPPacket packet;
    packet.setCSRCs(csrcs);
    std::string bytes(12 + 4 * csrcs.size() + 20, '\0');
    packet.serialize(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

Endpoint local(uint16_t port) { return Endpoint(boost::asio::ip::make_address("127.0.0.1"), port); }

class MediaEngineTest : public mediatest::MediaFixture {
protected:
    MediaEngineTest() { session->enableActiveSpeakerAnnounce(true); }
};

// The bridge's marking: one word after the list it found, the count raised, every other bit and byte as it was.
TEST(LoopbackMediaBridgeMarking, AddsTheSenderAfterTheListAndKeepsExtensionAndPadding) {
    using Bridge = cvn::testing::LoopbackMediaBridge;
    const std::string fixed = std::string("\x80\xE0\x12\x34", 4) + std::string("\0\0\0\x10\xAA\xBB\xCC\xDD", 8);
    const std::string word = std::string("\x00\x00\x02\x9F", 4);  // session 41, level 15
    const std::string a = std::string("\x11\x11\x11\x11", 4), b = std::string("\x22\x22\x22\x22", 4);
    const std::string extension = std::string("\xBE\xDE\x00\x01\x10\x7F\x00\x00", 8);
    const std::string padding = std::string("\x00\x00\x03", 3);
    // In the first RTP byte the top two bits are the version, 0x20 marks padding, 0x10 an
    // extension, and the low four bits count the sources. So 0x91 is version 2 with an extension
    // and one source, and 0x92 the same with two.
    const auto with = [](std::string header, uint8_t first) {
        header[0] = char(first);
        return header;
    };
    struct Case {
        const char* name;
        std::string in;
        bool marked;
        std::string out;
    };
    // The refused packets: 0x8F already counts 15 sources, the most four bits can hold; 0x83
    // announces three sources, 12 bytes, but 8 follow; 11 bytes are one short of a header; 0x40 is
    // version 1.
    const std::vector<Case> cases = {
        {"no list", fixed + "PAYLOAD", true, with(fixed, 0x81) + word + "PAYLOAD"},
        {"two sources", with(fixed, 0x82) + a + b + "PAYLOAD", true, with(fixed, 0x83) + a + b + word + "PAYLOAD"},
        {"extension", with(fixed, 0x91) + a + extension + "PAYLOAD", true,
         with(fixed, 0x92) + a + word + extension + "PAYLOAD"},
        {"padding", with(fixed, 0xA0) + "PAYLOAD" + padding, true, with(fixed, 0xA1) + word + "PAYLOAD" + padding},
        {"header only", fixed, true, with(fixed, 0x81) + word},
        {"list full", with(fixed, 0x8F) + std::string(60, '\x01') + "P", false, ""},
        {"list cut short", with(fixed, 0x83) + a + b, false, ""},
        {"shorter than the header", fixed.substr(0, 11), false, ""},
        {"version 1", with(fixed, 0x40) + "PAYLOAD", false, ""},
    };
    for (const Case& c : cases) {
        std::string packet = c.in;
        // 41 << 4 is 656, and level 15 makes 671, which is 0x29F.
        EXPECT_EQ(Bridge::addContributingSource(packet, (41u << 4) | Bridge::kSpeakingLevel), c.marked) << c.name;
        // A refused packet must come out unchanged, so the checks have to precede the first write.
        EXPECT_EQ(packet, c.marked ? c.out : c.in) << c.name;
        if (!c.marked) continue;
        // The voice engine's reader finds the sender last in the list.
        const vz::RTPPacket parsed(packet.data(), uint32_t(packet.size()));
        ASSERT_FALSE(parsed.CSRCs().empty()) << c.name;
        EXPECT_EQ(parsed.CSRCs().back(), 0x29Fu) << c.name;
    }
}

TEST_F(MediaEngineTest, ContributingSourcesBecomeSpeakerLevels) {
    struct Case {
        const char* name;
        std::vector<uint32_t> csrcs;
        bool suspended;
        bool stopped;
        std::map<uint32_t, int32_t> expected;
    };
    // A source word is the speaker shifted left by four plus a level: 291 is 0x123, so 18 and 3.
    // 0x12F names speaker 18 again, at level 15, and is ignored; 0x450 is speaker 69 at level 0,
    // which is still reported.
    const Case cases[] = {
        {"291 is speaker 18 at level 3", {291}, false, false, {{18, 3}}},
        {"same speaker twice keeps the first level", {0x123, 0x12F, 0x450}, false, false, {{18, 3}, {69, 0}}},
        {"no contributing sources", {}, false, false, {}},
        {"suspended", {291}, true, false, {}},
        {"stopped", {291}, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own for each case, since speakers left by an earlier one would spoil
        // the cases that expect none.
        auto fresh = vz::OLCManager::instance()->registerClientSession(&client);
        fresh->enableActiveSpeakerAnnounce(true);
        auto engine = std::make_shared<vz::MediaEngine>(1);
        engine->setSession(fresh);
        engine->suspend(c.suspended);
        if (c.stopped) engine->stop();
        const std::string packet = rtp(c.csrcs);
        engine->onIncomingRTP(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int>(packet.size()));
        drain();
        EXPECT_EQ(fresh->lastActiveSpeakersForTesting(), c.expected);
    }
}

TEST_F(MediaEngineTest, MalformedPacketIsLoggedAndDropped) {
    auto engine = std::make_shared<vz::MediaEngine>(1);
    engine->setSession(session);
    cvn::testing::LogCapture log;
    const uint8_t shortPacket[5] = {0x80, 0, 0, 1, 0};
    engine->onIncomingRTP(shortPacket, sizeof(shortPacket));
    // The 5 bytes are less than an RTP header. The error ends inside onIncomingRTP as a log entry,
    // and the valid packet after it shows that the engine goes on.
    EXPECT_TRUE(log.contains(Log::FLT, " RTP processing error: "));
    const std::string packet = rtp({291});
    engine->onIncomingRTP(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int>(packet.size()));
    drain();
    EXPECT_EQ(session->lastActiveSpeakersForTesting(), (std::map<uint32_t, int32_t>{{18, 3}}));
}

TEST_F(MediaEngineTest, StartCreatesOneTransportAndRepointsIt) {
    cvn::testing::LoopbackMediaBridge bridge;
    cvn::testing::LoopbackMediaBridge other;
    auto engine = std::make_shared<vz::MediaEngine>(2);
    engine->setSession(session);

    cvn::testing::LogCapture log;
    engine->start(Endpoint());
    vz::MTE::DualRTPTransport* transport = engine->rtpTransport();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->bridge()->dstPort(), 0u) << "the initial endpoint sets no destination";

    engine->start(local(bridge.port()));
    // The same endpoint again must change nothing: the log shows one change in total, and no
    // "ignore same destination" line either.
    engine->start(local(bridge.port()));
    EXPECT_EQ(engine->rtpTransport(), transport);
    size_t changes = 0;
    for (const auto& line : log.lines()) changes += line.text.find("change destination address") != std::string::npos;
    EXPECT_EQ(changes, 1u);
    EXPECT_FALSE(log.contains(Log::DBG, "ignore same destination"));
    ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) > 0; }));

    engine->start(local(other.port()));
    EXPECT_EQ(engine->rtpTransport(), transport);
    EXPECT_EQ(transport->bridge()->dstPort(), other.port());
    ASSERT_TRUE(runUntil([&] { return other.pingCount(false) > 0; }));

    engine->stop();
    engine->start(local(bridge.port()));
    EXPECT_EQ(transport->bridge()->dstPort(), other.port()) << "a stopped engine ignores start";
}

TEST_F(MediaEngineTest, SetupRTPTransportNeedsATransport) {
    auto engine = std::make_shared<vz::MediaEngine>(1);
    try {
        engine->setupRTPTransport();
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to setup RTP transport: RTPTransport=", 0), 0u) << e.what();
    }
}

TEST_F(MediaEngineTest, EncryptionIsReportedOnlyWhenItsPresenceChanges) {
    ASSERT_TRUE(mediatest::ensureSrtp());
    const vz::CryptoSuite mine(true), theirs(true);
    auto context = std::make_shared<vz::MediaEncryption>(mine, theirs);
    auto engine = std::make_shared<RecordingEngine>();

    engine->setEncryption(nullptr);
    EXPECT_TRUE(engine->reports.empty());
    engine->setEncryption(context);
    engine->setEncryption(context);
    EXPECT_EQ(engine->reports, (std::vector<bool>{true}));
    // resetEncryption drops the context without a report, so the next set counts as a new
    // presence: true follows true with no false between. Setting null instead does report false.
    engine->resetEncryption();
    engine->setEncryption(context);
    engine->setEncryption(nullptr);
    engine->setEncryption(context);
    EXPECT_EQ(engine->reports, (std::vector<bool>{true, true, false, true}));
}

TEST_F(MediaEngineTest, EncryptionReachesTheTransport) {
    ASSERT_TRUE(mediatest::ensureSrtp());
    auto context = std::make_shared<vz::MediaEncryption>(vz::CryptoSuite(true), vz::CryptoSuite(true));
    auto engine = std::make_shared<vz::MediaEngine>(2);
    engine->setSession(session);
    engine->setEncryption(context);
    engine->start(Endpoint());
    EXPECT_EQ(engine->rtpTransport()->bridge()->mediaEncryption(), context) << "given at creation";
    engine->setEncryption(nullptr);
    EXPECT_EQ(engine->rtpTransport()->bridge()->mediaEncryption(), nullptr);
}

TEST_F(MediaEngineTest, NoTickAfterStop) {
    auto engine = std::make_shared<RecordingEngine>();
    engine->engageTimer(20);
    advance(19);
    EXPECT_EQ(engine->ticks, 0);
    advance(1);
    EXPECT_EQ(engine->ticks, 1) << "one-shot";
    advance(100);
    EXPECT_EQ(engine->ticks, 1);

    // Stopping with a wait pending must cancel it, a second stop must do no harm, and arming a
    // stopped engine must leave no wait behind, which pendingWaits confirms.
    engine->engageTimer(20);
    engine->stop();
    engine->stop();
    advance(40);
    engine->engageTimer(20);
    advance(40);
    EXPECT_EQ(engine->ticks, 1);
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(MediaEngineTest, EngineWithoutSharedOwnerCannotArmItsTimer) {
    // On the stack no shared_ptr owns the engine. Arming the timer needs one, because the pending
    // wait holds the engine alive until it fires or is cancelled.
    vz::MediaEngine engine(2);
    EXPECT_THROW(engine.engageTimer(20), std::bad_weak_ptr);
}

// Remembers which thread stopped it. The id is atomic because the worker's thread writes it and
// the test's thread reads it.
class StopRecorder : public vz::MediaEngine {
public:
    StopRecorder() : MediaEngine(1) {}
    void stop() override {
        stoppedOn = std::this_thread::get_id();
        MediaEngine::stop();
    }
    std::atomic<std::thread::id> stoppedOn{};
};

TEST_F(MediaEngineTest, DetachedWorkerStopsEnginesOffTheIoThreadAndUnregisters) {
    auto first = std::make_shared<StopRecorder>();
    auto second = std::make_shared<StopRecorder>();
    auto worker = std::make_shared<vz::MediaEngineDetachedWorker>();
    std::weak_ptr<vz::MediaEngineDetachedWorker> weak = worker;
    // The registry keeps the worker from here on, so the test can let go of its own pointer and
    // watch the weak one expire.
    vz::OLCManager::instance()->registerMediaEngineDetachedWorker(worker);
    worker->exec(
        [](vz::MediaEngineSet set) {
            for (const auto& engine : set) engine->stop();
        },
        {first, second});
    worker.reset();

    // The unregistration is posted when the work is done; it joins the thread and drops the worker.
    ASSERT_TRUE(runUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(first->isStopped());
    EXPECT_TRUE(second->isStopped());
    // runUntil runs the io context on this thread, so a different id means the stops did not block
    // it.
    EXPECT_NE(first->stoppedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(first->stoppedOn.load(), second->stoppedOn.load()) << "one thread per batch";
}

TEST_F(MediaEngineTest, StopAllWorkersJoinsThoseStillRunning) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto worker = std::make_shared<vz::MediaEngineDetachedWorker>();
    std::weak_ptr<vz::MediaEngineDetachedWorker> weak = worker;
    vz::OLCManager::instance()->registerMediaEngineDetachedWorker(worker);
    // The job waits for the promise, so the worker is surely busy when isWorking is asked.
    worker->exec([released](vz::MediaEngineSet) { released.wait(); }, {std::make_shared<vz::MediaEngine>(2)});
    EXPECT_TRUE(worker->isWorking());

    // Must come before stopAllWorkers, whose join would otherwise wait forever. The io context is
    // not run in between, so the posted unregistration cannot remove the worker first.
    release.set_value();
    vz::OLCManager::instance()->stopAllWorkers();
    EXPECT_FALSE(worker->isWorking()) << "joined";
    worker.reset();
    EXPECT_TRUE(weak.expired());
    // The unregistration that the worker posted finds nothing.
    drain();
}

}  // namespace
