#pragma once

#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"
#include "cvn_libucc_ui/UCC/UI/ObjectInfo.h"

#include <cstdint>
#include <map>
#include <string>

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
        uint64_t ownReadMark = 0;
        uint64_t ownReadTs = 0;
        uint64_t lastPhoneCall = 0;
        bool lastPhoneCallFlag = false;
        uint64_t lastActivity = 0;
        uint32_t creationFlags = 0;

        // Everything but the type, sub-type and app flags goes to the target.
        void move(Info& target);
    };

    AChatInfo(const UCC::UserChatID& id, uint32_t type);
    AChatInfo(const AChatInfo& other);

    bool isNeedResolveRequest() const override;
    void verifyObject(Resolver* resolver) override;
    AObjectInfo* clone4UI() const override;
    void ui_updateUI(NetClient* netClient, uint64_t personaUID) override;

    // A newer last-activity time is kept (and published when asked and resolved); an older one is ignored.
    bool touch(uint64_t time, bool notify, Resolver* resolver);
    // A resolved chat must be asked for again: true when it had been resolved.
    bool invalidate();
    bool checkUsers(Resolver* resolver);
    bool checkGuests() const;
    void updateFlags(uint32_t userFlags, Resolver* resolver);
    void updateMRS(const UCC::MRSNotification& notification, Resolver* resolver);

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
