/*
 * Keeps an array of places, with the main presenter at index 0 and side presenters from index 1
 * up, and publishes the result to the relay as a chain of ids. Speaker, join, leave and selection
 * events adjust the speaker ids or the presenters stack, then run update(), which refreshes the
 * places, fills gaps and builds the chain. A timer moves a settled top speaker into a side place,
 * and rewinding pages stack entries through the side places. Building a chain also pushes the
 * shown ids back to the front of the stack, so the stack and the places influence each other on
 * every pass.
 */
#include "cvn_vie/SidebarLayout.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <string>

namespace vz::ViE {

namespace {

constexpr uint32_t kSidebarPlaces = 6;
constexpr uint32_t kMaxStreams = 25;
constexpr int kSwitchAfterChangeMs = 3000;
constexpr int kSwitchRetryMs = 2000;
constexpr int kMaxRewindPlaces = 24;

bool videoOn(const SessionRecords::Participant& participant) { return participant.hasMedia(VoIPTypes::MT_Video, true); }

std::string idsText(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) text += "[" + std::to_string(id) + "]";
    return text;
}

}  // namespace

SidebarLayout::SidebarLayout(PresentersRelay& relay) : Layout(relay, kSidebarPlaces) {}

// An unknown id is refused in both modes. The relay's primary presenter qualifies only in discard
// mode, where it may take a side place like anyone else.
bool SidebarLayout::isParticipantSuitable(uint32_t id) const {
    if (m_relay.findParticipant(id) == nullptr) return false;
    return primaryDiscard || id != m_relay.primaryPresenter();
}

// The search starts at 1, so a hit in the main place does not count. Id 0 is rejected first
// because empty places would otherwise be a match for it. Callers test for a result above 0.
int SidebarLayout::sidePlace(uint32_t id) const {
    if (id == 0) return -1;
    for (size_t k = 1; k < places.size(); ++k)
        if (places[k].id == id) return int(k);
    return -1;
}

int SidebarLayout::firstEmptySidePlace() const {
    for (size_t k = 1; k < places.size(); ++k)
        if (places[k].isNull()) return int(k);
    return -1;
}

// Picks the lowest orderID among places the relay does not report as selected, or -1 if all are
// pinned. With orderIDs 7, 4 and 9 in places 1 to 3 and place 2 pinned, the result is place 1.
// Empty places are not skipped here, so callers look for an empty place first.
int SidebarLayout::oldestUnpinnedSidePlace() const {
    int best = -1;
    for (size_t k = 1; k < places.size(); ++k) {
        if (m_relay.participantSelected(uint32_t(k), places[k].id)) continue;
        if (best < 0 || places[k].orderID < places[size_t(best)].orderID) best = int(k);
    }
    return best;
}

// The new item is built before the assignment, so callers can pass places[k] itself to rebuild an
// item in its own place.
void SidebarLayout::give(size_t place, const Participant& participant) {
    places[place] = PresentersRelay::ChainItem(participant);
}

PresentersRelay::ChainItem SidebarLayout::findChainItem(uint32_t id) const {
    const int k = sidePlace(id);
    return k < 0 ? PresentersRelay::ChainItem() : places[size_t(k)];
}

uint32_t SidebarLayout::primarySelection() const {
    const auto& selections = m_relay.selections();
    const auto it = selections.find(0);
    return it == selections.end() ? 0 : it->second;
}

// A selection for index 0 wins over the active speaker. If the selected participant cannot be
// found, the active speaker is used, and failing that an empty Participant.
SidebarLayout::Participant SidebarLayout::primaryPresenter() const {
    if (const Participant* selected = m_relay.findParticipant(primarySelection())) return *selected;
    if (const Participant* active = m_relay.findParticipant(activeSpeaker)) return *active;
    return Participant();
}

