/*
 * Runs the PulseAudio device module and device system against a sound server that the fixture
 * starts for each test with two sinks, alpha and beta. Audio arrives in callbacks off the test's
 * thread, so the helper transports and capture procedures keep their results in atomics or behind
 * a mutex, and the tests poll them through eventually instead of sleeping. Sound is judged by a
 * 440 Hz tone: by its peak, or by level and share measured over short blocks. The later tests kill
 * the server under running streams and listeners and start a successor on the same socket.
 */
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "cvn_testing/Eventually.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits for a condition met on another thread, at most the bound.
using cvn::testing::eventually;

// Sorts blocks by shape, so that a test can see that audio flows and that no block had another
// form. The counters are atomic because the test reads them while the streams run.
class CountingTransport final : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void*, size_t samplesPerChannel, size_t, size_t channels, uint32_t sampleRate,
                                    uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
        // 480 samples per channel at 48000 Hz are 10 ms. Capture is expected in mono, playout in
        // stereo.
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
        // Silence must cover all interleaved channels: a stereo block of 480 holds 960 values.
        std::fill_n(static_cast<int16_t*>(samples), samplesPerChannel * channels, int16_t{0});
        // Counted per channel, like the request, not as the total of interleaved values.
        samplesOut = samplesPerChannel;
        return 0;
    }
    std::atomic<int> recorded{0};
    std::atomic<int> played{0};
    std::atomic<int> malformed{0};
};

// GoogleTest builds a new fixture for each test, so no default device, volume or loaded module
// carries over to the next one. The daemon is a member and therefore outlives the locals of the
// test body that connect to it.
class PulseAudioTest : public ::testing::Test {
protected:
    // The tests rely on these names and their order: entry 1 is alpha and entry 2 is beta, after
    // the default at 0. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(daemon.start({"alpha", "beta"})); }
    // Turns a failed query into a text that matches no expected device name, so one EXPECT_EQ
    // checks both the result code and the name. The guid is handed out even when the query fails.
    std::string name(mediakit::AudioDeviceModule& adm, bool playout, uint16_t index, std::string* guid = nullptr) {
        // Zeroed so that both buffers are valid empty strings if the call writes nothing.
        char n[mediakit::AudioDeviceModule::kAdmMaxDeviceNameSize] = {};
        char g[mediakit::AudioDeviceModule::kAdmMaxGuidSize] = {};
        const int rc = playout ? adm.PlayoutDeviceName(index, n, g) : adm.RecordingDeviceName(index, n, g);
        if (guid) *guid = g;
        return rc == 0 ? n : "<failed>";
    }
    cvn::testing::PulseAudioDaemon daemon;
};

// Entry 0 stands for whatever the server's default is, so two sinks make three entries, and index
// 3 is the first to fail.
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
    // The default is changed over a second connection. The module is asked right afterwards,
    // without polling or a new Init, so it must not answer from a list read earlier.
    ASSERT_EQ(system->setDefaultOutputDevice(system->findDevice("beta")), 0);
    EXPECT_EQ(name(*adm, true, 0), "default (beta)");
}

