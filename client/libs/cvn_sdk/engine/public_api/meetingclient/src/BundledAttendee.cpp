#include "cvn_meetingclient/rz/BundledAttendee.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace rz {

IAttendeeContainer::~IAttendeeContainer() = default;

BundledAttendee::BundledAttendee() = default;

BundledAttendee::~BundledAttendee() = default;

boost::shared_ptr<IMeetingAttendeePrivate> BundledAttendee::mainUnsafe() const {
    if (m_main) return m_main;
    return boost::make_shared<MeetingAttendee>();
}

boost::shared_ptr<IMeetingAttendeePrivate> BundledAttendee::audioUnsafe() const {
    if (m_legs.size() == 1) return m_legs.front();
    for (const auto& leg : m_legs)
        if (leg->hasAudio()) return leg;
    return {};
}

void BundledAttendee::resetMainUnsafe() {
    m_main.reset();
    for (const auto& leg : m_legs) {
        if (leg->getOrigin() == types::CallOrigin::Private) {
            m_main = leg;
            return;
        }
    }
}

void BundledAttendee::addAttendee(const boost::shared_ptr<IMeetingAttendeePrivate>& leg) {
    if (!leg) return;
    // Held exclusively throughout: the alignment below only reads the legs and sends commands.
    Utils::WriteLock lock(m_baseMutex);
    if (const auto client = lockMeetingClient()) {
        const auto audio = audioUnsafe();
        const bool bundleMuted = audio && audio->hasMuteActual();
        const bool legMuted = leg->hasMuteActual();
        if (bundleMuted && !legMuted) {
            if (audio->hasMuteSelf() != types::MutePolicy::None) {
                if (const auto controller = client->getAttendeesController())
                    controller->muteSelf(leg->getId(), types::MutePolicy::Strict,
                                         leg->getOrigin() == types::CallOrigin::Private);
            } else {
                leg->mute();
            }
        } else if (!bundleMuted && legMuted) {
            muteLegsUnsafe(client, MuteKind::Mute, false);
        }
    }
    if (!m_main || leg->getOrigin() == types::CallOrigin::Private) m_main = leg;
    if (std::find(m_legs.begin(), m_legs.end(), leg) == m_legs.end()) m_legs.push_back(leg);
}

void BundledAttendee::removeAttendee(types::SessionId id) {
    Utils::WriteLock lock(m_baseMutex);
    m_legs.erase(std::remove_if(m_legs.begin(), m_legs.end(), [id](const auto& leg) { return leg->getId() == id; }),
                 m_legs.end());
    if (mainUnsafe()->getId() == id) resetMainUnsafe();
}

std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> BundledAttendee::getAttendees() const {
    Utils::ReadLock lock(m_baseMutex);
    return m_legs;
}

bool BundledAttendee::isEmpty() const {
    Utils::ReadLock lock(m_baseMutex);
    return m_legs.size() == 1;
}

bool BundledAttendee::hasBundling() const { return !isEmpty(); }

uint32_t BundledAttendee::bundleSize() const {
    Utils::ReadLock lock(m_baseMutex);
    return static_cast<uint32_t>(m_legs.size());
}

bool BundledAttendee::isBundledWith(types::SessionId id) const {
    Utils::ReadLock lock(m_baseMutex);
    return std::any_of(m_legs.begin(), m_legs.end(), [id](const auto& leg) { return leg->getId() == id; });
}

bool BundledAttendee::isAlive() const {
    Utils::ReadLock lock(m_baseMutex);
    return !m_legs.empty() && std::all_of(m_legs.begin(), m_legs.end(), [](const auto& leg) { return leg->isAlive(); });
}

bool BundledAttendee::isValid() const {
    Utils::ReadLock lock(m_baseMutex);
    return m_main != nullptr;
}

boost::shared_ptr<IMeetingAttendeePrivate> BundledAttendee::getMainAttendee() const {
    Utils::ReadLock lock(m_baseMutex);
    return mainUnsafe();
}

boost::shared_ptr<IMeetingAttendeePrivate> BundledAttendee::getAudioCallAttendee() const {
    Utils::ReadLock lock(m_baseMutex);
    return audioUnsafe();
}

void BundledAttendee::resetMainAttendee() {
    Utils::WriteLock lock(m_baseMutex);
    resetMainUnsafe();
}

bool BundledAttendee::hasMuteActualUnsafe() const NO_THREAD_SAFETY_ANALYSIS {
    const auto audio = audioUnsafe();
    return audio && audio->hasMuteActual();
}

bool BundledAttendee::hasMuteStrictUnsafe() const NO_THREAD_SAFETY_ANALYSIS {
    const auto audio = audioUnsafe();
    return audio && audio->hasMuteStrict();
}

// --- reads --------------------------------------------------------------------------------------------------

