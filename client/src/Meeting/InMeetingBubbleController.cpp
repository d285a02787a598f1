/*
 * Turns a user's press or close of a meeting hint bubble into a change of the shared State, then
 * tells listeners about it. A close clears the matching flags and ends in notifyStateChanged; a
 * press on the waiting-list bubble goes to the meeting controller instead and leaves the State
 * untouched. The free function at the end finds the controller through the current meeting and its
 * conference.
 */
#include "Meeting/InMeetingBubbleController.h"

#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"

namespace Meeting {

void InMeetingBubbleController::action(BubbleType type, BubbleAction action) {
    CVN_DCHECK_MAIN_THREAD();
    if (action == BubbleAction::Press && type == BubbleType::WaitingList) {
        // Without a meeting controller the press is dropped silently.
        if (const auto meetings = getMeetingController()) meetings->toggleAttendeeList(true);
        return;
    }
    if (action != BubbleAction::Close) return;
    switch (type) {
        case BubbleType::Audio:
            m_state.audioBubble.muteShown = false;
            m_state.audioBubble.videoShown = false;
            break;
        case BubbleType::QA:
            m_state.qaBubbleShown = false;
            break;
        case BubbleType::WaitingList:
            m_state.waitingListBubbleShown = false;
            break;
        case BubbleType::SecurityCode:
            // The bubble is shown only while it was not closed: closing it changes the state once.
            if (m_securityCodeClosed) return;
            m_securityCodeClosed = true;
            m_state.securityCodeBubbleShown = false;
            break;
        // None and UploadStatus have no flag to clear here, so they return before the
        // notification.
        default:
            return;
    }
    notifyStateChanged(true);
}

std::shared_ptr<InMeetingBubbleController> getInMeetingBubbleController() {
    const auto meetings = getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    return conference ? conference->getInMeetingBubbleController() : nullptr;
}

}  // namespace Meeting
