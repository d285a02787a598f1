/*
 * Holds the record of one meeting attendee and turns user actions on it into requests to the
 * meeting's controllers. The data sits in one Fields struct that is reached through read and write
 * callbacks, so getters, setters, copies and printing share the same two entry points. Actions
 * such as mute(), hold() or lobbyAdmit() write no field themselves: they lock the weak pointer to
 * the meeting client, ask it for a controller and pass on the attendee's id, and they do nothing
 * once the client is gone. Plain setters record state. MeetingAttendeeData copies the getters'
 * results into a plain value.
 */
#include "cvn_meetingclient/rz/MeetingAttendee.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeeDecorator.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>
#include <utility>

namespace rz {

namespace {

// Guards the replaceable time source below, which now() may read on one thread while setForTesting
// changes it on another.
Utils::Mutex g_clockLock;
// Empty unless a test has set it; the annotation lets Clang's thread safety analysis report an
// access made without the lock.
SpeakerClock::Source g_clock GUARDED_BY(g_clockLock);

}  // namespace

// Gives the time used to stamp speaker activity: from the replacement source when one is set,
// otherwise from the steady clock.
types::SpeakerTime SpeakerClock::now() {
    {
        // The lock covers the call as well as the test, so the source cannot be replaced between
        // the two. The inner block ends it before the steady clock is read, which needs no lock.
        Utils::LockGuard lock(g_clockLock);
        if (g_clock) return g_clock();
    }
    // The steady clock does not jump when the system time is changed, so two speaker times can be
    // compared or subtracted. They are not calendar times, and the cast cuts them to whole
    // microseconds.
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::steady_clock::now());
}

// Passing an empty source brings the steady clock back, because now() tests the source before
// calling it.
void SpeakerClock::setForTesting(Source source) {
    Utils::LockGuard lock(g_clockLock);
    g_clock = std::move(source);
}

MeetingAttendeeReadonly::~MeetingAttendeeReadonly() = default;
MeetingAttendeePublic::~MeetingAttendeePublic() = default;
IMeetingAttendeePrivate::~IMeetingAttendeePrivate() = default;
MeetingAttendeeBase::~MeetingAttendeeBase() = default;

// Stores a weak pointer, so an attendee does not keep its meeting client alive. The mutex is
// needed because lockMeetingClient may read the pointer at the same moment.
void MeetingAttendeeBase::setMeetingClient(const boost::weak_ptr<MeetingClient>& client) {
    Utils::LockGuard lock(m_clientMutex);
    m_pMeetingClient = client;
}

// Returns null when no client was set or the client has been destroyed. A caller must keep the
// returned pointer for as long as it uses the client, and should lock once per action so that each
// step sees the same client.
boost::shared_ptr<MeetingClient> MeetingAttendeeBase::lockMeetingClient() const {
    Utils::LockGuard lock(m_clientMutex);
    return m_pMeetingClient.lock();
}

MeetingAttendee::MeetingAttendee() = default;

MeetingAttendee::MeetingAttendee(types::SessionId id, const std::string& name, types::CallRole role,
                                 types::AudioKey audioKey, types::CallOrigin origin, uint32_t mediaFlags,
                                 std::string phoneNumber, std::string calledNumber, uint32_t createTime, bool muted,
                                 types::MutePolicy selfMute, types::MutePolicy moderatorMute, types::MutePolicy qaMute,
                                 uint64_t subscriptionId) {
    // The order of the steps matters here: the fields are filled first, the name goes through
    // setName, and the broadcaster type comes last because it is worked out from the origin and
    // the name.
    setAlive(true);
    write([&](Fields& f) {
        f.id = id;
        f.role = role;
        f.audioKey = audioKey;
        f.origin = origin;
        f.mediaFlags = mediaFlags;
        f.phoneNumber = std::move(phoneNumber);
        f.calledNumber = std::move(calledNumber);
        f.createTime = createTime;
        f.muted = muted;
        f.selfMute = selfMute;
        f.moderatorMute = moderatorMute;
        f.qaMute = qaMute;
        f.subscriptionId = subscriptionId;
    });
    // The name is not set with the other fields because setName also strips a pair of quotes and
    // records that it did so.
    setName(name);
    determineBroadcasterType();
}

