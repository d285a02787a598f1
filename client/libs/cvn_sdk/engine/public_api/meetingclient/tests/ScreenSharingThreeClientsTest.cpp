// A joined meeting client presenting its screen through its real sharing engine and the fake data server over TLS,
// with two more clients on facades of their own: one watches, one asks for and gets control of the presenter's
// mouse and keyboard. What each sends crosses the data server as the wire bytes of its packets.
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/call/MeetingCall.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace rz::screen_sharing_three_clients_test {

using boost::asio::ip::make_address;
using cvn::testing::FakeDataProtocolServer;
using Endpoint = vz::ScreenSharingEngine::Endpoint;
using Millis = std::chrono::milliseconds;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
// The presenter's encoder keeps five bits a channel.
constexpr int kCodecLoss = 8;

// What one of the other clients' facades hears, with the packets' bytes; called on the streams' task threads.
class ClientRecord final : public vz::ScreenSharingEngine::Agent {
public:
    struct Packet {
        bool property = false;
        unsigned sender = 0;
        std::vector<char> bytes;
    };

    void onVZStreamStarted(unsigned) override {}
    void onRemotePainterID(unsigned) override {}
    void onVZStreamStopped(unsigned) override {}
    void onVZDataAvailable(const char* data, int length, unsigned sender) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_packets.push_back({false, sender, std::vector<char>(data, data + length)});
    }
    void onVZPropertyChanged(unsigned type, const char* data, int length) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_packets.push_back({true, 0, std::vector<char>(data, data + length)});
        }
        if (ScreenSharingController* c = controller.load()) c->onVZPropertyChanged(type, data, length);
    }
    void onCursor(const std::vector<std::pair<int, int>>& positions) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_cursorGroups.push_back(positions);
    }
    void onNewScreenDecoded(Viziano::Decoder::Image& image) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_images;
        m_width = image.width;
        m_height = image.height;
        m_pixels.assign(size_t(image.width) * size_t(image.height), 0);
        for (int32_t y = 0; y < image.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.pixels + size_t(y) * size_t(image.stride));
            std::copy(row, row + image.width, m_pixels.begin() + size_t(y) * size_t(image.width));
        }
    }
    void onPainterReady(RefObj::Ptr<WhiteBoard::Painter>&) override {}
    void onWhiteBoardImageChanged() override {}

    // A controller of this node's own that the properties reach too, on the stream's thread, once set.
    std::atomic<ScreenSharingController*> controller{nullptr};

    std::vector<std::vector<std::pair<int, int>>> cursorGroups() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_cursorGroups;
    }
    int imageCount() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_images;
    }
    // The last decoded image against the screen, red, green and blue apart; -1 for another size.
    int worstDistance(const std::vector<uint32_t>& screen) {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_width != kWidth || m_height != kHeight || m_pixels.size() != screen.size()) return -1;
        int worst = 0;
        for (size_t i = 0; i < screen.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(worst, std::abs(int(screen[i] >> shift & 0xFF) - int(m_pixels[i] >> shift & 0xFF)));
            }
        }
        return worst;
    }
    // The director status packets received so far as (data sender, status, director). Sent to every node, data
    // comes on the presenter's stream with sender 0, as a property does.
    std::vector<std::vector<unsigned>> statuses() {
        std::vector<std::vector<unsigned>> out;
        for (const Packet& p : packets()) {
            const auto packet = parse(p.bytes);
            if (p.property || !packet || packet->type() != VZDirectorPromoteStatusPkt::Type) continue;
            const auto& status = static_cast<const VZDirectorPromoteStatusPkt&>(*packet);
            out.push_back({p.sender, unsigned(status.status()), status.directorID()});
        }
        return out;
    }
    bool heardPromotionOf(unsigned id) {
        for (const Packet& p : packets()) {
            const auto packet = parse(p.bytes);
            if (p.property && packet && packet->type() == VZDirectorPromotePkt::Type &&
                static_cast<const VZDirectorPromotePkt&>(*packet).rcptID() == id) {
                return true;
            }
        }
        return false;
    }
    // The presenter's cursor images heard as stream properties, as (image, hot spot x, hot spot y), with the
    // bytes they came in.
    struct CursorImage {
        std::tuple<std::vector<unsigned char>, int32_t, int32_t> image;
        std::vector<char> bytes;
    };
    std::vector<CursorImage> cursorImages() {
        std::vector<CursorImage> out;
        for (const Packet& p : packets()) {
            const auto packet = parse(p.bytes);
            if (!p.property || !packet || packet->type() != VZPresenterCursorPkt::Type) continue;
            const auto& cursor = static_cast<const VZPresenterCursorPkt&>(*packet);
            out.push_back({{cursor.image(), cursor.hotSpotX(), cursor.hotSpotY()}, p.bytes});
        }
        return out;
    }
    // The session status properties heard so far, as their bytes.
    std::vector<std::vector<char>> sessionStatuses() {
        std::vector<std::vector<char>> out;
        for (const Packet& p : packets()) {
            const auto packet = parse(p.bytes);
            if (p.property && packet && packet->type() == VZSessionStatusPkt::Type) out.push_back(p.bytes);
        }
        return out;
    }
    bool heardKind(int64_t type) {
        for (const Packet& p : packets()) {
            const auto packet = parse(p.bytes);
            if (packet && int64_t(packet->type()) == type) return true;
        }
        return false;
    }

