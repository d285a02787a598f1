#include "cvn_voe/ExternalCaptureDevice.h"
#include "cvn_voe/FileSource.h"
#include "cvn_voip_core/ResourcesManager.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using vz::VoE::ExternalCaptureDevice;
using vz::VoE::FileSource;
using Info = mediakit::AudioMixer::Source::AudioFrameInfo;

std::vector<uint8_t> wavBytes(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) {
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return out;
}

std::vector<int16_t> sine(double hz, int rate, size_t frames, size_t channels) {
    std::vector<int16_t> out(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c)
            out[i * channels + c] = int16_t(8000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// Rising zero crossings per second of a mono signal.
double frequency(const std::vector<int16_t>& mono, int rate) {
    int crossings = 0;
    for (size_t i = 1; i < mono.size(); ++i)
        if (mono[i - 1] < 0 && mono[i] >= 0) ++crossings;
    return crossings * double(rate) / double(mono.size());
}

// A folder of WAV files for one test.
class FileSourceTest : public ::testing::Test {
protected:
    FileSourceTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "filesource-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }
    ~FileSourceTest() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string pcm(const std::string& name, uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
        return write(name, wavBytes(1, channels, rate, 16, samples));
    }

    std::filesystem::path dir;
    mediakit::AudioFrame frame;
};

TEST_F(FileSourceTest, UnusableFilesFailWithTheirPath) {
    const std::vector<int16_t> samples(480, 100);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", (dir / "missing.wav").string()},
        {"not a wav file", write("text.wav", std::vector<uint8_t>(100, 'x'))},
        {"8 bit", write("8bit.wav", wavBytes(1, 1, 8000, 8, samples))},
        {"float", write("float.wav", wavBytes(3, 1, 48000, 32, samples))},
        {"10 ms larger than a frame", pcm("wide.wav", 384000, 8, samples)},
        {"rate below 100 Hz", pcm("slow.wav", 50, 1, samples)},
        {"a folder", dir.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            FileSource source(3, c.path, false);
            ADD_FAILURE() << "no exception";
        } catch (const vz::VoIPException& e) {
            EXPECT_EQ(std::string(e.what()), "File(" + c.path + ") can't be read");
        }
    }
}

TEST_F(FileSourceTest, FramesAtTheFileRateOrResampledToMono) {
    struct Case {
        const char* name;
        uint32_t fileRate;
        uint16_t channels;
        int mixerRate;
        size_t frameSamples;
        size_t frameChannels;
    };
    const Case cases[] = {
        {"48 kHz mono at 48 kHz", 48000, 1, 48000, 480, 1},
        {"48 kHz mono at 16 kHz", 48000, 1, 16000, 160, 1},
        {"44.1 kHz stereo at 48 kHz", 44100, 2, 48000, 480, 1},
        {"16 kHz stereo at 16 kHz keeps both channels", 16000, 2, 16000, 160, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<FileSource>(
            1, pcm("tone.wav", c.fileRate, c.channels, sine(1000, int(c.fileRate), c.fileRate / 2, c.channels)), false);
        EXPECT_EQ(source->PreferredSampleRate(), int(c.fileRate));
        std::vector<int16_t> mono;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(source->GetAudioFrameWithInfo(c.mixerRate, &frame), Info::kNormal);
            ASSERT_EQ(frame.sample_rate_hz_, c.mixerRate);
            ASSERT_EQ(frame.samples_per_channel_, c.frameSamples);
            ASSERT_EQ(frame.num_channels_, c.frameChannels);
            for (size_t s = 0; s < frame.samples_per_channel_; ++s) mono.push_back(frame.data()[s * c.frameChannels]);
        }
        // The tone keeps its pitch through the resampler (the first block holds the filter's delay).
        mono.erase(mono.begin(), mono.begin() + long(c.frameSamples));
        EXPECT_NEAR(frequency(mono, c.mixerRate), 1000, 60);
        EXPECT_NEAR(source->audioLevel(), 8000, 400);
    }
}

TEST_F(FileSourceTest, FileThatDoesNotLoopEndsOnce) {
    // 25 ms: two full frames and half of a third, padded with silence.
    std::vector<int16_t> samples(1200, 1000);
    samples[1199] = 2000;
    auto source = std::make_shared<FileSource>(4, pcm("prompt.wav", 48000, 1, samples), false);
    EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kNormal);
    EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kNormal);
    EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kNormal);
    EXPECT_EQ(frame.data()[239], 2000);
    EXPECT_EQ(frame.data()[240], 0);
    EXPECT_EQ(frame.data()[479], 0);
    EXPECT_FALSE(source->hasEnded());
    EXPECT_EQ(source->audioLevel(), 2000);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
        EXPECT_TRUE(frame.muted());
        EXPECT_TRUE(source->hasEnded());
        EXPECT_EQ(source->audioLevel(), 0);
    }
}