// Copies a record but lets the target keep five values of its own: the three media holds, the
// reaction and the speaker time. For a newly built record these are the defaults; for an
// assignment they are what the target held before. A field added to Fields is carried over unless
// it is saved and put back here too.
void MeetingAttendee::copyCarried(Fields& to, const Fields& from) {
    const auto audioHold = to.audioHold;
    const auto videoHold = to.videoHold;
    const auto sharingHold = to.sharingHold;
    const auto reaction = to.reaction;
    const auto speakerTime = to.speakerTime;
    // Overwrites the five values as well, which is why they are saved above and restored below.
    to = from;
    to.audioHold = audioHold;
    to.videoHold = videoHold;
    to.sharingHold = sharingHold;
    to.reaction = reaction;
    to.speakerTime = speakerTime;
}

MeetingAttendee::MeetingAttendee(const MeetingAttendee& other) : MeetingAttendeeBase(), Printable() {
    // One read takes the whole record, so the copied fields belong together. The source's read has
    // ended before this object's write begins.
    const Fields from = other.read([](const Fields& f) { return f; });
    write([&from](Fields& f) { copyCarried(f, from); });
    setAlive(other.isAlive());
    // If the source's client has already gone, the lock gives null and the copy starts without a
    // client.
    setMeetingClient(other.lockMeetingClient());
    // The cached type is copied instead of being worked out again, so the copy agrees with the
    // source even if the source's name has changed since.
    m_broadcaster.store(other.m_broadcaster.load());
}

// Moves the five strings and the client pointer out of the source. The source keeps its id, role,
// flags and other plain values, but its actions do nothing afterwards because it has no client
// left.
MeetingAttendee::MeetingAttendee(MeetingAttendee&& other) noexcept : MeetingAttendeeBase(), Printable() {
    Fields from = other.write([](Fields& f) {
        // The copy has to be made before the strings are cleared, or the new record would receive
        // empty ones.
        Fields taken = f;
        f.name.clear();
        f.phoneNumber.clear();
        f.calledNumber.clear();
        f.primaryIdentifier.clear();
        f.secondaryIdentifier.clear();
        return taken;
    });
    write([&from](Fields& f) { copyCarried(f, from); });
    setAlive(other.isAlive());
    boost::weak_ptr<MeetingClient> client;
    {
        Utils::LockGuard lock(other.m_clientMutex);
        // Swapping with an empty pointer takes the client and clears the source in one step. The
        // new object's own setter runs after this lock is released, so the two client mutexes are
        // not held together.
        client.swap(other.m_pMeetingClient);
    }
    setMeetingClient(client);
    m_broadcaster.store(other.m_broadcaster.load());
}

MeetingAttendee& MeetingAttendee::operator=(const MeetingAttendee& other) {
    // Assigning a record to itself changes nothing, so it returns before taking a copy.
    if (this == &other) return *this;
    // Taken one after the other: a record is never assigned from a record that is being assigned from it.
    const Fields from = other.read([](const Fields& f) { return f; });
    write([&from](Fields& f) { copyCarried(f, from); });
    setAlive(other.isAlive());
    setMeetingClient(other.lockMeetingClient());
    m_broadcaster.store(other.m_broadcaster.load());
    return *this;
}

MeetingAttendee::~MeetingAttendee() = default;

// Generates a getter that evaluates one expression inside a read callback. The explicit return
// type makes the lambda return a value, so a string getter hands out a copy and not a reference
// into the record.
#define RZ_ATTENDEE_GETTER(type, name, expr)                       \
    type MeetingAttendee::name() const {                           \
        return read([](const Fields& f) -> type { return expr; }); \
    }