// A process given devices of its own (PULSE_SINK and PULSE_SOURCE, as a person's seat on a shared sound server has
// them) plays and records there by default, as libpulse's own streams would, not at the server's defaults.
TEST_F(PulseAudioTest, TheProcessesOwnDevicesComeBeforeTheServersDefaults) {
    // Different frequencies give the two sources different descriptions, which is how the test
    // tells which one became the default.
    ASSERT_TRUE(daemon.loadModule("module-sine-source source_name=first_mic rate=48000 frequency=440"));
    ASSERT_TRUE(daemon.loadModule("module-sine-source source_name=second_mic rate=48000 frequency=660"));
    // The environment belongs to the whole process, so the earlier values are kept for the tests
    // that run after this one. An optional tells a variable that was unset from one set to an
    // empty text.
    struct Kept {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Kept> kept;
    for (const char* name : {"PULSE_SINK", "PULSE_SOURCE"}) {
        const char* value = std::getenv(name);
        // The text is copied because setenv may invalidate the pointer that getenv returned.
        kept.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("PULSE_SINK", "beta", 1);
    ::setenv("PULSE_SOURCE", "second_mic", 1);
    {
        // Created inside a scope of their own, so the module and the system are gone before the
        // variables change back.
        auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
        ASSERT_EQ(adm->Init(), 0);
        EXPECT_EQ(name(*adm, true, 0), "default (beta)");
        EXPECT_EQ(name(*adm, false, 0), "default (Sine source at 660 Hz)");
        auto system = mediakit::CreatePulseAudioSystem(daemon.server());
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->defaultOutputDevice(), system->findDevice("beta"));
    }
    for (const Kept& k : kept) {
        if (k.value)
            ::setenv(k.name, k.value->c_str(), 1);
        else
            ::unsetenv(k.name);
    }
}

// Without a server the module object still exists and answers its calls with failures or an empty
// list, while the factory of the device system returns null.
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
    // Created once the microphone is loaded. The recording list then has two entries, the default
    // and Mic; the sinks' monitors are not counted.
    auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
    CountingTransport transport;
    adm->RegisterAudioCallback(&transport);
    ASSERT_EQ(adm->Init(), 0);
    ASSERT_EQ(adm->RecordingDevices(), 2);
    EXPECT_EQ(name(*adm, false, 1), "Mic");
    // Index 2 is beta, as index 0 is the default entry.
    ASSERT_EQ(adm->SetPlayoutDevice(2), 0);
    ASSERT_EQ(adm->InitPlayout(), 0);
    EXPECT_EQ(adm->SetPlayoutDevice(1), -1);  // not while initialised
    ASSERT_EQ(adm->StartPlayout(), 0);
    // Playout already runs here: its state locks only its own device choice, not that of
    // recording.
    ASSERT_EQ(adm->SetRecordingDevice(1), 0);
    ASSERT_EQ(adm->InitRecording(), 0);
    ASSERT_EQ(adm->StartRecording(), 0);
    // 20 blocks of 10 ms are 200 ms of audio in each direction.
    EXPECT_TRUE(eventually([&] { return transport.played >= 20 && transport.recorded >= 20; }))
        << "played " << transport.played << " recorded " << transport.recorded;
    EXPECT_EQ(transport.malformed, 0);
    EXPECT_EQ(adm->StopPlayout(), 0);
    EXPECT_EQ(adm->StopRecording(), 0);
    EXPECT_FALSE(adm->Playing());
    // Stopping also takes back the initialisation, not only the running state.
    EXPECT_FALSE(adm->PlayoutIsInitialized());
    // The transport is declared after the module and so destroyed before it; the module has to let
    // go of it first.
    adm->RegisterAudioCallback(nullptr);
    EXPECT_EQ(adm->Terminate(), 0);
}

