/*
 * Keeps the record of one chat that service data is merged into: members with their read marks,
 * guests, title, flags and version. Updates that change what the UI shows clear the Published
 * flag, which marks the UI's copy as out of date, and the object counts as resolved once its
 * answer and the users and guests it depends on are there. The UI works on a deep copy from
 * clone4UI, which ui_updateUI hands to the chats list on the main thread. Activity, read marks and
 * removals take a shorter way: they are posted to the UI as small tasks that look the chat up
 * again by id.
 */
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace UCC::UI {

// Hands the contents to target, leaving the source's strings and containers in a moved-from state,
// so they should not be read afterwards. type, subType and appFlags are not carried over: the
// target keeps its own.
void AChatInfo::Info::move(Info& target) {
    target.userChatId = userChatId;
    target.version = version;
    target.userFlags = userFlags;
    target.globalFlags = globalFlags;
    target.uuid = std::move(uuid);
    target.profile = std::move(profile);
    target.hubId = hubId;
    target.members = std::move(members);
    target.guests = std::move(guests);
    target.ownReadMark = ownReadMark;
    target.ownReadTs = ownReadTs;
    target.lastPhoneCall = lastPhoneCall;
    target.lastPhoneCallFlag = lastPhoneCallFlag;
    target.lastActivity = lastActivity;
    target.creationFlags = creationFlags;
}

// A guest id already present keeps its first object; emplace does not overwrite, and the duplicate
// is just logged.
void AChatInfo::Info::addGuest(AGuestInfo* guest) {
    if (!guests.emplace(guest->guestId(), RefObj::Ptr<AGuestInfo>(guest, true)).second)
        LOGF(Log::PNC, "UCC::UI guest %llu already present", static_cast<unsigned long long>(guest->guestId()));
}

bool AChatInfo::Info::delGuest(uint64_t guestId) { return guests.erase(guestId) != 0; }

AChatInfo::AChatInfo(const UCC::UserChatID& id, uint32_t type) : AObjectInfo(Chat) {
    info.userChatId = id;
    info.type = type;
    LOGF(Log::MA1, "UCC::UI::AChatInfo[%p]::AChatInfo(%u, %s)", static_cast<void*>(this), roId(), logId(id).c_str());
    // The id of a private chat is made of its users' ids, so the members are known before any
    // answer arrives. Words 17 and 42 give members 17 and 42 with empty read marks; a zero word is
    // skipped, and two equal words give one member.
    if (!id.cid.isUnknown() && id.cid.isPrivate())
        for (uint64_t word : id.cid.w)
            if (word != 0) info.members.emplace(word, UCC::MRSInfo{});
}

// A snapshot is never listed; its creation flags are the creator's business.
AChatInfo::AChatInfo(const AChatInfo& other) : AObjectInfo(other), info(other.info) {
    info.creationFlags = 0;
    // Copying info copied just the pointers, so each guest is replaced with a clone of its own.
    // Without this the UI's snapshot would share guest objects with the record that goes on
    // changing.
    for (auto& [id, guest] : info.guests) guest = RefObj::Ptr<AGuestInfo>(static_cast<AGuestInfo*>(guest->clone4UI()));
    LOGF(Log::MA1, "UCC::UI::AChatInfo[%p]::AChatInfo(%u, %s) [cpy]", static_cast<void*>(this), roId(),
         logId(info.userChatId).c_str());
}

AChatInfo::~AChatInfo() {
    LOGF(Log::MA1, "UCC::UI::AChatInfo[%p]::~AChatInfo(%u, %s)", static_cast<void*>(this), roId(),
         logId(info.userChatId).c_str());
}

// Adds the owning user to the chat id, with the id words in hex and the user in decimal: words 17
// and 42 seen by user 17 read P:11:2A@17.
std::string AChatInfo::logId(const UCC::UserChatID& id) {
    std::string text;
    Utils::strcatf(text, "%c:%llX:%llX@%llu", id.cid.isPrivate() ? 'P' : 'G',
                   static_cast<unsigned long long>(id.cid.w[0]), static_cast<unsigned long long>(id.cid.w[1]),
                   static_cast<unsigned long long>(id.uid));
    return text;
}

// Merges a read mark: a higher value wins, and for equal values the earlier time. With value 100
// at time 50 stored, 100 at 40 is taken, while 100 at 60 and 90 at 10 are refused. An identical
// repeat changes nothing but still returns true, so callers treat it as accepted.
bool AChatInfo::applyMRS(UCC::MRSInfo& stored, const UCC::MRSInfo& update) {
    if (update.value > stored.value || (update.value == stored.value && update.ts < stored.ts)) {
        stored = update;
        return true;
    }
    return update == stored;
}

bool AChatInfo::isNeedResolveRequest() const { return !(flags() & FromResolveAnswer); }

// Marks the object resolved once the answer has arrived and the members and guests it needs are
// resolved. Until then it can be called again; once resolved it returns at once.
void AChatInfo::verifyObject(Resolver* resolver) {
    if (!(flags() & FromResolveAnswer) || isResolved()) return;
    // Guests are looked at just when the users pass, and checkUsers also sends requests for those
    // still missing.
    if (checkUsers(resolver) && checkGuests())
        setFlags(Resolved);
    else
        clearFlags(Resolved);
}

AObjectInfo* AChatInfo::clone4UI() const { return new AChatInfo(*this); }

// Runs on the snapshot, not on the record it was cloned from. The chats list responsible for this
// id takes over the data; with no such list the update is logged and dropped.
void AChatInfo::ui_updateUI(NetClient* netClient, uint64_t) {
    CVN_DCHECK_MAIN_THREAD();
    AClient* client = netClient ? netClient->uiClient() : nullptr;
    BaseChatsList* list = client ? client->chatsList4(info.userChatId) : nullptr;
    if (!list) {
        LOGF(Log::PNC, "UCC::UI chat list for%s not found", logId(info.userChatId).c_str());
        return;
    }
    list->syncChatInfo(this);
}

// Moves the last activity forward, never back: with 500 stored, 500 is ignored and 501 is taken.
// Returns true just when the time has changed, whether or not the UI is told.
bool AChatInfo::touch(uint64_t time, bool notify, NetClient* netClient) {
    // Every message touches its chat: the chat's name is only written out for a line that is logged.
    if (time <= info.lastActivity) {
        LOGF(Log::DBG, "UCC::UI ignore LA to %llu for chat %s, have %llu", static_cast<unsigned long long>(time),
             logId(info.userChatId).c_str(), static_cast<unsigned long long>(info.lastActivity));
        return false;
    }
    LOGF(Log::DBG, "UCC::UI update LA to %llu for chat %s", static_cast<unsigned long long>(time),
         logId(info.userChatId).c_str());
    info.lastActivity = time;
    // The UI's copy learns of the activity through its chats list, which moves the chat to its new place.
    if (isResolved() && notify) {
        if (!netClient) {
            LOGF(Log::PNC, "AChatInfo::touch - already resolved and need syncUI, but NC is NULL");
        } else {
            // The task holds a reference to the net client and copies of the id and time, but not
            // this object, which may be gone when it runs. The client, chat and list are looked up
            // again then, as any of them may be missing.
            netClient->io_post2ui(0, [net = RefObj::Ptr<NetClient>(netClient, true), id = info.userChatId, time] {
                AClient* client = net->uiClient();
                AChat* chat = client ? client->findByUserChatID(id) : nullptr;
                BaseChatsList* list = chat ? client->chatsList4(id) : nullptr;
                if (!list) {
                    LOGF(Log::PNC, "UCC::UI chat %s not found", logId(id).c_str());
                    return;
                }
                list->touchChat(chat, time);
            });
        }
    }
    // New activity revives a chat that was marked for removal, and onRemoveConfiremed then ignores
    // a confirmation that arrives later.
    if (flags() & Removed) {
        LOGF(Log::INF, "UCC::UI cancel removed flag for chat %s by touch", logId(info.userChatId).c_str());
        clearFlags(Removed);
    }
    return true;
}

// Returns the object to the state before its answer, so isNeedResolveRequest asks for it again. An
// object that is not resolved is left alone and gives false.
bool AChatInfo::invalidate() {
    if (!isResolved()) return false;
    clearFlags(Resolved | FromResolveAnswer);
    // With the version at zero, the next data is not turned down as older than what is stored.
    info.version = 0;
    return true;
}

bool AChatInfo::checkUsers(Resolver* resolver) {
    NetClient* netClient = resolver ? resolver->netClient() : nullptr;
    // Users matter just when the lowest option bit is set. Without it, without a client or with no
    // members there is nothing to wait for.
    if (!netClient || !(netClient->options() & 0x1) || info.members.empty()) return true;
    const uint64_t me = info.userChatId.uid;
    bool all = true;
    for (const auto& [uid, mrs] : info.members) {
        if (uid == me) continue;
        // requestUser serves both as lookup and as request. The loop goes on after the first
        // unresolved user, so one pass asks for all missing members instead of one per call.
        ANetUserInfo* user = resolver->requestUser(uid);
        if (user && user->isResolved()) continue;
        LOGF(Log::DBG, "UCC::UI::Resolver user %llu not resolved for chat %s", static_cast<unsigned long long>(uid),
             logId(info.userChatId).c_str());
        all = false;
    }
    return all;
}

// Unlike checkUsers this sends no requests. A chat without guests passes.
bool AChatInfo::checkGuests() const {
    for (const auto& [id, guest] : info.guests)
        if (!guest->isResolved()) return false;
    return true;
}

// Null for an unknown guest. The pointer carries no reference, so it holds good just as long as
// the guest stays in the map or is referenced elsewhere.
AGuestInfo* AChatInfo::findGuest(uint64_t guestId) const {
    const auto it = info.guests.find(guestId);
    return it == info.guests.end() ? nullptr : it->second.get();
}

void AChatInfo::addGuest(AGuestInfo* guest) {
    if (!info.guests.emplace(guest->guestId(), RefObj::Ptr<AGuestInfo>(guest, true)).second)
        LOGF(Log::PNC, "UCC::AChatInfo[%p] guest %llu already present", static_cast<void*>(this),
             static_cast<unsigned long long>(guest->guestId()));
}

// Removes the guest from the map and passes the map's reference to the caller, so the object
// survives the removal. An unknown id gives an empty pointer.
RefObj::Ptr<AGuestInfo> AChatInfo::takeGuest(uint64_t guestId) {
    auto node = info.guests.extract(guestId);
    return node ? std::move(node.mapped()) : RefObj::Ptr<AGuestInfo>();
}

// Brings the stored guests in line with the chat's and tells whether anything changed. With 1 and
// 2 stored and 2 and 3 in the chat, 1 is removed, 2 is refreshed and 3 is requested.
bool AChatInfo::syncGuests(const UCC::BaseChatImpl* chat, Resolver* resolver) {
    std::set<uint64_t> current;
    chat->getGuests(current);
    if (current.empty() && info.guests.empty()) return false;
    bool changed = false;
    for (auto it = info.guests.begin(); it != info.guests.end();) {
        const auto id = static_cast<unsigned long long>(it->first);
        // The set doubles as a list of work left: each known guest is struck off here, so what
        // remains after the loop has joined since the last sync.
        if (current.erase(it->first)) {
            if (it->second->syncInfo(chat->getGuest(it->first))) {
                LOGF(Log::DBG, "UCP::UI guest %llu updated (sync)", id);
                changed = true;
            }
            ++it;
        } else {
            LOGF(Log::DBG, "UCP::UI guest %llu leave room (sync)", id);
            // erase returns the next position, which is why the iterator is advanced just in the
            // other branch.
            it = info.guests.erase(it);
            changed = true;
        }
    }
    for (uint64_t id : current) {
        LOGF(Log::DBG, "UCP::UI guest %llu join room (sync)", static_cast<unsigned long long>(id));
        if (AGuestInfo* guest = resolver->requestGuest(info.userChatId, id)) guest->syncInfo(chat->getGuest(id));
        changed = true;
    }
    if (changed) clearFlags(Published);
    return changed;
}

// Sends requests without looking at the results. It follows the same option bit as checkUsers and
// leaves out the user's own id.
void AChatInfo::requestAllMembers(Resolver* resolver) {
    NetClient* netClient = resolver ? resolver->netClient() : nullptr;
    if (!netClient || !(netClient->options() & 0x1)) return;
    for (const auto& [uid, mrs] : info.members)
        if (uid != info.userChatId.uid) resolver->requestUser(uid);
}

void AChatInfo::onRemoveConfiremed(NetClient* netClient) {
    // touch may have cleared the flag between the request and its confirmation; then the chat is
    // in use again and must stay in the list.
    if (!(flags() & Removed)) {
        LOGF(Log::INF, "UCC::UI chat %s remove confirmed, but chat remove flag is not set",
             logId(info.userChatId).c_str());
        return;
    }
    // Stops updateMRS from posting read marks to a chat the UI is about to drop.
    clearFlags(Published);
    onRemoveConfirmed4ZeroChat(netClient, info.userChatId);
}

// Works from the id alone and reads no field of the object, so the posted task doesn't depend on
// this record still existing.
void AChatInfo::onRemoveConfirmed4ZeroChat(NetClient* netClient, const UCC::UserChatID& id) {
    if (!netClient) return;
    netClient->io_post2ui(0, [net = RefObj::Ptr<NetClient>(netClient, true), id] {
        AClient* client = net->uiClient();
        BaseChatsList* list = client ? client->chatsList4(id) : nullptr;
        // The reference keeps the chat alive while dropChat takes it out of the list.
        RefObj::Ptr<AChat> chat(list ? list->findByChatID(id.cid) : nullptr, true);
        if (!chat) {
            LOGF(Log::PNC, "UCC::UI chat %s not found", logId(id).c_str());
            return;
        }
        list->dropChat(chat.get());
    });
}

// Replaces the whole flag word rather than merging bits. Without a resolver the change is stored
// and waits, with Published cleared, for a later sync.
void AChatInfo::updateFlags(uint32_t userFlags, Resolver* resolver) {
    if (info.userFlags == userFlags) return;
    info.userFlags = userFlags;
    clearFlags(Published);
    if (resolver) syncUI(resolver);
}

// Applies one reader's mark. A member's mark is merged in place, the user's own mark is accepted
// even when the user is not among the members, and an unknown reader is logged and dropped. Reader
// zero is ignored.
void AChatInfo::updateMRS(const UCC::MRSNotification& notification, Resolver* resolver) {
    const uint64_t reader = notification.reader;
    if (reader == 0) return;
    const UCC::MRSInfo& s = notification.mrs;
    const bool self = reader == info.userChatId.uid;
    auto member = info.members.find(reader);
    if (member != info.members.end()) {
        const UCC::MRSInfo had = member->second;
        if (!applyMRS(member->second, s)) {
            LOGF(Log::DBG, "UCC::UI ignore MRS for user %llu in chat %s, have %u.%u got %u.%u",
                 static_cast<unsigned long long>(reader), logId(info.userChatId).c_str(), unsigned(had.value >> 32),
                 unsigned(had.value), unsigned(s.value >> 32), unsigned(s.value));
            return;
        }
        // The user's own mark is kept twice, in the member entry and in these two fields, so both
        // have to be written together.
        if (self) info.ownReadMark = s.value, info.ownReadTs = s.ts;
    } else if (self) {
        // Without a member entry the stored own mark stands in for it, so applyMRS decides by the
        // same rule and older marks are refused here too.
        UCC::MRSInfo own{info.ownReadMark, info.ownReadTs};
        if (!applyMRS(own, s)) {
            LOGF(Log::DBG, "UCC::UI ignore self MRS in chat %s, have %u.%u got %u.%u", logId(info.userChatId).c_str(),
                 unsigned(own.value >> 32), unsigned(own.value), unsigned(s.value >> 32), unsigned(s.value));
            return;
        }
        info.ownReadMark = own.value, info.ownReadTs = own.ts;
    } else {
        LOGF(Log::PNC, "UCC::UI member %llu not found in chat %s for MRS notification",
             static_cast<unsigned long long>(reader), logId(info.userChatId).c_str());
        return;
    }
    // The snapshot stays as it is: a chat object the UI holds learns of read statuses only through this call.
    NetClient* net = resolver ? resolver->netClient() : nullptr;
    // An unpublished record has no current copy in the UI to correct, so nothing is posted; its
    // marks travel with the next snapshot.
    if (!net || !(flags() & Published)) return;
    // s is a reference, but the capture copies the value behind it, so the notification need not
    // live until the task runs.
    net->io_post2ui(0, [net = RefObj::Ptr<NetClient>(net, true), id = info.userChatId, reader, s] {
        CVN_DCHECK_MAIN_THREAD();
        AClient* client = net->uiClient();
        if (!client) return;
        if (AChat* chat = client->findByUserChatID(id))
            chat->updateMRS(reader, s);
        else
            LOGF(Log::PNC, "UCC::UI chat %s not found", logId(id).c_str());
    });
}

// Takes a title change just for a resolved object and a strictly newer version: with version 7
// stored, 7 is ignored and 8 is applied. A true result leaves Published cleared, and sending the
// change to the UI is up to the caller.
bool AChatInfo::setTitleAndAppMeta(const std::string& title, const std::string& appMeta, uint64_t version) {
    if (!isResolved()) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::setTitle() ignored for unresolved object");
        return false;
    }
    if (info.version >= version) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::setTitle() ignored by versions %llu >= %llu",
             static_cast<unsigned long long>(info.version), static_cast<unsigned long long>(version));
        return false;
    }
    LOGF(Log::DBG, "AChatInfo[%p] title changed to [%s], appmeta changed to [%s]", static_cast<void*>(this),
         title.c_str(), appMeta.c_str());
    info.version = version;
    info.profile.setTitleAndAppMeta(title, appMeta);
    clearFlags(Published);
    return true;
}