// A name counts as customized when it did not arrive in quotes: setName sets quotedName for a
// quoted name and clears it for a plain one.
RZ_ATTENDEE_GETTER(bool, hasCustomizedName, !f.quotedName)
RZ_ATTENDEE_GETTER(bool, isLocalAttendee, f.local)
RZ_ATTENDEE_GETTER(types::SessionId, getId, f.id)
RZ_ATTENDEE_GETTER(types::AudioKey, getAudioKey, f.audioKey)
RZ_ATTENDEE_GETTER(std::string, getName, f.name)
RZ_ATTENDEE_GETTER(std::string, getPhoneNumber, f.phoneNumber)
RZ_ATTENDEE_GETTER(std::string, getCalledNumber, f.calledNumber)
RZ_ATTENDEE_GETTER(uint32_t, getMediaFlags, f.mediaFlags)
RZ_ATTENDEE_GETTER(types::CallRole, getRole, f.role)
RZ_ATTENDEE_GETTER(types::CallTags, getTags, f.tags)
RZ_ATTENDEE_GETTER(types::CallOrigin, getOrigin, f.origin)
RZ_ATTENDEE_GETTER(uint32_t, getCreateTime, f.createTime)
RZ_ATTENDEE_GETTER(bool, hasVideoEnabled, f.videoEnabled)
RZ_ATTENDEE_GETTER(bool, isVideoAllowed, f.videoAllowed)
RZ_ATTENDEE_GETTER(bool, isMuted, f.muted)
RZ_ATTENDEE_GETTER(bool, hasMuteActual, f.muted)
RZ_ATTENDEE_GETTER(types::MutePolicy, hasMuteSelf, f.selfMute)
RZ_ATTENDEE_GETTER(types::MutePolicy, hasMuteModerator, f.moderatorMute)
RZ_ATTENDEE_GETTER(types::MutePolicy, hasMuteQA, f.qaMute)
RZ_ATTENDEE_GETTER(bool, hasHold, f.hold)
RZ_ATTENDEE_GETTER(bool, hasHoldSelf, f.holdSelf)
RZ_ATTENDEE_GETTER(bool, hasHoldModerator, f.holdModerator)
RZ_ATTENDEE_GETTER(int, conferenceRoom, f.room)
RZ_ATTENDEE_GETTER(bool, hasQARequest, f.qaRequest)
RZ_ATTENDEE_GETTER(bool, hasQATalk, f.qaTalk)
RZ_ATTENDEE_GETTER(std::string, getPrimaryIdentifier, f.primaryIdentifier)
RZ_ATTENDEE_GETTER(std::string, getSecondaryIdentifier, f.secondaryIdentifier)
RZ_ATTENDEE_GETTER(uint32_t, getSpeakerLevel, f.speakerLevel)
RZ_ATTENDEE_GETTER(bool, isIdle, f.speakerState == ActiveSpeakerState::Idle)
RZ_ATTENDEE_GETTER(bool, isPassive, f.speakerState == ActiveSpeakerState::Passive)
RZ_ATTENDEE_GETTER(bool, isActive, f.speakerState == ActiveSpeakerState::Active)
RZ_ATTENDEE_GETTER(ActiveSpeakerState, getActiveSpeakerState, f.speakerState)
RZ_ATTENDEE_GETTER(types::SpeakerTime, getActiveSpeakerUpdateTime, f.speakerTime)
RZ_ATTENDEE_GETTER(bool, hasAudio, (f.mediaFlags & types::MEDIA_AUDIO) != 0)
RZ_ATTENDEE_GETTER(bool, hasScreenSharing, (f.mediaFlags & types::MEDIA_SCREEN_SHARING) != 0)
RZ_ATTENDEE_GETTER(bool, hasVideo, (f.mediaFlags & types::MEDIA_VIDEO) != 0)
RZ_ATTENDEE_GETTER(bool, isScreenSharingPresenter, (f.mediaFlags & types::MEDIA_SCREEN_SHARING_PRESENTER) != 0)
RZ_ATTENDEE_GETTER(bool, isVideoPresenter, (f.mediaFlags & types::MEDIA_VIDEO_PRESENTER) != 0)
RZ_ATTENDEE_GETTER(uint64_t, subscriptionID, f.subscriptionId)
RZ_ATTENDEE_GETTER(types::ReactionType, reactionEmoji, f.reaction)
RZ_ATTENDEE_GETTER(bool, isInLobby, f.inLobby)
#undef RZ_ATTENDEE_GETTER

std::string MeetingAttendee::getDisplayName() const { return AttendeeDecorator(*this).getDisplayName(); }

