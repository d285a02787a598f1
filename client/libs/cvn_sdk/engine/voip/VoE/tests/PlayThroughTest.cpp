/*
 * Checks the play-through against scripted devices that move audio when the test asks, so the
 * samples and the fill of the ring are known in advance. capture() pushes a block into the input
 * device and play() pulls one from the output device; between them lies the ring that the tests
 * fill, overrun and drain. The counts of callbacks and listeners on the devices show whether a
 * stop or a failed start has left something behind. A valid pair has to be set with init() before
 * a start can succeed.
 */
#include "cvn_voe/PlayThrough.h"

#include "TestPlayThroughDevices.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using Op = cvn::testing::TestPlayThroughDevices::Op;

// The ids are nonzero because 0 stands for no device.
constexpr mediakit::DeviceId kIn = 10;
constexpr mediakit::DeviceId kOut = 20;
constexpr mediakit::DeviceId kOther = 30;

mediakit::StreamFormat stereo16(double rate) {
    mediakit::StreamFormat f;
    f.sampleRate = rate;
    f.formatId = 1;
    f.bytesPerPacket = 4;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 4;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    return f;
}

// The values rise by one per sample, not per frame: ramp(500, 100) holds 500 to 699, left and
// right taking turns. A lost or shifted sample therefore shows in a comparison.
std::vector<int16_t> ramp(int16_t first, size_t frames) {
    std::vector<int16_t> v(frames * 2);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class PlayThroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        devices.addDevice(kIn, stereo16(48000), stereo16(48000));
        devices.addDevice(kOut, stereo16(48000), stereo16(48000));
        devices.addDevice(kOther, stereo16(48000), stereo16(48000));
    }
    std::vector<int16_t> play(size_t frames) {
        // Filled with 1 so that silence has to be written by the play-through; a buffer left alone
        // would not equal zeros.
        std::vector<int16_t> out(frames * 2, 1);
        devices.runOutput(kOut, out.data(), out.size() * 2);
        return out;
    }
    void capture(const std::vector<int16_t>& in) { devices.runInput(kIn, in.data(), in.size() * 2); }

    cvn::testing::TestPlayThroughDevices devices;
    vz::VoE::PlayThrough playThrough{devices};
};

TEST_F(PlayThroughTest, InitTakesOnlyANewValidPair) {
    ASSERT_TRUE(playThrough.init(kIn, kOut));
    struct Case {
        mediakit::DeviceId in, out;
    };
    // Each is refused and leaves the current pair.
    const Case cases[] = {{0, kOther}, {kOther, 0}, {kOther, kOther}, {kIn, kOut}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "->" + std::to_string(c.out));
        EXPECT_FALSE(playThrough.init(c.in, c.out));
        EXPECT_EQ(playThrough.inputDeviceForTesting(), kIn);
        EXPECT_EQ(playThrough.outputDeviceForTesting(), kOut);
    }
    ASSERT_TRUE(playThrough.startPlayThrough());
    // The running pair is refused without disturbing it, while a new pair stops the play-through
    // and takes its callbacks and listeners off the devices.
    EXPECT_FALSE(playThrough.init(kIn, kOut));
    EXPECT_TRUE(playThrough.isPlayThrough());
    EXPECT_FALSE(playThrough.startPlayThrough());
    EXPECT_EQ(devices.procCount(), 2u);
    EXPECT_TRUE(playThrough.init(kIn, kOther));
    EXPECT_FALSE(playThrough.isPlayThrough());
    EXPECT_EQ(devices.procCount(), 0u);
    EXPECT_EQ(devices.listenerCount(), 0u);
}

TEST_F(PlayThroughTest, StartSizesTheRingAndAdoptsTheInputFormat) {
    devices.addDevice(kIn, stereo16(44100), stereo16(44100));
    mediakit::StreamFormat wide = stereo16(48000);
    wide.bytesPerFrame = wide.bytesPerPacket = 8;
    wide.bitsPerChannel = 32;
    devices.addDevice(kOther, wide, wide);
    struct Case {
        mediakit::DeviceId in;
        int32_t elements;
        size_t bytes;
    };
    // Memory only grows between starts.
    const Case cases[] = {{kOther, 2048, 16384}, {kIn, 2048, 16384}};
    // The first start needs 2048 frames of 8 bytes, 16384 in all. The second needs 2048 * 4 =
    // 8192, but the larger memory is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_TRUE(playThrough.init(c.in, kOut));
        ASSERT_TRUE(playThrough.startPlayThrough());
        EXPECT_EQ(playThrough.ringElementsForTesting(), c.elements);
        EXPECT_EQ(playThrough.ringCapacityBytesForTesting(), c.bytes);
        EXPECT_EQ(devices.format(kOut, mediakit::Scope::Output), devices.format(c.in, mediakit::Scope::Input));
    }
}

