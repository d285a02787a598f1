#pragma once

#include "Phone/Call/Call.h"
#include "Phone/IPhoneController.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace SPC {
class ACall;
}

namespace Phone {

class PhoneCall;

// Where the user's own meeting is dialled in.
struct MyMeetingAddress {
    std::string number;
    std::string accessCode;
};

// The owner of the calls: receives their reports. Main thread only.
class ICallHost {
public:
    // The call is over for the UI (its end, or an incoming call answered elsewhere).
    virtual void onCallComplete(std::shared_ptr<PhoneCall> call) = 0;
    // An incoming call that this user accepted is established.
    virtual void onIncomingCallEstablished(std::shared_ptr<PhoneCall> call) = 0;
    // An outgoing call reached "started" or "ringing".
    virtual void onOutgoingCallEstablished(std::shared_ptr<PhoneCall> call) = 0;
    // Talking began.
    virtual void onCallStarted() = 0;
    // An outgoing call failed to start; the reason is the service's finish reason.
    virtual void onCallStartError(const std::string& reason) = 0;

protected:
    ~ICallHost() = default;
};

// What a call reaches outside itself; every member may be empty. Main thread only.
struct CallServices {
    std::function<void(Sound, bool loop)> play;
    std::function<void()> stopPlay;
    // 0 none, 1 starting, 2 or more running; empty: 0.
    std::function<int()> meetingState;
    std::function<bool()> inConference;
    // The meeting controller is handing over to a meeting that waits to start; empty: never.
    std::function<bool()> meetingSwitching;
    std::function<bool()> allowAcceptIncomingCalls;
    std::function<bool()> loggedIn;
    std::function<void()> showMainWindow;
    // Starts the meeting session that carries the call's audio.
    std::function<bool(std::shared_ptr<Call>)> startCallMeeting;
    // Stops the call meeting when it carries the call of that id.
    std::function<void(uint64_t callId)> stopCallMeeting;
    // Joins the far end's meeting by its dial-in number and access code.
    std::function<void(const std::string& phone, const std::string& accessCode)> joinPeerMeeting;
    // The user's own meeting (that of the conference the user is in, when it has a plan); none without the
    // account's subscription.
    std::function<std::optional<MyMeetingAddress>()> myMeeting;
    // Starts the user's own meeting with the user as host.
    std::function<void()> hostMyMeeting;
    // The phone's current call, or null.
    std::function<std::shared_ptr<PhoneCall>()> currentCall;
    // Reports each attendee that joins the meeting session, with whether it has audio, while the returned holder
    // lives.
    std::function<std::shared_ptr<void>(std::function<void(bool withAudio)>)> watchAttendees;
    // The phone contact's display name for the number; empty: no contact.
    std::function<std::string(const std::string& number)> contactName;
    std::function<std::chrono::system_clock::time_point()> now;
    // Kept while any call lives: the library call's network side ends on the io context this holds.
    std::shared_ptr<void> ioContext;
};

// The reasons of calls that end here rather than on the service's word: the service stayed away, or the user hung
// up while it was away.
inline constexpr const char* kServiceLost = "service-lost";
inline constexpr const char* kHungUpHere = "canceled";

enum CallContext : uint32_t { CONTEXT_MEETING = 1, CONTEXT_CALL = 2 };
enum AcceptType : int32_t { ACCEPT_ANSWER = 1, ACCEPT_LEAVE_MEETING = 2, ACCEPT_MERGE = 4 };

struct IncomingCallOptions {
    uint32_t context = CONTEXT_MEETING;
    int32_t acceptType = ACCEPT_ANSWER;
};

// One softphone call of the service as the application shows it: its texts and timer, the meeting session that
// carries its audio and the tones of its life. Always owned by a shared pointer; main thread only.
class PhoneCall : public Call, public std::enable_shared_from_this<PhoneCall> {
public:
    // The library's call statuses and directions.
    enum Status : int32_t { Unknown = 0, New = 1, Started = 2, Ringing = 3, Established = 4, Finished = 6 };

    // Takes a reference to the library call, released by the destructor.
    PhoneCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services);
    ~PhoneCall() override;
    PhoneCall(const PhoneCall&) = delete;
    PhoneCall& operator=(const PhoneCall&) = delete;