// Refines the Moderator role by the tags; other roles are returned unchanged. The bit 2 is tested
// first, so a moderator with tags 6 (2 + 4) is a CoHost, with tags 4 a Panelist, and with tags 1
// stays Moderator. Role and tags come from the same read, so they match.
types::CallRole MeetingAttendee::getExtraRole() const {
    return read([](const Fields& f) {
        if (f.role == types::CallRole::Moderator) {
            if (f.tags & 2u) return types::CallRole::CoHost;
            if (f.tags & 4u) return types::CallRole::Panelist;
        }
        return f.role;
    });
}

// Tells whether a strict mute policy applies. Outside room -1 the answer is false whatever the
// policies say. With a client, a Q&A session looks at the Q&A policy alone and other sessions at
// the moderator policy alone. Without a client the kind of session is unknown, so either policy is
// enough.
bool MeetingAttendee::hasMuteStrict() const {
    if (conferenceRoom() != -1) return false;
    const types::MutePolicy moderator = hasMuteModerator();
    const types::MutePolicy qa = hasMuteQA();
    if (const auto client = lockMeetingClient())
        return client->isQASession() ? qa == types::MutePolicy::Strict : moderator == types::MutePolicy::Strict;
    return moderator == types::MutePolicy::Strict || qa == types::MutePolicy::Strict;
}

// A room below -1 matches every attendee: isInRoom(-2) is true for someone in room 3, while
// isInRoom(-1) is true only for an attendee whose room is -1.
bool MeetingAttendee::isInRoom(int room) const { return room < -1 || conferenceRoom() == room; }

// Both conditions are needed: a positive audio key on an attendee of a different origin does not
// count as bundling.
bool MeetingAttendee::hasBundling() const {
    return getOrigin() == types::CallOrigin::Other && getAudioKey().value() > 0;
}

bool MeetingAttendee::isBroadcaster() const { return getBroadcasterType() != types::BroadcasterType::None; }

// Reads the value stored by determineBroadcasterType, so asking for the type costs no string
// comparison.
types::BroadcasterType MeetingAttendee::getBroadcasterType() const { return m_broadcaster.load(); }

// Recognised by origin and phone number, whereas the three broadcaster tests below compare the
// name.
bool MeetingAttendee::isModeratorConsole() const {
    return getOrigin() == types::CallOrigin::PrivateAsd && getPhoneNumber() == RT_MODERATOR_CONSOLE;
}

bool MeetingAttendee::hasReaction() const { return reactionEmoji() != types::ReactionType::None; }

bool MeetingAttendee::isPresentationBroadcaster() const {
    return getOrigin() == types::CallOrigin::PrivateAsd && getName() == PRESENTATION_BROADCASTER;
}

bool MeetingAttendee::isRecordingBroadcaster() const {
    return getOrigin() == types::CallOrigin::PrivateAsd && getName() == RECORDING_BROADCASTER;
}

bool MeetingAttendee::isVideoBroadcaster() const {
    return getOrigin() == types::CallOrigin::PrivateAsd && getName() == VIDEO_BROADCASTER;
}

// Works out the type from the current origin and name and stores it. The comparison is made only
// when this runs, so both must be set beforehand, as the constructor does.
void MeetingAttendee::determineBroadcasterType() {
    types::BroadcasterType type = types::BroadcasterType::None;
    if (isPresentationBroadcaster())
        type = types::BroadcasterType::Presentation;
    else if (isRecordingBroadcaster())
        type = types::BroadcasterType::Recording;
    else if (isVideoBroadcaster())
        type = types::BroadcasterType::Video;
    m_broadcaster.store(type);
}

// --- actions ------------------------------------------------------------------------------------------------

uint32_t MeetingAttendee::bundleSize() const { return 1; }

// A single attendee is a bundle of one, so it is bundled only with its own id.
bool MeetingAttendee::isBundledWith(types::SessionId id) const {
    return read([id](const Fields& f) { return f.id == id; });
}

// The client must not be null. The callers below ask from inside withController, which has already
// tested the same pointer. With no active call getClientId gives a default id, so an attendee with
// a real id is then treated as somebody else.
bool MeetingAttendee::isSelf(const boost::shared_ptr<MeetingClient>& client) const {
    return client->getClientId() == getId();
}