private:
    std::vector<Packet> packets() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_packets;
    }
    static VZPacket::Ptr parse(const std::vector<char>& bytes) {
        try {
            Buffer buffer;
            if (!bytes.empty()) buffer.assign(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
            return VZPacket::deserialize(buffer);
        } catch (const Exception&) {
            return {};
        }
    }

    std::mutex m_lock;
    std::vector<Packet> m_packets;
    std::vector<std::vector<std::pair<int, int>>> m_cursorGroups;
    int m_images = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};

// The presenter's application: records through the recording delegates and answers the cursor requests with a
// moving cursor and its image.
class ThreeClientsCursorDelegate final : public ScreenSharingNotificationsNullDelegate {
public:
    explicit ThreeClientsCursorDelegate(IScreenSharingNotificationsDelegate* inner) : m_inner(inner) {}

#define RZ_THREE_CLIENTS_FORWARD(name, params, args) \
    void name params override {                      \
        m_inner->name args;                          \
        answer args;                                 \
    }
    RZ_SCREEN_SHARING_NOTIFICATIONS(RZ_THREE_CLIENTS_FORWARD)
#undef RZ_THREE_CLIENTS_FORWARD

    std::vector<unsigned char> image;

private:
    void answer(int& x, int& y, bool& changed) {
        x = 7;
        y = 8;
        changed = true;
    }
    void answer(std::vector<unsigned char>& answered, int& x, int& y) {
        answered = image;
        x = 5;
        y = 6;
    }
    template <typename... Args>
    void answer(Args&&...) {}

    IScreenSharingNotificationsDelegate* m_inner;
};

const cvn::testing::TestPki& threeClientsPki() {
    static const cvn::testing::TestPki* made = [] {
        auto* p = new cvn::testing::TestPki();
        p->trustForTesting();
        return p;
    }();
    return *made;
}

// The data protocol's peer-to-peer port comes from the environment: any free one here.
struct AnyPeerPort {
    AnyPeerPort() {
        if (const char* old = std::getenv("QX_DP_P2PPORT")) previous = old;
        ::setenv("QX_DP_P2PPORT", "0", 1);
    }
    ~AnyPeerPort() {
        if (previous) {
            ::setenv("QX_DP_P2PPORT", previous->c_str(), 1);
        } else {
            ::unsetenv("QX_DP_P2PPORT");
        }
    }
    std::optional<std::string> previous;
};

// A capture engine that answers every capture with the test's image.
class ThreeClientsPattern final : public IVZCapture {
public:
    explicit ThreeClientsPattern(const VZScreenImage* image) : IVZCapture(4, false), m_image(image) {}
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override { return m_image; }

private:
    const VZScreenImage* m_image;
};

