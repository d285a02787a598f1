#include "cvn_libucc_ui/UCC/UI/ASearchResult.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

unsigned resultStampHi(uint64_t ts) { return unsigned(ts >> 32); }
unsigned resultStampLo(uint64_t ts) { return unsigned(ts & 0xFFFFFFFFu); }

}  // namespace

std::atomic<int> ASearchResult::s_objectsCount{0};

ASearchResult::ASearchResult(NetClient* netClient, const UCP::ChatID& chatId, AMessage* found)
    : m_netClient(netClient, true), m_chatId(chatId) {
    CVN_DCHECK_MAIN_THREAD();
    ++s_objectsCount;
    LOGF(Log::DBG, "UCC::UI::ASearchResult[%p]::ASearchResult()", static_cast<void*>(this));
    RefObj::Ptr<AMessage> copy(found->clone());
    m_found = copy.get();
    m_messages.putMessage(m_found, nullptr, false);
    m_earlier.earlier = true;
    m_earlier.anchor = m_later.anchor = m_found->ts;
}

ASearchResult::~ASearchResult() {
    LOGF(Log::DBG, "UCC::UI::ASearchResult[%p]::~ASearchResult()", static_cast<void*>(this));
    m_netClient = nullptr;
    --s_objectsCount;
}

AMessage* ASearchResult::createMessage(const MessageInfo& info) { return new AMessage(info); }
void ASearchResult::onNewMessage(AMessage*) {}
void ASearchResult::onLoadFinished(bool, uint32_t) {}
void ASearchResult::onLoadFailed(bool earlier, uint32_t code, const std::string& text) {
    LOGF(Log::WRN, "UCC::UI::ASearchResult::onSearchFailed(%i, %u, %s)", int(earlier), code, text.c_str());
}

void ASearchResult::loadMorePrev(uint32_t count) { loadMore(m_earlier, count); }
void ASearchResult::loadMoreNext(uint32_t count) { loadMore(m_later, count); }

void ASearchResult::loadMore(LoadState& state, uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    if (state.requested != 0) {
        LOGF(Log::DBG, "UCC::ASearchResult::loadMore(%i) ignored, have pending request", int(state.earlier));
        return;
    }
    state.requested = count;
    if (m_netClient->ui_isReady()) sendRequest(state);
}

void ASearchResult::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_earlier.requested != 0) sendRequest(m_earlier);
    if (m_later.requested != 0) sendRequest(m_later);
}

void ASearchResult::sendRequest(LoadState& state) {
    CVN_DCHECK_MAIN_THREAD();
    if (state.requested == 0) {
        LOGF(Log::WRN, "UCC::UI::ASearchResult zero reuquest for %i", int(state.earlier));
        return;
    }
    UCC::Client* client = m_netClient->client();
    RequestTrackersMap* rtm = m_netClient->ui_rtm();
    if (!client || !rtm) return;
    const uint32_t cookie =
        client->loadHistoryForChat(0, m_chatId, state.anchor, state.requested, state.earlier ? -1 : 1);
    RefObj::Ptr<ASearchResult> self(this, true);
    const bool earlier = state.earlier;
    rtm->putRequestTracker(new F2RequestTracker(
        cookie, [self, earlier](const UCC::ProgressStatus& status) { self->onLoadStatus(earlier, status); },
        [self](const MessageInfo& info) { self->onMessage(info); }));
}

void ASearchResult::onMessage(const MessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<AMessage> message(createMessage(info));
    AMessage* position = m_messages.findPosition(message->ts);
    if (position && position->ts == message->ts) {
        LOGF(Log::WRN, "UCC::UI::ASearchResult duplicated message %u.%u found", resultStampHi(message->ts),
             resultStampLo(message->ts));
        return;
    }
    m_messages.putMessage(message.get(), position, false);
    AMessage* changed = info.chat ? m_messages.fixMessage(message.get(), info.chat) : nullptr;
    onNewMessage(message.get());
    if (changed) onNewMessage(changed);
}

void ASearchResult::onLoadStatus(bool earlier, const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    LoadState& state = earlier ? m_earlier : m_later;
    if (status.status != UCC::ProgressStatus::Done) {
        state.requested = 0;
        onLoadFailed(earlier, status.code, status.text);
        return;
    }
    const auto count = static_cast<uint32_t>(status.value);
    LOGF(Log::DBG, "UCC::UI::ASearchResult::onLoadStatus(%i, %u, %u.%u)", int(earlier), count,
         resultStampHi(status.time), resultStampLo(status.time));
    state.more = count >= state.requested;
    state.requested = 0;
    if (status.time != 0) state.anchor = status.time;
    onLoadFinished(earlier, count);
}

}  // namespace UCC::UI