TEST_F(PlayThroughTest, PassesAudioOnlyAfterBothSidesRan) {
    ASSERT_TRUE(playThrough.init(kIn, kOut));
    ASSERT_TRUE(playThrough.startPlayThrough());
    capture(ramp(1, 100));  // output has not run: dropped
    // Silence, not ramp(1, 100): what was captured before the output's first run is not played
    // later.
    EXPECT_EQ(play(100), std::vector<int16_t>(200, 0));
    const auto first = ramp(500, 100);
    capture(first);
    EXPECT_EQ(play(100), first);
}

TEST_F(PlayThroughTest, OverrunRestartsFromTheNewestAndUnderrunPlaysSilence) {
    ASSERT_TRUE(playThrough.init(kIn, kOut));
    ASSERT_TRUE(playThrough.startPlayThrough());
    play(10);
    capture(ramp(0, 10));
    // 2048 frames of ring: 1000 + 1000 fit, the next 1000 do not and flush what is there.
    capture(ramp(0, 1000));
    capture(ramp(0, 1000));
    // 10 + 1000 + 1000 = 2010 frames are waiting now, within 2048; 1000 more would make 3010. The
    // ramp from 3000 shares no value with the older ones, so the comparison proves which block was
    // kept.
    const auto newest = ramp(3000, 1000);
    capture(newest);
    EXPECT_EQ(play(1000), newest);

    const auto waiting = ramp(7, 50);
    capture(waiting);
    // 50 frames cannot fill 80, so the whole block is silence and the 50 stay in the ring for the
    // next call, which asks for just that many.
    EXPECT_EQ(play(80), std::vector<int16_t>(160, 0));
    EXPECT_EQ(play(50), waiting);
}

TEST_F(PlayThroughTest, VanishedDeviceStopsAndIsForgotten) {
    ASSERT_TRUE(playThrough.init(kIn, kOut));
    ASSERT_TRUE(playThrough.startPlayThrough());
    devices.removeDevice(kOut);
    EXPECT_FALSE(playThrough.isPlayThrough());
    EXPECT_EQ(playThrough.outputDeviceForTesting(), 0u);
    EXPECT_EQ(playThrough.inputDeviceForTesting(), kIn);
    EXPECT_EQ(devices.procCount(), 0u);
    EXPECT_EQ(devices.listenerCount(), 0u);
    // With the output forgotten the pair is incomplete, so a new init() is needed before the next
    // start.
    EXPECT_FALSE(playThrough.startPlayThrough());
}

TEST_F(PlayThroughTest, StartFailuresAreLoggedAndUndone) {
    mediakit::StreamFormat noFrames = stereo16(48000);
    noFrames.bytesPerFrame = 0;
    devices.addDevice(kOther, noFrames, noFrames);
    struct Case {
        Op op;
        mediakit::DeviceId device;
        const char* text;
    };
    const Case cases[] = {
        {Op::GetFormat, kIn, "Failed to get input stream format"},
        {Op::GetFormat, kOut, "Failed to get output stream format"},
        {Op::AddListener, kOut, "Failed to set output device property listener"},
        {Op::AddListener, kIn, "Failed to set input device property listener"},
        {Op::CreateProc, kOut, "Failed to create output device io proc"},
        {Op::CreateProc, kIn, "Failed to create input device io proc"},
        {Op::Start, kIn, "Failed to start input device"},
        {Op::Start, kOut, "Failed to start output device"},
    };
    ASSERT_TRUE(playThrough.init(kIn, kOut));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cvn::testing::LogCapture log;
        // The failure hits one call and is then used up, so it does not carry over into the next
        // case.
        devices.failNext(c.op, c.device);
        EXPECT_FALSE(playThrough.startPlayThrough());
        EXPECT_TRUE(log.contains(::Log::PNC, std::string("PlayThrough::StartPlayThrough() ") + c.text));
        EXPECT_EQ(devices.procCount(), 0u);
        EXPECT_EQ(devices.listenerCount(), 0u);
        EXPECT_FALSE(playThrough.isPlayThrough());
    }
    // With kOut at 16000 on one side, the start has to set the input's format there, and that call
    // fails.
    devices.addDevice(kOut, stereo16(48000), stereo16(16000));
    devices.failNext(Op::SetFormat, kOut);
    EXPECT_FALSE(playThrough.startPlayThrough());
    // init() does not judge formats, so it takes kOther; the start then refuses its 0 bytes per
    // frame. The last start succeeds, which shows that the failures left the object usable.
    EXPECT_TRUE(playThrough.init(kOther, kOut));
    EXPECT_FALSE(playThrough.startPlayThrough());
    EXPECT_TRUE(playThrough.init(kIn, kOut));
    EXPECT_TRUE(playThrough.startPlayThrough());
}

}  // namespace
