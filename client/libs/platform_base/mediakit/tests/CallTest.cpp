/*
 * Runs whole call ends in one process and checks what crosses between them. A Side bundles a test
 * device, the audio pipeline, a call and a UDP socket. A Link joins two of them and moves in 10 ms
 * steps: it advances the shared clock, lets A record, carries the datagrams to B, lets B play and
 * carries B's answers back. Time is virtual for the audio, while the datagrams really travel over
 * loopback. The receive tests do without a link and hand packets to a single Side, which gives
 * them control over order and loss.
 */
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Transport.h"

#include "TestAudioDeviceModule.h"
#include "cvn_testing/Tone.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace call_test {

using namespace std::chrono_literals;
using cvn::testing::TestAudioDeviceModule;
using cvn::testing::UdpPeer;

// Also spelled out byte by byte in the handmade packets of DeliveryStatusOfEachKindOfPacket, so
// the two have to change together.
constexpr uint32_t kSsrc = 0x11223344;
constexpr uint32_t kRemoteSsrc = 0x55667788;

struct RtpView {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    std::string payload;
};

// Reads the fixed RTP header as a network peer would, from the bytes alone.
bool readRtp(const std::string& p, RtpView& v) {
    // The fixed header is 12 bytes, and its top two bits hold the version: 0x80 >> 6 is 2.
    if (p.size() < 12 || (static_cast<uint8_t>(p[0]) >> 6) != 2) return false;
    const auto b = [&](size_t i) { return static_cast<uint8_t>(p[i]); };
    // RTP and RTCP share one socket, so the second byte has to tell them apart. With the marker
    // bit set, the payload types used here give other values, such as 229 for 101 and 248 for 120.
    if (b(1) >= 200 && b(1) <= 204) return false;  // RTCP
    v.marker = (b(1) & 0x80) != 0;
    v.payloadType = b(1) & 0x7f;
    // Fields are in network byte order, high byte first: 0x01 0x02 is 258.
    v.sequence = static_cast<uint16_t>(b(2) << 8 | b(3));
    v.timestamp = static_cast<uint32_t>(b(4)) << 24 | b(5) << 16 | b(6) << 8 | b(7);
    // The low four bits of the first byte count the contributing sources, 4 bytes each, which sit
    // before the payload. With none it starts at byte 12, with two at byte 20.
    v.payload = p.substr(12 + 4 * (b(0) & 0x0f));
    return true;
}

// Sends the kit's packets as datagrams to the other side's socket.
class UdpTransport final : public mediakit::Transport {
public:
    UdpTransport(UdpPeer& socket, uint16_t to) : m_socket(socket), m_to(to) {}
    bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions&) override {
        return send(packet, length);
    }
    bool SendRtcp(const uint8_t* packet, size_t length) override { return send(packet, length); }
    int sent = 0;

private:
    bool send(const uint8_t* packet, size_t length) {
        // Counts RTP and RTCP alike, and before the send is tried. receiveFrom waits for this many
        // datagrams, so a send that fails shows up there as a missing one.
        ++sent;
        return m_socket.sendTo(m_to, std::string(reinterpret_cast<const char*>(packet), length));
    }
    UdpPeer& m_socket;
    uint16_t m_to;
};

