/*
 * Walks a fixed order of candidate popups and queues the first that applies. firstStep tries the
 * ones about the meeting itself and then either goes straight to localOffers or starts a
 * TaskRequestPopup. waitForAnswer polls that request on each run and hands a good body to
 * readAnswer; a failed, empty or unknown answer falls back to localOffers. Each path that queues a
 * popup returns -1 right after it, which ends the task and keeps the choice to one.
 */
#include "Meeting/PostMeetingPopup/impl/TaskGetPostMeetingPopupToShow.h"

#include "Meeting/Conference/IConference.h"
#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"
#include "Meeting/PostMeetingPopup/impl/MeetingEndedPopup.h"
#include "Meeting/PostMeetingPopup/impl/OfferPopups.h"
#include "Meeting/PostMeetingPopup/impl/RecordingReadyPopup.h"
#include "Meeting/PostMeetingPopup/impl/SurveyPopup.h"
#include "Meeting/PostMeetingPopup/impl/TaskRequestPopup.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <string>
#include <utility>

namespace Meeting {

TaskGetPostMeetingPopupToShow::TaskGetPostMeetingPopupToShow(const MeetingCompleteInfo& info,
                                                             IPostMeetingPopupControl* control,
                                                             std::shared_ptr<const PostMeetingPopupServices> services)
    : m_info(info), m_control(control), m_services(std::move(services)) {}

TaskGetPostMeetingPopupToShow::~TaskGetPostMeetingPopupToShow() = default;

// An empty address switches the service off, whatever the end reason. An empty reason lets it be
// asked; otherwise the text must equal a list entry exactly, so "dropped by moderator" passes and
// "Dropped by moderator" does not.
bool TaskGetPostMeetingPopupToShow::isQuorvexAvailable() const {
    // The end reasons after which the service may be asked; the facts hold the reason in lower case.
    static const std::array<std::string, 5> reasons = {"moderator left the conference", "conference duration exceeded",
                                                       "distributed conference ended", "dropped by moderator",
                                                       "conference dropped by moderator"};
    if (m_info.quorvexUrl.empty()) return false;
    if (m_info.endReason.empty()) return true;
    for (const auto& reason : reasons) {
        if (m_info.endReason == reason) return true;
    }
    return false;
}

int TaskGetPostMeetingPopupToShow::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            return firstStep();
        case kWaiting:
            return waitForAnswer();
        default:
            return -1;
    }
}

void TaskGetPostMeetingPopupToShow::queue(std::shared_ptr<IPostMeetingPopup> popup) {
    m_control->addPopup(std::move(popup));
}

int TaskGetPostMeetingPopupToShow::firstStep() {
    auto recording = std::make_shared<RecordingReadyPopup>(m_control, m_services);
    if (recording->calcShouldDisplay(m_info)) {
        // The controller also gets the recording popup by its own type, besides the general queue.
        m_control->setRecordingPopup(recording);
        queue(recording);
        return -1;
    }
    auto upgrade = std::make_shared<LimitedUpgradePopup>(m_control, m_info, m_services);
    if (upgrade->calcShouldDisplay(m_info)) {
        queue(upgrade);
        return -1;
    }
    // Kept in a member because it has two chances: here only for an unexpected end, and again as
    // the last choice in localOffers.
    m_meetingEnded = std::make_shared<MeetingEndedPopup>(m_control, m_info.credentials, m_services);
    if (m_meetingEnded->calcShouldDisplay(m_info) && m_meetingEnded->unexpected) {
        queue(m_meetingEnded);
        return -1;
    }
    if (!isQuorvexAvailable()) return localOffers();

    // An empty session id is still sent, whereas an empty subscription id makes makeUrl leave its
    // parameter out.
    std::string sessionId = m_services->analyticsSessionId ? m_services->analyticsSessionId() : std::string();
    std::string subscriptionId;
    bool meaningful = false;
    if (m_info.conference) {
        if (const auto plan = m_info.conference->getSubscription()) subscriptionId = plan->id;
        meaningful = m_info.conference->isMeaningfulMeeting();
    }
    // The request keeps only a plain reference to the services, so m_services has to hold them
    // while it runs.
    m_request = std::make_shared<TaskRequestPopup>(m_info.quorvexUrl, std::move(sessionId), std::move(subscriptionId),
                                                   meaningful, m_info.role, *m_services);
    // Called directly so that the request starts in this run rather than the next.
    return waitForAnswer();
}

// Needs m_request, which firstStep creates before kWaiting can be returned. The order matters:
// success is read only once the request is done, and a time-out shows up as not succeeded.
int TaskGetPostMeetingPopupToShow::waitForAnswer() {
    (*m_request)();
    if (!m_request->is_done()) return kWaiting;
    if (!m_request->succeeded()) return localOffers();
    return readAnswer(m_request->getResponse());
}

int TaskGetPostMeetingPopupToShow::readAnswer(const std::string& body) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[quorvex] receive json: %s", body.c_str());
    web::PopupWebData answer;
    // The test for an empty list also protects the front() below.
    if (!web::fromJSON(body, answer, "") || answer.ads.empty()) {
        LOGS(Log::WRN, "[quorvex] empty response or failed to parse");
        return localOffers();
    }
    // Only the first entry decides the kind of popup, though setData gets the whole answer. type
    // refers into answer, which must therefore stay unchanged during the comparisons.
    const std::string& type = answer.ads.front().content.type;
    if (type == "image") {
        auto ads = std::make_shared<AdsPopup>(m_control, m_services);
        ads->setData(answer);
        queue(ads);
        return -1;
    }
    if (type == "signup") {
        auto signup = std::make_shared<SignupPopup>(m_control, m_info, m_services);
        signup->setData(answer);
        queue(signup);
        return -1;
    }
    LOGS(Log::WRN, "[quorvex] can't recognize popup type");
    return localOffers();
}

int TaskGetPostMeetingPopupToShow::localOffers() {
    // readAnswer is public and can lead here without firstStep having run, so the box may still
    // have to be made.
    if (!m_meetingEnded)
        m_meetingEnded = std::make_shared<MeetingEndedPopup>(m_control, m_info.credentials, m_services);
    // The order is the priority: a user for whom both this and the next offer apply sees only this
    // one.
    auto lowARPU = std::make_shared<LowARPUPopup>(m_control, m_info, m_services);
    if (lowARPU->calcShouldDisplay(m_info)) {
        queue(lowARPU);
        return -1;
    }
    auto unlogged = std::make_shared<UnloggedPopup>(m_control, m_info, m_services);
    if (unlogged->calcShouldDisplay(m_info)) {
        queue(unlogged);
        return -1;
    }
    auto survey = std::make_shared<SurveyPopup>(m_control, m_info, m_services);
    if (survey->calcShouldDisplay(m_info)) {
        queue(survey);
        m_control->setSurveyPopup(survey);
        return -1;
    }
    // When this does not apply either, the task ends with nothing queued.
    if (m_meetingEnded->calcShouldDisplay(m_info)) queue(m_meetingEnded);
    return -1;
}

}  // namespace Meeting
