// A meeting call with a camera at the fake conference whose video bridge serves video calls: the own picture goes
// from the video facade through the session's video channel to the bridge, and the self view reaches the
// application's renderer through the video controller.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/PeerToPeerRelay.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_testing/call/MeetingCall.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"
#include "cvn_vie_testing/CameraTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rz::video_call_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::MeetingCall;

// The scripted camera paints every plane with this value.
constexpr int kCameraGrey = 0x80;

// Keeps what the last lent picture of its stream looked like; called on the SDK thread.
class PictureReader : public VideoRenderer {
public:
    PictureReader(uint32_t stream, MeetingClient& client) : VideoRenderer(stream), m_client(client) {}
    // The notice names the stream; its pixels are lent by locking the stream's frame.
    void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>&) override {
        ++frames;
        const std::shared_ptr<vz::ViE::Frame> frame = m_client.lockRenderFrame(streamId());
        if (!frame) return;
        const vz::ViE::FrameBuffer& pixels = frame->buffer();
        const uint8_t* luma = frame->strideBuffer(vz::ViE::Frame::Y);
        if (pixels.rawFormat() == vz::ViE::RawFormat::I420 && luma && pixels.width() > 0 && pixels.height() > 0) {
            width = int(pixels.width());
            height = int(pixels.height());
            centre = luma[size_t(height / 2) * size_t(frame->strideSize(vz::ViE::Frame::Y)) + size_t(width / 2)];
        }
        m_client.unlockRenderFrame(frame);
    }
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> centre{-1};

private:
    MeetingClient& m_client;
};

// The face scene of the background checks, the same picture every time: a diagonal luma ramp that wraps every 256
// pixels, a bright box and sensor noise of a few levels, with a drawn face (a light oval, dark brows, eyes and
// mouth) of 200 pixels centred at (400, 300), as the add-on's face search finds one.
constexpr int kFaceSceneWidth = 1280;
constexpr int kFaceSceneHeight = 720;
struct FaceSpot {
    int x;
    int y;
    int size;
};
constexpr FaceSpot kFace{400, 300, 200};

std::vector<uint8_t> faceScenePicture() {
    constexpr size_t w = kFaceSceneWidth, h = kFaceSceneHeight;
    std::vector<uint8_t> out(w * h * 3 / 2, 128);
    uint32_t noise = 1;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            int v = 40 + int((x + y) % 256) * 150 / 256;
            if (x >= 200 && x < 360 && y >= h / 3 && y < h / 2) v = 210;
            noise = noise * 1664525u + 1013904223u;
            v += int(noise >> 29) - 4;
            out[y * w + x] = uint8_t(std::clamp(v, 0, 255));
        }
    // Luma inside the ellipse, and chroma at half resolution when given.
    const auto ellipse = [&](int cx, int cy, int rx, int ry, uint8_t luma, int u = -1, int v = -1) {
        const auto inside = [&](long long x, long long y) {
            const long long dx = x - cx, dy = y - cy;
            return dx * dx * ry * ry + dy * dy * rx * rx <= (long long)rx * rx * ry * ry;
        };
        for (int y = cy - ry; y <= cy + ry; ++y)
            for (int x = cx - rx; x <= cx + rx; ++x)
                if (inside(x, y)) out[size_t(y) * w + size_t(x)] = luma;
        if (u < 0) return;
        for (int y = (cy - ry) / 2; y <= (cy + ry) / 2; ++y)
            for (int x = (cx - rx) / 2; x <= (cx + rx) / 2; ++x)
                if (inside(x * 2, y * 2)) {
                    out[w * h + size_t(y) * w / 2 + size_t(x)] = uint8_t(u);
                    out[w * h * 5 / 4 + size_t(y) * w / 2 + size_t(x)] = uint8_t(v);
                }
    };
    const int s = kFace.size;
    ellipse(kFace.x, kFace.y, s / 3, s / 2, 200, 110, 150);
    for (int side : {-1, 1}) {
        const int eyeX = kFace.x + side * s * 18 / 100, eyeY = kFace.y - s / 10;
        for (int y = eyeY - s * 12 / 100; y < eyeY - s * 9 / 100; ++y)
            for (int x = eyeX - s * 8 / 100; x < eyeX + s * 8 / 100; ++x) out[size_t(y) * w + size_t(x)] = 45;
        ellipse(eyeX, eyeY, s * 6 / 100, s * 4 / 100, 30);
    }
    ellipse(kFace.x, kFace.y + s / 4, s * 15 / 100, s * 3 / 100, 60);
    return out;
}

