/*
 * Runs the popups that follow one meeting, from their selection to the answer to the last one.
 * start() registers the controller with the screen and launches the selection task, which is given
 * the controller as a raw pointer. When that task completes, onSelectionDone() either shows the
 * front of the queue or gives the session up. From then on each popup's answer calls
 * displayNext(), which removes the front and shows its successor, until an empty queue leads to
 * release().
 */
#include "Meeting/PostMeetingPopup/impl/PostMeetingPopupController.h"

#include "Meeting/IMeetingController.h"
#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/PostMeetingPopup/impl/RecordingReadyPopup.h"
#include "Meeting/PostMeetingPopup/impl/SurveyPopup.h"
#include "Meeting/PostMeetingPopup/impl/TaskGetPostMeetingPopupToShow.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

// The record is shared and constant so that popups and tasks can hold it beyond the controller's
// life.
PostMeetingPopupController::PostMeetingPopupController(const MeetingCompleteInfo& info,
                                                       std::optional<PostMeetingPopupServices> services)
    : m_info(info),
      m_services(std::make_shared<const PostMeetingPopupServices>(services ? std::move(*services)
                                                                           : getPostMeetingPopupServices())) {}

PostMeetingPopupController::~PostMeetingPopupController() = default;

namespace {

PopupScreenState screenStateOf(const PostMeetingPopupServices& s) {
    return s.screenState ? s.screenState() : PopupScreenState{};
}

bool popupWindowsOpen(const PopupScreenState& screen) { return screen.settingsShown || screen.reportIssueWindowShown; }

}  // namespace

void PostMeetingPopupController::start() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& s = *m_services;
    // A controller already held has its session pending, so this one leaves without replacing it.
    if (s.heldPopups && s.heldPopups()) {
        LOGS(Log::FLT, "[pmp] Pending PMP");
        return;
    }
    if (m_info.rejoining || m_info.suppressPopups || popupWindowsOpen(screenStateOf(s))) return;

    auto self = shared_from_this();
    if (s.holdPopups) s.holdPopups(self);
    auto selection = std::make_shared<TaskGetPostMeetingPopupToShow>(m_info, this, m_services);
    // The captured self keeps the controller alive for the task's raw pointer, even if the screen
    // lets go of its reference meanwhile.
    async::completionCallback(selection, [self] { self->onSelectionDone(); });
    async::add_task(selection);
}

void PostMeetingPopupController::onSelectionDone() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& s = *m_services;
    const auto meetings = s.meetingController ? s.meetingController() : nullptr;
    // Read again at this point because a new meeting may have begun while the selection ran.
    // Without a meeting controller the state counts as Idle.
    const MeetingState meeting = meetings ? meetings->getMeetingState() : Idle;
    if (meeting == Starting || meeting == InMeeting) {
        release();
        return;
    }
    const PopupScreenState screen = screenStateOf(s);
    if (!m_queue.empty() && screen.mainWindowShown && !popupWindowsOpen(screen)) {
        m_queue.front()->display();
        return;
    }
    release();
}

void PostMeetingPopupController::release() {
    // The screen may hold the last reference: nothing of this object is touched after the call.
    const auto& s = *m_services;
    if (s.holdPopups) s.holdPopups(nullptr);
}

void PostMeetingPopupController::displayNext() {
    CVN_DCHECK_MAIN_THREAD();
    // The popup that was answered is still at the front. With A and B queued, A's answer removes A
    // and shows B; B's answer empties the queue and ends the session.
    if (!m_queue.empty()) m_queue.pop_front();
    if (!m_queue.empty()) {
        m_queue.front()->display();
        return;
    }
    LOGS(Log::EVT, "[pmp] End PMP session");
    // Kept alive until the call returns, since the screen's reference may be the last.
    auto self = shared_from_this();
    release();
}

void PostMeetingPopupController::setState(const State& state) {
    CVN_DCHECK_MAIN_THREAD();
    // Stored before the notification, which carries no data, so a listener calling getState()
    // reads the new state.
    m_state = state;
    if (m_services->notifyStateChanged) m_services->notifyStateChanged();
}

void PostMeetingPopupController::toContributionPage(uint32_t subscriptionId, uint64_t conferenceNumber) {
    CVN_DCHECK_MAIN_THREAD();
    const auto& s = *m_services;
    if (!s.openURL) return;
    // Both values are plain digits and need no escaping; 12 and 345 give
    // "conference_subscription_id=12&conference_reference_number=345".
    s.openURL(s.webSiteUrl + "/make-a-contribution?conference_subscription_id=" + std::to_string(subscriptionId) +
              "&conference_reference_number=" + std::to_string(conferenceNumber));
}

void PostMeetingPopupController::addPopup(std::shared_ptr<IPostMeetingPopup> popup) {
    CVN_DCHECK_MAIN_THREAD();
    // Popups are shown in the order they are added.
    m_queue.push_back(std::move(popup));
}

bool PostMeetingPopupController::hasPopup() const {
    CVN_DCHECK_MAIN_THREAD();
    return !m_queue.empty();
}

void PostMeetingPopupController::setRecordingPopup(std::shared_ptr<IPostMeetingPopup> popup) {
    CVN_DCHECK_MAIN_THREAD();
    // Held apart from the queue, so copyRecordingURL() still reaches the popup after its box has
    // been answered.
    m_recordingPopup = std::move(popup);
}

void PostMeetingPopupController::setSurveyPopup(std::shared_ptr<IPostMeetingPopup> popup) {
    CVN_DCHECK_MAIN_THREAD();
    m_surveyPopup = std::move(popup);
}

void PostMeetingPopupController::copyRecordingURL() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* recording = dynamic_cast<RecordingReadyPopup*>(m_recordingPopup.get())) recording->copyRecordingURL();
}

const IPostMeetingPopupController::State& PostMeetingPopupController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

void PostMeetingPopupController::sendPositiveFeedback() {
    CVN_DCHECK_MAIN_THREAD();
    auto* survey = dynamic_cast<SurveyPopup*>(m_surveyPopup.get());
    // A second press is ignored while busy is set. The survey is tested before busy is set, so a
    // missing one cannot leave the page locked.
    if (m_state.busy || survey == nullptr) return;
    State busy;
    busy.busy = true;
    setState(busy);
    survey->sendPositiveFeedback();
}

void PostMeetingPopupController::sendNegativeFeedback(Feedback& feedback) {
    CVN_DCHECK_MAIN_THREAD();
    auto* survey = dynamic_cast<SurveyPopup*>(m_surveyPopup.get());
    if (m_state.busy || survey == nullptr) return;
    State busy;
    busy.busy = true;
    // Set before sending, so that a state the survey sets during the call is not overwritten by
    // the busy one.
    setState(busy);
    survey->sendNegativeFeedback(feedback);
}

}  // namespace Meeting
