/*
 * Runs the Linux monitor against a PulseAudio daemon and fake SDK objects, with a hand-moved clock
 * in place of real timers. A test starts the monitor, raises a change through the daemon or by
 * calling the monitor, moves the clock with advance, then compares the monitor's answers with what
 * the recorder heard. Refreshes run on the monitor's own thread and notifications on the loop
 * pumped here, so results are checked after advance or waitFor has brought the two together. The
 * clock and io context pointers are filled during start, so advance needs a started monitor.
 */
#include "Platform/Devices/linux/DevicesMonitorLinux.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Devices::DevicesMonitorLinux;
using namespace std::chrono_literals;

// Plain counters are enough: notifications arrive while the test thread pumps the loop, and the
// same thread reads them.
struct Recorder : Devices::DevicesMonitorListener {
    void onAudioDevicesChanged() override { ++audio; }
    void onAudioDeviceVolumeChanged(std::string name, bool input) override {
        volumes.push_back(name + (input ? " in" : " out"));
    }
    void onVideoDevicesChanged() override { ++video; }
    void onMonitorsChanged() override { ++monitors; }
    int audio = 0;
    int video = 0;
    int monitors = 0;
    std::vector<std::string> volumes;
};

class DevicesMonitorLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Each entry is "sink name:description". The monitor lists the description as the device
        // name and answers the sink name as its UID.
        ASSERT_TRUE(daemon.start("s1:Speakers A,s2:Speakers B", &error)) << error;
        ASSERT_TRUE(daemon.setDefaultSink("s1"));
    }

    void TearDown() override {
        if (monitor) {
            // A notification still queued in the loop holds the monitor and could outlive the
            // recorder, which is destroyed before the loop, so the recorder is taken off first.
            monitor->remove(&recorder);
            monitor->stop();
        }
    }

    // Replaces the hotplug switch and the timer factory in the given options and keeps the SDK
    // handles. The monitor is returned unstarted, with the recorder already added so that the
    // first refresh is counted too.
    std::shared_ptr<DevicesMonitorLinux> makeMonitor(DevicesMonitorLinux::Options options = {}) {
        options.watchHotplug = false;
        options.timerQueue = [this](boost::asio::io_context& io) {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            // The raw pointer is taken before ownership passes to the monitor; it is the test's
            // only way to move the time.
            clock = queue.get();
            processorIo = &io;
            return queue;
        };
        monitor = std::make_shared<DevicesMonitorLinux>(std::move(options));
        monitor->add(&recorder);
        return monitor;
    }

    // Waits (bounded) for the condition, delivering what the monitor posted to the main thread meanwhile.
    template <class F>
    bool waitFor(F condition) {
        return cvn::testing::pumpUntil(loop, condition, 20s);
    }

    // Lets the monitor's thread finish what the clock released, then delivers its notifications.
    void advance(uint32_t ms) {
        clock->advance(ms);
        std::atomic<bool> reached{false};
        // This marker queues behind the timer handlers that the clock has just released, so once
        // it has run, their refreshes have ended.
        boost::asio::post(*processorIo, [&reached] { reached = true; });
        ASSERT_TRUE(waitFor([&] { return reached.load(); }));
        // A notification may be posted after the last pump inside waitFor; this delivers it before
        // the caller checks its counts.
        loop.runPending();
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::PulseAudioDaemon daemon;
    Recorder recorder;
    std::shared_ptr<DevicesMonitorLinux> monitor;
    cvn::testing::ManualTimerQueue* clock = nullptr;  // Owned by the monitor while it runs.
    boost::asio::io_context* processorIo = nullptr;
};

TEST_F(DevicesMonitorLinuxTest, FirstRefreshReadsSinksAndDefault) {
    makeMonitor()->start();
    EXPECT_FALSE(monitor->isAudioDevicesReady());
    // The first audio refresh is due 100 ms after start: nothing at 99, done at 99 + 1.
    advance(99);
    EXPECT_EQ(0u, monitor->audioRefreshesForTesting());
    advance(1);
    ASSERT_TRUE(monitor->isAudioDevicesReady());
    const auto info = monitor->getAudioDevices();
    EXPECT_EQ((std::vector<std::string>{"Speakers A", "Speakers B"}), info.playoutDevices);
    EXPECT_EQ("Speakers A", info.defaultPlayoutDevice);
    // The sinks' monitor sources are not record devices.
    EXPECT_TRUE(info.recordDevices.empty());
    EXPECT_EQ("", info.defaultRecordDevice);
    EXPECT_EQ(1, recorder.audio);
    EXPECT_EQ("s2", monitor->getAudioDeviceUID("Speakers B", false));
    // Hardware details are kept separately for each direction, so a playout name asked as input is
    // unknown.
    EXPECT_EQ("", monitor->getAudioDeviceUID("Speakers B", true));
    EXPECT_TRUE(monitor->isAudioDeviceVolumeSettable("Speakers A", false));
    EXPECT_FALSE(monitor->isAudioDeviceVolumeSettable("Nothing", false));

    // Stopping withdraws readiness but keeps the last lists, so both speakers can still be read.
    monitor->stop();
    EXPECT_FALSE(monitor->isAudioDevicesReady());
    EXPECT_EQ(2u, monitor->getAudioDevices().playoutDevices.size());
}

