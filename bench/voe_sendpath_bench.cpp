// The voice send path per 10 ms frame at 48 kHz mono, as the device delivers it: the call's audio transport runs
// the audio processing with the noise canceller, and the send stream encodes to Opus and writes the RTP packet;
// beside libopus's opus_encode alone on the same frames.
#include "BenchSupport.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_voe/KrispAudio.h"

#include <benchmark/benchmark.h>
#include <opus.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

const cvn::bench::Peer kPeer("libopus's opus_encode alone on the same frames");

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 100;
constexpr size_t kFrames = 200;
constexpr size_t kWarmFrames = 2;

int64_t threadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// The usual time between two readings of the thread's clock with nothing between them: the median of 201.
int64_t readingCost() {
    std::array<int64_t, 201> spans{};
    for (int64_t& span : spans) {
        const int64_t a = threadNs();
        span = threadNs() - a;
    }
    std::nth_element(spans.begin(), spans.begin() + spans.size() / 2, spans.end());
    return spans[spans.size() / 2];
}

// Two seconds of a voiced tone in noise, the same for both sides.
const std::vector<int16_t>& input() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s(kFrame * kFrames);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0, 500);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            s[i] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 220 * t) +
                                        2000 * std::sin(2 * std::numbers::pi * 660 * t) + noise(rng));
        }
        return s;
    }();
    return samples;
}

struct CountingTransport final : mediakit::Transport {
    bool SendRtp(const uint8_t*, size_t length, const mediakit::PacketOptions&) override {
        bytes += length;
        return true;
    }
    bool SendRtcp(const uint8_t*, size_t) override { return true; }
    size_t bytes = 0;
};

void BM_VoiceSendPath(benchmark::State& state) {
    vz::VoE::KrispAudio::init(CVN_DENOISE_MODEL_DIR "/");
    auto processor = std::make_unique<vz::VoE::KrispAudio::Processor>();
    processor->enable(true);
    std::shared_ptr<mediakit::AudioProcessing> apm =
        mediakit::AudioProcessingBuilder().SetCapturePostProcessing(std::move(processor)).Create();
    mediakit::AudioProcessing::Config config;
    config.echo_canceller.enabled = true;
    config.high_pass_filter.enabled = true;
    apm->ApplyConfig(config);
    // As the engine configures it with the noise canceller chosen: the module's own suppression is off.
    apm->EnableNoiseSuppression(false);
    apm->EnableGainControl(true);
    apm->SetGainControlMode(0);
    auto audioState = mediakit::AudioState::Create({std::make_shared<mediakit::AudioMixer>(), apm, nullptr});
    mediakit::CallConfig callConfig;
    callConfig.audio_state = audioState;
    callConfig.audio_processing = apm;
    auto call = mediakit::Call::Create(callConfig);
    CountingTransport transport;
    mediakit::AudioSendStream::Config send(&transport);
    send.rtp.ssrc = 1;
    send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
    send.send_codec_spec.emplace(120, mediakit::SdpAudioFormat{"opus", 48000, 2, {}});
    call->CreateAudioSendStream(send)->Start();
    int error = 0;
    OpusEncoder* raw = opus_encoder_create(kRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (raw == nullptr || apm == nullptr) return state.SkipWithError("codec set-up failed");
    mediakit::AudioTransport* device = audioState->audio_transport();

    const auto& audio = input();
    uint8_t rawPacket[1500];
    uint32_t newLevel = 0;
    // Both lanes take the same first packet untimed: the path sets itself up for the device's format on its first
    // frame, and each encoder's first packet starts it up.
    for (size_t i = 0; i < kWarmFrames; ++i)
        device->RecordedDataIsAvailable(audio.data() + i * kFrame, kFrame, 2, 1, kRate, 0, 0, 128, false, newLevel);
    benchmark::DoNotOptimize(opus_encode(raw, audio.data(), static_cast<int>(kWarmFrames * kFrame), rawPacket,
                                         static_cast<opus_int32>(sizeof(rawPacket))));
    // A packet's time on each lane: both its frames through the path, and the encoder alone on the same two frames.
    // The lanes take turns at going first, since the one that follows finds libopus's code and tables where the
    // other left them. The thread's own CPU time, so that another process's turn on the core counts to neither lane.
    // Each lane's span holds one reading of the clock; that reading's cost, measured back to back, comes off both
    // alike.
    const auto encodeAlone = [&](const int16_t* packet) {
        benchmark::DoNotOptimize(opus_encode(raw, packet, static_cast<int>(2 * kFrame), rawPacket,
                                             static_cast<opus_int32>(sizeof(rawPacket))));
    };
    const int64_t clockCost = readingCost();
    int64_t pathNs = 0;
    int64_t opusNs = 0;
    // Frames of whole packets, the ones both lanes have timed.
    size_t frames = 0;
    size_t packets = 0;
    size_t index = kWarmFrames % kFrames;
    int64_t pathStart = 0;
    for (auto _ : state) {
        const int16_t* samples = audio.data() + index * kFrame;
        const bool aloneFirst = packets % 2 == 1;
        if (index % 2 == 0) {
            pathStart = threadNs();
            if (aloneFirst) {
                // The encoder alone first, on the two frames the path takes next.
                encodeAlone(samples);
                const int64_t now = threadNs();
                opusNs += now - pathStart - clockCost;
                pathStart = now;
            }
        }
        device->RecordedDataIsAvailable(samples, kFrame, 2, 1, kRate, 0, 0, 128, false, newLevel);
        index = (index + 1) % kFrames;
        if (index % 2 == 1) continue;
        const int64_t pathEnd = threadNs();
        pathNs += pathEnd - pathStart - clockCost;
        if (!aloneFirst) {
            encodeAlone(samples - kFrame);
            opusNs += threadNs() - pathEnd - clockCost;
        }
        frames += 2;
        ++packets;
    }
    opus_encoder_destroy(raw);
    vz::VoE::KrispAudio::destroy();
    if (transport.bytes == 0) return state.SkipWithError("nothing was sent");
    const double pathUs = static_cast<double>(pathNs) / 1000.0 / static_cast<double>(frames);
    const double opusUs = static_cast<double>(opusNs) / 1000.0 / static_cast<double>(frames);
    state.counters["path_us_per_frame"] = pathUs;
    state.counters["opus_only_us_per_frame"] = opusUs;
    state.counters["clock_ns"] = static_cast<double>(clockCost);
    state.counters["ratio_to_opus"] = opusUs > 0 ? pathUs / opusUs : 0;
    state.counters["real_time_factor"] = pathUs / 10000.0;
}
// Enough frames in the short pass for the encoder to have sent a packet.
BENCHMARK(BM_VoiceSendPath)->Iterations(cvn::bench::count(2000, 20));

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    cvn::bench::printRatio(figures, "BM_VoiceSendPath", "send path/opus_encode", "path_us_per_frame",
                           "opus_only_us_per_frame");
    return 0;
}
