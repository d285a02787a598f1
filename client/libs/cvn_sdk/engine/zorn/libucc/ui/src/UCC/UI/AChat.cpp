/*
 * Runs one chat for one persona: its members, guests, messages, call and a queue of actions that
 * need the opened chat object, m_handle. putAction queues an action and runs it at once if the
 * handle is there; otherwise tryOpenChat asks the service, and tryAttachUCCChat fetches the handle
 * and runs what waited. syncInfo merges a fresh record into the current one and calls the on...
 * hooks for what changed. A disconnect deletes the handle, and onClientReady starts, opens or
 * drops the chat again. Typing and upload deadlines share one timer that ticks while something is
 * left to expire or send.
 */
#include "cvn_libucc_ui/UCC/UI/AChat.h"

#include "cvn_common/Exception.h"
#include "cvn_common/JSON/Entry.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentUploader.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/ConfigChatAction.h"
#include "cvn_libucc_ui/UCC/UI/EditMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/JoinChatAction.h"
#include "cvn_libucc_ui/UCC/UI/KickChatMemberAction.h"
#include "cvn_libucc_ui/UCC/UI/LeaveChatAction.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RenameChatAction.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/SendNotificationAction.h"
#include "cvn_libucc_ui/UCC/UI/StartCallAction.h"
#include "cvn_libucc_ui/UCC/UI/SyncCallAction.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <exception>
#include <limits>
#include <vector>

namespace UCC::UI {

namespace {

constexpr uint32_t kPrivate = 1;
constexpr uint32_t kConference = 4;
constexpr uint32_t kBlockedError = 0x800008;

using ULL = unsigned long long;

// Whole seconds of the high resolution clock. Typing and upload deadlines are compared with this,
// so other times must not be mixed in.
uint32_t nowSec() { return static_cast<uint32_t>(Utils::HRClock::msec64() / 1000); }

// Later by the given seconds, never wrapping round.
uint32_t deadlineAfter(uint32_t now, uint32_t seconds) {
    // Compared with the room left, as the sum itself could wrap: at 4294967290 there are 5 seconds
    // left, so adding 10 gives the maximum. The seconds can come from another client's
    // notification.
    return seconds > std::numeric_limits<uint32_t>::max() - now ? std::numeric_limits<uint32_t>::max() : now + seconds;
}

std::string logIdOf(const AChatInfo* info) { return AChatInfo::logId(info->id()); }

template <class T>
void append(T*& first, T*& last, T* item) {
    // The item's links are overwritten, so it must not be in a list already. The list takes over
    // the caller's reference; nothing is added here.
    item->prev = last;
    item->next = nullptr;
    if (last)
        last->next = item;
    else
        first = item;
    last = item;
}

template <class T>
void unlink(T*& first, T*& last, T* item) {
    // Clears the item's links, so a loop has to read next before it calls this. The reference the
    // list held is not released; that is left to the caller.
    if (item->prev)
        item->prev->next = item->next;
    else
        first = item->next;
    if (item->next)
        item->next->prev = item->prev;
    else
        last = item->prev;
    item->prev = item->next = nullptr;
}

}  // namespace

std::atomic<int> AChat::s_objectsCount{0};

AChat::AChat(AChatInfo* info, APersona* persona)
    : m_persona(persona), m_netClient(persona->netClient(), true), m_messages(this), m_info(info, true) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::AChat[%p]::AChat(%u, %s)", static_cast<void*>(this), info->roId(), logIdOf(info).c_str());
    // Assumed until doCreate has looked at the members' last read messages.
    m_flags |= MembersWithoutLRM;
    // The top byte of the other user's uid is its kind: 0x0100000000000005 gives 1, the value
    // peerPstnNumber and fixUpChangeNumberMsg test for. It also goes into the open request.
    if (info->info.type == kPrivate) m_peerKind = privatePeerUID() >> 56;
    if (info->info.creationFlags & CreatedHere) m_flags |= CreatedHere;
}

AChat::~AChat() {
    LOGF(Log::MA1, "UCC::UI::AChat[%p]::~AChat(%u, %s)", static_cast<void*>(this), m_info->roId(),
         logIdOf(m_info.get()).c_str());
    // The timer holds a bare pointer to this chat, so it is stopped before anything it reads is
    // taken apart.
    if (m_timer) m_timer->stop();
    m_timer.reset();
    m_callInfo.reset();
    while (AMember* m = m_firstMember) {
        unlink(m_firstMember, m_lastMember, m);
        m->releaseRef();
    }
    while (AGuest* g = m_firstGuest) {
        unlink(m_firstGuest, m_lastGuest, g);
        g->releaseRef();
    }
    while (ChatAction* a = m_firstAction) {
        // An action is told to abort while it is still linked, then taken out and released.
        a->abort();
        unlinkAction(a);
        a->releaseRef();
    }
    // These two are bare pointers and hold no reference of their own, so there is nothing to
    // release.
    m_startCallAction = nullptr;
    m_syncCallAction = nullptr;
    --s_objectsCount;
    delete m_handle;
    m_handle = nullptr;
}

// Builds the member and guest lists from the record given to the constructor. Later changes to
// that record come in through syncInfo.
void AChat::doCreate() {
    m_messages.onMRSReceived(UCC::MRSInfo{m_info->info.ownReadMark, m_info->info.ownReadTs});
    const uint64_t me = m_persona->uid();
    bool created = false;
    bool allWithLRM = true;
    for (const auto& [uid, mrs] : m_info->info.members) {
        // A uid the persona does not know yet gets a temporary user, so that the member can still
        // be shown.
        AUser* user = m_persona->usersList() ? m_persona->usersList()->findByUID(uid, AUsersList::CreateTmp) : nullptr;
        if (!user) {
            LOGF(Log::PNC, "UCC::UI::AChat member with UID %llu not found", static_cast<ULL>(uid));
        } else {
            AMember* member = createMember(user);
            member->mrs = mrs;
            member->tryFixLRM(this);
            append(m_firstMember, m_lastMember, member);
            created = true;
            if (!member->lastReadMessage) allWithLRM = false;
        }
        // The own mark may be in the member list as well as in ownReadMark; both are offered to
        // the message list. This does not depend on a user object having been found.
        if (uid == me) m_messages.onMRSReceived(mrs);
    }
    // The flag is cleared only if there is at least one member and none lacks a last read message;
    // an empty chat keeps it.
    if (created && allWithLRM)
        m_flags &= ~MembersWithoutLRM;
    else
        m_flags |= MembersWithoutLRM;
    for (const auto& [id, guestInfo] : m_info->info.guests) {
        AGuest* guest = createGuest(guestInfo.get());
        append(m_firstGuest, m_lastGuest, guest);
        onGuestAdded(guest);
    }
    // A room made here learns of its members' details once the service knows it.
    const AChatInfo::Info& info = m_info->info;
    if ((m_flags & CreatedHere) && !info.userChatId.cid.isUnknown() && m_netClient && (m_netClient->options() & 0x1) &&
        m_netClient->isConnected())
        m_netClient->ui_requestChatResolve(info.userChatId, info.globalFlags & 1);
    fixUpChangeNumberMsg();
}

