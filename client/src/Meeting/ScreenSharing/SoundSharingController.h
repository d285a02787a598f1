#pragma once

#include "Meeting/Audio/IAudioController.h"
#include "Meeting/ScreenSharing/ISoundSharingController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <string>

namespace rz::meeting {
class MeetingVoIPFeature;
}

namespace Meeting {

// Sharing the computer's sound with the meeting ("meeting-screensharing-sound-change"): offered while the
// computer-audio call runs, through the virtual output device, which may have to be installed first. Main thread
// only; a controller made without a device, or on a system without one, stays unsupported and does nothing.
class SoundSharingController : public ISoundSharingController,
                               public Controllers::WithStateChangedSignal,
                               public std::enable_shared_from_this<SoundSharingController> {
public:
    // What the controller reaches outside itself; an empty entry is one that is not there.
    struct Services {
        std::function<bool()> deviceSupported;
        std::function<bool()> deviceInstalled;
        std::function<void()> installDevice;
        // Follows the device's states until the returned token goes.
        std::function<std::shared_ptr<void>(std::function<void(int state)>)> followDevice;
        // The active session's VoIP feature, or null.
        std::function<rz::meeting::MeetingVoIPFeature*()> voip;
        // The meeting controller's status signal: true when a meeting started, false when it ended.
        std::function<boost::signals2::connection(std::function<void(bool)>)> connectMeetingStatus;
        // The meeting's audio controller, or null.
        std::function<IAudioController*()> audio;
        // Tells the share selection that sound sharing starts disabled.
        std::function<void()> setInitialSoundSharingDisabled;
        // A user notification with sound and no title.
        std::function<void(const std::string& text)> notifyUser;
    };

    SoundSharingController();
    explicit SoundSharingController(Services services);
    virtual ~SoundSharingController();

    virtual void startup() { CVN_DCHECK_MAIN_THREAD(); }
    virtual void shutdown() { CVN_DCHECK_MAIN_THREAD(); }
    bool isInstalled() override;
    void install() override;
    virtual void onSoundSharingDeviceStateChanged(int state);

    const State& getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override;
    boost::signals2::connection connectDeviceState(std::function<void(int state)> slot) override;
    // With the presentation: starts (true) or ends (false) sharing the sound; pauses and resumes with it.
    virtual void startSharing(bool on);
    virtual void pauseSharing(bool on);
    void onMeetingStatusChanged(bool started);
    void onAudioStateChanged();

    // Repeats every state the device reports.
    boost::signals2::signal<void(int state)> deviceStateChanged;

protected:
    // For tests: a state as if the controller had reached it; fires the change signal alone.
    void setState(const State& state) {
        m_state = state;
        stateChanged();
    }

private:
    void applyState();
    void notify() { notifyStateChanged(true); }

    Services m_services;
    State m_state;
    std::shared_ptr<void> m_deviceToken;
    boost::signals2::scoped_connection m_meetingConnection;
    boost::signals2::scoped_connection m_audioConnection;
};

}  // namespace Meeting
