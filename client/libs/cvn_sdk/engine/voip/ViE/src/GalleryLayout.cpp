/*
 * Shows the stack of presenters page by page: the relay's stack gives the order, and m_uOffset
 * with capacity gives the window that update() cuts out and hands back to the relay as a chain.
 * Joins, departures, rewinds and setup() first change the stack or the window and then end in
 * update(), so the chain follows them. m_uRewindStep remembers whether the last move was a whole
 * page or some positions, which decides how the window is cut. Free places hold 0.
 */
#include "cvn_vie/GalleryLayout.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <vector>

namespace vz::ViE {

namespace {

constexpr uint32_t kInitialPageSize = 25;

bool sendsVideo(const PresentersRelay::Participant* participant) {
    return participant != nullptr && participant->hasMedia(VoIPTypes::MT_Video, true);
}

}  // namespace

GalleryLayout::GalleryLayout(PresentersRelay& relay) : Layout(relay, kInitialPageSize) {}

bool GalleryLayout::isParticipantSuitable(uint32_t id) const { return m_relay.findParticipant(id) != nullptr; }

void GalleryLayout::update() {
    Chain next;
    next.viewLayout = m_relay.getViewLayout();
    next.sessionID = sessionID();
    next.rewinding = m_relay.isRewinding();

    const std::vector<uint32_t> all = stack().snapshot(0, 0);
    const size_t n = all.size();
    const size_t pageSize = capacity;
    // After a turn by a whole page the window is clamped to the end of the stack, while other
    // steps let it wrap. With 30 entries and pages of 25, offset 25 shows indexes 5 to 29; with 7
    // entries, pages of 4 and a step of 1, offset 5 shows 5, 6, 0 and 1.
    if (m_uRewindStep == capacity) {
        // The last page is always full: it is taken from the end of the stack.
        const size_t start = n > pageSize && m_uOffset + pageSize > n ? n - pageSize : m_uOffset;
        for (size_t i = start; i < n && next.items.size() < pageSize; ++i) next.pushItem(all[i]);
    } else if (n > 0) {
        // An offset past a stack that has shrunk wraps round rather than reading past the snapshot.
        const size_t limit = std::min(n, pageSize);
        for (size_t i = 0; i < limit; ++i) next.pushItem(all[(m_uOffset + i) % n]);
    }
    while (next.items.size() < pageSize) next.pushItem(0);

    chain = next;
    m_relay.onLayoutChainChanged(chain);
}

void GalleryLayout::reorder(uint32_t streams) {
    Stack& presenters = stack();

    // Speakers by falling score, then the silent cached participants, then the rest, each in former order.
    std::vector<uint32_t> remaining = presenters.snapshot(0, 0);
    // Each pass takes the lowest speechLevel left, so pushing speakers to the front one after
    // another puts the loudest first. Levels A=3, B=0, C=7 are taken as B, A, C and end up as C,
    // A, B. IDs the relay does not know wait until nothing else remains.
    while (!remaining.empty()) {
        auto pick = remaining.end();
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            const Participant* candidate = m_relay.findParticipant(*it);
            if (candidate == nullptr) continue;
            if (pick == remaining.end() || candidate->speechLevel < m_relay.findParticipant(*pick)->speechLevel)
                pick = it;
        }
        if (pick == remaining.end()) {
            presenters.pushBack(remaining.front());
            remaining.erase(remaining.begin());
            continue;
        }
        if (m_relay.findParticipant(*pick)->speechLevel == 0) {
            presenters.pushBack(*pick);
        } else {
            presenters.pushFront(*pick);
        }
        remaining.erase(pick);
    }

    // Camera senders lead, in their former order.
    const std::vector<uint32_t> order = presenters.snapshot(0, 0);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (sendsVideo(m_relay.findParticipant(*it))) presenters.pushFront(*it);