    void setupNames();

    uint64_t id() const override;
    bool isIncoming() const;
    bool isOutgoing() const;
    bool isAlive() const override;
    bool isStarted() const { return m_started; }
    int32_t status() const;
    std::string remoteNumber() const override { return m_number; }
    std::string remoteName() const override { return m_name; }
    const std::string& remoteNumberFormatted() const { return m_formattedNumber; }
    // The main line and the second line the pages show.
    const std::pair<std::string, std::string>& getNames() const { return m_names; }
    // "mm:ss", from an hour on "hh:mm:ss"; "00:00" before the timer runs.
    std::string getDurationFormatted() const;
    std::pair<std::string, std::string> getMeetingCredentials() const override;
    bool shouldDisplpayPostCallPopup() const;
    // The reason the call finished with; empty while it goes on.
    const std::string& finishReason() const { return m_finishReason; }

    // The host is going: the call reports to nobody from now on.
    void forgetHost() { m_host = nullptr; }
    void callStarted();
    void drop() override;
    void dropFromUI();
    void joinMeeting();
    void stopThisMeetingSession();
    // Hands the call over to the user's own meeting; with detach the library lets go of it.
    void moveToMyMeeting(bool detach);
    // Moves this call, and the other one when given, into the user's own meeting and starts that meeting as host.
    // False without the account's subscription.
    bool joinMyMeetingAndMergeCalls(std::shared_ptr<PhoneCall> other);
    // Completes the call and follows the far end into its meeting.
    bool joinToPeerMeeting(const std::string& phone, const std::string& accessCode);
    // Runs once: the call's end for its host and the end-of-talk tone.
    void processCallComplete();

    void onMeetingSessionStartResult(bool ok) override;
    void onMeetingSessionComplete() override;
    // An attendee joined the call's meeting session; the second one with audio starts the talk.
    void onAttendeeJoined(bool withAudio);

    // The library call changed; true when the change was fully handled.
    virtual bool onSPC_CallChanged();
    void onSPC_CallFinished(const std::string& reason);

protected:
    // Stops following the meeting's attendees.
    virtual void onBeforeComplete();
    // The service's word that the call is established reaches both ends at the same moment: the first one starts
    // the timer afresh, so that both ends count from it, however their meeting sessions fill.
    void countFromEstablished();
    void play(Sound sound, bool loop) const;
    void stopPlay() const;
    int meetingState() const;

    SPC::ACall* const m_spcCall;
    ICallHost* m_host;
    const std::shared_ptr<const CallServices> m_services;
    bool m_timerStarted = false;
    std::chrono::system_clock::time_point m_startTime;
    bool m_inMeetingSession = false;
    bool m_started = false;
    bool m_dropped = false;
    bool m_droppedFromUI = false;
    bool m_startErrorReported = false;
    bool m_movedToMyMeeting = false;
    bool m_completed = false;
    bool m_establishedSeen = false;
    uint32_t m_audioAttendees = 0;
    // Held from the join until talking begins or the call completes.
    std::shared_ptr<void> m_attendeeWatch;
    std::string m_number;
    std::string m_name;
    std::string m_formattedNumber;
    std::string m_finishReason;
    std::pair<std::string, std::string> m_names;
};

// A call that rings at the user.
class IncomingCall final : public PhoneCall {
public:
    IncomingCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services);

    const IncomingCallOptions& getOptions() const { return m_options; }
    bool isSilent() const { return m_silent; }
    bool isBlocked() const { return m_blocked; }
    // False when the type does not fit the meeting state.
    bool accept(int32_t type);
    bool decline();

    bool onSPC_CallChanged() override;

private:
    void setupIncomingCall();
    void answer();
    void onBeforeComplete() override;

    IncomingCallOptions m_options;
    bool m_silent = false;
    bool m_blocked = false;
};

// A call the user places.
class OutgoingCall final : public PhoneCall {
public:
    OutgoingCall(SPC::ACall* call, ICallHost* host, std::shared_ptr<const CallServices> services);

    bool onSPC_CallChanged() override;

private:
    void onBeforeComplete() override;
};

}  // namespace Phone
