#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace UCC::UI {

RequestTrackersMap::RequestTrackersMap() = default;

RequestTrackersMap::~RequestTrackersMap() = default;

void RequestTrackersMap::putRequestTracker(RequestTracker* tracker) {
    RefObj::Ptr<RequestTracker> held(tracker);
    if (!held) return;
    auto [it, inserted] = m_trackers.try_emplace(held->cookie());
    if (!inserted) LOGF(Log::PNC, "UCC::UI Request Tracker for cookie %u was replaced", held->cookie());
    it->second = std::move(held);
}

void RequestTrackersMap::onStatus(uint32_t cookie, const UCC::ProgressStatus& status) {
    auto it = m_trackers.find(cookie);
    if (it == m_trackers.end()) {
        LOGF(Log::WRN, "UCC::UI RequestTracker for cookie %u not found", cookie);
        return;
    }
    // The tracker's function may put or drop trackers: keep it alive and find its entry again afterwards.
    RefObj::Ptr<RequestTracker> tracker = it->second;
    tracker->onStatus(status);
    if (status.status != UCC::ProgressStatus::Done && status.status != UCC::ProgressStatus::Failed) return;
    it = m_trackers.find(cookie);
    if (it != m_trackers.end() && it->second.get() == tracker.get()) m_trackers.erase(it);
}

bool RequestTrackersMap::onMessage(uint32_t cookie, const MessageInfo& info) {
    auto it = m_trackers.find(cookie);
    if (it == m_trackers.end()) return false;
    RefObj::Ptr<RequestTracker> tracker = it->second;
    return tracker->onMessage(info);
}

void RequestTrackersMap::onClientDisconnected() {
    auto trackers = std::exchange(m_trackers, {});
    // In cookie order, oldest request first.
    std::vector<std::pair<uint32_t, RefObj::Ptr<RequestTracker>>> ordered(std::make_move_iterator(trackers.begin()),
                                                                          std::make_move_iterator(trackers.end()));
    trackers.clear();
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [cookie, tracker] : ordered) tracker->onClientDisconnected();
}

}  // namespace UCC::UI