TEST_F(FileSourceTest, LoopingFileRestartsAfterOneSilentFrame) {
    std::vector<int16_t> samples(960);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i);
    const std::string path = pcm("ring.wav", 48000, 1, samples);
    auto source = std::make_shared<FileSource>(2, path, true);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kNormal);
        EXPECT_EQ(frame.data()[0], 0);
        EXPECT_EQ(frame.data()[1], 1);
        EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kNormal);
        EXPECT_EQ(frame.data()[0], 480);
        EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
        EXPECT_FALSE(source->hasEnded());
    }

    // A file that goes away while looping leaves the source silent rather than failing the audio thread.
    cvn::testing::LogCapture log;
    std::filesystem::remove(path);
    source->GetAudioFrameWithInfo(48000, &frame);
    source->GetAudioFrameWithInfo(48000, &frame);
    EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
    EXPECT_EQ(source->GetAudioFrameWithInfo(48000, &frame), Info::kMuted);
    EXPECT_TRUE(log.contains(Log::FLT, "File(" + path + ") can't be read"));
}

TEST_F(FileSourceTest, RefusedRateGivesMutedFramesAndOneLine) {
    struct Case {
        const char* name;
        uint32_t fileRate;
        uint16_t channels;
        int mixerRate;
    };
    const Case cases[] = {
        {"mixer rate the resampler refuses", 48000, 1, 22050},
        {"file rate the resampler refuses", 11025, 1, 48000},
        {"eight channels to resample", 16000, 8, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        // 30 ms of sound: three muted frames, then the end.
        auto source = std::make_shared<FileSource>(
            5, pcm("odd.wav", c.fileRate, c.channels, std::vector<int16_t>(c.fileRate * 3 / 100 * c.channels, 500)),
            false);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(source->GetAudioFrameWithInfo(c.mixerRate, &frame), Info::kMuted);
        EXPECT_FALSE(source->hasEnded());
        EXPECT_EQ(source->GetAudioFrameWithInfo(c.mixerRate, &frame), Info::kMuted);
        EXPECT_TRUE(source->hasEnded());
        int lines = 0;
        for (const auto& line : log.lines())
            if (line.level == Log::FLT && line.text.find("can't play") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
    }
}

TEST(VoiceSoundsTest, ResourcesHoldPlayableSounds) {
    vz::ResourcesManager resources;
    resources.init(CVN_RESOURCES_DIR);
    struct Case {
        const char* name;
        int frames;
        double hz;
    };
    // Frames of 10 ms until the end; the pitch of the single tones is measured over their first 100 ms.
    const Case cases[] = {
        {"ringing_tone.wav", 400, 0}, {"busy_tone.wav", 100, 0},    {"line_mute.wav", 40, 880},
        {"line_unmute.wav", 40, 660}, {"welcome.wav", 105, 523.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = resources.getRingtonePath(c.name);
        EXPECT_EQ(path, std::string(CVN_RESOURCES_DIR) + "/sounds/" + c.name);
        FileSource source(0, path, false);
        mediakit::AudioFrame frame;
        std::vector<int16_t> samples;
        int frames = 0;
        while (frames < 1000 && source.GetAudioFrameWithInfo(16000, &frame) == Info::kNormal) {
            ++frames;
            samples.insert(samples.end(), frame.data(), frame.data() + frame.samples_per_channel_);
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(source.hasEnded());
        ASSERT_GT(samples.size(), 1600u);
        if (c.hz != 0) {
            EXPECT_NEAR(frequency({samples.begin() + 160, samples.begin() + 1600}, 16000), c.hz, 0.05 * c.hz);
        }
        // Loops and cuts start and end at silence.
        EXPECT_EQ(samples.back(), 0);
    }
}

TEST(ExternalCaptureDeviceTest, BaseIsSilentAndNeverRecords) {
    ExternalCaptureDevice device;
    EXPECT_EQ(device.init(), 0);
    EXPECT_EQ(device.startRecording(), 0);
    EXPECT_FALSE(device.isRecording());
    device.setAudioFrameFormat(16000, 2);
    const mediakit::AudioFrame* frame = device.getAudioFrame(160);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->muted());
    EXPECT_EQ(frame->sample_rate_hz_, 16000);
    EXPECT_EQ(frame->num_channels_, 2u);
    EXPECT_EQ(frame->samples_per_channel_, 160u);
}

}  // namespace
