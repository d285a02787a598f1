/*
 * Keeps the user's choice of speaker and microphone in step with the devices present, the voice
 * engine, the stored preferences and the UI. A choice or a device change updates m_state, goes to
 * the engine through the apply methods, is saved and is then announced. The preferred device is
 * what the user chose and the current device is what is in use; they part when a chosen device
 * disappears and meet again when it returns. The engine is asked for at each use because it may be
 * absent. start() has to come before device handling, and stop() saves and unregisters.
 */
#include "AudioDevices/AudioDevicesController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include <algorithm>

namespace Audio {

// Serves as the first list entry, as the marker for following the system default and as the stored
// preference. Changing the text would make preferences already saved look like the name of an
// unknown device.
const std::string AudioDevicesController::SameAsSystem = "Same as System";

namespace {

constexpr const char* kNoVoIP = "[AudioController] No valid RZ voip feature found";
constexpr vz::VoE::VQEConfig::AgcMode kAgcMode = vz::VoE::VQEConfig::AgcDigital;
constexpr vz::VoE::VQEConfig::NsLevel kNsLevel = vz::VoE::VQEConfig::NsKrisp;

// Holds the shared instance, which is null until setAudioDevicesController() provides one. Callers
// of the getter get shared ownership, so replacing the instance does not destroy it under them.
std::shared_ptr<AudioDevicesController>& processAudioDevices() {
    static std::shared_ptr<AudioDevicesController> controller;
    return controller;
}

bool holds(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// With head "List: (", current "A" and entries "Same as System" and "A", the line reads "List: (A)
// [Same as System][A]".
std::string listLine(const char* head, const std::string& current, const std::vector<std::string>& list) {
    std::string line = std::string(head) + current + ") ";
    for (const auto& name : list) line += "[" + name + "]";
    return line;
}

}  // namespace

std::shared_ptr<AudioDevicesController> getAudioDevicesController() {
    CVN_DCHECK_MAIN_THREAD();
    return processAudioDevices();
}

void setAudioDevicesController(std::shared_ptr<AudioDevicesController> controller) {
    CVN_DCHECK_MAIN_THREAD();
    processAudioDevices() = std::move(controller);
}

// With an empty environment the callbacks have fallbacks: no engine, no monitor and no
// preferences, the global meeting events, and permission taken as granted.
AudioDevicesController::AudioDevicesController() : AudioDevicesController(Environment()) {}

AudioDevicesController::AudioDevicesController(Environment env)
    : WithStateChangedSignal("audio-devices-change"), m_env(std::move(env)) {}

// Removes no listeners itself; stop() does that, so it has to run before the last owner lets go.
AudioDevicesController::~AudioDevicesController() = default;

rz::meeting::MeetingVoIPFeature* AudioDevicesController::sdkVoIP() const { return m_env.voip ? m_env.voip() : nullptr; }

Meeting::MeetingEvents& AudioDevicesController::events() const {
    return m_env.events ? *m_env.events : Meeting::getMeetingEvents();
}

// Announces a change of state to the local slots and the UI. With a uiEvent callback the slots run
// first, and the event then goes to the callback instead of the application's UI host.
void AudioDevicesController::changed() {
    if (!m_env.uiEvent) return notifyStateChanged(true);
    notifyStateChanged(false);
    m_env.uiEvent(eventName());
}

// Sends a single event to the UI without running the stateChanged slots, which suits frequent
// updates such as levels and volumes.
void AudioDevicesController::send(const std::string& event) {
    if (m_env.uiEvent) return m_env.uiEvent(event);
    notifyUI(event);
}

void AudioDevicesController::start() {
    CVN_DCHECK_MAIN_THREAD();
    m_monitor = m_env.monitor ? m_env.monitor() : nullptr;
    // The cast selects the same base pointer here and in stop(), so that the removal names the
    // object that was added.
    events().voip.addListener(static_cast<rz::VoIPNotificationsNullDelegate*>(this));
    if (m_monitor) m_monitor->add(this);
    // Has to come before the current devices are set from the preferred ones, and both before
    // onAudioDevicesChanged(), which compares them with the device lists.
    loadPreferences();
    m_state.currentPlayoutDevice = m_preferredPlayoutDevice;
    m_state.currentRecordDevice = m_preferredRecordDevice;
    m_state.permissionsGranted = m_env.permissionGranted ? m_env.permissionGranted() : true;
    // Applies the devices if the monitor is ready. If it is not, this does nothing, and the first
    // later notification from a ready monitor does the initial apply.
    onAudioDevicesChanged();
}

void AudioDevicesController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // Saves the settings that the setters changed only in memory, such as the custom microphone
    // volume.
    savePreferences();
    events().voip.removeListener(static_cast<rz::VoIPNotificationsNullDelegate*>(this));
    if (m_monitor) m_monitor->remove(this);
    m_monitor.reset();
}

void AudioDevicesController::loadPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    Application::Preferences* prefs = m_env.preferences ? m_env.preferences() : nullptr;
    if (!prefs) return;
    const auto& audio = prefs->audio;
    // An empty preference means that nothing was chosen yet and is treated as following the
    // system.
    m_preferredPlayoutDevice = audio.speakers.empty() ? SameAsSystem : audio.speakers;
    m_preferredRecordDevice = audio.mic.empty() ? SameAsSystem : audio.mic;
    m_customMicDevice = audio.custom_mic;
    m_customMicVolume = audio.custom_mic_volume;
    m_state.pttEnabled = audio.temp_unmute_enabled;
    m_state.autoAdjustLevel = audio.auto_adjust_level;
    m_krispEnabled = audio.krisp_enabled;
    m_audioRemember = prefs->audio_method.audio_remember;
}

