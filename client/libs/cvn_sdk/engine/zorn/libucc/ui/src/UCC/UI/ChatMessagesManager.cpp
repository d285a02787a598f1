/*
 * Runs the messages of one chat: the history with its pending tail, the link previews being
 * prepared, the queue of messages waiting to leave, and the MRS value. A message sent here enters
 * the history as pending, may wait for previews, leaves through a SendMessageAction and is moved
 * by approveMessage to the time the service gave it. Messages from the service enter through
 * onMessage, which also merges repeats. History pages are requested one at a time, and
 * onClientReady repeats what a lost connection left open. Changes are reported to the chat, and
 * updateMRS follows them while the chat is visible.
 */
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AppMetaMgr.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/EditMessageRequest.h"
#include "cvn_libucc_ui/UCC/UI/MDSTask.h"
#include "cvn_libucc_ui/UCC/UI/MRSAction.h"
#include "cvn_libucc_ui/UCC/UI/MsgPreProcessor.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageAction.h"
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace UCC::UI {

namespace messages_manager_detail {

using StoreULL = unsigned long long;

uint32_t hi(uint64_t ts) { return uint32_t(ts >> 32); }
uint32_t lo(uint64_t ts) { return uint32_t(ts); }
// A message not yet accepted by the service carries a marker in the upper half of its time, which
// sorts it into the tail of the history.
bool isPending(const AMessage* m) { return hi(m->ts) == AMessage::kPendingHigh; }
// The only message of a history has no neighbours, so it is recognised by being the first.
bool isIn(const MessagesHistory& history, const AMessage* m) { return m->prev || m->next || history.first == m; }

// One more than the top four bits of the id's first word: 1 private, 3 group, 4 conference.
uint32_t chatTypeOf(const AChat* chat) { return uint32_t(chat->info()->id().cid.w[0] >> 60) + 1; }

std::string logIdOf(const AChat* chat) { return AChatInfo::logId(chat->info()->id()); }

std::vector<std::string> linksOf(const AChat* chat, const std::string& text) {
    std::vector<std::string> links;
    // Without a UI client no links are found, and messages then leave without previews.
    if (AClient* client = chat->persona()->netClient()->uiClient()) client->getURLS(text, links);
    return links;
}

// An end-of-call entry takes the time of its record's last change; a message the service stamped with that time
// has the better right to the place, and the entry goes. The position for that time afterwards.
AMessage* yieldEndCallPlace(AChat* chat, MessagesHistory& history, AMessage* pos, uint64_t ts) {
    if (!pos || pos->ts != ts || pos->type != AMessage::Call) return pos;
    LOGF(Log::DBG, "UCC::UI message %u.%u takes the place of an EndCall message", hi(ts), lo(ts));
    AMessage* entry = pos;
    // The predecessor is read before popMessage takes the entry out. The chat is told while the
    // entry is still linked, and the release comes last because it may free it.
    pos = entry->prev;
    chat->fixupRemovedLRM(entry);
    chat->onMessageRemoved(entry);
    history.popMessage(entry);
    entry->releaseRef();
    return pos;
}

}  // namespace messages_manager_detail

using namespace messages_manager_detail;

ChatMessagesManager::ChatMessagesManager(AChat* chat) : m_chat(chat) {}

// The list owns one reference to each pre-processor. Each is cancelled before its release, so work
// still under way does not report back to a manager that is gone.
ChatMessagesManager::~ChatMessagesManager() {
    m_mrsAction = nullptr;
    while (m_firstPreProcessor) {
        MsgPreProcessor* p = m_firstPreProcessor;
        p->cancel();
        unlinkPreProcessor(p);
        p->releaseRef();
    }
    m_sendQueue.clear();
}

void ChatMessagesManager::appendPreProcessor(MsgPreProcessor* p) {
    p->prev = m_lastPreProcessor;
    p->next = nullptr;
    if (m_lastPreProcessor)
        m_lastPreProcessor->next = p;
    else
        m_firstPreProcessor = p;
    m_lastPreProcessor = p;
}

// The ends change only when they name this pre-processor, and the cleared links let it be appended
// again.
void ChatMessagesManager::unlinkPreProcessor(MsgPreProcessor* p) {
    if (p->prev)
        p->prev->next = p->next;
    else if (m_firstPreProcessor == p)
        m_firstPreProcessor = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else if (m_lastPreProcessor == p)
        m_lastPreProcessor = p->prev;
    p->prev = p->next = nullptr;
}

// Returns a borrowed pointer, or null when the message has no previews at work. The steps walked
// are added to the history's step counter.
MsgPreProcessor* ChatMessagesManager::preProcessorOf(const AMessage* message) const {
    uint64_t steps = 0;
    MsgPreProcessor* p = m_firstPreProcessor;
    for (; p && p->message.get() != message; p = p->next) ++steps;
    MessagesHistory::addSteps(steps);
    return p;
}

// One page may be outstanding at a time, marked by a non-zero m_historyRequested.
// m_historyQuantity keeps the size after the page has arrived, so onClientReady can ask again for
// an empty history. If the persona isn't ready or the chat has no service id, the request stays
// recorded for onClientReady or onChatStarted.
void ChatMessagesManager::loadHistory(uint32_t quantity) {
    CVN_DCHECK_MAIN_THREAD();
    if (quantity == 0) {
        LOGF(Log::PNC, "UCC::UI Ignore history request for chat %s with zero quantity", logIdOf(m_chat).c_str());
        return;
    }
    if (m_historyRequested) {
        LOGF(Log::PNC, "UCC::UI Ignore history request for chat %s, have pending request", logIdOf(m_chat).c_str());
        return;
    }
    LOGF(Log::DBG, "UCC::UI request load history for chat %s quantity %u", logIdOf(m_chat).c_str(), quantity);
    m_historyRequested = m_historyQuantity = quantity;
    if (m_chat->persona()->isReady() && !m_chat->info()->id().cid.isUnknown()) sendHistoryRequest();
}

// Asks for the page before m_firstTS. Without a client it returns with the request still recorded.
void ChatMessagesManager::sendHistoryRequest() {
    NetClient* net = m_chat->persona()->netClient();
    UCC::Client* client = net ? net->client() : nullptr;
    if (!client) return;
    LOGF(Log::EVT, "UCC::UI send loaded history request for chat %s, first TS %u.%u", logIdOf(m_chat).c_str(),
         hi(m_firstTS), lo(m_firstTS));
    const uint32_t cookie = client->loadHistoryForChat(m_chat->persona()->channelId(), m_chat->info()->id().cid,
                                                       m_firstTS, m_historyRequested, -1);
    net->ui_rtm()->putRequestTracker(
        new F1RequestTracker(cookie, [self = RefObj::Ptr<AChat>(m_chat, true)](const UCC::ProgressStatus& status) {
            // The tracker's reference keeps the chat, and with it this manager, alive until the
            // answer comes. The copy is needed because the captured pointer is const inside the
            // lambda.
            RefObj::Ptr<AChat> chat = self;
            chat->messages().onLoadHistoryProgress(chat, status);
        }));
}

void ChatMessagesManager::onLoadHistoryProgress(RefObj::Ptr<AChat>&, const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    switch (status.status) {
        case UCC::ProgressStatus::Done: {
            const auto loaded = uint32_t(status.value);
            LOGF(Log::EVT, "UCC::UI loaded %u messages for chat %s, first TS %u.%u", loaded, logIdOf(m_chat).c_str(),
                 hi(status.time), lo(status.time));
            // A zero time leaves the paging point alone. Fewer messages than requested means the
            // beginning was reached: 30 of 50 completes the history, 50 of 50 does not.
            if (status.time) m_firstTS = status.time;
            m_historyComplete = loaded < m_historyRequested;
            // Cleared before the chat is told, so that it can request the next page from within
            // onHistoryLoaded.
            m_historyRequested = 0;
            m_chat->onHistoryLoaded(loaded);
            break;
        }
        case UCC::ProgressStatus::Failed:
            // Still outstanding: the next sign-in asks again.
            LOGF(Log::FLT, "UCC::UI Can't load history for chat %s, error:%u [%s]", logIdOf(m_chat).c_str(),
                 status.code, status.text.c_str());
            m_chat->onLoadHistoryFailed(status.code, status.text);
            break;
        default:
            LOGF(Log::PNC, "UCC::UI unknown load history status %u", status.status);
    }
}

// Sends the request that loadHistory held back because the chat had no service id yet.
void ChatMessagesManager::onChatStarted() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_chat->persona()->isReady() && m_historyRequested) sendHistoryRequest();
}

