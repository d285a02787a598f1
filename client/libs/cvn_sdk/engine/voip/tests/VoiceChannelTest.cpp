/*
 * Runs voice channels on the real engine, from a scripted microphone over UDP to a loopback bridge
 * and, where the bridge relays, on to a second channel's speakers. Time moves only when a test
 * advances a device module, the engine's manual clock or a channel's timer event, while the
 * network takes real time and is waited for. The base fixture makes the sides and connects them,
 * and connect() has to succeed before media is expected at the bridge. One derived fixture adds a
 * registered session with participant tables for the tones; the other sends RTP by hand next to
 * the channel and collects quality reports.
 */
#include "MediaFixture.h"

#include "TestAudioDeviceModule.h"
#include "TestPlayThroughDevices.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/Tone.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/SoundSharingDeviceLinux.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::TestAudioDeviceModule;
using Channel = vz::VoE::Channel;

using mediatest::onEngine;

// 30 bytes are the 16-byte master key and the 14-byte salt of this SRTP suite. They are all the
// same value, so the bridge can be given an equal key as a plain string.
vz::CryptoSuite suite(uint8_t fill) {
    return vz::CryptoSuite(vz::base64_encode(std::vector<uint8_t>(30, fill)),
                           vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
}

// Voice channels on the real voice engine, each on a scripted device module of its own; the media bridge is a
// loopback peer. The device modules run on the engine thread, as the engine's own module work does.
class VoiceChannelTest : public mediatest::MediaFixture {
protected:
    VoiceChannelTest() {
        mediatest::ensureSrtp();
        // The engine again, its timers on a clock of ours: its one-second work runs only when a test says so.
        vz::VoE::Engine::destroy();
        // The factory must be in place before create() and is removed right after it, so no later
        // engine gets this queue. The raw pointer is taken before the move, which leaves the local
        // one empty; it is valid only until the engine is destroyed.
        vz::VoE::Engine::setTimerQueueForTesting([this](boost::asio::io_context& io) {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            m_engineClock = queue.get();
            return std::unique_ptr<ASIO::ITimerQueue>(std::move(queue));
        });
        vz::VoE::Engine::create();
        vz::VoE::Engine::setTimerQueueForTesting(nullptr);
        m_engine = vz::VoE::Engine::instance();
        vz::VoE::Engine::instance()->setCodecsForTesting(mediatest::testCodecs());
        // Processing left out so that what is sent is what was captured.
        vz::VoE::VQEConfig plain;
        // The assignment chain switches all four stages off at once. Tests that need one, as the
        // gain test does, set their own configuration before their channel is set up.
        plain.ec_enabled = plain.ns_enabled = plain.agc_enabled = plain.high_pass_filter = false;
        vz::VoE::Engine::instance()->setVQEConfig(plain);
        // The folder in use is kept for the destructor to restore, because the resources manager
        // belongs to the service and not to this fixture. Until then the tones come from a
        // temporary folder.
        m_resources = vz::VoIPService::instance()->resourcesManager().getResourcesPath();
        std::filesystem::create_directories(m_folder);
        vz::VoIPService::instance()->resourcesManager().init(m_folder.string());
        for (const char* name : {"ringing_tone.wav", "busy_tone.wav"})
            cvn::testing::writeToneWav(m_folder / name, 16000, 500ms);
        // Prompts last 100 ms, so the 300 ms by which the prompt test advances the device are
        // enough to play one to its end.
        for (const char* name : {"line_mute.wav", "line_unmute.wav"})
            cvn::testing::writeToneWav(m_folder / name, 16000, 100ms);
    }
    ~VoiceChannelTest() override {
        // Channels are stopped and released while their engine still exists. The fixture also
        // holds a reference to the engine, given up only after destroy(), and clearing the device
        // factory lets go of the last module it captured.
        for (auto& channel : m_channels) channel->stop();
        m_channels.clear();
        // The session's filter hears of the transports on the VoIP context and answers on the engine's.
        drain();
        vz::VoE::Engine::destroy();
        m_engine.reset();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        if (!m_resources.empty()) vz::VoIPService::instance()->resourcesManager().init(m_resources);
        std::filesystem::remove_all(m_folder);
    }

    // One end of a call. Copying a Side shares the same channel, device and session; it does not
    // make new ones.
    struct Side {
        std::shared_ptr<Channel> channel;
        std::shared_ptr<TestAudioDeviceModule> adm;
        std::shared_ptr<vz::VoIPSession> session;
    };

    // A channel on a session of its own with a device module of its own, not yet set up.
    Side makeSide(std::shared_ptr<vz::VoIPSession> on = nullptr) {
        Side side;
        // 48 kHz with one recording and two playout channels, which is the layout lastPlayed()
        // counts on.
        side.adm = std::make_shared<TestAudioDeviceModule>(48000, 1, 2);
        side.adm->setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}}, 0);
        side.adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
        side.session = on ? on : std::make_shared<vz::VoIPSession>();
        {
            // The record is filled in under its lock, and the inner scope frees the lock before
            // setSession() hands the session to the channel. Only these three fields are written,
            // so whatever a test put into the others beforehand stays.
            vz::SBCInfo& sbc = *side.session->sbcInfo();
            Utils::LockGuard guard(sbc.lock);
            sbc.sbcAddress = "ws://127.0.0.1:1/";
            sbc.sessionId = 123;
            sbc.rtpKey = 456;
        }
        side.channel = vz::VoE::Engine::instance()->createChannel();
        side.channel->setSession(side.session);
        // Kept here as well, so the destructor stops the channel even when a failed assertion ends
        // the test early.
        m_channels.push_back(side.channel);
        return side;
    }

    // The ssrc goes in as the session id and comes out as the SSRC of the packets sent. Codec ids
    // index the test codec list: 3 goes out as PCMU and 2 as PCMA, while 4 is already past the
    // end. Port 0 leaves the destination unset.
    Channel::Config configFor(uint16_t port, uint32_t ssrc, int codec) {
        Channel::Config config;
        if (port) config.destination = vz::MediaEngine::Endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
        config.sessionId = ssrc;
        config.codecId = codec;
        config.playoutDevice = config.recordDevice = 0;
        return config;
    }

    // The first setup makes the channel's device module: the side's own.
    static void setup(Side& side, const Channel::Config& config) {
        // The factory is process-wide and each call replaces the previous side's, so sides are set
        // up one after another. Later setups of the same channel can go to the channel directly,
        // as its module already exists.
        mediakit::AudioDeviceModule::SetFactoryForTesting([adm = side.adm] { return adm; });
        side.channel->setup(config);
    }

    // Sets the channel up and waits until its bridge path is active.
    void connect(Side& side, const Channel::Config& config) {
        setup(side, config);
        // A failed ASSERT leaves only this helper, and the test goes on with an unconnected side;
        // the first failure reported is then the one to read. rtpTransport() can be null, as it is
        // after a stop, hence the check before it is used.
        ASSERT_TRUE(engineUntil([&] {
            auto* transport = side.channel->rtpTransport();
            return transport && transport->bridge()->state() == vz::MTE::ACTIVE;
        }));
    }

    template <class Condition>
    bool engineUntil(Condition done, std::chrono::milliseconds bound = 5000ms) {
        // The bound is real time, while the engine's clock moves 50 per turn regardless of it. The
        // condition is evaluated on the engine context and at least once, even with a bound of
        // zero.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!onEngine(done)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The transports' ticks run on the engine's clock.
            m_engineClock->advance(50);
            // The condition is never true, so this only lets the other contexts and the network
            // work for 5 ms.
            runUntil([] { return false; }, 5ms);
        }
        return true;
    }

    // Talker records, its packets cross the bridge, listener plays; 20 ms at a time so that every packet has
    // arrived before the listener's device asks for it.
    void talk(Side& talker, Side& listener, std::chrono::milliseconds time) {
        for (auto t = 0ms; t < time; t += 20ms) {
            // The received count only grows, so it is read before the talker records; read later,
            // it could already include the new packet. 1000 ms make 50 such rounds. If no packet
            // comes, a round gives up after 2 s and the listener's device is advanced all the
            // same.
            const size_t before =
                onEngine([&] { return listener.channel->rtpTransport()->bridge()->stats->rtp.received; });
            onEngine([&] { talker.adm->advance(20ms); });
            engineUntil([&] { return listener.channel->rtpTransport()->bridge()->stats->rtp.received > before; },
                        2000ms);
            onEngine([&] { listener.adm->advance(20ms); });
        }
    }

    // A listener without a microphone sends no RTP: the bridge re-protects what it relays under its one SSRC, where
    // a second talker's sequence numbers would clash with the first's.
    Side makeListener() {
        Side side = makeSide();
        side.adm->setRecordingDevices({}, 0);
        return side;
    }

    static std::vector<int16_t> lastPlayed(const Side& side, std::chrono::milliseconds time) {
        const auto& played = side.adm->played();
        // 48 frames per millisecond, so 500 ms are 24000 frames. Samples are interleaved stereo
        // and only the left one of each pair is kept.
        const size_t frames = size_t(time.count()) * 48;
        std::vector<int16_t> left;
        // With 48000 frames played and 24000 wanted, the copy starts at frame 24000. Taking the
        // smaller of the two keeps the unsigned subtraction from wrapping when less has been
        // played; everything there is gets returned then.
        for (size_t i = played.size() / 2 - std::min(frames, played.size() / 2); i < played.size() / 2; ++i)
            left.push_back(played[2 * i]);
        return left;
    }

    // Both sides get the same pair in the same order, because each one's peer is the bridge and
    // not the other channel. It is called before the side is connected, so no packet goes out
    // without a key.
    static void encrypt(Side& side) {
        side.channel->setEncryption(std::make_shared<vz::MediaEncryption>(suite(0x21), suite(0x42)));
    }

    // The process id and the test's name keep test processes running side by side from writing
    // into, or removing, each other's folder.
    std::filesystem::path m_folder =
        std::filesystem::temp_directory_path() / ("voice-channel-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string m_resources;
    // Owned by the engine.
    cvn::testing::ManualTimerQueue* m_engineClock = nullptr;
    std::shared_ptr<vz::VoE::Engine> m_engine;
    std::vector<std::shared_ptr<Channel>> m_channels;
    // Declared last and so destroyed first of these members; by then the destructor's body has
    // stopped the channels that send to it.
    LoopbackMediaBridge bridge;
};