void AudioDevicesController::savePreferences() {
    CVN_DCHECK_MAIN_THREAD();
    Application::Preferences* prefs = m_env.preferences ? m_env.preferences() : nullptr;
    if (!prefs) return;
    auto& audio = prefs->audio;
    // Stores the preferred device, not the current one: a headset that is unplugged at the moment
    // stays the user's choice for the next start.
    audio.speakers = m_preferredPlayoutDevice;
    audio.mic = m_preferredRecordDevice;
    audio.custom_mic = m_customMicDevice;
    audio.custom_mic_volume = m_customMicVolume;
    audio.temp_unmute_enabled = m_state.pttEnabled;
    audio.auto_adjust_level = m_state.autoAdjustLevel;
    audio.krisp_enabled = m_krispEnabled;
    prefs->audio_method.audio_remember = m_audioRemember;
}

void AudioDevicesController::setPlayoutDevice(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    if (name.empty() || name == m_state.currentPlayoutDevice) return;
    // A name outside the last known list is ignored. The system entry is let through even while
    // the list is empty.
    if (name != SameAsSystem && !holds(m_state.playoutDevicesList, name)) return;
    m_state.currentPlayoutDevice = name;
    m_preferredPlayoutDevice = name;
    // Ends a running check before the engine is given the other device. Saving comes before
    // changed(), so listeners that read the preferences find the new choice.
    stopPlayoutDeviceCheck();
    applyPlayoutDevice();
    savePreferences();
    changed();
}

void AudioDevicesController::setRecordDevice(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    if (name.empty() || name == m_state.currentRecordDevice) return;
    if (name != SameAsSystem && !holds(m_state.recordDevicesList, name)) return;
    m_state.currentRecordDevice = name;
    m_preferredRecordDevice = name;
    // The custom volume belongs to one microphone, so choosing another discards it. A switch made
    // by onAudioDevicesChanged() keeps it for when the device returns.
    m_customMicDevice.clear();
    m_customMicVolume = 0;
    stopRecordDeviceCheck();
    applyRecordDevice();
    // Starts the level check on the new microphone, but only while auxiliary events are on; no
    // notification is asked for because changed() follows below.
    checkRecordDevice(false);
    savePreferences();
    changed();
}

