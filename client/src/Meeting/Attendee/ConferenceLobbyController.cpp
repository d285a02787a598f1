/*
 * Tracks whether a waiting list is in force for the local user, as host or as participant, and
 * runs the host's admit-all or reject-all as one batch. Session notifications set the public
 * flags, and `changed` tells listeners to read them again. A batch takes the ids waiting at its
 * start, hands them to a task, and hears back through notifyProgress until the count reaches the
 * total. Cancelling and completing share one exit, cancelAdmitReject.
 */
#include "Meeting/Attendee/ConferenceLobbyController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/TaskLobbyAdmitReject.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/INotificationController.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

namespace Meeting::Attendee {

namespace {

IConference* lobbyConference() {
    const auto controller = getMeetingController();
    return controller ? controller->getConference() : nullptr;
}

// Wait and Team both count as a waiting list; other modes clear both flags.
bool inForce(rz::types::LobbyMode mode) {
    return mode == rz::types::LobbyMode::Wait || mode == rz::types::LobbyMode::Team;
}

}  // namespace

ConferenceLobbyController::ConferenceLobbyController(const std::shared_ptr<web::Subscription>& subscription, bool host,
                                                     std::optional<rz::types::LobbyMode> mode, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()) {
    m_events->session.addListener(this);
    const auto manager = getAttendeeManager();
    const auto self = manager ? manager->getSelf() : nullptr;
    if (self && self->isInLobby()) {
        selfInLobby = true;
        changed();
    }
    // A reported mode outranks the subscription, and on that path the host side comes from the
    // conference, not from `host`.
    if (mode) {
        sessionLobbyMode(*mode);
    } else {
        setWaitingList(host, isWaitListInSubscription(subscription));
    }
}

// The task was given a reference to this controller, so a running batch must be cancelled before
// the members go.
ConferenceLobbyController::~ConferenceLobbyController() {
    m_events->session.removeListener(this);
    cancelAdmitReject();
}

bool ConferenceLobbyController::isWaitListInSubscription(const std::shared_ptr<web::Subscription>& subscription) {
    if (!subscription) return false;
    auto* conference = lobbyConference();
    return conference && conference->isHost() ? SubscriptionQuery::isWaitingListHost(subscription)
                                              : SubscriptionQuery::isWaitingListParticipant(subscription);
}

// At most one flag is true. A moderator with the list on gives host true and participant false;
// losing the role swaps them with one signal, and repeated values signal nothing.
void ConferenceLobbyController::setWaitingList(bool host, bool on) {
    const bool newHost = host && on;
    const bool newParticipant = !host && on;
    if (newHost == waitingListHost && newParticipant == waitingListParticipant) return;
    waitingListHost = newHost;
    waitingListParticipant = newParticipant;
    changed();
}

void ConferenceLobbyController::sessionLobbyMode(rz::types::LobbyMode mode) {
    auto* conference = lobbyConference();
    setWaitingList(conference && conference->isHost(), inForce(mode));
}

void ConferenceLobbyController::sessionRoleChanged(rz::types::CallRole role) {
    auto* conference = lobbyConference();
    const auto subscription = conference ? conference->getSubscription() : nullptr;
    setWaitingList(role == rz::types::CallRole::Moderator, isWaitListInSubscription(subscription));
}

void ConferenceLobbyController::sessionLobbyAdmit() {
    if (selfInLobby) {
        selfInLobby = false;
        changed();
    }
    Notifications::Notification notification;
    notification.text = boost::locale::translate("You have joined the meeting.").str();
    notification.sound = true;
    if (auto* notifications = Notifications::getNotifications()) notifications->show(std::move(notification));
}

void ConferenceLobbyController::admitRejectWaitingList(bool admit) {
    CVN_DCHECK_MAIN_THREAD();
    if (batchStatus.progress) {
        LOGS(Log::WRN, "[lobby] Task already in-progress");
        return;
    }
    auto ids = AttendeesQuery::getInLobbyAttendees();
    if (ids.empty()) {
        LOGS(Log::WRN, "[lobby] No in-lobby attendees");
        return;
    }
    // Filled in before the task exists: cancelAdmitReject, used below when there is no session,
    // does nothing unless `progress` is true.
    batchStatus = BatchStatus{true, 0, static_cast<uint32_t>(ids.size()), admit};
    m_task = std::make_shared<TaskLobbyAdmitReject>(*this, admit, std::move(ids));
    if (!m_task->hasSession()) {
        // Nothing can be sent: the batch ends rather than staying on its progress for good.
        LOGS(Log::WRN, "[lobby] No active session for the batch");
        cancelAdmitReject();
        return;
    }
    async::add_task(m_task);
}

// `count` is a running total, not a step. With three waiting, 1 and 2 are stored and signalled,
// while 3 ends the batch. Reports arriving after the end are dropped.
void ConferenceLobbyController::notifyProgress(unsigned count) {
    CVN_DCHECK_MAIN_THREAD();
    if (!batchStatus.progress) return;
    batchStatus.complete = count;
    if (count == batchStatus.total) {
        cancelAdmitReject();
    } else {
        changed();
    }
}

void ConferenceLobbyController::cancelAdmitReject() {
    CVN_DCHECK_MAIN_THREAD();
    if (!batchStatus.progress) {
        LOGS(Log::WRN, "[lobby] No task  in-progress");
        return;
    }
    // Cleared before the task is cancelled, so a report made during the cancel is ignored. The
    // signal comes last, when a new batch can already start.
    batchStatus.progress = false;
    batchStatus.complete = 0;
    batchStatus.total = 0;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    changed();
}

std::shared_ptr<ConferenceLobbyController> getConferenceLobby() {
    auto* conference = lobbyConference();
    return conference ? conference->getConferenceLobby() : nullptr;
}

}  // namespace Meeting::Attendee
