/*
 * Decides whether a meeting's end needs explaining, shows the reason in a box and can enter the
 * meeting again. calcShouldDisplay() leaves its findings in unexpected and message, and display()
 * picks the box type from them, so it has to run first. The "try-again" answer leads to
 * rejoinConference(), which sends the stored credentials through RejoinConference to the start
 * call that fits their type.
 */
#include "Meeting/PostMeetingPopup/impl/MeetingEndedPopup.h"

#include "Meeting/IMeetingController.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "Teamchat/TeamChat.h"
#include "Utils/Messages/ErrorMessages.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/variant/apply_visitor.hpp>

#include <utility>

namespace Meeting {

// The variant's current type selects the overload, so a type added to ConferenceStartInput needs
// one here before apply_visitor compiles.
void RejoinConference::operator()(const std::shared_ptr<web::Subscription>& subscription) const {
    m_meetings.hostConference(subscription, std::nullopt);
}

void RejoinConference::operator()(const JoinCredentials& credentials) const {
    m_meetings.joinConference(credentials, std::nullopt);
}

void RejoinConference::operator()(const HostCredentials& credentials) const { m_meetings.hostConference(credentials); }

void RejoinConference::operator()(const PeerMeetingCredentials& credentials) const {
    m_meetings.joinConference(credentials);
}

void RejoinConference::operator()(Team::TeamChat* chat) const {
    // The null test has to precede callInfo(); a null chat therefore takes the start branch.
    if (chat != nullptr && chat->callInfo()) {
        m_meetings.joinChatCall(chat, false, false);
    } else {
        m_meetings.startChatCall(chat, false, false);
    }
}

MeetingEndedPopup::MeetingEndedPopup(IPostMeetingPopupControl* control, const ConferenceStartInput& credentials,
                                     std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_credentials(credentials), m_services(std::move(services)) {}

bool MeetingEndedPopup::calcShouldDisplay(const MeetingCompleteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // This reason is the one LimitedUpgradePopup answers to, so the two popups do not both apply.
    if (info.endReason == "conference dropped by time limit") return false;
    if (info.endNotification == SessionEnded || info.stopRequested) return false;
    if (info.endNotification == TerminatedWithoutReason) {
        unexpected = true;
        message = Validation::mapSessionTerminationMessage("terminated");
        return true;
    }
    message = Validation::mapSessionTerminationMessage(info.endReason);
    // A reason without a mapped text counts as unexpected and gets the "terminated" text instead
    // of an empty box.
    if (message.empty()) unexpected = true;
    if (unexpected) message = Validation::mapSessionTerminationMessage("terminated");
    return true;
}

void MeetingEndedPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    const auto& s = *m_services;
    PopupBox box;
    if (unexpected) {
        box.type = PopupBoxType::meeting_unexpected_termination;
    } else {
        const std::string ended = s.translate ? s.translate("The meeting has ended") : "The meeting has ended";
        // The test is on the translated wording, so message must equal the translation exactly for
        // the box to be the auto-closing one.
        box.type = message == ended ? PopupBoxType::meeting_ended_auto_close : PopupBoxType::common;
    }
    box.title = s.displayName;
    box.message = message;
    box.answer = [self](const std::string& answer) {
        // This may release the last reference to the controller, so m_control must not be used
        // afterwards. The captured self keeps the popup and its services alive for the rest.
        self->m_control->displayNext();
        if (answer == "report") {
            if (self->m_services->showReportIssue) self->m_services->showReportIssue();
        } else if (answer == "try-again") {
            self->rejoinConference();
        }
    };
    if (s.showBox) s.showBox(std::move(box));
}

void MeetingEndedPopup::rejoinConference() {
    CVN_DCHECK_MAIN_THREAD();
    const auto meetings = m_services->meetingController ? m_services->meetingController() : nullptr;
    // The visitor holds a reference, so a missing controller has to be caught before it is built.
    if (!meetings) return;
    boost::apply_visitor(RejoinConference(*meetings), m_credentials);
}

}  // namespace Meeting