// An outstanding page is asked for again. After that, only a group chat whose history was once
// requested goes on: with an accepted message it syncs from the newest one's time, and with an
// empty history and nothing outstanding it asks for the page again.
void ChatMessagesManager::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_historyRequested) sendHistoryRequest();
    if (chatTypeOf(m_chat) != 3 || m_historyQuantity == 0) return;
    const UCC::UserChatID& id = m_chat->info()->id();
    if (AMessage* newest = m_history.lastCompletedMessage()) {
        LOGF(Log::EVT, "UCC::UI:: sync history for channel %c:%llX:%llX from %u.%u", id.cid.isPrivate() ? 'P' : 'G',
             static_cast<StoreULL>(id.cid.w[0]), static_cast<StoreULL>(id.cid.w[1]), hi(newest->ts), lo(newest->ts));
        NetClient* net = m_chat->persona()->netClient();
        if (UCC::Client* client = net ? net->client() : nullptr)
            client->syncHistoryForChat(m_chat->persona()->channelId(), newest->ts, id.cid);
    } else if (!m_historyRequested) {
        LOGF(Log::EVT, "UCC::UI:: re-request history for channel %c:%llX:%llX", id.cid.isPrivate() ? 'P' : 'G',
             static_cast<StoreULL>(id.cid.w[0]), static_cast<StoreULL>(id.cid.w[1]));
        loadHistory(m_historyQuantity);
    }
}

