#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"

#include <cstdint>
#include <list>

namespace UCC::UI {

class AChat;
class AMessage;
class EditMessageRequest;
class MDSTask;
class MRSAction;
class MsgPreProcessor;
struct SendMessageInfo;

// A chat's message store: its history, paged loading and catching up, the merge of live, history and echoed
// messages, the send order behind the link previews, edits and deletes, the own read marker and the unread
// count. Embedded in each chat. UI thread only.
class ChatMessagesManager {
public:
    explicit ChatMessagesManager(AChat* chat);
    ChatMessagesManager(const ChatMessagesManager&) = delete;
    ChatMessagesManager& operator=(const ChatMessagesManager&) = delete;
    ~ChatMessagesManager();

    void loadHistory(uint32_t quantity);
    void onLoadHistoryProgress(RefObj::Ptr<AChat>& chat, const UCC::ProgressStatus& status);
    void onChatStarted();
    void onClientReady();
    void onClientDisconnected();
    AMessage* onMessage(const MessageInfo& info, bool fromHistory, bool fromSync);
    void fixUpMessage(AMessage* message, bool fromHistory);
    AMessage* sendMessage(const SendMessageInfo& info, bool send);
    bool isSendMsgLocked(AMessage* message) const;
    void fixUpQuedMessages();
    void onMsgPPCompleted(MsgPreProcessor* preProcessor);
    void approveMessage(AMessage* message, uint64_t ts);
    void editMessage(EditMessageRequest& request);
    void deleteMessage(AMessage* message);
    // A message that exists only here.
    void removeMessage(AMessage* message);
    // 0: the newest message.
    void updateMRS(uint64_t value);
    // True when the marker changed.
    bool onMRSReceived(const UCC::MRSInfo& mrs);
    void updateMDS(MDSTask* task);
    bool isHaveUnreadMessages() const;
    uint32_t calcUnreadMessages() const;
    AMessage* firstUnreadMessage(uint32_t* count) const;

    MessagesHistory& history() { return m_history; }
    const UCC::MRSInfo& mrs() const { return m_mrs; }

    uint32_t historyRequested() const { return m_historyRequested; }
    uint64_t firstTS() const { return m_firstTS; }
    bool historyComplete() const { return m_historyComplete; }

private:
    void finishMRSAction();
    void forgetLostMRSAction();
    // A call record's user data tells the chat's call the states published in it.
    void syncCallRecord(AMessage* message);
    void sendHistoryRequest();
    void appendPreProcessor(MsgPreProcessor* p);
    void unlinkPreProcessor(MsgPreProcessor* p);
    // The pre-processor at work on the message, or null.
    MsgPreProcessor* preProcessorOf(const AMessage* message) const;

    // Not owned.
    AChat* m_chat;
    MessagesHistory m_history;
    // One reference on each.
    MsgPreProcessor* m_firstPreProcessor = nullptr;
    MsgPreProcessor* m_lastPreProcessor = nullptr;
    // No references.
    std::list<AMessage*> m_sendQueue;
    // Owned by the chat's action queue.
    // The read-status action waiting in the chat's queue; counted here too, so a queue that let it go leaves
    // no dangling pointer.
    RefObj::Ptr<MRSAction> m_mrsAction;
    UCC::MRSInfo m_mrs;
    uint32_t m_historyRequested = 0;
    uint64_t m_firstTS = 0;
    bool m_historyComplete = false;
    uint32_t m_historyQuantity = 0;
};

}  // namespace UCC::UI