// --- Media path -------------------------------------------------------------------------------------------------

TEST_F(VoiceChannelTest, ToneCrossesTheBridgeWithSrtpAtItsFrequency) {
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    // The same bytes and order as in encrypt(). With other keys the bridge could not unprotect the
    // packets, and the failure count checked below would not be 0.
    bridge.setKeys(std::string(30, 0x21), std::string(30, 0x42), 0xB1D6E000);
    Side a = makeSide();
    Side b = makeListener();
    encrypt(a), encrypt(b);
    a.adm->setInputTone(440, 8000);
    connect(a, configFor(bridge.port(), 0xA1, 3));
    connect(b, configFor(bridge.port(), 0xB2, 3));
    talk(a, b, 1000ms);

    // Only the second half of the second is judged, so the start of the playout does not count
    // against the tone.
    const std::vector<int16_t> heard = lastPlayed(b, 500ms);
    EXPECT_GT(cvn::testing::toneShare(heard, 440, 48000), 0.8);
    EXPECT_EQ(bridge.receiveFailures(false), 0u) << "the bridge unprotects what the channel sends";
    for (const auto& packet : bridge.media()) EXPECT_NE(packet.bytes, packet.plain) << "nothing leaves in clear";
    EXPECT_GT(onEngine([&] { return b.channel->rtpTransport()->bridge()->stats->rtp.received; }), 10u);
}

