/*
 * Offers the recording of a finished meeting: a task looks up its address and shortens it while
 * the box is already on screen. run() is a state machine in which attempt() starts a lookup, a
 * failed lookup waits and tries again, and shorten() makes the closing call. The popup publishes
 * the outcome through the control's state and keeps the address for copyRecordingURL(). Answering
 * the box cancels the task, and its result is then dropped.
 */
#include "Meeting/PostMeetingPopup/impl/RecordingReadyPopup.h"

#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Meeting/Start/MeetingCompleteInfo.h"
#include "Utils/Text/Util.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

// Calling an empty std::function throws std::bad_function_call, so a service that is not set
// counts as an empty string.
std::string orEmpty(const std::function<std::string()>& fn) { return fn ? fn() : std::string(); }

}  // namespace

TaskGetRecordingURL::TaskGetRecordingURL(uint32_t id, std::shared_ptr<const PostMeetingPopupServices> services)
    : recordingConferenceId(id), m_services(std::move(services)) {}

TaskGetRecordingURL::~TaskGetRecordingURL() = default;

int TaskGetRecordingURL::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            attempts = 0;
            return attempt();
        case kAttempt:
            return attempt();
        case kWaitRecording: {
            (*recordingCall)();
            if (!recordingCall->is_done()) return kWaitRecording;
            const auto& result = recordingCall->call.result;
            if (result.status == WebAPI::Ok && result.value) {
                // The recording address is itself a query value; unencoded, an '&' in it would end
                // the parameter early.
                url = m_services->webSiteUrl +
                      "/wall/recorded_audio?audioRecordingUrl=" + URL::encode(result.value->recording_url) +
                      "&subscriptionId=" + orEmpty(m_services->identitySubscriptionId);
                // shorten() resets recordingCall and with it the object behind result, so nothing
                // may read result after this.
                return shorten();
            }
            // The deadline is set once per failed lookup; falling through then checks it at once,
            // so a zero delay retries without another round.
            retryDeadline = cvn::mainloop::nowMs() + m_services->recordingRetryMs;
            [[fallthrough]];
        }
        case kWaitRetry:
            if (cvn::mainloop::nowMs() < retryDeadline) return kWaitRetry;
            ++attempts;
            return attempt();
        case kWaitShortUrl: {
            (*shortUrlCall)();
            if (!shortUrlCall->is_done()) return kWaitShortUrl;
            const auto& result = shortUrlCall->call.result;
            // If shortening fails, url keeps the long address, which still works as the result.
            if (result.status == WebAPI::Ok && result.value) url = result.value->short_url;
            return -1;
        }
        default:
            return -1;
    }
}

int TaskGetRecordingURL::attempt() {
    // With recordingTries at 3, lookups run for attempts 0, 1 and 2; at 3 this goes to shorten(),
    // which finds url empty and ends the task. The cancelled flag is looked at only here, before a
    // new lookup starts.
    if (attempts >= m_services->recordingTries) return shorten();
    if (cancelled) return -1;
    recordingCall = std::make_shared<WebAPI::TaskWSCall_getRecording>();
    recordingCall->params.access_token = orEmpty(m_services->accessToken);
    recordingCall->params.refresh_token = orEmpty(m_services->refreshToken);
    recordingCall->params.reference_id = std::to_string(recordingConferenceId);
    (*recordingCall)();
    return kWaitRecording;
}

int TaskGetRecordingURL::shorten() {
    recordingCall.reset();
    if (url.empty()) {
        LOGS(Log::WRN, "[rec] GetRecordingURL failed");
        return -1;
    }
    shortUrlCall = std::make_shared<WebAPI::TaskWSCall_getShortURL>();
    shortUrlCall->params.access_token = orEmpty(m_services->accessToken);
    shortUrlCall->params.refresh_token = orEmpty(m_services->refreshToken);
    shortUrlCall->params.url = url;
    (*shortUrlCall)();
    return kWaitShortUrl;
}

RecordingReadyPopup::RecordingReadyPopup(IPostMeetingPopupControl* control,
                                         std::shared_ptr<const PostMeetingPopupServices> services)
    : m_control(control), m_services(std::move(services)) {}

bool RecordingReadyPopup::calcShouldDisplay(const MeetingCompleteInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // Zero means there is no recording.
    if (info.recordingConferenceId == 0) return false;
    const bool dropped =
        info.endReason == "conference dropped by moderator" || info.endReason == "conference dropped by time limit";
    // A meeting that was dropped qualifies with any number of attendees. One that ended normally
    // qualifies with 1 attendee but not with 2.
    if (dropped || (info.endNotification == SessionEnded && info.attendeesCount < 2)) {
        recordingConferenceId = info.recordingConferenceId;
        return true;
    }
    return false;
}

void RecordingReadyPopup::display() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    auto task = std::make_shared<TaskGetRecordingURL>(recordingConferenceId, m_services);
    this->task = task;
    async::add_task(task);
    PopupBox box;
    box.type = PopupBoxType::recording_ready;
    box.answer = [self, task](const std::string&) {
        task->cancelled = true;
        // A zero deadline ends a retry wait on the direct run below, where attempt() then sees
        // cancelled and stops instead of starting another lookup.
        task->retryDeadline = 0;
        (*task)();
        self->m_control->displayNext();
    };
    if (m_services->showBox) m_services->showBox(std::move(box));
    async::completionCallback(task, [self, task] {
        LOGF(Log::EVT, "[pmp] Task complete. Cancelld=%d", task->cancelled ? 1 : 0);
        // After an answer the controller may be gone, so a cancelled task must not reach
        // m_control.
        if (task->cancelled) return;
        self->recordingUrl = task->url;
        IPostMeetingPopupController::State state;
        state.recording.recordingUrl = task->url;
        // An empty address at completion is marked as an error, which lets the page tell a failed
        // lookup from one still running.
        state.recording.recordingUrlError = task->url.empty();
        self->m_control->setState(state);
    });
}

void RecordingReadyPopup::copyRecordingURL() {
    CVN_DCHECK_MAIN_THREAD();
    // The address stays empty until the task completes uncancelled, so an earlier request copies
    // nothing and leaves the clipboard as it is.
    if (!recordingUrl.empty() && m_services->copyToClipboard) m_services->copyToClipboard(recordingUrl);
}

}  // namespace Meeting
