/*
 * Sends a message whose meta may change after the first send, such as one with an upload under
 * way. doExec sends the message and remembers which meta went out; onStatus compares that with the
 * present meta and then finishes, waits for commit or restarts the action. commit brings the final
 * meta and restarts the action itself if no request is on its way. In upload mode, progress and
 * outcome also go to the chat as notifications tagged with the action's uuid.
 */
#include "cvn_libucc_ui/UCC/UI/TransactionAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageAction.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace transaction_action_detail {

using TxULL = unsigned long long;

// Until a message is approved, the upper half of its timestamp holds a marker instead of a time.
bool txPending(const AMessage* m) { return uint32_t(m->ts >> 32) == AMessage::kPendingHigh; }

}  // namespace transaction_action_detail

using transaction_action_detail::txPending;
using transaction_action_detail::TxULL;

const char* const TransactionAction::s_className = "TransactionAction";

TransactionAction::TransactionAction(AChat* chat, AMessage* message, bool uploadNotify)
    : ChatMessageAction(chat, s_className), m_message(message, true), m_waitUpload(uploadNotify) {
    // The message points back at its action without owning it, so the destructor has to clear the
    // pointer.
    m_message->pendingAction = this;
    chat->persona()->netClient()->ui_getUUID(m_uuid);
}

TransactionAction::~TransactionAction() {
    // Another action may have taken the message over since; its pointer must stay.
    if (m_message->pendingAction == this) m_message->pendingAction = nullptr;
}

// A non-empty commitMeta keeps the transaction open until commit clears it.
void TransactionAction::init(const std::string& altText, const std::string& meta, const std::string& commitMeta) {
    CVN_DCHECK_MAIN_THREAD();
    m_message->metaType = AMetaMessage::Attachment;
    m_message->altText = altText;
    m_message->meta = meta;
    m_commitMeta = commitMeta;
}

void TransactionAction::doExec(UCC::BaseChat* handle) {
    CVN_DCHECK_MAIN_THREAD();
    UCC::ChatTransaction transaction;
    SendMessageAction::fillUCCMessage(m_message.get(), transaction.current);
    SendMessageAction::fillUCCMessage(m_message.get(), transaction.committed);
    // Both halves carry the same message and differ only in meta: current has the present one,
    // committed the one meant to replace it.
    transaction.committed.metaJSON = m_commitMeta;
    uint32_t cookie = 0;
    if (m_waitUpload) {
        // In upload mode the message itself is held back until commit. m_sentMeta stays empty on
        // this path, so commit finds nothing on its way and restarts the action, which then gets
        // past this test.
        if (!m_commitMeta.empty()) {
            LOGF(Log::DBG, "UCC:: skip action for not completed transaction");
            chat->meTyping(10);
            return;
        }
        // onStatus and tryUproveByHistory compare against these copies, because the message's own
        // meta may change while the request is out.
        m_sentMeta = m_message->meta;
        m_sentCommitMeta = m_commitMeta;
        cookie = handle->sendMessage(transaction.current);
    } else {
        m_sentMeta = m_message->meta;
        m_sentCommitMeta = m_commitMeta;
        // A message not yet approved is created, by a plain send if no commit meta is left and by
        // a transaction otherwise. An approved one is changed by a transaction that names it by
        // its timestamp.
        if (txPending(m_message.get())) {
            cookie =
                m_commitMeta.empty() ? handle->sendMessage(transaction.current) : handle->runTransaction(transaction);
        } else {
            transaction.timeStamp = m_message->ts;
            // No commit meta means that no further change is to come, so this transaction closes
            // the message.
            if (m_commitMeta.empty()) transaction.isFinal = true;
            cookie = handle->runTransaction(transaction);
        }
    }
    if (cookie == 0) return;
    chat->persona()->netClient()->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie, [self = RefObj::Ptr<TransactionAction>(this, true)](const UCC::ProgressStatus& status) {
            self->onStatus(status);
        }));
}

void TransactionAction::onStatus(const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    RefObj::Ptr<TransactionAction> self(this, true);
    AChat* owner = chat;
    if (status.status == UCC::ProgressStatus::Done) {
        m_message->modTs = status.time;
        // The first success gives a pending message its real time. Later ones, or an answer that
        // comes after the history has approved the message, only report a change.
        if (txPending(m_message.get())) {
            owner->messages().approveMessage(m_message.get(), status.time);
        } else {
            owner->onMessageChanged(m_message.get(), 1);
            if (owner->flags() & AChat::Visible) owner->messages().updateMRS(0);
        }
        if (AClient* client = owner->persona()->netClient()->uiClient())
            if (BaseChatsList* list = client->chatsList4(owner->info()->id())) list->touchChat(owner, status.time);
    } else {
        LOGF(Log::PNC, "UCC::UI::TransactionAction fail, error %u: %s", status.code, status.text.c_str());
    }
    // The calls above may have detached the action from its chat.
    if (!chat) return;
    // Suppose meta A went out with commit meta B, and commit then set meta C and cleared the
    // commit meta. Neither pair matches, so the action restarts and sends C. When that answer
    // comes both pairs match, and the action is done.
    if (m_sentMeta == m_message->meta && m_sentCommitMeta == m_commitMeta) {
        // Empty means that no request is on its way, which is what commit tests. If commit meta
        // remains, the action stays with the chat and waits for commit.
        m_sentMeta.clear();
        if (!m_commitMeta.empty()) return;
        LOGF(Log::DBG, "UCC::UI message transaction %p commited", static_cast<void*>(this));
        chat->onActionDone(this);
        return;
    }
    LOGF(Log::DBG, "UCC::UI transaction message incomplete, restart action ...");
    running = false;
    chat->restartAction(this);
}

