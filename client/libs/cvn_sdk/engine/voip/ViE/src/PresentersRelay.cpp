/*
 * Keeps the participants that may be shown, an ordered stack of IDs, and the layout that turns
 * both into a chain of places. onParticipantUpdated() fetches the current list, filters it,
 * compares it with the cache and passes departures and arrivals to the layout, whose chain comes
 * back through onLayoutChainChanged(). A change of view swaps the layout but keeps the stack, so
 * the order carries over. Rewinding is a timed state that runs out in onTimerEvent() and blocks
 * the selection of presenters. Stack takes its lock per operation, so a sequence of calls is not
 * atomic.
 */
#include "cvn_vie/PresentersRelay.h"

#include "cvn_vie/GalleryLayout.h"
#include "cvn_vie/SidebarLayout.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace vz::ViE {

namespace {

constexpr int kRewindWindowMs = 3000;
// Bits of the flags given to onConfModeChanged(). They combine: 5 hides those strictly muted by a
// moderator and keeps moderators alone.
constexpr int kFlagHideModeratorMuted = 1;
constexpr int kFlagHideQaMuted = 2;
constexpr int kFlagModeratorsOnly = 4;

int64_t systemClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool hasActiveVideo(const SessionRecords::Participant& participant) {
    return participant.hasMedia(VoIPTypes::MT_Video, true);
}

}  // namespace

// Chain

void PresentersRelay::Chain::pushItem(uint32_t id) {
    items.push_back(id);
    // ID 0 stands for an empty place, so zeros alone leave allNull as it is.
    if (id != 0) allNull = false;
}

int PresentersRelay::Chain::findItem(uint32_t id) const {
    for (size_t p = 1; p < items.size(); ++p)
        if (items[p] == id) return int(p);
    return -1;
}

uint32_t PresentersRelay::ChainItem::m_uLastOrderID = 0;

PresentersRelay::ChainItem::ChainItem(const Participant& participant)
    : Participant(participant), orderID(++m_uLastOrderID) {}

// Stack

void PresentersRelay::Stack::pushFront(uint32_t id) {
    if (id == 0) {
        LOGF(Log::FLT, "Attempt to add session with ID=0 to stack");
        return;
    }
    Utils::LockGuard guard(m_lock);
    // Removing first keeps the ID unique in the stack, so pushing a known ID moves it.
    m_items.remove(id);
    m_items.push_front(id);
}

void PresentersRelay::Stack::pushFront(const std::vector<uint32_t>& ids, bool keepOrder) {
    std::vector<uint32_t> order(ids);
    // Pushing one by one turns the order round: 1, 2, 3 would stand as 3, 2, 1. With keepOrder,
    // the reversed copy cancels that out.
    if (keepOrder) std::reverse(order.begin(), order.end());
    bool refused = false;
    {
        Utils::LockGuard guard(m_lock);
        for (uint32_t id : order) {
            if (id == 0) {
                refused = true;
                continue;
            }
            m_items.remove(id);
            m_items.push_front(id);
        }
    }
    if (refused) LOGF(Log::FLT, "Attempt to add sessions with ID=0 to stack");
}

void PresentersRelay::Stack::pushBack(uint32_t id) {
    Utils::LockGuard guard(m_lock);
    m_items.remove(id);
    m_items.push_back(id);
}

void PresentersRelay::Stack::pop(uint32_t id) {
    Utils::LockGuard guard(m_lock);
    const auto it = std::find(m_items.begin(), m_items.end(), id);
    if (it != m_items.end()) m_items.erase(it);
}

bool PresentersRelay::Stack::exists(uint32_t id) const {
    Utils::LockGuard guard(m_lock);
    return std::find(m_items.begin(), m_items.end(), id) != m_items.end();
}

int PresentersRelay::Stack::index(uint32_t id) const {
    Utils::LockGuard guard(m_lock);
    int position = 0;
    for (uint32_t item : m_items) {
        if (item == id) return position;
        ++position;
    }
    return -1;
}

