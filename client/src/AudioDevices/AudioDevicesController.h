#pragma once

#include "AudioDevices/IAudioDevicesController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Application {
struct Preferences;
}
namespace Meeting {
class MeetingEvents;
}
namespace rz::meeting {
class MeetingVoIPFeature;
}

namespace Audio {

// The microphone and the speaker: the lists the user chooses from, each headed by "Same as System" (follow the
// system's default), the remembered choice with its fallback to the default while the chosen device is absent,
// the system volumes, the level checks and the voice options, applied to the current session's voice feature.
// Devices are named by their display names throughout. Main thread only; always owned by a shared pointer.
class AudioDevicesController : public rz::VoIPNotificationsNullDelegate,
                               public std::enable_shared_from_this<AudioDevicesController>,
                               public Controllers::WithStateChangedSignal,
                               public Devices::DevicesMonitorListener,
                               public IAudioDevicesController {
public:
    // Each member may be empty: it then answers nothing (no session, no devices, a granted permission, no stored
    // choice, no meeting).
    struct Environment {
        // The current session's voice feature, asked anew for each operation; null without a session.
        std::function<rz::meeting::MeetingVoIPFeature*()> voip;
        std::function<std::shared_ptr<Devices::DevicesMonitor>()> monitor;
        // The microphone permission now, without asking.
        std::function<bool()> permissionGranted;
        // Asks for the microphone permission, with the dialog when it is missing; a later system answer goes to
        // the callback on any thread.
        std::function<bool(std::function<void(bool)>)> checkPermission;
        std::function<void()> openPrivacySettings;
        // The live preferences record, written by its own controller; null keeps the defaults and stores nothing.
        std::function<Application::Preferences*()> preferences;
        // The meeting's audio: a computer-audio call is in progress; the user is muted.
        std::function<bool()> audioCallInProgress;
        std::function<bool()> muted;
        // Null: the process's adaptors.
        Meeting::MeetingEvents* events = nullptr;
        // Where the events for the pages go (the state-changed one too); empty: the UI host.
        std::function<void(const std::string&)> uiEvent;
    };
// The environment's members, once, for the wiring's checks.
#define CVN_AUDIO_DEVICES_ENVIRONMENT_MEMBERS(X) \
    X(voip)                                      \
    X(monitor)                                   \
    X(permissionGranted)                         \
    X(checkPermission)                           \
    X(openPrivacySettings)                       \
    X(preferences)                               \
    X(audioCallInProgress)                       \
    X(muted)                                     \
    X(events)                                    \
    X(uiEvent)

    static const std::string SameAsSystem;

    AudioDevicesController();
    explicit AudioDevicesController(Environment env);
    ~AudioDevicesController() override;
    AudioDevicesController(const AudioDevicesController&) = delete;
    AudioDevicesController& operator=(const AudioDevicesController&) = delete;

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    virtual void start();
    virtual void stop();

    State getState() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const State& state() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    void setPlayoutDevice(const std::string& name) override;
    void setRecordDevice(const std::string& name) override;
    void applyPlayoutDevice();
    void applyRecordDevice();
    void applyDevices();
    void setPlayoutDeviceVolume(uint32_t volume) override;
    void setRecordDeviceVolume(uint32_t volume) override;
    void applyCustomVolume();
    void setAutoAdjustLevel(bool on) override;
    void setKrispEnabled(bool on) override;
    bool getKrispEnabled() override;
    void enablePtt(bool on) override;
    void enableAuxEvents(bool on) override;
    void checkRecordDevice(bool notify) override;
    void checkPlayoutDevice(bool notify) override;
    void openSystemPreferences() override;
    // Any thread: the answer is taken to the main thread.
    void onPermissionsChanged(bool granted);
    // The speaker chosen in the settings, or the system's while the choice follows the system.
    std::string getDefaultPlayoutDevice() const;

    // Keeps list as "Same as System" followed by devices, or empty; true when it changed.
    static bool mergeDeviceList(std::vector<std::string>& list, const std::vector<std::string>& devices);

    void loadPreferences();
    void savePreferences();

    // The device whose volume the user set, and that volume.
    const std::string& customMicDeviceForTesting() const { return m_customMicDevice; }
    uint32_t customMicVolumeForTesting() const { return m_customMicVolume; }

    void voipSpeechLevelsUpdated(unsigned int recordLevel, unsigned int playoutLevel) override;
    void voipPlayoutDeviceChecked(int code, unsigned int level, bool finished) override;
    void voipRecordDeviceChecked(int code, unsigned int level) override;
    void onAudioDevicesChanged() override;
    void onAudioDeviceVolumeChanged(std::string name, bool input) override;

private:
    rz::meeting::MeetingVoIPFeature* sdkVoIP() const;
    Meeting::MeetingEvents& events() const;
    void stopRecordDeviceCheck();
    void stopPlayoutDeviceCheck();
    // The side's target: its current device, or the default's name while that is "Same as System".
    std::string playoutTarget() const;
    std::string recordTarget() const;
    void changed();
    void send(const std::string& event);

    const Environment m_env;
    State m_state;
    bool m_krispEnabled = true;
    std::string m_preferredPlayoutDevice = SameAsSystem;
    std::string m_preferredRecordDevice = SameAsSystem;
    std::string m_defaultPlayoutDevice;
    std::string m_defaultRecordDevice;
    std::string m_customMicDevice;
    uint32_t m_customMicVolume = 0;
    bool m_audioRemember = false;
    bool m_auxEventsEnabled = false;
    bool m_devicesInitialized = false;
    std::shared_ptr<Devices::DevicesMonitor> m_monitor;  // Held from start to stop.
};

// The process's controller, as the start-up controller started it; null before it starts and after it stops.
std::shared_ptr<AudioDevicesController> getAudioDevicesController();
void setAudioDevicesController(std::shared_ptr<AudioDevicesController> controller);

}  // namespace Audio