class VideoCallTest : public ::testing::Test {
protected:
    VideoCallTest() {
        cameras->cameras.push_back({"scripted0", "Scripted Camera"});
        vie_camera_testing::install(cameras);
    }
    ~VideoCallTest() override { vie_camera_testing::install(nullptr); }

    std::shared_ptr<vie_camera_testing::CameraScript> cameras = std::make_shared<vie_camera_testing::CameraScript>();
};

TEST_F(VideoCallTest, TheOwnPictureReachesTheVideoBridgeAndTheSelfView) {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    MeetingCall call(options);
    // The bridge lets the 720p and 180p layers flow for every client that configures.
    call.server().videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    ASSERT_TRUE(call.join());
    // Media wait for the end of the welcome prompt.
    call.server().send("NOTIFY-ENDOFWELCOME");
    ASSERT_TRUE(call.runUntil([&] { return call.delegates().count("voipWelcomePlayed") == 1; }));

    const boost::shared_ptr<MeetingClient>& client = call.client();
    std::vector<vz::ViE::Device> devices;
    ASSERT_TRUE(call.runUntil([&] { return !(devices = client->getCaptureDevices()).empty(); }));
    EXPECT_EQ(devices.front().name, "Scripted Camera");
    const std::vector<vz::ViE::DevCapability> modes = client->getCaptureCapabilities(devices.front());
    const auto vga = std::find_if(modes.begin(), modes.end(), [](const vz::ViE::DevCapability& c) {
        return c.size.width == 640 && c.size.height == 480;
    });
    ASSERT_NE(vga, modes.end());

    PictureReader selfView(256, *client);
    ASSERT_TRUE(client->setRenderer(&selfView));
    client->setRenderFormat(vz::ViE::RawFormat::I420);
    client->setCaptureDevice(devices.front(), *vga);
    client->updateVideoEngine();
    client->startVideo(true, true);

    const LoopbackMediaBridge& bridge = call.server().videoBridge();
    EXPECT_TRUE(call.runUntil([&] { return bridge.mediaCount() > 20; }, std::chrono::seconds(15)))
        << "packets at the video bridge: " << bridge.mediaCount();
    EXPECT_EQ(bridge.videoClients().size(), 1u) << "the channel configured itself at the bridge";
    // The camera's grey, not a black placeholder, at the size asked for.
    EXPECT_TRUE(call.runUntil([&] { return std::abs(selfView.centre - kCameraGrey) <= 8; }, std::chrono::seconds(10)))
        << "self-view frames: " << selfView.frames << ", centre " << selfView.centre;
    EXPECT_EQ(selfView.width, 640);
    EXPECT_EQ(selfView.height, 480);
    client->removeRenderer(256);
}

