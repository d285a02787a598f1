// A voice send stream against GStreamer's rtpbin with ntp-sync, a peer that lines our RTP time up with its own wall
// clock through our sender reports.
#include "RtcpReader.h"

#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace rtp_bin_sync_test {

using namespace std::chrono_literals;
using cvn::testing::ChildProcess;

constexpr uint32_t kSsrc = 0xA000;
constexpr int64_t kNtpEpochOffset = 2208988800LL;

int64_t wallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// RTP to one port, RTCP to the next, as rtpbin's two udpsrc take them; every sender report is kept.
class UdpTransport final : public mediakit::Transport {
public:
    UdpTransport(uint16_t rtpPort, uint16_t rtcpPort) : m_rtpPort(rtpPort), m_rtcpPort(rtcpPort) {}
    bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions&) override {
        return m_socket.sendTo(m_rtpPort, std::string(reinterpret_cast<const char*>(packet), length));
    }
    bool SendRtcp(const uint8_t* packet, size_t length) override {
        const auto reading = mediakit::testing::ReadRtcp(packet, length);
        {
            std::lock_guard lock(m_lock);
            for (const auto& r : reading.reports)
                if (r.type == 200) m_reports.push_back(r);
        }
        return m_socket.sendTo(m_rtcpPort, std::string(reinterpret_cast<const char*>(packet), length));
    }
    std::vector<mediakit::testing::RtcpReading::Report> reports() {
        std::lock_guard lock(m_lock);
        return m_reports;
    }

private:
    cvn::testing::UdpPeer m_socket;
    const uint16_t m_rtpPort;
    const uint16_t m_rtcpPort;
    std::mutex m_lock;
    std::vector<mediakit::testing::RtcpReading::Report> m_reports;
};

// Starts gst-launch on two ports nobody holds, until it holds both: another process may take a probed port before the
// pipeline binds it. The probes are held together, so the ports differ.
bool startHolding(ChildProcess& gst, uint16_t (&ports)[2], const std::string& log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            cvn::testing::UdpPeer probes[2];
            ports[0] = probes[0].port();
            ports[1] = probes[1].port();
        }
        const std::vector<std::string> argv = {
            "gst-launch-1.0",
            "rtpbin",
            "name=bin",
            "ntp-sync=true",
            "latency=100",
            "udpsrc",
            "address=127.0.0.1",
            "port=" + std::to_string(ports[0]),
            "caps=application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0",
            "!",
            "bin.recv_rtp_sink_0",
            "bin.",
            "!",
            "rtppcmudepay",
            "!",
            "fakesink",
            "sync=true",
            "udpsrc",
            "address=127.0.0.1",
            "port=" + std::to_string(ports[1]),
            "!",
            "bin.recv_rtcp_sink_0"};
        if (!gst.start(argv, log, {"GST_DEBUG=rtpbin:5", "GST_DEBUG_NO_COLOR=1"})) return false;
        const auto holdsBoth = [&] { return gst.holdsUdpPort(ports[0]) && gst.holdsUdpPort(ports[1]); };
        if (cvn::testing::eventually([&] { return holdsBoth() || !gst.running(); }, 10s) && holdsBoth()) return true;
        gst.stop(SIGTERM);
    }
    return false;
}

// The offsets rtpbin set on our stream, in nanoseconds, as its log tells them.
std::vector<int64_t> offsetsOf(const std::string& log) {
    static const std::regex kLine("stream_set_ts_offset:<bin> ts-offset (-?[0-9]+)");
    std::vector<int64_t> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoll((*it)[1].str()));
    return out;
}

// Voice on the call's own clocks, the system's: rtpbin moves it by the gap between our report's NTP time and its own
// wall clock for the report's RTP time, which is the network's delay and its buffering, far under a second.
TEST(RtpBinSyncTest, OffsetFromOurReportsIsUnderASecond) {
    if (!cvn::testing::onPath("gst-launch-1.0") || !cvn::testing::onPath("gst-inspect-1.0"))
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    for (const char* element : {"rtpbin", "udpsrc", "rtppcmudepay", "fakesink"}) {
        ChildProcess inspect;
        ASSERT_TRUE(inspect.start({"gst-inspect-1.0", "--exists", element}));
        if (inspect.wait(20s) != 0) GTEST_SKIP() << "GStreamer element " << element << " is not installed";
    }
    const std::string log = cvn::testing::tempPath("rtpbin_sync");
    ChildProcess gst;
    uint16_t ports[2] = {};
    ASSERT_TRUE(startHolding(gst, ports, log)) << cvn::testing::readFile(log);

    UdpTransport transport(ports[0], ports[1]);
    const std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
    mediakit::CallConfig config;
    config.audio_state = mediakit::AudioState::Create({std::make_shared<mediakit::AudioMixer>(), apm, nullptr});
    auto call = mediakit::Call::Create(config);
    mediakit::AudioSendStream::Config send(&transport);
    send.rtp.ssrc = kSsrc;
    send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
    send.send_codec_spec.emplace(0, mediakit::SdpAudioFormat{"PCMU", 8000, 1, {}});
    mediakit::AudioSendStream* stream = call->CreateAudioSendStream(send);
    stream->Start();

    // 10 ms blocks in real time, until rtpbin has used two reports (the first comes at most 3.1 s in, the next at
    // most 6.2 s after it) or 12 s have gone.
    const std::vector<int16_t> silence(480);
    std::vector<std::pair<int64_t, int64_t>> blocks;  // the wall clock before and after each block went in
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 1200 && offsetsOf(cvn::testing::readFile(log)).size() < 2; ++i) {
        const size_t reports = transport.reports().size();
        const int64_t before = wallMicros();
        uint32_t level = 0;
        config.audio_state->audio_transport()->RecordedDataIsAvailable(silence.data(), 480, 2, 1, 48000, 0, 0, 0, false,
                                                                       level);
        const int64_t after = wallMicros();
        const auto sent = transport.reports();
        // The report's NTP time is the wall clock when it was made.
        for (size_t r = reports; r < sent.size(); ++r) {
            const int64_t at = (int64_t(sent[r].ntpSeconds) - kNtpEpochOffset) * 1'000'000 +
                               int64_t((uint64_t(sent[r].ntpFraction) * 1'000'000) >> 32);
            EXPECT_GE(at, before - 1);
            EXPECT_LE(at, after);
        }
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
    stream->Stop();
    gst.stop(SIGTERM);
    const std::string text = cvn::testing::readFile(log);
    std::remove(log.c_str());
    const auto offsets = offsetsOf(text);
    ASSERT_GE(offsets.size(), 2u) << text;
    for (const int64_t ns : offsets) EXPECT_LT(std::abs(ns), 1'000'000'000);
    call->DestroyAudioSendStream(stream);
}

}  // namespace rtp_bin_sync_test
