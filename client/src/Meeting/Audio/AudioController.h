#pragma once

#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Audio/AudioSession.h"
#include "Meeting/Audio/IAudioController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Notifications {
struct Notification;
}

namespace Meeting {

class ILobbyController;
class IMeetingController;
class MeetingEvents;
class SessionStateSummary;
class ISoundSharingController;

namespace Attendee {
class ConferenceAttendee;
}

// The local user's audio in the current meeting: the computer-audio call, the line's mute and who set it, the
// question of a Q&A session, the soft mute while sound is shared and the hold-to-talk unmute. Made by the
// conference once its session has started; main thread only.
class AudioController final : public std::enable_shared_from_this<AudioController>,
                              public Controllers::WithStateChangedSignal,
                              public IAudioController,
                              private rz::SessionNotificationsNullDelegate,
                              private rz::BundledAttendeeNotificationsNullDelegate,
                              private rz::VoIPNotificationsNullDelegate {
public:
    struct State {
        enum class Mode : int32_t { Audio = 0, Mute = 1 };
        enum class QAState : int32_t { None = 0, Enabled = 1, Active = 2 };
        using SoftMute = IAudioController::SoftMute;

        Mode mode = Mode::Audio;
        bool audioCallStarted = false;
        bool audioCallInProgress = false;
        bool welcomeInProgress = false;
        bool soundSharingStarted = false;
        bool muted = false;
        bool mutedStrict = false;
        bool muteInProgress = false;
        QAState qaState = QAState::None;
        SoftMute softMuteMode = SoftMute::Microphone;
        SoftMute softMuteState = SoftMute::None;
        bool dialoutInProgress = false;
        bool temporarilyUnmuted = false;

        // The pages' record, keys in their fixed order, enumerations as texts.
        sciter::value toScript() const;
    };

    static const char* toString(State::Mode mode);
    static const char* toString(State::QAState state);
    static const char* toString(State::SoftMute mode);
    // Exact "microphone", "soundsharing" or "all"; anything else reads as no soft mute.
    static State::SoftMute softMuteFromString(const std::string& text);

    using SdkAttendee = AudioSessionAttendee;
    using Session = AudioSession;

    // Where the controller finds its collaborators. An empty function, or one that answers nothing, is a
    // collaborator that is not there.
    struct Env {
        std::function<std::shared_ptr<Session>()> session;
        std::function<std::shared_ptr<IMeetingController>()> meetingController;
        std::function<std::shared_ptr<ILobbyController>()> lobby;
        std::function<std::shared_ptr<Attendee::IAttendeeManager>()> attendeeManager;
        // The dial-out to the user's own telephone is under way, and its change signal.
        std::function<bool()> dialoutProgress;
        std::function<boost::signals2::connection(std::function<void()>)> connectDialoutChanged;
        // Checks the microphone permission and offers the system settings when it is missing.
        std::function<bool()> microphonePermission;
        // The "temp_unmute_enabled" preference.
        std::function<bool()> temporaryUnmuteEnabled;
        std::function<void(const std::string& action, const std::string& label)> trackEnterMeeting;
        std::function<void(const std::string& action, const std::string& label, const std::string& value)>
            trackInMeeting;
        std::function<void(Notifications::Notification&&)> showNotification;
        std::function<void()> applyDevices;
        std::function<void()> applyCustomVolume;
        // Null: the process's adaptors.
        MeetingEvents* events = nullptr;
    };
// The environment's members, once, for the wiring's walk.
#define CVN_AUDIO_ENVIRONMENT_MEMBERS(X) \
    X(session)                           \
    X(meetingController)                 \
    X(lobby)                             \
    X(attendeeManager)                   \
    X(dialoutProgress)                   \
    X(connectDialoutChanged)             \
    X(microphonePermission)              \
    X(temporaryUnmuteEnabled)            \
    X(trackEnterMeeting)                 \
    X(trackInMeeting)                    \
    X(showNotification)                  \
    X(applyDevices)                      \
    X(applyCustomVolume)                 \
    X(events)

    // mediaFlags: the local attendee's media; bit 0 set means the computer-audio call is already up.
    static std::shared_ptr<AudioController> create(uint32_t mediaFlags, Env env);
    ~AudioController();
    AudioController(const AudioController&) = delete;
    AudioController& operator=(const AudioController&) = delete;

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    sciter::value scriptState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.toScript();
    }
    StateView stateView() const override {
        CVN_DCHECK_MAIN_THREAD();
        return {m_state.audioCallStarted, m_state.muted, m_state.mutedStrict, static_cast<int32_t>(m_state.qaState)};
    }

    void startAudioCall(bool withLobby) override;
    void stopAudioCall() override;
    bool checkMicrophonePermission() override;
    void toggleMuteSelf() override;
    void toggleTemporarilyUnmute() override;
    bool isTemporarilyUnmuteAllowed() override;
    void setSoftMuteMode(State::SoftMute mode) override;
    bool isAudioCall() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.audioCallStarted;
    }
    bool isBundled() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_bundling;
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return stateChanged.connect(std::move(slot));
    }

    // The session state summary's notices, as it kept them.
    std::shared_ptr<SessionStateSummary> getSessionStateSummary() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_summary;
    }

private:
    AudioController(uint32_t mediaFlags, Env env);
    void initialize(uint32_t mediaFlags);

    void sessionQAModeChanged(bool on) override;
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeLeft(const rz::types::SessionId& id) override;
    void onAttendeeAssociate(const rz::types::SessionId& id, const rz::types::AudioKey& key) override;
    void voipStarted() override;
    void voipStartFailed() override;
    void voipStopped() override;
    void voipStopFailed() override;
    void voipWelcomePlayed() override;

    bool toggleMuteSelfImpl(bool withPrompt);
    bool muteSelf(bool withPrompt);
    void trackMicToggleEvent();
    void convertMuteMode(bool toSoftMute);
    void commitMute(bool notify);
    void commitSoftMute();
    std::shared_ptr<Attendee::ConferenceAttendee> getSelf();
    std::shared_ptr<SdkAttendee> sdkGetSelf();
    std::shared_ptr<Session> getSDKVoIP();
    bool isHost();

    void onMeetingStatusChanged(bool active);
    void onLobbyVisibilityChanged(bool visible);
    void onDialoutChanged();
    void onAttendeeChanged(rz::types::SessionId id, Attendee::ChangedReason reason);
    void onAttendeeMuteChanged();
    void onAttendeeBundleChanged(bool notify);
    void onSoundSharingStateChanged();

    // True when the mode changed.
    bool recomputeMode();
    bool softMuted() const { return m_state.softMuteState != State::SoftMute::None; }
    void notify() { notifyStateChanged(true); }
    MeetingEvents& events();

    Env m_env;
    State m_state;
    rz::types::SessionId m_selfId;
    bool m_bundling = false;
    bool m_lobbyVisible = false;
    bool m_qaMode = false;
    bool m_muteActual = false;
    bool m_muteStrict = false;
    bool m_mutedByHost = false;
    bool m_pendingTemporaryToggle = false;
    std::shared_ptr<SessionStateSummary> m_summary;
    std::shared_ptr<ISoundSharingController> m_soundSharing;
    boost::signals2::scoped_connection m_lobbyConnection;
    boost::signals2::scoped_connection m_meetingStatusConnection;
    boost::signals2::scoped_connection m_dialoutConnection;
    boost::signals2::scoped_connection m_attendeeConnection;
    boost::signals2::scoped_connection m_soundSharingConnection;
};

}  // namespace Meeting
