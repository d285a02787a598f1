#pragma once

#include "Meeting/Calls/IPhoneCallControls.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Meeting {
class MeetingEvents;
}
namespace rz::meeting {
class SoftphoneRecordingFeature;
}

namespace Phone {

// What the in-call controls read of the local participant.
struct SelfAttendee {
    bool hold = false;
    bool muted = false;
    uint32_t mediaFlags = 0;
};

// The call the recording names: its id and remote party.
struct RecordedCall {
    uint64_t id = 0;
    std::string number;
    std::string name;
};

// What the in-call controls reach: the meeting session and the application around it. The defaults go to the
// process's meeting session, account, notifications and screen. Main thread only.
struct InCallServices {
    // The participant while the session is active; empty otherwise.
    std::function<std::optional<SelfAttendee>(rz::types::SessionId)> self;
    // True while there is an active session.
    std::function<bool()> sessionActive;
    // Puts the participant on hold (true) or takes it off, without voice prompts.
    std::function<void(bool hold)> holdSelf;
    // Mutes (true) or unmutes the participant, without the prompt.
    std::function<void(rz::types::SessionId, bool mute)> muteSelf;
    // The session's softphone recording; null without an active session.
    std::function<rz::meeting::SoftphoneRecordingFeature*()> recording;
    // Whether both a recording and a playout device exist; empty: no audio devices controller to ask.
    std::function<std::optional<bool>()> audioDevicesPresent;
    std::function<bool()> loggedIn;
    // The phone's current call; empty without one.
    std::function<std::optional<RecordedCall>()> currentCall;
    // A desktop notification with the default sound.
    std::function<void(const std::string& text)> notify;
    // A modal box on the main window.
    std::function<void(const std::string& title, const std::string& text)> showModalBox;
    std::function<std::string(const std::string& text)> translate;
    // Null: the process's adaptors.
    Meeting::MeetingEvents* events = nullptr;

    static InCallServices defaults();
};

// Hold of the softphone call's participant. Owned by a shared pointer; main thread only.
class HoldController final : public IHoldController,
                             public Controllers::WithStateChangedSignal,
                             public rz::BundledAttendeeNotificationsNullDelegate,
                             public std::enable_shared_from_this<HoldController> {
public:
    explicit HoldController(std::shared_ptr<const InCallServices> services);
    ~HoldController() override;

    void start(rz::types::SessionId id);
    void stop();
    void initState();
    const State& getState() const override;
    void toggleHold() override;

    void onAttendeeHoldStateChanged(const rz::types::SessionId& id, bool self, bool moderator, bool hold) override;

private:
    const std::shared_ptr<const InCallServices> m_services;
    rz::types::SessionId m_sessionId;
    State m_state;
    // The other participants on hold now.
    std::vector<rz::types::SessionId> m_heldOthers;
};

// Mute of the softphone call's participant.
class MuteController final : public IMuteController,
                             public Controllers::WithStateChangedSignal,
                             public rz::BundledAttendeeNotificationsNullDelegate,
                             public std::enable_shared_from_this<MuteController> {
public:
    explicit MuteController(std::shared_ptr<const InCallServices> services);
    ~MuteController() override;

    void start(rz::types::SessionId id);
    void stop();
    void initState();
    const State& getState() const override;
    void toggleMute() override;

    void onAttendeeMuteStateChanged(const rz::types::SessionId& id, rz::types::MutePolicy self,
                                    rz::types::MutePolicy group, rz::types::MutePolicy moderator, bool muted) override;
    void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) override;

private:
    const std::shared_ptr<const InCallServices> m_services;
    rz::types::SessionId m_sessionId;
    State m_state;
};

// Recording of the softphone call on the service.
class RecordingController final : public IRecordingController,
                                  public Controllers::WithStateChangedSignal,
                                  public rz::SessionNotificationsNullDelegate,
                                  public std::enable_shared_from_this<RecordingController> {
public:
    explicit RecordingController(std::shared_ptr<const InCallServices> services);
    ~RecordingController() override;

    void start(rz::types::SessionId id);
    void stop();
    void initState();
    const State& getState() const override;
    void toggleRecording() override;

    void spcRecordingStarted(rz::types::SessionId id) override;
    void spcRecordingStartFailed(unsigned int code, const std::string& text) override;
    void spcRecordingStopped(rz::types::SessionId id) override;
    void spcRecordingStopFailed(unsigned int code, const std::string& text) override;
    void spcRecordingWarning(const std::string& text) override;

private:
    void changed();
    std::string tr(const std::string& text) const;
    void notify(const std::string& text) const;

    const std::shared_ptr<const InCallServices> m_services;
    rz::types::SessionId m_sessionId;
    State m_state;
};

}  // namespace Phone