// Orders side candidates as those with video, then those with a nonzero speakerRank, then the
// rest, and cuts the list at capacity. The stable sort keeps the participants' iteration order for
// equal ranks. Outside discard mode the active speaker is left out, but a presenter pinned to the
// main place can still be in the list, so fillChain checks for it again.
std::vector<SidebarLayout::Participant> SidebarLayout::candidates() const {
    std::vector<Participant> video;
    std::vector<Participant> ranked;
    std::vector<Participant> rest;
    for (const auto& [id, participant] : participants()) {
        if (id == activeSpeaker && !primaryDiscard) continue;
        if (videoOn(participant)) {
            video.push_back(participant);
        } else if (participant.speakerRank != 0) {
            ranked.push_back(participant);
        } else {
            rest.push_back(participant);
        }
    }
    const auto byRank = [](const Participant& a, const Participant& b) { return a.speakerRank > b.speakerRank; };
    std::stable_sort(video.begin(), video.end(), byRank);
    std::stable_sort(ranked.begin(), ranked.end(), byRank);
    std::stable_sort(rest.begin(), rest.end(), byRank);
    std::vector<Participant> result;
    for (const auto* group : {&video, &ranked, &rest})
        for (const Participant& participant : *group) {
            if (result.size() >= capacity) return result;
            result.push_back(participant);
        }
    return result;
}

// Returns false when nothing would change. That shortcut needs discard mode to be off both before
// and after the call, because with discard on, capacity can differ from streams by one.
bool SidebarLayout::setup(bool relayout, uint32_t streams, bool discard, bool force) {
    if (configured && !force && capacity == streams && !primaryDiscard && !discard) return false;
    m_relay.stopRewinding();
    rewindHead = -1;
    rewindDirection = -1;

    if (discard != primaryDiscard) {
        primaryDiscard = discard;
        if (discard) {
            // primaryDiscard is already set here, so this test passes for the primary too. It also
            // proves that the participant exists before the pointer is dereferenced below.
            if (isParticipantSuitable(activeSpeaker)) {
                stack().pushFront(activeSpeaker);
                insertPrimary(*m_relay.findParticipant(activeSpeaker), candidates(), false);
            }
        } else {
            // Leaving discard mode returns the speaker to the main place, so it must no longer
            // wait in the stack for a side place.
            stack().pop(activeSpeaker);
        }
    }

    bool resized = false;
    if (!(capacity == streams && !primaryDiscard)) {
        // In discard mode an extra place makes up for index 0, which the chain then reports as 0.
        // Six streams give 7 places, of which 6 are side places; at 25 streams nothing is added.
        capacity = streams + (primaryDiscard && streams < kMaxStreams ? 1 : 0);
        places.resize(capacity);
        resized = true;
    }
    if (relayout || !configured) initChainItems();

    // update() restarts the countdown, so the value is saved and put back. A layout change thus
    // does not delay the next speaker check.
    const int countdown = switchCountdown;
    if (resized || !primaryDiscard) {
        update();
    } else {
        updatePresentersChain();
    }
    switchCountdown = countdown;
    configured = true;
    return true;
}

// Reloads the side places from the front of the stack and empties those left over. The own session
// is brought forward only on the call that first sees capturing switched on, which is why the last
// state is kept in capturing.
void SidebarLayout::initChainItems() {
    const bool capture = m_relay.isCapturingEnabled();
    const bool started = capture != capturing && capture;
    capturing = capture;

    // Number of ids to read from the stack. Six places without discard give 5; seven places with
    // discard also give 5, leaving the last side place to be filled by fillChain.
    uint32_t k = capacity < 2 ? capacity : capacity - 1;
    if (k >= 2 && primaryDiscard) --k;

    const uint32_t own = sessionID();
    Stack& presenters = stack();
    if (k != 0 && started && sidePlace(own) < 0 && presenters.size() != 0 && presenters.exists(own)) {
        // The front id goes to the back and the own session takes the front, so the snapshot below
        // starts with the own session.
        presenters.pushBack(presenters.snapshot(0, 1).front());
        presenters.pushFront(own);
    }

    const std::vector<uint32_t> ids = k == 0 ? std::vector<uint32_t>() : presenters.snapshot(0, k);
    size_t next = 0;
    for (size_t place = 1; place < places.size(); ++place) {
        if (next >= ids.size()) {
            places[place] = PresentersRelay::ChainItem();
            continue;
        }
        if (const Participant* participant = m_relay.findParticipant(ids[next])) give(place, *participant);
        ++next;
    }

    if (started) {
        const int ownPlace = sidePlace(own);
        if (ownPlace > 0) give(size_t(ownPlace), places[size_t(ownPlace)]);
    }
}