BaseChatsList* AChat::clientChatsList() const {
    AClient* client = m_netClient ? m_netClient->uiClient() : nullptr;
    return client ? client->chatsList4(m_info->id()) : nullptr;
}

AMember* AChat::createMember(AUser* user) { return new AMember(user); }

AGuest* AChat::createGuest(AGuestInfo* info) { return new AGuest(info); }

AMessage* AChat::createMessage(const MessageInfo& info) { return new AMessage(info); }

ACallInfo* AChat::createCallInfo(RefObj::Ptr<UCC::ConfInvite>& invite) { return new TCCCallInfo(invite.get()); }

// Merges a newly received record into the current one and calls a hook for each difference it acts
// on. The copy is used up: members and guests already known are erased from it as they are
// matched, so what remains afterwards are the newcomers, and both maps end empty. The caller
// should not read them again.
void AChat::syncInfo(AChatInfo* copy) {
    AChatInfo::Info& mine = m_info->info;
    AChatInfo::Info& theirs = copy->info;
    const uint64_t me = m_persona->uid();

    if (m_messages.onMRSReceived(UCC::MRSInfo{theirs.ownReadMark, theirs.ownReadTs})) onMyMRSUpdated();
    // The number-change message compares against the last phone call, so it is worked out again
    // when that moves.
    if (theirs.lastPhoneCall != mine.lastPhoneCall) {
        mine.lastPhoneCall = theirs.lastPhoneCall;
        mine.lastPhoneCallFlag = theirs.lastPhoneCallFlag;
        fixUpChangeNumberMsg();
    }
    mine.version = theirs.version;
    if (mine.profile.sync(theirs.profile)) onProfileChanged();
    if (theirs.hubId != mine.hubId) {
        mine.hubId = theirs.hubId;
        onChatConfigChanged();
    }
    if ((theirs.appFlags & 1) != (mine.appFlags & 1)) {
        LOGF(Log::DBG, "UCC::UI %s sync favorite flag to %i", logIdOf(m_info.get()).c_str(), int(theirs.appFlags & 1));
        // Only the favourite bit is taken over: 6 here and 1 there gives 7. The chat list is
        // sorted again after the hook.
        mine.appFlags = (mine.appFlags & ~1u) | (theirs.appFlags & 1);
        onFavoritesChanged();
        if (BaseChatsList* list = clientChatsList()) list->doSortChats(false);
    }
    syncUserFavorite();
    if (theirs.userFlags != mine.userFlags) {
        mine.userFlags = theirs.userFlags;
        onChatConfigChanged();
    }
    // This bit goes one way: a record can clear it but not set it here. Once it is cleared the
    // chat gets its place in the persona's list.
    if ((mine.globalFlags & 1) && !(theirs.globalFlags & 1)) {
        mine.globalFlags &= ~1u;
        LOGF(Log::INF, "UCC::UI::AChat[%p] %s on demand removed, place this chat", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str());
        if (BaseChatsList* list = m_persona->chatsList()) list->doPlaceChat(this, true);
    }

    for (AMember* member = m_firstMember; member;) {
        // Read before the member may be unlinked and released below.
        AMember* next = member->next;
        const uint64_t uid = member->user->uid();
        auto found = theirs.members.find(uid);
        if (found == theirs.members.end()) {
            mine.members.erase(uid);
            unlink(m_firstMember, m_lastMember, member);
            // The hook runs after the member has left both the record and the list, but before the
            // reference is dropped, so it can still read the member.
            onMemberRemoved(member);
            member->releaseRef();
        } else {
            const UCC::MRSInfo& mrs = found->second;
            // A read mark is newer if its value is greater, or if the value is equal and the time
            // earlier: value 50 at time 900 gives way to 50 at 850, but not to 50 at 950.
            if (mrs.value > member->mrs.value || (mrs.value == member->mrs.value && mrs.ts < member->mrs.ts)) {
                mine.members[uid] = mrs;
                member->mrs = mrs;
                member->tryFixLRM(this);
                onMRSChanged(member);
                if (uid == me && m_messages.onMRSReceived(mrs)) onMyMRSUpdated();
            }
            // Taking the match out is what leaves just the new members for the next loop.
            theirs.members.erase(found);
        }
        member = next;
    }
    for (const auto& [uid, mrs] : theirs.members) {
        AUser* user = m_persona->usersList() ? m_persona->usersList()->findByUID(uid, AUsersList::CreateTmp) : nullptr;
        if (!user) {
            LOGF(Log::PNC, "UCC::UI::AChat member with UID %llu not found", static_cast<ULL>(uid));
            continue;
        }
        AMember* member = createMember(user);
        member->mrs = mrs;
        member->tryFixLRM(this);
        mine.members[uid] = mrs;
        append(m_firstMember, m_lastMember, member);
        // Set here and not cleared; fixUpNoLRMMembers clears it once a message has been found for
        // everyone.
        if (!member->lastReadMessage) m_flags |= MembersWithoutLRM;
        onMemberAdded(member);
        if (uid == me && m_messages.onMRSReceived(mrs)) onMyMRSUpdated();
    }
    theirs.members.clear();

    for (AGuest* guest = m_firstGuest; guest;) {
        AGuest* next = guest->next;
        const uint64_t id = guest->info->guestId();
        auto found = theirs.guests.find(id);
        if (found == theirs.guests.end()) {
            mine.delGuest(id);
            unlink(m_firstGuest, m_lastGuest, guest);
            onGuestRemoved(guest);
            guest->releaseRef();
        } else {
            // A known guest is matched but not refreshed here; changed details arrive through
            // syncGuestInfo.
            theirs.guests.erase(found);
        }
        guest = next;
    }
    for (auto& [id, guestInfo] : theirs.guests) {
        AGuest* guest = createGuest(guestInfo.get());
        mine.addGuest(guestInfo.get());
        append(m_firstGuest, m_lastGuest, guest);
        onGuestAdded(guest);
    }
    theirs.guests.clear();

    // Has to follow the member and guest loops, because isMeJoined reads the lists they have just
    // brought up to date. If this user is no longer in the chat, the opened handle is closed.
    if (m_handle && !isMeJoined()) {
        LOGF(Log::INF, "UCC::AChat[%p] %s user leave opened chat, close the chat", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str());
        delete m_handle;
        m_handle = nullptr;
    }
    // Resolved is set once and not taken back by a later unresolved copy. The hook comes last and
    // sees the merged record.
    if (!m_info->isResolved() && copy->isResolved()) {
        m_info->setFlags(AObjectInfo::Resolved);
        onResolved();
    }
}

