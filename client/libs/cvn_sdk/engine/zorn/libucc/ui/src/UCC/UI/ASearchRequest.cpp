/*
 * Runs a paged message search and keeps the found messages and the results made from them.
 * m_pending is the count asked for and not yet answered, and m_anchor is where the next page
 * starts. Each request's tracker delivers messages to onMessage and then its outcome to
 * onSearchStatus. A new search during an open one sets m_locked, which discards the old answers
 * until the old status arrives and the new query is sent.
 */
#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

const char* contentTypeText(uint32_t type) {
    switch (type) {
        case ASearchRequest::Message:
            return "message";
        case ASearchRequest::File:
            return "file";
        case ASearchRequest::Url:
            return "url";
        default:
            return "";
    }
}

// Stamps are logged as high and low halves: 0x0000000500000007 appears as 5.7.
unsigned stampHi(uint64_t ts) { return unsigned(ts >> 32); }
unsigned stampLo(uint64_t ts) { return unsigned(ts & 0xFFFFFFFFu); }

}  // namespace

std::atomic<int> ASearchRequest::s_objectsCount{0};

ASearchRequest::ASearchRequest(NetClient* netClient, const UCP::ChatID& chatId, uint64_t)
    : m_netClient(netClient, true), m_chatId(chatId) {
    CVN_DCHECK_MAIN_THREAD();
    ++s_objectsCount;
    LOGF(Log::DBG, "UCC::UI::ASearchRequest[%p]::ASearchRequest()", static_cast<void*>(this));
    m_netClient->ui_addSearchRequest(this);
}

ASearchRequest::~ASearchRequest() {
    LOGF(Log::DBG, "UCC::UI::ASearchRequest[%p]::~ASearchRequest()", static_cast<void*>(this));
    reset();
    m_netClient = nullptr;
    --s_objectsCount;
}

AMessage* ASearchRequest::createMessage(const MessageInfo& info) { return new AMessage(info); }
ASearchResult* ASearchRequest::createResult(AMessage* found) {
    return new ASearchResult(m_netClient.get(), m_chatId, found);
}
void ASearchRequest::onNewMessage(AMessage*) {}
void ASearchRequest::onSearchFinished(uint32_t) {}
void ASearchRequest::onSearchFailed(uint32_t code, const std::string& text) {
    LOGF(Log::WRN, "UCC::UI::ASearchRequest::onSearchFailed(%u, %s)", code, text.c_str());
}

void ASearchRequest::search(const std::string& text, uint32_t contentType, uint32_t count,
                            const std::string& extension) {
    CVN_DCHECK_MAIN_THREAD();
    reset();
    // The old request cannot be recalled. If "ab" is still open when "abc" is searched, the fields
    // below already describe "abc", messages for "ab" are ignored, and the status of "ab" triggers
    // the new request.
    if (m_pending != 0) {
        m_locked = true;
        LOGF(Log::DBG, "UCC::UI::ASearchRequest have pending request, lock this object");
    }
    m_anchor = 0;
    m_contentType = contentType;
    m_text = text;
    m_extension = extension;
    m_pending = count;
    m_endReached = false;
    if (m_netClient->ui_isReady() && !m_locked) sendRequest();
}

void ASearchRequest::loadMore(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pending != 0) {
        LOGF(Log::DBG, "UCC::UI::ASearchRequest::loadMore(%u) - ignored, already have pending request", count);
        return;
    }
    // The anchor is left alone, so the next page continues from the last one. If the client is not
    // ready, the count waits here until onClientReady sends it.
    m_pending = count;
    if (m_netClient->ui_isReady()) sendRequest();
}

ASearchResult* ASearchRequest::getResultFor(uint64_t ts) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_results.find(ts);
    if (it != m_results.end()) return it->second.get();
    AMessage* found = m_found.findMessage(ts);
    if (!found) {
        LOGF(Log::WRN, "UCC::UI::ASearchRequest result and message not found for %llu",
             static_cast<unsigned long long>(ts));
        return nullptr;
    }
    // The result is cached by stamp, so asking again returns the same object. The map owns it, and
    // the pointer is good only until reset clears the map.
    RefObj::Ptr<ASearchResult> result(createResult(found));
    m_results[ts] = result;
    return result.get();
}