// The screen the presenter captures: tiles of a few colours. Outlives every engine of the test.
struct PatternCapture {
    PatternCapture() {
        static const uint32_t kPalette[] = {0xFF3366CC, 0xFFEEDD11, 0xFF20A040, 0xFF901020, 0xFFFFFFFF};
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                screen[size_t(y * kWidth + x)] = kPalette[size_t((x / 16 + 2 * (y / 16)) % 5)];
            }
        }
        image.pixels = reinterpret_cast<uint8_t*>(screen.data());
        image.width = kWidth;
        image.height = kHeight;
        image.bytesPerRow = kWidth * 4;
        VZDesktopCapture::setSourceFactoryForTesting(
            [] { return std::make_unique<cvn::screencapture::TestScreenSource>(); });
        VZDesktopCapture::EngineFactory engines;
        engines.engines = {{4, 0}};
        engines.create = [this](MonitorInfo const&, unsigned, bool) { return new ThreeClientsPattern(&image); };
        VZDesktopCapture::setEngineFactoryForTesting(engines);
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        thread->startDCT();
    }
    ~PatternCapture() {
        thread->stopDCT();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
        VZDesktopCapture::setEngineFactoryForTesting({});
    }

    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kWidth * kHeight));
    VZScreenImage image;
    VZDesktopCaptureThread* thread = nullptr;
};

std::vector<char> bytesOf(const VZPacket& packet) {
    Buffer buffer;
    packet.serialize(buffer);
    return std::vector<char>(buffer.data(), buffer.data() + buffer.size());
}

// Packets do not copy: the helpers hand out their bytes.
std::vector<char> mouseAt(int x, int y) {
    VZDirectorMouseEventPkt packet;
    packet.setType(1);
    packet.setButton(2);
    packet.setClicks(3);
    packet.setX(x);
    packet.setY(y);
    packet.setModifiers(8);
    return bytesOf(packet);
}

std::vector<char> statusOf(unsigned recipient, unsigned value, unsigned director) {
    VZDirectorPromoteStatusPkt packet;
    packet.setRcptID(recipient);
    packet.setStatus(VZDirectorPromoteStatusPkt::DirectorPromoteStatus(value));
    packet.setDirectorID(director);
    return bytesOf(packet);
}

class ScreenSharingThreeClientsTest : public ::testing::Test {
protected:
    ScreenSharingThreeClientsTest() : rec(call.delegates()) {}

    void SetUp() override {
        ASSERT_TRUE(call.join());
        sharing = call.client()->getScreenSharingController();
        ASSERT_TRUE(sharing);
        own = call.client()->getClientId();
        ASSERT_NE(own, types::SessionId());
        directorId = own.value() + 100;
        watcherId = own.value() + 101;
        engine = call.client()->screenSharingEngine();
        ASSERT_TRUE(engine);
        call.client()->startScreenSharingAgent();
        ASSERT_EQ(engine->agent(), sharing.get());
        conference = engine->recordForTesting().agentId;
        ASSERT_NE(conference, 0u);
        const auto me = call.client()->getOwnMeetingAttendee();
        ASSERT_TRUE(me);
        me->setMediaFlags(me->getMediaFlags() | types::MEDIA_SCREEN_SHARING);
        sharing->setPresenterId(own);

        engine->setBroadcastSource(1, 128, 96);
        startOn(*engine, own.value());
        director = facade(directorRecord, directorSession, directorId);
        watcher = facade(watcherRecord, watcherSession, watcherId);
    }
    void TearDown() override {
        director.reset();
        watcher.reset();
        if (engine) engine->stop();
        settle(Millis(200));
        DP::Session::flushSessionsCache();
        settle(Millis(200));
    }

    void settle(Millis time) {
        call.runUntil([] { return false; }, time);
    }
    void startOn(vz::ScreenSharingEngine& e, uint32_t id) {
        const Endpoint at(make_address("127.0.0.1"), server.port());
        e.start(id, at, Endpoint(make_address("127.0.0.1"), 9000), fingerprint, "localhost");
        e.onBroadcasterChanged(own.value(), 0);
    }
    std::unique_ptr<vz::ScreenSharingEngine> facade(ClientRecord& record, std::shared_ptr<vz::VoIPSession> session,
                                                    uint32_t id) {
        auto made = std::make_unique<vz::ScreenSharingEngine>(std::move(session));
        made->setAgent(&record, conference);
        startOn(*made, id);
        return made;
    }
    // A viewer's facade has a stream to send on only once it watches: retried within the bound.
    bool sendToPresenter(vz::ScreenSharingEngine& from, const VZPacket& packet) {
        return sendToPresenter(from, bytesOf(packet));
    }
    bool sendToPresenter(vz::ScreenSharingEngine& from, const std::vector<char>& bytes) {
        return call.runUntil([&] { return from.sendVZData(bytes.data(), static_cast<int>(bytes.size()), own.value()); },
                             Millis(10000));
    }
    bool presenterWasTold(const std::string& text) {
        const auto texts = rec.texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    bool waitTold(const std::string& text) {
        return call.runUntil([&] { return presenterWasTold(text); }, Millis(10000));
    }
    std::string id(unsigned value) const { return std::to_string(value); }
    static std::string texts(const std::vector<std::vector<unsigned>>& statuses) {
        std::string out;
        for (const auto& s : statuses)
            out += "(" + std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) + ")";
        return out;
    }

