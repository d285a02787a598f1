#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Meeting {

// "2026-Dec-05" for that day.
std::string formatPopupDate(const PostMeetingPopupServices::Date& date);
// The date of such a text; none when it is not one.
std::optional<PostMeetingPopupServices::Date> parsePopupDate(const std::string& text);

// Today's local date as text; throws std::runtime_error when the local time cannot be had.
std::string getCurrentDate(const PostMeetingPopupServices& services);

// How the meeting went: a positive answer may lead to the contribution offer (at most every three days), a negative
// one to the feedback form and a thank-you; the answers are posted to the service. It never applies, so it is shown
// only when displayed directly. Main thread only.
class SurveyPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<SurveyPopup> {
public:
    SurveyPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                std::shared_ptr<const PostMeetingPopupServices> services);

    // Takes the conference's and the own call's numbers; answers false.
    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;
    // Each posts one answer and, once the request has ended, clears the busy state and moves on.
    void sendPositiveFeedback();
    void sendNegativeFeedback(Feedback& feedback);
    // No paid rate, and the offer not shown in the last three days. A stored date or a today that cannot be read
    // counts as never shown.
    bool canShowPWYC() const;

    uint32_t conferenceId = 0;
    uint32_t callId = 0;

private:
    void onSurveyAnswer(const std::string& answer);
    void send(Feedback feedback, bool positive);

    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    bool m_isHost;
};

}  // namespace Meeting