// The participants are refreshed before anything is derived from them. Existing side places are
// then brought up to date, the previous speaker is placed, and only after that do candidates fill
// the gaps, so people already shown keep their places where possible.
void SidebarLayout::update() {
    m_relay.updateParticipants();
    const Participant primary = primaryPresenter();
    const std::vector<Participant> others = candidates();
    if (!places.empty()) give(0, primary);

    if (others.empty()) {
        clearChain();
    } else {
        updateChain();
        const Participant* previous = previousSpeaker != 0 ? m_relay.findParticipant(previousSpeaker) : nullptr;
        // The own session is not brought back as previous speaker while it is not capturing.
        if (previous != nullptr && previous->id == sessionID() && !m_relay.isCapturingEnabled()) previous = nullptr;

        const int primaryPlace = sidePlace(primary.id);
        if (primaryPlace > 0) {
            // The previous speaker takes over the side place the new primary held. If A sits in
            // place 1 and becomes primary after C, and C has no side place, C goes into place 1
            // and the others stay put.
            if (previous != nullptr && sidePlace(previous->id) < 0) {
                give(size_t(primaryPlace), *previous);
                if (previous->id == sessionID()) give(size_t(primaryPlace), *previous);
            } else {
                places[size_t(primaryPlace)] = PresentersRelay::ChainItem();
                if (previous != nullptr) insertParticipant(*previous, false);
            }
        } else if (previous != nullptr) {
            insertParticipant(*previous, false);
        }
        fillChain(primary, others);
    }

    chain = buildPresentersChain(primary, others);
    resetAsSwitching();
    m_relay.onLayoutChainChanged(chain);
}

// Republishes the chain without refilling the places. Rewinding relies on this, since update()
// could put candidates and the previous speaker over the page just written.
void SidebarLayout::updatePresentersChain() {
    m_relay.updateParticipants();
    chain = buildPresentersChain(primaryPresenter(), candidates());
    resetAsSwitching();
    m_relay.onLayoutChainChanged(chain);
}

// Drops participants who are gone, refreshes the data of the others, and then moves selected
// participants to their chosen index.
void SidebarLayout::updateChain() {
    for (size_t k = 1; k < places.size(); ++k) {
        if (places[k].isNull()) continue;
        const Participant* current = m_relay.findParticipant(places[k].id);
        if (current == nullptr) {
            places[k] = PresentersRelay::ChainItem();
            continue;
        }
        // The order is carried across the copy so that a data refresh does not change which place
        // counts as oldest.
        const uint32_t order = places[k].orderID;
        static_cast<Participant&>(places[k]) = *current;
        places[k].orderID = order;
    }

    for (const auto& [index, id] : m_relay.selections()) {
        const Participant* selected = m_relay.findParticipant(id);
        if (selected == nullptr || index >= places.size()) continue;
        const int holder = sidePlace(id);
        // The selected participant swaps with whoever holds the target. If B is in place 3 and is
        // selected for place 1, the occupant of place 1 moves to place 3 with that place's order,
        // and B takes place 1. The copy must come before give(), which overwrites the target.
        if (holder > 0) {
            const uint32_t order = places[size_t(holder)].orderID;
            static_cast<Participant&>(places[size_t(holder)]) = places[index];
            places[size_t(holder)].orderID = order;
        }
        give(index, *selected);
    }
}

void SidebarLayout::fillChain(const Participant& primary, const Candidates& others) {
    if (others.empty() && activeSpeaker == sessionID() && primarySelection() != sessionID()) return;
    for (const Participant& candidate : others) {
        if (candidate.id == 0 || sidePlace(candidate.id) > 0) continue;
        // The primary is already shown in the main place unless discard mode is on.
        if (candidate.id == primary.id && !primaryDiscard) continue;
        const int empty = firstEmptySidePlace();
        if (empty > 0) give(size_t(empty), candidate);
    }
    const int primaryPlace = sidePlace(primary.id);
    if (primaryPlace > 0) give(size_t(primaryPlace), places[size_t(primaryPlace)]);
}

