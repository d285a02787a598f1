#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopup.h"
#include "async/Task.h"

#include <cstdint>
#include <memory>
#include <string>

namespace WebAPI {
class TaskWSCall_getRecording;
class TaskWSCall_getShortURL;
}  // namespace WebAPI

namespace Meeting {

struct PostMeetingPopupServices;

// Finds the link to a recording: asks the service for it (up to the services' tries, a pause on the main loop's
// clock after each failure), builds the web site's page for it and has the service shorten that; the long link
// stays when shortening fails, and `url` is empty when no recording came. Main thread only.
class TaskGetRecordingURL final : public async::task<TaskGetRecordingURL> {
public:
    TaskGetRecordingURL(uint32_t recordingConferenceId, std::shared_ptr<const PostMeetingPopupServices> services);
    ~TaskGetRecordingURL();
    TaskGetRecordingURL(const TaskGetRecordingURL&) = delete;
    TaskGetRecordingURL& operator=(const TaskGetRecordingURL&) = delete;

    int run();

    // Main loop milliseconds at which the next try may start.
    uint64_t retryDeadline = 0;
    int attempts = 0;
    // No further try starts; a call in flight still ends.
    bool cancelled = false;
    uint32_t recordingConferenceId;
    std::shared_ptr<WebAPI::TaskWSCall_getRecording> recordingCall;
    std::shared_ptr<WebAPI::TaskWSCall_getShortURL> shortUrlCall;
    std::string url;

private:
    enum Step : int { kAttempt = 1, kWaitRecording, kWaitRetry, kWaitShortUrl };
    int attempt();
    int shorten();

    std::shared_ptr<const PostMeetingPopupServices> m_services;
};

// The recording-ready box after a recorded meeting: shows the link once the task has found it; the page copies it.
class RecordingReadyPopup final : public IPostMeetingPopup, public std::enable_shared_from_this<RecordingReadyPopup> {
public:
    RecordingReadyPopup(IPostMeetingPopupControl* control, std::shared_ptr<const PostMeetingPopupServices> services);

    bool calcShouldDisplay(const MeetingCompleteInfo& info) override;
    void display() override;
    // Nothing before the link is known.
    void copyRecordingURL();

    uint32_t recordingConferenceId = 0;
    std::string recordingUrl;
    // The link's task while it runs.
    std::weak_ptr<TaskGetRecordingURL> task;

private:
    // Owns the popup; outlives it.
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
};

}  // namespace Meeting
