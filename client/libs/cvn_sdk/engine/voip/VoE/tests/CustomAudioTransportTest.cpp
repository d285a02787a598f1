/*
 * Runs CustomAudioTransport between a simulated microphone and a recording capture path. A test
 * registers scripted devices and delivers a 10 ms block; the transport collects the devices'
 * frames, combines them with the microphone as the mute mode and pause flag allow, and hands the
 * result to RecordingTransport, whose stored fields are then checked. Further tests cover deferred
 * starts, device identity, the returned values, playout, and management calls made from a second
 * thread during recording.
 */
#include "cvn_voe/CustomAudioTransport.h"
#include "cvn_voe/ExternalCaptureDevice.h"

#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using mediakit::AudioFrame;
using vz::VoE::CustomAudioTransport;
using vz::VoE::ExternalCaptureDevice;

// The kit's record path behind the transport: keeps what it was given.
class RecordingTransport : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels,
                                    uint32_t sampleRate, uint32_t, int32_t, uint32_t, bool,
                                    uint32_t& newMicLevel) override {
        ++blocks;
        lastChannels = channels;
        lastSamplesPerChannel = samplesPerChannel;
        lastRate = sampleRate;
        const auto* s = static_cast<const int16_t*>(samples);
        // Copies the samples, because the pointer is the caller's and the tests look at them after
        // the call. Stereo at 160 samples per channel stores 320 values.
        last.assign(s, s + samplesPerChannel * channels);
        // Differs from the 0 the tests start with, so they can tell that the level was carried
        // back through the transport.
        newMicLevel = 99;
        return answer;
    }
    // Supplies no audio, so whatever the playout test hears must come from the mixer.
    int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t& samplesOut) override {
        samplesOut = 0;
        return 0;
    }

    int blocks = 0;
    size_t lastChannels = 0;
    size_t lastSamplesPerChannel = 0;
    uint32_t lastRate = 0;
    std::vector<int16_t> last;
    int32_t answer = 0;
};

// An external device that plays a constant value per channel while it records.
class ScriptedDevice : public ExternalCaptureDevice {
public:
    ScriptedDevice(std::vector<int16_t> values, bool recording) : values(std::move(values)), recording(recording) {}

    int32_t startRecording() override {
        ++starts;
        recording = true;
        return 0;
    }
    void stopRecording() override { recording = false; }
    bool isRecording() const override { return recording; }
    mediakit::AudioFrame* getAudioFrame(size_t samplesPerChannel) override {
        // Counted before the answer is chosen, so this is the number of times the device was
        // asked, including when it returns no frame.
        ++frames;
        if (answerNone) return nullptr;
        // A muted device hands out the base class's frame, which the table test expects to be left
        // out of the mix.
        if (muted) return ExternalCaptureDevice::getAudioFrame(samplesPerChannel);
        std::vector<int16_t> block(samplesPerChannel * values.size());
        // Samples are interleaved: values {300, 400} give 300, 400, 300, 400 and so on.
        for (size_t i = 0; i < block.size(); ++i) block[i] = values[i % values.size()];
        // The frame's present rate is passed back in, so this device never picks a rate itself.
        m_frame.UpdateFrame(0, block.data(), samplesPerChannel, m_frame.sample_rate_hz_, AudioFrame::kUndefined,
                            AudioFrame::kVadUnknown, values.size());
        return &m_frame;
    }

    std::vector<int16_t> values;
    std::atomic<bool> recording;
    bool muted = false;
    bool answerNone = false;
    int starts = 0;
    std::atomic<int> frames{0};
};

// One transport over a recording capture path; blocks are 10 ms at 16 kHz.
class CustomAudioTransportTest : public ::testing::Test {
protected:
    // 10 ms at 16000 Hz is 160 samples per channel.
    static constexpr size_t kSamples = 160;