void AChat::onMemberAdded(AMember*) {}
void AChat::onMemberRemoved(AMember*) {}
void AChat::onTypingChanged(AMember*) {}
void AChat::onUploadInfoChanged(AMember*, const UploadInfo&) {}
void AChat::onMRSChanged(AMember*) {}
void AChat::onMyMRSUpdated() {}
void AChat::onChatConfigChanged() {}
void AChat::onGuestAdded(AGuest*) {}
void AChat::onGuestUpdated(AGuest*) {}
void AChat::onGuestRemoved(AGuest*) {}
void AChat::onStarted() {}

void AChat::onResolved() {
    const UCC::UserChatID& id = m_info->id();
    LOGF(Log::DBG, "AChat[%p] [%c:%llX:%llX] was resolved", static_cast<void*>(this), id.cid.isPrivate() ? 'P' : 'G',
         static_cast<ULL>(id.cid.w[0]), static_cast<ULL>(id.cid.w[1]));
}

void AChat::onBlocked() {}
void AChat::onLoadHistoryFailed(uint32_t, const std::string&) {}
void AChat::onHistoryLoaded(uint32_t) {}
void AChat::onTitleChanged() {}
void AChat::onProfileChanged() { onTitleChanged(); }
void AChat::onFavoritesChanged() {}
void AChat::onActiveChanged() {}
void AChat::onNewMessage(AMessage*, bool) {}

void AChat::onMessageSent(AMessage* message, uint64_t newTs) {
    LOGF(Log::EVT, "UCC::UI::onMessageSent(%u.%u, %u,%u)", uint32_t(message->ts >> 32), uint32_t(message->ts),
         uint32_t(newTs >> 32), uint32_t(newTs));
    onMessageChanged(message, 1);
}

void AChat::onMessageChanged(AMessage*, uint32_t) {}
void AChat::onMessageRemoved(AMessage*) {}

void AChat::onStartCallFail(ACallInfo*, uint32_t error, const std::string& text) {
    LOGF(Log::FLT, "UCC::UI::AChat start call failed, error %u: %s", error, text.c_str());
}

void AChat::onCallStarted(ACallInfo*, AChat*) {}
void AChat::onCallUpdated(ACallInfo*) {}
void AChat::onCallFinished(ACallInfo*) {}
void AChat::onUserCallState(uint64_t, int) {}
void AChat::onChatRemoved() {}
void AChat::dbg_fullInfo(std::string& text) { m_info->dbg_fullInfo(text); }
std::string AChat::displayName() { return m_info->info.profile.title; }

// A private chat's id is made of the two users' uids, and the one that is not this persona's is
// the peer: with the words 10 and 20, persona 10 gets 20 and persona 20 gets 10. Other chat types
// give 0.
uint64_t AChat::privatePeerUID() const {
    if (m_info->info.type != kPrivate) return 0;
    const UCP::ChatID& cid = m_info->info.userChatId.cid;
    return cid.w[0] == m_persona->uid() ? cid.w[1] : cid.w[0];
}

// Turns the peer's uid back into a phone number for private chats whose peer kind is 1; otherwise
// the text is empty.
std::string AChat::peerPstnNumber() const {
    std::string number;
    if (m_info->info.type == kPrivate && m_peerKind == 1) UCC::pstnUID2PhoneNumber(privatePeerUID(), number);
    return number;
}

bool AChat::isMeJoined() const {
    // A guest session has no user id: the guest is joined when its own guest entry is among the chat's guests.
    if (m_netClient && m_netClient->isGuest()) {
        const AClient* client = m_netClient->uiClient();
        const uint64_t own = client ? client->myGuestNumber() : 0;
        // Without a known guest number there is nothing to compare, and the guest counts as not
        // joined.
        if (own == 0) return false;
        for (const AGuest* g = m_firstGuest; g; g = g->next)
            if (g->numericId == own) return true;
        return false;
    }
    // For a user, the record's member map decides, not the linked list, so a member whose user
    // object was not found still counts.
    return m_info->info.members.count(m_info->info.userChatId.uid) != 0;
}

AMember* AChat::findMember(uint64_t uid) const {
    for (AMember* m = m_firstMember; m; m = m->next)
        if (m->user && m->user->uid() == uid) return m;
    return nullptr;
}

AGuest* AChat::findGuest(const std::string& id) const {
    for (AGuest* g = m_firstGuest; g; g = g->next)
        if (g->info && g->info->identifier() == id) return g;
    return nullptr;
}

// The conference number is the first id word without its top four bits: 0x4000000000000123 matches
// 0x123. A conference chat that is not active does not match, and a disconnect clears Active.
bool AChat::isForConference(uint64_t conferenceId) const {
    return m_info->info.type == kConference && (m_flags & Active) &&
           (m_info->info.userChatId.cid.w[0] & 0x0FFFFFFFFFFFFFFFull) == conferenceId;
}

bool AChat::isMuted() const { return m_info->info.userFlags & 1; }

// Adds a guest or refreshes one already known by its id. For a known guest the record in the map
// is replaced first, then the list entry takes over the details and onGuestUpdated is called.
void AChat::syncGuestInfo(AGuestInfo* info) {
    const uint64_t id = info->guestId();
    auto found = m_info->info.guests.find(id);
    if (found != m_info->info.guests.end()) {
        found->second = RefObj::Ptr<AGuestInfo>(info, true);
        for (AGuest* g = m_firstGuest; g; g = g->next) {
            if (g->info->guestId() != id) continue;
            g->syncInfo(info);
            onGuestUpdated(g);
        }
        return;
    }
    AGuest* guest = createGuest(info);
    m_info->info.addGuest(info);
    append(m_firstGuest, m_lastGuest, guest);
    onGuestAdded(guest);
}

void AChat::removeGuest(AGuestInfo* info) {
    const uint64_t id = info->guestId();
    // The record is the judge of whether the guest exists; if it is not there, the list is left
    // alone.
    if (!m_info->info.delGuest(id)) {
        LOGF(Log::WRN, "UCC::AChat[%p] guest %llu not found", static_cast<void*>(this), static_cast<ULL>(id));
        return;
    }
    for (AGuest* g = m_firstGuest; g; g = g->next) {
        if (g->info->guestId() != id) continue;
        unlink(m_firstGuest, m_lastGuest, g);
        onGuestRemoved(g);
        g->releaseRef();
        // The guest may be gone after releaseRef, so the loop must not go on to read its next
        // pointer.
        break;
    }
}