// Puts newId in the place of oldId and removes its former place: replacing 2 by 4 in 1, 2, 3, 4
// gives 1, 4, 3. Both must be present and differ; otherwise the stack stays as it was and the
// result is false.
bool PresentersRelay::Stack::replace(uint32_t oldId, uint32_t newId) {
    Utils::LockGuard guard(m_lock);
    if (oldId == newId) return false;
    const auto oldIt = std::find(m_items.begin(), m_items.end(), oldId);
    const auto newIt = std::find(m_items.begin(), m_items.end(), newId);
    if (oldIt == m_items.end() || newIt == m_items.end()) return false;
    *oldIt = newId;
    m_items.erase(newIt);
    return true;
}

bool PresentersRelay::Stack::swap(uint32_t a, uint32_t b) {
    Utils::LockGuard guard(m_lock);
    if (a == b) return false;
    const auto aIt = std::find(m_items.begin(), m_items.end(), a);
    const auto bIt = std::find(m_items.begin(), m_items.end(), b);
    if (aIt == m_items.end() || bIt == m_items.end()) return false;
    std::swap(*aIt, *bIt);
    return true;
}

void PresentersRelay::Stack::rewind(int n) {
    Utils::LockGuard guard(m_lock);
    const size_t size = m_items.size();
    if (size == 0) return;
    // Full turns are dropped, and the 64-bit value keeps the absolute value of the lowest int in
    // range. From 1, 2, 3 a step of 1 gives 2, 3, 1 and a step of -1 gives 3, 1, 2.
    const size_t steps = size_t(std::abs(int64_t(n))) % size;
    for (size_t i = 0; i < steps; ++i) {
        if (n > 0) {
            m_items.push_back(m_items.front());
            m_items.pop_front();
        } else {
            m_items.push_front(m_items.back());
            m_items.pop_back();
        }
    }
}

// Copies up to limit IDs from offset on, wrapping at the end; limit 0 means the whole stack, and a
// negative offset counts from the back. With 5 entries, offset -1 and limit 2 give indexes 4 and
// 0. Being a copy, it lets callers change the stack while they walk through it.
std::vector<uint32_t> PresentersRelay::Stack::snapshot(int offset, uint32_t limit) const {
    Utils::LockGuard guard(m_lock);
    std::vector<uint32_t> result;
    const int64_t size = int64_t(m_items.size());
    if (size == 0) return result;
    int64_t start = int64_t(offset) % size;
    if (start < 0) start += size;
    const size_t wanted = limit == 0 ? size_t(size) : std::min<size_t>(limit, size_t(size));
    const std::vector<uint32_t> flat(m_items.begin(), m_items.end());
    for (size_t i = 0; i < wanted; ++i) result.push_back(flat[size_t((start + int64_t(i)) % size)]);
    return result;
}

std::list<uint32_t> PresentersRelay::Stack::items() const {
    Utils::LockGuard guard(m_lock);
    return m_items;
}

size_t PresentersRelay::Stack::size() const {
    Utils::LockGuard guard(m_lock);
    return m_items.size();
}

std::string PresentersRelay::Stack::toString() const {
    Utils::LockGuard guard(m_lock);
    if (m_items.empty()) return "[]";
    std::string text;
    for (uint32_t id : m_items) text += "[" + std::to_string(id) + "]";
    return text;
}

// TopSpeaker

bool PresentersRelay::TopSpeaker::update(const Participant& candidate, int64_t nowUs) {
    // The waiting time runs from the moment this ID became the candidate, so another ID starts it
    // again. A candidate with active video is accepted at once; one without has to stay for
    // 5,000,000 microseconds, which is five seconds. ID 0 is refused.
    if (candidate.id != participant.id) since = nowUs;
    participant = candidate;
    if (participant.id == 0) return false;
    if (hasActiveVideo(participant)) return true;
    return nowUs - since >= 5'000'000;
}

// Layout

PresentersRelay::Layout::Layout(PresentersRelay& relay, uint32_t capacity_)
    : m_relay(relay), places(capacity_), capacity(capacity_) {}

PresentersRelay::Layout::~Layout() = default;

uint32_t PresentersRelay::Layout::sessionID() const { return m_relay.m_uOwnSessionID; }

PresentersRelay::Stack& PresentersRelay::Layout::stack() { return m_relay.m_stack; }

const PresentersRelay::Stack& PresentersRelay::Layout::stack() const { return m_relay.m_stack; }

const PresentersRelay::Participants& PresentersRelay::Layout::participants() const { return m_relay.m_participants; }