TEST_F(VoiceChannelTest, CodecChangeReconfiguresTheSendStream) {
    Side a = makeSide();
    a.adm->setInputTone(440, 8000);
    connect(a, configFor(bridge.port(), 0xA1, 3));
    onEngine([&] { a.adm->advance(100ms); });
    // Packets of the first codec must be at the bridge before the change, or the first one in the
    // list could already be PCMA.
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() >= 3; }));
    cvn::testing::LogCapture log;
    Channel::Config next = configFor(bridge.port(), 0xA1, 2);
    a.channel->setup(next);
    // Counted after the new setup, so the three further packets waited for bring the last one in
    // the list from the new stream.
    const size_t before = bridge.mediaCount();
    onEngine([&] { a.adm->advance(100ms); });
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() >= before + 3; }));
    EXPECT_TRUE(log.contains(
        Log::EVT, "Channel(id=" + std::to_string(a.channel->id()) + "): send stream(local=0xa1) is reconfigured"));
    const auto media = bridge.media();
    // The second byte of an RTP header has the marker in its top bit and the payload type in the
    // other seven. 0x88 masked with 0x7F gives 8, the static type of PCMA; PCMU has 0.
    const auto type = [](const std::string& bytes) { return uint8_t(bytes[1]) & 0x7F; };
    EXPECT_EQ(type(media.front().bytes), 0) << "PCMU first";
    EXPECT_EQ(type(media.back().bytes), 8) << "PCMA after the change";
    EXPECT_EQ(vz::RTPPacket(media.back().bytes.data(), uint32_t(media.back().bytes.size())).SSRC(), 0xA1u);
}

TEST_F(VoiceChannelTest, DtmfArrivesAtTheBridgeAsEvents) {
    Side a = makeSide();
    a.channel->sendDTMF(4, false);  // before the first setup: dropped
    connect(a, configFor(bridge.port(), 0xA1, 0));
    a.channel->sendDTMF(5, false);
    a.channel->sendDTMF(11, true);
    onEngine([&] { a.adm->advance(1000ms); });
    // Waits for the end of the second digit rather than for its first packet, so the whole
    // sequence is there to compare.
    ASSERT_TRUE(runUntil([&] {
        const auto events = bridge.events();
        return !events.empty() && events.back().event == 11 && events.back().end;
    }));
    // One key press spans several event packets, so runs of the same code are folded: 5, 5, 5, 11,
    // 11 becomes {5, 11}. A leading 4 would show that the digit sent before setup was not dropped.
    // The same key pressed twice in a row would look like one press.
    std::vector<int> digits;
    for (const auto& event : bridge.events())
        if (digits.empty() || digits.back() != event.event) digits.push_back(event.event);
    EXPECT_EQ(digits, (std::vector<int>{5, 11}));
}

