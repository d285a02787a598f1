/*
 * Models one attendee row: a copy of the SDK's attendee data, refreshed through the setters, plus
 * the requests a user can make on it. Requests look up the live SDK attendee by session id or go
 * to the screen-share and video controllers, and they leave the copied fields as they are.
 * getPermissions combines this row, the local user's row, the conference and both controllers into
 * the set of actions to offer. Many answers depend on whether the local user is host, which is
 * asked of the attendee manager each time.
 */
#include "Meeting/Attendee/ConferenceAttendee.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeeStage.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Attendee/SubconferencePolicy.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

namespace {

using rz::types::CallRole;
using rz::types::MutePolicy;

// Separate bits of the chat policy; ableToChat picks one by the role of the attendee being written
// to.
constexpr uint32_t kChatWithHost = 0x800;
constexpr uint32_t kChatWithOthers = 0x400;

bool selfIsHost() {
    const auto manager = getAttendeeManager();
    return manager && manager->isSelfHost();
}

IConference* currentConference() {
    const auto controller = getMeetingController();
    return controller ? controller->getConference() : nullptr;
}

bool isTelephone(rz::types::CallOrigin origin) { return origin == rz::types::CallOrigin::Other; }

// Reads an attribute as a number, parsing its text when the numeric value is still marked unread.
// A missing attribute or unparsable text gives 0, which for a bit mask such as the chat policy
// means nothing is allowed.
uint32_t attributeNumber(IConference& conference, rz::types::ConferenceAttributeType type) {
    const auto attribute = conference.getAttribute(type);
    if (!attribute) return 0;
    if (attribute.numericValue() != rz::meeting::ATTRIBUTE_VALUE_UNREAD) return attribute.numericValue();
    return rz::meeting::details::getParsedValue(type, attribute.textValue()).value_or(0);
}

}  // namespace

ConferenceAttendee::ConferenceAttendee(const rz::MeetingAttendeeReadonly& from) : MeetingAttendeeData(from) {
    LOGF(Log::EVT, "ConferenceAttendee ctor %u", sessionId.value());
}

ConferenceAttendee::~ConferenceAttendee() { LOGF(Log::EVT, "ConferenceAttendee dtor %u", sessionId.value()); }

// The broadcaster test comes first, so a broadcaster keeps its label whether or not it is a
// visible attendee.
std::string ConferenceAttendee::getDisplayName() const {
    if (isBroadcaster()) return "Broadcaster";
    return isVisibleAttendee() ? getPrimaryIdentifier() : "Guest";
}

std::string ConferenceAttendee::getPrimaryIdentifier() const {
    return isBroadcaster() ? "Broadcaster" : MeetingAttendeeData::getPrimaryIdentifier();
}

std::string ConferenceAttendee::getSecondaryIdentifier() const { return MeetingAttendeeData::getSecondaryIdentifier(); }

// Looked up anew at each call instead of being kept, since the attendee or the whole session may
// have gone in the meantime. Callers must handle null.
boost::shared_ptr<rz::MeetingAttendeePublic> ConferenceAttendee::getSDKAttendee() const {
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return nullptr;
    auto* feature = session->attendees();
    return feature ? feature->getAttendee(sessionId) : nullptr;
}

// For requests that cannot go on without the SDK's attendee: a missing one is logged and the
// request becomes a no-op.
boost::shared_ptr<rz::MeetingAttendeePublic> ConferenceAttendee::sdkOrWarn() const {
    auto attendee = getSDKAttendee();
    if (!attendee) LOGF(Log::WRN, "Missing SDK attendee: %u", sessionId.value());
    return attendee;
}

// The answer depends on who is looking. For a host it is true just for a remote attendee whose own
// policy is Strict while the base class reports no strict mute. For anyone else every remote
// attendee counts as strict, and the own row does so by the base class's answer or the Moderator
// role. getPermissions offers no mute while this is true.
bool ConferenceAttendee::hasMuteStrict() const {
    const bool strict = MeetingAttendeeData::hasMuteStrict();
    if (selfIsHost()) return selfMute == MutePolicy::Strict && !strict && !localAttendee;
    if (!localAttendee) return true;
    return strict || role == CallRole::Moderator;
}

bool ConferenceAttendee::isLocked() const {
    const auto lock = getPresenterLock();
    return lock && lock->isPresenterLocked(sessionId);
}

