/*
 * Listens for changes in the sound system and puts the chosen recording and playout devices back
 * in place. A notification goes through audioHardwareChangedCallback to the engine;
 * onDeviceListChanged selects both directions again through the engine's onSetDevice, and
 * setDevice records the current device. m_updating and m_updateFailed tie these together: a
 * setDevice call during an update can refuse the device and so cause another pass. Listeners live
 * from constructor to destructor.
 */
#include "cvn_voe/DeviceMonitor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"
#include "cvn_voe/DeviceManager.h"
#include "cvn_voe/Engine.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>
#include <thread>
#include <utility>

namespace vz::VoE {

namespace {

Utils::Mutex g_testingLock;
DeviceMonitor::SystemFactory g_systemFactory GUARDED_BY(g_testingLock);
DeviceMonitor::Sleep g_sleep GUARDED_BY(g_testingLock);

// The table of these rows drives registration, removal and the callback's filter, so a new row
// takes effect in all three.
struct Listened {
    mediakit::SystemProperty property;
    const char* text;
};

// Registered in this order.
constexpr Listened kListened[] = {
    {mediakit::SystemProperty::Devices, "audio hardware property"},
    {mediakit::SystemProperty::DefaultInputDevice, "audio default input device"},
    {mediakit::SystemProperty::DefaultOutputDevice, "audio default output device"},
};

std::shared_ptr<mediakit::AudioSystem> makeSystem() {
    {
        Utils::LockGuard guard(g_testingLock);
        // The factory runs with g_testingLock held. pause copies its hook out first, so a long
        // wait does not block the setters.
        if (g_systemFactory) return g_systemFactory();
    }
    return std::shared_ptr<mediakit::AudioSystem>(mediakit::CreatePulseAudioSystem());
}

void pause(std::chrono::milliseconds time) {
    DeviceMonitor::Sleep sleep;
    {
        Utils::LockGuard guard(g_testingLock);
        sleep = g_sleep;
    }
    if (sleep)
        sleep(time);
    else
        std::this_thread::sleep_for(time);
}

}  // namespace

// Affects monitors constructed afterwards, since the constructor asks for the system once. The
// sleep hook is read anew at each pause.
void DeviceMonitor::setSystemFactoryForTesting(SystemFactory factory) {
    Utils::LockGuard guard(g_testingLock);
    g_systemFactory = std::move(factory);
}

void DeviceMonitor::setSleepForTesting(Sleep sleep) {
    Utils::LockGuard guard(g_testingLock);
    g_sleep = std::move(sleep);
}

DeviceMonitor::DeviceMonitor() : m_system(makeSystem()) { startSystemEventsListener(); }

// The registrations carry this object as their context, so they are removed before it goes away.
DeviceMonitor::~DeviceMonitor() { stopSystemEventsListener(); }

void DeviceMonitor::startSystemEventsListener() {
    LOGS(Log::EVT, "Starting system events listening...");
    updateSystemEventsListener(true);
    LOGS(Log::EVT, "Started system events listening");
}

void DeviceMonitor::stopSystemEventsListener() {
    LOGS(Log::EVT, "Stopping system events listening...");
    updateSystemEventsListener(false);
    LOGS(Log::EVT, "Stopped system events listening");
}

// Adding and removing pass the same callback and context, so a removal names the registration it
// undoes. After a failure the loop still goes on to the next property.
void DeviceMonitor::updateSystemEventsListener(bool add) {
    for (const auto& listened : kListened) {
        // Without a sound server there is no system to listen to; each registration fails on its own.
        const int status = !m_system ? -1
                           : add
                               ? m_system->addSystemListener(listened.property, audioHardwareChangedCallback, this)
                               : m_system->removeSystemListener(listened.property, audioHardwareChangedCallback, this);
        if (status == 0)
            LOGF(Log::EVT, "DeviceMonitor %s %s listener", add ? "created" : "removed", listened.text);
        else if (add)
            LOGF(Log::FLT, "DeviceMonitor failed to create %s listener (%d)", listened.text, status);
        else
            LOGF(Log::FLT, "DevicesMonitor failed to remove %s listener (%d)", listened.text, status);
    }
}

// Ignores the context and goes through Engine::instance(), doing nothing if there is none. A batch
// with two listed properties calls deviceListChanged twice. A std::exception ends the batch, and
// the result is 0 even then.
int DeviceMonitor::audioHardwareChangedCallback(const mediakit::SystemProperty* properties, uint32_t count, void*) {
    try {
        for (uint32_t i = 0; i < count; ++i) {
            bool known = false;
            for (const auto& listened : kListened) known = known || listened.property == properties[i];
            if (!known) continue;
            if (auto engine = Engine::instance()) engine->deviceListChanged();
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "DeviceMonitor callback failed: %s", e.what());
    }
    return 0;
}

void DeviceMonitor::close() {
    if (m_closed) return;
    LOGS(Log::EVT, "Closing...");
    m_closed = true;
    LOGS(Log::EVT, "Closed");
}

void DeviceMonitor::onDeviceListChanged() {
    LOGS(Log::EVT, "DeviceMonitor got device list changed event");
    m_updating = true;
    m_updateFailed = false;
    selectRecordDevice();
    selectPlayoutDevice();
    // Allows three passes in all: the first two failures bring this to 3 and 2, each followed by a
    // 50 ms pause and another pass, and the third brings it to 1, which ends the loop.
    int attempts = 4;
    while (m_updateFailed) {
        LOGS(Log::WRN, "Failed to update devices");
        if (--attempts < 2) break;
        pause(std::chrono::milliseconds(50));
        // Reset before the new pass, because setDevice accepts no change while the flag is set.
        m_updateFailed = false;
        selectRecordDevice();
        selectPlayoutDevice();
    }
    m_updating = false;
    m_updateFailed = false;
}

void DeviceMonitor::selectRecordDevice() { select(false); }

void DeviceMonitor::selectPlayoutDevice() { select(true); }

void DeviceMonitor::select(bool playout) {
    const Device& current = playout ? m_currentPlayoutDevice : m_currentRecordDevice;
    // An empty Device means that nothing has been chosen for this direction, so there is nothing
    // to restore.
    if (current == Device()) return;
    auto engine = Engine::instance();
    if (!engine) return;
    std::vector<Device> devices;
    if (auto manager = engine->deviceManager())
        devices = playout ? manager->playoutDevices() : manager->recordDevices();
    // Index 0 is the front of the list, used when the choice is automatic or the chosen guid is
    // gone. With guids A, B, C and B chosen explicitly, the call gets index 1 and automatic false;
    // once B is unplugged, it gets 0 and true.
    int index = 0;
    bool automatic = true;
    if (!(playout ? m_playoutAutomatic : m_recordAutomatic)) {
        for (size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].guid == current.guid) {
                index = static_cast<int>(i);
                automatic = false;
                break;
            }
        }
    }
    engine->onSetDevice(index, true, playout, automatic);
}

void DeviceMonitor::setDevice(const Device& device, bool record, bool automatic) {
    Device& current = record ? m_currentRecordDevice : m_currentPlayoutDevice;
    bool& currentAutomatic = record ? m_recordAutomatic : m_playoutAutomatic;
    if ((device != current || automatic != currentAutomatic) && !m_updateFailed) {
        // During an update, an explicit choice is expected to come back as the same device. A
        // different one marks the pass as failed and leaves current untouched, so the next pass
        // looks for the wanted guid again. Automatic changes are accepted.
        if (m_updating && !automatic) {
            m_updateFailed = true;
            return;
        }
        current = device;
        currentAutomatic = automatic;
        LOGF(Log::EVT, "Changed current %s device to %s:%s%s", record ? "record" : "playout", device.name.c_str(),
             device.guid.c_str(), automatic ? " DEFAULT" : "");
    }
    // Also runs when nothing changed; just the refusal above returns before it.
    updateVolumeLevels();
}

}  // namespace vz::VoE