// One side of the two-process call below, run by it in a process of its own (a meeting client is one per process):
// joins the conference at the URL given, sends its camera's picture and waits until stream 0 shows the other
// side's; then marks its file and keeps the call until the caller's file says that the call may end (hanging up
// earlier would take its picture away before the other side saw it). Skipped when run on its own.
TEST_F(VideoCallTest, TwoProcessSide) {
    const char* url = std::getenv("CVN_VIDEO_CALL_URL");
    const char* own = std::getenv("CVN_VIDEO_CALL_GREY");
    const char* other = std::getenv("CVN_VIDEO_CALL_OTHER_GREY");
    const char* seen = std::getenv("CVN_VIDEO_CALL_SEEN");
    const char* done = std::getenv("CVN_VIDEO_CALL_DONE");
    // When set, the other's picture counts only at this width.
    const char* width = std::getenv("CVN_VIDEO_CALL_WIDTH");
    // When set, the camera shows the face scene at 1280x720 and its pictures go through the effects add-on serving
    // this name, on "blur"; the side marks its file once the effect runs (and the other's picture, when named,
    // is shown).
    const char* effects = std::getenv("CVN_VIDEO_CALL_EFFECTS");
    // When set, the side adds its voice to the call once it is up, and so waits for the welcome to end.
    const bool voice = std::getenv("CVN_VIDEO_CALL_VOICE") != nullptr;
    if (!url || !own || !(other || effects) || !seen || !done) GTEST_SKIP() << "one side of a call in another process";
    cameras->grey = uint8_t(std::atoi(own));
    if (effects) {
        auto face = std::make_shared<const std::vector<uint8_t>>(faceScenePicture());
        std::lock_guard lock(cameras->lock);
        cameras->painter = [face](uint8_t* i420, int w, int h, uint32_t) {
            if (w == kFaceSceneWidth && h == kFaceSceneHeight) std::memcpy(i420, face->data(), face->size());
        };
    }
    cvn::testing::LogCapture logs;
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates rec;
    const auto client = boost::make_shared<MeetingClient>(&io);
    client->setSessionNotificationsDelegate(rec.getSessionDelegate());
    client->setAttendeeNotificationsDelegate(rec.getAttendeeDelegate());
    client->setBundledAttendeeNotificationsDelegate(rec.getBundledAttendeeDelegate());
    client->setChatNotificationsDelegate(rec.getChatDelegate());
    client->setRawRTMessageNotificationsDelegate(rec.getRawRTMessageDelegate());
    client->setBroadcasterRecordingNotificationsDelegate(rec.getRecordingBroadcasterDelegate());
    client->setBroadcasterPresentationNotificationsDelegate(rec.getPresentationBroadcasterDelegate());
    client->setSPCRecordingNotificationsDelegate(rec.getSPCRecordingDelegate());
    client->setVoIPNotificationsDelegate(rec.getVoIPDelegate());
    client->setSpeakerNotificationsDelegate(rec.getSpeakersDelegate());
    client->setScreenSharingNotificationsDelegate(rec.getScreenDelegate());
    client->setVideoNotificationsDelegate(rec.getVideoDelegate());
    const auto runUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_one_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    MeetingSessionParameters parameters;
    parameters.phoneNumber = "8005550100";
    parameters.callingName = "Side";
    parameters.wsURL = url;
    client->startCall(parameters);
    if (voice) {
        ASSERT_TRUE(runUntil([&] { return client->startAudio(); }, std::chrono::seconds(20)));
    }
    ASSERT_TRUE(runUntil([&] { return rec.count("voipWelcomePlayed") == 1; }, std::chrono::seconds(20)));
    std::vector<vz::ViE::Device> devices;
    ASSERT_TRUE(runUntil([&] { return !(devices = client->getCaptureDevices()).empty(); }, std::chrono::seconds(5)));
    const std::vector<vz::ViE::DevCapability> modes = client->getCaptureCapabilities(devices.front());
    const int captureWidth = effects ? kFaceSceneWidth : 640;
    const auto mode = std::find_if(modes.begin(), modes.end(),
                                   [&](const vz::ViE::DevCapability& c) { return int(c.size.width) == captureWidth; });
    ASSERT_NE(mode, modes.end());
    boost::shared_ptr<VideoProcessing::FrameProcessor> module;
    if (effects) {
        // As the application hands its effects module to the session.
        module = VideoProcessing::getVideoEffects();
        ASSERT_TRUE(module->configure({effects, rec.getVideoDelegate(), false}));
        client->setCaptureCallback(module->enableInternalCapturing(true));
        ASSERT_TRUE(module->setState({2, "", 0}));
    }
    PictureReader primary(0, *client);
    ASSERT_TRUE(client->setRenderer(&primary));
    client->setRenderFormat(vz::ViE::RawFormat::I420);
    client->setCaptureDevice(devices.front(), *mode);
    client->updateVideoEngine();
    client->startVideo(true, true);
    const int expected = other ? std::atoi(other) : -1;
    const int expectedWidth = width ? std::atoi(width) : 0;
    const bool shown = runUntil(
        [&] {
            const bool picture = !other || (std::abs(primary.centre - expected) <= 8 &&
                                            (expectedWidth == 0 || primary.width == expectedWidth));
            return picture && (!effects || rec.count("videoEffectsStarted") == 1);
        },
        std::chrono::seconds(40));
    EXPECT_TRUE(shown) << "stream 0: " << primary.frames << " frames, centre " << primary.centre << ", width "
                       << primary.width;
    if (shown) std::fclose(std::fopen(seen, "w"));
    EXPECT_TRUE(runUntil([&] { return std::ifstream(done).good(); }, std::chrono::seconds(60)))
        << "the call was never let end";
    if (!shown) {
        for (const auto& t : rec.texts())
            if (t.rfind("video", 0) == 0) std::fprintf(stderr, "notice: %s\n", t.c_str());
        for (const auto& l : logs.lines())
            if (l.text.find("Channel(") != std::string::npos || l.text.find("slot#") != std::string::npos ||
                l.text.find("Client config") != std::string::npos ||
                l.text.find("eceive stream") != std::string::npos || l.text.find("P2P") != std::string::npos)
                std::fprintf(stderr, "log: %s\n", l.text.c_str());
    }
    client->removeRenderer(0);
    if (module) {
        client->setCaptureCallback(nullptr);
        module->setState({0, "", 0});
    }
    client->cleanUp();
}

// Starts TwoProcessSide in a process of its own with the extra environment, handed to it through env(1): setting it
// here would race with the peers' threads, which read the environment.
bool startSide(cvn::testing::ChildProcess& side, const std::vector<std::pair<std::string, std::string>>& env,
               const std::string& output) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& [name, value] : env) argv.push_back(name + "=" + value);
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_filter=VideoCallTest.TwoProcessSide");
    return side.start(argv, output);
}