void AChat::updateMRS(uint64_t uid, const UCC::MRSInfo& mrs) {
    const bool isMe = uid == m_persona->uid();
    if (AMember* member = findMember(uid)) {
        // Here the value alone decides, unlike in syncInfo: an equal value changes nothing and is
        // not logged, a smaller one is logged and ignored.
        if (member->mrs.value < mrs.value) {
            LOGF(Log::DBG, "UCC::UI::AChat[%p] member %llu set MRS to %u.%u (have %u.%u)", static_cast<void*>(this),
                 static_cast<ULL>(uid), uint32_t(mrs.value >> 32), uint32_t(mrs.value),
                 uint32_t(member->mrs.value >> 32), uint32_t(member->mrs.value));
            member->mrs = mrs;
            member->tryFixLRM(this);
            onMRSChanged(member);
        } else if (member->mrs.value > mrs.value) {
            LOGF(Log::DBG, "UCC::UI::AChat[%p] member %llu ignore MRS %u.%u (have %u.%u)", static_cast<void*>(this),
                 static_cast<ULL>(uid), uint32_t(mrs.value >> 32), uint32_t(mrs.value),
                 uint32_t(member->mrs.value >> 32), uint32_t(member->mrs.value));
        }
    } else if (!isMe) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] member %llu not found for MRS", static_cast<void*>(this),
             static_cast<ULL>(uid));
    }
    // The own mark goes to the message list even if this user is not among the members, since the
    // unread state depends on it.
    if (isMe && m_messages.onMRSReceived(mrs)) onMyMRSUpdated();
}

// Offers the message to the members that have no last read message yet. The loop does not stop at
// the first failure, because the others still have to be tried; the flag goes when nobody is left
// without one.
void AChat::fixUpNoLRMMembers(AMessage* message) {
    bool left = false;
    for (AMember* m = m_firstMember; m; m = m->next)
        if (!m->lastReadMessage && !m->tryAssignLRM(message, this)) left = true;
    if (left) return;
    m_flags &= ~MembersWithoutLRM;
    LOGF(Log::EVT, "UCC::UI::AChat[%p] %s all members have LRM now", static_cast<void*>(this),
         logIdOf(m_info.get()).c_str());
}

void AChat::updateMembersLRM(AMessage*) {
    for (AMember* m = m_firstMember; m; m = m->next)
        if (m->lastReadMessage) m->tryMoveLRMDown(this);
}

void AChat::fixupRemovedLRM(AMessage* message) {
    for (AMember* m = m_firstMember; m; m = m->next)
        if (m->lastReadMessage) m->fixupRemovedLRM(message, this);
}

void AChat::onLiveMessage(AMessage* message) {
    // A guest's id may equal a user's, so a guest's message must not end a member's typing.
    if (message->flags & AMessage::FromGuest) return;
    AMember* member = findMember(message->senderUid);
    if (!member) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] memember %llu not found for live message", static_cast<void*>(this),
             static_cast<ULL>(message->senderUid));
        return;
    }
    // A message from a member who was typing ends the typing at once, without waiting for the
    // timer; the hook is called only if there was something to end.
    if (member->typingDeadline == 0) return;
    member->typingDeadline = 0;
    onTypingChanged(member);
}

// Changes the local flag first, so isMuted is right at once, and then tells the service through an
// action.
void AChat::setMuted(bool muted, bool notify) {
    LOGF(Log::DBG, "UCC::AChat[%p]::setMuted(%s)", static_cast<void*>(this), muted ? "ON" : "OFF");
    if (muted)
        m_info->info.userFlags |= 1;
    else
        m_info->info.userFlags &= ~1u;
    ConfigChatAction* queued = nullptr;
    // An action of this kind already in the queue takes the new value instead of a second one
    // being added; switching quickly on and off therefore ends with the last setting. The class
    // name identifies the type, which is what permits the static_cast.
    for (ChatAction* a = m_firstAction; a && !queued; a = a->next)
        if (a->className == ConfigChatAction::s_className) queued = static_cast<ConfigChatAction*>(a);
    if (queued) {
        queued->setMuted(muted);
        if (notify) onChatConfigChanged();
        return;
    }
    auto* action = new ConfigChatAction(this);
    action->setMuted(muted);
    if (notify) onChatConfigChanged();
    putAction(action);
}

void AChat::setTitle(const std::string& title) {
    if (m_info->info.type == kPrivate) {
        LOGF(Log::PNC, "UCC::UI::AChat can't set title for private chat");
        return;
    }
    // Shown locally at once, ahead of the service's answer; the same title goes into the action.
    m_info->info.profile.title = title;
    putAction(new RenameChatAction(this, title));
}

// While the user looks at the chat, everything in it counts as read.
void AChat::setChatVisible(bool visible) {
    if (!visible) {
        m_flags &= ~Visible;
        return;
    }
    m_flags |= Visible;
    m_messages.updateMRS(0);
}

// The hook is called on a real change only; setting the value it already has is logged as a
// warning.
void AChat::setActiveFlag(bool active) {
    if (bool(m_flags & Active) != active) {
        if (active)
            m_flags |= Active;
        else
            m_flags &= ~Active;
        LOGF(Log::EVT, "UCC::UI::AChat[%p] %s active set to %i", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str(), int(active));
        onActiveChanged();
    } else {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] %s active already is %i", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str(), int(active));
    }
}

void AChat::addMember(uint64_t uid) {
    if (m_info->info.type == kPrivate) {
        LOGF(Log::PNC, "Can't add member to private chat");
        return;
    }
    putAction(new JoinChatAction(this, uid));
}

void AChat::kickMember(uint64_t uid) {
    LOGF(Log::DBG, "UCC::UI::AChat[%p] kick user %llu from chat %s ....", static_cast<void*>(this),
         static_cast<ULL>(uid), logIdOf(m_info.get()).c_str());
    if (m_info->info.type == kPrivate) {
        LOGF(Log::PNC, "Can't kick member from private chat");
        return;
    }
    putAction(new KickChatMemberAction(this, uid));
}

void AChat::leave() {
    if (m_info->info.type == kPrivate) {
        LOGF(Log::PNC, "Can't leave from private chat");
        return;
    }
    putAction(new LeaveChatAction(this));
}