TEST_F(VoiceChannelTest, SpeechLevelsFollowTheTable) {
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    Side a = makeSide();
    Side b = makeListener();
    connect(a, configFor(bridge.port(), 0xA1, 3));
    connect(b, configFor(bridge.port(), 0xB2, 3));
    struct Case {
        double amplitude;
        uint32_t level;
    };
    // The amplitudes go down from row to row, so each result also shows that the level falls again
    // after a louder tone. 2000 still counts as level 1, while 1000 is already 0 like silence. The
    // listener must show the same figure as the talker.
    const Case cases[] = {{32767, 9}, {2000, 1}, {1000, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        a.adm->setInputTone(c.amplitude > 0 ? 440 : 0, c.amplitude);
        talk(a, b, 300ms);
        EXPECT_EQ(a.channel->speechInputLevel(), c.level);
        EXPECT_EQ(b.channel->speechOutputLevel(), c.level);
    }
}

// What the send stream carries under each switch, on the bridge and on the peer-to-peer path.
TEST_F(VoiceChannelTest, MuteRecordingAndServerMuteOnBothPaths) {
    Side a = makeSide();
    a.adm->setInputTone(440, 16000);
    connect(a, configFor(bridge.port(), 0xA1, 3));
    struct Case {
        const char* name;
        bool p2p, mute, recordingOff, serverMute;
        bool sent;
    };
    // Only server mute depends on the path: over the bridge the channel keeps sending, on the
    // peer-to-peer path it mutes its own stream. Mute and switched-off recording silence both.
    const Case cases[] = {
        {"bridge, nothing", false, false, false, false, true},
        {"bridge, mute", false, true, false, false, false},
        {"bridge, recording off", false, false, true, false, false},
        {"bridge, server mute", false, false, false, true, true},
        {"p2p, nothing", true, false, false, false, true},
        {"p2p, mute", true, true, false, false, false},
        {"p2p, recording off", true, false, true, false, false},
        {"p2p, server mute", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sets all four switches, so none inherits a state from the row before and rows
        // can be added or moved freely.
        onEngine([&] { a.channel->rtpTransport()->selectP2P(c.p2p); });
        a.channel->mute(c.mute);
        a.channel->enableRecording(!c.recordingOff);
        a.channel->serverMuteChanged(c.serverMute);
        onEngine([&] { a.adm->advance(200ms); });
        EXPECT_EQ(onEngine([&] { return a.channel->sendMutedForTesting(); }), !c.sent);
        // The tone is loud enough for a level above 0, so a level of 0 means that the microphone
        // signal did not reach the send stream.
        EXPECT_EQ(a.channel->speechInputLevel() > 0, c.sent);
    }
}

TEST_F(VoiceChannelTest, P2PSelectionMovesTheSendStreamAndFiltersTheBridge) {
    Side a = makeSide();
    connect(a, configFor(bridge.port(), 0xA1, 3));
    cvn::testing::LogCapture log;
    // Transport 1 is the bridge's own path and 2 the peer-to-peer one. Only a selection of 2 moves
    // the stream, and each such selection makes the stream anew, which the count of started lines
    // shows.
    onEngine([&] { a.channel->onTransportSelected(1, true); });
    EXPECT_FALSE(log.contains(Log::EVT, "is connected to p2p")) << "the bridge's own selection changes nothing";
    onEngine([&] { a.channel->onTransportSelected(2, true); });
    onEngine([&] { a.channel->onTransportSelected(2, true); });
    const std::string id = std::to_string(a.channel->id());
    size_t made = 0;
    for (const auto& line : log.lines())
        made += line.text.find("Channel(id=" + id + "): send stream(local=0xa1) is started") != std::string::npos;
    EXPECT_EQ(made, 2u) << "selected twice, made twice";
    const size_t before = bridge.mediaCount();
    onEngine([&] { a.adm->advance(200ms); });
    // That nothing arrives can only be shown by waiting, so a stray packet gets 100 ms of real
    // time to reach the bridge before the counts are compared.
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(bridge.mediaCount(), before) << "the peer-to-peer sink carries the stream now";
    // Losing the peer-to-peer selection must bring the stream back to the bridge without another
    // setup, so the count grows again.
    onEngine([&] { a.channel->onTransportSelected(2, false); });
    onEngine([&] { a.adm->advance(200ms); });
    EXPECT_TRUE(runUntil([&] { return bridge.mediaCount() > before; }));
}

// The computer's sound, played into the virtual device, is sent with the voice of a 16 kHz microphone and heard at
// its own pitch on the other side; the user keeps hearing it on the speakers.
TEST_F(VoiceChannelTest, SharedSoundIsSentWithTheVoiceAtTheMicrophoneRate) {
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    auto system = std::make_shared<cvn::testing::TestPlayThroughDevices>();
    mediakit::StreamFormat stereo48k;
    stereo48k.sampleRate = 48000;
    stereo48k.formatId = 0x6c70636d;
    stereo48k.formatFlags = 0x4 | 0x8;
    // Two interleaved channels of 16 bits make 4 bytes per frame, and with one frame per packet
    // the packet has the same size.
    stereo48k.bytesPerPacket = stereo48k.bytesPerFrame = 4;
    stereo48k.framesPerPacket = 1;
    stereo48k.channelsPerFrame = 2;
    stereo48k.bitsPerChannel = 16;
    system->addDevice(1, stereo48k, stereo48k, "Speakers");
    // The fake system must be known before sharing is switched on, since the sharing device gets
    // its devices from this factory.
    vz::VoE::SoundSharingDeviceLinux::setSystemFactoryForTesting([system] { return system; });
    m_engine->setSoundSharingDeviceName("CVN Sound Sharing");

    Side a = makeSide();
    // The module is replaced before connect(), because the first setup fixes which one the channel
    // uses. 16 kHz here against 48 kHz for the shared sound is what forces a rate conversion.
    a.adm = std::make_shared<TestAudioDeviceModule>(16000, 1, 2);
    a.adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
    a.adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
    Side b = makeListener();
    connect(a, configFor(bridge.port(), 0xA1, 3));
    connect(b, configFor(bridge.port(), 0xB2, 3));
    ASSERT_TRUE(a.channel->setSoundSharingEnabled(true));
    EXPECT_TRUE(a.channel->isSoundSharingEnabled());
    const mediakit::DeviceId shared = onEngine([&] { return system->findDevice("CVN Sound Sharing"); });
    // Switching sharing on adds the virtual device and makes it the default output, so what the
    // computer plays goes into it.
    EXPECT_EQ(onEngine([&] { return system->defaultOutputDevice(); }), shared);

    // The phase runs on from block to block. Starting each block at zero could break the sine
    // every 20 ms and lower the share of the tone.
    uint64_t phase = 0;
    // 20 ms at 48 kHz are 960 frames of two samples. The device calls take the size in bytes,
    // hence the factor 2 on size().
    std::vector<int16_t> block(960 * 2), speakers(960 * 2), heardLocally;
    for (auto t = 0ms; t < 1000ms; t += 20ms) {
        const size_t before = onEngine([&] { return b.channel->rtpTransport()->bridge()->stats->rtp.received; });
        onEngine([&] {
            // The speakers are run before the new block goes in, so they play what earlier rounds
            // left. The block goes in before the microphone advances, so shared sound is there to
            // be mixed into that capture. The microphone is given no 1000 Hz tone, so what the
            // listener hears at that pitch is the shared sound.
            system->runOutput(1, speakers.data(), speakers.size() * 2);
            heardLocally.insert(heardLocally.end(), speakers.begin(), speakers.end());
            for (size_t i = 0; i < 960; ++i, ++phase)
                block[2 * i] = block[2 * i + 1] =
                    int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * double(phase) / 48000));
            system->runInput(shared, block.data(), block.size() * 2);
            a.adm->advance(20ms);
            return 0;
        });
        engineUntil([&] { return b.channel->rtpTransport()->bridge()->stats->rtp.received > before; }, 2000ms);
        onEngine([&] { b.adm->advance(20ms); });
    }
    EXPECT_GT(cvn::testing::toneShare(lastPlayed(b, 500ms), 1000, 48000), 0.8);
    EXPECT_GT(cvn::testing::toneShare(heardLocally, 1000, 48000, 2, 0, 4800), 0.8) << "played through";

    EXPECT_TRUE(a.channel->setSoundSharingEnabled(false));
    // Switching off gives the default output back to device 1 and removes the virtual device; 0 is
    // the answer for a name not found.
    EXPECT_EQ(onEngine([&] { return system->defaultOutputDevice(); }), mediakit::DeviceId(1));
    EXPECT_EQ(onEngine([&] { return system->findDevice("CVN Sound Sharing"); }), mediakit::DeviceId(0));
    vz::VoE::SoundSharingDeviceLinux::setSystemFactoryForTesting(nullptr);
}