    static FakeDataProtocolServer::Options options(const cvn::testing::TestCertificate& certificate) {
        FakeDataProtocolServer::Options o;
        o.tls = certificate;
        o.dataServer = true;
        o.readyAfterConnect = true;
        return o;
    }

    AnyPeerPort peerPort;
    PatternCapture capture;
    const cvn::testing::TestCertificate certificate = threeClientsPki().issue({"localhost"});
    const std::string fingerprint = FakeDataProtocolServer::sha1Fingerprint(certificate);
    FakeDataProtocolServer server{options(certificate)};
    cvn::testing::MeetingCall call;
    cvn::testing::RecordingDelegates& rec;
    boost::shared_ptr<ScreenSharingController> sharing;
    vz::ScreenSharingEngine* engine = nullptr;
    types::SessionId own;
    uint32_t directorId = 0;
    uint32_t watcherId = 0;
    uint64_t conference = 0;
    std::shared_ptr<vz::VoIPSession> directorSession = std::make_shared<vz::VoIPSession>();
    std::shared_ptr<vz::VoIPSession> watcherSession = std::make_shared<vz::VoIPSession>();
    // The watcher's own controller, for the cases that give it one; it outlives the watcher's engine.
    boost::shared_ptr<ScreenSharingController> watcherController;
    ClientRecord directorRecord;
    ClientRecord watcherRecord;
    std::unique_ptr<vz::ScreenSharingEngine> director;
    std::unique_ptr<vz::ScreenSharingEngine> watcher;
};

TEST_F(ScreenSharingThreeClientsTest, BothOtherClientsDecodeThePresentersScreen) {
    ASSERT_TRUE(call.runUntil([&] { return watcherRecord.imageCount() > 0 && directorRecord.imageCount() > 0; },
                              Millis(20000)));
    const int watcherDistance = watcherRecord.worstDistance(capture.screen);
    EXPECT_GE(watcherDistance, 0) << "of the captured size";
    EXPECT_LE(watcherDistance, kCodecLoss);
    const int directorDistance = directorRecord.worstDistance(capture.screen);
    EXPECT_GE(directorDistance, 0) << "of the captured size";
    EXPECT_LE(directorDistance, kCodecLoss);
    for (const auto& packet : server.packets()) {
        if (packet.type == FakeDataProtocolServer::kStartTLS || packet.type == FakeDataProtocolServer::kConnect) {
            continue;
        }
        EXPECT_TRUE(packet.overTls) << "packet " << packet.type << " in the clear";
    }

    // The presenter's cursor, sampled every tick from its application (which answers nothing here: the origin),
    // reaches the watcher in groups of five.
    ASSERT_TRUE(sharing->startScreenEncoder(false));
    const std::vector<std::pair<int, int>> origin(5, {0, 0});
    EXPECT_TRUE(call.runUntil(
        [&] {
            const auto groups = watcherRecord.cursorGroups();
            return std::find(groups.begin(), groups.end(), origin) != groups.end();
        },
        Millis(10000)));
}

