/*
 * Asks how the meeting went, turns the reply into follow-up boxes and posts the rating to the
 * application server. calcShouldDisplay notes the conference and call numbers that a post is
 * addressed with, so it has to run before either send method. display shows the first box, whose
 * callback runs onSurveyAnswer to choose between the contribution offer, the feedback form and the
 * next popup. Posting is a separate path: the two send methods start a TaskFeedback whose
 * completion moves the controller on. The date helpers keep the day of the last offer as text and
 * give its age in days.
 */
#include "Meeting/PostMeetingPopup/impl/SurveyPopup.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/PostMeetingPopup/impl/TaskFeedback.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace Meeting {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month has to be 1 to 12, since it indexes the table directly.
unsigned daysIn(int year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long dayNumber(const PostMeetingPopupServices::Date& d) {
    // The year is taken to start in March, so a leap day falls at its end and one formula fits the
    // month lengths. January and February therefore belong to the year before.
    const long long y = d.month <= 2 ? d.year - 1 : d.year;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (d.month + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + d.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: y 1969, era 4, yoe 369, doy 306, doe 135080, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Only role 1 sets m_isHost, so a cohost is tracked as a participant here.
const char* surveyRole(bool isHost) { return isHost ? "host" : "participant"; }

}  // namespace

std::string formatPopupDate(const PostMeetingPopupServices::Date& date) {
    char text[32];
    // A month out of range is written as Jan, which keeps the table index valid.
    const unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    std::snprintf(text, sizeof(text), "%04d-%s-%02u", date.year, kMonths[month - 1], date.day);
    return text;
}

std::optional<PostMeetingPopupServices::Date> parsePopupDate(const std::string& text) {
    // "YYYY-Mon-DD" exactly.
    if (text.size() != 11 || text[4] != '-' || text[8] != '-') return std::nullopt;
    // Fails at the first character that is no digit, so a sign or a blank is refused.
    const auto digits = [&text](size_t from, size_t count, int& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0;
    int day = 0;
    if (!digits(0, 4, year) || !digits(9, 2, day)) return std::nullopt;
    unsigned month = 0;
    for (unsigned m = 0; m < 12; ++m) {
        if (text.compare(5, 3, kMonths[m]) == 0) month = m + 1;
    }
    // The month test comes first because daysIn cannot take 0. "2026-Feb-29" fails here, as daysIn
    // gives 28, while "2028-Feb-29" passes.
    if (month == 0 || year < 1400 || day < 1 || static_cast<unsigned>(day) > daysIn(year, month)) return std::nullopt;
    return PostMeetingPopupServices::Date{year, month, static_cast<unsigned>(day)};
}

std::string getCurrentDate(const PostMeetingPopupServices& services) {
    const auto today = services.today ? services.today() : std::nullopt;
    // A missing clock function and one that gives no date both end here; onSurveyAnswer catches
    // the exception.
    if (!today) throw std::runtime_error("could not convert calendar time to local time");
    return formatPopupDate(*today);
}

SurveyPopup::SurveyPopup(IPostMeetingPopupControl* control, const MeetingCompleteInfo& info,
                         std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_services(std::move(services)), m_isHost(info.role == 1) {}

bool SurveyPopup::calcShouldDisplay(const MeetingCompleteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a conference both numbers keep their earlier values, 0 at first.
    if (info.conference) {
        conferenceId = info.conference->conferenceId;
        callId = info.conference->clientId.value();
    }
    return false;
}

void SurveyPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    const auto& s = *m_services;
    if (s.setLastSurveyRuns) s.setLastSurveyRuns(0);
    PopupBox box;
    box.type = PopupBoxType::survey_popup;
    // The callback shares ownership, so the popup lives as long as the box can still answer.
    box.answer = [self](const std::string& answer) { self->onSurveyAnswer(answer); };
    if (s.showBox) s.showBox(std::move(box));
    if (s.track) s.track("pop_up_shown", "survey", surveyRole(m_isHost));
}

void SurveyPopup::onSurveyAnswer(const std::string& answer) {
    const auto& s = *m_services;
    const auto track = [&s](const std::string& action, const std::string& label, const std::string& value) {
        if (s.track) s.track(action, label, value);
    };
    if (answer == "positive") {
        track("pop_up_click", "survey", "thumb_up");
        // Has to be asked before today's date is stored: afterwards the offer's age would be 0
        // days and the answer no.
        if (!canShowPWYC()) return;
        try {
            if (s.setFeedbackShownDate) s.setFeedbackShownDate(getCurrentDate(s));
        } catch (const std::runtime_error&) {
            // Without a local date the offer is shown and nothing is stored: it counts as never shown.
        }
        PopupBox box;
        box.type = PopupBoxType::contribution_popup;
        // Holds the services and a copy of the role, not the popup, which this answer does not
        // need.
        box.answer = [services = m_services, role = std::string(surveyRole(m_isHost))](const std::string& reply) {
            if (reply != "contribute") return;
            if (services->openURL && services->webURL) services->openURL(services->webURL("/pwyc#pwyc"));
            if (services->track) services->track("pop_up_click", "pwyc", role);
        };
        if (s.showBox) s.showBox(std::move(box));
        track("pop_up_shown", "pwyc", surveyRole(m_isHost));
        return;
    }
    if (answer == "feedback") {
        track("pop_up_click", "survey", "thumb_down");
        PopupBox box;
        box.type = PopupBoxType::feedback_popup;
        box.answer = [self = shared_from_this()](const std::string& reply) {
            // Any reply but a submit moves on at once. A submit only brings the thank-you box
            // here; the rating itself is posted through sendNegativeFeedback.
            if (reply != "submit") {
                self->m_control->displayNext();
                return;
            }
            PopupBox thanks;
            thanks.type = PopupBoxType::thank_you_popup;
            thanks.answer = [](const std::string&) {};
            if (self->m_services->showBox) self->m_services->showBox(std::move(thanks));
        };
        if (s.showBox) s.showBox(std::move(box));
        return;
    }
    m_control->displayNext();
}

bool SurveyPopup::canShowPWYC() const {
    const auto& s = *m_services;
    const auto subscription = s.subscription ? s.subscription() : nullptr;
    if (s.isPaymentFound && s.isPaymentFound(subscription)) return false;
    const std::string stored = s.feedbackShownDate ? s.feedbackShownDate() : std::string();
    if (stored.empty()) return true;
    const auto shown = parsePopupDate(stored);
    const auto today = s.today ? s.today() : std::nullopt;
    if (!shown || !today) return true;
    // Calendar days count, not hours: an offer stored as 2026-Dec-30 is held back on 2027-Jan-01
    // (2 days) and allowed on 2027-Jan-02 (3). A stored date in the future gives a negative age
    // and holds it back too.
    return dayNumber(*today) - dayNumber(*shown) >= 3;
}

void SurveyPopup::sendPositiveFeedback() {
    CVN_DCHECK_MAIN_THREAD();
    Feedback feedback;
    send(std::move(feedback), true);
}

void SurveyPopup::sendNegativeFeedback(Feedback& feedback) {
    CVN_DCHECK_MAIN_THREAD();
    // Also fills in the caller's record, which is then passed on as a copy.
    feedback.conferenceNumber = conferenceId;
    feedback.callNumber = callId;
    send(feedback, false);
}

void SurveyPopup::send(Feedback feedback, bool positive) {
    auto self = shared_from_this();
    feedback.conferenceNumber = conferenceId;
    feedback.callNumber = callId;
    auto task = std::make_shared<Tools::TaskFeedback>(std::move(feedback), positive, m_services->appServerUrl);
    // Holds the popup until the request has ended, and is attached before add_task so that it is
    // in place when the task starts. The state is reset before displayNext moves on.
    async::completionCallback(task, [self] {
        self->m_control->setState(IPostMeetingPopupController::State());
        self->m_control->displayNext();
    });
    async::add_task(task);
}

}  // namespace Meeting