void SidebarLayout::clearChain() {
    for (size_t k = 1; k < places.size(); ++k) places[k] = PresentersRelay::ChainItem();
}

// Puts the primary among the side places: an existing entry is refreshed, otherwise an empty place
// is used, otherwise the oldest unpinned one. If all are pinned, nothing is placed. The own
// session is only refreshed where it already sits and gains no new place here.
void SidebarLayout::insertPrimary(const Participant& primary, const Candidates& others, bool notify) {
    if (sidePlace(primary.id) > 0 || primary.id == sessionID()) {
        for (size_t k = 1; k < places.size(); ++k)
            if (primary.id != 0 && places[k].id == primary.id) give(k, primary);
    } else if (const int empty = firstEmptySidePlace(); empty > 0) {
        give(size_t(empty), primary);
    } else if (const int oldest = oldestUnpinnedSidePlace(); oldest > 0) {
        give(size_t(oldest), primary);
    }
    if (!notify) return;
    chain = buildPresentersChain(primary, others);
    m_relay.onLayoutChainChanged(chain);
}

// Replaces the oldest unpinned side place and returns true only if it did so. It declines while an
// empty place exists, leaving that to fillChain, and for anyone already shown at the side,
// selected, or primary.
bool SidebarLayout::insertParticipant(const Participant& target, bool notify) {
    if (firstEmptySidePlace() > 0 || sidePlace(target.id) > 0 || m_relay.hasSelectedParticipant(target.id) ||
        target.id == primaryPresenter().id)
        return false;
    const int oldest = oldestUnpinnedSidePlace();
    if (oldest < 0) return false;
    give(size_t(oldest), target);
    if (notify) {
        chain = buildPresentersChain(primaryPresenter(), candidates());
        m_relay.onLayoutChainChanged(chain);
    }
    return true;
}

// More than a builder: it can change places for a substitute, and it reorders the stack. It also
// reads substituteID from the current chain, so callers assign the result to chain only after it
// returns.
PresentersRelay::Chain SidebarLayout::buildPresentersChain(const Participant& primary, const Candidates& others) {
    Chain next;
    next.viewLayout = m_relay.getViewLayout();
    next.sessionID = sessionID();
    next.primaryID = activeSpeaker;
    if (const Participant* selected = m_relay.findParticipant(primarySelection())) next.primaryID = selected->id;
    next.primaryDiscard = primaryDiscard;
    next.rewinding = m_relay.isRewinding();

    const uint32_t own = sessionID();
    if (activeSpeaker == own && primarySelection() != own && !others.empty() &&
        !others.front().hasMedia(VoIPTypes::MT_Video, false))
        next.substituteID = chain.substituteID != 0 ? chain.substituteID : others.front().id;

    if (next.substituteID != 0 && others.size() <= 1) {
        if (primaryDiscard) {
            if (places.size() > 1) places[1].id = next.substituteID;
        } else {
            clearChain();
        }
    }

    // The main entry carries an id only when the primary is pinned and discard is off. Otherwise
    // it is 0, and primaryID tells who the primary is.
    if (!places.empty()) next.pushItem(m_relay.participantSelected(0, primary.id) && !primaryDiscard ? primary.id : 0);
    for (size_t k = 1; k < places.size(); ++k) {
        const bool primaryInFirst = k == 1 && next.substituteID == 0 && others.empty() && primaryDiscard;
        next.pushItem(primaryInFirst ? primary.id : places[k].id);
    }

    std::vector<uint32_t> shown;
    for (size_t k = 1; k < next.items.size(); ++k)
        if (next.items[k] != 0 && isParticipantSuitable(next.items[k])) shown.push_back(next.items[k]);

    // Rotates the shown ids to begin at the rewind head before they go back to the stack. With
    // 6,7,3,4,5 shown, a head of 2 and forward direction, the result is 3,4,5,6,7, so the ids
    // written last end up last. The head is clamped because empty places are missing from shown.
    if (rewindDirection >= 0 && rewindHead >= 0 && !shown.empty()) {
        const int count = int(shown.size());
        int position = std::min(rewindHead, count - 1);
        std::vector<uint32_t> rotated;
        for (int i = 0; i < count; ++i) {
            rotated.push_back(shown[size_t(position)]);
            position = rewindDirection == RD_Forward ? (position + 1) % count : (position + count - 1) % count;
        }
        shown = rotated;
    }

    LOGF(Log::EVT, "Presenters stack before chain update: %s", stack().toString().c_str());
    stack().pushFront(shown, rewindDirection != RD_Backward);
    LOGF(Log::EVT, "Presenters stack after chain update: %s", stack().toString().c_str());
    return next;
}

