#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include <utility>

namespace rz {

IMeetingAttendeePrivate::~IMeetingAttendeePrivate() = default;

MeetingAttendee::MeetingAttendee(types::SessionId id, std::string name, types::CallRole role, types::AudioKey audioKey,
                                 int origin, unsigned mediaFlags, std::string phoneNumber, std::string calledNumber,
                                 std::time_t created, bool actuallyMuted, types::MutePolicy selfMute,
                                 types::MutePolicy moderatorMute, types::MutePolicy qaMute, std::string userId) {
    m_x.id = id;
    m_x.name = std::move(name);
    m_x.role = role;
    m_x.audioKey = audioKey;
    m_x.origin = origin;
    m_x.mediaFlags = mediaFlags;
    m_x.phoneNumber = std::move(phoneNumber);
    m_x.calledNumber = std::move(calledNumber);
    m_x.created = created;
    m_x.actuallyMuted = actuallyMuted;
    m_x.selfMute = selfMute;
    m_x.moderatorMute = moderatorMute;
    m_x.qaMute = qaMute;
    m_x.userId = std::move(userId);
}

MeetingAttendee::MeetingAttendee(const MeetingAttendee& other) : IMeetingAttendeePrivate() {
    m_x = other.read([](const Fields& f) { return f; });
}

MeetingAttendee& MeetingAttendee::operator=(const MeetingAttendee& other) {
    if (this == &other) return *this;
    Fields copy = other.read([](const Fields& f) { return f; });
    write([&copy](Fields& f) { f = std::move(copy); });
    return *this;
}

MeetingAttendee::~MeetingAttendee() = default;

#define RZ_ATTENDEE_GETTER(type, name, expr)                       \
    type MeetingAttendee::name() const {                           \
        return read([](const Fields& f) -> type { return expr; }); \
    }

RZ_ATTENDEE_GETTER(types::SessionId, getSessionId, f.id)
RZ_ATTENDEE_GETTER(std::string, getName, f.name)
RZ_ATTENDEE_GETTER(types::CallRole, getRole, f.role)
RZ_ATTENDEE_GETTER(unsigned, getMediaFlags, f.mediaFlags)
RZ_ATTENDEE_GETTER(bool, hasAudio, (f.mediaFlags & Audio) != 0)
RZ_ATTENDEE_GETTER(bool, hasScreenSharing, (f.mediaFlags & ScreenSharing) != 0)
RZ_ATTENDEE_GETTER(bool, hasVideo, (f.mediaFlags & Video) != 0)
RZ_ATTENDEE_GETTER(bool, isVideoPresenter, f.videoPresenter)
RZ_ATTENDEE_GETTER(types::AudioKey, getAudioKey, f.audioKey)
RZ_ATTENDEE_GETTER(int, getOrigin, f.origin)
RZ_ATTENDEE_GETTER(std::string, getPhoneNumber, f.phoneNumber)
RZ_ATTENDEE_GETTER(std::string, getCalledNumber, f.calledNumber)
RZ_ATTENDEE_GETTER(std::string, getCustomName, f.customName)
RZ_ATTENDEE_GETTER(std::string, getCallingNumber, f.callingNumber)
RZ_ATTENDEE_GETTER(std::string, getUserId, f.userId)
RZ_ATTENDEE_GETTER(std::time_t, getCreationTime, f.created)
RZ_ATTENDEE_GETTER(types::CallTags, getTags, f.tags)
RZ_ATTENDEE_GETTER(types::ReactionType, getReaction, f.reaction)
RZ_ATTENDEE_GETTER(int, getRoom, f.room)
RZ_ATTENDEE_GETTER(bool, isLocalAttendee, f.local)
RZ_ATTENDEE_GETTER(bool, isActuallyMuted, f.actuallyMuted)
RZ_ATTENDEE_GETTER(types::MutePolicy, getSelfMutePolicy, f.selfMute)
RZ_ATTENDEE_GETTER(types::MutePolicy, getModeratorMutePolicy, f.moderatorMute)
RZ_ATTENDEE_GETTER(types::MutePolicy, getQAMutePolicy, f.qaMute)
RZ_ATTENDEE_GETTER(bool, hasHold, f.hold)
RZ_ATTENDEE_GETTER(bool, hasSelfHold, f.selfHold)
RZ_ATTENDEE_GETTER(bool, hasModeratorHold, f.moderatorHold)
RZ_ATTENDEE_GETTER(bool, isInLobby, f.inLobby)
RZ_ATTENDEE_GETTER(bool, hasAudioHold, f.audioHold)
RZ_ATTENDEE_GETTER(bool, hasVideoHold, f.videoHold)
RZ_ATTENDEE_GETTER(bool, hasScreenSharingHold, f.screenSharingHold)
RZ_ATTENDEE_GETTER(bool, isQARequest, f.qaRequest)
RZ_ATTENDEE_GETTER(bool, isQATalk, f.qaTalk)
RZ_ATTENDEE_GETTER(bool, isBroadcaster, f.broadcaster)
RZ_ATTENDEE_GETTER(bool, isVideoAllowed, f.videoAllowed)
RZ_ATTENDEE_GETTER(unsigned, getSpeakerLevel, f.speakerLevel)
RZ_ATTENDEE_GETTER(std::time_t, getSpeakerLevelTime, f.speakerLevelTime)
#undef RZ_ATTENDEE_GETTER

unsigned MeetingAttendee::getExtraRole() const {
    return read([](const Fields& f) -> unsigned {
        if (f.role != types::CallRole::Moderator) return 0;
        if (f.tags & 2u) return static_cast<unsigned>(types::CallRole::CoHost);
        if (f.tags & 4u) return static_cast<unsigned>(types::CallRole::Panelist);
        return 0;
    });
}

#define RZ_ATTENDEE_SETTER(name, type, field)            \
    void MeetingAttendee::name(type value) {             \
        write([&value](Fields& f) { f.field = value; }); \
    }

RZ_ATTENDEE_SETTER(setLocalAttendee, bool, local)
RZ_ATTENDEE_SETTER(setName, const std::string&, name)
RZ_ATTENDEE_SETTER(setRole, types::CallRole, role)
RZ_ATTENDEE_SETTER(setAudioKey, types::AudioKey, audioKey)
RZ_ATTENDEE_SETTER(setMediaFlags, unsigned, mediaFlags)
RZ_ATTENDEE_SETTER(setCustomName, const std::string&, customName)
RZ_ATTENDEE_SETTER(setCallingNumber, const std::string&, callingNumber)
RZ_ATTENDEE_SETTER(setTags, types::CallTags, tags)
RZ_ATTENDEE_SETTER(setReaction, types::ReactionType, reaction)
RZ_ATTENDEE_SETTER(setRoom, int, room)
RZ_ATTENDEE_SETTER(setHold, bool, hold)
RZ_ATTENDEE_SETTER(setSelfHold, bool, selfHold)
RZ_ATTENDEE_SETTER(setModeratorHold, bool, moderatorHold)
RZ_ATTENDEE_SETTER(setInLobby, bool, inLobby)
RZ_ATTENDEE_SETTER(setAudioHold, bool, audioHold)
RZ_ATTENDEE_SETTER(setVideoHold, bool, videoHold)
RZ_ATTENDEE_SETTER(setScreenSharingHold, bool, screenSharingHold)
RZ_ATTENDEE_SETTER(setQARequest, bool, qaRequest)
RZ_ATTENDEE_SETTER(setQATalk, bool, qaTalk)
RZ_ATTENDEE_SETTER(setBroadcaster, bool, broadcaster)
RZ_ATTENDEE_SETTER(setVideoPresenter, bool, videoPresenter)
RZ_ATTENDEE_SETTER(setVideoAllowed, bool, videoAllowed)
#undef RZ_ATTENDEE_SETTER

void MeetingAttendee::setMuteState(bool actuallyMuted, types::MutePolicy self, types::MutePolicy moderator,
                                   types::MutePolicy qa) {
    write([&](Fields& f) {
        f.actuallyMuted = actuallyMuted;
        f.selfMute = self;
        f.moderatorMute = moderator;
        f.qaMute = qa;
    });
}

void MeetingAttendee::setSpeakerLevel(unsigned level) {
    const std::time_t now = std::time(nullptr);
    write([level, now](Fields& f) {
        f.speakerLevel = level;
        f.speakerLevelTime = now;
    });
}

}  // namespace rz