// The two sides of a two-process call (TwoProcessSide above), one at each gateway of the server, each with a
// camera of its own grey and the extra environment given; the destructor lets the call end and waits for both.
class TwoSides {
public:
    static constexpr int kGreys[2] = {0x30, 0xC0};

    TwoSides(FakeConferenceServer& server, const std::vector<std::pair<std::string, std::string>>& extra)
        : m_done(cvn::testing::tempPath("video-call-done")) {
        std::vector<std::pair<std::string, std::string>> common = extra;
        common.emplace_back("CVN_VIDEO_CALL_DONE", m_done);
        for (unsigned side = 0; side < 2; ++side) {
            m_marks[side] = cvn::testing::tempPath("video-call-seen");
            m_outputs[side] = cvn::testing::tempPath("video-call-side");
            std::vector<std::pair<std::string, std::string>> env = common;
            env.emplace_back("CVN_VIDEO_CALL_URL", server.wsURL(side));
            env.emplace_back("CVN_VIDEO_CALL_GREY", std::to_string(kGreys[side]));
            env.emplace_back("CVN_VIDEO_CALL_OTHER_GREY", std::to_string(kGreys[1 - side]));
            env.emplace_back("CVN_VIDEO_CALL_SEEN", m_marks[side]);
            m_sides[side] = std::make_unique<cvn::testing::ChildProcess>();
            started = startSide(*m_sides[side], env, m_outputs[side]) && started;
        }
    }
    ~TwoSides() {
        end();
        for (unsigned side = 0; side < 2; ++side) {
            std::remove(m_outputs[side].c_str());
            std::remove(m_marks[side].c_str());
        }
        std::remove(m_done.c_str());
    }
    // Whether each side has seen the other's picture.
    bool bothSeen() const { return std::ifstream(m_marks[0]).good() && std::ifstream(m_marks[1]).good(); }
    // Lets the call end; true when both sides passed. Once.
    bool end() {
        if (m_ended) return m_passed;
        m_ended = true;
        std::fclose(std::fopen(m_done.c_str(), "w"));
        m_passed = true;
        for (unsigned side = 0; side < 2; ++side) {
            const int status = m_sides[side] ? m_sides[side]->wait(std::chrono::seconds(90)) : -1;
            EXPECT_EQ(status, 0) << cvn::testing::readFile(m_outputs[side]);
            m_passed = m_passed && status == 0;
        }
        return m_passed;
    }

    bool started = true;

private:
    std::string m_done;
    std::string m_marks[2];
    std::string m_outputs[2];
    std::unique_ptr<cvn::testing::ChildProcess> m_sides[2];
    bool m_ended = false;
    bool m_passed = false;
};

// Waits for both callers, ends the welcome, waits until both have configured at the video bridge (unless they
// talk directly, where nobody configures) and announces both as presenters.
void startVideoOfBoth(FakeConferenceServer& server, bool atTheBridge = true) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.callers().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(server.callers().size(), 2u);
    server.sendToAll("NOTIFY-ENDOFWELCOME");
    if (atTheBridge) {
        const auto configured = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.videoBridge().videoClients().size() < 2 && std::chrono::steady_clock::now() < configured)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(server.videoBridge().videoClients().size(), 2u);
    }
    for (uint32_t caller : server.callers())
        server.sendToAll("NOTIFY-SET_MEDIA " + std::to_string(caller) + " audio,video:p");
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    return cvn::testing::eventually(done, bound, std::chrono::milliseconds(20));
}

// Two meeting clients, each in a process of its own with a camera of its own grey, meet at the fake conference and
// its video bridge. Their session ids are below 256, so each one's configuration asks for slot 0 under SSRC 0.
// Each one's primary stream shows the other's picture, also when the bridge loses a packet on the way to each
// receiver: the receiver's NACK brings it back from the bridge's history before the call ends.
TEST(VideoCallTwoProcessTest, TwoClientsInTwoProcessesSeeEachOther) {
    struct Case {
        const char* name;
        unsigned dropNth;  // The forwarded packet lost per receiver, counted from 1; 0: none.
    };
    for (const Case& c : {Case{"clean", 0}, Case{"one packet lost per receiver", 10}}) {
        SCOPED_TRACE(c.name);
        FakeConferenceServer::Options options;
        options.acceptVideo = true;
        options.gateways = 2;
        FakeConferenceServer server(options);
        LoopbackMediaBridge& bridge = server.videoBridge();
        bridge.setFlowControlOnJoin({0x13, 0x1C});
        // Called on the bridge's thread.
        auto forwarded = std::make_shared<std::map<uint32_t, unsigned>>();
        auto forwardedLock = std::make_shared<std::mutex>();
        if (c.dropNth)
            bridge.setDropRule([forwarded, forwardedLock, nth = c.dropNth](uint32_t receiver, const std::string&) {
                std::lock_guard lock(*forwardedLock);
                return ++(*forwarded)[receiver] == nth;
            });
        TwoSides sides(server, {});
        ASSERT_TRUE(sides.started);
        startVideoOfBoth(server);
        // Both have seen the other (and each loss was asked for again) before either hangs up.
        waitFor([&] { return sides.bothSeen() && (!c.dropNth || bridge.retransmissions() >= 2); },
                std::chrono::seconds(60));
        sides.end();
        EXPECT_GT(bridge.forwardedCount(), 0u);
        if (c.dropNth) {
            EXPECT_GE(bridge.retransmissions(), 2u) << "each receiver's loss repaired";
        }
    }
}