namespace {

// Runs the action with the attendees controller when the meeting client and its controller are still there.
template <class F>
void withController(const boost::shared_ptr<MeetingClient>& client, F f) {
    // An action on an attendee whose meeting has ended is dropped without an error.
    if (!client) return;
    // The local pointer keeps the controller alive until f returns, even if the client releases
    // its controllers meanwhile.
    if (const auto controller = client->getAttendeesController()) f(*controller);
}

}  // namespace

void MeetingAttendee::drop() {
    withController(lockMeetingClient(), [this](AttendeesController& c) { c.dropAttendee(getId()); });
}

// Sends a mute request; the overload mute(bool) generated further down only records the muted
// flag.
void MeetingAttendee::mute() { muteWithPrompt(false); }

// Does the same as unmuteWithPrompt(false): the last argument of muteSelf is the prompt flag
// negated, hence true.
void MeetingAttendee::unmute() {
    const auto client = lockMeetingClient();
    withController(client, [&](AttendeesController& c) {
        if (isSelf(client))
            c.muteSelf(getId(), types::MutePolicy::None, true);
        else
            c.muteAttendee(getId(), types::MutePolicy::None);
    });
}

// The user's own attendee goes through muteSelf and somebody else's through muteAttendee. The
// prompt only matters for oneself, and it is passed negated: prompt true arrives as false.
void MeetingAttendee::muteWithPrompt(bool prompt) {
    const auto client = lockMeetingClient();
    withController(client, [&](AttendeesController& c) {
        if (isSelf(client))
            c.muteSelf(getId(), types::MutePolicy::Strict, !prompt);
        else
            c.muteAttendee(getId(), types::MutePolicy::Strict);
    });
}

void MeetingAttendee::unmuteWithPrompt(bool prompt) {
    const auto client = lockMeetingClient();
    withController(client, [&](AttendeesController& c) {
        if (isSelf(client))
            c.muteSelf(getId(), types::MutePolicy::None, !prompt);
        else
            c.muteAttendee(getId(), types::MutePolicy::None);
    });
}

void MeetingAttendee::hold() { holdWithPrompt(false); }

void MeetingAttendee::unhold() { unholdWithPrompt(false); }

// Follows the same split as muting: holding oneself takes the negated prompt flag, holding another
// attendee has no prompt.
void MeetingAttendee::holdWithPrompt(bool prompt) {
    const auto client = lockMeetingClient();
    withController(client, [&](AttendeesController& c) {
        if (isSelf(client))
            c.holdSelfAttendee(getId(), true, !prompt);
        else
            c.holdAttendee(getId(), true);
    });
}

// For another attendee this is one request. For oneself there are two separate holds to release,
// so one call can send two requests, one, or none when neither hold is set.
void MeetingAttendee::unholdWithPrompt(bool prompt) {
    const auto client = lockMeetingClient();
    withController(client, [&](AttendeesController& c) {
        if (!isSelf(client)) {
            c.holdAttendee(getId(), false);
            return;
        }
        // Only an existing self hold is released.
        if (hasHoldSelf()) c.holdSelfAttendee(getId(), false, !prompt);
        // The moderator's hold is lifted only if this attendee is a moderator; others remain held
        // by it after their own hold has been released.
        if (hasHoldModerator() && getRole() == types::CallRole::Moderator) c.holdAttendee(getId(), false);
    });
}

// Goes to the screen sharing controller instead of the attendees controller, so it makes its own
// null checks instead of using withController.
void MeetingAttendee::promoteAsPresenter() {
    const auto client = lockMeetingClient();
    if (!client) return;
    if (const auto sharing = client->getScreenSharingController()) sharing->promoteAsPresenter(getId(), true);
}

// Handled by the client directly, so no controller is needed.
void MeetingAttendee::promoteAsDirector() {
    if (const auto client = lockMeetingClient()) client->directorPromote(getId());
}

void MeetingAttendee::setCustomName(const std::string& name) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.setAttendeeCustomName(getId(), name); });
}

void MeetingAttendee::setCallingNumber(const std::string& number) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.setAttendeeCallingNumber(getId(), number); });
}

void MeetingAttendee::qaRequest(bool on) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.qaRequestAttendee(getId(), on); });
}

void MeetingAttendee::qaAllowTalk(bool on) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.qaTalkAttendee(getId(), on); });
}