// Everything stays for the reconnection.
void ChatMessagesManager::onClientDisconnected() {}

// Takes a message from the service, whether live, from a history page or from a sync, and returns
// the entry that stands for it afterwards. Null means it was ignored. The pointer carries no
// reference for the caller.
AMessage* ChatMessagesManager::onMessage(const MessageInfo& info, bool fromHistory, bool fromSync) {
    CVN_DCHECK_MAIN_THREAD();
    if (fromSync && info.type == MessageInfo::Text && info.message && info.message->mine) {
        // The echo of a message sent here whose answer was lost: its action takes it as the answer.
        TextMessageInfo echo;
        // Only the MessageInfo part is copied; the fields TextMessageInfo adds keep their
        // defaults.
        static_cast<MessageInfo&>(echo) = info;
        // Pending messages form the tail, so the walk ends at the first accepted one. The older
        // neighbour is read first because an approval moves the message elsewhere in the list.
        for (AMessage* m = m_history.last; m && isPending(m);) {
            AMessage* older = m->prev;
            if (!m->pendingAction) {
                LOGF(Log::DBG, "UCC::UI::Achat found pending message with NULL chat action");
            } else if (m->pendingAction->tryUproveByHistory(echo)) {
                LOGF(Log::EVT, "UCC::UI::ChatMessagesManager message %u.%u approved by history", hi(info.time),
                     lo(info.time));
                return m;
            }
            m = older;
        }
    }
    // What a sync brings was missed while the connection was down: it arrives as it would have arrived live, so
    // that an open chat draws it and the user hears of it, where a page of older history only fills the list.
    if (fromSync) fromHistory = false;
    const bool visible = m_chat->flags() & AChat::Visible;
    // findPosition gives the entry with this time or else the one to insert after; null means the
    // message goes to the front.
    AMessage* pos = m_history.findPosition(info.time);
    // A call entry does not push out another call entry; it is merged with it below instead.
    if (info.type != MessageInfo::Call) pos = yieldEndCallPlace(m_chat, m_history, pos, info.time);
    if (pos && pos->ts == info.time) {
        // The time identifies a message, so a second arrival updates the first instead of adding
        // one. If sync finds nothing new, the chat isn't told, but the call record is still
        // matched.
        if (pos->sync(info)) {
            LOGF(Log::EVT, "UCC::UI::ChatMessagesManager message %u.%u updated to %u.%u", hi(info.time), lo(info.time),
                 hi(pos->modTs), lo(pos->modTs));
            fixUpMessage(pos, fromHistory);
            m_chat->onMessageChanged(pos, 1);
            if (visible) updateMRS(0);
        } else {
            LOGF(Log::EVT, "UCC::UI::ChatMessagesManager skip new message %u.%u - unchanged", hi(info.time),
                 lo(info.time));
        }
        syncCallRecord(pos);
        return pos;
    }
    // Checked after the merge, so this keeps new join and leave entries out of a conference chat
    // but does not touch one already there.
    if (chatTypeOf(m_chat) == 4 && (info.type == MessageInfo::Join || info.type == MessageInfo::Leave)) {
        LOGF(Log::EVT, "UCC::UI ignore join/leave message %u.%u for conference chat", hi(info.time), lo(info.time));
        return nullptr;
    }
    // This reference keeps the message alive through the callbacks that follow.
    RefObj::Ptr<AMessage> message(m_chat->createMessage(info));
    m_history.putMessage(message.get(), pos, true);
    // Runs before the message itself is announced, so an entry it adds reaches the chat first.
    fixUpMessage(message.get(), fromHistory);
    LOGF(Log::EVT, "UCC::UI::ChatMessagesManager message[%p] %u.%u, edit %u.%u added to history",
         static_cast<void*>(message.get()), hi(message->ts), lo(message->ts), hi(message->modTs), lo(message->modTs));
    if (!fromHistory) m_chat->onLiveMessage(message.get());
    m_chat->onNewMessage(message.get(), fromHistory);
    if (visible) updateMRS(0);
    // Without a position the message has become the oldest one loaded; then only members who had
    // no LRM yet are looked at.
    if (pos)
        m_chat->updateMembersLRM(message.get());
    else if (m_chat->flags() & AChat::MembersWithoutLRM)
        m_chat->fixUpNoLRMMembers(message.get());
    syncCallRecord(message.get());
    return message.get();
}

