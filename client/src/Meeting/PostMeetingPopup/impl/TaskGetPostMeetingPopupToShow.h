#pragma once

#include "Meeting/Start/MeetingCompleteInfo.h"
#include "async/Task.h"

#include <memory>
#include <string>

namespace Meeting {

class IPostMeetingPopup;
class IPostMeetingPopupControl;
class MeetingEndedPopup;
class TaskRequestPopup;
struct PostMeetingPopupServices;

// Chooses the popup that follows a meeting and queues it with the controller: first what concerns the meeting
// itself (recording, time limit, an unexpected end), then the decision service when the ending allows, then the
// local offers, and the meeting-ended box last. At most one popup is queued. Main thread only.
class TaskGetPostMeetingPopupToShow final : public async::task<TaskGetPostMeetingPopupToShow>,
                                            public std::enable_shared_from_this<TaskGetPostMeetingPopupToShow> {
public:
    // control: the controller, which outlives the task through its completion callback.
    TaskGetPostMeetingPopupToShow(const MeetingCompleteInfo& info, IPostMeetingPopupControl* control,
                                  std::shared_ptr<const PostMeetingPopupServices> services);
    ~TaskGetPostMeetingPopupToShow();
    TaskGetPostMeetingPopupToShow(const TaskGetPostMeetingPopupToShow&) = delete;
    TaskGetPostMeetingPopupToShow& operator=(const TaskGetPostMeetingPopupToShow&) = delete;

    int run();
    // Whether the decision service may be asked after this meeting.
    bool isQuorvexAvailable() const;
    // Queues the popup that the decision service's answer body names, or what the local offers give; the finished
    // mark.
    int readAnswer(const std::string& body);

private:
    static constexpr int kWaiting = 1;

    int firstStep();
    int waitForAnswer();
    int localOffers();
    void queue(std::shared_ptr<IPostMeetingPopup> popup);

    MeetingCompleteInfo m_info;
    IPostMeetingPopupControl* m_control;
    std::shared_ptr<const PostMeetingPopupServices> m_services;
    std::shared_ptr<TaskRequestPopup> m_request;
    std::shared_ptr<MeetingEndedPopup> m_meetingEnded;
};

}  // namespace Meeting
