/*
 * Simulates a loudspeaker and microphone in one room to measure how much echo gets through the
 * audio transports. Each pass pulls a 10 ms block from the playing side, resamples its first
 * channel to the microphone's rate and feeds it to the recording side. A generated talker supplies
 * the sound and a sender that sums squares measures the result, both registered only for the
 * length of the call.
 */
#include "EchoRoom.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace cvn::testing {

namespace {

struct EnergySender final : mediakit::AudioSender {
    void SendAudioData(const mediakit::AudioFrame& frame) override {
        ++frames;
        last = 0;
        const size_t samples = frame.samples_per_channel_ * frame.num_channels_;
        // Sums in double: in a 32-bit int, 60 samples of 6000 would already overflow.
        for (size_t i = 0; i < samples; ++i) last += double(frame.data()[i]) * frame.data()[i];
    }
    int frames = 0;
    double last = 0;
};

struct ToneSource final : mediakit::AudioMixer::Source {
    AudioFrameInfo GetAudioFrameWithInfo(int, mediakit::AudioFrame* frame) override {
        constexpr size_t kBlock = kRate / 100;
        int16_t samples[kBlock];
        for (size_t i = 0; i < kBlock; ++i) {
            const double t = static_cast<double>(next + i) / kRate;
            // The 400 Hz tone has a period of 40 samples, so a block holds four. Time comes from
            // the running sample count, which keeps the phase continuous across blocks. The peak
            // of 6000 plus noise of deviation 1500 stays far inside the 16-bit range.
            samples[i] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 400 * t) + noise(rng));
        }
        next += kBlock;
        frame->UpdateFrame(0, samples, kBlock, kRate, mediakit::AudioFrame::kNormalSpeech,
                           mediakit::AudioFrame::kVadUnknown, 1);
        return AudioFrameInfo::kNormal;
    }
    int PreferredSampleRate() const override { return kRate; }
    static constexpr int kRate = 16000;
    size_t next = 0;
    // The fixed seed repeats the same noise in each run, so results can be compared.
    std::mt19937 rng{3};
    std::normal_distribution<double> noise{0, 1500};
};

}  // namespace

void PrintTo(const EchoRoom& room, std::ostream* out) { *out << room.name; }

double echoReachingSenders(const EchoRoom& room, mediakit::AudioMixer& mixer, mediakit::AudioTransport& transport,
                           mediakit::AudioTransportImpl& capture) {
    ToneSource far;
    mixer.AddSource(&far);
    EnergySender sender;
    capture.AddSender(&sender);
    // Samples per channel in 10 ms: 480 at 48000 Hz.
    const size_t playBlock = static_cast<size_t>(room.playRate / 100);
    const size_t micBlock = static_cast<size_t>(room.micRate / 100);
    std::vector<int16_t> played(playBlock * room.playChannels);
    std::vector<int16_t> first(playBlock);
    std::vector<int16_t> heard(micBlock);
    std::vector<int16_t> mic(micBlock * room.micChannels);
    mediakit::PushResampler air;
    double energy = 0;
    bool refused = false;
    constexpr int kBlocks = 500;
    for (int b = 0; b < room.playedFirst + kBlocks; ++b) {
        size_t samplesOut = 0;
        // Refusals are collected instead of returned at once, because the mixer and capture hold
        // pointers to locals that must be removed below.
        refused |= transport.NeedMorePlayData(playBlock, 2 * room.playChannels, room.playChannels,
                                              static_cast<uint32_t>(room.playRate), played.data(), samplesOut) != 0;
        // These early blocks are played but never recorded, so playback runs ahead of the
        // microphone by playedFirst blocks. The microphone still gets exactly kBlocks.
        if (b < room.playedFirst) continue;
        for (size_t i = 0; i < playBlock; ++i) first[i] = played[i * room.playChannels];
        refused |= air.InitializeIfNeeded(room.playRate, room.micRate, 1) != 0;
        refused |= air.Resample(first.data(), playBlock, heard.data(), micBlock) != static_cast<int>(micBlock);
        // Each microphone channel gets the same sample.
        for (size_t i = 0; i < micBlock; ++i)
            for (size_t c = 0; c < room.micChannels; ++c) mic[i * room.micChannels + c] = heard[i] / 2;
        uint32_t newLevel = 0;
        refused |=
            transport.RecordedDataIsAvailable(mic.data(), micBlock, 2 * room.micChannels, room.micChannels,
                                              static_cast<uint32_t>(room.micRate), 0, 0, 128, false, newLevel) != 0;
        // Counts the last 100 recorded blocks; with playedFirst 5 these are passes 405 to 504. The
        // four seconds before them, in which echo processing can still be adapting, are left out.
        // Reading sender.last here relies on the frame arriving before the callback returns.
        if (b >= room.playedFirst + kBlocks - 100) energy += sender.last;
    }
    capture.RemoveSender(&sender);
    mixer.RemoveSource(&far);
    // A sum of squares cannot be negative, so -1 is distinct from any measured energy.
    return refused || sender.frames != kBlocks ? -1 : energy;
}

}  // namespace cvn::testing