// Volume is set and read without InitPlayout, since it belongs to the selected sink and not to a
// stream. The top of the range, 65536, is libpulse's PA_VOLUME_NORM, or 100 %, and a quarter of it
// is 16384.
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
    // A value one above the range is refused, not clamped to the maximum.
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
        // The system takes a plain function and a client pointer, so the object comes in through
        // the pointer.
        static int proc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
            auto* self = static_cast<Capture*>(client);
            // A stereo frame of 16-bit samples has 4 bytes. A cycle without input or with a
            // partial frame is counted and left unread.
            if (cycle.input == nullptr || cycle.inputBytes % 4 != 0) {
                ++self->malformed;
                return 0;
            }
            const auto* s = static_cast<const int16_t*>(cycle.input);
            // Dividing by 2 gives the samples of both channels. The sample is widened to int
            // before std::abs, so -32768 becomes 32768 without overflow. Load and store of the
            // peak are separate steps, which is enough with this procedure as the only writer.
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
    // Capture starts before the tone does, so its first cycles may be silent; this is why the
    // highest peak is kept rather than the latest.
    ASSERT_EQ(system->start(alpha, id), 0);

    struct Tone {
        static int proc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
            auto* phase = static_cast<uint32_t*>(client);
            auto* s = static_cast<int16_t*>(cycle.output);
            // The counter runs on from cycle to cycle, so the sine continues without a jump where
            // two buffers meet. Each step writes one 4-byte frame, the same value left and right.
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
    // 48000 * 4 / 2 is 96000 bytes, half a second of stereo. The tone peaks at 8000, so 7000 is
    // reached only when it arrives nearly unattenuated.
    EXPECT_TRUE(eventually([&] { return capture.bytes >= 48000 * 4 / 2 && capture.peak > 7000; }))
        << "bytes " << capture.bytes << " peak " << capture.peak;
    EXPECT_EQ(system->stop(alpha, toneId), 0);
    // Only 16-bit integer formats are taken.
    mediakit::StreamFormat floats;
    // Starting from the device's present format leaves the sample width as the thing that differs.
    // Two channels of 4 bytes make 8 bytes a frame, so the changed sizes agree with each other.
    ASSERT_EQ(system->getStreamFormat(alpha, mediakit::Scope::Output, floats), 0);
    floats.bitsPerChannel = 32;
    floats.bytesPerFrame = floats.bytesPerPacket = 8;
    EXPECT_NE(system->setStreamFormat(alpha, mediakit::Scope::Output, floats), 0);
    EXPECT_EQ(system->stop(alpha, id), 0);
    // Read after stop has returned and compared again after both procedures are destroyed, so a
    // late cycle would show as a larger count.
    const size_t stopped = capture.bytes;
    EXPECT_EQ(system->destroyIOProc(alpha, id), 0);
    EXPECT_EQ(system->destroyIOProc(alpha, toneId), 0);
    EXPECT_EQ(capture.bytes, stopped);  // no cycle after stop
    EXPECT_EQ(capture.malformed, 0);
}

}  // namespace

namespace {

// Plays a 440 Hz tone and keeps what capture delivers, with the delay it came with.
class ToneTransport final : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels, uint32_t,
                                    uint32_t totalDelayMs, int32_t, uint32_t, bool, uint32_t&) override {
        std::lock_guard<std::mutex> guard(lock);
        const auto* in = static_cast<const int16_t*>(samples);
        // Appended under the lock, because take and capturedSize are called from the test's thread
        // while capture runs.
        captured.insert(captured.end(), in, in + samplesPerChannel * channels);
        // Keeps the largest delay seen, so one block with a real delay is enough for the check
        // against 0.
        maxDelay = std::max(maxDelay, totalDelayMs);
        return 0;
    }
    int32_t NeedMorePlayData(size_t samplesPerChannel, size_t, size_t channels, uint32_t sampleRate, void* samples,
                             size_t& samplesOut) override {
        auto* out = static_cast<int16_t*>(samples);
        for (size_t i = 0; i < samplesPerChannel; ++i, ++frame) {
            // The frame count goes on across blocks, and across a change of server, so the phase
            // follows the frames delivered and not the clock.
            const auto v =
                static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * double(frame) / sampleRate));
            // All channels get the same value, so recordSink can judge playout by the left one
            // alone.
            for (size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
        }
        samplesOut = samplesPerChannel;
        return 0;
    }
    std::vector<int16_t> take() {
        std::lock_guard<std::mutex> guard(lock);
        // Leaves an empty vector behind, so the next measure holds only samples captured after
        // this call.
        return std::exchange(captured, {});
    }
    size_t capturedSize() {
        std::lock_guard<std::mutex> guard(lock);
        return captured.size();
    }
    std::mutex lock;
    std::vector<int16_t> captured;
    uint32_t maxDelay = 0;
    uint64_t frame = 0;  // loop thread only
};

// Counts losses and recoveries apart for each direction. The code itself is the index, so it must
// be 0 or 1.
class Observer final : public mediakit::AudioDeviceObserver {
public:
    void OnErrorIsReported(ErrorCode error) override { ++errors[error]; }
    void OnRestored(ErrorCode direction) override { ++restored[direction]; }
    std::atomic<int> errors[2] = {0, 0};
    std::atomic<int> restored[2] = {0, 0};
};