// One end of a call: a test device, the kit's audio pipeline and a UDP socket on 127.0.0.1.
struct Side {
    explicit Side(int64_t& clockUs) {
        adm->setPlayoutDevices({{"Speaker", "spk"}}, 0);
        adm->setRecordingDevices({{"Mic", "mic"}}, 0);
        state = mediakit::AudioState::Create({mixer, apm, adm});
        // Connects the device to the pipeline: recorded blocks go to the state's transport, and
        // playout blocks are fetched from it.
        adm->RegisterAudioCallback(state->audio_transport());
        mediakit::CallConfig config;
        config.audio_state = state;
        config.audio_processing = apm;
        // Reads the caller's counter through a reference, so both sides of a link see the same
        // time. The counter has to outlive the Side.
        config.clock = [&clockUs] { return clockUs; };
        call = mediakit::Call::Create(config);
        // A constructor cannot use the ASSERT macros, because they return from the function.
        EXPECT_EQ(adm->Init(), 0);
    }
    void startDevices() {
        // Each direction goes through choosing a device, initializing it and starting it, in that
        // order.
        ASSERT_EQ(adm->SetPlayoutDevice(0), 0);
        ASSERT_EQ(adm->InitPlayout(), 0);
        ASSERT_EQ(adm->StartPlayout(), 0);
        ASSERT_EQ(adm->SetRecordingDevice(0), 0);
        ASSERT_EQ(adm->InitRecording(), 0);
        ASSERT_EQ(adm->StartRecording(), 0);
    }
    // Hands every datagram the peer has sent so far to the call.
    void receiveFrom(UdpTransport& peer) {
        // Compares the running totals of both ends, so a Side may receive from one transport only.
        while (received < peer.sent) {
            // The time limit is real time, unlike the clock of the call; loopback delivery is not
            // tied to the virtual steps.
            auto datagram = socket.receive(2000ms);
            ASSERT_TRUE(datagram.has_value()) << "datagram " << received << " of " << peer.sent << " missing";
            ++received;
            // The raw bytes are kept too, so that tests can examine the packets independently of
            // the kit's own parser.
            wire.push_back(*datagram);
            const mediakit::CopyOnWriteBuffer buffer(reinterpret_cast<const uint8_t*>(datagram->data()),
                                                     datagram->size());
            statuses.push_back(call->Receiver()->DeliverPacket(mediakit::MediaType::AUDIO, buffer, -1));
        }
    }

    std::shared_ptr<mediakit::AudioMixer> mixer = std::make_shared<mediakit::AudioMixer>();
    std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
    // The device runs at 48000 Hz and plays stereo. The helpers depend on both when they count 48
    // frames to a millisecond and take every second played sample as the left channel.
    std::shared_ptr<TestAudioDeviceModule> adm = std::make_shared<TestAudioDeviceModule>(48000, 1, 2);
    std::shared_ptr<mediakit::AudioState> state;
    // Declared after the device, the processing module and the state, so it is destroyed before
    // them.
    std::unique_ptr<mediakit::Call> call;
    UdpPeer socket;
    int received = 0;
    std::vector<std::string> wire;
    std::vector<mediakit::PacketReceiver::DeliveryStatus> statuses;
};

struct Codec {
    const char* name;
    int payloadType;
    mediakit::SdpAudioFormat format;
};