bool AChatInfo::addMember(uint64_t uid, uint64_t version, bool force) {
    const auto id = static_cast<unsigned long long>(uid);
    if (!isResolved()) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::addMember(%llu) ignored for unresolved object", id);
        return false;
    }
    // force lets a member in although the version is equal or older; it does not lift the other
    // two conditions.
    if (info.version >= version && !force) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::addMember(%llu) ignored by versions %llu >= %llu", id,
             static_cast<unsigned long long>(info.version), static_cast<unsigned long long>(version));
        return false;
    }
    // A duplicate is refused before the version is touched, so a failed call leaves the record as
    // it was.
    if (info.members.count(uid)) {
        LOGF(Log::PNC, "UCC::UI::AChatInfo::addMember(%llu) user already found", id);
        return false;
    }
    // The new member starts with an empty mark, which gives way to the first read mark of a higher
    // value.
    info.members.emplace(uid, UCC::MRSInfo{});
    info.version = version;
    clearFlags(Published);
    return true;
}

bool AChatInfo::delMember(uint64_t uid, uint64_t version) {
    const auto id = static_cast<unsigned long long>(uid);
    if (!isResolved()) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::delMember(%llu) ignored for unresolved object", id);
        return false;
    }
    if (info.version >= version) {
        LOGF(Log::DBG, "UCC::UI::AChatInfo::delMember(%llu) ignored by versions %llu >= %llu", id,
             static_cast<unsigned long long>(info.version), static_cast<unsigned long long>(version));
        return false;
    }
    // erase both tests for the member and removes it. An unknown user leaves version and Published
    // unchanged.
    if (!info.members.erase(uid)) {
        LOGF(Log::PNC, "UCC::UI::AChatInfo::delMember(%llu) user not found", id);
        return false;
    }
    info.version = version;
    clearFlags(Published);
    return true;
}

