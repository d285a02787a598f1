/*
 * Takes the user out of a meeting, asking first where needed. `decide` turns the stop request and
 * the attendee state into three flags: ask, show the host's box, end for everyone. `run` then
 * either goes straight to the session end or waits for the box in state 1, and waits for
 * `endSession` in state 2. The wait helpers return the next state, which `run` passes on.
 */
#include "Meeting/Start/TaskLeaveConference.h"

#include "Meeting/Attendee/AttendeeManager.h"

#include "I18n/Text/Translate.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

int TaskLeaveBoxResponse::run() {
    if (state == 0) {
        // Held weakly: once the task is destroyed the lock fails and a late answer is dropped
        // instead of reaching a dead object.
        std::weak_ptr<TaskLeaveBoxResponse*> alive = m_alive;
        if (m_show)
            m_show(m_box, [alive](const std::string& id) {
                if (const auto self = alive.lock()) (*self)->modalResponse(id);
            });
        else
            m_answer = "cancel";  // Nobody can answer: staying in the meeting is the safe outcome.
    }
    // An answer given while `m_show` is still running finishes the task in this same step.
    return m_answer ? -1 : 1;
}

// `showBox` is copied here before `dependencies` is moved into `m_dependencies`, the last member
// declared. Declaring that member ahead of `boxResponse` would hand over an emptied function.
TaskLeaveConference::TaskLeaveConference(bool host, StopMeeting request, Dependencies dependencies)
    : boxResponse(dependencies.showBox),
      isHost(host),
      stopRequest(std::move(request)),
      m_dependencies(std::move(dependencies)) {}

// Without a manager all three facts are false, so a host is treated as being alone.
void TaskLeaveConference::decide() {
    const auto manager = m_dependencies.attendees ? m_dependencies.attendees() : nullptr;
    const auto self = manager ? manager->getSelf() : nullptr;
    hasMedia = self && self->getMediaFlags() != 0;
    othersPresent = manager && manager->getAttendeesCount() >= 2;
    isPresenter = self && self->isScreenSharingPresenter();

    const uint32_t flags = stopRequest.flags;
    const bool plainLeave = (flags & StopMeeting::PlainLeave) != 0;
    const bool extraFromKindZero =
        (flags & StopMeeting::CallerExtra) != 0 && stopRequest.kind == StopMeeting::KindScript;
    // For a host with others present, PlainLeave alone ends the meeting for everyone unasked,
    // PlainLeave with NeverEndForOthers just leaves, and without PlainLeave the host's box lets
    // the user choose.
    if (isHost && othersPresent) {
        endForAll = plainLeave && (flags & StopMeeting::NeverEndForOthers) == 0;
        hostBox = !plainLeave;
    } else if (isHost) {
        askConfirmation = !plainLeave && (hasMedia || extraFromKindZero);
    } else {
        // Even a plain leave is confirmed when the user is presenting or the window closes.
        askConfirmation = !plainLeave || extraFromKindZero || isPresenter || (flags & StopMeeting::WindowCloses) != 0;
    }
    // Has to stay last, as it overrides every branch above: an unattended stop shows no box and
    // does not end the meeting for others.
    if ((flags & StopMeeting::Unattended) != 0) askConfirmation = hostBox = endForAll = false;
}

void TaskLeaveConference::showLeaveBox() {
    CVN_DCHECK_MAIN_THREAD();
    LeaveBox box;
    box.hostBox = hostBox;
    if (!hostBox) {
        box.title = I18n::tr("Leave meeting");
        box.text = (stopRequest.flags & StopMeeting::ApplicationCloses) != 0
                       ? I18n::tr("Do you want to leave the meeting and close the application?")
                       : I18n::tr("Do you want to leave the meeting?");
    }
    // Has to precede the first step of `boxResponse`, which is when the box is shown.
    boxResponse.showModal(std::move(box));
}

int TaskLeaveConference::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            decide();
            if (!askConfirmation && !hostBox) return startEndSession();
            showLeaveBox();
            return waitForBox();
        case 1:
            return waitForBox();
        case 2:
            return waitForEndSession();
        default:
            return -1;
    }
}

int TaskLeaveConference::waitForBox() {
    boxResponse();
    if (!boxResponse.is_done()) return 1;
    // The box task finishes only once it has an answer, so the dereference is valid.
    const std::string& answer = *boxResponse.answer();
    if (answer == "cancel") return -1;
    // Other answers, "leave" or "yes", keep `endForAll` as decided, which is false whenever a box
    // is shown.
    if (answer == "end") endForAll = true;
    return startEndSession();
}

int TaskLeaveConference::startEndSession() {
    // Set before the first step of `endSession`, the one that reads it.
    endSession.stopConference = endForAll;
    return waitForEndSession();
}

int TaskLeaveConference::waitForEndSession() {
    endSession();
    if (!endSession.is_done()) return 2;
    // Stays false on the cancel path, which never gets here.
    left = true;
    return -1;
}

}  // namespace Meeting