// A talks, B listens; every 10 ms A's device records, its packets cross the loopback, B's device plays.
class Link {
public:
    void connect(const Codec& codec) {
        a.startDevices();
        b.startDevices();
        a.adm->setInputTone(440, 8000);
        mediakit::AudioSendStream::Config send(&toB);
        send.rtp.ssrc = kSsrc;
        send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
        // The payload type has to be the one in the receiver's decoder_map, as the packets carry
        // nothing else that names the codec.
        send.send_codec_spec.emplace(codec.payloadType, codec.format);
        sendStream = a.call->CreateAudioSendStream(send);
        sendStream->Start();
        mediakit::AudioReceiveStream::Config receive;
        // Has to equal the sender's ssrc, or the packets would come back as DELIVERY_UNKNOWN_SSRC.
        receive.rtp.remote_ssrc = kSsrc;
        receive.rtp.local_ssrc = kRemoteSsrc;
        // B's reports return to A through this transport; A's loss and round-trip figures depend
        // on them.
        receive.rtcp_send_transport = &toA;
        receive.decoder_factory = mediakit::CreateBuiltinAudioDecoderFactory();
        receive.decoder_map = {{codec.payloadType, codec.format}};
        receiveStream = b.call->CreateAudioReceiveStream(receive);
        receiveStream->Start();
    }
    void run(std::chrono::milliseconds time) {
        for (auto t = 0ms; t < time; t += 10ms) {
            // The clock moves first, so recording, delivery and playout of a step all see the same
            // time. A's packets reach B before B plays, and B's answers reach A within the step.
            clockUs += 10000;
            a.adm->advance(10ms);
            b.receiveFrom(toB);
            b.adm->advance(10ms);
            a.receiveFrom(toA);
            // A failed ASSERT in receiveFrom leaves just that function, so the loop has to stop by
            // itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // B's left channel over the last stretch of time.
    std::vector<int16_t> lastPlayed(std::chrono::milliseconds time) const {
        const auto& played = b.adm->played();
        const size_t frames = static_cast<size_t>(time.count()) * 48;
        std::vector<int16_t> left;
        // Played samples are interleaved stereo, hence half as many frames. The min keeps the
        // unsigned subtraction from wrapping when less than the wanted time has been played; the
        // whole recording is used then.
        for (size_t i = played.size() / 2 - std::min(frames, played.size() / 2); i < played.size() / 2; ++i)
            left.push_back(played[2 * i]);
        return left;
    }
    static double rms(const std::vector<int16_t>& s) {
        double sum = 0;
        for (int16_t v : s) sum += double(v) * v;
        // Gives 0 for no samples instead of dividing by zero. A sine of amplitude 8000 has about
        // 5657, the figure to hold the thresholds below against.
        return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    }

    // The order of these members matters: the sides bind to the clock, and the transports need the
    // sockets and ports of both sides.
    int64_t clockUs = 1000000;
    Side a{clockUs};
    Side b{clockUs};
    UdpTransport toB{a.socket, b.socket.port()};
    UdpTransport toA{b.socket, a.socket.port()};
    mediakit::AudioSendStream* sendStream = nullptr;
    mediakit::AudioReceiveStream* receiveStream = nullptr;
};

// Inherits the link so that tests can use its members directly; every test gets a new one.
class CallTest : public ::testing::Test, public Link {};

TEST(CallLinkTest, SineCrossesTheLoopbackWithEachCodec) {
    // G722 is announced with 8000 by RTP convention, although it codes audio sampled at 16000 Hz.
    // Opus is announced as 48000 with two channels even for a mono microphone.
    const Codec codecs[] = {{"opus", 120, {"opus", 48000, 2, {}}},
                            {"G722", 9, {"G722", 8000, 1, {}}},
                            {"PCMU", 0, {"PCMU", 8000, 1, {}}},
                            {"PCMA", 8, {"PCMA", 8000, 1, {}}}};
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.name);
        Link link;
        link.connect(codec);
        link.run(1500ms);
        // Looks at the last 1000 of 1500 ms, which leaves out the silence before playout starts.
        const auto tail = link.lastPlayed(1000ms);
        EXPECT_GT(Link::rms(tail), 1500.0);
        EXPECT_GT(cvn::testing::toneShare(tail, 440, 48000), 0.8);
        const auto stats = link.receiveStream->GetStats();
        EXPECT_EQ(stats.codec_name, codec.name);
        EXPECT_EQ(stats.packets_lost, 0);
        EXPECT_GT(stats.frames_decoded, 90);
        EXPECT_TRUE(std::all_of(link.b.statuses.begin(), link.b.statuses.end(),
                                [](auto s) { return s == mediakit::PacketReceiver::DELIVERY_OK; }));
        link.a.call->DestroyAudioSendStream(link.sendStream);
        link.b.call->DestroyAudioReceiveStream(link.receiveStream);
    }
}

