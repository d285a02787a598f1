#pragma once

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <optional>

namespace web {
struct Subscription;
}
namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class TaskLobbyAdmitReject;

// The progress of a paced batch; the names are the script value's keys.
struct BatchStatus {
    bool progress = false;
    uint32_t complete = 0;
    uint32_t total = 0;
    bool admit = false;

    bool operator==(const BatchStatus&) const = default;
};

// Where a batch task reports how many attendees it has handled.
class IBatchProcess {
public:
    virtual void notifyProgress(unsigned count) = 0;

protected:
    ~IBatchProcess() = default;
};

// The local user's view of the conference's lobby: whether they manage a waiting list as host, are subject to one
// as participant, or wait in it now; and the host's paced admit-all and reject-all. Main thread only; one per
// conference.
class ConferenceLobbyController final : private rz::SessionNotificationsNullDelegate, public IBatchProcess {
public:
    // `mode`: the lobby mode the session last reported, if any. events: null for the process's adaptors.
    ConferenceLobbyController(const std::shared_ptr<web::Subscription>& subscription, bool host,
                              std::optional<rz::types::LobbyMode> mode, MeetingEvents* events = nullptr);
    ~ConferenceLobbyController() override;
    ConferenceLobbyController(const ConferenceLobbyController&) = delete;
    ConferenceLobbyController& operator=(const ConferenceLobbyController&) = delete;

    void admitAll() { admitRejectWaitingList(true); }
    void rejectAll() { admitRejectWaitingList(false); }
    // Starts a batch over everyone waiting now; refused while one runs or nobody waits. A batch that cannot run
    // (no active session) ends at once.
    void admitRejectWaitingList(bool admit);
    // Ends the running batch, cancelled or complete.
    void cancelAdmitReject();
    void notifyProgress(unsigned count) override;

    static bool isWaitListInSubscription(const std::shared_ptr<web::Subscription>& subscription);

    // Fires when a flag or the batch status changes.
    boost::signals2::signal<void()> changed;
    bool waitingListHost = false;
    bool selfInLobby = false;
    bool waitingListParticipant = false;
    BatchStatus batchStatus;

private:
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionLobbyMode(rz::types::LobbyMode mode) override;
    void sessionLobbyAdmit() override;

    void setWaitingList(bool host, bool inForce);

    MeetingEvents* m_events;
    std::shared_ptr<TaskLobbyAdmitReject> m_task;
};

// The current conference's controller, made on first use; null without a conference.
std::shared_ptr<ConferenceLobbyController> getConferenceLobby();

}  // namespace Meeting::Attendee
