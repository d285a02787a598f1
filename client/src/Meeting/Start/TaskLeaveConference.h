#pragma once

#include "Meeting/IMeeting.h"
#include "Meeting/Start/TaskEndMeetingSession.h"
#include "async/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Meeting {

namespace Attendee {
class AttendeeManager;
}

// The box that asks the user before leaving. The host's box offers "leave", "end" (for everyone) and "cancel"
// and carries no text; the other one offers "yes" and "cancel" with the translated title and text.
struct LeaveBox {
    bool hostBox = false;
    std::string title;
    std::string text;
};

// Shows one leave box and waits for the identifier of the button chosen.
class TaskLeaveBoxResponse : public async::task<TaskLeaveBoxResponse> {
public:
    // Shows the box and hands the answer to the callback; the main window's modal box in the application.
    using Show = std::function<void(const LeaveBox&, std::function<void(const std::string&)>)>;

    explicit TaskLeaveBoxResponse(Show show) : m_show(std::move(show)) {}
    // The box is shown at the first step.
    void showModal(LeaveBox box) { m_box = std::move(box); }
    void modalResponse(const std::string& id) { m_answer = id; }
    int run();

    const std::optional<std::string>& answer() const { return m_answer; }

private:
    Show m_show;
    LeaveBox m_box;
    std::optional<std::string> m_answer;
    // The box may answer after the task is gone.
    std::shared_ptr<TaskLeaveBoxResponse*> m_alive = std::make_shared<TaskLeaveBoxResponse*>(this);
};

// Decides from the stop request and the meeting whether to ask the user, asks, then leaves the session or ends
// the conference for everyone. `left` is true once the session end completed, false when the user cancelled.
// Main thread only.
class TaskLeaveConference final : public async::task<TaskLeaveConference> {
public:
    struct Dependencies {
        // The current conference's attendee manager, or null.
        std::function<std::shared_ptr<Attendee::AttendeeManager>()> attendees;
        TaskLeaveBoxResponse::Show showBox;
    };

    TaskLeaveConference(bool host, StopMeeting request, Dependencies dependencies);

    int run();
    void showLeaveBox();

    TaskEndMeetingSession endSession;
    TaskLeaveBoxResponse boxResponse;
    bool isHost;
    StopMeeting stopRequest;
    bool left = false;
    bool hasMedia = false;
    bool othersPresent = false;
    bool isPresenter = false;
    bool endForAll = false;
    bool askConfirmation = false;
    bool hostBox = false;

private:
    void decide();
    int waitForBox();
    int startEndSession();
    int waitForEndSession();

    Dependencies m_dependencies;
};

}  // namespace Meeting
