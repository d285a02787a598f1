#pragma once

#include "Meeting/Attendee/TeamClient.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace async {
class cancellablePeriodicTask;
}
namespace rz {
class MeetingAttendeePublic;
}
namespace Meeting {
class MeetingEvents;
}

// The people the meeting is calling who have not joined yet: telephone numbers the conference dials (keyed by the
// dial-out's session id, following the states the conference reports) and team-chat users invited by a personal
// invite (keyed by the user id, following the invite's fate and the user's call state). Finished entries leave at
// the next update; the update runs every 3 s on the main-loop clock while there are entries. Main thread only;
// always owned by a shared pointer.
class DialOutAttendeeManager final : public DialOutChat::TeamClientListener,
                                     private rz::SessionNotificationsNullDelegate,
                                     public std::enable_shared_from_this<DialOutAttendeeManager> {
public:
    enum DialOutState : int32_t {
        Ringing = 1,
        Answer = 2,
        Rejected = 3,
        NoAnswer = 4,
        Busy = 5,
        Failed = 6,
        // Removed by the next update.
        Expired = 7,
    };

    static constexpr uint32_t kUpdatePeriodMs = 3000;
    // How long a finished or unanswered entry stays in its state.
    static constexpr uint64_t kStateTimeoutMs = 30000;
    // The value every personal invite carries.
    static constexpr unsigned kInviteValue = 30;

    class DialOutData {
    public:
        virtual ~DialOutData() = default;
        // 0 team chat, 1 telephone.
        virtual int getType() const = 0;
        // Moves a timed-out state on; true when the state changed. `nowMs` is the main-loop clock.
        virtual bool updateState(uint64_t nowMs) = 0;
        virtual std::string getIdWithType() const = 0;

        uint64_t id = 0;
        // The main-loop clock when the entry entered its state.
        uint64_t stateTimeMs = 0;
        DialOutState state = Ringing;
        std::string name;
        std::string email;
    };

    class TeamChatDialOutData final : public DialOutData {
    public:
        int getType() const override { return 0; }
        bool updateState(uint64_t nowMs) override;
        std::string getIdWithType() const override { return "user_" + std::to_string(id); }

        std::string inviteId;
        std::string inviteData;
    };

    class PSTNDialOutData final : public DialOutData {
    public:
        int getType() const override { return 1; }
        bool updateState(uint64_t nowMs) override;
        std::string getIdWithType() const override { return "pstn_" + std::to_string(id); }

        bool cancelled = false;
        bool selfAudio = false;
    };

    // teamClient: null without a team-chat client; not owned, and forgotten once it says it goes away. events:
    // null for the process's adaptors.
    explicit DialOutAttendeeManager(DialOutChat::TeamClient* teamClient, Meeting::MeetingEvents* events = nullptr);
    ~DialOutAttendeeManager();
    DialOutAttendeeManager(const DialOutAttendeeManager&) = delete;
    DialOutAttendeeManager& operator=(const DialOutAttendeeManager&) = delete;

    // Invites the team-chat users; a user already listed is invited again. Returns the number of new entries.
    unsigned dialOut(const std::vector<unsigned long long>& userIds, const std::string& inviteData);

    // Asks the active session's dial-out feature to call `number`, showing `callerNumber`, into the meeting of
    // `accessCode`, with `name` as the callee's display name (empty: the call carries the local user's own audio).
    // The entry is made when the conference reports the call started. False when there is no active session.
    bool PSTNDialout(const std::string& number, const std::string& callerNumber, const std::string& accessCode,
                     const std::string& name);

    // False when there is no such entry.
    bool dropPSTNDialOut(rz::types::SessionId id);
    bool dropTeamChatDialOut(uint64_t userId);

    std::shared_ptr<PSTNDialOutData> getPSTNDialout(rz::types::SessionId id) const;
    std::shared_ptr<TeamChatDialOutData> getTeamChatDialout(uint64_t userId) const;
    // In creation order, the order the attendee list shows.
    const std::vector<std::shared_ptr<DialOutData>>& getAll() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_entries;
    }
    // The number of the last telephone dial-out asked for.
    const std::string& pendingNumber() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_pendingNumber;
    }

    // A joined attendee whose subscription id is an invited user's ends that user's entry; true when one was removed.
    bool onAttendeeJoined(const boost::shared_ptr<rz::MeetingAttendeePublic>& attendee);
    // Stops the update task; the entries stay.
    void stop();

    // Raised after every change of the entries or of an entry's state.
    boost::signals2::signal<void()> changed;

    void onTeamClientWillRemove(DialOutChat::TeamClient* client) override;
    void onTeamChatUserCallState(Team::TeamChat* chat, unsigned long long userId, UCC::UserCallState state) override;
    void onTeamClientPersonalInviteRemoved(DialOutChat::APersonalInvite* invite,
                                           UCC::PersonalInviteStatus status) override;

private:
    void dialoutStarted(rz::types::SessionId id) override;
    void dialoutState(rz::types::SessionId id, rz::types::DialoutState state) override;

    void reinvite(TeamChatDialOutData& entry, uint64_t nowMs);
    std::string sendInvite(uint64_t userId, const std::string& data);
    void update();
    void setupTask(bool active);
    // setupTask for the entries as they are now, then `changed`.
    void changedNow();
    void remove(const std::shared_ptr<DialOutData>& entry);
    Meeting::MeetingEvents& events();

    DialOutChat::TeamClient* m_teamClient;
    Meeting::MeetingEvents* m_events;
    std::vector<std::shared_ptr<DialOutData>> m_entries;
    std::string m_pendingNumber;
    bool m_pendingSelfAudio = false;
    std::shared_ptr<async::cancellablePeriodicTask> m_updateTask;
};

namespace Meeting::Attendee {

// The dial-out manager of the current conference's attendee model; null when there is none.
std::shared_ptr<DialOutAttendeeManager> getDialOutManager();

}  // namespace Meeting::Attendee
