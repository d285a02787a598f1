/*
 * Gives the application access to a meeting's attendees by forwarding reads and changes to the
 * session through withSession. Methods with a result pass a default for the case that there is no
 * session. The two attendee lookups instead create proxy objects from m_pSession, and
 * onSessionClosed resets the pools of both proxy types.
 */
#include "features/MeetingAttendeeFeatureImpl.h"

#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"

#include <utility>

namespace rz::meeting {

MeetingAttendeeFeatureImpl::MeetingAttendeeFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingAttendeeFeature>(session, std::move(tag)) {}

MeetingAttendeeFeatureImpl::~MeetingAttendeeFeatureImpl() = default;

void MeetingAttendeeFeatureImpl::reactWithEmoji(types::ReactionType reaction) {
    // Traced before the session is looked up, so the request is recorded even if there is no
    // session to carry it out.
    trace("reactWithEmoji", reaction);
    withSession([&](MeetingClientSession& s) { s.reactWithEmoji(reaction); });
}

void MeetingAttendeeFeatureImpl::holdSelfAttendee(bool noVoice) {
    trace("holdSelfAttendee", noVoice);
    // Hold and unhold share one session call; the first argument is true to hold and false to
    // release.
    withSession([&](MeetingClientSession& s) { s.holdSelfAttendee(true, noVoice); });
}

void MeetingAttendeeFeatureImpl::unholdSelfAttendee(bool noVoice) {
    trace("unholdSelfAttendee", noVoice);
    withSession([&](MeetingClientSession& s) { s.holdSelfAttendee(false, noVoice); });
}

void MeetingAttendeeFeatureImpl::setAttendeeCustomName(types::SessionId id, const std::string& name,
                                                       const std::string& identifier) {
    trace("setAttendeeCustomName", id, name, identifier);
    withSession([&](MeetingClientSession& s) { s.setAttendeeCustomName(id, name, identifier, true); });
}

uint32_t MeetingAttendeeFeatureImpl::getAttendeeSpeakerLevel(types::SessionId id) const {
    // The level is 0 without a session, which looks the same as a silent attendee.
    return withSession(uint32_t(0), [&](MeetingClientSession& s) { return s.getSpeakerLevel(id); });
}

ActiveSpeakerState MeetingAttendeeFeatureImpl::getAttendeeSpeakerState(types::SessionId id) const {
    return withSession(ActiveSpeakerState::Idle, [&](MeetingClientSession& s) {
        const auto attendee = s.getAbstractAttendee(id);
        // Idle covers three cases: no session, an id the session does not know, and an attendee
        // who really is idle.
        return attendee ? attendee->getActiveSpeakerState() : ActiveSpeakerState::Idle;
    });
}

void MeetingAttendeeFeatureImpl::setAttendeeSpeakerState(types::SessionId id, ActiveSpeakerState state) {
    trace("setAttendeeSpeakerState", id, state);
    withSession([&](MeetingClientSession& s) {
        // An unknown id is ignored; only the trace shows that the call was made.
        if (const auto attendee = s.getAbstractAttendee(id)) attendee->setActiveSpeakerState(state);
    });
}

boost::shared_ptr<MeetingAttendeePublic> MeetingAttendeeFeatureImpl::getAttendee(types::SessionId id) const {
    return BundleAttendee::create(m_pSession, id);
}

boost::shared_ptr<MeetingAttendeePublic> MeetingAttendeeFeatureImpl::getBridgeAttendee(types::SessionId id) const {
    return BridgeAttendee::create(m_pSession, id);
}

bool MeetingAttendeeFeatureImpl::queryAttendees(
    const types::AttendeeQueryParams& params, const boost::function<bool(const MeetingAttendeeReadonly*)>& predicate) {
    // True means that the query was run, not that an attendee matched; it is also the result when
    // the predicate is never called.
    return withSession(false, [&](MeetingClientSession& s) {
        // The query runs to its end before this returns, so the caller's predicate is only referred to.
        const auto* p = &predicate;
        s.queryAbstractAttendees(
            [p](const boost::shared_ptr<IMeetingAttendeePrivate>& attendee) {
                // The predicate sees a copy that lives only for this one call, so it must not keep
                // the pointer.
                const MeetingAttendeeData snapshot(*attendee);
                // The predicate's answer goes back to the session's query unchanged.
                return (*p)(&snapshot);
            },
            params);
        return true;
    });
}

void MeetingAttendeeFeatureImpl::announceActiveSpeaker(bool on, bool includeLocal) {
    withSession([&](MeetingClientSession& s) { s.announceActiveSpeaker(on, includeLocal); });
}

types::SessionId MeetingAttendeeFeatureImpl::getActiveSpeakerAttendee() const {
    return withSession(types::SessionId(), [](MeetingClientSession& s) { return s.getActiveSpeakerAttendee(); });
}

std::list<types::SessionId> MeetingAttendeeFeatureImpl::getActiveSpeakers(int count) const {
    // Without a session the list is empty, as it is when nobody is speaking.
    return withSession(std::list<types::SessionId>(),
                       [count](MeetingClientSession& s) { return s.getActiveSpeakers(count); });
}

void MeetingAttendeeFeatureImpl::onSessionClosed() {
    // The pools belong to the proxy classes and not to this object, so the reset reaches beyond
    // this one feature.
    BundleAttendee::reset_pool();
    BridgeAttendee::reset_pool();
}

}  // namespace rz::meeting
