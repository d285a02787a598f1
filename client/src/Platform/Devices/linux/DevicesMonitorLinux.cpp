/*
 * Watches cameras, audio devices and monitors on Linux and keeps a copy of each list for the
 * getters. An event from the sound server or the hotplug watch arms a timer through schedule; the
 * timer runs a refresh on the processor's thread, which reads the hardware, stores a changed list
 * under m_lock and posts the notification to the main thread. The pending flags, also under
 * m_lock, fold a burst of events into one refresh. start and stop belong to the main thread and
 * bracket all of this.
 */
#include "Platform/Devices/linux/DevicesMonitorLinux.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_devices/AudioHardware.h"
#include "cvn_platform_devices/HotplugWatch.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_vzcapture/SILConfig.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace Devices {

namespace {
using Shared = Utils::ReadLock;
using Exclusive = Utils::WriteLock;

// Index into m_volumeWatch: record is 0, playout is 1.
int side(bool input) { return input ? 0 : 1; }
}  // namespace

DevicesMonitorLinux::DevicesMonitorLinux(Options options) : m_options(std::move(options)) {}

// stop checks for the main thread, so the last reference has to be dropped there.
DevicesMonitorLinux::~DevicesMonitorLinux() { stop(); }

void DevicesMonitorLinux::start() {
    CVN_DCHECK_MAIN_THREAD();
    stop();
    m_processor = std::make_unique<ASIO::Processor>("MACDEVS");
    m_processor->start();
    m_processor->wait4Run();
    auto& io = m_processor->ioService();
    if (m_options.timerQueue) {
        m_timerQueue = m_options.timerQueue(io);
        ASIO::setTimerQueueForTesting(io, m_timerQueue.get());
    }
    {
        // The timers must exist before the event sources and the first refreshes below, since
        // schedule drops a request that finds no timer.
        Exclusive lock(m_lock);
        m_videoTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
        m_audioTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
        m_monitorsTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    }
    cvn::devices::AudioHardware::Events events;
    events.devicesChanged = [this] { onAudioDevicesChanged(false); };
    events.volumeChanged = [this](bool input, uint32_t) { onAudioDeviceVolumeChanged(input); };
    m_audio = cvn::devices::AudioHardware::createPulse(std::move(events));
    if (m_options.watchHotplug)
        m_hotplug = cvn::devices::HotplugWatch::create([this] { onVideoDevicesChanged(false); },
                                                       [this] { onMonitorsChanged(false); });
    // First fill of the lists, through the same path as later events; until a list's refresh has
    // succeeded its ready getter answers false.
    onVideoDevicesChanged(true);
    onAudioDevicesChanged(true);
    onMonitorsChanged(false);
    m_started = true;
}

void DevicesMonitorLinux::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_started) return;
    m_hotplug.reset();
    // An empty name drops the watch of each direction, which needs m_audio and so comes before its
    // reset.
    enableVolumeNotifications("", true);
    enableVolumeNotifications("", false);
    {
        Exclusive lock(m_lock);
        for (auto* timer : {&m_videoTimer, &m_audioTimer, &m_monitorsTimer}) {
            if (*timer) (*timer)->stop();
            timer->reset();
        }
        // A stopped timer no longer runs the refresh that clears its pending flag; left set, the
        // flag would make schedule refuse every request after a restart. The lists themselves
        // stay, so a restart notifies only if they differ.
        m_videoReady = m_videoPending = false;
        m_audioReady = m_audioPending = false;
        m_monitorsReady = m_monitorsPending = false;
    }
    // Refreshes use m_audio on the processor's thread, so that thread has to finish before m_audio
    // is released.
    m_processor->stop(false);
    m_processor->wait();
    // The sound server's events end here; one that arrives before finds no timer and schedules nothing.
    m_audio.reset();
    if (m_timerQueue) ASIO::setTimerQueueForTesting(m_processor->ioService(), nullptr);
    m_timerQueue.reset();
    m_started = false;
}

bool DevicesMonitorLinux::isVideoDevicesReady() const {
    Shared lock(m_lock);
    return m_videoReady;
}

std::vector<vz::ViE::Device> DevicesMonitorLinux::getVideoDevices() const {
    Shared lock(m_lock);
    return m_videoDevices;
}

bool DevicesMonitorLinux::isAudioDevicesReady() const {
    Shared lock(m_lock);
    return m_audioReady;
}

DevicesMonitor::AudioDevicesInfo DevicesMonitorLinux::getAudioDevices() const {
    Shared lock(m_lock);
    return m_audioDevices;
}

bool DevicesMonitorLinux::isMonitorsReady() const {
    Shared lock(m_lock);
    return m_monitorsReady;
}

std::vector<DevicesMonitor::MonitorInfo> DevicesMonitorLinux::getMonitors() const {
    Shared lock(m_lock);
    return m_monitors;
}