#define RZ_BUNDLE_MAIN_READ(type, name)    \
    type BundledAttendee::name() const {   \
        Utils::ReadLock lock(m_baseMutex); \
        return mainUnsafe()->name();       \
    }

RZ_BUNDLE_MAIN_READ(bool, hasCustomizedName)
RZ_BUNDLE_MAIN_READ(bool, isLocalAttendee)
RZ_BUNDLE_MAIN_READ(types::SessionId, getId)
RZ_BUNDLE_MAIN_READ(types::AudioKey, getAudioKey)
RZ_BUNDLE_MAIN_READ(std::string, getDisplayName)
RZ_BUNDLE_MAIN_READ(std::string, getName)
RZ_BUNDLE_MAIN_READ(std::string, getPhoneNumber)
RZ_BUNDLE_MAIN_READ(std::string, getCalledNumber)
RZ_BUNDLE_MAIN_READ(types::CallRole, getRole)
RZ_BUNDLE_MAIN_READ(types::CallRole, getExtraRole)
RZ_BUNDLE_MAIN_READ(types::CallTags, getTags)
RZ_BUNDLE_MAIN_READ(types::CallOrigin, getOrigin)
RZ_BUNDLE_MAIN_READ(uint32_t, getCreateTime)
RZ_BUNDLE_MAIN_READ(bool, isVideoAllowed)
RZ_BUNDLE_MAIN_READ(bool, isMuted)
RZ_BUNDLE_MAIN_READ(int, conferenceRoom)
RZ_BUNDLE_MAIN_READ(std::string, getPrimaryIdentifier)
RZ_BUNDLE_MAIN_READ(std::string, getSecondaryIdentifier)
RZ_BUNDLE_MAIN_READ(types::SpeakerTime, getActiveSpeakerUpdateTime)
RZ_BUNDLE_MAIN_READ(uint64_t, subscriptionID)
RZ_BUNDLE_MAIN_READ(bool, isBroadcaster)
RZ_BUNDLE_MAIN_READ(types::BroadcasterType, getBroadcasterType)
RZ_BUNDLE_MAIN_READ(bool, isModeratorConsole)
RZ_BUNDLE_MAIN_READ(types::ReactionType, reactionEmoji)
RZ_BUNDLE_MAIN_READ(bool, hasReaction)
RZ_BUNDLE_MAIN_READ(bool, isInLobby)
#undef RZ_BUNDLE_MAIN_READ

bool BundledAttendee::isInRoom(int room) const {
    Utils::ReadLock lock(m_baseMutex);
    return mainUnsafe()->isInRoom(room);
}

bool BundledAttendee::anyLeg(bool (MeetingAttendeeReadonly::*read)() const) const {
    Utils::ReadLock lock(m_baseMutex);
    return std::any_of(m_legs.begin(), m_legs.end(), [read](const auto& leg) { return ((*leg).*read)(); });
}

bool BundledAttendee::hasVideoEnabled() const { return anyLeg(&MeetingAttendeeReadonly::hasVideoEnabled); }
bool BundledAttendee::hasHold() const { return anyLeg(&MeetingAttendeeReadonly::hasHold); }
bool BundledAttendee::hasHoldSelf() const { return anyLeg(&MeetingAttendeeReadonly::hasHoldSelf); }
bool BundledAttendee::hasHoldModerator() const { return anyLeg(&MeetingAttendeeReadonly::hasHoldModerator); }
bool BundledAttendee::hasQARequest() const { return anyLeg(&MeetingAttendeeReadonly::hasQARequest); }
bool BundledAttendee::hasQATalk() const { return anyLeg(&MeetingAttendeeReadonly::hasQATalk); }
bool BundledAttendee::hasAudio() const { return anyLeg(&MeetingAttendeeReadonly::hasAudio); }
bool BundledAttendee::hasScreenSharing() const { return anyLeg(&MeetingAttendeeReadonly::hasScreenSharing); }
bool BundledAttendee::hasVideo() const { return anyLeg(&MeetingAttendeeReadonly::hasVideo); }
bool BundledAttendee::isScreenSharingPresenter() const {
    return anyLeg(&MeetingAttendeeReadonly::isScreenSharingPresenter);
}
bool BundledAttendee::isVideoPresenter() const { return anyLeg(&MeetingAttendeeReadonly::isVideoPresenter); }
bool BundledAttendee::isActive() const { return anyLeg(&MeetingAttendeeReadonly::isActive); }

uint32_t BundledAttendee::getMediaFlags() const {
    Utils::ReadLock lock(m_baseMutex);
    uint32_t flags = 0;
    for (const auto& leg : m_legs) flags |= leg->getMediaFlags();
    return flags;
}

uint32_t BundledAttendee::getSpeakerLevel() const {
    Utils::ReadLock lock(m_baseMutex);
    uint32_t level = 0;
    for (const auto& leg : m_legs) level = std::max(level, leg->getSpeakerLevel());
    return level;
}

