#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/Start/ConferenceStartInput.h"

#include <boost/variant/static_visitor.hpp>

#include <memory>
#include <string>

namespace Meeting {

class IMeetingController;
struct PostMeetingPopupServices;

// Enters the meeting again the way it was entered. The results of the starts are not looked at.
class RejoinConference : public boost::static_visitor<void> {
public:
    explicit RejoinConference(IMeetingController& meetings) : m_meetings(meetings) {}
    void operator()(const std::shared_ptr<web::Subscription>& subscription) const;
    void operator()(const JoinCredentials& credentials) const;
    void operator()(const HostCredentials& credentials) const;
    void operator()(const PeerMeetingCredentials& credentials) const;
    void operator()(Team::TeamChat* chat) const;

private:
    IMeetingController& m_meetings;
};

// Why the meeting ended when it did not end the ordinary way, with "report" and "try-again". Main thread only.
class MeetingEndedPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<MeetingEndedPopup> {
public:
    MeetingEndedPopup(IPostMeetingPopupControl* control, const ConferenceStartInput& credentials,
                      std::shared_ptr<const PostMeetingPopupServices> services);

    // May be asked twice; what it found stays for display().
    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;
    void rejoinConference();

    bool unexpected = false;
    std::string message;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    ConferenceStartInput m_credentials;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
};

}  // namespace Meeting
