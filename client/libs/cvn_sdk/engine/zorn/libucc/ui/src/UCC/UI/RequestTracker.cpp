/*
 * Provides the base and two ready-made kinds of tracker for a request known by its cookie.
 * F1RequestTracker forwards statuses to a function; F2RequestTracker forwards messages as well and
 * claims them by returning true, where the base returns false. A status function may run several
 * times, as only Done or Failed takes a tracker out of the map.
 */
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <utility>

namespace UCC::UI {

std::atomic<int> RequestTracker::s_objectsCount{0};

RequestTracker::RequestTracker(uint32_t cookie) : m_cookie(cookie) {
    ++s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::RequestTracker[%p]::RequestTracker(%u)", static_cast<void*>(this), m_cookie);
}

RequestTracker::~RequestTracker() {
    --s_objectsCount;
    LOGF(Log::MA1, "UCC::UI::RequestTracker[%p]::~RequestTracker(%u)", static_cast<void*>(this), m_cookie);
}

bool RequestTracker::onMessage(const MessageInfo&) { return false; }

void RequestTracker::onClientDisconnected() {}

F1RequestTracker::F1RequestTracker(uint32_t cookie, StatusFn onStatus)
    : RequestTracker(cookie), m_onStatus(std::move(onStatus)) {
    // An empty function is refused at construction, because onStatus calls it without a check.
    if (m_onStatus.empty()) Exception::raisef("request tracker %u without a status function", cookie);
}

void F1RequestTracker::onStatus(const UCC::ProgressStatus& status) { m_onStatus(status); }

F2RequestTracker::F2RequestTracker(uint32_t cookie, StatusFn onStatus, MessageFn onMessage)
    : RequestTracker(cookie), m_onStatus(std::move(onStatus)), m_onMessage(std::move(onMessage)) {
    if (m_onStatus.empty() || m_onMessage.empty())
        Exception::raisef("request tracker %u without a status or message function", cookie);
}

void F2RequestTracker::onStatus(const UCC::ProgressStatus& status) { m_onStatus(status); }

bool F2RequestTracker::onMessage(const MessageInfo& info) {
    m_onMessage(info);
    return true;
}

}  // namespace UCC::UI