// The presenter's application answers the cursor requests with an image: the watcher hears it with its hot spot,
// as the director does.
TEST_F(ScreenSharingThreeClientsTest, TheWatchersHearThePresentersCursorImage) {
    ThreeClientsCursorDelegate answering(rec.getScreenDelegate());
    answering.image = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    // The cursor ticks run on this thread: the recording delegate is back before `answering` goes.
    struct Restore {
        ~Restore() { call.client()->setScreenSharingNotificationsDelegate(recording); }
        cvn::testing::MeetingCall& call;
        IScreenSharingNotificationsDelegate* recording;
    } restore{call, rec.getScreenDelegate()};
    call.client()->setScreenSharingNotificationsDelegate(&answering);
    ASSERT_TRUE(call.runUntil([&] { return watcherRecord.imageCount() > 0; }, Millis(20000)));
    ASSERT_TRUE(sharing->startScreenEncoder(false));
    const std::tuple<std::vector<unsigned char>, int32_t, int32_t> expected{answering.image, 5, 6};
    std::vector<char> received;
    const auto heard = [&](ClientRecord& record) {
        for (const auto& c : record.cursorImages()) {
            if (c.image == expected) {
                received = c.bytes;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(call.runUntil([&] { return heard(watcherRecord) && heard(directorRecord); }, Millis(10000)));
    // The bytes as a watcher's controller takes them reach its application.
    rec.clear();
    sharing->onVZPropertyChanged(0, received.data(), static_cast<int>(received.size()));
    EXPECT_TRUE(waitTold("screenSharingCursorImageUpdated(137,80,78,71,0,1,2,3,5,6)"));
    const std::vector<std::pair<int, int>> moved(5, {7, 8});
    EXPECT_TRUE(call.runUntil(
        [&] {
            const auto groups = watcherRecord.cursorGroups();
            return std::find(groups.begin(), groups.end(), moved) != groups.end();
        },
        Millis(10000)));
}

// The presenter's pause and resume cross the data server as the session status property, 16 bytes each, and the
// watcher node's own controller follows them and tells its application.
TEST_F(ScreenSharingThreeClientsTest, AWatchersControllerFollowsThePresentersPauseAndResume) {
    const auto watching = boost::make_shared<ScreenSharingController>(call.client());
    watcherController = watching;
    watcherRecord.controller = watching.get();
    ASSERT_TRUE(call.runUntil([&] { return watcherRecord.imageCount() > 0; }, Millis(20000)));
    ASSERT_FALSE(watching->isPaused());

    const std::vector<char> wirePaused = {'\xAA', '\xAA', 0, 0, '\xED', 3, 0, 0, 0, 0, 0, 0, '\xBB', '\xBB', 0, 0};
    std::vector<char> wireRunning = wirePaused;
    wireRunning[8] = 1;
    const struct {
        bool paused;
        const char* told;
        const std::vector<char>& bytes;
    } steps[] = {{true, "screenSharingPaused", wirePaused}, {false, "screenSharingUnpaused", wireRunning}};
    size_t heard = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.told);
        rec.clear();
        sharing->togglePaused();
        ASSERT_EQ(sharing->isPaused(), step.paused);
        // One notice is the presenter's own, the other the watcher's controller's.
        ASSERT_TRUE(call.runUntil([&] { return watching->isPaused() == step.paused && rec.count(step.told) == 2; },
                                  Millis(10000)));
        ASSERT_TRUE(call.runUntil([&] { return watcherRecord.sessionStatuses().size() > heard; }, Millis(10000)));
        const auto statuses = watcherRecord.sessionStatuses();
        EXPECT_EQ(statuses.back(), step.bytes);
        heard = statuses.size();
    }
}

// Request, the user's grant, the director's confirmation, its input, and the end: only the granted client's mouse
// and keyboard reach the presenter's application, before the end and never after it.
TEST_F(ScreenSharingThreeClientsTest, OnlyTheGrantedDirectorControlsThePresenterUntilControlEnds) {
    VZDirectorRequestPkt request;
    request.setRcptID(own.value());
    request.setSenderID(directorId);
    ASSERT_TRUE(sendToPresenter(*director, request));
    ASSERT_TRUE(waitTold("screenSharingDirectorRequest(" + id(directorId) + "," + id(own.value()) + ")"));

    // Before any grant the watcher names itself director: refused, and its input with it.
    {
        cvn::testing::LogCapture log;
        // The watcher's route to the presenter may still be forming (its first packets can go nowhere): send again,
        // a bounded number of times, until the presenter has heard one.
        bool refused = false;
        for (int attempt = 0; attempt < 10 && !refused; ++attempt) {
            ASSERT_TRUE(sendToPresenter(*watcher, statusOf(own.value(), 2, watcherId)));
            ASSERT_TRUE(sendToPresenter(*watcher, mouseAt(91, 92)));
            refused = call.runUntil([&] { return log.contains(Log::FLT, "Director events from unauthorized source"); },
                                    Millis(1000));
        }
        ASSERT_TRUE(refused);
        EXPECT_TRUE(log.contains(Log::WRN,
                                 "director status 2 from " + id(watcherId) + " naming " + id(watcherId) + " refused"));
        EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
    }

    // The presenter's user agrees; the director hears the promotion and confirms.
    sharing->directorPromote(types::SessionId(directorId));
    ASSERT_TRUE(call.runUntil([&] { return directorRecord.heardPromotionOf(directorId); }, Millis(10000)));
    ASSERT_TRUE(sendToPresenter(*director, statusOf(own.value(), 2, directorId)));
    ASSERT_TRUE(waitTold("screenSharingDirectorPromoteStatus(" + id(directorId) + "," + id(directorId) + ",2)"));
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId(directorId));
    const std::vector<unsigned> announced = {0, 2, directorId};
    EXPECT_TRUE(call.runUntil(
        [&] {
            const auto heard = watcherRecord.statuses();
            return std::find(heard.begin(), heard.end(), announced) != heard.end();
        },
        Millis(10000)))
        << "the presenter tells the watcher who directs; heard " << texts(watcherRecord.statuses());

    VZDirectorKeyboardEventPkt key;
    key.setCharacters("a");
    key.setKeyCode(38);
    key.setKeyDown(true);
    key.setAutorepeat(false);
    key.setModifiers(4);
    {
        cvn::testing::LogCapture log;
        ASSERT_TRUE(sendToPresenter(*watcher, mouseAt(93, 94)));
        ASSERT_TRUE(sendToPresenter(*director, mouseAt(10, 20)));
        ASSERT_TRUE(sendToPresenter(*director, key));
        EXPECT_TRUE(waitTold("screenSharingDirectorMouseEvent(1,2,3,10,20,8)"));
        EXPECT_TRUE(waitTold("screenSharingDirectorKeyboardEvent(a,38,1,0,4)"));
        EXPECT_TRUE(call.runUntil([&] { return log.contains(Log::FLT, "Director events from unauthorized source"); },
                                  Millis(10000)))
            << "the watcher is no director";
    }
    for (const std::string& text : rec.texts()) {
        const bool watchers = text.find("91,92") != std::string::npos || text.find("93,94") != std::string::npos;
        EXPECT_FALSE(watchers) << "the watcher's input reached the presenter: " << text;
    }
    EXPECT_FALSE(watcherRecord.heardKind(VZDirectorMouseEventPkt::Type)) << "input goes to the presenter only";
    EXPECT_FALSE(watcherRecord.heardKind(VZDirectorKeyboardEventPkt::Type)) << "input goes to the presenter only";

    // The presenter's user ends it: everybody hears status 4, and the former director's input is refused.
    sharing->directorCancelRemoteControl(types::SessionId(directorId));
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
    const std::vector<unsigned> ended = {0, 4, directorId};
    for (ClientRecord* record : {&directorRecord, &watcherRecord}) {
        EXPECT_TRUE(call.runUntil(
            [&] {
                const auto heard = record->statuses();
                return std::find(heard.begin(), heard.end(), ended) != heard.end();
            },
            Millis(10000)));
    }
    {
        cvn::testing::LogCapture log;
        ASSERT_TRUE(sendToPresenter(*director, mouseAt(30, 40)));
        EXPECT_TRUE(call.runUntil([&] { return log.contains(Log::FLT, "Director events from unauthorized source"); },
                                  Millis(10000)));
        EXPECT_FALSE(presenterWasTold("screenSharingDirectorMouseEvent(1,2,3,30,40,8)"));
    }
    // Taking control again needs the user's consent again.
    ASSERT_TRUE(sendToPresenter(*director, statusOf(own.value(), 2, directorId)));
    settle(Millis(300));
    EXPECT_EQ(sharing->getDirectorId(), types::SessionId());
}

}  // namespace rz::screen_sharing_three_clients_test