TEST_F(VoiceChannelTest, StoppedChannelRefusesSetupAndSharing) {
    Side a = makeSide();
    // The device module is made by the first setup, so until then there is nothing to take the
    // mode: the call returns false and the mode stays 0.
    EXPECT_FALSE(a.channel->setSoftMuteMode(1)) << "no device module yet";
    EXPECT_EQ(a.channel->getSoftMuteMode(), 0u);
    connect(a, configFor(bridge.port(), 0xA1, 3));
    EXPECT_TRUE(a.channel->setSoftMuteMode(2));
    EXPECT_EQ(a.channel->getSoftMuteMode(), 2u);
    EXPECT_FALSE(a.channel->setSoundSharingEnabled(true)) << "the sharing device cannot start here";
    EXPECT_FALSE(a.channel->isSoundSharingEnabled());
    EXPECT_FALSE(a.channel->setSoundSharingEnabled(false)) << "nothing to disable";
    EXPECT_EQ(a.channel->localReceivePort(), -1);
    // Stopping is final. A later setup only logs a warning, the soft mute mode is refused again
    // and the transport is gone.
    a.channel->stop();
    cvn::testing::LogCapture log;
    a.channel->setup(configFor(bridge.port(), 0xA1, 2));
    EXPECT_TRUE(log.contains(
        Log::WRN, "Channel(id=" + std::to_string(a.channel->id()) + ") can't be configured: already stopped"));
    EXPECT_FALSE(a.channel->setSoftMuteMode(1));
    EXPECT_EQ(a.channel->rtpTransport(), nullptr);
}

TEST_F(VoiceChannelTest, SetupEdgeCases) {
    Side a = makeSide();
    const std::string id = std::to_string(a.channel->id());
    // Codec -1 is accepted, unlike an index past the end of the list, and the channel connects
    // with it.
    connect(a, configFor(bridge.port(), 0xA1, -1));
    {
        cvn::testing::LogCapture log;
        a.channel->setup(configFor(bridge.port(), 0xA1, -1));
        EXPECT_TRUE(log.lines().empty()) << "the same configuration twice changes nothing";
    }
    cvn::testing::LogCapture log;
    // A bad codec ends the setup before any send stream is created, while a bad playout device,
    // tried next, is kept in the configuration and the stream still starts.
    a.channel->setup(configFor(bridge.port(), 0xA1, 4));
    EXPECT_TRUE(log.contains(Log::FLT, "Channel(id=" + id + ") setup failure: Codec(id=4) is out of range"));
    EXPECT_FALSE(log.contains(Log::EVT, "creating send stream"));
    Channel::Config badDevice = configFor(bridge.port(), 0xA1, 3);
    badDevice.playoutDevice = 7;
    a.channel->setup(badDevice);
    EXPECT_EQ(onEngine([&] { return a.channel->config().playoutDevice; }), 7) << "kept as asked";
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=" + id + "): send stream(local=0xa1) is started"));

    Side speakerless = makeSide();
    // With no devices at all even index 0 is out of range. The log is read straight after setup(),
    // so the failure must be written before that call returns.
    speakerless.adm->setPlayoutDevices({}, 0);
    setup(speakerless, configFor(bridge.port(), 0xB2, 3));
    EXPECT_TRUE(log.contains(Log::FLT, "Channel(id=" + std::to_string(speakerless.channel->id()) +
                                           ") failed to set playout device: out of range"));
}

