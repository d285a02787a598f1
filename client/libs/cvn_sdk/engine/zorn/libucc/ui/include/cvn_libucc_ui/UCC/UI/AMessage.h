#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UCC::UI {

class ChatAction;
class MDSTask;

// What a message carries for its owner beyond the chat's data; the message owns and destroys it.
class MsgAppData {
public:
    virtual ~MsgAppData();
};

// One message of a chat: a text, a member's join or leave, or a call record. The chat's identity, a call
// record's link to its call message and the delivery-status update come with the chat and its tasks. UI thread
// only.
class AMessage : public RefObj {
public:
    enum Type : uint32_t { Unknown = 0, Join = 1, Leave = 2, Text = 3, Call = 4 };
    enum Flag : uint32_t { Mine = 0x1, Private = 0x2, FromGuest = 0x4, ToGuest = 0x8, Silent = 0x10 };
    // A time stamp with this high half is a message composed here and not yet confirmed.
    static constexpr uint32_t kPendingHigh = 0xFFFFFFFF;

    explicit AMessage(const MessageInfo& info);
    AMessage(const AMessage& other);
    ~AMessage() override;

    virtual AMessage* clone() const;

    bool sync(const MessageInfo& info);
    bool sync(const AMessage* other);
    bool syncMDS(const MDSTask& task);
    // At most one reaction per user.
    bool setEmoji(const UCC::MsgEmoji& emoji);
    // A call record counts as unread only while its call is missed.
    void fixupMessage();

    struct DeliveryStatus {
        std::string code;
        std::string info;
    };

    UCC::UserChatID chatId;
    uint64_t objectId = 0;
    // The chat's history links them, older then newer.
    AMessage* prev = nullptr;
    AMessage* next = nullptr;
    uint64_t ts = 0;
    uint64_t modTs = 0;
    uint32_t type = Unknown;
    uint32_t metaType = 0;
    uint32_t readMarks = 0;
    uint64_t senderUid = 0;
    uint64_t senderGuestId = 0;
    uint64_t receiverUid = 0;
    uint64_t receiverGuestId = 0;
    uint64_t replacedUid = 0;
    uint32_t flags = 0;
    int32_t room = -1;
    std::string peerGuestId;
    std::string peerName;
    std::string text;
    std::string meta;
    std::string altText;
    std::string userData;
    std::string appMeta;
    DeliveryStatus mds;
    std::vector<UCC::MsgEmoji> emojis;
    // Not owned.
    ChatAction* pendingAction = nullptr;
    // A call record and its conference-call message point at each other; not owned.
    AMessage* linkedMessage = nullptr;
    std::unique_ptr<MsgAppData> appData;
    std::vector<UCP::MessageMention> mentions;

    static std::atomic<int> s_objectsCount;
};

}  // namespace UCC::UI