void ASearchRequest::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    // A search made while not ready leaves m_pending set with nothing sent, so a second search
    // locks the object with no status to come. Unlocking here lets the latest query go out.
    m_locked = false;
    if (m_pending != 0) sendRequest();
    for (auto& [ts, result] : m_results) result->onClientReady();
}

void ASearchRequest::close() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_closed) return;
    // Set before leaving the list: trackers still hold references, and their late callbacks check
    // this flag and stop.
    m_closed = true;
    // The network client's list may hold the last reference.
    RefObj::Ptr<ASearchRequest> hold(this, true);
    m_netClient->ui_delSearchRequest(this);
}

void ASearchRequest::reset() {
    while (AMessage* m = m_found.first) {
        // The message is unlinked before its reference is released, since the release may destroy
        // it. Unlinking also moves first on, which ends the loop.
        m_found.popMessage(m);
        m->releaseRef();
    }
    m_results.clear();
}

void ASearchRequest::sendRequest() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pending == 0) {
        LOGF(Log::WRN, "UCC::UI::ASearchRequest try found zero items");
        return;
    }
    LOGF(Log::DBG, "UCC::UI send search request [%s], ext [%s] from %u.%u", m_text.c_str(), m_extension.c_str(),
         stampHi(m_anchor), stampLo(m_anchor));
    UCC::Client* client = m_netClient->client();
    RequestTrackersMap* rtm = m_netClient->ui_rtm();
    // m_pending stays set, so the next onClientReady tries again.
    if (!client || !rtm) return;
    const uint32_t cookie =
        client->searchMessage(m_chatId, m_text, m_extension, contentTypeText(m_contentType), m_anchor, m_pending);
    RefObj::Ptr<ASearchRequest> self(this, true);
    rtm->putRequestTracker(new F2RequestTracker(
        cookie, [self](const UCC::ProgressStatus& status) { self->onSearchStatus(status); },
        [self](const MessageInfo& info) { self->onMessage(info); }));
}

void ASearchRequest::onMessage(const MessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_closed) {
        LOGF(Log::DBG, "Ignore message for closed search request");
        return;
    }
    if (m_locked) {
        LOGF(Log::DBG, "UCC::UI::ASearchRequest ignore message, request is locked");
        return;
    }
    RefObj::Ptr<AMessage> message(createMessage(info));
    AMessage* position = m_found.findPosition(message->ts);
    // The stamp is the key for messages and results alike, so a second message with the same stamp
    // is dropped without a hook.
    if (position && position->ts == message->ts) {
        LOGF(Log::WRN, "UCC::UI::ASearchRequest duplicated message %u.%u found", stampHi(message->ts),
             stampLo(message->ts));
        return;
    }
    m_found.putMessage(message.get(), position, false);
    onNewMessage(message.get());
}

void ASearchRequest::onSearchStatus(const UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_closed) {
        LOGF(Log::DBG, "Ignore status for closed search request");
        return;
    }
    if (m_locked) {
        LOGF(Log::DBG, "UCC::UI::ASearchRequest ignore status, request is locked");
        m_locked = false;
        // This status belongs to the replaced search, so its outcome is not reported. If the
        // client is not ready, m_pending still holds the new count for onClientReady.
        if (m_netClient->ui_isReady()) sendRequest();
        return;
    }
    if (status.status != UCC::ProgressStatus::Done) {
        // Clearing the count lets loadMore work again; the anchor is unchanged, so it retries from
        // the same place.
        m_pending = 0;
        onSearchFailed(status.code, status.text);
        return;
    }
    const auto count = static_cast<uint32_t>(status.value);
    LOGF(Log::DBG, "UCC::UI::ASearchRequest::completed(%u, %u.%u)", count, stampHi(status.time), stampLo(status.time));
    // Fewer items than asked for means the end: 15 of 20 sets the flag, 20 of 20 does not. The
    // comparison must come before m_pending is cleared, and the clearing before onSearchFinished,
    // so that the hook can call loadMore.
    m_endReached = count < m_pending;
    m_pending = 0;
    if (status.time != 0) m_anchor = status.time;
    onSearchFinished(count);
}

}  // namespace UCC::UI
