/*
 * Checks the platform-neutral monitor: its set of listeners, the comparison of audio lists, the
 * monitor titles and the answers it gives when nothing feeds it. No loop or second thread is
 * involved: a notify call reaches the listeners before it returns, so the recorded calls can be
 * compared right after it.
 */
#include "Platform/Devices/DevicesMonitor.h"

#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Devices::DevicesMonitor;

// Several listeners write into one shared vector, each under its tag, so the order between
// listeners shows as well as the number of calls. The vector must outlive them.
struct RecordingListener : Devices::DevicesMonitorListener {
    explicit RecordingListener(std::vector<std::string>& calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
    void onAudioDevicesChanged() override { calls.push_back(tag + ":audio"); }
    void onAudioDeviceVolumeChanged(std::string name, bool input) override {
        calls.push_back(tag + ":volume " + name + (input ? " in" : " out"));
    }
    void onVideoDevicesChanged() override { calls.push_back(tag + ":video"); }
    void onMonitorsChanged() override { calls.push_back(tag + ":monitors"); }
    std::vector<std::string>& calls;
    std::string tag;
};

TEST(DevicesMonitorTest, ListenersAreCalledOnceEachInPointerOrder) {
    auto monitor = std::make_shared<DevicesMonitor>();
    std::vector<std::string> calls;
    // Contiguous storage gives known pointer order; they are registered in the opposite order.
    std::array<RecordingListener, 3> listeners{RecordingListener(calls, "a"), RecordingListener(calls, "b"),
                                               RecordingListener(calls, "c")};
    // Notifying with no listeners is allowed and calls nothing.
    monitor->notifyAudioDevicesChanged();
    EXPECT_TRUE(calls.empty());

    monitor->add(&listeners[2]);
    monitor->add(&listeners[0]);
    // The repeated add is ignored: registered as c, a, c, b, the listeners are called a, b, c,
    // once each.
    monitor->add(&listeners[2]);
    monitor->add(&listeners[1]);
    RecordingListener stranger(calls, "x");
    // Removing a listener that was never added leaves the others registered.
    monitor->remove(&stranger);

    monitor->notifyAudioDeviceVolumeChanged("Speakers", true);
    monitor->notifyMonitorsChanged();
    EXPECT_EQ((std::vector<std::string>{"a:volume Speakers in", "b:volume Speakers in", "c:volume Speakers in",
                                        "a:monitors", "b:monitors", "c:monitors"}),
              calls);

    calls.clear();
    monitor->remove(&listeners[1]);
    monitor->notifyVideoDevicesChanged();
    EXPECT_EQ((std::vector<std::string>{"a:video", "c:video"}), calls);
    monitor->remove(&listeners[0]);
    monitor->remove(&listeners[2]);
}

// Adding during a notification must not break the walk over the listeners.
TEST(DevicesMonitorTest, ListenerMayAddAnotherFromInsideItsCall) {
    auto monitor = std::make_shared<DevicesMonitor>();
    std::vector<std::string> calls;
    RecordingListener late(calls, "late");
    struct Adder : Devices::DevicesMonitorListener {
        void onMonitorsChanged() override { monitor->add(other); }
        DevicesMonitor* monitor;
        Devices::DevicesMonitorListener* other;
    } adder;
    adder.monitor = monitor.get();
    adder.other = &late;
    monitor->add(&adder);
    monitor->notifyMonitorsChanged();
    // Whether the new listener already hears the round that added it is left open, so only the
    // next round is checked. That round adds it again, and it is still called once.
    calls.clear();
    monitor->notifyMonitorsChanged();
    EXPECT_EQ(std::vector<std::string>{"late:monitors"}, calls);
    monitor->remove(&adder);
    monitor->remove(&late);
}

TEST(DevicesMonitorTest, AudioRecordComparison) {
    // The fields are playout devices, default playout, record devices and default record. Each
    // differing case below changes just one of them.
    const DevicesMonitor::AudioDevicesInfo base{{"A", "B"}, "A", {"Mic"}, "Mic"};
    struct Case {
        const char* what;
        DevicesMonitor::AudioDevicesInfo other;
        bool differs;
    };
    const Case cases[] = {
        {"same", base, false},
        {"playout order", {{"B", "A"}, "A", {"Mic"}, "Mic"}, true},
        {"default record only", {{"A", "B"}, "A", {"Mic"}, ""}, true},
        {"default playout only", {{"A", "B"}, "B", {"Mic"}, "Mic"}, true},
        {"extra record device", {{"A", "B"}, "A", {"Mic", "Mic"}, "Mic"}, true},
        {"name case", {{"a", "B"}, "A", {"Mic"}, "Mic"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked from both sides, so that a comparison that looks at one operand's entries only
        // would be caught by the extra record device.
        EXPECT_EQ(c.differs, base != c.other);
        EXPECT_EQ(c.differs, c.other != base);
    }
}

// The number in a title is the place in the list, counted from 0, and not the id: id 7 comes first
// and gets "- 0", id 3 gets "- 1".
TEST(DevicesMonitorTest, MonitorTitlesCarryThePosition) {
    cvn::testing::FakeMonitorsList list;
    list.add(7, "DELL U2720Q");
    list.add(3, "Monitor");
    const auto infos = Devices::makeMonitorInfos(list);
    ASSERT_EQ(2u, infos.size());
    EXPECT_EQ((DevicesMonitor::MonitorInfo{7, "DELL U2720Q", "DELL U2720Q - 0"}), infos[0]);
    EXPECT_EQ((DevicesMonitor::MonitorInfo{3, "Monitor", "Monitor - 1"}), infos[1]);
    // The title takes part in equality, so a monitor that only moves within the list counts as a
    // change.
    EXPECT_FALSE((DevicesMonitor::MonitorInfo{3, "Monitor", "Monitor - 0"}) == infos[1]);
}

// Without a platform implementation, start makes nothing ready and unknown devices answer false, 0
// or empty text.
TEST(DevicesMonitorTest, BaseKnowsNothing) {
    auto monitor = std::make_shared<DevicesMonitor>();
    monitor->start();
    EXPECT_FALSE(monitor->isVideoDevicesReady());
    EXPECT_FALSE(monitor->isAudioDevicesReady());
    EXPECT_FALSE(monitor->isMonitorsReady());
    EXPECT_TRUE(monitor->getVideoDevices().empty());
    EXPECT_FALSE(monitor->getAudioDevices() != DevicesMonitor::AudioDevicesInfo{});
    EXPECT_TRUE(monitor->getMonitors().empty());
    EXPECT_FALSE(monitor->isAudioDeviceVolumeSettable("x", true));
    EXPECT_EQ(0u, monitor->getAudioDeviceVolume("x", false));
    EXPECT_EQ("", monitor->getAudioDeviceUID("x", false));
    monitor->stop();
}

}  // namespace