// A repeated id is ignored, since it would make the previous speaker equal to the active one. The
// outgoing speaker goes to the front of the stack, and the new one leaves it unless discard mode
// lets it use a side place.
void SidebarLayout::onActiveSpeakerChanged(uint32_t id) {
    if (id == activeSpeaker) return;
    previousSpeaker = activeSpeaker;
    activeSpeaker = id;
    if (isParticipantSuitable(previousSpeaker)) stack().pushFront(previousSpeaker);
    if (!primaryDiscard) stack().pop(id);
    LOGF(Log::EVT, "Presenters stack after primary presenter change(%u -> %u): %s", previousSpeaker, id,
         stack().toString().c_str());
    update();
}

void SidebarLayout::onParticipantJoined(uint32_t id) {
    if (isParticipantSuitable(id)) {
        // An id already in the stack keeps its position.
        if (!stack().exists(id)) stack().pushBack(id);
        if (id == sessionID()) initChainItems();
    } else if (stack().exists(id)) {
        stack().pop(id);
    }
    update();
}

void SidebarLayout::onParticipantLeft(uint32_t id) {
    if (id == activeSpeaker) {
        activeSpeaker = 0;
        previousSpeaker = 0;
    }
    if (id == previousSpeaker) previousSpeaker = 0;
    // buildPresentersChain carries the old substitute forward, so a departed one must be cleared
    // before update().
    if (id == chain.substituteID) chain.substituteID = 0;
    stack().pop(id);
    if (const int place = sidePlace(id); place > 0) {
        LOGF(Log::EVT, "Removing session(%u) from chain items", id);
        places[size_t(place)] = PresentersRelay::ChainItem();
    }
    update();
}

void SidebarLayout::onParticipantSelected(uint32_t index, uint32_t id) {
    // Pinning someone to the main place displaces the active speaker, who is recorded as previous
    // so that update() can offer a side place. The selection itself is read from the relay.
    if (index == 0 && id != 0) previousSpeaker = activeSpeaker;
    update();
}

// Returns true when it published a changed layout. Nothing happens until the countdown runs out or
// while rewinding, though elapsed time is still subtracted during a rewind.
bool SidebarLayout::onTimerEvent(int elapsed) {
    switchCountdown -= elapsed;
    if (switchCountdown > 0 || m_relay.isRewinding()) return false;

    m_relay.updateParticipants();
    const Participant* top = nullptr;
    for (const auto& entry : participants()) {
        const Participant& participant = entry.second;
        if (participant.speakerRank != 0 && (top == nullptr || participant.speakerRank > top->speakerRank))
            top = &participant;
    }
    if (top == nullptr) {
        postponeAsSwitching();
        return false;
    }
    const Participant speaker = *top;
    // With discard off and no pinned primary, only the own session continues past this point.
    if (!primaryDiscard && primarySelection() == 0 && speaker.id != sessionID()) {
        postponeAsSwitching();
        return false;
    }
    if (!topSpeaker.update(speaker, m_relay.nowUs())) {
        // The watch keeps its start: a speaker without video settles after five seconds of checks.
        postponeAsSwitching(true);
        return false;
    }
    const Participant primary = primaryPresenter();
    if (speaker.id == primary.id) {
        // An unpinned primary with no side place is offered one; a pinned or already placed
        // primary needs no change.
        if (primarySelection() == 0 && sidePlace(speaker.id) < 0) {
            insertPrimary(primary, candidates(), true);
            resetAsSwitching();
            return true;
        }
        postponeAsSwitching();
        return false;
    }
    if (insertParticipant(speaker, true)) {
        resetAsSwitching();
        return true;
    }
    postponeAsSwitching();
    return false;
}