// Turns the choice into a real device name: under "Same as System" with default "Speakers" it
// gives "Speakers". The result is empty when the system has no default.
std::string AudioDevicesController::playoutTarget() const {
    return m_state.currentPlayoutDevice == SameAsSystem ? m_defaultPlayoutDevice : m_state.currentPlayoutDevice;
}

std::string AudioDevicesController::recordTarget() const {
    return m_state.currentRecordDevice == SameAsSystem ? m_defaultRecordDevice : m_state.currentRecordDevice;
}

void AudioDevicesController::applyPlayoutDevice() {
    CVN_DCHECK_MAIN_THREAD();
    auto* voip = sdkVoIP();
    // Without an engine the method ends here, so the volume fields keep their old values as well;
    // applyDevices() can repeat the work once an engine exists.
    if (!voip) {
        LOGS(Log::FLT, kNoVoIP);
        return;
    }
    const std::string name = playoutTarget();
    if (m_state.currentPlayoutDevice == SameAsSystem)
        LOGS(Log::INF, "[AudioDevices] apply default playout device: '" + name + "'");
    else
        LOGS(Log::INF,
             "[AudioDevices] apply playout device: '" + name + "', default: '" + m_defaultPlayoutDevice + "'");
    voip->setPlayoutDeviceByName(name, m_defaultPlayoutDevice);
    if (!m_monitor) return;
    m_monitor->enableVolumeNotifications(name, false);
    // The volume belongs to the device, so the state is read again after each switch. The false
    // argument selects the output side, and applyRecordDevice() passes true for input.
    m_state.playoutDeviceVolume = m_monitor->getAudioDeviceVolume(name, false);
    m_state.playoutDeviceVolumeSettable = m_monitor->isAudioDeviceVolumeSettable(name, false);
}

void AudioDevicesController::applyRecordDevice() {
    CVN_DCHECK_MAIN_THREAD();
    auto* voip = sdkVoIP();
    if (!voip) {
        LOGS(Log::FLT, kNoVoIP);
        return;
    }
    const std::string name = recordTarget();
    if (m_state.currentRecordDevice == SameAsSystem)
        LOGS(Log::INF, "[AudioDevices] apply default record device: '" + name + "'");
    else
        LOGS(Log::INF, "[AudioDevices] apply record device: '" + name + "', default: '" + m_defaultRecordDevice + "'");
    voip->setRecordDeviceByName(name, m_defaultRecordDevice);
    // Sent again with each device, so the engine follows the setting held here and not one left
    // from before.
    voip->enableAutomaticGainControl(m_state.autoAdjustLevel, kAgcMode);
    // The session may have gone while the engine took the device.
    if (auto* still = sdkVoIP()) {
        // Uses the freshly fetched pointer, because the one from the top of the method may no
        // longer be valid.
        still->enableNoiseSuppression(m_krispEnabled, kNsLevel);
        send("krisp-enable-change");
    }
    if (!m_monitor) return;
    m_monitor->enableVolumeNotifications(name, true);
    m_state.recordDeviceVolume = m_monitor->getAudioDeviceVolume(name, true);
    m_state.recordDeviceVolumeSettable = m_monitor->isAudioDeviceVolumeSettable(name, true);
}

void AudioDevicesController::applyDevices() {
    CVN_DCHECK_MAIN_THREAD();
    applyPlayoutDevice();
    applyRecordDevice();
}

void AudioDevicesController::setPlayoutDeviceVolume(uint32_t volume) {
    CVN_DCHECK_MAIN_THREAD();
    if (volume == m_state.playoutDeviceVolume) return;
    // Stored before the monitor is told, so that a notification caused by this very change finds
    // an equal volume in onAudioDeviceVolumeChanged() and ends there.
    m_state.playoutDeviceVolume = volume;
    if (m_monitor) m_monitor->setAudioDeviceVolume(playoutTarget(), false, volume);
    if (m_auxEventsEnabled) send("audio-volume-change");
}