    const int ownIndex = presenters.index(sessionID());
    // With 4 streams, an own index of 4 is the first one off the opening page, so the own session
    // moves to the front while capturing is on.
    if (m_relay.isCapturingEnabled() && ownIndex >= 0 && uint32_t(ownIndex) >= streams)
        presenters.pushFront(sessionID());
}

bool GalleryLayout::setup(bool, uint32_t streams, bool, bool force) {
    if (!configured || force) reorder(streams);
    configured = true;
    if (streams != capacity || force) {
        capacity = streams;
        places.resize(streams);
        m_uOffset = 0;
        m_uRewindStep = 0;
    }
    update();
    return true;
}

void GalleryLayout::onParticipantJoined(uint32_t id) {
    Stack& presenters = stack();
    if (!isParticipantSuitable(id)) {
        presenters.pop(id);
        update();
        return;
    }
    if (!presenters.exists(id)) presenters.pushBack(id);
    if (capacity != 0 && sendsVideo(m_relay.findParticipant(id))) {
        // A camera sender trades places with the first participant without video on an earlier
        // page. With pages of 4, a sender at index 9 is on page 2 and can take index 2 on page 0.
        const uint32_t page = uint32_t(presenters.index(id)) / capacity;
        for (uint32_t other : presenters.snapshot(0, 0)) {
            const Participant* participant = m_relay.findParticipant(other);
            if (participant == nullptr || sendsVideo(participant)) continue;
            if (uint32_t(presenters.index(other)) / capacity < page) {
                presenters.swap(id, other);
                break;
            }
        }
    }
    update();
}

void GalleryLayout::onParticipantLeft(uint32_t id) {
    Stack& presenters = stack();
    const size_t size = presenters.size();
    const size_t pages = capacity == 0 ? 0 : size / capacity + (size % capacity != 0 ? 1 : 0);
    // With two pages or more, the last other entry fills the gap and the rest keep their places:
    // with pages of 4, the stack 1 to 6 without 2 becomes 1, 6, 3, 4, 5. On a single page the
    // entries close up.
    if (pages >= 2) {
        const std::vector<uint32_t> all = presenters.snapshot(0, 0);
        const auto last = std::find_if(all.rbegin(), all.rend(), [id](uint32_t other) { return other != id; });
        if (last == all.rend()) {
            LOGF(Log::EVT, "There's no candidate to replace session(%u)", id);
            presenters.pop(id);
        } else {
            LOGF(Log::EVT, "Replacing session(%u) with session(%u)", id, *last);
            if (!presenters.replace(id, *last)) presenters.pop(id);
        }
    } else {
        presenters.pop(id);
    }
    if (m_uOffset >= presenters.size()) m_uOffset = 0;
    update();
}

void GalleryLayout::onRewind(RewindDirection direction, uint32_t positions) {
    m_uRewindStep = positions;
    const uint32_t size = uint32_t(stack().size());
    if (positions == capacity) {
        // A page size of 0 has no pages to turn.
        if (capacity != 0) {
            const int current = int(m_uOffset / capacity);
            const int pages = int(size / capacity + (size % capacity != 0 ? 1 : 0));
            LOGF(Log::EVT, "Current page is %d out of %d", current, pages);
            int page = direction == RD_Forward ? current + 1 : current - 1;
            if (page < 0) page = pages - 1;
            if (page >= pages) page = 0;
            // An empty stack has 0 pages, so going back still gives -1 after the wrap above; this
            // brings it to 0.
            if (page < 0) page = 0;
            LOGF(Log::EVT, "Rewinded page is %d", page);
            m_uOffset = uint32_t(page) * capacity;
        }
    } else if (size != 0) {
        const uint32_t k = positions % size;
        if (direction == RD_Forward) {
            m_uOffset = (m_uOffset + k) % size;
        } else {
            // Signed, because the step may go below zero: offset 2 back by 3 in a stack of 7 gives
            // -1, which becomes 6.
            const int64_t moved = int64_t(m_uOffset) - int64_t(k);
            m_uOffset = uint32_t(moved < 0 ? moved + size : moved);
        }
    }
    update();
}

}  // namespace vz::ViE