// Root mean square of the samples from skip on, summed in double so that squares cannot overflow.
// A full sine with a peak of 8000 gives about 5657. If skip leaves nothing, the result is 0
// instead of a division by zero.
double rms(const std::vector<int16_t>& samples, size_t skip) {
    double total = 0;
    for (size_t i = skip; i < samples.size(); ++i) total += double(samples[i]) * samples[i];
    return samples.size() > skip ? std::sqrt(total / double(samples.size() - skip)) : 0;
}

// The tone in 25 ms blocks (11 whole periods of 440 Hz at 48 kHz): on a loaded machine a stream may skip or
// underrun now and then, and a gap breaks the phase of a measure over the whole recording. Silent blocks (a gap)
// are left out; the medians of the others give the tone's share and level.
struct BlockTone {
    // Number of blocks loud enough to be measured; with none, share and level stay 0.
    size_t sounding = 0;
    double share = 0;
    double level = 0;
};
BlockTone blockTone(const std::vector<int16_t>& samples, size_t skip) {
    constexpr size_t kBlock = 1200;
    std::vector<double> shares;
    std::vector<double> levels;
    // Only whole blocks are measured, as a shorter rest would not hold whole periods: 24000
    // samples make 20 blocks, and a remainder under 1200 is dropped.
    for (size_t at = skip; at + kBlock <= samples.size(); at += kBlock) {
        const std::vector<int16_t> block(samples.begin() + long(at), samples.begin() + long(at + kBlock));
        const double level = rms(block, 0);
        // Far below the tone's level of about 5657. A block that a gap cuts only in part can still
        // pass, and the median keeps a few such blocks from deciding the result.
        if (level < 500) continue;
        shares.push_back(cvn::testing::toneShare(block, 440, 48000));
        levels.push_back(level);
    }
    BlockTone tone;
    tone.sounding = shares.size();
    // The median below reads an element and must not be given an empty list.
    if (shares.empty()) return tone;
    // Takes its list by value because nth_element reorders it. With an even count it picks the
    // upper of the two middle values: of 4 values, the third smallest.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    tone.share = median(shares);
    tone.level = median(levels);
    return tone;
}

// About half a second of what the sink plays (its left channel), captured by another client of the server.
std::vector<int16_t> recordSink(const std::string& server, const std::string& sink) {
    struct Capture {
        static int proc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
            auto* self = static_cast<Capture*>(client);
            std::lock_guard<std::mutex> guard(self->lock);
            const auto* s = static_cast<const int16_t*>(cycle.input);
            // Steps over interleaved stereo and keeps the even positions. The bound i + 1 drops an
            // incomplete last frame: 8 bytes are 4 samples and give 2 left ones. A cycle without
            // input adds nothing.
            for (size_t i = 0; s != nullptr && i + 1 < cycle.inputBytes / 2; i += 2) self->left.push_back(s[i]);
            return 0;
        }
        std::mutex lock;
        std::vector<int16_t> left;
        size_t size() {
            std::lock_guard<std::mutex> guard(lock);
            return left.size();
        }
    } capture;
    // Declared after the capture object and so destroyed before it, which keeps the procedure's
    // target alive as long as the system. Failure to connect or to create the procedure gives an
    // empty recording.
    auto system = mediakit::CreatePulseAudioSystem(server);
    if (!system) return {};
    const mediakit::DeviceId device = system->findDevice(sink);
    mediakit::IOProcId id = 0;
    if (system->createIOProc(device, mediakit::Scope::Input, &Capture::proc, &capture, id) != 0) return {};
    system->start(device, id);
    // The result is not checked: after a timeout the shorter recording is returned, and the caller
    // judges its length.
    eventually([&] { return capture.size() >= 48000 / 2; });
    system->stop(device, id);
    system->destroyIOProc(device, id);
    std::lock_guard<std::mutex> guard(capture.lock);
    return capture.left;
}

}  // namespace

