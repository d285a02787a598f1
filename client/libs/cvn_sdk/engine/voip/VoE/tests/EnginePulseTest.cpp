#include "cvn_voe/Engine.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