// Passes the user data of a call message to the running call. It must be the message of that
// call's invite, matched by time, and it must have data; otherwise nothing happens.
void ChatMessagesManager::syncCallRecord(AMessage* message) {
    if (message->metaType != AMetaMessage::TCC) return;
    ACallInfo* call = m_chat->callInfo();
    if (!call || !call->invite() || call->invite()->messageId != message->ts) {
        LOGF(Log::EVT, "UCC::UI::ChatMessagesManager call message %u.%u not for call %p", hi(message->ts),
             lo(message->ts), static_cast<void*>(call));
        return;
    }
    if (message->userData.empty()) {
        LOGF(Log::EVT, "UCC::UI::ChatMessagesManager call message %u.%u not have a user data", hi(message->ts),
             lo(message->ts));
        return;
    }
    LOGF(Log::EVT, "UCC::UI::ChatMessagesManager call message %u.%u syn MUD value ...", hi(message->ts),
         lo(message->ts));
    call->syncMUDJSON(m_chat, message->userData);
}

void ChatMessagesManager::fixUpMessage(AMessage* message, bool fromHistory) {
    CVN_DCHECK_MAIN_THREAD();
    AMessage* entry = m_history.fixMessage(message, m_chat);
    if (!entry) return;
    if (!fromHistory) m_chat->onLiveMessage(entry);
    m_chat->onNewMessage(entry, fromHistory);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
    if (entry->linkedMessage()) {
        m_chat->onMessageChanged(entry->linkedMessage(), 1);
        if (m_chat->flags() & AChat::Visible) updateMRS(0);
    }
}

// Puts the message into the history at once as pending, so it shows before the service knows of
// it. With send false it stays there without an action.
AMessage* ChatMessagesManager::sendMessage(const SendMessageInfo& info, bool send) {
    CVN_DCHECK_MAIN_THREAD();
    // The history holds the new message by the reference it was made with.
    AMessage* message = m_chat->createMessage(info);
    m_history.takeMessage(message, m_history.findPosition(message->ts), true);
    if (!send) return message;
    const std::vector<std::string> links = linksOf(m_chat, message->text);
    // Listed before the lock is tested, so a message with links locks itself. If A has links and
    // B, written next, has none, both are queued; when A's previews are done, A leaves first and
    // then B.
    if (!links.empty()) {
        auto* p = new MsgPreProcessor(m_chat, message);
        p->setURLS(links);
        appendPreProcessor(p);
    }
    if (isSendMsgLocked(message)) {
        LOGF(Log::DBG, "UCC::UI message %p is locked, add it to queue", static_cast<void*>(message));
        m_sendQueue.push_back(message);
    } else {
        m_chat->putAction(new SendMessageAction(m_chat, message));
    }
    return message;
}

