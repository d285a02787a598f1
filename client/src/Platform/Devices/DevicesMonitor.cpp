/*
 * Supplies the base monitor's default answers, the change notifications and the process-wide
 * monitor slot. Each notify method hands raise one listener call; a platform monitor overrides the
 * getters and calls the notify methods when a list changes.
 */
#include "Platform/Devices/DevicesMonitor.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>

namespace Devices {

bool DevicesMonitor::AudioDevicesInfo::operator!=(const AudioDevicesInfo& other) const {
    // Lists are compared in order, so the same devices in another order count as a change.
    return defaultPlayoutDevice != other.defaultPlayoutDevice || defaultRecordDevice != other.defaultRecordDevice ||
           playoutDevices != other.playoutDevices || recordDevices != other.recordDevices;
}

bool DevicesMonitor::isAudioDeviceVolumeSettable(const std::string&, bool) { return false; }
unsigned DevicesMonitor::getAudioDeviceVolume(const std::string&, bool) { return 0; }
void DevicesMonitor::setAudioDeviceVolume(const std::string&, bool, unsigned) {}
void DevicesMonitor::enableVolumeNotifications(const std::string&, bool) {}
std::string DevicesMonitor::getAudioDeviceUID(const std::string&, bool) { return {}; }

void DevicesMonitor::notifyAudioDevicesChanged() {
    raise([](DevicesMonitorListener* l) { l->onAudioDevicesChanged(); });
}

void DevicesMonitor::notifyAudioDeviceVolumeChanged(const std::string& name, bool input) {
    // name is captured by value, so the call does not depend on the caller's string.
    raise([name, input](DevicesMonitorListener* l) { l->onAudioDeviceVolumeChanged(name, input); });
}

void DevicesMonitor::notifyVideoDevicesChanged() {
    raise([](DevicesMonitorListener* l) { l->onVideoDevicesChanged(); });
}

void DevicesMonitor::notifyMonitorsChanged() {
    raise([](DevicesMonitorListener* l) { l->onMonitorsChanged(); });
}

namespace {
Utils::Mutex g_monitorLock;
std::shared_ptr<DevicesMonitor> g_monitor GUARDED_BY(g_monitorLock);
}  // namespace

std::shared_ptr<DevicesMonitor> getDevicesMonitor() {
    Utils::LockGuard guard(g_monitorLock);
    return g_monitor;
}

void setDevicesMonitor(std::shared_ptr<DevicesMonitor> monitor) {
    Utils::LockGuard guard(g_monitorLock);
    // A replaced monitor whose last reference was here is destroyed on this thread, with
    // g_monitorLock still held.
    g_monitor = std::move(monitor);
}

}  // namespace Devices