    CustomAudioTransportTest()
        : transport(std::make_shared<mediakit::AudioMixer>(),
                    std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create()), &sink) {}

    // Delivers one microphone block with a constant value per channel.
    int32_t record(const std::vector<int16_t>& mic) {
        std::vector<int16_t> block(kSamples * mic.size());
        for (size_t i = 0; i < block.size(); ++i) block[i] = mic[i % mic.size()];
        uint32_t newLevel = 0;
        return transport.RecordedDataIsAvailable(block.data(), kSamples, 2, mic.size(), 16000, 20, 0, 100, false,
                                                 newLevel);
    }
    // The first frame of what reached the capture path.
    std::vector<int16_t> sent() const {
        // One frame is enough to compare because the test blocks hold constant values. The length
        // follows the channel count that was delivered, so a wrong count also fails the
        // comparison.
        return {sink.last.begin(), sink.last.begin() + static_cast<long>(sink.lastChannels)};
    }

    // Declared before transport, which is given its address, so it is constructed first and
    // destroyed last.
    RecordingTransport sink;
    CustomAudioTransport transport;
};

// Each row delivers one block and states the exact frame expected at the capture path. By the
// rows, mode 0 sends microphone and shared sound, mode 1 the sound alone, mode 2 the microphone
// alone, and mode 3 silence. Pausing removes the shared sound in addition, so mode 1 while paused
// is silent too.
TEST_F(CustomAudioTransportTest, SoftMuteAndDownmixTable) {
    struct Device {
        std::vector<int16_t> values;
        bool recording = true;
        bool muted = false;
        bool none = false;
    };
    struct Case {
        const char* name;
        std::vector<int16_t> mic;
        std::vector<Device> devices;
        uint32_t softMute;
        bool paused;
        std::vector<int16_t> sent;
    };
    // The sums are worked out after channel conversion. Four microphone channels 100, 200, 300,
    // 400 average first with third and second with fourth to 200 and 300; adding the mono 50 gives
    // 250 and 350. A stereo sound of 300 and 500 averages to 400 under a mono microphone of 1000,
    // giving 1400. In the last row 30000 + 30000 exceeds the 16-bit range and comes out as 32767.
    const Case cases[] = {
        {"microphone only", {1000}, {}, 0, false, {1000}},
        {"stereo microphone only keeps its channels", {1000, 2000}, {}, 0, false, {1000, 2000}},
        {"mode 1: the shared sound with its own channels", {1000}, {{{300, 400}}}, 1, false, {300, 400}},
        {"mode 3: silence with the microphone's channels", {1000, 2000}, {{{300}}}, 3, false, {0, 0}},
        {"mode 1 while paused: silence", {1000}, {{{300}}}, 1, true, {0}},
        {"mode 2 leaves the shared sound out", {1000}, {{{300}}}, 2, false, {1000}},
        {"pausing leaves the microphone alone", {1000}, {{{300}}}, 0, true, {1000}},
        {"stereo microphone and mono sound mix as stereo", {1000, 2000}, {{{300}}}, 0, false, {1300, 2300}},
        {"four microphone channels go down to two", {100, 200, 300, 400}, {{{50}}}, 0, false, {250, 350}},
        {"mono microphone takes a stereo sound down to mono", {1000}, {{{300, 500}}}, 0, false, {1400}},
        {"two devices and the microphone", {1000}, {{{300}}, {{30}}}, 0, false, {1330}},
        {"a device that does not record is left out", {1000}, {{{300}, false}}, 0, false, {1000}},
        {"a muted frame is left out", {1000}, {{{300}, true, true}}, 0, false, {1000}},
        {"no frame is left out", {1000}, {{{300}, true, false, true}}, 0, false, {1000}},
        {"the sum is limited, not clipped", {30000}, {{{30000}}}, 0, false, {32767}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture path and transport per row keep devices, mode and pause state from leaking
        // into the next one.
        RecordingTransport capture;
        CustomAudioTransport t(std::make_shared<mediakit::AudioMixer>(),
                               std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create()),
                               &capture);
        for (const Device& d : c.devices) {
            auto device = std::make_shared<ScriptedDevice>(d.values, d.recording);
            device->muted = d.muted;
            device->answerNone = d.none;
            // No start is requested, so a row's recording flag stays as the row set it.
            t.addExternalCaptureDevice(device, false);
        }
        t.setSoftMuteMode(c.softMute);
        t.pauseExternalCaptureDevices(c.paused);
        std::vector<int16_t> block(kSamples * c.mic.size());
        for (size_t i = 0; i < block.size(); ++i) block[i] = c.mic[i % c.mic.size()];
        uint32_t newLevel = 0;
        EXPECT_EQ(
            t.RecordedDataIsAvailable(block.data(), kSamples, 2, c.mic.size(), 16000, 20, 0, 100, false, newLevel), 0);
        // Silence must arrive as a block as well; muting does not stop delivery.
        ASSERT_EQ(capture.blocks, 1);
        EXPECT_EQ(capture.lastSamplesPerChannel, kSamples);
        EXPECT_EQ(capture.lastRate, 16000u);
        // Must stop the row on a mismatch, since the loop below maps samples to channels by this
        // count.
        ASSERT_EQ(capture.lastChannels, c.sent.size());
        // Every frame of the block carries the same values.
        for (size_t i = 0; i < capture.last.size(); ++i) ASSERT_EQ(capture.last[i], c.sent[i % c.sent.size()]) << i;
    }
}

