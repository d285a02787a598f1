#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Meeting {

class IMeetingControl;

// Kept by the meeting object; the controller reads it and never writes it.
enum MeetingState : int32_t { Idle = 0, Starting = 1, InMeeting = 2, Stopping = 3 };

// Start options handed from the entry points to the meeting's start.
struct MeetingStartRequest {
    bool replaceCurrent = true;
    bool skipLobby = false;
    bool startVideo = false;
    bool welcomePrompt = true;
    bool joinedOwnMeeting = false;
};

// A stop request: who asks (kind), how (flags) and what follows once the meeting has ended (target: a meeting
// number, a telephone number or a chat id).
struct StopMeeting {
    // Who asks, and so what follows once the meeting has ended.
    enum Kind : int32_t {
        KindScript = 0,           // the meeting page's script object; no follow-up
        KindWindowClose = 1,      // the main window's close request; no follow-up
        KindMenu = 2,             // a meeting command of the application menu; no follow-up
        KindJoinMeeting = 3,      // then join the meeting number in target
        KindPhoneCall = 4,        // then call the telephone number in target
        KindSignOut = 5,          // then sign out
        KindAcceptChatCall = 6,   // then accept the chat call whose id is target
        KindStartChatCall = 7,    // then place the chat call whose id is target
        KindReplacedOrEnded = 8,  // replaced by another meeting, or ended by the client itself; no follow-up
    };

    enum Flags : uint32_t {
        PlainLeave = 0x1,
        CallerExtra = 0x2,
        WindowCloses = 0x4,
        ApplicationCloses = 0x8,
        NeverEndForOthers = 0x10,
        CloseSecondArgument = 0x20,
        FollowUpSkipLobby = 0x40,
        FollowUpStartVideo = 0x80,
        SignOutAfter = 0x100,
        // Nobody is there to answer (the desktop asked the application to quit): no question, no wait for the
        // post-meeting popups, and the meeting never ends for the others.
        Unattended = 0x200,
    };

    int32_t kind = KindScript;
    uint32_t flags = 0;
    std::string target;
};

// Every meeting object. Main thread only.
class IMeeting {
public:
    // What getType answers.
    enum Type : int { TypeConference = 0, TypeChatCall = 1, TypeSoftPhone = 2 };

    explicit IMeeting(IMeetingControl* meetingControl = nullptr) : control(meetingControl) {}
    virtual ~IMeeting() = default;

    virtual int getType() = 0;
    virtual void start(std::optional<MeetingStartRequest>) {}
    virtual bool canStop() { return true; }
    virtual void stop(StopMeeting) {}
    virtual bool isHost() { return false; }
    // Bit 0: the audio medium is connected.
    virtual uint32_t getMediaFlags() { return 0; }

    // The user's own session id; empty until the session has started.
    virtual rz::types::SessionId getSessionId() { return clientId; }

    // The only writer of `state`; logs the change and tells nobody: whoever changes it tells the controller.
    void setState(MeetingState newState);

    rz::types::SessionId clientId;
    std::string pin;
    MeetingState state = Idle;
    // The meeting controller; it makes the meeting and outlives it.
    IMeetingControl* control = nullptr;
};

}  // namespace Meeting