void AudioDevicesController::setRecordDeviceVolume(uint32_t volume) {
    CVN_DCHECK_MAIN_THREAD();
    if (volume == m_state.recordDeviceVolume) return;
    m_state.recordDeviceVolume = volume;
    if (m_monitor) m_monitor->setAudioDeviceVolume(recordTarget(), true, volume);
    // A volume is remembered only for a microphone chosen by name, since the system default may
    // point to a different device later. It reaches the preferences with the next
    // savePreferences().
    if (m_state.currentRecordDevice != SameAsSystem) {
        m_customMicDevice = m_state.currentRecordDevice;
        m_customMicVolume = volume;
    }
    if (m_auxEventsEnabled) send("audio-volume-change");
}

// Restores the remembered volume only while its own microphone is the current one. An empty name
// means that none is remembered.
void AudioDevicesController::applyCustomVolume() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_customMicDevice.empty() && m_customMicDevice == m_state.currentRecordDevice)
        setRecordDeviceVolume(m_customMicVolume);
}

void AudioDevicesController::setAutoAdjustLevel(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    auto* voip = sdkVoIP();
    // Without an engine the request is dropped and the state stays as it was, so the state does
    // not show a setting that was never passed on. setKrispEnabled() follows the same rule.
    if (!voip) return;
    voip->enableAutomaticGainControl(on, kAgcMode);
    m_state.autoAdjustLevel = on;
}

void AudioDevicesController::setKrispEnabled(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    auto* voip = sdkVoIP();
    if (!voip) return;
    voip->enableNoiseSuppression(on, kNsLevel);
    m_krispEnabled = on;
    send("krisp-enable-change");
}

bool AudioDevicesController::getKrispEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    return m_krispEnabled;
}

void AudioDevicesController::enablePtt(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on == m_state.pttEnabled) return;
    m_state.pttEnabled = on;
    savePreferences();
    changed();
}

void AudioDevicesController::enableAuxEvents(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.checkPermission) {
        // The answer may arrive after the controller is gone, so the callback holds a weak pointer
        // and does nothing in that case.
        std::weak_ptr<AudioDevicesController> weak = weak_from_this();
        // Asked on each call, even when the switch below does not change. The return value is
        // taken at once, and a later answer comes through the callback.
        m_state.permissionsGranted = m_env.checkPermission([weak](bool granted) {
            if (auto self = weak.lock()) self->onPermissionsChanged(granted);
        });
    }
    if (on == m_auxEventsEnabled) return;
    // Set before the calls below, because checkRecordDevice() returns at once while the flag is
    // off.
    m_auxEventsEnabled = on;
    if (on) {
        checkRecordDevice(true);
        // The custom volume is left alone during an audio call when events are turned on; turning
        // them off applies it in either case.
        if (!(m_env.audioCallInProgress && m_env.audioCallInProgress())) applyCustomVolume();
    } else {
        stopRecordDeviceCheck();
        stopPlayoutDeviceCheck();
        applyCustomVolume();
    }
    changed();
}

void AudioDevicesController::checkRecordDevice(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_auxEventsEnabled) return;
    // Ends a check that is still running, so the engine receives a stop before the next start.
    stopRecordDeviceCheck();
    m_state.recordDeviceCheckInProgress = true;
    if (auto* voip = sdkVoIP())
        voip->checkRecordDeviceByName(m_state.currentRecordDevice, m_defaultRecordDevice);
    else
        LOGS(Log::FLT, kNoVoIP);
    if (notify) changed();
}

void AudioDevicesController::checkPlayoutDevice(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_auxEventsEnabled) return;
    stopPlayoutDeviceCheck();
    m_state.playoutDeviceCheckInProgress = true;
    if (auto* voip = sdkVoIP())
        voip->checkPlayoutDeviceByName(m_state.currentPlayoutDevice, m_defaultPlayoutDevice);
    else
        LOGS(Log::FLT, kNoVoIP);
    if (notify) changed();
}

void AudioDevicesController::stopRecordDeviceCheck() {
    if (!m_state.recordDeviceCheckInProgress) return;
    // Cleared before the engine is told, so level reports that still arrive during the stop are
    // ignored by voipRecordDeviceChecked().
    m_state.recordDeviceCheckInProgress = false;
    if (auto* voip = sdkVoIP())
        voip->stopRecordDevicesCheck();
    else
        LOGS(Log::FLT, "[AudioController] no valid RZ voip feature found");
}

