#pragma once
#include "Meeting/InMeetingBubble/IInMeetingBubbleController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace async {
class deferTask;
}
namespace web {
struct Subscription;
}

namespace Meeting {

class IAudioController;
class IVideoCallController;
namespace Attendee {
class AttendeeManager;
class ConferenceLobbyController;
}  // namespace Attendee

// The hint bubbles beside the meeting toolbar's buttons ("meeting-bubble-change"): the mute and video hints of
// the pre-join lobby, which end for good once it hides; the Q&A hint when Q&A has just been switched on; the host's
// waiting-list hint naming who waits; and the host's security-code hint, shown once for 10 s after the lobby first
// hides. The real work starts when the meeting controller first says the meeting started. Main thread only;
// shared-owned by the conference.
class InMeetingBubbleController final : public IInMeetingBubbleController,
                                        public Controllers::WithStateChangedSignal,
                                        public std::enable_shared_from_this<InMeetingBubbleController> {
public:
    static constexpr uint32_t kSecurityCodeBubbleMs = 10000;

    InMeetingBubbleController();
    ~InMeetingBubbleController();
    InMeetingBubbleController(const InMeetingBubbleController&) = delete;
    InMeetingBubbleController& operator=(const InMeetingBubbleController&) = delete;

    void startup(bool host, std::shared_ptr<web::Subscription> subscription);
    // Cuts every connection and the timer; the state stays as it is and nothing is announced.
    void shutdown();
    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }

    const State& getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    void action(BubbleType type, BubbleAction action) override;

private:
    void onMeetingStatusChanged(bool started);
    void onLobbyVisibilityChanged(bool shown);
    void onAttendeesCounterChanged();
    void onConferenceAttendeeChanged(rz::types::SessionId id, int32_t reason);
    void onAudioCallStateChanged();
    void onVideoCallStateChanged();
    void onConferenceLobbyChanged();
    void onSecurityCodeTimeout();
    void enableVideoWatcher(bool on);
    bool applySecurityCodeBubble();
    bool checkWaitingList();
    void applyQA();
    void applyVideoRule();
    void applyWaitingListRule();
    // The video flags from the video call controller's state; true when either changed.
    bool readVideo();
    void cancelTimer();

    State m_state;
    bool m_started = false;
    std::shared_ptr<Attendee::AttendeeManager> m_attendees;
    std::shared_ptr<IAudioController> m_audio;
    std::shared_ptr<IVideoCallController> m_videoCall;
    std::shared_ptr<Attendee::ConferenceLobbyController> m_conferenceLobby;
    boost::signals2::connection m_meetingStatusConnection;
    boost::signals2::connection m_lobbyVisibilityConnection;
    boost::signals2::connection m_attendeesCounterConnection;
    boost::signals2::connection m_attendeeChangedConnection;
    boost::signals2::connection m_audioStateConnection;
    boost::signals2::connection m_videoCallConnection;
    boost::signals2::connection m_conferenceLobbyConnection;
    bool m_isHost = false;
    bool m_securityCodeRequired = false;
    bool m_selfHost = false;
    bool m_lobbyShown = false;
    bool m_audioBubbleDone = false;
    bool m_securityCodeDone = false;
    bool m_mutedNotStrict = false;
    int32_t m_qaState = 0;
    bool m_qaJustEnabled = false;
    bool m_videoWatcherEnabled = false;
    bool m_videoAllowed = false;
    bool m_selfVideoStarted = false;
    unsigned m_videoPresenters = 0;
    std::set<rz::types::SessionId> m_waitingAttendees;
    std::shared_ptr<async::deferTask> m_securityCodeTimer;
};

}  // namespace Meeting