void AChat::sendMessage(SendMessageRequest& request) {
    CVN_DCHECK_MAIN_THREAD();
    // Sending ends this user's typing.
    m_typingDeadline = m_sentTypingDeadline = 0;
    SendMessageInfo info;
    info.chat = this;
    info.myUid = m_persona->uid();
    // The message takes its text from the request itself.
    info.appMeta = request.appMeta;
    // The message info points into the caller's request, so both have to live until sendMessage
    // below returns.
    info.request = &request;
    if (request.quoted) {
        info.quote = request.quoted.get();
        info.quoteText = request.quoteText;
    }
    // The first receiver given wins: a user, then a guest, then a room. A negative room means none
    // was chosen. A user or guest that cannot be found still receives the id, with the name left
    // as it was.
    if (request.receiverUid != 0) {
        info.toUid = request.receiverUid;
        AUsersList* users = m_persona->usersList();
        if (AUser* user = users ? users->findByUID(request.receiverUid, AUsersList::WithTmp) : nullptr)
            info.toName = user->info()->info.displayName;
    } else if (!request.receiverGuest.empty()) {
        info.toGuestId = request.receiverGuest;
        if (AGuest* guest = findGuest(request.receiverGuest)) info.toName = guest->info->name();
    } else if (request.room >= 0) {
        info.room = request.room;
    }
    const bool withFiles = !request.attachments.empty();
    // A message with files is created now but not sent yet; the transaction action made below is
    // tied to it and to the upload.
    AMessage* message = m_messages.sendMessage(info, !withFiles);
    // The request keeps its own reference, so the caller can still use the message after this
    // method returns.
    request.message = RefObj::Ptr<AMessage>(message, true);
    if (!withFiles) return;
    RefObj::Ptr<TransactionAction> action(new TransactionAction(this, message, request.waitUpload));
    if (!startAttachmentUpload(action.get(), request)) {
        // Nothing would ever send it: the message does not stay behind as pending.
        LOGF(Log::FLT, "UCC::UI::AChat[%p] no uploader for the files of message %u.%u", static_cast<void*>(this),
             uint32_t(message->ts >> 32), uint32_t(message->ts));
        // The action never reached the queue, so it is aborted and released here, and the message
        // is removed with it. The request still holds its reference to the message.
        action->abort();
        action.reset();
        m_messages.removeMessage(message);
        return;
    }
    // detach passes the reference to the queue, which releases it when the action is done.
    putAction(action.detach());
}

bool AChat::startAttachmentUpload(TransactionAction* action, const SendMessageRequest& request) {
    if (!m_netClient || !m_netClient->isClientAlive(0)) return false;
    RefObj::Ptr<AttachmentUploader> uploader(new AttachmentUploader(m_netClient.get(), action));
    // The net client learns of the uploader before it starts, so the upload is already known when
    // its first events come.
    m_netClient->ui_onNewUploader(uploader.get());
    uploader->start(request);
    return true;
}

void AChat::editMessage(AMessage* message, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    EditMessageRequest request(message);
    request.setNewText(text, {});
    m_messages.editMessage(request);
}

void AChat::deleteMessage(AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    m_messages.deleteMessage(message);
}

// Keeps at most one local "Phone number changed" message, in private chats whose peer kind is 1,
// for as long as the user's present number differs from the one in lastPhoneCall. With
// lastPhoneCall 100 and the number 200 the message is there; once a call moves lastPhoneCall to
// 200, it goes. It is worked out again from doCreate and from syncInfo.
void AChat::fixUpChangeNumberMsg() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_info->info.type != kPrivate || m_peerKind != 1) return;
    const AChatInfo::Info& info = m_info->info;
    AClient* client = m_netClient ? m_netClient->uiClient() : nullptr;
    const uint64_t number = client ? client->myViP() : 0;
    const bool ott = client && client->myViPOtt();
    AMessage* existing = m_numberChangeMessage.get();
    // The remembered message may have left the history meanwhile. If the history does not return
    // this very object for its time stamp, it is treated as absent.
    if (existing && m_messages.history().findMessage(existing->ts) != existing) existing = nullptr;
    // No known number, or the same number as at the last call, means there is no change to report.
    if (number == 0 || number == info.lastPhoneCall) {
        if (existing) m_messages.removeMessage(existing);
        m_numberChangeMessage.reset();
        return;
    }
    auto kind = [](bool isOtt) { return isOtt ? "ott" : "vip"; };
    UCC::ChatMessage record;
    record.chat = info.userChatId;
    Utils::strcatf(record.text, "Phone number changed to %llu", static_cast<ULL>(number));
    // Without an earlier call the old number and type are written as null, so a reader can tell
    // "none" from a number.
    if (info.lastPhoneCall != 0)
        Utils::strcatf(record.userData.edit(),
                       "{\"type\":\"user-number-changed\",\"old\":{\"number\":\"%llu\",\"type\":\"%s\"},"
                       "\"new\":{\"number\":\"%llu\",\"type\":\"%s\"}}",
                       static_cast<ULL>(info.lastPhoneCall), kind(info.lastPhoneCallFlag), static_cast<ULL>(number),
                       kind(ott));
    else
        Utils::strcatf(record.userData.edit(),
                       "{\"type\":\"user-number-changed\",\"old\":{\"number\":null,\"type\":null},"
                       "\"new\":{\"number\":\"%llu\",\"type\":\"%s\"}}",
                       static_cast<ULL>(number), kind(ott));
    // The client cannot be null here, because a missing one gives the number 0 and has returned
    // above. Time stamps keep the seconds in the upper 32 bits.
    const uint64_t now = uint64_t(client->serverUnixTime()) << 32;
    if (existing) {
        // An update keeps the old time stamp, so it is found as the same message and stays in its
        // place; just the modification time moves.
        record.timeStamp = existing->ts;
        record.modTimeStamp = now;
    } else {
        // All ones below the second: never taken for one of the service's own stamps.
        record.timeStamp = record.modTimeStamp = now | 0xFFFFFFFFull;
    }
    MessageInfo message;
    message.chat = this;
    message.type = MessageInfo::Text;
    message.flags = MessageInfo::Silent;
    message.time = record.timeStamp;
    message.message = &record;
    AMessage* stored = m_messages.onMessage(message, false, false);
    if (!existing) m_numberChangeMessage = RefObj::Ptr<AMessage>(stored, true);
}

bool AChat::touch(uint64_t ts) {
    // Activity the record does not accept leaves a dropped chat dropped. Accepted activity revives
    // it, and the next readiness no longer repeats the drop.
    if (!m_info->touch(ts, false, nullptr)) return false;
    m_flags &= ~Dropped;
    return true;
}

// Repeated at every readiness until new activity revives the chat or the list lets it go.
void AChat::drop() {
    CVN_DCHECK_MAIN_THREAD();
    m_flags |= Dropped;
    if (!m_netClient) return;
    // Captures the net client and a copy of the id, not the chat, which may be gone before the io
    // thread runs this.
    boost::asio::post(m_netClient->io(), [net = m_netClient, id = m_info->id()] { net->io_dropChat(id); });
}