ActiveSpeakerState BundledAttendee::getActiveSpeakerState() const {
    if (isActive()) return ActiveSpeakerState::Active;
    if (anyLeg(&MeetingAttendeeReadonly::isPassive)) return ActiveSpeakerState::Passive;
    return ActiveSpeakerState::Idle;
}

bool BundledAttendee::isPassive() const { return !isActive() && anyLeg(&MeetingAttendeeReadonly::isPassive); }

bool BundledAttendee::isIdle() const {
    return !isActive() && !anyLeg(&MeetingAttendeeReadonly::isPassive) && anyLeg(&MeetingAttendeeReadonly::isIdle);
}

bool BundledAttendee::hasMuteActual() const {
    Utils::ReadLock lock(m_baseMutex);
    const auto audio = audioUnsafe();
    return audio && audio->hasMuteActual();
}

bool BundledAttendee::hasMuteStrict() const {
    Utils::ReadLock lock(m_baseMutex);
    const auto audio = audioUnsafe();
    return audio && audio->hasMuteStrict();
}

#define RZ_BUNDLE_AUDIO_POLICY(name)                            \
    types::MutePolicy BundledAttendee::name() const {           \
        Utils::ReadLock lock(m_baseMutex);                      \
        const auto audio = audioUnsafe();                       \
        return audio ? audio->name() : types::MutePolicy::None; \
    }

RZ_BUNDLE_AUDIO_POLICY(hasMuteSelf)
RZ_BUNDLE_AUDIO_POLICY(hasMuteModerator)
RZ_BUNDLE_AUDIO_POLICY(hasMuteQA)
#undef RZ_BUNDLE_AUDIO_POLICY

// --- writes and actions -------------------------------------------------------------------------------------

#define RZ_BUNDLE_MAIN_WRITE(type, name, argType) \
    type BundledAttendee::name(argType value) {   \
        Utils::ReadLock lock(m_baseMutex);        \
        return mainUnsafe()->name(value);         \
    }

RZ_BUNDLE_MAIN_WRITE(std::string, setName, const std::string&)
RZ_BUNDLE_MAIN_WRITE(void, setSpeakerLevel, uint32_t)
RZ_BUNDLE_MAIN_WRITE(std::string, setPrimaryIdentifier, const std::string&)
RZ_BUNDLE_MAIN_WRITE(std::string, setSecondaryIdentifier, const std::string&)
RZ_BUNDLE_MAIN_WRITE(void, setReactionEmoji, types::ReactionType)
RZ_BUNDLE_MAIN_WRITE(void, setInLobby, bool)
RZ_BUNDLE_MAIN_WRITE(void, reactWithEmoji, types::ReactionType)
RZ_BUNDLE_MAIN_WRITE(void, enterSubconference, int)
#undef RZ_BUNDLE_MAIN_WRITE

uint32_t BundledAttendee::setMediaFlags(uint32_t flags) {
    Utils::WriteLock lock(m_baseMutex);
    return mainUnsafe()->setMediaFlags(flags);
}

types::AudioKey BundledAttendee::associateWithAudioKey(const types::AudioKey& key) {
    Utils::WriteLock lock(m_baseMutex);
    return mainUnsafe()->associateWithAudioKey(key);
}

void BundledAttendee::leaveSubconference() {
    Utils::ReadLock lock(m_baseMutex);
    mainUnsafe()->leaveSubconference();
}

template <class F>
void BundledAttendee::eachLeg(F f) const {
    Legs legs;
    {
        Utils::ReadLock lock(m_baseMutex);
        legs = m_legs;
    }
    for (const auto& leg : legs) f(*leg);
}