void AudioDevicesController::stopPlayoutDeviceCheck() {
    if (!m_state.playoutDeviceCheckInProgress) return;
    m_state.playoutDeviceCheckInProgress = false;
    if (auto* voip = sdkVoIP())
        voip->stopPlayoutDevicesCheck();
    else
        LOGS(Log::FLT, "[AudioController] no valid RZ voip feature found");
}

void AudioDevicesController::openSystemPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.openPrivacySettings) m_env.openPrivacySettings();
}

void AudioDevicesController::onPermissionsChanged(bool granted) {
    // Requires that a shared_ptr owns the controller. The strong reference keeps it alive until
    // the posted task has run, and the task moves the write of the state to the main thread.
    auto self = shared_from_this();
    post_to_main_thread([self, granted] {
        self->m_state.permissionsGranted = granted;
        self->changed();
    });
}

// Gives the device in use: the chosen one if there is one, and the system default only under "Same
// as System".
std::string AudioDevicesController::getDefaultPlayoutDevice() const {
    CVN_DCHECK_MAIN_THREAD();
    return playoutTarget();
}

// Brings a list up to date and tells whether it changed. A filled list is "Same as System"
// followed by the devices in the monitor's order, so the same devices in another order count as a
// change. With no devices the list is emptied altogether, including the system entry.
bool AudioDevicesController::mergeDeviceList(std::vector<std::string>& list, const std::vector<std::string>& devices) {
    if (list.size() < 2) {
        list.clear();
        if (devices.empty()) return false;
        list.push_back(SameAsSystem);
        list.insert(list.end(), devices.begin(), devices.end());
        return true;
    }
    if (devices.empty()) {
        list.clear();
        return true;
    }
    // The extra one stands for the system entry. A list of "Same as System", "A", "B" has size 3
    // and matches devices "A", "B"; for devices "B" alone the tail is replaced and the result is
    // true.
    if (list.size() == devices.size() + 1 && std::equal(devices.begin(), devices.end(), list.begin() + 1)) return false;
    list.erase(list.begin() + 1, list.end());
    list.insert(list.end(), devices.begin(), devices.end());
    return true;
}