// Asks the service to create this room from the local record. It is called at readiness while the
// chat id is still unknown, and the answer comes back to onStartProgress.
void AChat::doStart() {
    CVN_DCHECK_MAIN_THREAD();
    AChatInfo::Info& info = m_info->info;
    UCC::CreateRoomReq request;
    for (const auto& [uid, mrs] : info.members)
        if (uid != m_persona->uid()) request.members.insert(uid);
    request.uuid = info.uuid;
    request.title = info.profile.title;
    request.peer = originPeer;
    request.chatType = info.type;
    request.subType = info.subType;
    request.globalFlags = info.globalFlags;
    // tryOpenChat refuses a room with this global flag unless the two user flag bits read 0x100.
    // They are set here so that the room can be opened by its creator: 0x305 becomes 0x105.
    if (info.globalFlags & 2) info.userFlags = (info.userFlags & ~0x300u) | 0x100u;
    LOGF(Log::INF, "UCC::UI::AChat[%p] %s try start chat with flags %X  ...", static_cast<void*>(this),
         logIdOf(m_info.get()).c_str(), info.globalFlags);
    UCC::Client* client = m_netClient ? m_netClient->client() : nullptr;
    if (!client) return;
    const uint32_t cookie = client->createGroupChat(m_persona->channelId(), request);
    // The cookie ties the answer to this request. The callback holds a reference, so the chat
    // lives until the tracker lets go of it.
    m_netClient->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie,
        [self = RefObj::Ptr<AChat>(this, true)](const UCC::ProgressStatus& status) { self->onStartProgress(status); }));
}

// A failed start is tried again at the next readiness.
void AChat::onStartProgress(const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    if (status.status != UCC::ProgressStatus::Done) {
        LOGF(Log::PNC, "UCC::UI::AChat can't start new group chat%s, error: %u %s", logIdOf(m_info.get()).c_str(),
             status.code, status.text.c_str());
        return;
    }
    // The id has to be stored first: the list is told about it, and tryOpenChat does nothing while
    // it is unknown. Actions queued before the room existed are then run or sent on their way.
    m_info->info.userChatId.cid = status.object.cid;
    LOGF(Log::INF, "UCC::UI::AChat[%p] chat started %s", static_cast<void*>(this), logIdOf(m_info.get()).c_str());
    if (BaseChatsList* list = m_persona->chatsList()) list->onChatStarted(this);
    if (m_firstAction) tryOpenChat(true);
    onStarted();
    m_messages.onChatStarted();
}

// Brings the chat up to date after a connection is ready. A dropped chat repeats its drop, a room
// without an id is started, and any other chat is opened if actions wait or a call is known.
// Messages get their turn last in each case.
void AChat::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    const AChatInfo::Info& info = m_info->info;
    // A room not started yet has nothing to resolve: the service does not know it.
    if ((!m_info->isResolved() || m_messages.isHaveUnreadMessages()) && m_netClient && !info.userChatId.cid.isUnknown())
        m_netClient->ui_requestChatResolve(info.userChatId, info.globalFlags & 1);
    if (m_flags & Dropped) {
        drop();
    } else if (info.userChatId.cid.isUnknown()) {
        doStart();
    } else {
        if (m_firstAction) tryOpenChat(true);
        if (m_callInfo) {
            LOGF(Log::EVT, "UCC::UI::AChat[%p] sync call [%s] ...", static_cast<void*>(this),
                 m_callInfo->invite() ? m_callInfo->invite()->name.c_str() : "");
            tryOpenChat(true);
            // The call is tested again, because opening can run queued actions, and these may end
            // it. A user who had joined the call repeats that state on the new connection.
            if (m_callInfo && m_callInfo->userCallState() == uint32_t(UCC::JOINED)) setCallState(int(UCC::JOINED));
        }
    }
    m_messages.onClientReady();
}

// Takes over the caller's reference to the action; onActionDone or a disconnect releases it.
void AChat::putAction(ChatAction* action) {
    // Attaching comes before the action is linked. Were it linked first, the attach would run it,
    // and it would run a second time below.
    if (!m_handle && !m_firstAction) tryAttachUCCChat();
    append(m_firstAction, m_lastAction, action);
    action->queuedIn = this;
    if (m_handle) {
        action->running = true;
        // The action may finish and be released inside doExec, so it must not be touched after
        // this.
        action->doExec(m_handle);
        return;
    }
    // Attaching was already tried above or by an earlier action, so only the open request remains;
    // one that is pending serves this action too.
    if (!(m_flags & OpenPending)) tryOpenChat(false);
}

void AChat::onActionDone(ChatAction* action) {
    // The two call pointers are cleared even when the action is no longer queued, so that they do
    // not outlive it.
    if (action == m_startCallAction)
        m_startCallAction = nullptr;
    else if (action == m_syncCallAction)
        m_syncCallAction = nullptr;
    // Keeps an action that was already taken out, by a disconnect for instance, from being
    // unlinked and released twice.
    if (!isQueued(action)) return;
    unlinkAction(action);
    action->releaseRef();
}

void AChat::unlinkAction(ChatAction* action) {
    unlink(m_firstAction, m_lastAction, action);
    // isQueued answers from this mark alone and does not walk the list, so it has to change
    // together with the links.
    action->queuedIn = nullptr;
}

// Asked for every action a burst queued while the chat opened, and for every action that reports done.
bool AChat::isQueued(const ChatAction* action) const { return action->queuedIn == this; }

void AChat::restartAction(ChatAction* action) {
    // Still queued; marked as waiting, the next attach runs it again (a running one is skipped there).
    if (!m_handle) {
        action->running = false;
        return;
    }
    action->running = true;
    action->doExec(m_handle);
}

void AChat::doRunActions() {
    if (m_firstAction) tryOpenChat(true);
}

// Opens the chat if it is not open. With attach set it first looks for a chat object the client
// already has; if there is none, it sends a load request, and onOpenProgress attaches when the
// answer arrives. Calling it again while open or pending does nothing.
void AChat::tryOpenChat(bool attach) {
    const AChatInfo::Info& info = m_info->info;
    if (!m_persona->isReady() || info.userChatId.cid.isUnknown() || m_handle || (m_flags & OpenPending)) return;
    // Three refusals: this user is not in the chat, a flagged room's user flags are not in the
    // 0x100 state, or the service has reported the chat as blocked. Waiting actions stay queued.
    if (!isMeJoined() || ((info.globalFlags & 2) && (info.userFlags & 0x300) != 0x100) || (m_flags & Blocked)) {
        LOGF(Log::PNC, "UCC::AChat[%p] %s unable open this chat", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str());
        return;
    }
    if (attach && tryAttachUCCChat()) return;
    UCC::Client* client = m_netClient->client();
    if (!client) return;
    LOGF(Log::EVT, "UCC::UI::AChat[%p] %s send open request ...", static_cast<void*>(this),
         logIdOf(m_info.get()).c_str());
    // Prevents a second request while this one runs. It is cleared by the answer or by a
    // disconnect.
    m_flags |= OpenPending;
    const uint32_t cookie = client->loadChat(m_persona->channelId(), info.userChatId.cid, m_peerKind);
    m_netClient->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie,
        [self = RefObj::Ptr<AChat>(this, true)](const UCC::ProgressStatus& status) { self->onOpenProgress(status); }));
}