// Messages leave in the order they were written: one waits while an older one, not yet handed to an action,
// still waits for its link previews.
bool ChatMessagesManager::isSendMsgLocked(AMessage* message) const {
    CVN_DCHECK_MAIN_THREAD();
    // A message already accepted waits for nothing, and without pre-processors nothing can hold
    // one back.
    if (!isPending(message) || !m_firstPreProcessor) return false;
    // Pending time stamps are in writing order: the loads at work name the older messages directly, where a walk
    // over the pending tail would cost a burst the square of its length.
    uint64_t steps = 0;
    bool locked = false;
    for (MsgPreProcessor* p = m_firstPreProcessor; p && !locked; p = p->next, ++steps) {
        const AMessage* waiting = p->message.get();
        // A pre-processor blocks only for a message that is pending, has no action, was not
        // written later than this one and is still in the history. The last test matters because
        // removeMessage leaves the pre-processor listed.
        locked =
            isPending(waiting) && !waiting->pendingAction && waiting->ts <= message->ts && isIn(m_history, waiting);
    }
    MessagesHistory::addSteps(steps);
    return locked;
}

// Starts queued messages from the front and stops at the first locked one, even if later ones
// could go, which keeps the writing order.
void ChatMessagesManager::fixUpQuedMessages() {
    CVN_DCHECK_MAIN_THREAD();
    while (!m_sendQueue.empty()) {
        AMessage* m = m_sendQueue.front();
        if (isSendMsgLocked(m)) {
            LOGF(Log::DBG, "UCC::UI message %p still locked", static_cast<void*>(m));
            return;
        }
        // editMessage and deleteMessage can put an action on a message that is still queued; it
        // must not get a second one here.
        if (!m->pendingAction) {
            LOGF(Log::DBG, "UCC::UI start action for queued message %p", static_cast<void*>(m));
            m_chat->putAction(new SendMessageAction(m_chat, m));
        } else {
            LOGF(Log::DBG, "UCC::UI queued message %p already have action", static_cast<void*>(m));
        }
        m_sendQueue.pop_front();
    }
}

// Applies an edit in two steps: first the link previews are brought in line with the new text,
// then the new content goes to the running action or, without one, into the message.
void ChatMessagesManager::editMessage(EditMessageRequest& request) {
    CVN_DCHECK_MAIN_THREAD();
    AMessage* message = request.message.get();
    const std::vector<std::string> oldLinks = linksOf(m_chat, message->text);
    const std::vector<std::string> newLinks = linksOf(m_chat, request.text);
    std::string meta = request.appMeta;
    MsgPreProcessor* p = preProcessorOf(message);
    if (oldLinks == newLinks) {
        if (meta != message->appMeta) {
            // App meta comes from other clients and is never logged.
            LOGF(Log::DBG, "UCC::UI:: message URLs unchanged after edit, copy old from message %u.%u", hi(message->ts),
                 lo(message->ts));
            // The request's app meta lacks the previews already made; with the same links they are
            // taken over rather than prepared again.
            AppMetaMgr::copyURLS(meta, message->appMeta);
        }
    } else {
        LOGF(Log::DBG, "UCC::UI:: message URLs changed after edit (%u vs %u)", unsigned(oldLinks.size()),
             unsigned(newLinks.size()));
        if (p) {
            // A pre-processor still at work is given the new links, so a message never has two in
            // the list.
            p->setURLS(newLinks);
        } else if (newLinks.empty()) {
            // The old previews describe links that are gone.
            if (!meta.empty()) AppMetaMgr::dropURLS(meta);
        } else {
            p = new MsgPreProcessor(m_chat, message);
            p->setURLS(newLinks);
            appendPreProcessor(p);
        }
    }
    // An action on its way takes the new content itself, and the message's own fields are not
    // touched here.
    if (auto* action = static_cast<ChatMessageAction*>(message->pendingAction)) {
        LOGF(Log::DBG, "UCC::UI::AChat set new text for message with active action");
        action->setNewText(request.text);
        action->setNewMentions(request.mentions);
        action->setNewAppMeta(meta);
    } else {
        message->text = request.text;
        message->mentions = request.mentions;
        message->appMeta = meta;
        // With a pre-processor the change goes once the previews are done.
        if (!p) m_chat->putAction(new SendMessageAction(m_chat, message));
    }
    m_chat->onMessageChanged(message, 1);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
}

