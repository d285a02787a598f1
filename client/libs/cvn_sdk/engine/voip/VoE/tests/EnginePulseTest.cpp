#include "cvn_voe/Engine.h"

#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_voe/DeviceManager.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using cvn::testing::eventually;

std::vector<std::string> guids(const std::vector<vz::VoE::Device>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.guid);
    return out;
}

// The share of the samples' power at the frequency (Goertzel), 0..1.
double toneShare(const std::vector<int16_t>& samples, double hz, int rate) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (const int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(x) * x;
    }
    if (total <= 0) return 0;
    return 2 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(samples.size()) * total);
}

// The last 200 ms the module recorded, at 48 kHz mono.
class Capture final : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void* data, size_t samplesPerChannel, size_t, size_t channels, uint32_t,
                                    uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
        const auto* samples = static_cast<const int16_t*>(data);
        std::lock_guard<std::mutex> guard(m_lock);
        for (size_t i = 0; i < samplesPerChannel; ++i) m_samples.push_back(samples[i * channels]);
        if (m_samples.size() > 9600) m_samples.erase(m_samples.begin(), m_samples.end() - 9600);
        return 0;
    }
    int32_t NeedMorePlayData(size_t samplesPerChannel, size_t, size_t channels, uint32_t, void* samples,
                             size_t& samplesOut) override {
        std::fill_n(static_cast<int16_t*>(samples), samplesPerChannel * channels, int16_t{0});
        samplesOut = samplesPerChannel;
        return 0;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_samples.clear();
    }
    double share(double hz) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_samples.size() < 9600 ? 0 : toneShare(m_samples, hz, 48000);
    }

private:
    std::mutex m_lock;
    std::vector<int16_t> m_samples;
};

// On a server whose default input is a sink's monitor (no microphone is the default), each microphone picked from
// the list is the one recorded, not the default.
TEST(EnginePulseTest, EachMicrophonePickedIsRecordedWhenTheDefaultIsAMonitor) {
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start("speaker:Speaker", &error)) << error;
    ASSERT_TRUE(daemon.loadToneSource("first_mic", 440));
    ASSERT_TRUE(daemon.loadToneSource("second_mic", 880));
    ASSERT_TRUE(daemon.setDefaultSource("speaker.monitor"));
    vz::VoE::DeviceManager manager;
    ASSERT_NE(manager.adm(), nullptr);
    Capture capture;
    manager.adm()->RegisterAudioCallback(&capture);
    const std::vector<vz::VoE::Device> list = manager.recordDevices();
    ASSERT_EQ(guids(list), (std::vector<std::string>{"first_mic", "second_mic"}));
    const struct {
        int index;
        double tone;
        double other;
    } picks[] = {{1, 880, 440}, {0, 440, 880}, {1, 880, 440}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(list[size_t(pick.index)].guid);
        manager.setRecordDevice(pick.index, true);
        capture.clear();
        EXPECT_TRUE(eventually([&] { return capture.share(pick.tone) > 0.5; }, 5s)) << capture.share(pick.tone);
        EXPECT_LT(capture.share(pick.other), 0.1);
        EXPECT_EQ(manager.recordDevice(), pick.index);
    }
    manager.adm()->RegisterAudioCallback(nullptr);
}

// The engine on a private sound server: its lists come from the server, and unloading the default sink moves the
// playout, which follows the default, to the next one.
TEST(EnginePulseTest, ListsTheServersDevicesAndReselectsWhenTheDefaultSinkGoes) {
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start("first:First sink,second:Second sink", &error)) << error;
    cvn::testing::LogCapture log;
    vz::VoE::Engine::create();
    auto engine = vz::VoE::Engine::instance();
    ASSERT_TRUE(engine->isStarted());

    EXPECT_EQ(guids(engine->playoutDevices()), (std::vector<std::string>{"first", "second"}));
    // The null sinks' monitors are not microphones.
    EXPECT_TRUE(engine->recordDevices().empty());
    EXPECT_EQ(engine->recordDevice(), -1);
    EXPECT_EQ(engine->playoutDevice(), 0);
    EXPECT_TRUE(log.contains(Log::EVT, "DeviceMonitor created audio hardware property listener"));

    ASSERT_TRUE(daemon.unload("first"));
    EXPECT_TRUE(eventually(
        [&] { return log.contains(Log::EVT, "Changed current playout device to Second sink:second DEFAULT"); }));
    EXPECT_EQ(guids(engine->playoutDevices()), (std::vector<std::string>{"second"}));
    vz::VoE::Engine::destroy();
}

// A sound server that dies takes the engine's devices with it; a new one on the same socket gives them back, and a
// sink added to it reaches the engine through the device monitor's listener.
TEST(EnginePulseTest, ALostServersSuccessorIsListenedToForNewDevices) {
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start("first:First sink,second:Second sink", &error)) << error;
    cvn::testing::LogCapture log;
    vz::VoE::Engine::create();
    auto engine = vz::VoE::Engine::instance();
    ASSERT_TRUE(engine->isStarted());
    ASSERT_EQ(guids(engine->playoutDevices()), (std::vector<std::string>{"first", "second"}));

    daemon.crash();
    EXPECT_TRUE(eventually([&] { return engine->playoutDevices().empty(); }, 5s));

    ASSERT_TRUE(daemon.restart());
    EXPECT_TRUE(eventually(
        [&] {
            return guids(engine->playoutDevices()) == std::vector<std::string>{"first", "second"};
        },
        5s));
    // The device list is read from the server at each call; what the monitor hears shows in the events it logs and
    // in the playout that follows the new default.
    auto heard = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const cvn::testing::CapturedLine& l) {
            return l.text.find("DeviceMonitor got device list changed event") != std::string::npos;
        });
    };
    const auto before = heard();
    ASSERT_TRUE(daemon.loadNullSink("third"));
    EXPECT_TRUE(eventually([&] { return heard() > before; }, 5s));
    ASSERT_TRUE(daemon.setDefaultSink("third"));
    EXPECT_TRUE(eventually(
        [&] { return log.contains(Log::EVT, "Changed current playout device to third:third DEFAULT"); }, 5s));
    // The default comes first.
    EXPECT_EQ(guids(engine->playoutDevices()), (std::vector<std::string>{"third", "first", "second"}));
    vz::VoE::Engine::destroy();
}

}  // namespace