TEST_F(DevicesMonitorLinuxTest, BurstOfSinkChangesGivesOneRefresh) {
    makeMonitor()->start();
    advance(100);
    advance(400);  // the first monitors refresh
    ASSERT_EQ(1, recorder.audio);
    // With the start's timers spent, the single wait counted after the burst can only be the audio
    // one.
    ASSERT_EQ(0u, clock->pendingWaits());
    const uint64_t eventsBefore = monitor->audioEventsForTesting();
    const uint64_t refreshesBefore = monitor->audioRefreshesForTesting();

    std::vector<int> modules;
    // The ten sinks differ in name but share the description "Burst", which also makes duplicate
    // device names.
    for (int i = 0; i < 10; ++i) modules.push_back(daemon.addNullSink("burst" + std::to_string(i), "Burst"));
    // One sink may raise several events, hence "at least 10". The manual clock stands still
    // meanwhile, however long the daemon takes.
    ASSERT_TRUE(waitFor([&] { return monitor->audioEventsForTesting() >= eventsBefore + 10; }));
    EXPECT_EQ(1u, clock->pendingWaits());
    // The delay counts from the first event of the burst and later events do not extend it:
    // nothing at 499 ms, one refresh at 500.
    advance(499);
    EXPECT_EQ(refreshesBefore, monitor->audioRefreshesForTesting());
    advance(1);
    EXPECT_EQ(refreshesBefore + 1, monitor->audioRefreshesForTesting());
    EXPECT_EQ(2, recorder.audio);
    // Two initial sinks and ten added ones make 12; equal names are not merged in the list.
    EXPECT_EQ(12u, monitor->getAudioDevices().playoutDevices.size());
    // Both "Burst" devices are listed; the lookup answers the first.
    EXPECT_EQ("burst0", monitor->getAudioDeviceUID("Burst", false));
    for (int m : modules) daemon.removeModule(m);
}

TEST_F(DevicesMonitorLinuxTest, DefaultChangeGivesOneNotificationAndUnchangedListsNone) {
    makeMonitor()->start();
    advance(100);
    ASSERT_EQ(1, recorder.audio);

    // An event that finds the same lists posts nothing.
    uint64_t refreshes = monitor->audioRefreshesForTesting();
    monitor->onAudioDevicesChanged(false);
    advance(500);
    // The refresh counter proves that the lists were read again, so the unchanged notification
    // count comes from the comparison and not from a refresh that never ran.
    EXPECT_EQ(refreshes + 1, monitor->audioRefreshesForTesting());
    EXPECT_EQ(1, recorder.audio);

    // The count is taken before the change, so an event that arrives at once is not missed by the
    // wait.
    const uint64_t events = monitor->audioEventsForTesting();
    ASSERT_TRUE(daemon.setDefaultSink("s2"));
    ASSERT_TRUE(waitFor([&] { return monitor->audioEventsForTesting() > events; }));
    advance(500);
    EXPECT_EQ(2, recorder.audio);
    EXPECT_EQ("Speakers B", monitor->getAudioDevices().defaultPlayoutDevice);
}

