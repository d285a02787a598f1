#pragma once

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/DirectorManager.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Attendee/ID.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <set>

class DialOutAttendeeManager;
namespace Meeting::DialOut {
class Client;
}

namespace async {
class throttleCallTask;
}
namespace rz::meeting {
class ActiveSpeakerManager;
}
namespace web {
struct Subscription;
}

namespace Meeting {
class AttendeeNotifications;
class IConference;
class MeetingEvents;
}  // namespace Meeting

namespace Meeting::Attendee {

class QAQueue;
class WaitingList;

// What the proposed and director marks reach of the manager.
class ConferenceAttendeeCacheManager {
public:
    virtual std::shared_ptr<ConferenceAttendee> getCachedConferenceAttendee(rz::types::SessionId id) const = 0;
    virtual std::shared_ptr<ConferenceAttendee> getCachedConferenceAttendee(uint64_t subscriptionId) const = 0;
    virtual void notifyAttendeeChanged(rz::types::SessionId id, ChangedReason reason) = 0;

protected:
    ~ConferenceAttendeeCacheManager() = default;
};

// The attendees of the running meeting session: one conference attendee per session id, made from the SDK on
// first request and then patched by the SDK's notifications, each patch announced with its reason; the counts,
// recounted from the SDK only when read after a change and announced at most once per burst; the broadcaster;
// and the companions of the model. Main thread only; owned by a shared pointer.
class AttendeeManager final : public IAttendeeManager,
                              private rz::BundledAttendeeNotificationsNullDelegate,
                              private rz::SessionNotificationsNullDelegate,
                              public ConferenceAttendeeCacheManager,
                              public std::enable_shared_from_this<AttendeeManager> {
public:
    struct State {
        // Participants see every attendee ("conference_show_attendees" is 1).
        bool displayAll = true;
    };
    using ReactionsStat = std::array<int32_t, 7>;

    static constexpr uint32_t kCountPeriodMs = 950;

    // events: null for the process's adaptors. Without an active session the local attendee is made on the first
    // getSelf that finds one. teamClient: the team-chat client the dial-out invitations go through; the program
    // has none yet.
    AttendeeManager(rz::types::SessionId self, const std::list<rz::types::SessionId>& known,
                    MeetingEvents* events = nullptr, Meeting::DialOut::Client* teamClient = nullptr);
    ~AttendeeManager();
    AttendeeManager(const AttendeeManager&) = delete;
    AttendeeManager& operator=(const AttendeeManager&) = delete;

    // Starts following the session; the flag is the plan's waiting-list-host setting.
    void start(bool waitingListHost);
    void stop();

    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, ChangedReason)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return attendeeChanged.connect(std::move(slot));
    }
    boost::signals2::connection connectCountChanged(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return countChanged.connect(std::move(slot));
    }

    // The cached attendee, or one made from the SDK's record; null without an active session or a live record.
    std::shared_ptr<ConferenceAttendee> getConferenceAttendee(rz::types::SessionId id);
    std::shared_ptr<ConferenceAttendee> getConferenceAttendee(uint64_t subscriptionId);
    std::shared_ptr<ConferenceAttendee> getCachedConferenceAttendee(rz::types::SessionId id) const override;
    std::shared_ptr<ConferenceAttendee> getCachedConferenceAttendee(uint64_t subscriptionId) const override;
    void notifyAttendeeChanged(rz::types::SessionId id, ChangedReason reason) override;

    std::shared_ptr<ConferenceAttendee> getSelf() const override;
    rz::types::SessionId getSelfId() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_selfId;
    }
    bool isSelf(const ID& id) const;
    bool isSelfHost() const;
    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // 0 when no broadcaster is in.
    rz::types::SessionId getBroadcaster(rz::types::BroadcasterType& type) const;
    std::shared_ptr<web::Subscription> getConferenceSubscription() const;

    unsigned getAttendeesCount() const override;
    unsigned getVideoPresentersCount() const override;
    // The attendees and the dial-outs still being called.
    unsigned getVisualAttendeesCount() const;
    unsigned getAttendeesCountForBreakoutRooms() const;
    ReactionsStat getReactionsStat() const;
    std::vector<std::pair<rz::types::SessionId, int>> getVolumes(const std::vector<rz::types::SessionId>& ids) override;
    void attendeesCountChanged();

    const boost::shared_ptr<rz::meeting::ActiveSpeakerManager>& getActiveSpeakerManager() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_activeSpeakerManager;
    }
    // Who joined, left or waits, as desktop notifications.
    const std::shared_ptr<::Meeting::AttendeeNotifications>& getNotifications() const { return m_notifications; }
    const ProposedManager& getProposedManager() const { return m_proposed; }
    const DirectorManager& getDirectorManager() const { return m_director; }
    // Null after stop.
    std::shared_ptr<DialOutAttendeeManager> getDialOutManager() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_dialOut;
    }
    // Made on the first call from who asks a question now.
    std::shared_ptr<QAQueue> getQAQueue();
    // Null outside start and stop.
    const std::shared_ptr<WaitingList>& getWaitingList() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_waitingList;
    }
    bool isInLobby(rz::types::SessionId id) const;
    // Announces the attendee's avatar once its download is ready.
    void pollUserAvatar(rz::types::SessionId id, std::shared_ptr<RemoteFile::AvatarFile> file);

    boost::signals2::signal<void(rz::types::SessionId, ChangedReason)> attendeeChanged;
    boost::signals2::signal<void()> countChanged;
    boost::signals2::signal<void(rz::types::SessionId, rz::types::BroadcasterType, bool)> broadcasterChanged;
    boost::signals2::signal<void(rz::types::SessionId)> participantJoined;
    boost::signals2::signal<void(rz::types::SessionId)> participantLeft;
    boost::signals2::signal<void(bool)> displayAllChanged;

