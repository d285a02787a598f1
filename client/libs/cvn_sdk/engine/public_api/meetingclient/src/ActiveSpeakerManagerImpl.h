/*
 * Declares the manager that orders legs and seats speakers, the Delegate through which it reaches
 * the session, and the adapter that implements this delegate. Events change the tracked legs, and
 * update(bool) turns them into seats and notifications. The manager shares ownership of its
 * delegate and of the legs, but holds the notifications delegate as a plain pointer. The usual
 * order is to create the delegate first and hand it to the manager's factory.
 */
#pragma once

#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace rz::meeting {
class MeetingAttendeeFeature;
}

namespace rz {

// The order of the meeting's legs and speakers. One thread at a time.
class ActiveSpeakerManagerImpl final : public meeting::ActiveSpeakerManager {
public:
    using Attendee = boost::shared_ptr<MeetingAttendeePublic>;

    // The manager's access to the session.
    class Delegate {
    public:
        virtual types::SessionId getClientId() const = 0;
        virtual types::CallRole getClientRole() const = 0;
        // The conference shows its attendees to everyone.
        virtual bool showAttendees() const = 0;
        // state is the number of an ActiveSpeakerState, for example 0 for Idle.
        virtual bool setSpeakerState(types::SessionId id, int64_t state) = 0;
        // The pooled public object of the leg; null when there is none.
        virtual Attendee getLiveAttendee(types::SessionId id) const = 0;
        virtual ~Delegate() = default;
    };

    explicit ActiveSpeakerManagerImpl(boost::shared_ptr<Delegate> delegate);
    ~ActiveSpeakerManagerImpl() override;

    // Both times are in whole seconds.
    uint64_t getIdleTime() const override { return m_idleTime; }
    uint64_t getPassiveTime() const override { return m_passiveTime; }
    uint64_t speakersLimit() const override;
    // Note the order: the smaller allowance comes first. Values are stored unchecked and count
    // from the next seating on.
    void setSpeakersLimit(uint64_t reduced, uint64_t full) override;
    void setNotificationsDelegate(IActiveSpeakerNotificationsDelegate* delegate) override;
    void onAttendeeJoined(types::SessionId id) override;
    void onAttendeeLeft(types::SessionId id) override;
    void onAttendeeMediaChanged(types::SessionId id, uint32_t flags) override;
    void onAttendeeRoleChanged(types::SessionId id, types::CallRole role) override;
    bool update(bool presence) override;
    void restart() override;
    void update(const std::vector<types::SessionId>& ids,
                const boost::function<void(meeting::MeetingAttendeeData&)>& callback) override;
    bool isAttendeeVisible(types::SessionId id) const override;
    std::vector<meeting::MeetingAttendeeData> getOrderedCollection() const override;
    std::vector<meeting::MeetingAttendeeData> getPresenceActiveSpeakers() const override;

    const boost::shared_ptr<Delegate>& delegate() const { return m_pDelegate; }
    // These references show the live vectors; an event, update or restart can invalidate iterators
    // into them.
    const std::vector<Attendee>& trackedAttendees() const { return m_trackedAttendees; }
    const std::vector<Attendee>& presenceSpeakers() const { return m_presenceSpeakers; }
    void trackForTesting(Attendee attendee, bool presence);

private:
    bool isVisibleAttendee(const Attendee& a) const;
    void updateAttendeeVisibility(types::SessionId id);
    void sortAttendeesWithPrioritities();
    // The ageing rule: the state to write, or none.
    bool agedState(const MeetingAttendeePublic& a, ActiveSpeakerState* next) const;
    // Negative seats count as 0. Displaced legs are set to Passive, and changes maps a seat to its
    // new occupant.
    void sortActiveSpeakersBase(int seats, std::vector<Attendee>& list, std::map<int, types::SessionId>& changes);
    static int availableSpeakerSeat(int seats, const std::vector<Attendee>& list);

    const uint64_t m_idleTime = 30;
    const uint64_t m_passiveTime = 1;
    // Applies once more legs are tracked than m_fullSpeakersLimit.
    uint64_t m_reducedSpeakersLimit = 6;
    uint64_t m_fullSpeakersLimit = 10;
    // Position matters: the first speakersLimit() entries are the seats. The shared pointers keep
    // a leg's object alive until its entry is erased.
    std::vector<Attendee> m_trackedAttendees;
    // Replaced as a whole by update(true), which leaves at most five entries; a leg that leaves
    // stays in it until then.
    std::vector<Attendee> m_presenceSpeakers;
    boost::shared_ptr<Delegate> m_pDelegate;
    // Not owned: it must outlive its use here or be reset to null, which silences notifications.
    IActiveSpeakerNotificationsDelegate* m_pNotificationsDelegate = nullptr;
    // Set by joins, leaves and role changes, and cleared by the sort that the next update(bool)
    // runs.
    bool m_needsSort = false;
};

}  // namespace rz

namespace rz::meeting {

// The manager's delegate over the session's attendee feature.
class APIAdapter final : public ActiveSpeakerManagerImpl::Delegate {
public:
    // The session object keeps the feature past the manager and this adapter.
    explicit APIAdapter(MeetingAttendeeFeature* feature) : m_pFeature(feature) {}

    types::SessionId getClientId() const override;
    types::CallRole getClientRole() const override;
    bool showAttendees() const override;
    bool setSpeakerState(types::SessionId id, int64_t state) override;
    ActiveSpeakerManagerImpl::Attendee getLiveAttendee(types::SessionId id) const override;

private:
    // May be null; the methods then answer their defaults.
    MeetingAttendeeFeature* const m_pFeature;
};

}  // namespace rz::meeting

namespace rz::factory {

boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> createActiveSpeakerDelegate(
    meeting::MeetingAttendeeFeature* feature);
// The caller owns the manager.
meeting::ActiveSpeakerManager* createActiveSpeakerManager(
    boost::shared_ptr<ActiveSpeakerManagerImpl::Delegate> delegate);

}  // namespace rz::factory
