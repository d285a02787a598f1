#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for a condition met on another thread, at most the bound.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class CountingTransport final : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void*, size_t samplesPerChannel, size_t, size_t channels, uint32_t sampleRate,
                                    uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
        if (samplesPerChannel == 480 && channels == 1 && sampleRate == 48000)
            ++recorded;
        else
            ++malformed;
        return 0;
    }
    int32_t NeedMorePlayData(size_t samplesPerChannel, size_t, size_t channels, uint32_t sampleRate, void* samples,
                             size_t& samplesOut) override {
        if (samplesPerChannel == 480 && channels == 2 && sampleRate == 48000)
            ++played;
        else
            ++malformed;
        std::fill_n(static_cast<int16_t*>(samples), samplesPerChannel * channels, int16_t{0});
        samplesOut = samplesPerChannel;
        return 0;
    }
    std::atomic<int> recorded{0};
    std::atomic<int> played{0};
    std::atomic<int> malformed{0};
};

class PulseAudioTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.start({"alpha", "beta"})); }
    std::string name(mediakit::AudioDeviceModule& adm, bool playout, uint16_t index, std::string* guid = nullptr) {
        char n[mediakit::AudioDeviceModule::kAdmMaxDeviceNameSize] = {};
        char g[mediakit::AudioDeviceModule::kAdmMaxGuidSize] = {};
        const int rc = playout ? adm.PlayoutDeviceName(index, n, g) : adm.RecordingDeviceName(index, n, g);
        if (guid) *guid = g;
        return rc == 0 ? n : "<failed>";
    }
    cvn::testing::PulseAudioDaemon daemon;
};

TEST_F(PulseAudioTest, DeviceListsStartWithTheServersDefault) {
    auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
    ASSERT_EQ(adm->Init(), 0);
    ASSERT_EQ(adm->PlayoutDevices(), 3);
    std::string guid;
    EXPECT_EQ(name(*adm, true, 0), "default (alpha)");
    EXPECT_EQ(name(*adm, true, 1, &guid), "alpha");
    EXPECT_EQ(guid, "alpha");
    EXPECT_EQ(name(*adm, true, 2, &guid), "beta");
    EXPECT_EQ(guid, "beta");
    EXPECT_EQ(name(*adm, true, 3), "<failed>");
    // Only what sinks play is offered for capture here, and that is not a microphone.
    EXPECT_EQ(adm->RecordingDevices(), 0);

    auto system = mediakit::CreatePulseAudioSystem(daemon.server());
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->setDefaultOutputDevice(system->findDevice("beta")), 0);
    EXPECT_EQ(name(*adm, true, 0), "default (beta)");
}

TEST_F(PulseAudioTest, ModuleWithoutServerFailsToInitialise) {
    auto adm = mediakit::CreatePulseAudioDeviceModule("unix:/nonexistent/socket");
    EXPECT_EQ(adm->Init(), -1);
    EXPECT_FALSE(adm->Initialized());
    EXPECT_EQ(adm->PlayoutDevices(), 0);
    EXPECT_EQ(adm->SetPlayoutDevice(0), -1);
    EXPECT_EQ(adm->InitPlayout(), -1);
    EXPECT_EQ(mediakit::CreatePulseAudioSystem("unix:/nonexistent/socket"), nullptr);
}

TEST_F(PulseAudioTest, PlayoutAndRecordingRunIn10msBlocks) {
    // A microphone of its own beside the sinks.
    ASSERT_EQ(std::system(("pactl -s " + daemon.server() +
                           " load-module module-null-source source_name=mic description=Mic"
                           " >/dev/null")
                              .c_str()),
              0);
    auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
    CountingTransport transport;
    adm->RegisterAudioCallback(&transport);
    ASSERT_EQ(adm->Init(), 0);
    ASSERT_EQ(adm->RecordingDevices(), 2);
    EXPECT_EQ(name(*adm, false, 1), "Mic");
    ASSERT_EQ(adm->SetPlayoutDevice(2), 0);
    ASSERT_EQ(adm->InitPlayout(), 0);
    EXPECT_EQ(adm->SetPlayoutDevice(1), -1);  // not while initialised
    ASSERT_EQ(adm->StartPlayout(), 0);
    ASSERT_EQ(adm->SetRecordingDevice(1), 0);
    ASSERT_EQ(adm->InitRecording(), 0);
    ASSERT_EQ(adm->StartRecording(), 0);
    EXPECT_TRUE(eventually([&] { return transport.played >= 20 && transport.recorded >= 20; }))
        << "played " << transport.played << " recorded " << transport.recorded;
    EXPECT_EQ(transport.malformed, 0);
    EXPECT_EQ(adm->StopPlayout(), 0);
    EXPECT_EQ(adm->StopRecording(), 0);
    EXPECT_FALSE(adm->Playing());
    EXPECT_FALSE(adm->PlayoutIsInitialized());
    adm->RegisterAudioCallback(nullptr);
    EXPECT_EQ(adm->Terminate(), 0);
}

