#include "cvn_libucc_ui/UCC/UI/SendMessageAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace UCC::UI {

namespace send_message_action_detail {

bool sendPending(const AMessage* m) { return uint32_t(m->ts >> 32) == AMessage::kPendingHigh; }

// Awaits the answer to one send; a class of its own spares each message of a burst a held function. Its
// reference keeps the action alive while the action handles its status.
class SendTracker final : public RequestTracker {
public:
    SendTracker(uint32_t cookie, SendMessageAction* action) : RequestTracker(cookie), m_action(action, true) {}
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
    void onStatus(const UCC::ProgressStatus& status) override { m_action->onStatus(status); }

private:
    RefObj::Ptr<SendMessageAction> m_action;
};

// Enough for a long burst in flight.
using SendTrackerBlocks = UCP::BlockPool<sizeof(SendTracker), 4096>;
void* SendTracker::operator new(size_t size) { return SendTrackerBlocks::take(size); }
void SendTracker::operator delete(void* p, size_t size) { SendTrackerBlocks::give(p, size); }

using ActionBlocks = UCP::BlockPool<sizeof(SendMessageAction), 4096>;

// Most chat texts fit; longer ones go to the heap.
constexpr size_t kSentTextBlock = 256;
using SentTextBlocks = UCP::BlockPool<kSentTextBlock, 4096>;

}  // namespace send_message_action_detail

using send_message_action_detail::sendPending;

SendMessageAction::SentText::~SentText() { release(); }

void SendMessageAction::SentText::release() {
    if (!m_data) return;
    if (m_size <= send_message_action_detail::kSentTextBlock)
        send_message_action_detail::SentTextBlocks::give(m_data, send_message_action_detail::kSentTextBlock);
    else
        delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

void SendMessageAction::SentText::assign(std::string_view text) {
    release();
    if (text.empty()) return;
    m_data = text.size() <= send_message_action_detail::kSentTextBlock
                 ? static_cast<char*>(
                       send_message_action_detail::SentTextBlocks::take(send_message_action_detail::kSentTextBlock))
                 : new char[text.size()];
    std::memcpy(m_data, text.data(), text.size());
    m_size = text.size();
}

const char* const SendMessageAction::s_className = "SendMessageAction";

void* SendMessageAction::operator new(size_t size) { return send_message_action_detail::ActionBlocks::take(size); }
void SendMessageAction::operator delete(void* p, size_t size) {
    send_message_action_detail::ActionBlocks::give(p, size);
}

SendMessageAction::SendMessageAction(AChat* chat, AMessage* message)
    : ChatMessageAction(chat, s_className), m_message(message, true) {
    m_message->pendingAction = this;
}

SendMessageAction::~SendMessageAction() {
    if (m_message->pendingAction == this) m_message->pendingAction = nullptr;
}

void SendMessageAction::fillUCCMessage(const AMessage* message, UCC::ChatMessage& out, bool withText) {
    if (withText) out.text = message->text;
    out.altText = message->altText;
    out.metaJSON = message->meta;
    out.appMeta = message->appMeta;
    if (message->receiverUid != 0) {
        out.to = message->receiverUid;
    } else if (!message->peerGuestId.empty()) {
        out.toIsGuest = true;
        out.peerGuestId = message->peerGuestId;
    }
    out.peerName = message->peerName;
    out.room = message->room;
    // An accepted message is replaced on the service rather than added again.
    if (!sendPending(message)) out.timeStamp = message->ts;
    out.mentions = message->mentions;
}

void SendMessageAction::doExec(UCC::BaseChat* handle) {
    CVN_DCHECK_MAIN_THREAD();
    NetClient* netClient = chat->persona()->netClient();
    netClient->ui_holdWorkForTurn();
    UCC::ChatMessage record;
    fillUCCMessage(m_message.get(), record, false);
    const uint32_t cookie = handle->sendMessage(record, m_message->text);
    // What went out is kept to tell a later edit from the sent text.
    m_sentText.assign(m_message->text);
    m_sentMeta = std::move(record.metaJSON);
    m_sentAppMeta = std::move(record.appMeta);
    netClient->ui_rtm()->putRequestTracker(new send_message_action_detail::SendTracker(cookie, this));
}

void SendMessageAction::onStatus(const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat) return;
    if (status.status != UCC::ProgressStatus::Done) {
        // Stays queued: the next disconnection clears running and the next open sends it again.
        LOGF(Log::PNC, "UCC::UI::SendMessageAction fail, error %u: %s", status.code, status.text.c_str());
        return;
    }
    // The chat may let go of this action below: its tracker, which the trackers' map holds while it runs, holds it.
    AChat* owner = chat;
    m_message->modTs = status.time;
    if (AClient* client = owner->persona()->netClient()->uiClient())
        if (BaseChatsList* list = client->chatsList4(owner->info()->id())) list->touchChat(owner, status.time);
    if (sendPending(m_message.get())) {
        owner->messages().approveMessage(m_message.get(), status.time);
    } else {
        owner->messages().fixUpMessage(m_message.get(), false);
        owner->onMessageChanged(m_message.get(), 1);
        if (owner->flags() & AChat::Visible) owner->messages().updateMRS(0);
    }
    if (!chat) return;
    if (m_sentText.view() == m_message->text && m_sentMeta == m_message->meta) {
        LOGF(Log::DBG, "UCC::UI send/edit message completed");
        chat->onActionDone(this);
        return;
    }
    LOGF(Log::DBG, "UCC::UI send/edit message incomplete, restart action ...");
    running = false;
    chat->restartAction(this);
}

bool SendMessageAction::tryUproveByHistory(const TextMessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (!sendPending(m_message.get()) || !chat || !info.message) return false;
    if (m_sentText.view() != info.message->text || m_sentMeta != info.message->metaJSON) return false;
    LOGF(Log::DBG, "UCC::UI send message %u.%u approved by history", uint32_t(info.time >> 32), uint32_t(info.time));
    m_message->modTs = info.time;
    chat->messages().approveMessage(m_message.get(), info.time);
    return true;
}

void SendMessageAction::setNewText(const std::string& text) { m_message->text = text; }

void SendMessageAction::setNewMeta(const std::string& meta) {
    m_message->meta = meta;
    m_message->metaType = AMetaMessage::decodeType(meta);
}

void SendMessageAction::setNewAppMeta(const std::string& appMeta) { m_message->appMeta = appMeta; }

void SendMessageAction::setNewAltText(const std::string& altText) { m_message->altText = altText; }

void SendMessageAction::setNewMentions(const std::vector<UCP::MessageMention>& mentions) {
    m_message->mentions = mentions;
}

}  // namespace UCC::UI