// Fetches the client's object for this chat, takes ownership of it, and runs the waiting actions
// in queue order. Returns false, with the present handle unchanged, if the persona is not ready,
// the id is unknown or the client has no such chat.
bool AChat::tryAttachUCCChat() {
    if (!m_persona->isReady() || m_info->info.userChatId.cid.isUnknown()) return false;
    UCC::Client* client = m_netClient->client();
    UCC::BaseChat* handle = client ? client->findChat(m_info->info.userChatId) : nullptr;
    if (!handle) return false;
    delete m_handle;
    m_handle = handle;
    LOGF(Log::EVT, "UCC::UI::AChat[%p] chat %s was opened", static_cast<void*>(this), logIdOf(m_info.get()).c_str());
    // An action may finish inside its doExec: the ones to run are held while they run.
    std::vector<RefObj::Ptr<ChatAction>> toRun;
    for (ChatAction* a = m_firstAction; a; a = a->next) {
        // Already started on an earlier attach; running it again would repeat its request.
        if (a->running) {
            LOGF(Log::DBG, "UCC::UI::AChat[%p] skip chat action %s[%p]", static_cast<void*>(this), a->className,
                 static_cast<void*>(a));
            continue;
        }
        LOGF(Log::DBG, "UCC::UI::AChat[%p] exec chat action %s[%p] ...", static_cast<void*>(this), a->className,
             static_cast<void*>(a));
        toRun.emplace_back(a, true);
    }
    for (auto& action : toRun) {
        // An earlier action in this loop may have closed the handle or finished this one, so its
        // state is checked again just before it runs.
        if (!m_handle || action->chat != this || !isQueued(action.get())) continue;
        action->running = true;
        action->doExec(m_handle);
    }
    // Typing that began while the chat was still closed is announced now. The handle is tested
    // again after that, as the actions above could have closed it.
    flushTypingNotification();
    if (!m_myCallId.empty() && m_handle) m_handle->setMyCallID(m_myCallId);
    return true;
}

void AChat::onOpenProgress(const UCC::ProgressStatus& status) {
    m_flags &= ~OpenPending;
    if (status.status == UCC::ProgressStatus::Done) {
        if (!tryAttachUCCChat())
            LOGF(Log::PNC, "UCC::UI::AChat chat %s, was opened, but UCC object not found",
                 logIdOf(m_info.get()).c_str());
        m_flags &= ~Blocked;
        return;
    }
    if (status.code == kBlockedError) {
        // The hook is called the first time only. The Blocked flag also makes tryOpenChat refuse,
        // so the same request is not repeated for each new action.
        const bool notify = !(m_flags & Blocked);
        LOGF(Log::FLT, "UCC::UI::AChat can't open chat %s, error: %u Private chat blocked, notify: %s",
             logIdOf(m_info.get()).c_str(), status.code, notify ? "YES" : "NO");
        if (notify) {
            m_flags |= Blocked;
            onBlocked();
        }
        return;
    }
    LOGF(Log::PNC, "UCC::UI::AChat can't open chat %s, error: %u %s", logIdOf(m_info.get()).c_str(), status.code,
         status.text.c_str());
}

// Closes what depends on the connection and sorts the queue into what is dropped and what waits.
// The handle goes first, so no action can use it while it is being told.
void AChat::onClientDisconnected() {
    m_messages.onClientDisconnected();
    delete m_handle;
    m_handle = nullptr;
    m_flags &= ~Active;
    if (m_flags & OpenPending) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] %s client disconected with pending open request", static_cast<void*>(this),
             logIdOf(m_info.get()).c_str());
        m_flags &= ~OpenPending;
    }
    onCallDisconnected();
    // The call sync does not wait for the next connection: it is told, aborted and, if still
    // linked, taken out before the loop below. onClientReady starts the matter afresh from the
    // call's state.
    if (ChatAction* sync = m_syncCallAction) {
        m_syncCallAction = nullptr;
        sync->onClientDisconnected();
        sync->abort();
        if (isQueued(sync)) {
            unlinkAction(sync);
            sync->releaseRef();
        }
    }
    for (ChatAction* a = m_firstAction; a;) {
        ChatAction* next = a->next;
        // The action itself decides: false drops it, true leaves it queued for the next
        // connection.
        if (!a->onClientDisconnected()) {
            unlinkAction(a);
            a->releaseRef();
        }
        a = next;
    }
}

// The service closed the chat while the connection goes on. The client's own object is reset and
// the handle deleted; if actions wait, the chat is opened again straight away.
void AChat::onCloseReceived() {
    LOGF(Log::DBG, "AChat[%p]::onCloseReceived()", static_cast<void*>(this));
    if (UCC::Client* client = m_netClient->client()) client->resetChat(m_info->info.userChatId);
    delete m_handle;
    m_handle = nullptr;
    if (m_firstAction) tryOpenChat(true);
}

// Sends at once over an open chat, queues an action while connected but not open, and drops the
// text when offline. A notification that would arrive much later is not kept.
void AChat::trySendNotification(const std::string& text) {
    if (m_handle) {
        m_handle->sendNotification(text, false, 0);
    } else if (m_netClient->isConnected()) {
        putAction(new SendNotificationAction(this, text, false));
    } else {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] drop notification [%s]", static_cast<void*>(this), text.c_str());
    }
}

// The text for message 5 and code 3 is {"type":"msg_emoji", "msg_ts": 5, "code":3}, the form
// onNotification reads on the other side. Unlike trySendNotification it always goes through the
// queue, so it also survives being offline as far as the action allows.
void AChat::setMsgEmoji(AMessage* message, uint32_t code) {
    std::string text;
    Utils::strcatf(text, "{\"type\":\"msg_emoji\", \"msg_ts\": %llu, \"code\":%u}", static_cast<ULL>(message->ts),
                   code);
    putAction(new SendNotificationAction(this, text, true));
    // The own reaction is put on the message at once, without waiting for the notification to go
    // out.
    message->setEmoji(UCC::MsgEmoji{m_persona->uid(), code});
}