TEST_F(CallTest, DtmfDigitsArriveAsTelephoneEvents) {
    connect({"opus", 120, {"opus", 48000, 2, {}}});
    run(200ms);
    ASSERT_TRUE(sendStream->SendTelephoneEvent(101, 8000, 1, 160));
    // Sent while the first event is still to be played out, so the two have to follow one another
    // without mixing. The 600 ms below leave room for both 160 ms events and for speech to resume.
    ASSERT_TRUE(sendStream->SendTelephoneEvent(101, 8000, 11, 160));
    run(600ms);

    struct Seen {
        int event;
        uint32_t timestamp;
        bool marker;
        int packets = 0;
        int ends = 0;
        int endDuration = 0;
    };
    std::vector<Seen> events;
    bool audioAfter = false;
    for (const std::string& datagram : b.wire) {
        RtpView v;
        if (!readRtp(datagram, v)) continue;
        if (v.payloadType != 101) {
            // An audio packet after an end packet shows that the stream went back to sound.
            if (!events.empty() && events.back().ends > 0) audioAfter = true;
            continue;
        }
        // A telephone event payload is four bytes: the event code, a byte whose top bit marks the
        // end, and a 16-bit duration in timestamp units.
        ASSERT_EQ(v.payload.size(), 4u);
        const int event = static_cast<uint8_t>(v.payload[0]);
        const bool end = (static_cast<uint8_t>(v.payload[1]) & 0x80) != 0;
        const int duration = static_cast<uint8_t>(v.payload[2]) << 8 | static_cast<uint8_t>(v.payload[3]);
        // The packets of one event share the timestamp of its start, so a new timestamp opens a
        // new entry. The marker kept is that of the first packet.
        if (events.empty() || events.back().timestamp != v.timestamp) events.push_back({event, v.timestamp, v.marker});
        Seen& e = events.back();
        EXPECT_EQ(e.event, event);
        ++e.packets;
        if (end) {
            ++e.ends;
            e.endDuration = duration;
        }
    }
    ASSERT_EQ(events.size(), 2u);
    for (const Seen& e : events) {
        SCOPED_TRACE(e.event);
        EXPECT_TRUE(e.marker);
        // The end is sent three times, so losing one packet does not leave the event open.
        EXPECT_EQ(e.ends, 3);
        EXPECT_EQ(e.endDuration, 160 * 8);  // 160 ms at 8000 Hz
        EXPECT_GE(e.packets, 10);
    }
    EXPECT_EQ(events[0].event, 1);
    EXPECT_EQ(events[1].event, 11);
    EXPECT_TRUE(audioAfter);
    // Two events of at least ten packets each.
    EXPECT_GE(sendStream->GetStats().telephone_event_packets_sent, 20);
    // The event code has one byte on the wire, so 256 does not fit and is refused.
    EXPECT_FALSE(sendStream->SendTelephoneEvent(101, 8000, 256, 160));
}

TEST_F(CallTest, MutedSendStreamSendsSilence) {
    connect({"opus", 120, {"opus", 48000, 2, {}}});
    run(1000ms);
    EXPECT_GT(rms(lastPlayed(500ms)), 1500.0);
    sendStream->SetMuted(true);
    const int packetsBefore = b.received;
    run(1000ms);
    // 1000 ms in 20 ms packets are 50; the bound leaves some slack.
    EXPECT_GE(b.received - packetsBefore, 45);  // 20 ms packets keep flowing
    // Measures the second half of the muted time, when the tone still buffered at the moment of
    // muting has played out.
    EXPECT_LT(rms(lastPlayed(500ms)), 30.0);
    EXPECT_EQ(sendStream->GetStats().audio_level, 0);
    sendStream->SetMuted(false);
    run(1000ms);
    EXPECT_GT(cvn::testing::toneShare(lastPlayed(500ms), 440, 48000), 0.8);
}

TEST_F(CallTest, ReportsCarryLossJitterAndRoundTrip) {
    connect({"PCMU", 0, {"PCMU", 8000, 1, {}}});
    // Long enough for reports to travel in both directions, and for about 350 packets of 20 ms.
    run(7000ms);
    const auto sent = sendStream->GetStats();
    EXPECT_EQ(sent.local_ssrc, kSsrc);
    EXPECT_EQ(sent.codec_name, "PCMU");
    EXPECT_GE(sent.packets_sent, 340);
    EXPECT_EQ(sent.packets_lost, 0);
    EXPECT_EQ(sent.fraction_lost, 0.0f);
    // The virtual clock only moves between cycles, so the answer comes back within one 10 ms step.
    EXPECT_GE(sent.rtt_ms, 0);
    EXPECT_LE(sent.rtt_ms, 10);
    EXPECT_GT(sent.audio_level, 7000);
    const auto received = receiveStream->GetStats();
    EXPECT_GE(received.sender_reports_rcvd, 1);
    // Can be an exact match because run hands over all datagrams of a step before it goes on.
    EXPECT_EQ(received.packets_rcvd, sent.packets_sent);
    EXPECT_GT(received.audio_level, 6000);
}