// Shortens the wait to the retry interval. keepWatch lets topSpeaker observe the same speaker over
// several retries; the other postponements start it afresh.
void SidebarLayout::postponeAsSwitching(bool keepWatch) {
    switchCountdown = kSwitchRetryMs;
    if (!keepWatch) topSpeaker.reset();
}

void SidebarLayout::resetAsSwitching() {
    switchCountdown = kSwitchAfterChangeMs;
    topSpeaker.reset();
}

// The primary is read before the selections are cleared, because it may come from one of them.
// Pinning it keeps the main place steady while the side places are paged.
void SidebarLayout::onRewindStarted() {
    savedPrimarySelection = primarySelection();
    const uint32_t primary = primaryPresenter().id;
    m_relay.clearSelections();
    if (primary != 0) m_relay.select(0, primary);
}

// The head is a zero-based side index that wraps at both ends. With capacity 6 it runs from 0 to
// 4, for places 1 to 5. From -1, forward gives 0 and backward gives the last index.
void SidebarLayout::shiftRewindHead(RewindDirection direction) {
    const int last = std::max(int(capacity) - 2, 0);
    if (direction == RD_Forward) {
        rewindHead = rewindHead >= last ? 0 : rewindHead + 1;
    } else {
        rewindHead = rewindHead <= 0 ? last : rewindHead - 1;
    }
    LOGF(Log::EVT, "Shifted head to %d", rewindHead);
}

void SidebarLayout::onRewind(RewindDirection direction, uint32_t count) {
    const bool forward = direction == RD_Forward;
    stack().rewind(forward ? int(count) : -int(count));

    std::vector<uint32_t> ids = capacity < 2 ? std::vector<uint32_t>() : stack().snapshot(0, capacity - 1);
    LOGF(Log::EVT, "Full snapshot: %s", idsText(ids).c_str());
    // Keeps only the ids entering the view: the tail when going forward, the front when going
    // backward. With 3,4,5,6,7 and a count of 2, forward keeps 6 and 7, and backward keeps 3 and
    // 4.
    while (ids.size() > count) {
        if (forward) {
            ids.erase(ids.begin());
        } else {
            ids.pop_back();
        }
    }
    LOGF(Log::EVT, "Remained snapshot: %s", idsText(ids).c_str());

    if (rewindHead < 0 && rewindDirection < 0) {
        rewindHead = forward ? 0 : std::max(int(capacity) - 2, 0);
        LOGF(Log::EVT, "Rewind head is set to source#%d", rewindHead);
    } else if (int(direction) != rewindDirection) {
        shiftRewindHead(direction);
    }

    const size_t m = ids.size();
    // With fewer ids than requested steps, the head first advances by the remainder: a count of 5
    // with 3 ids moves it 2 steps.
    if (m != 0 && m < count) {
        const size_t offset = count % m;
        LOGF(Log::EVT, "Updating rewind head with offset of %zu", offset);
        for (size_t i = 0; i < offset; ++i) shiftRewindHead(direction);
    }
    for (size_t i = 0; i < m; ++i) {
        // Backward paging writes the ids from last to first, matching the head's movement. The
        // head advances even when a place is skipped.
        const uint32_t id = ids[forward ? i : m - 1 - i];
        const size_t place = size_t(rewindHead) + 1;
        if (rewindHead < kMaxRewindPlaces && place < places.size()) {
            if (const Participant* participant = m_relay.findParticipant(id)) {
                LOGF(Log::EVT, "Updating source#%d with session=%u", rewindHead, id);
                give(place, *participant);
            }
        }
        shiftRewindHead(direction);
    }

    // Stored only now because the reversal test above needs the old direction, while the chain
    // build below needs the new one.
    rewindDirection = int(direction);
    if (!places.empty()) give(0, places[0]);
    updatePresentersChain();
}

void SidebarLayout::onRewindStopped() {
    // Cleared so that update() does not put a speaker from before the rewind back into a side
    // place.
    previousSpeaker = 0;
    if (savedPrimarySelection != 0) {
        m_relay.select(0, savedPrimarySelection);
        savedPrimarySelection = 0;
    }
    update();
}

}  // namespace vz::ViE
