// State queries of the session facade: read on the caller's thread from the meeting client and its controllers,
// each of which guards its own state.
#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VideoController.h"

#include <boost/pointer_cast.hpp>

#include <string>
#include <vector>

namespace rz {

namespace {

constexpr unsigned kVoIPAudioMedium = 1;

boost::shared_ptr<AttendeesManager> attendeesOf(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getAttendeesManager() : boost::shared_ptr<AttendeesManager>();
}

boost::shared_ptr<ScreenSharingController> sharingOf(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getScreenSharingController() : boost::shared_ptr<ScreenSharingController>();
}

// The record of one attendee as the store keeps it.
boost::shared_ptr<MeetingAttendee> recordOf(const boost::shared_ptr<MeetingClient>& client, types::SessionId id) {
    const boost::shared_ptr<AttendeesManager> attendees = attendeesOf(client);
    return attendees ? attendees->getAttendee(id) : boost::shared_ptr<MeetingAttendee>();
}

}  // namespace

// --- identity and the local client --------------------------------------------------------------------------------

std::string MeetingClientSession::getMeetingId() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getMeetingId");
    return client ? client->getMeetingId() : std::string();
}

uint32_t MeetingClientSession::getConferenceId() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getConferenceId");
    return client ? client->getConferenceId() : 0;
}

uint64_t MeetingClientSession::getConferenceNumber() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getConferenceNumber");
    return client ? client->getConferenceNumber() : 0;
}

uint32_t MeetingClientSession::getCreationDateTime() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getCreationDateTime");
    return client ? client->getSessionCreationDateTime() : 0;
}

std::string MeetingClientSession::getGUID() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getGUID");
    return client ? client->getGUID() : std::string();
}

std::string MeetingClientSession::getCallingName() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getCallingName");
    return client ? client->getCallingName() : std::string();
}

types::CallRole MeetingClientSession::getClientRole() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client ? client->getClientRole() : types::CallRole::None;
}

uint32_t MeetingClientSession::getClientExtraRole() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client ? client->getClientExtraRole() : 0;
}

unsigned MeetingClientSession::getClientMedias() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    return client ? client->getClientMedias() : 0;
}

bool MeetingClientSession::hasMedia() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("hasMedia");
    return client && client->getClientMedias() != 0;
}

bool MeetingClientSession::isVoIPCallActive() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isVoIPCallActive");
    return client && (client->getClientMedias() & kVoIPAudioMedium) != 0;
}

bool MeetingClientSession::isVoIPCallMuted() const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("isVoIPCallMuted");
    return client && client->isClientMuted();
}

bool MeetingClientSession::isOnHold() const {
    const boost::shared_ptr<MeetingClient> client = meetingClient();
    // Without a client this asks for attendee 0, and getAttendee writes the refusal.
    const boost::shared_ptr<MeetingAttendee> own = getAttendee(client ? client->getClientId() : types::SessionId());
    return own && own->hasHold();
}

// --- screen-sharing presenter and director ------------------------------------------------------------------------

types::SessionId MeetingClientSession::getPresenterId() const {
    const auto sharing = sharingOf(configuredClient("getPresenterId"));
    return sharing ? sharing->getPresenterId() : types::SessionId();
}

types::SessionId MeetingClientSession::getPresenterId(int room, const std::vector<types::SessionId>& skip) const {
    const auto sharing = sharingOf(configuredClient("getPresenterId"));
    return sharing ? sharing->getScreenSharingPresenter(room, skip) : types::SessionId();
}

bool MeetingClientSession::isPresenter() const {
    const auto sharing = sharingOf(configuredClient("isPresenter"));
    return sharing && sharing->isPresenter();
}

bool MeetingClientSession::isDirector() const {
    const auto sharing = sharingOf(configuredClient("isDirector"));
    return sharing && sharing->isDirector();
}

types::SessionId MeetingClientSession::getPromotedId() const {
    const auto sharing = sharingOf(configuredClient("getPromotedId"));
    return sharing ? sharing->getPromotedAttendeeId() : types::SessionId();
}

types::SessionId MeetingClientSession::getDirectorId() const {
    const auto sharing = sharingOf(configuredClient("getDirectorId"));
    return sharing ? sharing->getDirectorId() : types::SessionId();
}