// The 20 ms PCMU packets of a 440 Hz tone, made by a sender of their own, for a receiver to be handed by hand.
std::vector<std::string> tonePackets(std::chrono::milliseconds time) {
    struct Capture final : mediakit::Transport {
        bool SendRtp(const uint8_t* p, size_t n, const mediakit::PacketOptions&) override {
            rtp.emplace_back(reinterpret_cast<const char*>(p), n);
            return true;
        }
        // Reports are dropped, so rtp holds media packets alone and its index follows the order of
        // sending.
        bool SendRtcp(const uint8_t*, size_t) override { return true; }
        std::vector<std::string> rtp;
    } capture;
    int64_t clockUs = 0;
    // Declared after capture and the clock, so the call that refers to both is destroyed first.
    Side source{clockUs};
    source.startDevices();
    source.adm->setInputTone(440, 8000);
    mediakit::AudioSendStream::Config send(&capture);
    send.rtp.ssrc = kSsrc;
    send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
    send.send_codec_spec.emplace(0, mediakit::SdpAudioFormat{"PCMU", 8000, 1, {}});
    source.call->CreateAudioSendStream(send)->Start();
    // The whole stretch is recorded in this one call, and the clock stays at 0 meanwhile. The
    // packets have been captured by the time it returns.
    source.adm->advance(time);
    return capture.rtp;
}

mediakit::AudioReceiveStream* startPcmuReceiver(Side& side) {
    mediakit::AudioReceiveStream::Config receive;
    receive.rtp.remote_ssrc = kSsrc;
    receive.decoder_factory = mediakit::CreateBuiltinAudioDecoderFactory();
    receive.decoder_map = {{0, {"PCMU", 8000, 1, {}}}};
    auto* stream = side.call->CreateAudioReceiveStream(receive);
    stream->Start();
    return stream;
}