void TransactionAction::commit(const std::string& meta, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    if (m_committed) {
        LOGF(Log::DBG, "Transaction already commited!");
        return;
    }
    RefObj::Ptr<TransactionAction> self(this, true);
    // Only the first commit counts; later calls return above without touching the meta.
    m_committed = true;
    m_message->meta = meta;
    m_commitMeta.clear();
    chat->onMessageChanged(m_message.get(), 1);
    if (chat->flags() & AChat::Visible) chat->messages().updateMRS(0);
    if (!chat) return;
    if (m_waitUpload) {
        std::string text;
        Utils::strcatf(text, "{\"type\":\"upload\", \"uuid\": \"%s\", \"status\": \"%s\"}", m_uuid.c_str(),
                       ok ? "completed" : "failed");
        chat->trySendNotification(text);
        // A failed upload ends the action here, after the notification and without sending the
        // message. Outside upload mode ok is not looked at, and the given meta is sent either way.
        if (!ok) {
            const UCC::UserChatID& id = chat->info()->id();
            LOGF(Log::FLT, "UCC:: close failed transaction for chat %c:%llX:%llX@%llu", id.cid.isPrivate() ? 'P' : 'G',
                 static_cast<TxULL>(id.cid.w[0]), static_cast<TxULL>(id.cid.w[1]), static_cast<TxULL>(id.uid));
            chat->onActionDone(this);
            return;
        }
    }
    // With nothing on its way the change goes now; otherwise the answer on its way sees it and restarts.
    if (m_sentMeta.empty()) {
        running = false;
        chat->restartAction(this);
    }
}

void TransactionAction::onUploadProgress(uint64_t completed, uint64_t total) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_waitUpload || !chat) return;
    // The count is capped at the total: 1200 of 1000 bytes is reported as 1000, which also makes
    // it count as complete below.
    if (total < completed) {
        LOGF(Log::PNC, "UCC::UI done %llu of %llu bytes", static_cast<TxULL>(completed), static_cast<TxULL>(total));
        completed = total;
    }
    // Whole milliseconds: counted in seconds, two reports 2.001 s apart could both go.
    const uint64_t now = Utils::HRClock::msec64();
    // The first report and a complete one go at once, others only when the interval has passed. A
    // report in between is dropped, not queued, as the next one carries a newer count.
    if (!m_progressSent || now - m_lastProgressMs >= kProgressIntervalMs || completed == total) {
        m_progressSent = true;
        std::string text;
        Utils::strcatf(text,
                       "{\"type\":\"upload\", \"uuid\": \"%s\", \"status\": \"pending\", \"size\": %llu, "
                       "\"completed\": %llu, \"timeout\":10}",
                       m_uuid.c_str(), static_cast<TxULL>(total), static_cast<TxULL>(completed));
        chat->trySendNotification(text);
        m_lastProgressMs = now;
    }
}

// The history can show the message before the answer to its request arrives. A match in text and
// meta then approves it here; a message no longer pending is refused, so it is not approved twice.
bool TransactionAction::tryUproveByHistory(const TextMessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (!txPending(m_message.get()) || !chat || !info.message) return false;
    if (m_message->text != info.message->text) return false;
    // Either meta will do, since the history may hold the message as first sent or as already
    // committed.
    if (info.message->metaJSON != m_sentMeta && info.message->metaJSON != m_sentCommitMeta) return false;
    LOGF(Log::DBG, "UCC::UI transaction message %u.%u approved by history", uint32_t(info.time >> 32),
         uint32_t(info.time));
    m_message->modTs = info.time;
    chat->messages().approveMessage(m_message.get(), info.time);
    return true;
}

// This and the setters below change only the local message; the next doExec sends the new values.
void TransactionAction::setNewText(const std::string& text) { m_message->text = text; }

// The type is decoded again so that it keeps up with the meta. A meta changed while a request is
// out makes onStatus restart the action.
void TransactionAction::setNewMeta(const std::string& meta) {
    m_message->meta = meta;
    m_message->metaType = AMetaMessage::decodeType(meta);
}

void TransactionAction::setNewAppMeta(const std::string& appMeta) { m_message->appMeta = appMeta; }

void TransactionAction::setNewAltText(const std::string& altText) { m_message->altText = altText; }

void TransactionAction::setNewMentions(const std::vector<UCP::MessageMention>& mentions) {
    m_message->mentions = mentions;
}

}  // namespace UCC::UI