bool MeetingClientSession::isScreenSharingActive() const { return getPresenterId() != types::SessionId(); }

bool MeetingClientSession::isScreenSharingPaused() const {
    const auto sharing = sharingOf(configuredClient("isScreenSharingPaused"));
    return sharing && sharing->isPaused();
}

bool MeetingClientSession::isScreenSharingEnabled() const {
    const auto sharing = sharingOf(configuredClient("isScreenSharingEnabled"));
    return sharing && sharing->isScreenSharingEnabled();
}

unsigned MeetingClientSession::getPresenterTransferState() const {
    const auto sharing = sharingOf(meetingClient());
    return sharing ? sharing->getPresenterTransferState() : 0;
}

// --- attendees and speakers ---------------------------------------------------------------------------------------

bool MeetingClientSession::hasBundling(types::SessionId id) const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("hasBundling");
    const boost::shared_ptr<AttendeesManager> attendees = attendeesOf(client);
    const auto bundle = attendees ? attendees->getBundledAttendee(id) : nullptr;
    return bundle && bundle->bundleSize() >= 2;
}

boost::shared_ptr<MeetingAttendee> MeetingClientSession::getAttendee(types::SessionId id) const {
    return recordOf(configuredClient("getAttendee"), id);
}

boost::shared_ptr<IMeetingAttendeePrivate> MeetingClientSession::getAbstractAttendee(types::SessionId id) const {
    const auto attendees = attendeesOf(configuredClient("getAbstractAttendee"));
    return attendees ? attendees->getAbstractAttendee(id) : boost::shared_ptr<IMeetingAttendeePrivate>();
}

uint32_t MeetingClientSession::getAttendeesCount(int room) const {
    const auto attendees = attendeesOf(configuredClient("getAttendeesCount"));
    return attendees ? uint32_t(attendees->getAttendeesCount(room)) : 0;
}

void MeetingClientSession::queryAbstractAttendees(
    const boost::function<bool(const boost::shared_ptr<IMeetingAttendeePrivate>&)>& predicate,
    const types::AttendeeQueryParams& params) const {
    const auto attendees = attendeesOf(configuredClient("queryAbstractAttendees"));
    if (!attendees || !predicate) return;
    attendees->queryAbstractAttendees(predicate, params);
}

uint32_t MeetingClientSession::getSpeakerLevel(types::SessionId id) const {
    const boost::shared_ptr<MeetingAttendee> attendee = recordOf(configuredClient("getSpeakerLevel"), id);
    return attendee ? attendee->getSpeakerLevel() : 0;
}

bool MeetingClientSession::isBroadcaster(types::SessionId id) const {
    const boost::shared_ptr<MeetingAttendee> attendee = recordOf(configuredClient("isBroadcaster"), id);
    return attendee && attendee->isBroadcaster();
}

types::SessionId MeetingClientSession::getActiveSpeakerAttendee() const {
    const auto attendees = attendeesOf(configuredClient("getActiveSpeakerAttendee"));
    return attendees ? attendees->getActiveSpeakerAttendee() : types::SessionId();
}

std::list<types::SessionId> MeetingClientSession::getActiveSpeakers(int count) const {
    // The default is three empty ids, not an empty list.
    const auto attendees = attendeesOf(configuredClient("getActiveSpeakers"));
    if (!attendees) return std::list<types::SessionId>(3, types::SessionId());
    const std::vector<types::SessionId> speakers = attendees->getActiveSpeakers(count);
    return std::list<types::SessionId>(speakers.begin(), speakers.end());
}

void MeetingClientSession::announceActiveSpeaker(bool on, bool levels) {
    if (const auto attendees = attendeesOf(configuredClient("announceActiveSpeaker")))
        attendees->announceActiveSpeaker(on, levels);
}

// --- video sources -------------------------------------------------------------------------------------------------

uint32_t MeetingClientSession::getVideoSource(types::SessionId id) const {
    const boost::shared_ptr<MeetingClient> client = configuredClient("getVideoSource");
    const boost::shared_ptr<VideoController> video =
        client ? client->getVideoController() : boost::shared_ptr<VideoController>();
    return video ? video->getVideoSource(id) : 0xFFFFFFFFu;
}

}  // namespace rz
