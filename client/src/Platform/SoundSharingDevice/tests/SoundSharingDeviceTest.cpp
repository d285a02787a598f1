/*
 * Runs the Linux shared-sound device against a scripted sound server and, in one test, against a
 * PulseAudio daemon. The fixture builds the device through its hardware factory, subscribes a
 * recorder to its states and pumps the main loop until the expected number of states has come in.
 * An installation runs on a thread of its own, so the scripted server keeps what both threads
 * touch under one mutex and uses two condition variables to stop and release a load at a known
 * point. Each test removes the recorder before it lets go of the device.
 */
#include "Platform/SoundSharingDevice/linux/SoundSharingDeviceLinux.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_devices/AudioHardware.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Devices {
namespace {

using namespace std::chrono_literals;

// A sound server whose sinks the test lists; a loaded module adds the shared-sound sink unless told otherwise.
class ScriptedHardware final : public cvn::devices::AudioHardware {
public:
    explicit ScriptedHardware(std::function<void()> changed) : m_changed(std::move(changed)) {}
    // Takes the lock because the installation's thread may append the new sink while the test's
    // thread asks for the list.
    bool snapshot(cvn::devices::AudioSnapshot& out, int&) override {
        std::lock_guard<std::mutex> lock(mutex);
        out.playout = sinks;
        return true;
    }
    bool volume(bool, uint32_t, float&) override { return false; }
    void setVolume(bool, uint32_t, float) override {}
    void watchVolume(bool, uint32_t) override {}
    // Called on the installation's thread. It counts the call, wakes a test that waits for it,
    // blocks while held is set, and then adds the sink.
    bool loadModule(const std::string&, const std::string&, uint32_t& index, int&) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++loads;
            loaded.notify_all();
            // With held false this returns at once. The limit lets the thread end, and so be
            // joined, even when a test stops early and never releases the load.
            released.wait_for(lock, std::chrono::seconds(20), [this] { return !held; });
            // With appears false the load still succeeds, but no sink ever shows, which is the
            // case the device's ready timeout exists for.
            if (appears) sinks.push_back({7, cvnAudioSinkName, cvnAudioDeviceName});
        }
        // Called after the lock is released: the mutex is not recursive, so a callback that took a
        // snapshot on this thread would block for good.
        m_changed();
        index = 7;
        return true;
    }
    bool unloadModule(uint32_t, int&) override { return true; }

    // Guards sinks, loads and held. A test sets appears before it calls install, so no load is
    // running at that time.
    std::mutex mutex;
    std::condition_variable loaded;
    std::condition_variable released;
    std::vector<cvn::devices::AudioDevice> sinks;
    bool appears = true;
    // While set, a module's load waits (the installation is then under way).
    bool held = false;
    int loads = 0;

private:
    std::function<void()> m_changed;
};

class StateRecorder final : public SoundSharingDeviceListener {
public:
    // Appends without a lock, as the states are expected on the thread that pumps the loop, where
    // statesArrive reads them.
    void onSoundSharingDeviceStateChanged(SoundSharingDevice::State state) override { states.push_back(state); }
    std::vector<SoundSharingDevice::State> states;
};

class SoundSharingDeviceTest : public ::testing::Test {
protected:
    std::shared_ptr<SoundSharingDeviceLinux> makeScripted(std::chrono::milliseconds timeout = 10000ms) {
        SoundSharingDeviceLinux::Options options;
        options.hardware = [this](std::function<void()> changed) {
            auto h = std::make_unique<ScriptedHardware>(std::move(changed));
            // Kept so that a test can steer the server after the device has taken ownership. It is
            // set once makeScripted returns, because the device's constructor calls the factory,
            // and it must not be used after the device is gone.
            hardware = h.get();
            return h;
        };
        options.announceName = [this](const std::string& name) { announced = name; };
        options.readyTimeout = timeout;
        auto device = std::make_shared<SoundSharingDeviceLinux>(std::move(options));
        device->add(&recorder);
        return device;
    }
    // Leaves announceName empty and the timeout at its default; the fixture's hardware pointer
    // stays null here.
    std::shared_ptr<SoundSharingDeviceLinux> makePulse() {
        SoundSharingDeviceLinux::Options options;
        options.hardware = [](std::function<void()> changed) {
            cvn::devices::AudioHardware::Events events;
            events.devicesChanged = std::move(changed);
            return cvn::devices::AudioHardware::createPulse(std::move(events));
        };
        auto device = std::make_shared<SoundSharingDeviceLinux>(std::move(options));
        device->add(&recorder);
        return device;
    }
    // Pumps the main thread until that many states arrived (at most 20 s).
    bool statesArrive(size_t count) {
        // Longer than the default 10 s ready timeout, so the Failed state of an installation that
        // timed out still arrives and shows up in the comparison.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (recorder.states.size() < count && std::chrono::steady_clock::now() < deadline) {
            loop.runPending();
            std::this_thread::sleep_for(5ms);
        }
        return recorder.states.size() >= count;
    }

    cvn::mainloop::TestMainLoop loop;
    StateRecorder recorder;
    ScriptedHardware* hardware = nullptr;  // owned by the device
    std::string announced;
};