void deliver(Side& side, const std::string& p) {
    const mediakit::CopyOnWriteBuffer buffer(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    EXPECT_EQ(side.call->Receiver()->DeliverPacket(mediakit::MediaType::AUDIO, buffer, -1),
              mediakit::PacketReceiver::DELIVERY_OK);
}

// Packets handed to the receiver by hand: pairs swapped, one missing.
TEST(CallReceiveTest, JitterBufferReordersAndSkipsALoss) {
    const auto packets = tonePackets(2000ms);
    ASSERT_EQ(packets.size(), 100u);
    int64_t clockUs = 0;
    Side side{clockUs};
    side.startDevices();
    auto* stream = startPcmuReceiver(side);
    std::vector<size_t> order;
    // The first two packets stay in order, so the stream begins with packet 0. After them the
    // order is 3, 2, 5, 4 and so on.
    order.push_back(0);
    order.push_back(1);
    for (size_t i = 2; i < packets.size(); i += 2) {
        order.push_back(i + 1);
        if (i != 40) order.push_back(i);  // 40 is lost
    }
    for (size_t n = 0; n < order.size(); ++n) {
        deliver(side, packets[order[n]]);
        // Two packets hold 40 ms, so playing 40 ms after every second one keeps the buffer level.
        // From the loss on, the step falls inside a swapped pair: 41 and 43 are in when playout
        // runs, and 42 follows after it.
        if (n % 2 == 1) side.adm->advance(40ms);
    }
    const auto stats = stream->GetStats();
    // Packets that merely come late must not be counted as lost.
    EXPECT_EQ(stats.packets_lost, 1);
    EXPECT_EQ(stats.packets_rcvd, 99);
    const auto& played = side.adm->played();
    std::vector<int16_t> left;
    for (size_t i = 0; i < played.size() / 2; ++i) left.push_back(played[2 * i]);
    EXPECT_GT(cvn::testing::toneShare(left, 440, 48000, 1, 0, 48000 / 5), 0.7);
    // More than the 99 packets received, because a decoded frame is shorter than a packet.
    EXPECT_GE(stats.frames_decoded, 170);
}

// Playout waits for two packets, 40 ms, at the start and again after running dry; not for a third.
TEST(CallReceiveTest, PlayoutStartsOnceTwoPacketsWait) {
    const auto packets = tonePackets(200ms);
    int64_t clockUs = 0;
    Side side{clockUs};
    side.startDevices();
    startPcmuReceiver(side);
    // The loudness of the left channel's last 10 ms played.
    const auto lastBlock = [&] {
        const auto& played = side.adm->played();
        std::vector<int16_t> left;
        for (size_t i = played.size() / 2 - std::min<size_t>(480, played.size() / 2); i < played.size() / 2; ++i)
            left.push_back(played[2 * i]);
        return Link::rms(left);
    };
    // Runs on through both rounds, so the second continues the sequence and begins with the buffer
    // the first one emptied.
    size_t next = 0;
    for (const char* when : {"at the start", "after running dry"}) {
        SCOPED_TRACE(when);
        deliver(side, packets[next++]);
        side.adm->advance(30ms);
        EXPECT_LT(lastBlock(), 30.0) << "one packet waiting already plays";
        deliver(side, packets[next++]);
        side.adm->advance(10ms);
        EXPECT_GT(lastBlock(), 1000.0) << "two packets waiting do not play";
        // The rest of the two, then dry.
        side.adm->advance(60ms);
        // Of the 40 ms in two packets, 10 were played above. The remaining 30 fit into these 60
        // ms, and the last block is silent again.
        EXPECT_LT(lastBlock(), 30.0);
    }
}

TEST(CallReceiveTest, DeliveryStatusOfEachKindOfPacket) {
    int64_t clockUs = 0;
    Side side{clockUs};
    mediakit::AudioReceiveStream::Config receive;
    receive.rtp.remote_ssrc = kSsrc;
    receive.decoder_factory = mediakit::CreateBuiltinAudioDecoderFactory();
    receive.decoder_map = {{0, {"PCMU", 8000, 1, {}}}};
    side.call->CreateAudioReceiveStream(receive);
    // Version 2, payload type 0, sequence 1, timestamp 160, the known ssrc and two payload bytes:
    // 14 in all. The length is given because the literal contains zero bytes and would otherwise
    // end at the first.
    const std::string rtpKnown("\x80\x00\x00\x01\x00\x00\x00\xa0\x11\x22\x33\x44\xff\xff", 14);
    const std::string rtpUnknown("\x80\x00\x00\x01\x00\x00\x00\xa0\x99\x22\x33\x44\xff\xff", 14);
    // A receiver report with one block, sent by kRemoteSsrc about kSsrc. Its length field counts
    // 32-bit words less one, so 7 means 32 bytes.
    const std::string rr(
        "\x81\xc9\x00\x07\x55\x66\x77\x88\x11\x22\x33\x44\x00\x00\x00\x00\x00\x00\x00\x01"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
        32);
    using S = mediakit::PacketReceiver::DeliveryStatus;
    struct Case {
        const char* what;
        mediakit::MediaType type;
        std::string bytes;
        S status;
    };
    // The broken packets are altered copies of the good ones. The padding case ends in 9, more
    // than the two bytes after the header. The extension case announces 5 words, 20 bytes, with
    // nothing behind them. The report cut to 20 bytes still announces 32. The video case reuses
    // the good bytes, so its status comes from the media type alone.
    const Case cases[] = {
        {"rtp of the stream", mediakit::MediaType::AUDIO, rtpKnown, S::DELIVERY_OK},
        {"rtp of another source", mediakit::MediaType::AUDIO, rtpUnknown, S::DELIVERY_UNKNOWN_SSRC},
        {"video to an audio call", mediakit::MediaType::VIDEO, rtpKnown, S::DELIVERY_UNKNOWN_SSRC},
        {"receiver report", mediakit::MediaType::AUDIO, rr, S::DELIVERY_OK},
        {"report cut short", mediakit::MediaType::AUDIO, rr.substr(0, 20), S::DELIVERY_PACKET_ERROR},
        {"report length past the end", mediakit::MediaType::AUDIO, "\x81\xc9\x00\x09" + rr.substr(4),
         S::DELIVERY_PACKET_ERROR},
        {"version 1", mediakit::MediaType::AUDIO, "\x40" + rtpKnown.substr(1), S::DELIVERY_PACKET_ERROR},
        {"header only half there", mediakit::MediaType::AUDIO, rtpKnown.substr(0, 8), S::DELIVERY_PACKET_ERROR},
        {"padding longer than the payload", mediakit::MediaType::AUDIO, "\xa0" + rtpKnown.substr(1, 12) + "\x09",
         S::DELIVERY_PACKET_ERROR},
        {"extension past the end", mediakit::MediaType::AUDIO,
         "\x90" + rtpKnown.substr(1, 11) + std::string("\xbe\xde\x00\x05", 4), S::DELIVERY_PACKET_ERROR},
        {"empty", mediakit::MediaType::AUDIO, "", S::DELIVERY_PACKET_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const mediakit::CopyOnWriteBuffer buffer(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(side.call->Receiver()->DeliverPacket(c.type, buffer, -1), c.status);
    }
}

}  // namespace call_test