// Previews are done: the message is completed and may leave. The pre-processor has to be off the
// list before fixUpQuedMessages runs, or its message would still count as locked.
void ChatMessagesManager::onMsgPPCompleted(MsgPreProcessor* p) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<MsgPreProcessor> listed(p);  // the list's reference, released at the end
    unlinkPreProcessor(p);
    // Commits the previews into the message before an action is made for it.
    p->commitMessage();
    AMessage* message = p->message.get();
    // An accepted message is an edit and leaves at once. A pending one is in the queue and leaves
    // from there in its turn.
    if (!isPending(message) && !message->pendingAction) {
        LOGF(Log::DBG, "UCC::UI start action for message %p", static_cast<void*>(message));
        m_chat->putAction(new SendMessageAction(m_chat, message));
    }
    fixUpQuedMessages();
    m_chat->onMessageChanged(message, 1);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
}

// A deletion is an edit to nothing; the message stays in the history.
void ChatMessagesManager::deleteMessage(AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    // Previews for a deleted message are no longer wanted, and while listed the pre-processor
    // would go on locking later messages.
    if (MsgPreProcessor* p = preProcessorOf(message)) {
        p->cancel();
        unlinkPreProcessor(p);
        p->releaseRef();
    }
    if (auto* action = static_cast<ChatMessageAction*>(message->pendingAction)) {
        LOGF(Log::DBG, "UCC::UI::AChat delete message with active action");
        // Held because commit may finish the action, and the chat would then drop its own
        // reference.
        RefObj::Ptr<ChatMessageAction> held(action, true);
        action->setNewText(std::string());
        action->setNewAltText(std::string());
        if (action->className == TransactionAction::s_className) {
            static_cast<TransactionAction*>(action)->commit(std::string(), false);
        } else {
            action->setNewMeta(std::string());
            action->setNewAppMeta(std::string());
        }
    } else {
        // Without an action a new one is made that empties the text, the meta, the app meta and
        // the alternative text.
        auto* deletion = new SendMessageAction(m_chat, message);
        deletion->setNewText(std::string());
        deletion->setNewMeta(std::string());
        deletion->setNewAppMeta(std::string());
        deletion->setNewAltText(std::string());
        m_chat->putAction(deletion);
    }
    m_chat->onMessageChanged(message, 1);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
    // Messages written after it no longer wait for its previews.
    fixUpQuedMessages();
}

// Moves a sent message from the pending tail to the time the service gave it.
void ChatMessagesManager::approveMessage(AMessage* message, uint64_t ts) {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t oldTs = message->ts;
    // The message is taken out before its time changes, because the history is ordered by time. It
    // is only moving, so the count is raised again and takeMessage below gets false, where
    // sendMessage passes true for a new message.
    m_history.popMessage(message);
    ++m_history.count;
    message->ts = ts;
    AMessage* pos = yieldEndCallPlace(m_chat, m_history, m_history.findPosition(ts), ts);
    if (pos && pos->ts == ts) {
        // It came live or with a history page while it was pending: the copy that came first stays.
        LOGF(Log::PNC, "UCC::UI::ChatMessagesManager::approveMessage message with TS %u.%u found", hi(ts), lo(ts));
        m_chat->fixupRemovedLRM(message);
        m_chat->onMessageRemoved(message);
        // Takes back the increment above, as this message does not return to the history. The
        // release comes after the callbacks because it may free the message.
        --m_history.count;
        message->releaseRef();
        return;
    }
    // The reference of the pending place goes with it.
    m_history.takeMessage(message, pos, false);
    fixUpMessage(message, false);
    // The chat gets the old pending time too, as that is the one it knew the message by until now.
    m_chat->onMessageSent(message, oldTs);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
}