// Reports a changed stack size once the outermost change is done.
class PresentersRelay::Observer {
public:
    // The size is taken at construction, so an Observer has to be declared before the first change
    // to the stack. The destructor reports with the view layout in force by then.
    explicit Observer(PresentersRelay& relay) : m_relay(relay), m_size(relay.m_stack.size()) {}
    ~Observer() {
        const size_t size = m_relay.m_stack.size();
        if (size != m_size) m_relay.onPresentersStackChanged(m_relay.m_eViewLayout, size);
    }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

private:
    PresentersRelay& m_relay;
    const size_t m_size;
};

// PresentersRelay

PresentersRelay::PresentersRelay(Clock clock, boost::asio::io_context* engineIo)
    : m_clock(clock ? std::move(clock) : Clock(systemClockUs)), m_engineIo(engineIo) {
    // Creates the first layout, as the other methods use m_pLayout without checking it.
    onViewLayoutChanged(Sidebar);
}

PresentersRelay::~PresentersRelay() = default;

const char* PresentersRelay::viewLayout2str(ViewLayout layout) {
    switch (int(layout)) {
        case Sidebar:
            return "Sidebar";
        case Gallery:
            return "Gallery";
        default:
            return "UNKNOWN";
    }
}

void PresentersRelay::onParticipantUpdated(uint32_t updated) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    Observer observer(*this);
    Participants fresh = getParticipants();

    // The own subconference is read before a filter can drop the own entry, since the sorting into
    // left and joined depends on it.
    const auto own = fresh.find(m_uOwnSessionID);
    if (own != fresh.end() && own->second.subConferenceId != m_ullSubConferenceID) {
        m_ullSubConferenceID = own->second.subConferenceId;
        LOGF(Log::EVT, "SubConferenceID is changed to %llu", (unsigned long long)m_ullSubConferenceID);
    }

    std::erase_if(fresh, [this](const auto& entry) {
        const Participant& p = entry.second;
        if (p.privateASD && !hasActiveVideo(p)) return true;
        return p.id != m_uOwnSessionID && p.inLobby;
    });

    if (m_iFlags != 0) {
        std::erase_if(fresh, [this](const auto& entry) {
            const Participant& p = entry.second;
            // The mute flags alone spare the own session, but with kFlagModeratorsOnly it has to
            // pass the same tests as the others.
            if (p.id == m_uOwnSessionID && !(m_iFlags & kFlagModeratorsOnly)) return false;
            return ((m_iFlags & kFlagHideModeratorMuted) && p.muteModerator == SessionRecords::MS_Strict) ||
                   ((m_iFlags & kFlagHideQaMuted) && p.muteQA == SessionRecords::MS_Strict) ||
                   ((m_iFlags & kFlagModeratorsOnly) && p.role != SessionRecords::RL_Moderator);
        });
    }

    if (m_eViewLayout == Sidebar && (m_iFlags & kFlagModeratorsOnly)) {
        const auto self = fresh.find(m_uOwnSessionID);
        if (self != fresh.end() && !hasActiveVideo(self->second)) {
            const bool primaryListed = fresh.count(m_uPrimaryPresenter) != 0;
            // Without video, the own session gives way when it is one of two entries and the
            // primary presenter is among them, or when it is the single entry and not the primary
            // itself.
            if ((fresh.size() == 2 && primaryListed) || (fresh.size() == 1 && !primaryListed)) fresh.erase(self);
        }
    }

    std::vector<uint32_t> left;
    std::vector<uint32_t> joined;
    if (updated != 0 && fresh.count(updated) == 0 && m_participants.count(updated) != 0) left.push_back(updated);

    Participants own_;
    for (const auto& [id, participant] : fresh) {
        const bool cached = m_participants.count(id) != 0;
        if (participant.subConferenceId == m_ullSubConferenceID) {
            // The updated participant counts as joined even when cached, so that the layout looks
            // again at, for instance, a camera just switched on. Someone in another subconference
            // counts as left if cached and is otherwise passed over.
            if (id == updated || !cached) joined.push_back(id);
            own_.emplace(id, participant);
        } else if (cached) {
            left.push_back(id);
        }
    }
    for (const auto& entry : m_participants)
        if (fresh.count(entry.first) == 0) left.push_back(entry.first);

    // The cache is replaced before the callbacks, because layouts look participants up through
    // findParticipant(). Departures go first, so that arrivals meet a stack without those who
    // left.
    m_participants = std::move(own_);
    for (uint32_t id : left) onParticipantLeft(id);
    for (uint32_t id : joined) onParticipantJoined(id);
}