// The order of the checks matters: the own row passes even without a conference, a host needs just
// the conference, and others need the same room and the policy bit for this attendee's role. With
// a policy of 0x400 a participant can write to another participant (0x400 & 0x400) but not to a
// Moderator (0x400 & 0x800 is 0).
bool ConferenceAttendee::ableToChat() const {
    if (localAttendee) return true;
    auto* conference = currentConference();
    if (!conference) return false;
    if (selfIsHost()) return true;
    const uint32_t policy = attributeNumber(*conference, rz::types::ConferenceAttributeType::ChatPolicy);
    const uint32_t bit = role == CallRole::Moderator ? kChatWithHost : kChatWithOthers;
    return room == conference->getRoom() && (policy & bit) != 0;
}

// Answers for the local user, not for this attendee: a host may share, others may when the Speaker
// group has screen sharing or while they are already presenting.
bool ConferenceAttendee::isEligibleForSharing() {
    const auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return false;
    const auto participants = session->getGroupState(CallRole::Speaker);
    if (selfIsHost()) return true;
    if (participants.groupScreenSharing) return true;
    const auto control = getPresenterControl();
    return control && control->isPresenting();
}

// Answers a stock picture until the user's own file is ready, so the row has something to show
// meanwhile. The stock kind follows the audio: default without audio, telephone for a phone origin
// or a bundle, headset otherwise.
std::shared_ptr<RemoteFile::AvatarFile> ConferenceAttendee::getUserAvatar() const {
    RemoteFile::StockAvatar kind = RemoteFile::avatarDefault;
    if (hasAudio()) kind = isTelephone(origin) || bundling ? RemoteFile::avatarPstn : RemoteFile::avatarHeadset;
    auto* container = RemoteFile::getContainer();
    // Without a container the stock picture comes from the static factory, so this path needs no
    // null check in the callers.
    const auto stock = [&] {
        return container ? container->getStockAvatar(kind) : RemoteFile::IRemoteFileContainer::makeStockAvatar(kind);
    };
    if (subscriptionId == 0 || !container) return stock();
    auto file = container->getAvatar(subscriptionId);
    // A missing file is final here and is not polled; the remaining states fall through to the
    // manager, which is given the file to poll for this session id.
    if (!file || file->state == RemoteFile::AvatarFile::missing) return stock();
    if (file->state == RemoteFile::AvatarFile::ready) return file;
    if (const auto manager = getAttendeeManager()) manager->pollUserAvatar(sessionId, file);
    return stock();
}

bool ConferenceAttendee::showHeartBadge() const {
    auto* container = RemoteFile::getContainer();
    if (subscriptionId == 0 || !container) return false;
    const auto file = container->getAvatar(subscriptionId);
    // The badge is not known while the file is still on its way, so the answer is false until
    // then.
    if (!file || file->state == RemoteFile::AvatarFile::pending || file->state == RemoteFile::AvatarFile::loading)
        return false;
    return file->getShowHeartBadge();
}

// The muted flag is stored as given and not derived from the three policies, so the caller must
// pass a consistent set.
void ConferenceAttendee::setMute(MutePolicy self, MutePolicy moderator, MutePolicy qa, bool isMuted) {
    selfMute = self;
    moderatorMute = moderator;
    qaMute = qa;
    muted = isMuted;
}

void ConferenceAttendee::setHold(bool self, bool moderator, bool onHold) {
    holdSelf = self;
    holdModerator = moderator;
    hold = onHold;
}

void ConferenceAttendee::setCallRole(CallRole callRole) {
    role = callRole;
    // The extra role is not part of the call, so it is read from the SDK again; without an SDK
    // attendee the previous value stays.
    if (const auto attendee = getSDKAttendee()) extraRole = attendee->getExtraRole();
}

void ConferenceAttendee::setBundle(bool bundled, const std::string& number) {
    bundling = bundled;
    calledNumber = number;
}

void ConferenceAttendee::drop() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->drop();
}

void ConferenceAttendee::actionToggleMute() {
    CVN_DCHECK_MAIN_THREAD();
    const auto a = sdkOrWarn();
    if (!a) return;
    // The microphone permission concerns the own row alone. A refusal ends the toggle in both
    // directions, before any request is sent; without an audio controller the check is skipped.
    if (localAttendee) {
        auto* conference = currentConference();
        const auto audio = conference ? conference->getAudioController() : nullptr;
        if (audio && !audio->checkMicrophonePermission()) return;
    }
    const bool isMuted = muted;
    const auto toggleWithPrompt = [&] { isMuted ? a->unmuteWithPrompt(false) : a->muteWithPrompt(false); };
    // A host toggles the own row with a prompt, even on hold. For others a hold goes first: the
    // click releases it and leaves the mute as it is, and the next click, once the hold is gone,
    // mutes or unmutes directly.
    if (selfIsHost()) {
        if (localAttendee) {
            toggleWithPrompt();
        } else if (hold) {
            a->unhold();
        } else {
            isMuted ? a->unmute() : a->mute();
        }
        return;
    }
    // Without the host role the toggle does nothing during a hold.
    if (!hold) toggleWithPrompt();
}