// The same two clients at a conference that plays its part by itself: each adds its voice to its running call,
// hears the welcome end, and starts its camera in the call. The re-invitation offers the video; the bridge
// answers it, tells everyone that the caller now presents video, and forwards each one's picture to the other.
TEST(VideoCallTwoProcessTest, CamerasStartedInRunningCallsReachEachOtherThroughTheBridge) {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    options.gateways = 2;
    options.joinWithOfferedMedia = true;
    options.playWelcome = true;
    FakeConferenceServer server(options);
    server.videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    TwoSides sides(server, {{"CVN_VIDEO_CALL_VOICE", "1"}});
    ASSERT_TRUE(sides.started);
    EXPECT_TRUE(waitFor([&] { return sides.bothSeen(); }, std::chrono::seconds(60)));
    const std::vector<uint32_t> callers = server.callers();
    sides.end();
    ASSERT_EQ(callers.size(), 2u);
    for (unsigned gateway = 0; gateway < 2; ++gateway) {
        SCOPED_TRACE(gateway);
        // Placed without media, then voice, then voice and the camera's video, sent.
        const std::vector<std::string> offers = server.signalling(gateway).offers();
        ASSERT_EQ(offers.size(), 3u);
        EXPECT_EQ(offers[1].find("m=video"), std::string::npos);
        const size_t video = offers[2].find("m=video ");
        ASSERT_NE(video, std::string::npos) << offers[2];
        EXPECT_NE(offers[2].compare(video, 10, "m=video 0 "), 0) << offers[2];
        EXPECT_NE(offers[2].find("a=sendrecv", video), std::string::npos) << offers[2];
        // Each hears of the other's video: as a change, or, when the other's camera started before this one joined,
        // in the other's arrival.
        const std::string id = std::to_string(callers[1 - gateway]);
        const std::string changed = "NOTIFY-SET_MEDIA " + id + " audio,video:p";
        const std::string arrived = "NOTIFY-JOIN " + id + " audio,video:p ";
        const std::vector<FakeConferenceServer::Line> lines = server.linesOf(callers[gateway]);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            return !l.fromClient && (l.text == changed || l.text.rfind(arrived, 0) == 0);
        }));
    }
    EXPECT_GT(server.videoBridge().forwardedCount(), 0u);
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The value of "sec:" in a peer-to-peer info text, decoded (the text leaves the Base64 padding out).
std::string secretOf(const std::string& info) {
    const size_t at = info.find("sec:");
    if (at == std::string::npos) return {};
    std::string text = info.substr(at + 4);
    text = text.substr(0, text.find(','));
    while (text.size() % 4) text += '=';
    return FakeConferenceServer::base64Decode(text).value_or(std::string());
}