void PresentersRelay::onParticipantJoined(uint32_t id) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    // With no primary presenter, the arrival becomes it. This enters onParticipantUpdated() again
    // from within its own loop; the cache is already the new one, so known IDs do not join twice,
    // and m_uPrimaryPresenter is set before the nested call, so this branch is not taken again for
    // them.
    if (m_uPrimaryPresenter == 0 && m_uOwnSessionID != 0) onPrimaryPresenterChanged(id);
    LOGF(Log::EVT, "Presenters stack before session(%u) joined: %s", id, m_stack.toString().c_str());
    m_pLayout->onParticipantJoined(id);
    LOGF(Log::EVT, "Presenters stack after session(%u) joined: %s", id, m_stack.toString().c_str());
}

void PresentersRelay::onParticipantLeft(uint32_t id) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    for (auto it = m_selected.begin(); it != m_selected.end(); ++it) {
        if (it->second == id) {
            m_selected.erase(it);
            break;
        }
    }
    LOGF(Log::EVT, "Presenters stack before session(%u) left: %s", id, m_stack.toString().c_str());
    m_pLayout->onParticipantLeft(id);
    LOGF(Log::EVT, "Presenters stack after session(%u) left: %s", id, m_stack.toString().c_str());
    if (id == m_uPrimaryPresenter) m_uPrimaryPresenter = 0;
}

void PresentersRelay::onPrimaryPresenterChanged(uint32_t id) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    Observer observer(*this);
    m_uPrimaryPresenter = id;
    // 0 names no single participant and asks for a comparison of the whole list.
    onParticipantUpdated(0);
    m_pLayout->onActiveSpeakerChanged(id);
}

// Refreshes rank and speech level of cached entries in place, which gives a later reorder current
// values. New or missing participants are left to onParticipantUpdated(), as they need the join
// and leave callbacks.
void PresentersRelay::updateParticipants() {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    const Participants fresh = getParticipants();
    for (const auto& [id, participant] : fresh) {
        const auto cached = m_participants.find(id);
        if (cached == m_participants.end()) continue;
        cached->second.speakerRank = participant.speakerRank;
        cached->second.speechLevel = participant.speechLevel;
    }
}

// Swaps the layout and keeps the stack. Rewinding has to end while the old layout is still in
// place, as that is the one to be told. IDs from the last chain then move to the front in their
// order, so the new view starts from what was shown. After that the stack is matched with what the
// new layout accepts, and last the layout hears of the primary presenter.
void PresentersRelay::onViewLayoutChanged(ViewLayout layout) {
    LOGF(Log::EVT, "Set %s view layout", viewLayout2str(layout));
    m_selected.clear();
    // Also reached from the constructor, on the creator's thread.
    endRewinding();
    LOGF(Log::EVT, "Presenters stack before view layout change: %s", m_stack.toString().c_str());

    std::vector<uint32_t> shown;
    for (uint32_t id : m_chain.items)
        if (id != 0 && m_participants.count(id) != 0) shown.push_back(id);
    if (!shown.empty()) m_stack.pushFront(shown, true);

    if (layout == Sidebar) {
        m_pLayout = std::make_shared<SidebarLayout>(*this);
    } else if (layout == Gallery) {
        m_pLayout = std::make_shared<GalleryLayout>(*this);
    }

    for (const auto& entry : m_participants) {
        if (!m_pLayout->isParticipantSuitable(entry.first)) {
            m_stack.pop(entry.first);
        } else if (!m_stack.exists(entry.first)) {
            m_stack.pushFront(entry.first);
        }
    }
    LOGF(Log::EVT, "Presenters stack after view layout change: %s", m_stack.toString().c_str());
    m_pLayout->onActiveSpeakerChanged(m_uPrimaryPresenter);
}