TEST_F(DevicesMonitorLinuxTest, VolumeReadsAndWrites) {
    makeMonitor()->start();
    advance(100);
    ASSERT_TRUE(daemon.setSinkVolume("s1", 0.5));
    // No refresh runs between the write and this read, so the volume comes from the server and not
    // from the stored lists.
    EXPECT_EQ(50u, monitor->getAudioDeviceVolume("Speakers A", false));
    // The server allows amplification above full volume; 1.3 is reported as 100, and writing 150
    // below likewise ends at 1.0.
    ASSERT_TRUE(daemon.setSinkVolume("s1", 1.3));
    EXPECT_EQ(100u, monitor->getAudioDeviceVolume("Speakers A", false));

    monitor->setAudioDeviceVolume("Speakers B", false, 150);
    EXPECT_NEAR(1.0, daemon.sinkVolume("s2"), 0.001);
    monitor->setAudioDeviceVolume("Speakers B", false, 25);
    EXPECT_NEAR(0.25, daemon.sinkVolume("s2"), 0.001);
    // Unknown names and directions answer nothing and write nothing.
    EXPECT_EQ(0u, monitor->getAudioDeviceVolume("Speakers B", true));
    EXPECT_EQ(0u, monitor->getAudioDeviceVolume("Nothing", false));
    monitor->setAudioDeviceVolume("Speakers B", true, 80);
    EXPECT_NEAR(0.25, daemon.sinkVolume("s2"), 0.001);
}

TEST_F(DevicesMonitorLinuxTest, VolumeWatchMovesAndDrops) {
    makeMonitor()->start();
    advance(100);
    // The watch looks the name up among the refreshed devices, so the first refresh has to come
    // before it. There is one watch for each direction.
    monitor->enableVolumeNotifications("Speakers A", false);
    ASSERT_TRUE(daemon.setSinkVolume("s1", 0.3));
    // Volume changes do not pass through the coalescing timers: they arrive without the clock
    // being moved.
    ASSERT_TRUE(waitFor([&] { return recorder.volumes.size() == 1; }));
    EXPECT_EQ("Speakers A out", recorder.volumes[0]);

    // Moved: the old device is no longer heard.
    monitor->enableVolumeNotifications("Speakers B", false);
    // The old device changes first. Were it still watched, its entry would come second and the
    // name check below would fail.
    ASSERT_TRUE(daemon.setSinkVolume("s1", 0.4));
    ASSERT_TRUE(daemon.setSinkVolume("s2", 0.6));
    ASSERT_TRUE(waitFor([&] { return recorder.volumes.size() == 2; }));
    EXPECT_EQ("Speakers B out", recorder.volumes[1]);

    // Dropped, then a new watch proves the changes in between were not heard.
    monitor->enableVolumeNotifications("", false);
    ASSERT_TRUE(daemon.setSinkVolume("s2", 0.7));
    monitor->enableVolumeNotifications("Unknown", false);
    ASSERT_TRUE(daemon.setSinkVolume("s2", 0.8));
    monitor->enableVolumeNotifications("Speakers A", false);
    ASSERT_TRUE(daemon.setSinkVolume("s1", 0.9));
    ASSERT_TRUE(waitFor([&] { return recorder.volumes.size() == 3; }));
    EXPECT_EQ("Speakers A out", recorder.volumes[2]);
    // Delivers any straggler, so that the final count also rules out a late fourth notification.
    loop.runPending();
    EXPECT_EQ(3u, recorder.volumes.size());
}

vz::ViE::Device monitorTestCamera(const char* id, const char* name, const char* uniqueId, bool isDefault) {
    vz::ViE::Device device(id, name);
    device.uniqueId = uniqueId;
    device.isDefault = isDefault;
    return device;
}

TEST_F(DevicesMonitorLinuxTest, CameraAndMonitorEventsRefreshTheSdkLists) {
    cvn::testing::CallLog log;
    auto capture = boost::make_shared<cvn::testing::FakeScreenCapture>(log);
    cvn::testing::FakeVideoFeature video;
    auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    session->videoFeature = &video;
    // The lists are filled before start, while no other thread reads them; later changes take the
    // fake's lock because refreshes read them on the monitor's thread.
    video.devices = {monitorTestCamera("0", "Integrated Camera", "usb-1", true)};
    capture->monitorList.add(1, "Built-in");
    DevicesMonitorLinux::Options options;
    options.session = [session]() -> boost::shared_ptr<rz::meeting::MeetingSession> { return session; };
    options.screenCapture = [capture]() -> boost::shared_ptr<rz::capture::ScreenCapture> { return capture; };
    makeMonitor(std::move(options))->start();

    advance(100);
    EXPECT_TRUE(monitor->isVideoDevicesReady());
    EXPECT_EQ(video.devices, monitor->getVideoDevices());
    EXPECT_EQ(1, recorder.video);
    EXPECT_FALSE(monitor->isMonitorsReady());
    // Cameras are first read at 100 ms but monitors only at 500, hence the 400 more.
    advance(400);
    ASSERT_TRUE(monitor->isMonitorsReady());
    EXPECT_EQ("Built-in - 0", monitor->getMonitors().at(0).title);
    EXPECT_EQ(1, recorder.monitors);

    // A camera plugged in: the engine is told to look again after a second.
    {
        std::lock_guard<std::mutex> guard(video.lock);
        video.devices.push_back(monitorTestCamera("1", "USB Camera", "usb-2", false));
    }
    monitor->onVideoDevicesChanged(false);
    advance(999);
    EXPECT_EQ(1, recorder.video);
    advance(1);
    EXPECT_EQ(2, recorder.video);
    // One for each camera refresh: the one after start and this one.
    EXPECT_EQ(2, video.numberChanges);
    EXPECT_EQ(2u, monitor->getVideoDevices().size());

    // A display change, then one that finds the same monitors.
    {
        std::lock_guard<std::mutex> guard(capture->lock);
        capture->monitorList.add(2, "DELL U2720Q");
    }
    monitor->onMonitorsChanged(false);
    advance(500);
    EXPECT_EQ(2, recorder.monitors);
    EXPECT_EQ("DELL U2720Q - 1", monitor->getMonitors().at(1).title);
    monitor->onMonitorsChanged(false);
    advance(500);
    EXPECT_EQ(2, recorder.monitors);
    // Three refreshes asked the SDK, but only two notified: the first list, the added display,
    // then an identical list.
    EXPECT_EQ(3, capture->refreshes);
}