TEST_F(CustomAudioTransportTest, PendingStartRunsOnTheNextBlock) {
    auto pending = std::make_shared<ScriptedDevice>(std::vector<int16_t>{300}, false);
    auto idle = std::make_shared<ScriptedDevice>(std::vector<int16_t>{30}, false);
    transport.addExternalCaptureDevice(pending, true);
    transport.addExternalCaptureDevice(idle, false);
    // Adding a device with a pending start does not start it; that waits for the next recorded
    // block.
    EXPECT_EQ(pending->starts, 0);
    record({1000});
    EXPECT_EQ(pending->starts, 1);
    EXPECT_EQ(idle->starts, 0);
    // The block that triggers the start already contains the device's sound: 1000 + 300. The idle
    // device's 30 is missing because nobody asked it to start.
    EXPECT_EQ(sent(), std::vector<int16_t>{1300});
    record({1000});
    // The request is used up by the first block, so the second does not start the device again.
    EXPECT_EQ(pending->starts, 1);

    // A device that stops recording drops out at the next block while it stays registered.
    pending->stopRecording();
    record({1000});
    EXPECT_EQ(sent(), std::vector<int16_t>{1000});
    // Sets the flag directly instead of calling startRecording(), which shows that the transport
    // looks at isRecording() again for each block.
    pending->recording = true;
    record({1000});
    EXPECT_EQ(sent(), std::vector<int16_t>{1300});
}

TEST_F(CustomAudioTransportTest, DevicesAreKeptOnceAndRemovedByIdentity) {
    auto device = std::make_shared<ScriptedDevice>(std::vector<int16_t>{300}, true);
    transport.addExternalCaptureDevice(device, false);
    // Adding the same device again neither registers it twice nor requests a start. A second entry
    // would be asked for two frames per block and would send 1600 instead of 1300.
    transport.addExternalCaptureDevice(device, true);
    record({1000});
    EXPECT_EQ(device->frames, 1);
    EXPECT_EQ(device->starts, 0);
    EXPECT_EQ(sent(), std::vector<int16_t>{1300});

    // A different object with equal contents must not remove the registered one.
    transport.removeExternalCaptureDevice(std::make_shared<ScriptedDevice>(std::vector<int16_t>{300}, true));
    record({1000});
    EXPECT_EQ(sent(), std::vector<int16_t>{1300});

    transport.removeExternalCaptureDevice(device);
    // The test's own pointer is the only one left, so the transport has let go of the device.
    EXPECT_EQ(device.use_count(), 1);
    record({1000});
    // Two blocks were recorded while it was registered; the third no longer asks it.
    EXPECT_EQ(device->frames, 2);
    EXPECT_EQ(sent(), std::vector<int16_t>{1000});
}

TEST_F(CustomAudioTransportTest, CaptureAnswerAndMicLevelComeBack) {
    sink.answer = 7;
    std::vector<int16_t> block(kSamples, 5);
    uint32_t newLevel = 0;
    // The capture path's return value must come back unchanged, so it is set to something other
    // than the usual 0.
    EXPECT_EQ(transport.RecordedDataIsAvailable(block.data(), kSamples, 2, 1, 16000, 20, 0, 100, false, newLevel), 7);
    EXPECT_EQ(newLevel, 99u);
    // A block no frame can hold is refused rather than read past.
    EXPECT_EQ(transport.RecordedDataIsAvailable(block.data(), 7681, 2, 1, 16000, 20, 0, 100, false, newLevel), -1);
    // The refused block never reached the capture path, so the count still stands at the first
    // one.
    EXPECT_EQ(sink.blocks, 1);
}