void ChatMessagesManager::removeMessage(AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    // Taken out of the queue first, so that fixUpQuedMessages cannot start an action for a message
    // that is gone.
    for (auto it = m_sendQueue.begin(); it != m_sendQueue.end(); ++it) {
        if (*it == message) {
            m_sendQueue.erase(it);
            break;
        }
    }
    m_history.popMessage(message);
    m_chat->fixupRemovedLRM(message);
    m_chat->onMessageRemoved(message);
    // Gives up the history's reference, so the pointer must not be used after this.
    message->releaseRef();
}

// Raises the MRS value; 0 stands for the change time of the newest accepted message. The value
// never falls here: with 500 stored, 480 or another 500 is ignored. How it reaches the service
// depends on the chat, through a queued action or by a direct call.
void ChatMessagesManager::updateMRS(uint64_t value) {
    CVN_DCHECK_MAIN_THREAD();
    if (value == 0) {
        // Stays 0 without an accepted message.
        if (AMessage* newest = m_history.lastCompletedMessage()) value = newest->modTs;
    }
    const UCC::UserChatID& id = m_chat->info()->id();
    if (value <= m_mrs.value) {
        LOGF(Log::DBG, "UCC::UI Keep current MRS %u.%u (new is %u.%u) for chat %p [%s]", hi(m_mrs.value),
             lo(m_mrs.value), hi(value), lo(value), static_cast<void*>(m_chat), logIdOf(m_chat).c_str());
        return;
    }
    LOGF(Log::EVT, "UCC::UI Update MRS from %u.%u to %u.%u for chat %p [%s], chat visible: %s", hi(m_mrs.value),
         lo(m_mrs.value), hi(value), lo(value), static_cast<void*>(m_chat), logIdOf(m_chat).c_str(),
         (m_chat->flags() & AChat::Visible) ? "YES" : "NO");
    m_mrs.value = value;
    // Has to come before the test of m_mrsAction below, or a new value could be given to an action
    // that will never run.
    forgetLostMRSAction();
    const AChatInfo::Info& info = m_chat->info()->info;
    // Open if bit 1 of the global flags is clear, or if bits 8 and 9 of the user flags are exactly
    // 01. User flags of 0x100 pass; 0x300 and 0 don't.
    const bool mayOpen = !(info.globalFlags & 2) || (info.userFlags & 0x300) == 0x100;
    if (m_chat->isMeJoined() && mayOpen && !(m_chat->flags() & AChat::Blocked)) {
        if (m_mrsAction) {
            // An action still queued takes the newer value, so a burst of messages needs one
            // action instead of one per message.
            m_mrsAction->setNewVal(value);
        } else {
            m_mrsAction = RefObj::Ptr<MRSAction>(new MRSAction(m_chat, value));
            // The queue gets a reference of its own from the copy, while the member keeps the
            // first for later updates.
            m_chat->putAction(RefObj::Ptr<MRSAction>(m_mrsAction).detach());
        }
        return;
    }
    // An action left from when the chat still allowed one is finished first, so the direct call
    // below is the one that carries the value.
    finishMRSAction();
    APersona* persona = m_chat->persona();
    if (!persona->isReady()) {
        LOGF(Log::PNC, "UCC::UI::Chat[%p] %s owner not ready", static_cast<void*>(m_chat), logIdOf(m_chat).c_str());
        return;
    }
    NetClient* net = persona->netClient();
    if (UCC::Client* client = net ? net->client() : nullptr) client->setMRS(persona->channelId(), id.cid, value);
}

// Passes a status to the message with the task's time. An unknown message or a status that syncMDS
// rejects changes nothing and is only logged.
void ChatMessagesManager::updateMDS(MDSTask* task) {
    CVN_DCHECK_MAIN_THREAD();
    const UCC::UserChatID& id = m_chat->info()->id();
    const auto w0 = static_cast<StoreULL>(id.cid.w[0]);
    const auto w1 = static_cast<StoreULL>(id.cid.w[1]);
    const char kind = id.cid.isPrivate() ? 'P' : 'G';
    const uint64_t ts = task->messageTime();
    AMessage* message = m_history.findMessage(ts);
    if (!message) {
        LOGF(Log::DBG, "UCC::UI::AChat[%p] %c:%llX:%llX message %u.%u not found for MDS", static_cast<void*>(m_chat),
             kind, w0, w1, hi(ts), lo(ts));
        return;
    }
    if (!message->syncMDS(*task)) {
        LOGF(Log::DBG, "UCC::UI::AChat[%p] %c:%llX:%llX MDS %u.%u ignored for message %u.%u",
             static_cast<void*>(m_chat), kind, w0, w1, hi(task->statusTime()), lo(task->statusTime()), hi(ts), lo(ts));
        return;
    }
    LOGF(Log::DBG, "UCC::UI::AChat[%p] %c:%llX:%llX MDS %u.%u accepted for message %u.%u", static_cast<void*>(m_chat),
         kind, w0, w1, hi(task->statusTime()), lo(task->statusTime()), hi(ts), lo(ts));
    m_chat->onMessageChanged(message, 1);
    if (m_chat->flags() & AChat::Visible) updateMRS(0);
}