// Counterpart of AChat::setFavorites on this record: the same lowest bit of appFlags, and the same
// early return when it already has the wanted value.
void AChatInfo::syncFavorite(bool favorite, Resolver* resolver) {
    if (bool(info.appFlags & 1) == favorite) return;
    LOGF(Log::EVT, "UCC::UI set chat %s favorite: %s", logId(info.userChatId).c_str(), favorite ? "YES" : "NO");
    info.appFlags = favorite ? (info.appFlags | 1u) : (info.appFlags & ~1u);
    clearFlags(Published);
    if (resolver) syncUI(resolver);
}

// Each field is compared on its own, and the comma puts both the assignment and the flag change
// under its condition. The result tells whether the record waits to be published, so it can be
// true when neither field changed now.
bool AChatInfo::updateLastPhoneInfo(uint64_t number, bool ott) {
    if (info.lastPhoneCall != number) info.lastPhoneCall = number, clearFlags(Published);
    if (info.lastPhoneCallFlag != ott) info.lastPhoneCallFlag = ott, clearFlags(Published);
    return !(flags() & Published);
}

// True just for the call that clears the bit; a second one finds it gone and leaves Published
// alone.
bool AChatInfo::removeOnDemandFlag() {
    if (!(info.globalFlags & 1)) return false;
    info.globalFlags &= ~1u;
    clearFlags(Published);
    return true;
}