// --- Tones and prompts ------------------------------------------------------------------------------------------

class VoiceToneTest : public VoiceChannelTest {
protected:
    VoiceToneTest() {
        facade = client.audioEngine();
        facade->setAgent(&agent);
    }
    // The agent is a member of this class and is gone before the base destructor drains the
    // contexts, so it is detached here.
    ~VoiceToneTest() override { facade->setAgent(nullptr); }

    class Agent : public vz::AudioEngine::Agent {
    public:
        void onActiveSpeakerUpdated(unsigned int, unsigned int) override {}
        // Only the end of ringing is recorded: false when the ringing tone ran out, true when the
        // busy tone did.
        void onAudioRingingTerminated(bool busy) override { ringing.push_back(busy); }
        void onSpeechLevelsUpdated(unsigned int, unsigned int) override {}
        void onVolumeLevelsUpdated(int, int) override {}
        void onPlayoutDeviceChecked(int, unsigned int, bool) override {}
        void onRecordDeviceChecked(int, unsigned int) override {}
        void onNoiseSuppressionFeedback(bool, bool) override {}
        std::vector<bool> ringing;
    };

    // A channel of the fixture's registered session, so that its dispatcher hears the end of ringing.
    Side toneSide(const Channel::Config& tones) {
        // The channel joins the dispatcher, and the drain lets that take effect, before setup can
        // start a tone; otherwise its end might have nobody to report to. Session id 77 makes
        // participant 77 the channel's own entry.
        Side side = makeSide(session);
        dispatcher()->addEngine(1, side.channel);
        drain();
        Channel::Config config = tones;
        config.sessionId = 77;
        config.playoutDevice = config.recordDevice = 0;
        setup(side, config);
        return side;
    }
    // Changes the tables only. The channel hears of it through participantJoined() or
    // participantLeft(), which the tests call afterwards so that it finds the new table. Entries
    // are keyed by id, so of two with the same id the later one stays.
    void participants(std::vector<vz::SessionController::Participant> list) {
        vz::SessionController::Participants table;
        for (const auto& p : list) table[p.id] = p;
        session->controller().setTablesForTesting(table, table);
    }
    static vz::SessionController::Participant someone(uint32_t id) {
        vz::SessionController::Participant p;
        p.id = id;
        return p;
    }
    std::string playing(const Side& side) {
        const std::string path = onEngine([&] { return side.channel->fileSourcePathForTesting(); });
        return path.empty() ? "" : std::filesystem::path(path).filename().string();
    }
    // Each timer event counts as one second of the tone timeouts, so 30 seconds need no waiting.
    // The drain then carries any report over to the agent.
    void seconds(const Side& side, int count) {
        for (int i = 0; i < count; ++i) onEngine([&] { side.channel->onTimerEvent(); });
        drain();
    }

    vz::AudioEngine* facade = nullptr;
    Agent agent;
};

TEST_F(VoiceToneTest, RingingWhileAloneStopsOnJoinAndBusyAfterTheLastLeaves) {
    Channel::Config tones;
    tones.ringingToneEnabled = tones.busyToneEnabled = true;
    participants({someone(77)});
    Side a = toneSide(tones);
    EXPECT_EQ(playing(a), "ringing_tone.wav") << "our own entry is not company";

    // The table is changed before the channel is told, here and below. Someone joining ends the
    // ringing, and the last other participant leaving starts the busy tone, which a later join no
    // longer stops.
    participants({someone(77), someone(5)});
    a.channel->participantJoined(someone(5));
    EXPECT_EQ(playing(a), "");

    participants({someone(77)});
    a.channel->participantLeft(someone(5));
    EXPECT_EQ(playing(a), "busy_tone.wav");

    participants({someone(77), someone(6)});
    a.channel->participantJoined(someone(6));
    EXPECT_EQ(playing(a), "busy_tone.wav") << "busy is final";
}

TEST_F(VoiceToneTest, SpeakerDetectionParticipantCountsOnlyWhilePresenting) {
    Channel::Config tones;
    tones.ringingToneEnabled = true;
    vz::SessionController::Participant asd = someone(9);
    // Such a participant is company only while its video entry is true. With an entry that is
    // present but false the channel still counts itself alone and keeps ringing.
    asd.privateASD = true;
    asd.medias[vz::VoIPClient::MT_Video] = false;
    participants({someone(77), asd});
    Side a = toneSide(tones);
    EXPECT_EQ(playing(a), "ringing_tone.wav");
    asd.medias[vz::VoIPClient::MT_Video] = true;
    participants({someone(77), asd});
    a.channel->participantJoined(asd);
    EXPECT_EQ(playing(a), "");
}