bool PresentersRelay::onConfModeChanged(ViewLayout layout, int flags, uint32_t streams, bool primaryDiscard,
                                        bool force) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    Observer observer(*this);
    bool changed = false;
    if (layout != m_eViewLayout || force) {
        changed = true;
        updateParticipants();
        if (layout != m_eViewLayout) {
            // Set before onParticipantUpdated(), whose filter reads the view. The callbacks of
            // that call still go to the former layout, which onViewLayoutChanged() replaces
            // afterwards.
            m_eViewLayout = layout;
            onParticipantUpdated(0);
            onViewLayoutChanged(layout);
        }
    }
    if (flags != m_iFlags) {
        m_iFlags = flags;
        onParticipantUpdated(0);
    }
    return m_pLayout->setup(changed, streams, primaryDiscard, force);
}

void PresentersRelay::onPresenterSelected(uint32_t position, uint32_t id) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (isRewinding()) {
        LOGF(Log::WRN, "Skip presenter(%u) selection because of rewinding", id);
        return;
    }
    if (m_eViewLayout == Gallery) {
        LOGF(Log::WRN, "Skip presenter(%u) selection because of gallery view layout", id);
        return;
    }
    // The same choice again changes nothing. ID 0 frees the position.
    if (participantSelected(position, id)) return;
    if (id == 0) {
        m_selected.erase(position);
    } else {
        m_selected[position] = id;
    }
    m_pLayout->onParticipantSelected(position, id);
}

void PresentersRelay::onRewind(RewindDirection direction, uint32_t positions) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    LOGF(Log::EVT, "Rewinding %s for %u positions", direction == RD_Backward ? "back" : "forward", positions);
    if (!isRewinding()) onRewindStarted();
    // A further rewind starts the three seconds anew, even while one is running.
    m_iRewindTimeLeft = kRewindWindowMs;
    LOGF(Log::EVT, "Presenters stack before rewinding: %s", m_stack.toString().c_str());
    m_pLayout->onRewind(direction, positions);
    LOGF(Log::EVT, "Presenters stack after rewinding: %s", m_stack.toString().c_str());
}

void PresentersRelay::onRewindStarted() {
    LOGF(Log::EVT, "Rewinding is started");
    m_iRewindTimeLeft = kRewindWindowMs;
    m_pLayout->onRewindStarted();
}

void PresentersRelay::onRewindStopped() {
    LOGF(Log::EVT, "Rewinding is stopped");
    // Zeroed before the layout is told, so that a chain built from there is no longer marked as
    // rewinding.
    m_iRewindTimeLeft = 0;
    m_selected.clear();
    m_pLayout->onRewindStopped();
    onRewindingEnded();
}

void PresentersRelay::stopRewinding() {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    endRewinding();
}

void PresentersRelay::endRewinding() {
    if (!isRewinding()) return;
    LOGF(Log::EVT, "Forcing stop of rewinding");
    onRewindStopped();
}

bool PresentersRelay::onTimerEvent(int ms) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    if (isRewinding()) {
        // Compared before the subtraction: with ticks of 1000 ms, 3000 falls to 2000 and 1000, and
        // the third tick ends the rewinding. The layout gets the tick in either case.
        const bool ends = ms >= m_iRewindTimeLeft;
        m_iRewindTimeLeft -= ms;
        if (ends) onRewindStopped();
    }
    return m_pLayout->onTimerEvent(ms);
}

void PresentersRelay::onLayoutChainChanged(const Chain& chain) {
    CVN_DCHECK_IO_THREAD(m_engineIo);
    // Kept so that onViewLayoutChanged() can carry the shown IDs over to the next layout.
    m_chain = chain;
    onPresentersChainChanged(m_eViewLayout, chain);
}

// Gives null for an unknown ID. The pointer reaches into the cache, so it must not be held across
// onParticipantUpdated(), which replaces the whole map.
const PresentersRelay::Participant* PresentersRelay::findParticipant(uint32_t id) const {
    const auto it = m_participants.find(id);
    return it == m_participants.end() ? nullptr : &it->second;
}

bool PresentersRelay::participantSelected(uint32_t position, uint32_t id) const {
    const auto it = m_selected.find(position);
    return it != m_selected.end() && it->second == id;
}

bool PresentersRelay::hasSelectedParticipant(uint32_t id) const {
    return std::any_of(m_selected.begin(), m_selected.end(), [id](const auto& e) { return e.second == id; });
}

}  // namespace vz::ViE
