#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/RareField.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <atomic>
#include <cstddef>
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
    // A burst of messages made on one thread (a page of history, a burst of sends) is cut from shared chunks of
    // memory rather than one heap block each; any thread may free one.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    virtual AMessage* clone() const;

    bool sync(const MessageInfo& info);
    bool sync(const AMessage* other);
    bool syncMDS(const MDSTask& task);
    // At most one reaction per user.
    bool setEmoji(const UCC::MsgEmoji& emoji);
    // A call record counts as unread only while its call is missed.
    void fixupMessage();

    struct DeliveryStatus {
        RareField<std::string> code;
        RareField<std::string> info;
    };
    // What only a few messages carry (a guest's ids, a joined member's predecessor, a call record's link, an
    // owner's data): one pointer in the others.
    struct Extra {
        uint64_t senderGuestId = 0;
        uint64_t receiverGuestId = 0;
        uint64_t replacedUid = 0;
        // A call record and its conference-call message point at each other; not owned.
        AMessage* linkedMessage = nullptr;
        std::unique_ptr<MsgAppData> appData;
    };

    uint64_t senderGuestId() const { return extra().senderGuestId; }
    uint64_t receiverGuestId() const { return extra().receiverGuestId; }
    uint64_t replacedUid() const { return extra().replacedUid; }
    AMessage* linkedMessage() const { return extra().linkedMessage; }
    MsgAppData* appData() const { return extra().appData.get(); }
    void setLinkedMessage(AMessage* message);
    void setAppData(std::unique_ptr<MsgAppData> data);
    const Extra& extra() const;
    Extra& editExtra();

    // Small fields first: they fill the reference count's padding.
    uint8_t type = Unknown;
    uint8_t metaType = 0;
    uint16_t flags = 0;
    uint32_t readMarks = 0;
    int32_t room = -1;
    UCC::UserChatID chatId;
    uint64_t objectId = 0;
    // The chat's history links them, older then newer.
    AMessage* prev = nullptr;
    AMessage* next = nullptr;
    uint64_t ts = 0;
    uint64_t modTs = 0;
    uint64_t senderUid = 0;
    uint64_t receiverUid = 0;
    std::string text;
    RareField<std::string> peerGuestId;
    RareField<std::string> peerName;
    RareField<std::string> meta;
    RareField<std::string> altText;
    RareField<std::string> userData;
    RareField<std::string> appMeta;
    DeliveryStatus mds;
    RareField<std::vector<UCC::MsgEmoji>> emojis;
    RareField<std::vector<UCP::MessageMention>> mentions;
    // Not owned.
    ChatAction* pendingAction = nullptr;

private:
    std::unique_ptr<Extra> m_extra;

public:
    static std::atomic<int> s_objectsCount;
};

}  // namespace UCC::UI