// The caller holds m_lock; the pointer goes into a map that a refresh replaces, so it must not be
// used after unlocking. Null when the name is unknown on that side.
const DevicesMonitorLinux::AudioDeviceHWInfo* DevicesMonitorLinux::find(const std::string& name, bool input) const {
    const auto& map = input ? m_recordHardware : m_playoutHardware;
    const auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

bool DevicesMonitorLinux::isAudioDeviceVolumeSettable(const std::string& name, bool input) {
    Shared lock(m_lock);
    const auto* info = find(name, input);
    return info && info->volumeSettable;
}

unsigned DevicesMonitorLinux::getAudioDeviceVolume(const std::string& name, bool input) {
    uint32_t id = 0;
    {
        Shared lock(m_lock);
        const auto* info = find(name, input);
        if (!info) return 0;
        // The id is copied out so that the call into the sound server runs without m_lock.
        id = info->deviceId;
    }
    float scalar = 0.0f;
    if (m_audio) m_audio->volume(input, id, scalar);
    // Without m_audio, scalar stays 0. The fraction is cut off, so 0.505 gives 50, and values
    // above 1.0 give 100.
    return static_cast<unsigned>(std::clamp(scalar * 100.0f, 0.0f, 100.0f));
}

void DevicesMonitorLinux::setAudioDeviceVolume(const std::string& name, bool input, unsigned volume) {
    uint32_t id = 0;
    {
        Shared lock(m_lock);
        const auto* info = find(name, input);
        if (!info || !info->volumeSettable) return;
        id = info->deviceId;
    }
    if (m_audio) m_audio->setVolume(input, id, std::min(static_cast<float>(volume) / 100.0f, 1.0f));
}

std::string DevicesMonitorLinux::getAudioDeviceUID(const std::string& name, bool input) {
    Shared lock(m_lock);
    const auto* info = find(name, input);
    return info ? info->uid : std::string();
}

void DevicesMonitorLinux::enableVolumeNotifications(const std::string& name, bool input) {
    CVN_DCHECK_MAIN_THREAD();
    bool dropped = false;
    {
        Exclusive lock(m_lock);
        auto& watch = m_volumeWatch[side(input)];
        dropped = !watch.name.empty();
        watch.name.clear();
    }
    // UINT32_MAX stands for no device and ends the old watch; this happens before the new name is
    // looked up, so an unknown name leaves none.
    if (dropped && m_audio) m_audio->watchVolume(input, UINT32_MAX);
    uint32_t id = 0;
    {
        Shared lock(m_lock);
        const auto* info = name.empty() ? nullptr : find(name, input);
        if (!info) return;
        id = info->deviceId;
    }
    if (!m_audio) return;
    m_audio->watchVolume(input, id);
    Exclusive lock(m_lock);
    m_volumeWatch[side(input)] = {name, id};
}

void DevicesMonitorLinux::onAudioDeviceVolumeChanged(bool input) {
    Exclusive lock(m_lock);
    const std::string name = m_volumeWatch[side(input)].name;
    // During destruction the weak pointer is empty and nothing is posted; otherwise the posted
    // call keeps the monitor alive until it has run.
    if (auto self = std::static_pointer_cast<DevicesMonitorLinux>(weak_from_this().lock()))
        post_to_main_thread([self, name, input] { self->notifyAudioDeviceVolumeChanged(name, input); });
}

void DevicesMonitorLinux::schedule(bool DevicesMonitorLinux::*pending,
                                   RefObj::Ptr<ASIO::Timer> DevicesMonitorLinux::*timer, uint32_t delay,
                                   void (DevicesMonitorLinux::*refresh)()) {
    // The flag and the timer are tested under the lock that stop takes to clear them, so nothing
    // is armed once stop has done so. The delay counts from the first event: later ones neither
    // add a refresh nor extend it.
    Exclusive lock(m_lock);
    if (this->*pending || !(this->*timer)) return;
    this->*pending = true;
    (this->*timer)->oneShot(delay, [this, refresh] { (this->*refresh)(); });
}

void DevicesMonitorLinux::onVideoDevicesChanged(bool immediate) {
    schedule(&DevicesMonitorLinux::m_videoPending, &DevicesMonitorLinux::m_videoTimer,
             immediate ? kImmediateDelay : kVideoDelay, &DevicesMonitorLinux::refreshVideoDevices);
}

void DevicesMonitorLinux::onAudioDevicesChanged(bool immediate) {
    schedule(&DevicesMonitorLinux::m_audioPending, &DevicesMonitorLinux::m_audioTimer,
             immediate ? kImmediateDelay : kAudioDelay, &DevicesMonitorLinux::refreshAudioDevices);
    // Counted once scheduled, so that a test that sees the count finds the refresh armed.
    ++m_audioEvents;
}

void DevicesMonitorLinux::onMonitorsChanged(bool immediate) {
    schedule(&DevicesMonitorLinux::m_monitorsPending, &DevicesMonitorLinux::m_monitorsTimer,
             immediate ? kImmediateDelay : kMonitorsDelay, &DevicesMonitorLinux::refreshMonitors);
}

void DevicesMonitorLinux::postToMain(void (DevicesMonitor::*notify)()) {
    // Callers hold m_lock. The notification is only posted here, so listeners run later and can
    // call the getters, which take the lock.
    if (auto self = weak_from_this().lock()) post_to_main_thread([self, notify] { ((*self).*notify)(); });
}

void DevicesMonitorLinux::refreshVideoDevices() {
    // The session is asked for at each refresh and may be null; then the ready flag and the list
    // stay as they are and only the pending flag is cleared.
    const auto session = m_options.session ? m_options.session() : nullptr;
    rz::meeting::MeetingVideoFeature* feature = session ? session->video() : nullptr;
    if (feature) {
        feature->onCaptureDevicesNumberChanged();
        auto devices = feature->getCaptureDevices();
        Exclusive lock(m_lock);
        // Ready is set even for an empty first list, which equals the initial one and so brings no
        // notification.
        m_videoReady = true;
        if (devices != m_videoDevices) {
            m_videoDevices = std::move(devices);
            postToMain(&DevicesMonitor::notifyVideoDevicesChanged);
        }
    }
    Exclusive lock(m_lock);
    m_videoPending = false;
}

void DevicesMonitorLinux::refreshAudioDevices() {
    cvn::devices::AudioSnapshot snapshot;
    int error = 0;
    if (!m_audio || !m_audio->snapshot(snapshot, error)) {
        LOGF(Log::FLT, "[DevicesMonitor] cannot get number of audio devices (%d)", error);
        Exclusive lock(m_lock);
        // Without a sound server there are no audio devices: the lists empty, and listeners hear of it.
        if (m_audioReady && m_audioDevices != AudioDevicesInfo()) {
            m_audioDevices = AudioDevicesInfo();
            m_recordHardware.clear();
            m_playoutHardware.clear();
            postToMain(&DevicesMonitor::notifyAudioDevicesChanged);
        }
        m_audioPending = false;
        return;
    }
    AudioDevicesInfo info;
    std::map<std::string, AudioDeviceHWInfo> record;
    std::map<std::string, AudioDeviceHWInfo> playout;
    // The sound server's devices have one direction each; every one of them has a settable volume.
    auto add = [](const cvn::devices::AudioDevice& d, std::vector<std::string>& names,
                  std::map<std::string, AudioDeviceHWInfo>& map) {
        if (d.description.empty()) return;
        names.push_back(d.description);
        // emplace keeps the first entry of a name: with two devices called Headset at index 4 and
        // 7 the list shows both, while volume calls reach index 4.
        map.emplace(d.description, AudioDeviceHWInfo{d.index, d.name, true});
    };
    for (const auto& d : snapshot.record) add(d, info.recordDevices, record);
    for (const auto& d : snapshot.playout) add(d, info.playoutDevices, playout);
    auto describe = [](const std::vector<cvn::devices::AudioDevice>& list, const std::string& name) {
        for (const auto& d : list)
            if (d.name == name) return d.description;
        return std::string();
    };
    // The snapshot gives its defaults by internal name, while callers know devices by description.
    // A default missing from the list gives an empty string.
    info.defaultRecordDevice = describe(snapshot.record, snapshot.defaultRecord);
    info.defaultPlayoutDevice = describe(snapshot.playout, snapshot.defaultPlayout);

    Exclusive lock(m_lock);
    m_audioReady = true;
    // The hardware maps are replaced even when the visible lists are equal, since a device that
    // was plugged in again may have a new index.
    m_recordHardware = std::move(record);
    m_playoutHardware = std::move(playout);
    if (info != m_audioDevices) {
        m_audioDevices = std::move(info);
        postToMain(&DevicesMonitor::notifyAudioDevicesChanged);
    }
    m_audioPending = false;
    ++m_audioRefreshes;
}

void DevicesMonitorLinux::refreshMonitors() {
    const auto capture = m_options.screenCapture ? m_options.screenCapture() : nullptr;
    // Without a capture module the flag is still cleared, so that the next event can try again.
    if (!capture) {
        Exclusive lock(m_lock);
        m_monitorsPending = false;
        return;
    }
    capture->refresh();
    const MonitorsList* list = capture->monitors();
    auto monitors = list ? makeMonitorInfos(*list) : std::vector<MonitorInfo>();
    Exclusive lock(m_lock);
    m_monitorsReady = true;
    if (monitors != m_monitors) {
        m_monitors = std::move(monitors);
        postToMain(&DevicesMonitor::notifyMonitorsChanged);
    }
    m_monitorsPending = false;
}

}  // namespace Devices