TEST_F(CustomAudioTransportTest, PlayoutIsTheMixersNotTheSharedSound) {
    // A mixer source of the call (a receive stream, a tone) at 16 kHz mono.
    struct Constant : mediakit::AudioMixer::Source {
        AudioFrameInfo GetAudioFrameWithInfo(int rate, AudioFrame* frame) override {
            // A hundredth of the rate is one 10 ms block: 160 samples at 16000 Hz.
            std::vector<int16_t> block(static_cast<size_t>(rate / 100), 700);
            frame->UpdateFrame(0, block.data(), block.size(), rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown,
                               1);
            return AudioFrameInfo::kNormal;
        }
        int PreferredSampleRate() const override { return 16000; }
    } source;
    auto mixer = std::make_shared<mediakit::AudioMixer>();
    mixer->AddSource(&source);
    CustomAudioTransport t(mixer, nullptr, &sink);
    // The shared sound of 3000 and the microphone's 1000 are both fed in before playout, so either
    // one leaking into it would move the result away from 700.
    t.addExternalCaptureDevice(std::make_shared<ScriptedDevice>(std::vector<int16_t>{3000}, true), false);
    std::vector<int16_t> block(kSamples, 1000);
    uint32_t newLevel = 0;
    t.RecordedDataIsAvailable(block.data(), kSamples, 2, 1, 16000, 20, 0, 100, false, newLevel);

    // Filled with 1 beforehand, so samples that playout did not write would fail the comparison.
    std::vector<int16_t> played(kSamples * 2, 1);
    size_t out = 0;
    EXPECT_EQ(t.NeedMorePlayData(kSamples, 2, 2, 16000, played.data(), out), 0);
    EXPECT_EQ(out, kSamples);
    // The mono source must appear in both channels at its own level.
    EXPECT_EQ(played, std::vector<int16_t>(kSamples * 2, 700));
    // The mixer was given a plain pointer, so the source is taken out while it is still alive.
    mixer->RemoveSource(&source);
}

// One thread records while the other adds, removes, mutes and pauses. Any interleaving must still
// deliver each block once, with a result that matches one consistent state.
TEST_F(CustomAudioTransportTest, ManagementDuringRecordingIsSerialised) {
    // Stereo like the microphone, so the delivered channel count is 2 whichever of them is sent.
    auto device = std::make_shared<ScriptedDevice>(std::vector<int16_t>{300, 400}, true);
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        for (int i = 0; i < 300; ++i) record({1000, 2000});
        done = true;
    });
    // The differing remainders vary the combinations of start request, mode and pause. The loop
    // ends when the recorder is done, and the upper bound keeps it finite in any case.
    for (int i = 0; i < 1000000 && !done; ++i) {
        transport.addExternalCaptureDevice(device, i % 3 == 0);
        transport.setSoftMuteMode(static_cast<uint32_t>(i % 4));
        transport.pauseExternalCaptureDevices(i % 5 == 0);
        // Removing the device on each pass makes the next add a real registration instead of a
        // repeat that is ignored.
        transport.removeExternalCaptureDevice(device);
    }
    // The fields of sink are plain and written by the recorder thread, so they may be read only
    // after the join.
    recorder.join();
    EXPECT_EQ(sink.blocks, 300);
    // The last block was one of the whole outcomes: microphone, sound, both, or silence.
    ASSERT_EQ(sink.lastChannels, 2u);
    // The mixed outcome is the sum per channel: 1000 + 300 and 2000 + 400. Which of the four
    // occurs depends on timing, so the test accepts each of them.
    const std::vector<std::vector<int16_t>> outcomes = {{1000, 2000}, {300, 400}, {1300, 2400}, {0, 0}};
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), sent()), outcomes.end());
}

}  // namespace