private:
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeLeft(const rz::types::SessionId& id) override;
    void onAttendeeAssociate(const rz::types::SessionId& id, const rz::types::AudioKey& key) override;
    void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) override;
    void onAttendeeCustomNameChanged(const rz::types::SessionId& id, const std::string& name, bool custom) override;
    void onAttendeeRoleChanged(const rz::types::SessionId& id, rz::types::CallRole role) override;
    void onAttendeeTagsChanged(const rz::types::SessionId& id, rz::types::CallTags tags) override;
    void onAttendeeCallingNumberChanged(const rz::types::SessionId& id, const std::string& number) override;
    void onAttendeeMuteStateChanged(const rz::types::SessionId& id, rz::types::MutePolicy self,
                                    rz::types::MutePolicy moderator, rz::types::MutePolicy qa, bool muted) override;
    void onAttendeeHoldStateChanged(const rz::types::SessionId& id, bool self, bool moderator, bool hold) override;
    void onAttendeeQARequestChanged(const rz::types::SessionId& id, bool on) override;
    void onAttendeeQATalkChanged(const rz::types::SessionId& id, bool on) override;
    void onAttendeeSubConferenceEnter(const rz::types::SessionId& id, int room) override;
    void onAttendeeSubConferenceLeave(const rz::types::SessionId& id, int room) override;
    void onAttendeeReactionChanged(const rz::types::SessionId& id, rz::types::ReactionType reaction) override;
    void onAttendeeLobbyAdmit(const rz::types::SessionId& id) override;
    void onAttendeeLobbyReject(const rz::types::SessionId& id) override;
    void onBundleUpdated(bool saved, const rz::types::SessionId& id, const std::string& name) override;
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;

    // Sets the counters dirty and triggers the count throttle.
    void mark();
    // Edits the cached attendee, if any, and announces the change. A template: a notification per attendee change
    // must not pay for a function object.
    template <class Edit>
    void patch(rz::types::SessionId id, ChangedReason reason, const Edit& edit);
    // The custom-name and calling-number patches: the names and identifiers read again from the SDK.
    void patchNames(rz::types::SessionId id, ChangedReason reason, bool withNumber);
    void recount() const;
    MeetingEvents& events();

    rz::types::SessionId m_selfId;
    MeetingEvents* m_events;
    bool m_started = false;
    mutable std::shared_ptr<ConferenceAttendee> m_self;
    State m_state;
    boost::shared_ptr<rz::meeting::ActiveSpeakerManager> m_activeSpeakerManager;
    std::shared_ptr<DialOutAttendeeManager> m_dialOut;
    boost::signals2::connection m_dialOutConnection;
    boost::signals2::connection m_qaQueueConnection;
    std::map<rz::types::SessionId, std::shared_ptr<ConferenceAttendee>> m_attendees;
    std::map<uint64_t, std::shared_ptr<ConferenceAttendee>> m_attendeesBySubscription;
    std::set<rz::types::SessionId> m_avatarPolls;
    mutable unsigned m_attendeesCount = 0;
    mutable unsigned m_videoPresentersCount = 0;
    mutable bool m_countersDirty = true;
    rz::types::SessionId m_broadcasterId;
    rz::types::BroadcasterType m_broadcasterType = rz::types::BroadcasterType::None;
    std::shared_ptr<async::throttleCallTask> m_countThrottle;
    std::shared_ptr<WaitingList> m_waitingList;
    std::shared_ptr<QAQueue> m_qaQueue;
    std::set<rz::types::SessionId> m_hiddenAttendees;
    ProposedManager m_proposed;
    DirectorManager m_director;
    std::shared_ptr<::Meeting::AttendeeNotifications> m_notifications;
};

// The attendee manager of the meeting controller's current conference; null when there is none.
std::shared_ptr<AttendeeManager> getAttendeeManager();

// The local user's attendee in the conference, found by the conference's own session id through its attendee
// manager; null before the session has started or without a live record.
std::shared_ptr<ConferenceAttendee> getOwnConferenceAttendee(IConference& conference);

}  // namespace Meeting::Attendee