void ConferenceAttendee::actionToggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) hold ? a->unhold() : a->hold();
}

void ConferenceAttendee::actionToggleLock() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto lock = getPresenterLock()) lock->toggleLock(sessionId);
}

// The cases are tried in order: whoever presents is stopped, the local user gets the sharing
// dialog, a pending proposal is withdrawn, and otherwise the attendee is proposed as presenter. A
// proposal is thus looked at just for a remote attendee who is not presenting.
void ConferenceAttendee::actionMakePresenter() {
    CVN_DCHECK_MAIN_THREAD();
    const auto control = getPresenterControl();
    if (!control) return;
    if (isScreenSharingPresenter()) {
        localAttendee ? control->stopPresenting() : control->stopRemotePresenting();
    } else if (localAttendee) {
        control->showSi2s();
    } else if (m_proposed) {
        control->cancelPromotePresenter();
    } else {
        control->promotePresenter(sessionId, false);
    }
}

void ConferenceAttendee::actionAllowControl() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto control = getPresenterControl()) control->promoteControl(sessionId);
}

void ConferenceAttendee::actionRequestControl() {
    CVN_DCHECK_MAIN_THREAD();
    const auto control = getPresenterControl();
    if (!control) return;
    // Control can be requested from a current presenter; anyone else is first proposed as
    // presenter, with the remote-control question.
    if (isScreenSharingPresenter()) {
        control->requestControl(sessionId);
    } else {
        control->promotePresenter(sessionId, true);
    }
}

void ConferenceAttendee::actionStopControl() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto control = getPresenterControl()) control->stopControl(sessionId);
}

void ConferenceAttendee::actionSetRole(CallRole newRole) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->requestRole(newRole);
}

void ConferenceAttendee::actionSetSubconference(int target) {
    CVN_DCHECK_MAIN_THREAD();
    const auto a = sdkOrWarn();
    if (!a) return;
    // Choosing the room the attendee is already in means leaving it. From room 3, a target of 3 or
    // 0 leaves, and a target of 5 enters room 5.
    if (target <= 0 || target == room) {
        a->leaveSubconference();
    } else {
        a->enterSubconference(target);
    }
}

void ConferenceAttendee::actionLobbyAdmit() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->lobbyAdmit();
}

void ConferenceAttendee::actionLobbyReject() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->lobbyReject();
}

void ConferenceAttendee::actionQAAllowTalk(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->qaAllowTalk(on);
}

void ConferenceAttendee::actionQARequest(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->qaRequest(on);
}

void ConferenceAttendee::actionSetCustomName(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->setCustomName(text);
}

void ConferenceAttendee::actionSetCallingNumber(const std::string& number) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto a = sdkOrWarn()) a->setCallingNumber(number);
}

