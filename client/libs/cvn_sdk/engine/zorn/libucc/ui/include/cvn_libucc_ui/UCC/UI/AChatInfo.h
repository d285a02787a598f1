#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"
#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace UCC {
class BaseChatImpl;
}

namespace UCC::UI {

// A chat as its persona's resolver knows it. Io thread, apart from snapshots.
class AChatInfo : public AObjectInfo {
public:
    struct Info {
        UCC::UserChatID userChatId;
        uint64_t version = 0;
        uint32_t type = 0;  // 1 private, 2 group, 3 history sync, 4 conference
        uint32_t subType = 0;
        uint32_t userFlags = 0;
        uint32_t globalFlags = 0;  // bit 0: on demand
        uint32_t appFlags = 0;     // bit 0: favourite
        std::string uuid;
        ChatProfile profile;
        uint64_t hubId = 0;
        std::map<uint64_t, UCC::MRSInfo> members;
        // Each holds one reference.
        std::map<uint64_t, RefObj::Ptr<AGuestInfo>> guests;
        uint64_t ownReadMark = 0;
        uint64_t ownReadTs = 0;
        uint64_t lastPhoneCall = 0;
        bool lastPhoneCallFlag = false;
        uint64_t lastActivity = 0;
        uint32_t creationFlags = 0;

        // Everything but the type, sub-type and app flags goes to the target.
        void move(Info& target);
        // A guest already there stays (logged); false when the id was not there.
        void addGuest(AGuestInfo* guest);
        bool delGuest(uint64_t guestId);
    };

    // A private chat with a known id starts with its two participants as members.
    AChatInfo(const UCC::UserChatID& id, uint32_t type);
    // A snapshot, with snapshots of the guests.
    AChatInfo(const AChatInfo& other);
    ~AChatInfo() override;

    bool isNeedResolveRequest() const override;
    // Once the chat's information is loaded: resolved exactly when its members and guests are known.
    void verifyObject(Resolver* resolver) override;
    AObjectInfo* clone4UI() const override;
    void ui_updateUI(NetClient* netClient, uint64_t personaUID) override;

    // Only a later time is kept; it revives a chat this user dropped. True when it was kept.
    bool touch(uint64_t time, bool notify, NetClient* netClient);
    // A resolved chat must be asked for again: true when it had been resolved.
    bool invalidate();
    // True when every member other than this user is known, asking the resolver for those who are not.
    bool checkUsers(Resolver* resolver);
    // True when every guest is known.
    bool checkGuests() const;
    // Without a new reference; null when not there.
    AGuestInfo* findGuest(uint64_t guestId) const;
    void addGuest(AGuestInfo* guest);
    // The guest with its reference, out of the record; null when not there.
    RefObj::Ptr<AGuestInfo> takeGuest(uint64_t guestId);
    // The chat client's guests of the chat: those that left go, those that came are asked of the resolver.
    // True when anything changed.
    bool syncGuests(const UCC::BaseChatImpl* chat, Resolver* resolver);
    // The chat client's copy of the chat: activity, guests, the last phone number, a room's details when not
    // older than ours, and the members' read statuses. True when the record is resolved and the UI lacks what
    // changed.
    bool syncWithUCCChat(const UCC::BaseChatImpl* chat, Resolver* resolver);
    void requestAllMembers(Resolver* resolver);
    void updateFlags(uint32_t userFlags, Resolver* resolver);
    // A read status replaces the stored one when it is for a later message, or for the same message read
    // earlier.
    void updateMRS(const UCC::MRSNotification& notification, Resolver* resolver);
    // Changes from the chat's own events; only a resolved chat takes them, and only with a newer version
    // (addMember with force takes any). True when anything changed.
    bool setTitleAndAppMeta(const std::string& title, const std::string& appMeta, uint64_t version);
    bool addMember(uint64_t uid, uint64_t version, bool force);
    bool delMember(uint64_t uid, uint64_t version);
    void syncFavorite(bool favorite, Resolver* resolver);
    // True when the snapshot is due afterwards.
    bool updateLastPhoneInfo(uint64_t number, bool ott);
    // True when the chat was on demand.
    bool removeOnDemandFlag();
    void markAsRemoved() { setFlags(Removed); }
    // Io thread: the service confirmed the drop of the chat's history. A chat still marked removed leaves its
    // list on the UI thread; one that activity revived meanwhile stays.
    void onRemoveConfiremed(NetClient* netClient);
    // The same for a chat the resolver holds no record of.
    static void onRemoveConfirmed4ZeroChat(NetClient* netClient, const UCC::UserChatID& id);
    void getMembersUIDs(std::set<uint64_t>& uids) const;
    void dbg_shortInfo(std::string& text) const;
    void dbg_fullInfo(std::string& text) const;

    // A read status S replaces the stored one by that order; false when S is older (an equal one counts).
    static bool applyMRS(UCC::MRSInfo& stored, const UCC::MRSInfo& update);

    const UCC::UserChatID& id() const { return info.userChatId; }
    // "%c:%llX:%llX@%llu" for log lines.
    static std::string logId(const UCC::UserChatID& id);

    Info info;

private:
    friend class Resolver;
    // The resolver's list of chats that wait for details.
    AChatInfo* m_prev = nullptr;
    AChatInfo* m_next = nullptr;
    bool m_listed = false;
};

}  // namespace UCC::UI