// Sends the request only; the stored reaction changes through setReactionEmoji.
void MeetingAttendee::reactWithEmoji(types::ReactionType reaction) {
    withController(lockMeetingClient(),
                   [&](AttendeesController& c) { c.setAttendeeEmoji(getId(), static_cast<uint32_t>(reaction)); });
}

void MeetingAttendee::requestRole(types::CallRole role) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.setAttendeeRole(getId(), role); });
}

void MeetingAttendee::enterSubconference(int room) {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.enterSubconferenceAttendee(getId(), room); });
}

void MeetingAttendee::leaveSubconference() {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.leaveSubconferenceAttendee(getId()); });
}

void MeetingAttendee::lobbyAdmit() {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.lobbyAdmitAttendee(getId()); });
}

void MeetingAttendee::lobbyReject() {
    withController(lockMeetingClient(), [&](AttendeesController& c) { c.lobbyRejectAttendee(getId()); });
}

// Changes the state without touching the speaker time. Leaving Active also clears the level, so an
// idle or passive attendee does not keep showing its last loudness.
void MeetingAttendee::setActiveSpeakerState(ActiveSpeakerState state) {
    write([state](Fields& f) {
        f.speakerState = state;
        if (state != ActiveSpeakerState::Active) f.speakerLevel = 0;
    });
}

// --- writes -------------------------------------------------------------------------------------------------

std::string MeetingAttendee::setName(const std::string& name) {
    return write([&name](Fields& f) {
        // The old name is copied first because it is the return value, which lets a caller see
        // what was replaced.
        std::string previous = f.name;
        const char first = name.empty() ? '\0' : name.front();
        // Strips one pair of equal quotes. "Ann" with its quotes (5 characters) becomes Ann and
        // sets quotedName; a lone quote has length 1 and stays as it is; two quotes alone give an
        // empty name with quotedName set.
        if (name.size() >= 2 && first == name.back() && (first == '"' || first == '\'')) {
            f.name = name.substr(1, name.size() - 2);
            f.quotedName = true;
        } else {
            f.name = name;
            f.quotedName = false;
        }
        return previous;
    });
}

uint32_t MeetingAttendee::setMediaFlags(uint32_t flags) {
    // Returns the old flags, so a caller can compare them with the new ones to find which media
    // changed.
    return write([flags](Fields& f) { return std::exchange(f.mediaFlags, flags); });
}

std::string MeetingAttendee::setPrimaryIdentifier(const std::string& identifier) {
    return write([&identifier](Fields& f) { return std::exchange(f.primaryIdentifier, identifier); });
}

std::string MeetingAttendee::setSecondaryIdentifier(const std::string& identifier) {
    return write([&identifier](Fields& f) { return std::exchange(f.secondaryIdentifier, identifier); });
}

types::AudioKey MeetingAttendee::associateWithAudioKey(const types::AudioKey& key) {
    return write([&key](Fields& f) { return std::exchange(f.audioKey, key); });
}

void MeetingAttendee::setSpeakerLevel(uint32_t level) {
    // The clock is read before the write starts, so the clock's lock is not taken inside the write
    // callback.
    const types::SpeakerTime now = SpeakerClock::now();
    write([level, now](Fields& f) {
        // Reporting a level makes the attendee Active, even for level 0, and renews the time.
        // State, time and level change in one write, so a reader does not see a new level with an
        // old state.
        f.speakerState = ActiveSpeakerState::Active;
        f.speakerTime = now;
        f.speakerLevel = level;
    });
}

// Generates a setter that stores one field and does nothing else: no request is sent and no
// delegate is told.
#define RZ_ATTENDEE_SETTER(name, type, field)            \
    void MeetingAttendee::name(type value) {             \
        write([&value](Fields& f) { f.field = value; }); \
    }