void AudioDevicesController::onAudioDevicesChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_monitor || !m_monitor->isAudioDevicesReady()) return;
    const Devices::DevicesMonitor::AudioDevicesInfo info = m_monitor->getAudioDevices();
    // Taken only after the monitor is ready, so the first real device data applies both sides even
    // if no default or list differs.
    const bool first = !m_devicesInitialized;
    m_devicesInitialized = true;

    bool playoutDefaultChanged = false;
    if (info.defaultPlayoutDevice != m_defaultPlayoutDevice) {
        m_defaultPlayoutDevice = info.defaultPlayoutDevice;
        playoutDefaultChanged = true;
        if (m_defaultPlayoutDevice.empty()) LOGS(Log::FLT, "AUDIO DEVICES: default playout device is empty");
    }
    bool recordDefaultChanged = false;
    if (info.defaultRecordDevice != m_defaultRecordDevice) {
        m_defaultRecordDevice = info.defaultRecordDevice;
        recordDefaultChanged = true;
        if (m_defaultRecordDevice.empty()) LOGS(Log::FLT, "AUDIO DEVICES: default record device is empty");
    }
    // The lists must be merged before reapply() runs, since it looks up the preferred and current
    // devices in them.
    const bool playoutListChanged = mergeDeviceList(m_state.playoutDevicesList, info.playoutDevices);
    const bool recordListChanged = mergeDeviceList(m_state.recordDevicesList, info.recordDevices);

    // Whether a side's device is to be applied again; the current device may change on the way.
    auto reapply = [&](std::string& current, const std::string& preferred, const std::vector<std::string>& list,
                       bool defaultChanged, bool listChanged) {
        bool again = first;
        // The chosen device is back. With preferred "Headset" and current "Same as System", a list
        // that contains "Headset" makes it current again without the user's doing.
        if (current == SameAsSystem && preferred != SameAsSystem && holds(list, preferred)) {
            current = preferred;
            again = true;
        }
        // A new system default matters only to a side that follows it; a device chosen by name
        // stays as it is.
        if (current == SameAsSystem && defaultChanged) again = true;
        // The preferred device stays, so that it comes back with its device.
        if (listChanged && current != SameAsSystem && !holds(list, current)) {
            current = SameAsSystem;
            again = true;
        }
        return again;
    };
    const bool playoutAgain = reapply(m_state.currentPlayoutDevice, m_preferredPlayoutDevice,
                                      m_state.playoutDevicesList, playoutDefaultChanged, playoutListChanged);
    const bool recordAgain = reapply(m_state.currentRecordDevice, m_preferredRecordDevice, m_state.recordDevicesList,
                                     recordDefaultChanged, recordListChanged);
    if (playoutAgain) {
        stopPlayoutDeviceCheck();
        applyPlayoutDevice();
    }
    if (recordAgain) {
        stopRecordDeviceCheck();
        applyRecordDevice();
        // Level checks continue on the new microphone if auxiliary events are on, because the stop
        // above ended the check on the previous one.
        checkRecordDevice(true);
    }
    if (playoutAgain || recordAgain) savePreferences();

    LOGS(Log::INF,
         listLine("[AudioDevices] Playout device list: (", m_state.currentPlayoutDevice, m_state.playoutDevicesList));
    LOGS(Log::INF,
         listLine("[AudioDevices] Record device list: (", m_state.currentRecordDevice, m_state.recordDevicesList));
    if (playoutDefaultChanged || recordDefaultChanged || playoutListChanged || recordListChanged) changed();
}

// The notification carries no volume, so it is read from the monitor. An unchanged value ends here
// and causes no UI event.
void AudioDevicesController::onAudioDeviceVolumeChanged(std::string name, bool input) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_monitor) return;
    const uint32_t volume = m_monitor->getAudioDeviceVolume(name, input);
    uint32_t& stored = input ? m_state.recordDeviceVolume : m_state.playoutDeviceVolume;
    if (volume == stored) return;
    stored = volume;
    changed();
}

void AudioDevicesController::voipRecordDeviceChecked(int /*code*/, unsigned int level) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.recordDeviceCheckInProgress) return;
    // Levels are kept at ten times the engine's number, so 7 is stored as 70. An equal level sends
    // nothing, which spares the UI repeated events.
    if (level * 10 == m_state.recordDeviceLevel) return;
    m_state.recordDeviceLevel = level * 10;
    send("audio-level-change");
}

void AudioDevicesController::voipPlayoutDeviceChecked(int /*code*/, unsigned int level, bool finished) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.playoutDeviceCheckInProgress) return;
    if (finished) {
        m_state.playoutDeviceLevel = 0;
        // Cleared by hand because the engine ended the check itself, so no stop has to be sent.
        // The microphone check then starts anew, and one changed() covers both.
        m_state.playoutDeviceCheckInProgress = false;
        checkRecordDevice(false);
        changed();
        return;
    }
    if (level * 10 == m_state.playoutDeviceLevel) return;
    m_state.playoutDeviceLevel = level * 10;
    send("audio-level-change");
}

void AudioDevicesController::voipSpeechLevelsUpdated(unsigned int recordLevel, unsigned int playoutLevel) {
    CVN_DCHECK_MAIN_THREAD();
    // While muted the last microphone level stays in place; without a muted callback the user
    // counts as not muted.
    if (!(m_env.muted && m_env.muted())) m_state.recordDeviceLevel = recordLevel * 10;
    // During a playout check the speaker level comes from voipPlayoutDeviceChecked(), and a
    // meeting's level must not overwrite it.
    if (m_state.playoutDeviceCheckInProgress) return;
    m_state.playoutDeviceLevel = playoutLevel * 10;
    send("audio-level-change");
}

}  // namespace Audio