// The text comes from other clients: whatever does not parse or fit is logged and left.
void AChat::onNotification(UCC::BaseMessage* message) {
    static const std::string kEmpty;
    JSON::Object object;
    try {
        object.parse(Utils::EString(message->text));
    } catch (const Exception& e) {
        LOGF(Log::PNC, "Fail to parse notification: [%s], error: %s", message->text.c_str(), e.what());
        return;
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "Fail to parse notification: [%s], error: %s", message->text.c_str(), e.what());
        return;
    }
    const std::string type = object.string("type", kEmpty);
    // A guest's id may equal a user's: guests are never members.
    AMember* member = message->senderIsGuest ? nullptr : findMember(message->sender);
    if (type == "typing") {
        // The user's other devices send this too; the own typing is not shown.
        if (message->mine) return;
        if (!member) {
            LOGF(Log::WRN, "UCC::UI::AChat[%p] ignore typing notification from not a memember %llu",
                 static_cast<void*>(this), static_cast<ULL>(message->sender));
            return;
        }
        // The text carries a duration, not a time, so the sender's clock does not matter: timeout
        // 5 received at second 100 ends at 105. A missing timeout counts as 0.
        if (member->setTypingTimeout(deadlineAfter(nowSec(), object.u32("timeout", 0)))) {
            onTypingChanged(member);
            Timer::runTimer(this);
        }
    } else if (type == "upload") {
        if (message->mine) return;
        if (!member) {
            LOGF(Log::WRN, "UCC::UI::AChat[%p] ignore upload notification from not a memember %llu",
                 static_cast<void*>(this), static_cast<ULL>(message->sender));
            return;
        }
        UploadInfo info;
        info.load(object);
        // An update without a status, or one that changes nothing for the member, is passed over.
        // Only a pending upload can expire, so only that one needs the timer.
        if (info.status != UploadInfo::None && member->updateUploadInfo(info)) {
            onUploadInfoChanged(member, info);
            if (info.status == UploadInfo::Pending) Timer::runTimer(this);
        }
    } else if (type == "msg_emoji") {
        const uint64_t ts = object.u64("msg_ts", 0);
        AMessage* target = m_messages.history().findMessage(ts);
        if (!target) {
            LOGF(Log::DBG, "UCC::UI message %llu not found for set emoji", static_cast<ULL>(ts));
            return;
        }
        if (target->setEmoji(UCC::MsgEmoji{message->sender, object.u32("code", 0)})) onMessageChanged(target, 1);
    } else if (type == "call_state") {
        // A notification without a call id is taken to be about the chat's current call, or 0 if
        // there is none.
        const uint64_t current = m_callInfo ? m_callInfo->invite()->callId : 0;
        onCallStateNotification(message->sender, message->mine, object.u64("call_id", current),
                                object.string("state", kEmpty));
    } else if (type == "transfer_call") {
        // Only this user's own devices move this user's call; another member's text must not end it here.
        if (!message->mine) {
            LOGF(Log::WRN, "UCC::UI::AChat[%p] ignore transfer call from another user %llu", static_cast<void*>(this),
                 static_cast<ULL>(message->sender));
            return;
        }
        onTransferCall(object.u64("call", 0), object.string("target", kEmpty));
    } else {
        LOGF(Log::PNC, "Unknown notification type [%s]", type.c_str());
    }
}

// Moves the end of this user's typing to the given seconds from now. If the chat is open, the
// others are told at once or, when a notice is still running, by the timer; if it is closed,
// attaching sends it.
void AChat::meTyping(uint32_t seconds) {
    m_typingDeadline = deadlineAfter(nowSec(), seconds);
    tryOpenChat(true);
    if (flushTypingNotification()) Timer::runTimer(this);
}

// Sends a typing notice when the last one has run out or is within a second of it, and returns
// true while a later end is still to be sent. At 100 with the end at 105 it sends 5 seconds. At
// 102 the end moves to 107, but the notice runs to 105, so it waits; at 104 it sends the remaining
// 3.
bool AChat::flushTypingNotification() {
    if (!m_handle) return false;
    const uint32_t now = nowSec();
    if (m_typingDeadline > now && m_sentTypingDeadline <= deadlineAfter(now, 1)) {
        const uint32_t left = m_typingDeadline - now;
        std::string text;
        Utils::strcatf(text, "{\"type\":\"typing\", \"timeout\":%u}", left);
        m_handle->sendNotification(text, false, 0);
        m_sentTypingDeadline = m_typingDeadline;
        LOGF(Log::DBG, "UCC::UI::AChat[%p] sent typing notification (%u sec)", static_cast<void*>(this), left);
    }
    return m_typingDeadline > m_sentTypingDeadline;
}

// The pointer back to the chat is bare, as a counted one would keep the chat alive; the chat's
// destructor stops the timer.
AChat::Timer::Timer(AChat* chat) : UITimer(chat->m_netClient.get(), 0), m_chat(chat) {}

void AChat::Timer::runTimer(AChat* chat) {
    if (!chat->m_timer) chat->m_timer = RefObj::Ptr<Timer>(new Timer(chat));
    // One timer serves typing and uploads alike. If it is running already, its next tick picks up
    // the new deadline.
    if (chat->m_timer->isActive()) return;
    LOGF(Log::DBG, "UCC::UI::AChat[%p] timer started", static_cast<void*>(chat));
    chat->m_timer->start(1000);
}

// Runs once a second, ends typing and uploads whose time is up, and sends typing notices that are
// due. The result says whether another tick is needed, which is so while any deadline is still
// open.
bool AChat::Timer::onTick() {
    AChat* chat = m_chat;
    bool keep = chat->flushTypingNotification();
    const uint32_t now = nowSec();
    for (AMember* m = chat->m_firstMember; m; m = m->next) {
        if (m->typingDeadline != 0) {
            if (m->fixTypingTimout(now))
                chat->onTypingChanged(m);
            else
                keep = true;
        }
        for (size_t i = 0; i < m->uploads.size();) {
            if (now < m->uploads[i].deadline) {
                // The index moves on only past an upload that stays; after a removal the next one
                // is at the same index.
                keep = true;
                ++i;
                continue;
            }
            // A copy, because the entry is gone from the member by the time the hook is told about
            // it.
            UploadInfo expired = m->uploads[i];
            expired.status = UploadInfo::TimedOut;
            m->removeUploadInfo(i);
            chat->onUploadInfoChanged(m, expired);
        }
    }
    if (!keep) LOGF(Log::DBG, "UCC::UI::AChat[%p] timer stoped", static_cast<void*>(chat));
    return keep;
}

}  // namespace UCC::UI