// A sound server that dies leaves no audio devices, and listeners hear of it; a new server on the same socket is
// found by itself and its devices come back.
TEST_F(DevicesMonitorLinuxTest, ALostSoundServerEmptiesTheListsAndItsSuccessorFillsThem) {
    makeMonitor()->start();
    // Moving past 500 ms uses up the start's timers, so the refreshes that follow come only from
    // the server's loss and return.
    advance(500);
    ASSERT_EQ(2u, monitor->getAudioDevices().playoutDevices.size());
    const int notified = recorder.audio;

    uint64_t events = monitor->audioEventsForTesting();
    daemon.crash();
    ASSERT_TRUE(waitFor([&] { return monitor->audioEventsForTesting() > events; }));
    advance(500);
    // Losing a server that was once read stores an empty list and announces it, unlike a server
    // that was never reached, which leaves the monitor not ready.
    EXPECT_TRUE(monitor->getAudioDevices().playoutDevices.empty());
    EXPECT_EQ(notified + 1, recorder.audio);

    events = monitor->audioEventsForTesting();
    ASSERT_TRUE(daemon.restart());
    ASSERT_TRUE(waitFor([&] { return monitor->audioEventsForTesting() > events; }));
    advance(500);
    EXPECT_EQ((std::vector<std::string>{"Speakers A", "Speakers B"}), monitor->getAudioDevices().playoutDevices);
    EXPECT_EQ(notified + 2, recorder.audio);
}

TEST_F(DevicesMonitorLinuxTest, WithoutSdkOrServerNothingIsStored) {
    // Set before start so that the monitor's connection goes to a socket that does not exist
    // instead of the fixture's daemon.
    setenv("PULSE_SERVER", "unix:/nonexistent/cvn-no-server", 1);
    cvn::testing::LogCapture log;
    makeMonitor()->start();
    advance(500);
    EXPECT_FALSE(monitor->isAudioDevicesReady());
    EXPECT_FALSE(monitor->isVideoDevicesReady());
    EXPECT_FALSE(monitor->isMonitorsReady());
    EXPECT_TRUE(log.contains(Log::FLT, "[DevicesMonitor] cannot get number of audio devices ("));
    EXPECT_EQ(0, recorder.audio + recorder.video + recorder.monitors);
    // The next event schedules a new refresh.
    monitor->onAudioDevicesChanged(false);
    // The failed refresh must have cleared its pending flag; otherwise this event would join a
    // timer that has already fired and audio would never be read again.
    EXPECT_EQ(1u, clock->pendingWaits());
}

// Uses no fixture, so there is no daemon and no manual clock. Both stop and a change event must
// cope with the timers and the audio connection that start would have made.
TEST(DevicesMonitorLinuxLifecycleTest, StopOnANeverStartedMonitorDoesNothing) {
    cvn::mainloop::TestMainLoop loop;
    DevicesMonitorLinux::Options options;
    auto monitor = std::make_shared<DevicesMonitorLinux>(options);
    monitor->stop();
    monitor->onAudioDevicesChanged(true);
    EXPECT_FALSE(monitor->isAudioDevicesReady());
}

}  // namespace