// Runs one sender's RTP packets through GStreamer: udpsrc with the caps, the decoding elements given (each with its
// properties), then raw I420 pictures into the file. False when an element is missing or the pipeline did not
// start.
bool decodeWithGStreamer(const std::vector<std::string>& packets, const std::string& caps,
                         const std::vector<std::vector<std::string>>& elements, size_t pictureBytes,
                         const std::string& out) {
    std::vector<std::string> names = {"udpsrc", "videoconvert", "filesink"};
    for (const auto& element : elements) names.push_back(element.front());
    for (const std::string& element : names) {
        cvn::testing::ChildProcess inspect;
        if (!inspect.start({"gst-inspect-1.0", "--exists", element}) || inspect.wait(std::chrono::seconds(20)) != 0)
            return false;
    }
    const auto argvFor = [&](uint16_t port) {
        std::vector<std::string> argv = {"gst-launch-1.0",
                                         "-q",
                                         "udpsrc",
                                         "address=127.0.0.1",
                                         "port=" + std::to_string(port),
                                         "reuse=false",
                                         "buffer-size=8388608",
                                         "caps=" + caps};
        for (const auto& element : elements) {
            argv.push_back("!");
            argv.insert(argv.end(), element.begin(), element.end());
        }
        for (const char* tail :
             {"!", "videoconvert", "!", "video/x-raw,format=I420", "!", "filesink", "buffer-mode=unbuffered"})
            argv.push_back(tail);
        argv.push_back("location=" + out);
        return argv;
    };
    // Another process may take the probed port before the pipeline binds it; the pipeline, whose source shares no
    // port, then ends and starts again on a new one.
    cvn::testing::ChildProcess gst;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && !gst.holdsUdpPort(port); ++attempt) {
        gst.stop(SIGTERM);
        {
            cvn::testing::UdpPeer probe;
            port = probe.port();
        }
        if (!gst.start(argvFor(port))) return false;
        waitFor([&] { return gst.holdsUdpPort(port) || !gst.running(); }, std::chrono::seconds(10));
    }
    if (!gst.holdsUdpPort(port)) {
        // The elements are there: a pipeline that never takes its port is a failure, not a missing peer.
        ADD_FAILURE() << "the GStreamer pipeline never held a port of its own";
        return true;
    }
    cvn::testing::UdpPeer sender;
    for (const std::string& packet : packets) {
        sender.sendTo(port, packet);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waitFor([&] { return cvn::testing::readFile(out).size() >= pictureBytes; }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    gst.stop(SIGINT);
    return true;
}

// Two clients in two processes at a conference that moves their video to the direct path, under a setting that
// asks for H.264 at 720p there. The conference's relay stands in that path. Each side's stream 0 shows the other's
// picture at 1280x720 once the direct path carries it; every packet that went that way is H.264 (payload type
// 122) and nothing more reached the video bridge; GStreamer decodes one side's packets, protected with the key
// its description gave, to that side's grey.
TEST(VideoCallTwoProcessTest, TheDirectPathCarriesH264BetweenTwoClients) {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    options.gateways = 2;
    options.peerToPeer = {"video"};
    options.relayPeerToPeer = true;
    FakeConferenceServer server(options);
    server.videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    TwoSides sides(server, {{"QX_P2P_CODEC", "H264_720p"}, {"CVN_VIDEO_CALL_WIDTH", "1280"}});
    ASSERT_TRUE(sides.started);
    startVideoOfBoth(server, false);
    const std::vector<uint32_t> callers = server.callers();
    ASSERT_EQ(callers.size(), 2u);
    const auto active = [&] {
        return server.p2pState(callers[0], "video") == "ACTIVE" && server.p2pState(callers[1], "video") == "ACTIVE";
    };
    EXPECT_TRUE(waitFor(active, std::chrono::seconds(40)))
        << server.p2pState(callers[0], "video") << " / " << server.p2pState(callers[1], "video");
    EXPECT_TRUE(waitFor([&] { return sides.bothSeen(); }, std::chrono::seconds(60)));
    const cvn::testing::PeerToPeerRelay* relay = server.peerToPeerRelay();
    ASSERT_NE(relay, nullptr);
    // RTP only: RTCP's second byte is 0xC0 or 0xC8-0xCF.
    const auto rtpTo = [&](uint32_t caller) {
        size_t n = 0;
        for (const cvn::testing::PeerToPeerRelay::Packet& p : relay->packets()) {
            const auto second = uint8_t(p.bytes.size() > 1 ? p.bytes[1] : 0);
            n += p.to == caller && p.bytes.size() >= 12 && second != 0xC0 && (second & 0xF8) != 0xC8;
        }
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return rtpTo(callers[0]) >= 60 && rtpTo(callers[1]) >= 60; }, std::chrono::seconds(20)))
        << rtpTo(callers[0]) << " and " << rtpTo(callers[1]) << " packets went the direct way";
    const size_t atTheBridge = server.videoBridge().mediaCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.videoBridge().mediaCount(), atTheBridge) << "the bridge carries no video meanwhile";
    ASSERT_TRUE(sides.end());

    // Side 0's packets went to side 1's session.
    std::vector<std::string> fromFirst;
    size_t notH264 = 0;
    for (const cvn::testing::PeerToPeerRelay::Packet& p : relay->packets()) {
        const auto second = uint8_t(p.bytes.size() > 1 ? p.bytes[1] : 0);
        if (p.bytes.size() < 12 || second == 0xC0 || (second & 0xF8) == 0xC8) continue;
        notH264 += (second & 0x7F) != 122;
        if (p.to == callers[1]) fromFirst.push_back(p.bytes);
    }
    EXPECT_EQ(notH264, 0u) << "packets of another payload type than H.264's";
    ASSERT_FALSE(fromFirst.empty());
    const auto& first = fromFirst.front();
    const uint32_t ssrc = uint32_t(uint8_t(first[8])) << 24 | uint32_t(uint8_t(first[9])) << 16 |
                          uint32_t(uint8_t(first[10])) << 8 | uint32_t(uint8_t(first[11]));
    // A party's description names the key the other must protect its media with.
    const std::string key = secretOf(server.p2pInfo(callers[1], "video"));
    ASSERT_EQ(key.size(), 30u) << server.p2pInfo(callers[1], "video");
    const std::string pictures = cvn::testing::tempPath("video-call-h264");
    const std::string caps =
        "application/x-srtp,media=(string)video,clock-rate=(int)90000,"
        "encoding-name=(string)H264,payload=(int)122,ssrc=(uint)" +
        std::to_string(ssrc) + ",srtp-key=(buffer)" + hexOf(key) +
        ",srtp-cipher=(string)aes-128-icm,srtp-auth=(string)hmac-sha1-80,"
        "srtcp-cipher=(string)aes-128-icm,srtcp-auth=(string)hmac-sha1-80";
    constexpr size_t kPicture = 1280 * 720 * 3 / 2;
    // The decoder asks for a profile, which the payload leaves out.
    const std::vector<std::vector<std::string>> elements = {
        {"srtpdec"},
        {"rtph264depay"},
        {"capssetter", "caps=video/x-h264,profile=(string)constrained-baseline"},
        {"openh264dec"}};
    if (!decodeWithGStreamer(fromFirst, caps, elements, kPicture, pictures)) {
        std::remove(pictures.c_str());
        GTEST_SKIP() << "GStreamer's H.264 peer elements are not installed";
    }
    const std::string raw = cvn::testing::readFile(pictures);
    std::remove(pictures.c_str());
    ASSERT_GE(raw.size(), kPicture) << "no picture decoded";
    const size_t last = (raw.size() / kPicture - 1) * kPicture;
    EXPECT_NEAR(uint8_t(raw[last + 360 * 1280 + 640]), TwoSides::kGreys[0], 8);
}

