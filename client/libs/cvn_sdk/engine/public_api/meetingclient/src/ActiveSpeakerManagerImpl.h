#pragma once

#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace rz::meeting {
class MeetingAttendeeFeature;
}

namespace rz {

// The order of the meeting's speakers. Main thread.
class ActiveSpeakerManagerImpl final : public meeting::ActiveSpeakerManager {
public:
    // The manager's access to the session.
    class Delegate {
    public:
        virtual types::SessionId getClientId() const = 0;
        virtual types::CallRole getClientRole() const = 0;
        // The conference shows its attendees to everyone.
        virtual bool showAttendees() const = 0;
        virtual ~Delegate() = default;
    };

    explicit ActiveSpeakerManagerImpl(boost::shared_ptr<Delegate> delegate);
    ~ActiveSpeakerManagerImpl() override;

    uint64_t getIdleTime() const override { return m_idleTime; }
    uint64_t getPassiveTime() const override { return m_passiveTime; }
    uint64_t speakersLimit() const override { return m_fullSpeakersLimit; }
    void setSpeakersLimit(uint64_t limit) override { m_fullSpeakersLimit = limit; }
    void restart() override;

    const boost::shared_ptr<Delegate>& delegate() const { return m_pDelegate; }
    // The tracked speakers, most important first, and the last presence poll's speakers.
    const std::vector<types::SessionId>& trackedAttendees() const { return m_trackedAttendees; }
    const std::vector<types::SessionId>& presenceSpeakers() const { return m_presenceSpeakers; }
    void trackForTesting(types::SessionId id, bool presence);

private:
    const uint64_t m_idleTime = 30;
    const uint64_t m_passiveTime = 1;
    uint64_t m_fullSpeakersLimit = 10;
    std::vector<types::SessionId> m_trackedAttendees;
    std::vector<types::SessionId> m_presenceSpeakers;
    boost::shared_ptr<Delegate> m_pDelegate;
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

private:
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