// Tells what the local user, whose row is `self`, may do to this attendee. Flags not set below
// keep their defaults, which is also the whole answer on the early return.
Permissions ConferenceAttendee::getPermissions(const std::shared_ptr<ConferenceAttendee>& self) const {
    CVN_DCHECK_MAIN_THREAD();
    Permissions p;
    // Nothing is offered until the meeting, its screen share and its video stage are all there to act on.
    auto* conference = currentConference();
    const auto control = getPresenterControl();
    const auto lock = getPresenterLock();
    if (!self || !conference || !control || !lock) return p;

    const bool same = self->getSessionId() == sessionId;
    const bool host = self->getRole() == CallRole::Moderator;
    // Someone in the lobby can just be admitted or denied by a host, so none of the in-meeting
    // rules below are applied.
    if (!same && host && inLobby) {
        p.lobby_admit_deny = true;
        return p;
    }

    const bool sameRoom = room == self->conferenceRoom();
    const bool phone = isTelephone(origin);
    const bool broadcaster = isBroadcaster();
    const auto broadcasterKind = getBroadcasterType();
    const bool presenter = isScreenSharingPresenter();
    const bool sharing = hasScreenSharing();
    const bool eligible = isEligibleForSharing();
    const auto subscription = conference->getSubscription();
    const bool ssProduct = subscription && SubscriptionQuery::hasScreenSharingProduct(subscription);
    const bool videoProduct = subscription && SubscriptionQuery::hasVideoProduct(subscription);
    const bool chatProduct = subscription && SubscriptionQuery::hasChatProduct(subscription);
    const auto director = control->getDirector();
    // The empty id stands for no director and must be ruled out first, so that it cannot match a
    // row.
    const bool targetIsDirector = !director.is_empty() && director == sessionId;
    const bool selfIsDirector = !director.is_empty() && director == self->getSessionId();
    const auto muteState = conference->getMuteState();
    const bool qaMode = muteState == "qa";
    // Limits that question and lecture modes put on everyone but the host; used for the lock
    // below.
    const bool restricted = !host && (qaMode || muteState == "lecture");
    const bool strict = hasMuteStrict();
    const auto manager = getAttendeeManager();
    // A missing manager counts as no video presenters, which withholds the lock.
    const unsigned videoPresenters = manager ? manager->getVideoPresentersCount() : 0;
    const bool recording = broadcasterKind == rz::types::BroadcasterType::Recording;

    if (eligible && !phone && ssProduct && !broadcaster) {
        Permissions::MakePresenter entry;
        // A pending proposal wins over presenting, so such a row offers "cancel" even if the
        // attendee presents.
        entry.context = m_proposed ? "cancel" : presenter ? "stop_presenter" : "switch_presenter";
        if (entry.context == "switch_presenter" && room != -1)
            entry.context_rooms = control->getPresenter(room).is_empty() ? "assign_presenter" : "switch_presenter";
        // An attendee presenting in another room gets no entry, as stopping is offered just within
        // the same room.
        if (!(entry.context == "stop_presenter" && !sameRoom)) p.make_presenter = entry;
    }

    // Common grounds that rule out both requesting and allowing control; the own row is among
    // them.
    const bool blocked = !sameRoom || phone || !eligible || same;
    p.chat = !same && !phone && chatProduct && !broadcaster && ableToChat();
    p.drop = host && !same;
    // Example: a host looks at a remote attendee with a Strict own policy and no strict mute in
    // the base class; hasMuteStrict is true, so no mute is offered.
    p.mute = (same || host) && sameRoom && !hold && !strict;
    p.hold = host && !same && !broadcaster;
    // In a lecture a participant sees each remote attendee as strict, so the lock is offered there
    // just for one with qaTalk set. Outside these modes, or for a host, that part of the test
    // passes by itself.
    p.lock = videoProduct && lock->viewModeSupportsPresenterLock() &&
             (broadcasterKind == rz::types::BroadcasterType::Video || !broadcaster) &&
             (!restricted || qaTalk || !strict) && videoPresenters > 0;
    // A local user who already controls this presenter has nothing left to request.
    p.request_control = !blocked && !m_proposed && !(selfIsDirector && presenter) && !recording && ssProduct;
    // Needs presenting mode 1, a whole shared screen, and an attendee who has screen sharing, a
    // Private origin and no hold.
    p.allow_control = !blocked && !targetIsDirector && !(selfIsDirector && presenter) && !recording && sharing &&
                      !hold && origin == rz::types::CallOrigin::Private && control->getPresentingMode() == 1;
    // Two sides can end control: a local user eligible for sharing, on the director's row, and the
    // director, on the presenter's row or the own one.
    p.stop_control = sameRoom && !recording && ssProduct &&
                     ((eligible && targetIsDirector) || (selfIsDirector && (presenter || same)));
    // An attendee already allowed to talk cannot be picked again, but the question can still be
    // removed.
    p.pick_question = host && !same && qaMode && qaRequest && !qaTalk;
    p.remove_question = host && !same && qaMode && qaRequest;
    const auto selfExtra = self->getExtraRole();
    p.set_extra_role = !same && (selfExtra == CallRole::Moderator || selfExtra == CallRole::CoHost) &&
                       extraRole != CallRole::Moderator && !broadcaster;
    p.set_custom_name = host && !same && phone && !bundling;
    // The policy is told whether this is the own row, so it can answer differently for moving
    // oneself and moving others. Without rooms or a policy no move is offered.
    const auto rooms = getRooms();
    const auto policy = rooms ? rooms->getPolicy() : nullptr;
    p.set_subconference = policy && policy->isAllowMeSwitchRoom(same) && !broadcaster;
    return p;
}

}  // namespace Meeting::Attendee
