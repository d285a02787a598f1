#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/BundledAttendee.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ASIO {
class Timer;
}

namespace rz {

class MeetingClient;
class IBundledAttendeeNotificationsDelegate;

namespace types {
// Which attendees a query visits: a room below -1 selects every room.
struct AttendeeQueryParams {
    uint32_t reserved = 0;
    int room = -2;
    bool includeModeratorConsole = false;
    bool includeBroadcasters = false;
    bool includePrivateAsd = false;
};
}  // namespace types

// The attendee store of one meeting client: every leg by session id, every bundle by audio key. It turns the
// per-leg view into the participant view (a bundle under its main leg's id) on the bundled-attendee delegate and
// keeps a small active-speaker tracker on a 5 s timer. Changes come from the SDK io thread; queries from any
// thread. Bundled notifications are raised on the changing thread after the store lock is released, in order.
class AttendeesManager : public boost::enable_shared_from_this<AttendeesManager> {
public:
    using Predicate = boost::function<bool(const boost::shared_ptr<IMeetingAttendeePrivate>&)>;

    // The meeting client owns the store and is held weakly; the speaker timer runs on its io context.
    explicit AttendeesManager(const boost::shared_ptr<MeetingClient>& client);
    AttendeesManager(const AttendeesManager&) = delete;
    AttendeesManager& operator=(const AttendeesManager&) = delete;
    virtual ~AttendeesManager();

    // Stores a copy of a joining leg, or refreshes the stored record of a known id in place; true either way.
    bool addAttendee(const MeetingAttendee& attendee);
    // True when the leg was stored. `distributed` has no effect here.
    bool removeAttendee(types::SessionId id, bool distributed);
    // Marks every record not alive and forgets them all, without notifications.
    void removeAllAttendees();
    // Moves a leg to a new audio key, joining or leaving bundles.
    void onAttendeeAssociate(types::SessionId id, const types::AudioKey& key);

    // Re-raise a leg's change for the participant view.
    void onAttendeeMediaChanged(types::SessionId id, uint32_t flags);
    void onAttendeeMuteStateChanged(types::SessionId id, types::MutePolicy self, types::MutePolicy moderator,
                                    types::MutePolicy qa, bool muted);
    void onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool held);
    void onAttendeeQARequestChanged(types::SessionId id, bool on);
    void onAttendeeQATalkChanged(types::SessionId id, bool on);
    void onAttendeeCustomNameChanged(types::SessionId id, const std::string& name, bool custom);
    void onAttendeeRoleChanged(types::SessionId id, types::CallRole role);
    void onAttendeeTagsChanged(types::SessionId id, types::CallTags tags);
    void onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number);
    void onAttendeeSubConferenceEnter(types::SessionId id, int room);
    void onAttendeeSubConferenceLeave(types::SessionId id, int room);
    void onAttendeeLobbyAdmit(types::SessionId id);
    void onAttendeeLobbyReject(types::SessionId id);

    boost::shared_ptr<MeetingAttendee> getAttendee(types::SessionId id) const;
    boost::shared_ptr<MeetingAttendee> getAttendeeUnsafe(types::SessionId id) const REQUIRES_SHARED(m_xMutex);
    uint32_t getAttendeesCount(int room) const;
    // Copies, in ascending session-id order.
    std::vector<MeetingAttendee> getAttendeesSnapshot(int room) const;
    // The leg's bundle when its key has one, else the leg; null when unknown.
    boost::shared_ptr<IMeetingAttendeePrivate> getAbstractAttendee(const types::SessionId& id) const;
    // The predicate runs under the shared store lock and returns false to stop; a bundle is visited once.
    void queryAbstractAttendees(const Predicate& predicate, const types::AttendeeQueryParams& params) const;
    boost::shared_ptr<BundledAttendee> getBundledAttendee(const types::SessionId& id) const;

    // Switches the tracker; on arms the 5 s choice of the active speaker, off forgets the history.
    void announceActiveSpeaker(bool on, bool includeLocal);
    types::SessionId getActiveSpeakerAttendee() const;
    std::vector<types::SessionId> getActiveSpeakers(int count) const;
    // One report of the current levels, by session id.
    void onAttendeeActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels);
    // One leg's level, already stored on its record: forwarded for the participant view.
    void onAttendeeActiveSpeakerUpdated(types::SessionId id, uint32_t level);

private:
    using Notice = std::function<void(IBundledAttendeeNotificationsDelegate&)>;
    using Notices = std::vector<Notice>;

    void raise(const Notices& notices) const;
    void raise(const Notice& notice) const { raise(Notices{notice}); }
    void handleBundlesOnAttendeeAdd(const boost::shared_ptr<MeetingAttendee>& a, Notices& out) REQUIRES(m_xMutex);
    void handleBundlesOnAttendeeRemove(types::SessionId id, Notices& out) REQUIRES(m_xMutex);
    // Takes a leg out of the bundle of that key, dissolving the bundle when it has no main leg left.
    void leaveBundle(types::SessionId id, const types::AudioKey& key, Notices& out) REQUIRES(m_xMutex);
    static void sendBundleStateChanged(const boost::shared_ptr<IMeetingAttendeePrivate>& b, Notices& out);
    static void sendUnbundledAttendeeJoined(const boost::shared_ptr<IMeetingAttendeePrivate>& a, Notices& out);
    boost::shared_ptr<BundledAttendee> makeBundle() const;
    // A bundle made for a key, holding the stored legs that still carry that key (other than id): a bundle that
    // fell below two legs was dropped while its last leg kept the key.
    boost::shared_ptr<BundledAttendee> makeBundleFor(const types::AudioKey& key, types::SessionId id) const
        REQUIRES(m_xMutex);
    boost::shared_ptr<IMeetingAttendeePrivate> abstractUnsafe(types::SessionId id) const REQUIRES_SHARED(m_xMutex);
    void handleAttendeeActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels) REQUIRES(m_xSpeakerMutex);
    types::SessionId findMaxActiveSpeaker(bool includeLocal) const REQUIRES_SHARED(m_xSpeakerMutex);
    void startActiveSpeakerTimer(uint32_t periodMs) REQUIRES(m_xSpeakerMutex);
    void onActiveSpeakerTimer();

    std::map<types::AudioKey, boost::shared_ptr<BundledAttendee>> m_xBundles GUARDED_BY(m_xMutex);
    std::map<types::SessionId, boost::shared_ptr<MeetingAttendee>> m_xAttendees GUARDED_BY(m_xMutex);
    mutable Utils::SharedMutex m_xMutex;
    // Taken before m_xMutex when both are needed.
    mutable Utils::SharedMutex m_xSpeakerMutex;
    const boost::weak_ptr<MeetingClient> m_pMeetingClient;
    std::list<std::pair<uint32_t, int32_t>> m_xSpeakerHistory GUARDED_BY(m_xSpeakerMutex);
    const uint8_t m_scoreDecay = 1;
    const uint8_t m_freshScore = 10;
    const uint8_t m_historyLimit = 10;
    const uint32_t m_timerPeriodMs = 5000;
    std::list<types::SessionId> m_xTopSpeakers GUARDED_BY(m_xSpeakerMutex);
    RefObj::Ptr<ASIO::Timer> m_pSpeakerTimer;
    types::SessionId m_xActiveSpeaker GUARDED_BY(m_xSpeakerMutex);
    bool m_bAnnouncing GUARDED_BY(m_xSpeakerMutex) = false;
    bool m_bIncludeLocal GUARDED_BY(m_xSpeakerMutex) = false;
};

}  // namespace rz