// Adds to the set without emptying it first, so several chats can be gathered in one set. The
// user's own id is included if it is a member.
void AChatInfo::getMembersUIDs(std::set<uint64_t>& uids) const {
    for (const auto& [uid, mrs] : info.members) uids.insert(uid);
}

// Merges a whole chat from the service layer. Activity and guests are taken first because they
// don't depend on the room version; the rest is skipped for a room older than the record. True
// means the record is resolved and has something to publish.
bool AChatInfo::syncWithUCCChat(const UCC::BaseChatImpl* chat, Resolver* resolver) {
    NetClient* netClient = resolver ? resolver->netClient() : nullptr;
    touch(chat->lastActivity(), true, netClient);
    syncGuests(chat, resolver);
    if (!chat->isRoom()) {
        updateLastPhoneInfo(chat->lastUsedNumber, chat->lastUsedNumberFlag);
    } else {
        // isRoom has just confirmed the kind of chat, which the unchecked cast relies on.
        const auto& room = static_cast<const UCC::GroupChatImpl&>(*chat);
        const uint64_t version = room.version();
        // Just a strictly higher stored version stops the sync. With 8 stored and 7 in the room it
        // ends here, while 7 against 7 goes on, so equal versions still refresh profile and
        // members.
        if (info.version > version) {
            LOGF(Log::INF, "UCC::UI::AChatInfo::syncWithUCCChat ignored by versions %llu >= %llu, sync guests only",
                 static_cast<unsigned long long>(info.version), static_cast<unsigned long long>(version));
            return false;
        }
        info.version = version;
        if (std::string uuid = room.uuid(); uuid != info.uuid) info.uuid = std::move(uuid), clearFlags(Published);
        if (info.profile.syncWithUCCChat(room)) clearFlags(Published);
    }
    std::map<uint64_t, UCC::MRSInfo> statuses = chat->readStatuses();
    // The maps are compared with their read marks, so a changed mark alone replaces the members
    // and clears Published.
    if (statuses != info.members) {
        info.members = std::move(statuses);
        clearFlags(Published);
    }
    if (!isResolved()) {
        // With the option bit off, the chat doesn't wait for its members' user records and is
        // resolved at once.
        const bool byUsers = netClient && (netClient->options() & 0x1);
        if (!byUsers || checkUsers(resolver)) setFlags(Resolved);
    }
    // Published still being set means that none of the steps above changed what the UI shows.
    return (flags() & Published) ? false : isResolved();
}