// The cases expect a name of exactly two parts to carry a version of at least 2, read from its
// leading digits: "3beta" passes, "1" and "x" do not. Names of one or three parts pass without a
// version. The description must match too, one passing sink is enough, and a version too large for
// an integer still counts as new enough.
TEST_F(SoundSharingDeviceTest, AcceptsDevicesByNameAndVersion) {
    struct Case {
        const char* what;
        std::vector<cvn::devices::AudioDevice> sinks;
        bool installed;
    };
    const std::string name = cvnAudioDeviceName;
    const Case cases[] = {
        {"one part", {{1, "corvana_inmeeting", name}}, true},
        {"three parts", {{1, "corvana.inmeeting.1", name}}, true},
        {"version 1", {{1, "corvana_inmeeting.1", name}}, false},
        {"version 2", {{1, "corvana_inmeeting.2", name}}, true},
        {"version 3", {{1, "corvana_inmeeting.3beta", name}}, true},
        {"no digits", {{1, "corvana_inmeeting.x", name}}, false},
        {"one of two passes", {{1, "a.1", name}, {2, "b.2", name}}, true},
        {"other description", {{1, "corvana_inmeeting.2", "Speakers"}}, false},
        {"huge version", {{1, "a.99999999999999999999", name}}, true},
        {"none", {}, false},
    };
    auto device = makeScripted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(hardware->mutex);
            hardware->sinks = c.sinks;
        }
        EXPECT_EQ(device->isInstalled(), c.installed);
    }
    EXPECT_EQ(announced, "In-meeting Audio Device");
    device->remove(&recorder);
}

TEST_F(SoundSharingDeviceTest, ASinkThatNeverShowsFailsAfterTheWait) {
    cvn::testing::LogCapture log;
    auto device = makeScripted(150ms);
    // Set before install, since the installation's thread reads it during the load.
    hardware->appears = false;
    device->install();
    ASSERT_TRUE(statesArrive(2));
    EXPECT_EQ(recorder.states,
              (std::vector<SoundSharingDevice::State>{SoundSharingDevice::Installing, SoundSharingDevice::Failed}));
    EXPECT_TRUE(log.contains(Log::INF, "[SoundSharingDeviceLinux] audio plugin installation timeout"));
    device->remove(&recorder);
}

TEST_F(SoundSharingDeviceTest, InstallsANullSinkAndRemovesItAtTheEnd) {
    cvn::testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.start({"speakers"}));
    cvn::testing::LogCapture log;
    auto device = makePulse();
    // The daemon starts with another sink only, which must not count as the shared-sound device.
    EXPECT_FALSE(device->isInstalled());
    device->install();
    ASSERT_TRUE(statesArrive(2));
    EXPECT_EQ(recorder.states,
              (std::vector<SoundSharingDevice::State>{SoundSharingDevice::Installing, SoundSharingDevice::Installed}));
    EXPECT_TRUE(log.contains(Log::INF, "[SoundSharingDeviceLinux] audio plugin installation ok"));
    EXPECT_TRUE(device->isInstalled());
    EXPECT_GE(daemon.sinkVolume(cvnAudioSinkName), 0.0);
    // Once installed, another install finds it and loads nothing more.
    device->install();
    // The count runs over the whole test: two states from the first install and two more from this
    // one.
    ASSERT_TRUE(statesArrive(4));
    EXPECT_EQ(recorder.states.back(), SoundSharingDevice::Installed);
    device->remove(&recorder);
    // Ending the device unloads the sink it loaded. The daemon helper then gives a negative volume
    // for the missing sink, where it gave zero or more before.
    device.reset();
    EXPECT_LT(daemon.sinkVolume(cvnAudioSinkName), 0.0);
}

// The installation runs on a thread of its own; asked again while it runs, the device refuses.
TEST_F(SoundSharingDeviceTest, ASecondInstallWhileTheFirstRunsIsRefused) {
    cvn::testing::LogCapture log;
    auto device = makeScripted();
    ASSERT_TRUE(hardware);
    {
        std::unique_lock<std::mutex> lock(hardware->mutex);
        hardware->held = true;
    }
    device->install();
    {
        std::unique_lock<std::mutex> lock(hardware->mutex);
        // Only once the load has been entered is the first installation sure to be under way; a
        // second install before that would prove nothing about overlap.
        ASSERT_TRUE(hardware->loaded.wait_for(lock, 20s, [this] { return hardware->loads == 1; }));
    }
    device->install();
    EXPECT_TRUE(log.contains(Log::FLT, "[SoundSaringDeviceLinux] installation already in progress"));
    {
        std::lock_guard<std::mutex> lock(hardware->mutex);
        hardware->held = false;
    }
    hardware->released.notify_all();
    ASSERT_TRUE(statesArrive(2));
    EXPECT_EQ(recorder.states,
              (std::vector<SoundSharingDevice::State>{SoundSharingDevice::Installing, SoundSharingDevice::Installed}));
    // The refused call neither loaded a module nor added a state to the two of the first
    // installation.
    EXPECT_EQ(hardware->loads, 1);
    device->remove(&recorder);
}

}  // namespace
}  // namespace Devices