// The mean absolute difference of the luma of two 1280x720 pictures over a rectangle.
double lumaDifference(const uint8_t* a, const uint8_t* b, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const size_t at = size_t(y) * kFaceSceneWidth + size_t(x);
            sum += std::abs(int(a[at]) - int(b[at]));
        }
    return sum / double(w * h);
}

// A meeting session at the video bridge whose camera shows a drawn face over a busy scene, its pictures going
// through the effects add-on stand-in on "blur": the layer it sends, decoded by GStreamer, keeps the face as the
// camera shows it and differs from the camera's picture in the background.
TEST(VideoCallBlurTest, BlurChangesTheSentPictureOutsideTheFaceOnly) {
#if defined(__SANITIZE_THREAD__)
    // The add-on built with ThreadSanitizer takes longer over a 720p picture than the client waits for its result,
    // so every picture is skipped and none goes out; the other trees check it.
    GTEST_SKIP() << "the add-on is too slow under ThreadSanitizer";
#endif
    const std::string endpoint = "cvn-video-call-blur-" + std::to_string(::getpid());
    const std::string addonOutput = cvn::testing::tempPath("video-call-bg_mask");
    cvn::testing::ChildProcess addon;
    ASSERT_TRUE(addon.start({CVN_BG_MASK, "--shm_name=" + endpoint, "--create"}, addonOutput));
    EXPECT_TRUE(waitFor([&] { return cvn::testing::readFile(addonOutput).find("ready\n") != std::string::npos; },
                        std::chrono::seconds(20)))
        << cvn::testing::readFile(addonOutput);

    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    FakeConferenceServer server(options);
    LoopbackMediaBridge& bridge = server.videoBridge();
    bridge.setFlowControlOnJoin({0x13, 0x1C});
    const std::string seen = cvn::testing::tempPath("video-call-blurring");
    const std::string done = cvn::testing::tempPath("video-call-done");
    const std::string sideOutput = cvn::testing::tempPath("video-call-side");
    const std::vector<std::pair<std::string, std::string>> env = {{"CVN_VIDEO_CALL_URL", server.wsURL(0)},
                                                                  {"CVN_VIDEO_CALL_GREY", "128"},
                                                                  {"CVN_VIDEO_CALL_SEEN", seen},
                                                                  {"CVN_VIDEO_CALL_DONE", done},
                                                                  {"CVN_VIDEO_CALL_EFFECTS", endpoint}};
    cvn::testing::ChildProcess side;
    const bool started = startSide(side, env, sideOutput);
    ASSERT_TRUE(started);
    EXPECT_TRUE(waitFor([&] { return server.callers().size() == 1; }, std::chrono::seconds(20)));
    server.send("NOTIFY-ENDOFWELCOME");
    EXPECT_TRUE(waitFor([&] { return std::ifstream(seen).good(); }, std::chrono::seconds(60)));
    // The region settles on the face within a few detections and the encoder on the still picture: a few hundred
    // packets more (seconds; many more under ThreadSanitizer, which slows every picture down, or on a busy machine,
    // where the add-on answers fewer pictures: the picture is looked at again after more packets, a few times).
    const auto rtpAtTheBridge = [&] {
        size_t n = 0;
        for (const LoopbackMediaBridge::Packet& p : bridge.media()) n += p.rtcp ? 0 : 1;
        return n;
    };
    constexpr size_t kPicture = size_t(kFaceSceneWidth) * kFaceSceneHeight * 3 / 2;
    const std::vector<uint8_t> camera = faceScenePicture();
    struct Differences {
        double face = 0, right = 0, topLeft = 0;
        bool settled() const { return face < 3.0 && right > 8.0 && topLeft > 8.0; }
    };
    // The last picture of the biggest layer sent so far, decoded by GStreamer, against the camera's.
    const auto lastSent = [&](Differences* d) -> std::string {
        std::map<uint32_t, std::vector<std::string>> layers;
        std::map<uint32_t, size_t> bytes;
        for (const LoopbackMediaBridge::Packet& p : bridge.media()) {
            const std::string& rtp = p.plain.empty() ? p.bytes : p.plain;
            if (p.rtcp || rtp.size() < 12) continue;
            const uint32_t ssrc = uint32_t(uint8_t(rtp[8])) << 24 | uint32_t(uint8_t(rtp[9])) << 16 |
                                  uint32_t(uint8_t(rtp[10])) << 8 | uint32_t(uint8_t(rtp[11]));
            layers[ssrc].push_back(rtp);
            bytes[ssrc] += rtp.size();
        }
        if (layers.empty()) return "nothing reached the bridge";
        const auto biggest = std::max_element(bytes.begin(), bytes.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
        const std::string pictures = cvn::testing::tempPath("video-call-vp8");
        const std::string caps =
            "application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)VP8,payload=(int)120";
        if (!decodeWithGStreamer(layers[biggest->first], caps, {{"rtpvp8depay"}, {"vp8dec"}}, kPicture, pictures)) {
            std::remove(pictures.c_str());
            return "skip";
        }
        const std::string raw = cvn::testing::readFile(pictures);
        std::remove(pictures.c_str());
        if (raw.size() < kPicture) return "no 1280x720 picture decoded";
        // The layer's first pictures, from before the effect's stream went on under the same SSRC, may be smaller;
        // the last one decoded ends the output.
        const auto* sent = reinterpret_cast<const uint8_t*>(raw.data()) + raw.size() - kPicture;
        d->face = lumaDifference(sent, camera.data(), kFace.x - 60, kFace.y - 80, 120, 160);
        d->right = lumaDifference(sent, camera.data(), 1000, 100, 200, 200);
        d->topLeft = lumaDifference(sent, camera.data(), 20, 60, 150, 100);
        return "";
    };
    Differences d;
    std::string failure;
    for (int look = 0; look < 4; ++look) {
        const size_t before = rtpAtTheBridge();
        EXPECT_TRUE(waitFor([&] { return rtpAtTheBridge() >= before + 400; }, std::chrono::seconds(90)))
            << rtpAtTheBridge() - before << " packets since the last look";
        failure = lastSent(&d);
        if (!failure.empty() || d.settled()) break;
    }
    std::fclose(std::fopen(done.c_str(), "w"));
    EXPECT_EQ(side.wait(std::chrono::seconds(90)), 0) << cvn::testing::readFile(sideOutput);
    addon.stop(SIGTERM);
    for (const std::string& path : {seen, done, sideOutput, addonOutput}) std::remove(path.c_str());
    if (failure == "skip") GTEST_SKIP() << "GStreamer's VP8 peer elements are not installed";
    ASSERT_EQ(failure, "");
    // Encoding alone leaves the still picture within a level or two; the blur moves the background by many.
    SCOPED_TRACE("luma differences: face " + std::to_string(d.face) + ", right " + std::to_string(d.right) +
                 ", top left " + std::to_string(d.topLeft));
    EXPECT_LT(d.face, 3.0) << "the face as the camera shows it";
    EXPECT_GT(d.right, 8.0) << "the background right of the person";
    EXPECT_GT(d.topLeft, 8.0) << "the background top left";
}

}  // namespace rz::video_call_test