// A sound server that dies during a call is reported within a second; a new one on the same socket brings
// playout and capture back on the same devices.
TEST_F(PulseAudioTest, ALostServerIsReportedAndItsSuccessorTakesOver) {
    // A source whose capture is a 440 Hz tone at the level the transport plays; the restarted server has it too.
    ASSERT_TRUE(daemon.loadModule("module-sine-source source_name=mic rate=48000 frequency=440"));
    auto adm = mediakit::CreatePulseAudioDeviceModule(daemon.server());
    ToneTransport transport;
    Observer observer;
    adm->RegisterAudioCallback(&transport);
    adm->RegisterEventObserver(&observer);
    ASSERT_EQ(adm->Init(), 0);
    // Makes sure that index 2 is beta, because checkSound later records that sink by name.
    ASSERT_EQ(name(*adm, true, 2), "beta");
    ASSERT_EQ(adm->SetPlayoutDevice(2), 0);
    ASSERT_EQ(adm->SetRecordingDevice(1), 0);
    ASSERT_EQ(adm->InitPlayout(), 0);
    ASSERT_EQ(adm->StartPlayout(), 0);
    ASSERT_EQ(adm->InitRecording(), 0);
    ASSERT_EQ(adm->StartRecording(), 0);

    // Checks both directions: what the module captures from the source, then what its playout
    // makes beta play. The fatal assertions leave only this lambda, not the test, and the trace
    // tells which of the two servers a failure belongs to.
    auto checkSound = [&](const char* when) {
        SCOPED_TRACE(when);
        // Throws away what was captured earlier, so that sound from before a crash cannot pass for
        // sound from the new server.
        transport.take();
        ASSERT_TRUE(eventually([&] { return transport.capturedSize() >= 48000 / 2; }));
        const auto captured = blockTone(transport.take(), 0);
        // Half a second makes 20 blocks; 8 of them, or 200 ms, must carry the tone.
        EXPECT_GE(captured.sounding, 8u);
        EXPECT_GT(captured.share, 0.9);
        const auto played = recordSink(daemon.server(), "beta");
        ASSERT_GT(played.size(), 48000u / 4);
        // Skips the first 100 ms, where the new capture is still starting. The length check above
        // leaves more than 7200 samples, which is 6 whole blocks.
        const auto tone = blockTone(played, 4800);
        // At least 100 ms of the tone, whatever gaps a loaded machine made.
        EXPECT_GE(tone.sounding, 4u);
        EXPECT_GT(tone.share, 0.9);
        // The null sink passes the tone at the level played: 8000 peak.
        EXPECT_NEAR(tone.level, 8000 / std::sqrt(2.0), 400);
    };
    checkSound("first server");
    // The echo canceller gets what the streams buffer, not 0.
    EXPECT_GT(transport.maxDelay, 0u);

    daemon.crash();
    // Taken once crash has returned, so the one-second limit covers the time to notice the loss
    // and not the time to kill the server.
    const auto lost = std::chrono::steady_clock::now();
    // Each direction reports its own loss, and does so once.
    EXPECT_TRUE(eventually([&] { return observer.errors[0] == 1 && observer.errors[1] == 1; }, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 1s);
    // The state turns false by the loss alone, as nobody has called StopPlayout or StopRecording.
    EXPECT_FALSE(adm->Playing());
    EXPECT_FALSE(adm->Recording());

    ASSERT_TRUE(daemon.restart());
    // The test makes no new Init or Start call: the module itself reconnects and resumes both
    // streams, then reports each direction once.
    EXPECT_TRUE(eventually([&] { return observer.restored[0] == 1 && observer.restored[1] == 1; }));
    EXPECT_TRUE(adm->Playing());
    EXPECT_TRUE(adm->Recording());
    checkSound("second server");

    // Observer and transport are destroyed before the module, so both are unregistered while they
    // still exist.
    adm->RegisterEventObserver(nullptr);
    EXPECT_EQ(adm->StopPlayout(), 0);
    EXPECT_EQ(adm->StopRecording(), 0);
    adm->RegisterAudioCallback(nullptr);
    EXPECT_EQ(adm->Terminate(), 0);
}

// The devices' system on a server that dies: the listeners hear that its devices went and the list is empty; a new
// server on the same socket is found again, and a device added to it is heard of. Gone again, the system still
// ends at once while it looks for a server.
TEST_F(PulseAudioTest, TheDevicesOfALostServerGoAndItsSuccessorsAreHeardOf) {
    using P = mediakit::SystemProperty;
    // Collects what the listeners hear. The callbacks write off the test's thread, so each access
    // takes the lock, and the readers return a count or a copy.
    struct Events {
        static int onSystem(const P* properties, uint32_t count, void* client) {
            auto* self = static_cast<Events*>(client);
            std::lock_guard<std::mutex> guard(self->lock);
            // One call may carry several properties; each is recorded, so count works per property
            // and not per call.
            for (uint32_t i = 0; i < count; ++i) self->system.push_back(properties[i]);
            return 0;
        }
        static void onAlive(mediakit::DeviceId device, const mediakit::DeviceProperty*, uint32_t, void* client) {
            auto* self = static_cast<Events*>(client);
            std::lock_guard<std::mutex> guard(self->lock);
            self->gone.push_back(device);
        }
        size_t count(P p) {
            std::lock_guard<std::mutex> guard(lock);
            return static_cast<size_t>(std::count(system.begin(), system.end(), p));
        }
        std::vector<mediakit::DeviceId> goneDevices() {
            std::lock_guard<std::mutex> guard(lock);
            return gone;
        }
        std::mutex lock;
        std::vector<P> system;
        std::vector<mediakit::DeviceId> gone;
    } events;
    // Declared after the event store, so the system cannot outlive the object its listeners write
    // to.
    auto system = mediakit::CreatePulseAudioSystem(daemon.server());
    ASSERT_NE(system, nullptr);
    for (P p : {P::Devices, P::DefaultOutputDevice})
        ASSERT_EQ(system->addSystemListener(p, &Events::onSystem, &events), 0);
    const mediakit::DeviceId beta = system->findDevice("beta");
    // 0 is the id of no device, which findDevice gives for an unknown name.
    ASSERT_NE(beta, 0u);
    // Only beta gets this listener, so the list of gone devices must hold exactly beta although
    // alpha disappears as well.
    ASSERT_EQ(system->addAliveListener(beta, &Events::onAlive, &events), 0);

    daemon.crash();
    // The loss is announced once per property, however many devices went.
    EXPECT_TRUE(eventually([&] { return events.count(P::Devices) == 1 && events.count(P::DefaultOutputDevice) == 1; }));
    EXPECT_EQ(events.goneDevices(), (std::vector<mediakit::DeviceId>{beta}));
    EXPECT_TRUE(system->devices().empty());
    EXPECT_EQ(system->defaultOutputDevice(), 0u);
    EXPECT_FALSE(system->isAlive(beta));

    ASSERT_TRUE(daemon.restart());
    // At least one further notice of each kind is required, not an exact number, since the devices
    // may come back in more than one step. The state that must be reached is two devices with
    // alpha as the default.
    EXPECT_TRUE(eventually([&] {
        return events.count(P::Devices) >= 2 && events.count(P::DefaultOutputDevice) >= 2 &&
               system->devices().size() == 2 && system->defaultOutputDevice() == system->findDevice("alpha");
    }));
    // Counted before the change, so the wait below needs a notice that comes after this point and
    // not one left from the restart.
    size_t listed = events.count(P::Devices);
    ASSERT_TRUE(daemon.loadNullSink("gamma"));
    EXPECT_TRUE(eventually([&] { return events.count(P::Devices) > listed && system->findDevice("gamma") != 0; }));
    // The successor's changes of default are heard too.
    size_t defaults = events.count(P::DefaultOutputDevice);
    ASSERT_TRUE(daemon.setDefaultSink("gamma"));
    EXPECT_TRUE(eventually([&] { return events.count(P::DefaultOutputDevice) > defaults; }));
    // The listener was added under the first server, yet it can still be removed after the id's
    // device went and a successor took over.
    EXPECT_EQ(system->removeAliveListener(beta, &Events::onAlive, &events), 0);

    // The restart and the new sink have raised the count by an unknown number, so the second loss
    // is detected against a fresh starting point.
    listed = events.count(P::Devices);
    daemon.crash();
    EXPECT_TRUE(eventually([&] { return events.count(P::Devices) > listed; }));
    for (P p : {P::Devices, P::DefaultOutputDevice})
        EXPECT_EQ(system->removeSystemListener(p, &Events::onSystem, &events), 0);
    system.reset();
}