// Returns true when the received value is taken over. With 500 stored, 600 is taken; 500 is taken
// if an action is waiting, as that confirms it, and is otherwise ignored; 400 is refused and makes
// a waiting action run again.
bool ChatMessagesManager::onMRSReceived(const UCC::MRSInfo& mrs) {
    CVN_DCHECK_MAIN_THREAD();
    forgetLostMRSAction();
    if (mrs.value > m_mrs.value || (mrs.value == m_mrs.value && m_mrsAction)) {
        finishMRSAction();
        m_mrs = mrs;
        return true;
    }
    if (mrs.value < m_mrs.value) {
        LOGF(Log::DBG, "UCC::UI ignore MRS %u.%u (have %u.%u) for chat %p", hi(mrs.value), lo(mrs.value),
             hi(m_mrs.value), lo(m_mrs.value), static_cast<void*>(m_chat));
        // The service has not taken ours yet: say it again.
        if (m_mrsAction) m_mrsAction->tryReRun();
    }
    return false;
}

void ChatMessagesManager::finishMRSAction() {
    if (!m_mrsAction) return;
    // Moved out of the member before the chat is told, so a call back into this manager does not
    // meet the finished action, while the local reference keeps it alive.
    RefObj::Ptr<MRSAction> action = std::move(m_mrsAction);
    m_chat->onActionDone(action.get());
}

// An action the queue no longer holds (the chat let it go) can carry no later value.
void ChatMessagesManager::forgetLostMRSAction() {
    // Every way out of the queue clears the action's mark; a walk would cost each stamp of a burst the whole queue.
    if (m_mrsAction && m_mrsAction->queuedIn != m_chat) m_mrsAction.reset();
}

// The pointer firstUnreadMessage returns is ignored; the walk fills in the count on the way.
uint32_t ChatMessagesManager::calcUnreadMessages() const {
    uint32_t count = 0;
    firstUnreadMessage(&count);
    return count;
}

// Walks from the newest accepted message back to the MRS value, skipping own and silent messages.
// The last one met is the oldest unread. With a value of 300 and messages at 200, 400 (own), 500
// and 600, the count is 2 and the message at 500 is returned. Null means none, and count may be
// null.
AMessage* ChatMessagesManager::firstUnreadMessage(uint32_t* count) const {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t owner = m_chat->info()->id().uid;
    AMessage* oldest = nullptr;
    uint32_t n = 0;
    // The pending tail holds nothing unread.
    for (AMessage* m = m_history.lastCompletedMessage(); m; m = m->prev) {
        if (isPending(m)) continue;
        // Older entries have smaller times, so nothing beyond this point can be unread.
        if (m->ts <= m_mrs.value) break;
        if (m->senderUid != owner && !(m->flags & AMessage::Silent)) {
            ++n;
            oldest = m;
        }
    }
    if (count) *count = n;
    return oldest;
}

// Stops at the first unread message, so it is cheaper than counting. Reaching a message at or
// below the MRS value settles it as false without a look at the last activity.
bool ChatMessagesManager::isHaveUnreadMessages() const {
    CVN_DCHECK_MAIN_THREAD();
    for (AMessage* m = m_history.lastCompletedMessage(); m; m = m->prev) {
        if (isPending(m)) continue;
        if (m->ts <= m_mrs.value) return false;
        if (!(m->flags & (AMessage::Mine | AMessage::Silent))) return true;
    }
    // Nothing loaded tells: newer activity on the service does.
    return m_mrs.value < m_chat->info()->info.lastActivity;
}

}  // namespace UCC::UI