// These record state that is already decided. Actions with similar names, such as hold() beside
// setHold, ask a controller for the change instead.
RZ_ATTENDEE_SETTER(setHold, bool, hold)
RZ_ATTENDEE_SETTER(setQARequest, bool, qaRequest)
RZ_ATTENDEE_SETTER(setQATalk, bool, qaTalk)
RZ_ATTENDEE_SETTER(setReactionEmoji, types::ReactionType, reaction)
RZ_ATTENDEE_SETTER(setInLobby, bool, inLobby)
RZ_ATTENDEE_SETTER(setLocalAttendee, bool, local)
RZ_ATTENDEE_SETTER(setPhoneNumber, const std::string&, phoneNumber)
RZ_ATTENDEE_SETTER(allowVideo, bool, videoAllowed)
RZ_ATTENDEE_SETTER(setRole, types::CallRole, role)
RZ_ATTENDEE_SETTER(setTags, types::CallTags, tags)
RZ_ATTENDEE_SETTER(setConferenceRoom, int, room)
RZ_ATTENDEE_SETTER(mute, bool, muted)
RZ_ATTENDEE_SETTER(setSelfMute, types::MutePolicy, selfMute)
RZ_ATTENDEE_SETTER(setModerMute, types::MutePolicy, moderatorMute)
RZ_ATTENDEE_SETTER(setQAMute, types::MutePolicy, qaMute)
RZ_ATTENDEE_SETTER(setSelfHold, bool, holdSelf)
RZ_ATTENDEE_SETTER(setModeratorHold, bool, holdModerator)
RZ_ATTENDEE_SETTER(setAudioHold, types::MediaHoldType, audioHold)
RZ_ATTENDEE_SETTER(setVideoHold, types::MediaHoldType, videoHold)
RZ_ATTENDEE_SETTER(setScreenSharingHold, types::MediaHoldType, sharingHold)
#undef RZ_ATTENDEE_SETTER

std::ostream& MeetingAttendee::printOn(std::ostream& out) const {
    // The whole line is written inside one read, so its values belong to the same moment.
    read([&out](const Fields& f) {
        out << "[SDK] Attendee id=" << f.id.value() << "; name=" << f.name << "; phone=" << f.phoneNumber
            << "; role=" << static_cast<int>(f.role) << "; muted=" << (f.muted ? 1 : 0) << '\n';
        // The result is discarded; the callback is run for what it writes to the stream.
        return 0;
    });
    return out;
}

namespace meeting {

// Copies the attendee into plain values through its public getters, so it works for every
// implementation of the read-only interface. Derived answers such as extraRole, bundling and
// strictMute are stored as they are now and do not follow later changes of the attendee or its
// client.
MeetingAttendeeData::MeetingAttendeeData(const MeetingAttendeeReadonly& a) {
    sessionId = a.getId();
    localAttendee = a.isLocalAttendee();
    audioKey = a.getAudioKey();
    displayName = a.getDisplayName();
    name = a.getName();
    phoneNumber = a.getPhoneNumber();
    calledNumber = a.getCalledNumber();
    mediaFlags = a.getMediaFlags();
    role = a.getRole();
    // Kept beside the plain role because the two can differ: a moderator may have CoHost or
    // Panelist here.
    extraRole = a.getExtraRole();
    tags = a.getTags();
    origin = a.getOrigin();
    createTime = a.getCreateTime();
    videoAllowed = a.isVideoAllowed();
    muted = a.hasMuteActual();
    selfMute = a.hasMuteSelf();
    moderatorMute = a.hasMuteModerator();
    qaMute = a.hasMuteQA();
    room = a.conferenceRoom();
    hold = a.hasHold();
    holdSelf = a.hasHoldSelf();
    holdModerator = a.hasHoldModerator();
    videoEnabled = a.hasVideoEnabled();
    qaTalk = a.hasQATalk();
    qaRequest = a.hasQARequest();
    primaryIdentifier = a.getPrimaryIdentifier();
    secondaryIdentifier = a.getSecondaryIdentifier();
    speakerLevel = a.getSpeakerLevel();
    speakerState = a.getActiveSpeakerState();
    speakerTime = a.getActiveSpeakerUpdateTime();
    bundling = a.hasBundling();
    alive = a.isAlive();
    subscriptionId = a.subscriptionID();
    broadcasterType = a.getBroadcasterType();
    reaction = a.reactionEmoji();
    moderatorConsole = a.isModeratorConsole();
    inLobby = a.isInLobby();
    customizedName = a.hasCustomizedName();
    strictMute = a.hasMuteStrict();
}

MeetingAttendeeData::~MeetingAttendeeData() = default;

}  // namespace meeting
}  // namespace rz
