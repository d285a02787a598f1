#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace UCC::UI {

RequestTrackersMap::RequestTrackersMap() = default;

RequestTrackersMap::~RequestTrackersMap() = default;

// Robin Hood probing: an entry never sits farther from its home slot than the one it passed. Cookies counting up
// sit at their homes, so a look-up ends at its first slot and a removal moves nothing.
size_t RequestTrackersMap::distance(size_t index) const {
    return (index - (m_slots[index].cookie & (m_slots.size() - 1))) & (m_slots.size() - 1);
}

size_t RequestTrackersMap::find(uint32_t cookie) const {
    if (m_slots.empty()) return kNone;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = cookie & mask, d = 0;; i = (i + 1) & mask, ++d) {
        const Slot& slot = m_slots[i];
        if (!slot.tracker || distance(i) < d) return kNone;
        if (slot.cookie == cookie) return i;
    }
}

void RequestTrackersMap::place(Slot entry) {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = entry.cookie & mask, d = 0;; i = (i + 1) & mask, ++d) {
        Slot& slot = m_slots[i];
        if (!slot.tracker) {
            slot = std::move(entry);
            return;
        }
        // The entry nearer its home gives way and goes on.
        if (const size_t resident = distance(i); resident < d) {
            std::swap(slot, entry);
            d = resident;
        }
    }
}

// The entries behind the freed slot that are not at their homes move one back.
void RequestTrackersMap::eraseAt(size_t index) {
    const size_t mask = m_slots.size() - 1;
    RefObj::Ptr<RequestTracker> dropped = std::move(m_slots[index].tracker);
    --m_count;
    size_t hole = index;
    for (size_t i = (hole + 1) & mask; m_slots[i].tracker && distance(i) != 0; i = (i + 1) & mask) {
        m_slots[hole] = std::move(m_slots[i]);
        hole = i;
    }
}

void RequestTrackersMap::grow() {
    std::vector<Slot> old(std::max<size_t>(64, m_slots.size() * 2));
    old.swap(m_slots);
    for (Slot& slot : old)
        if (slot.tracker) place(std::move(slot));
}

void RequestTrackersMap::putRequestTracker(RequestTracker* tracker) {
    RefObj::Ptr<RequestTracker> held(tracker);
    if (!held) return;
    const uint32_t cookie = held->cookie();
    if (const size_t at = find(cookie); at != kNone) {
        LOGF(Log::PNC, "UCC::UI Request Tracker for cookie %u was replaced", cookie);
        m_slots[at].tracker = std::move(held);
        return;
    }
    if ((m_count + 1) * 4 > m_slots.size() * 3) grow();
    place(Slot{cookie, std::move(held)});
    ++m_count;
}

void RequestTrackersMap::onStatus(uint32_t cookie, const UCC::ProgressStatus& status) {
    const size_t at = find(cookie);
    if (at == kNone) {
        LOGF(Log::WRN, "UCC::UI RequestTracker for cookie %u not found", cookie);
        return;
    }
    // The tracker's function may put or drop trackers: keep it alive and find its entry again afterwards.
    RefObj::Ptr<RequestTracker> tracker = m_slots[at].tracker;
    tracker->onStatus(status);
    if (status.status != UCC::ProgressStatus::Done && status.status != UCC::ProgressStatus::Failed) return;
    const size_t again = find(cookie);
    if (again != kNone && m_slots[again].tracker.get() == tracker.get()) eraseAt(again);
}

bool RequestTrackersMap::onMessage(uint32_t cookie, const MessageInfo& info) {
    const size_t at = find(cookie);
    if (at == kNone) return false;
    RefObj::Ptr<RequestTracker> tracker = m_slots[at].tracker;
    return tracker->onMessage(info);
}

void RequestTrackersMap::onClientDisconnected() {
    std::vector<Slot> slots = std::exchange(m_slots, {});
    m_count = 0;
    // In cookie order, oldest request first.
    std::vector<std::pair<uint32_t, RefObj::Ptr<RequestTracker>>> ordered;
    for (Slot& slot : slots)
        if (slot.tracker) ordered.emplace_back(slot.cookie, std::move(slot.tracker));
    slots.clear();
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [cookie, tracker] : ordered) tracker->onClientDisconnected();
}

}  // namespace UCC::UI
