/*
 * Carries connection state, request progress and received chat data from the client to its user
 * through virtual calls. The pure virtual callbacks must be implemented by every concrete
 * listener, while the others have a base body that a subclass may leave in place. Progress
 * callbacks pair a cookie with a ProgressStatus, so a result can be matched to the work that
 * caused it. Events with more than a few values arrive as records from Records.h, or as packets
 * and iterators that the listener reads itself.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/CVN4D/StorageInfo.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ContactStatus.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <string>

namespace UCP::PKT {
// Declared only by name here, so a listener that reads these packets must include their own
// headers.
class CallMessage;
class PhoneCall;
}  // namespace UCP::PKT

namespace UCC {

// Receives every event of one chat client. Every call comes on the client's io thread, never while the
// client's own lock is held, and must not block. The first argument named channel is the client's channel
// (0 the signed-in user). Records passed by reference, pointer or iterator are valid only during the call;
// counted records may be kept by taking a reference.
class Client::Listener {
public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    virtual ~Listener();

    // Called once by the client at the end of its life.
    virtual void destroyUCCListener();
    // The request id is not the cookie of the progress callbacks: ListenerCallRequest, for
    // example, keeps a cookie beside its request id.
    virtual void onRequestStarted(uint32_t requestId);
    virtual void onRequestFinished(uint32_t requestId);
    virtual void onServerTime(uint64_t timeStamp);
    // States are numbered from Disconnected (0) to Established (5). LoggedIn (4) still comes
    // before Established, and BaseRequest::exec sends only when established, so work started too
    // early ends as "Command aborted".
    virtual void uccStateChanged(ConnectionState state) = 0;
    // The error is reference counted but comes as a raw pointer, so a listener that keeps it must
    // take its own reference.
    virtual void uccError(Error* error) = 0;
    virtual void uccOnStorageInfo(const CVN4D::StorageInfo& info);
    // The bytes are bounded by length alone; copy them before returning if they are needed later.
    virtual void uccUserData(uint32_t kind, uint64_t value, const uint8_t* data, uint32_t length) = 0;
    // The status field tells Partial (2) from Done (3) and Failed (4), so cookie bookkeeping must
    // survive a Partial result.
    virtual void uccUserDataProgress(uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccOnPersonalInvite(const PersonalInviteInfo& invite) = 0;
    virtual void uccOnSelfInfo(uint64_t value, bool flag);
    virtual void uccOnSubChannelReady(uint32_t channel, uint64_t uid, const std::string& token);
    virtual void uccOnSessionReady(uint32_t channel, uint64_t uid);
    virtual void uccOnCloseChat(uint32_t channel, uint64_t uid, const UCP::ChatID& chatId);
    // The pointer is passed by value and holds its own reference, so the item can be stored or
    // posted to another thread as it is.
    virtual void uccOnRosterItemUpdated(uint32_t channel, RefObj::Ptr<RosterContactInfo> item, bool fullRoster);
    virtual void uccOnRosterItemRemoved(uint32_t channel, RefObj::Ptr<RosterContactInfo> item);
    // One status covers one location, not the whole user. With priority 5 at location 1 and
    // priority 3 at location 2, ContactStatusManager shows location 1; if the priorities were
    // equal, the lower location number would win.
    virtual void uccOnContactStatus(uint32_t channel, uint64_t uid, uint32_t location,
                                    RefObj::Ptr<ContactStatus> status);
    // Ends a single location; the user may still be present at others, so the shown status has to
    // be worked out again from those left.
    virtual void uccOnContactOff(uint32_t channel, uint64_t uid, uint32_t location);
    virtual void uccRosterChanged(uint32_t channel);
    // True when the listener consumed the group's entries; otherwise the client skips them.
    virtual bool uccOnRosterGroupInfo(uint32_t channel, uint64_t groupId, UCP::PKT::KVPacket::Iterator& it);
    // The iterator is a non-const reference, so each step the listener takes also moves the
    // caller's position in the packet.
    virtual void uccOnUserInfo(uint32_t channel, uint64_t uid, UCP::PKT::KVPacket::Iterator& it);
    virtual void uccOnContactInfo(uint32_t channel, UCP::PKT::KVPacket* packet);
    virtual void uccOnSubscriptionUpdated(uint64_t objectId, uint64_t value);
    // What secondValue holds, a 32-bit number or a second chat id, depends on the request, so read
    // it only in the form that request uses.
    virtual void loadChatProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccStartRoomProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccRoomJoinProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccRoomKickProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccRoomLeaveProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccRoomSubjectProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccRoomUpdated(uint32_t channel, const RoomUpdateInfo& info) = 0;
    virtual void uccRoomJoined(uint32_t channel, const RoomJoinInfo& info) = 0;
    // Member and actor are separate ids in the record, so the one who acted need not be the one
    // removed.
    virtual void uccRoomKick(uint32_t channel, const RoomKickInfo& info) = 0;
    // The loaded flag in the record marks a join read from history, which should not be announced
    // as a live one.
    virtual void uccChatGuestJoined(uint32_t channel, const GuestJoinLeaveInfo& info) = 0;
    virtual void uccChatGuestLeave(uint32_t channel, const GuestJoinLeaveInfo& info) = 0;
    virtual void uccChatMessageProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccConfInviteProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccMessageUserDataProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status) = 0;
    virtual void uccNotification(uint32_t channel, RefObj::Ptr<ChatNotification> notification) = 0;
    virtual void uccChatMessage(uint32_t channel, RefObj::Ptr<ChatMessage> message) = 0;
    virtual void uccMessageUserData(uint32_t channel, RefObj::Ptr<MessageUserData> userData) = 0;
    virtual void uccMRS(uint32_t channel, MRSNotification& notification) = 0;
    virtual void uccMDS(uint32_t channel, MDSNotification& notification) = 0;
    virtual void uccChatConfig(uint32_t channel, const UserChatID& chat, uint32_t value) = 0;
    virtual void uccChatInfo(uint32_t channel, const UserChatID& chat, uint32_t value) = 0;
    virtual void uccConfInvite(uint32_t channel, RefObj::Ptr<ConfInvite> invite) = 0;
    virtual void uccOnPhoneNumberLookupResponse(const PhoneNumberLookupResponse& response) = 0;
    virtual void uccHistoryProgress(uint32_t channel, uint32_t cookie, uint32_t type, ProgressStatus& status) = 0;
    // Here type follows status, while uccHistoryProgress has it before status; an override that
    // copies the other order does not match this signature.
    virtual void uccRecentChatsProgress(uint32_t channel, uint32_t cookie, ProgressStatus& status, uint32_t type) = 0;
    virtual void uccOnPhoneHistoryItem(uint32_t channel, UCP::PKT::CallMessage* packet);
    virtual void uccOnPhoneCallPacket(uint32_t channel, UCP::PKT::PhoneCall* packet);
};

}  // namespace UCC