TEST_F(VoiceToneTest, EachTimeOutIsReportedOnce) {
    struct Case {
        const char* name;
        uint32_t ringing, busy;
        bool leave;
        int secondsUntil;
        std::vector<bool> reports;
    };
    // A timeout of 0 sets no limit, so even 140 timer events in all bring no report. In the busy
    // row someone is present at first and then leaves, since the busy tone needs a departure.
    const Case cases[] = {
        {"ringing 30", 30, 0, false, 30, {false}},
        {"ringing 0 never ends", 0, 0, false, 100, {}},
        {"busy 5", 0, 5, true, 5, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.ringing.clear();
        Channel::Config tones;
        tones.ringingToneEnabled = tones.busyToneEnabled = true;
        tones.ringingToneTimeout = c.ringing;
        tones.busyToneTimeout = c.busy;
        if (c.leave)
            participants({someone(77), someone(5)});
        else
            participants({someone(77)});
        Side a = toneSide(tones);
        if (c.leave) {
            participants({someone(77)});
            a.channel->participantLeft(someone(5));
            EXPECT_EQ(playing(a), "busy_tone.wav");
        }
        // For a timeout of 30, 29 events report nothing, the next one reports, and 40 more add
        // nothing.
        seconds(a, c.secondsUntil - 1);
        EXPECT_TRUE(agent.ringing.empty()) << "not before its second";
        seconds(a, 1);
        EXPECT_EQ(agent.ringing, c.reports);
        seconds(a, 40);
        EXPECT_EQ(agent.ringing, c.reports) << "once only";
        // The next row adds its own channel to the dispatcher under the same id 1, so this one is
        // stopped and taken out first.
        a.channel->stop();
        dispatcher()->removeEngine(1);
        drain();
    }
}

TEST_F(VoiceToneTest, PromptMutesTheSendStreamUntilItEnds) {
    participants({someone(77), someone(5)});
    Side a = toneSide(Channel::Config());
    // toneSide() set the channel up without naming a codec; this second setup names codec 3, for
    // the send stream the checks below look at.
    a.channel->setup([&] {
        Channel::Config c;
        c.sessionId = 77;
        c.codecId = 3;
        return c;
    }());
    a.channel->playMutePrompt(false);
    EXPECT_EQ(playing(a), "line_unmute.wav");
    EXPECT_TRUE(onEngine([&] { return a.channel->sendMutedForTesting(); })) << "nothing leaves while it plays";
    onEngine([&] { a.adm->advance(300ms); });
    // The end of the file reaches the channel some time after the device has played it, so the
    // test waits until the file source is gone.
    ASSERT_TRUE(engineUntil([&] { return a.channel->fileSourceForTesting() == nullptr; }));
    EXPECT_FALSE(onEngine([&] { return a.channel->sendMutedForTesting(); }));
    // The prompt silences the stream without touching the configured mute. That is how the stream
    // can return to the user's own setting, which the second half checks with mute on.
    EXPECT_FALSE(onEngine([&] { return a.channel->config().mute; }));

    a.channel->mute(true);
    a.channel->playMutePrompt(true);
    onEngine([&] { a.adm->advance(300ms); });
    ASSERT_TRUE(engineUntil([&] { return a.channel->fileSourceForTesting() == nullptr; }));
    EXPECT_TRUE(onEngine([&] { return a.channel->sendMutedForTesting(); })) << "the user's own mute stays";
}

TEST_F(VoiceToneTest, GainFollowUpRaisesTheMicrophoneAndNeverLowersIt) {
    vz::VoE::VQEConfig analog;
    analog.agc_enabled = true;
    analog.agc_mode = vz::VoE::VQEConfig::AgcAnalog;
    // The fixture switched all processing off, so gain control is turned on again before the
    // channel is set up.
    vz::VoE::Engine::instance()->setVQEConfig(analog);
    participants({someone(77), someone(5)});
    Side a = toneSide([] {
        Channel::Config c;
        c.codecId = 3;
        return c;
    }());
    struct Case {
        const char* name;
        uint32_t startVolume;
        double amplitude;
        bool raised;
    };
    const Case cases[] = {
        {"quiet voice at a low volume", TestAudioDeviceModule::kMaxVolume / 8, 300, true},
        {"loud voice at full volume", TestAudioDeviceModule::kMaxVolume, 30000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.adm->setInputTone(440, c.amplitude);
        onEngine([&] { return a.adm->SetMicrophoneVolume(c.startVolume); });
        uint32_t lowest = c.startVolume;
        for (int second = 0; second < 10; ++second) {
            // Each round captures a second of sound, from which the gain control forms its wish,
            // and then fires the timer event in which the channel follows it.
            onEngine([&] { a.adm->advance(1000ms); });
            onEngine([&] { a.channel->onTimerEvent(); });
            uint32_t volume = 0;
            onEngine([&] { return a.adm->MicrophoneVolume(volume); });
            // The lowest reading of all rounds is kept, because a dip that recovers by the end
            // would not show in the final volume.
            lowest = std::min(lowest, volume);
        }
        uint32_t volume = 0;
        onEngine([&] { return a.adm->MicrophoneVolume(volume); });
        EXPECT_EQ(lowest, c.startVolume) << "never lowered";
        EXPECT_EQ(volume > c.startVolume, c.raised);
    }
}

// --- Quality report ---------------------------------------------------------------------------------------------

class VoiceReportTest : public VoiceChannelTest {
protected:
    VoiceReportTest() {
        bridge.setMode(LoopbackMediaBridge::Mode::Relay);
        // The notices belong to a singleton, so any left from before are taken out and cannot be
        // counted as this test's reports.
        vz::SIPEngine::instance()->takeNoticesForTesting();
    }

    std::string rtp(uint32_t ssrc, uint16_t sequence) {
        vz::RTPPacket header;
        header.setPayloadType(0);
        header.setSequence(sequence);
        header.setTimestamp(uint32_t(sequence) * 160);
        header.setSSRC(ssrc);
        // A 12-byte header and 160 bytes of PCMU, one per sample: 20 ms at 8 kHz. The timestamp
        // therefore grows by 160 with each sequence number, so packet 103 has 16480.
        std::vector<uint8_t> packet(12 + 160, 0x7f);
        header.serialize(packet.data(), uint32_t(packet.size()));
        return std::string(packet.begin(), packet.end());
    }
    // The sender stands beside the channel at the relaying bridge.
    void send(uint32_t ssrc, uint16_t from, uint16_t count, Side& side) {
        // The count is read before sending and the wait is for all packets, so the next step
        // starts with the channel having seen each of them. The casts let sequence numbers wrap at
        // 16 bits, as RTP does.
        const size_t before = onEngine([&] { return side.channel->rtpTransport()->bridge()->stats->rtp.received; });
        for (uint16_t i = 0; i < count; ++i) peer.sendTo(bridge.port(), rtp(ssrc, uint16_t(from + i)));
        engineUntil([&] { return side.channel->rtpTransport()->bridge()->stats->rtp.received >= before + count; });
    }
    // Taking the notices empties the list, so each call returns only what came since the one
    // before.
    std::vector<std::string> reports() {
        std::vector<std::string> out;
        for (const auto& notice : vz::SIPEngine::instance()->takeNoticesForTesting()) {
            EXPECT_EQ(notice.type(), 11);
            out.push_back(notice.attribute("report"));
        }
        return out;
    }
    // Called before makeSide(), which puts its own fields into the same record and leaves these
    // two alone. The welcome time is read from the fixture's clock, the one the test later
    // advances.
    void setKey(const std::shared_ptr<vz::VoIPSession>& on, const std::string& key) {
        vz::SBCInfo& sbc = *on->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        sbc.vqrUrl = key;
        sbc.welcomeTime = uint32_t(clock.nowMs());
    }

    cvn::testing::UdpPeer peer;
};

TEST_F(VoiceReportTest, ReportsOnThePeriodOnASenderChangeAndAtStop) {
    auto on = std::make_shared<vz::VoIPSession>();
    setKey(on, "k3y-1700000000-0-0");
    Side b = makeSide(on);
    peer.sendTo(bridge.port(), std::string(52, '\0'));  // a ping makes the peer a sender of the path
    connect(b, configFor(bridge.port(), 0xB2, 3));
    // Twelve packets from one sender, more than the 10 a run needs to be worth a report. None is
    // due yet; the change to another SSRC closes the run and sends it.
    send(0x1111, 1, 12, b);
    EXPECT_TRUE(reports().empty());
    send(0x2222, 100, 3, b);
    std::vector<std::string> sent = reports();
    ASSERT_EQ(sent.size(), 1u) << "a new sender after a run of more than 10 packets";
    EXPECT_NE(sent[0].find("\"cp\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("Client"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("PCMU"), std::string::npos) << sent[0];

    clock.advance(60000);
    // The library looks at the period when the packet after the late one comes.
    std::vector<std::string> periodic;
    // Packets go one at a time until a report shows up, at most seven. A batch would hide which
    // packet brought it, and the numbers follow on from 102 so that no loss is seen.
    for (uint16_t sequence = 103; sequence < 110 && periodic.empty(); ++sequence) {
        send(0x2222, sequence, 1, b);
        periodic = reports();
    }
    EXPECT_EQ(periodic.size(), 1u) << "a period after the run's first packet";

    b.channel->stop();
    sent = reports();
    ASSERT_EQ(sent.size(), 1u) << "the last report at stop";
    EXPECT_EQ(sent[0].front(), '{');
}

TEST_F(VoiceReportTest, NoKeyNoRecordNothingSent) {
    auto on = std::make_shared<vz::VoIPSession>();
    setKey(on, "");
    Side b = makeSide(on);
    peer.sendTo(bridge.port(), std::string(52, '\0'));
    connect(b, configFor(bridge.port(), 0xB2, 3));
    // The same traffic as in the test before, where it brought a report on the sender change and
    // another at stop. Here the session differs in its vqrUrl, and neither may appear.
    send(0x1111, 1, 12, b);
    send(0x2222, 100, 3, b);
    b.channel->stop();
    EXPECT_TRUE(reports().empty());
}

}  // namespace
