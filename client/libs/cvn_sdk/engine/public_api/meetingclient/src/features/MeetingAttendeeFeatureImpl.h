/*
 * Declares the attendee side of a meeting session: reactions, self hold, custom names, speaker
 * state, and lookup or query of attendees. It builds on the tagged feature base, which is given
 * the session proxy and a tag. Lookups hand out shared pointers to the public attendee interface,
 * so a caller may keep one beyond the call, and the session-closed hook lets go of pooled attendee
 * objects.
 */
#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"

#include <string>

namespace rz::meeting {

// The session object's attendee feature; holds no attendee data of its own.
class MeetingAttendeeFeatureImpl : public MeetingTaggedFeatureImpl<MeetingAttendeeFeature> {
public:
    MeetingAttendeeFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingAttendeeFeatureImpl() override;

    void reactWithEmoji(types::ReactionType reaction) override;
    void holdSelfAttendee(bool noVoice) override;
    void unholdSelfAttendee(bool noVoice) override;
    void setAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& identifier) override;
    uint32_t getAttendeeSpeakerLevel(types::SessionId id) const override;
    ActiveSpeakerState getAttendeeSpeakerState(types::SessionId id) const override;
    void setAttendeeSpeakerState(types::SessionId id, ActiveSpeakerState state) override;
    boost::shared_ptr<MeetingAttendeePublic> getAttendee(types::SessionId id) const override;
    boost::shared_ptr<MeetingAttendeePublic> getBridgeAttendee(types::SessionId id) const override;
    // The predicate gets a const pointer, so it can inspect an attendee but not change it through
    // that pointer.
    bool queryAttendees(const types::AttendeeQueryParams& params,
                        const boost::function<bool(const MeetingAttendeeReadonly*)>& predicate) override;
    void announceActiveSpeaker(bool on, bool includeLocal) override;
    types::SessionId getActiveSpeakerAttendee() const override;
    std::list<types::SessionId> getActiveSpeakers(int count) const override;

    // Empties the bundle pool, then the leg pool.
    void onSessionClosed() override;
};

}  // namespace rz::meeting