void BundledAttendee::setActiveSpeakerState(ActiveSpeakerState state) {
    eachLeg([state](IMeetingAttendeePrivate& leg) { leg.setActiveSpeakerState(state); });
}
void BundledAttendee::setHold(bool hold) {
    Utils::WriteLock lock(m_baseMutex);
    for (const auto& leg : m_legs) leg->setHold(hold);
}
void BundledAttendee::setQARequest(bool on) {
    Utils::WriteLock lock(m_baseMutex);
    for (const auto& leg : m_legs) leg->setQARequest(on);
}
void BundledAttendee::setQATalk(bool on) {
    Utils::WriteLock lock(m_baseMutex);
    for (const auto& leg : m_legs) leg->setQATalk(on);
}
void BundledAttendee::setCustomName(const std::string& name) {
    eachLeg([&name](IMeetingAttendeePrivate& leg) { leg.setCustomName(name); });
}
void BundledAttendee::setCallingNumber(const std::string& number) {
    eachLeg([&number](IMeetingAttendeePrivate& leg) { leg.setCallingNumber(number); });
}
void BundledAttendee::drop() {
    eachLeg([](IMeetingAttendeePrivate& leg) { leg.drop(); });
}
void BundledAttendee::requestRole(types::CallRole role) {
    eachLeg([role](IMeetingAttendeePrivate& leg) { leg.requestRole(role); });
}
void BundledAttendee::hold() {
    eachLeg([](IMeetingAttendeePrivate& leg) { leg.hold(); });
}
void BundledAttendee::unhold() {
    eachLeg([](IMeetingAttendeePrivate& leg) { leg.unhold(); });
}
void BundledAttendee::holdWithPrompt(bool prompt) {
    eachLeg([prompt](IMeetingAttendeePrivate& leg) { leg.holdWithPrompt(prompt); });
}
void BundledAttendee::unholdWithPrompt(bool prompt) {
    eachLeg([prompt](IMeetingAttendeePrivate& leg) { leg.unholdWithPrompt(prompt); });
}
void BundledAttendee::lobbyAdmit() {
    eachLeg([](IMeetingAttendeePrivate& leg) { leg.lobbyAdmit(); });
}
void BundledAttendee::lobbyReject() {
    eachLeg([](IMeetingAttendeePrivate& leg) { leg.lobbyReject(); });
}

void BundledAttendee::muteLegsUnsafe(const boost::shared_ptr<MeetingClient>& client, MuteKind kind, bool prompt) const {
    const auto controller = client->getAttendeesController();
    if (!controller) return;
    const auto main = mainUnsafe();
    const bool own = main->getId() == client->getClientId();
    types::MutePolicy policy = types::MutePolicy::None;
    if (kind == MuteKind::Mute || kind == MuteKind::MuteWithPrompt) {
        const bool strictGroup = client->getGroupState(main->getRole()).mutePolicy == types::MutePolicy::Strict;
        const bool qaHold = client->isQASession() && !main->hasQATalk() && !main->isMuted();
        policy = strictGroup || qaHold ? types::MutePolicy::Strict : types::MutePolicy::Relaxed;
    }
    const bool withPrompt = kind == MuteKind::MuteWithPrompt || kind == MuteKind::UnmuteWithPrompt;
    const bool unmute = kind == MuteKind::Unmute || kind == MuteKind::UnmuteWithPrompt;
    for (const auto& leg : m_legs) {
        if (own) {
            const bool noVoice = withPrompt ? !prompt : leg->getOrigin() == types::CallOrigin::Private;
            controller->muteSelf(leg->getId(), unmute ? types::MutePolicy::None : types::MutePolicy::Strict, noVoice);
        } else {
            controller->muteAttendee(leg->getId(), policy);
        }
    }
}

void BundledAttendee::muteLegs(MuteKind kind, bool prompt) const {
    const auto client = lockMeetingClient();
    if (!client) return;
    Utils::ReadLock lock(m_baseMutex);
    muteLegsUnsafe(client, kind, prompt);
}

void BundledAttendee::mute() { muteLegs(MuteKind::Mute, false); }
void BundledAttendee::muteWithPrompt(bool prompt) { muteLegs(MuteKind::MuteWithPrompt, prompt); }
void BundledAttendee::unmute() { muteLegs(MuteKind::Unmute, false); }
void BundledAttendee::unmuteWithPrompt(bool prompt) { muteLegs(MuteKind::UnmuteWithPrompt, prompt); }

void BundledAttendee::promoteAsPresenter() {
    const auto client = lockMeetingClient();
    if (!client) return;
    types::SessionId id;
    {
        Utils::ReadLock lock(m_baseMutex);
        if (!m_main || m_main->getOrigin() != types::CallOrigin::Private) return;
        id = m_main->getId();
    }
    if (const auto sharing = client->getScreenSharingController()) sharing->promoteAsPresenter(id, true);
}

void BundledAttendee::promoteAsDirector() {
    const auto client = lockMeetingClient();
    if (!client) return;
    types::SessionId id;
    {
        Utils::ReadLock lock(m_baseMutex);
        if (!m_main || m_main->getOrigin() != types::CallOrigin::Private) return;
        id = m_main->getId();
    }
    client->directorPromote(id);
}

void BundledAttendee::qaRequest(bool on) {
    const auto client = lockMeetingClient();
    if (!client) return;
    const auto audio = getAudioCallAttendee();
    if (!audio) return;
    if (const auto controller = client->getAttendeesController()) controller->qaRequestAttendee(audio->getId(), on);
}

void BundledAttendee::qaAllowTalk(bool on) {
    const auto client = lockMeetingClient();
    if (!client) return;
    const auto audio = getAudioCallAttendee();
    if (!audio) return;
    if (const auto controller = client->getAttendeesController()) controller->qaTalkAttendee(audio->getId(), on);
}

}  // namespace rz