void AChatInfo::dbg_shortInfo(std::string& text) const {
    Utils::strcatf(text, "ChatInfo[%p] %s type: %u, sub-type: %u, resolved: %i, removed: %i, version %llu\r\n",
                   static_cast<const void*>(this), logId(info.userChatId).c_str(), info.type, info.subType,
                   isResolved() ? 1 : 0, (flags() & Removed) ? 1 : 0, static_cast<unsigned long long>(info.version));
}

// Appends to the text, starting with the short form. Read marks are written as high and low halves
// and, for the own mark, also in full: 4294967298 appears as 1.2.
void AChatInfo::dbg_fullInfo(std::string& text) const {
    dbg_shortInfo(text);
    Utils::strcatf(text, "UUID: [%s], title: [%s], description: [%s], appmeta: [%s]\r\n", info.uuid.c_str(),
                   info.profile.title.c_str(), info.profile.description.c_str(), info.profile.appMeta.c_str());
    Utils::strcatf(text, "MRS value: %u.%u (%llu), ts: %u.%u (%llu)\r\n", unsigned(info.ownReadMark >> 32),
                   unsigned(info.ownReadMark), static_cast<unsigned long long>(info.ownReadMark),
                   unsigned(info.ownReadTs >> 32), unsigned(info.ownReadTs),
                   static_cast<unsigned long long>(info.ownReadTs));
    Utils::strcatf(text, "Global flags: %X, user flags: %X, app flags: %X\r\n", info.globalFlags, info.userFlags,
                   info.appFlags);
    for (const auto& [uid, mrs] : info.members)
        Utils::strcatf(text, "  Member %llu mrs: %u.%u\r\n", static_cast<unsigned long long>(uid),
                       unsigned(mrs.value >> 32), unsigned(mrs.value));
}

}  // namespace UCC::UI
