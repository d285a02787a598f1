#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

namespace rz {
class MeetingAttendee;
class MeetingClientSession;
}  // namespace rz

namespace rz::meeting {

// The public attendee object. Reads answer from the attendee's stored record as it is when asked; requests are
// handed to the SDK thread and their outcome comes back as attendee notifications. A request once the meeting has
// gone does nothing. Any thread.
class MeetingAttendeeProxy {
public:
    // Without a session (null) the object only reads.
    MeetingAttendeeProxy(boost::shared_ptr<MeetingAttendee> record, boost::weak_ptr<MeetingClientSession> session);
    ~MeetingAttendeeProxy();

    types::SessionId getId() const;
    std::string getName() const;
    unsigned getMediaFlags() const;
    unsigned getExtraRole() const;
    types::CallRole getRole() const;
    bool isLocalAttendee() const;
    bool hasQARequest() const;
    // The attendee's computer-audio and telephone legs form one participant.
    bool hasBundling() const;

    void qaRequest(bool request);
    // With the prompt flag the conference tells the own line of the change by voice; another attendee's mute
    // has no prompt.
    void muteWithPrompt(bool prompt);
    void unmuteWithPrompt(bool prompt);
    // The host's decision on the attendee while it waits in the lobby; the conference tells everyone.
    void lobbyAdmit();
    void lobbyReject();

private:
    void mute(types::MutePolicy policy, bool prompt);

    const boost::shared_ptr<MeetingAttendee> m_record;
    const boost::weak_ptr<MeetingClientSession> m_session;
};

}  // namespace rz::meeting