TEST_F(PulseAudioTest, SpeakerVolumeIsTheSinksChannelVolume) {
    auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
    ASSERT_EQ(adm->Init(), 0);
    ASSERT_EQ(adm->SetPlayoutDevice(2), 0);
    uint32_t max = 0;
    ASSERT_EQ(adm->MaxSpeakerVolume(max), 0);
    EXPECT_EQ(max, 65536u);
    ASSERT_EQ(adm->SetSpeakerVolume(max / 4), 0);
    uint32_t volume = 0;
    ASSERT_EQ(adm->SpeakerVolume(volume), 0);
    EXPECT_EQ(volume, max / 4);
    EXPECT_EQ(adm->SetSpeakerVolume(max + 1), -1);
    // The other sink kept its volume.
    ASSERT_EQ(adm->StopPlayout(), 0);
    ASSERT_EQ(adm->SetPlayoutDevice(1), 0);
    ASSERT_EQ(adm->SpeakerVolume(volume), 0);
    EXPECT_EQ(volume, max);
}

// The capture of a device's input (what it plays) at 48 kHz 16-bit stereo, fed by a module playing into it.
TEST_F(PulseAudioTest, InputProcedureCapturesWhatTheDevicePlays) {
    auto system = mediakit::CreatePulseAudioSystem(daemon.server());
    ASSERT_NE(system, nullptr);
    const mediakit::DeviceId alpha = system->findDevice("alpha");
    struct Capture {
        static int proc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
            auto* self = static_cast<Capture*>(client);
            if (cycle.input == nullptr || cycle.inputBytes % 4 != 0) {
                ++self->malformed;
                return 0;
            }
            const auto* s = static_cast<const int16_t*>(cycle.input);
            for (size_t i = 0; i < cycle.inputBytes / 2; ++i) self->peak = std::max<int>(self->peak, std::abs(s[i]));
            self->bytes += cycle.inputBytes;
            return 0;
        }
        std::atomic<size_t> bytes{0};
        std::atomic<int> peak{0};
        std::atomic<int> malformed{0};
    } capture;
    mediakit::IOProcId id = 0;
    ASSERT_EQ(system->createIOProc(alpha, mediakit::Scope::Input, &Capture::proc, &capture, id), 0);
    ASSERT_EQ(system->start(alpha, id), 0);

    struct Tone {
        static int proc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
            auto* phase = static_cast<uint32_t*>(client);
            auto* s = static_cast<int16_t*>(cycle.output);
            for (size_t i = 0; i < cycle.outputBytes / 4; ++i, ++*phase)
                s[2 * i] = s[2 * i + 1] =
                    static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * *phase / 48000));
            return 0;
        }
    };
    uint32_t phase = 0;
    mediakit::IOProcId toneId = 0;
    ASSERT_EQ(system->createIOProc(alpha, mediakit::Scope::Output, &Tone::proc, &phase, toneId), 0);
    ASSERT_EQ(system->start(alpha, toneId), 0);
    EXPECT_TRUE(eventually([&] { return capture.bytes >= 48000 * 4 / 2 && capture.peak > 7000; }))
        << "bytes " << capture.bytes << " peak " << capture.peak;
    EXPECT_EQ(system->stop(alpha, toneId), 0);
    // Only 16-bit integer formats are taken.
    mediakit::StreamFormat floats;
    ASSERT_EQ(system->getStreamFormat(alpha, mediakit::Scope::Output, floats), 0);
    floats.bitsPerChannel = 32;
    floats.bytesPerFrame = floats.bytesPerPacket = 8;
    EXPECT_NE(system->setStreamFormat(alpha, mediakit::Scope::Output, floats), 0);
    EXPECT_EQ(system->stop(alpha, id), 0);
    const size_t stopped = capture.bytes;
    EXPECT_EQ(system->destroyIOProc(alpha, id), 0);
    EXPECT_EQ(system->destroyIOProc(alpha, toneId), 0);
    EXPECT_EQ(capture.bytes, stopped);  // no cycle after stop
    EXPECT_EQ(capture.malformed, 0);
}

}  // namespace
