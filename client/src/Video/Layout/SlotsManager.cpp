/*
 * Owns the slots and rebuilds the layout at each presenters chain update. The chain becomes one
 * ordered queue of entries, and mode, sharing, lock and sidebar decide which go to main, preview
 * and grid. createSlotsLayout then turns the streams into pooled slots, stores them in the shared
 * State as raw pointers and clears the slots left without a role. The State must outlive this
 * object, whose destructor still writes to it.
 */
#include "Video/Layout/SlotsManager.h"

#include "Video/Layout/State.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Video {

namespace {

// Indexes 25 and 26 have to match the order in which setup appends the last two slots.
constexpr size_t kSelfIndex = Slot::kReceiveStreams;
constexpr size_t kShareIndex = Slot::kReceiveStreams + 1;

bool hasStreamAndAttendee(const SlotInfo& info) { return info.streamId >= 0 && info.attendeeId.value() != 0; }

}  // namespace

SlotsManager::SlotsManager(State& state) : m_state(state) { setup(); }

SlotsManager::~SlotsManager() {
    LOGS(Log::INF, "[video] SlotsManager dtor");
    cleanup();
}

void SlotsManager::setup() {
    m_slots.reserve(kSlotCount);
    for (int i = 0; i < Slot::kReceiveStreams; ++i) m_slots.push_back(std::make_shared<Slot>(i));
    m_slots.push_back(std::make_shared<Slot>(Slot::kSelfViewStream));
    m_slots.push_back(std::make_shared<Slot>(Slot::kScreenShareStream));
}

void SlotsManager::cleanup() {
    // The state's raw pointers go first, so none is left pointing at a slot that the pool is about
    // to release. A second run, as from the destructor after an explicit call, finds nothing to
    // do.
    m_state.main_slot = nullptr;
    m_state.preview_slot = nullptr;
    m_state.grid.clear();
    // Slots still shared out outlive the pool: they keep only their stream.
    for (const auto& slot : m_slots) {
        slot->clearAttendee();
        slot->setLayoutRole(Slot::LayoutRole::None);
        slot->blackScreen = false;
    }
    m_slots.clear();
}

std::shared_ptr<Slot> SlotsManager::share(const Slot* slot) const {
    CVN_DCHECK_MAIN_THREAD();
    // Compares addresses without dereferencing the argument, so null or a foreign slot just finds
    // no match.
    const auto it = std::find_if(m_slots.begin(), m_slots.end(), [slot](const auto& s) { return s.get() == slot; });
    return it == m_slots.end() ? nullptr : *it;
}

Slot* SlotsManager::getSlot(int streamId) const {
    CVN_DCHECK_MAIN_THREAD();
    // Starts at a value past the end, meaning no match. Stream 256 gives index 25 and 300 gives
    // 26, while 25 stays at 27 and is refused. The size check also refuses every stream once the
    // pool is emptied.
    size_t index = kSlotCount;
    if (streamId >= 0 && streamId < Slot::kReceiveStreams) index = static_cast<size_t>(streamId);
    if (streamId == Slot::kSelfViewStream) index = kSelfIndex;
    if (streamId == Slot::kScreenShareStream) index = kShareIndex;
    if (index >= m_slots.size()) {
        LOGF(Log::WRN, "[video] Requested slot with wrong stream_id: %d", streamId);
        return nullptr;
    }
    return m_slots[index].get();
}

void SlotsManager::presentersChainUpdate(const std::vector<unsigned>& chain, unsigned count, bool fill) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[video] Presenters chain updated.");
    const bool gallery = m_state.mode == ViewMode::Gallery;
    std::list<SlotInfo> entries;
    if ((m_state.mode == ViewMode::ActiveSpeaker || m_state.mode == ViewMode::Compact) && m_state.screen_sharing)
        entries.push_back({Slot::kScreenShareStream, m_state.sharing_presenter});
    // The position in the chain is the stream number, so zeros are skipped without renumbering:
    // {11, 0, 12} gives streams 0 and 2.
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i] != 0) entries.push_back({static_cast<int>(i), rz::types::SessionId(chain[i])});
    if (fill && entries.size() < count) {
        const size_t wanted = count - entries.size();
        for (size_t j = chain.size(); j < wanted && j < static_cast<size_t>(Slot::kReceiveStreams); ++j)
            entries.push_back({static_cast<int>(j), rz::types::SessionId()});
    }

    SlotInfo main;
    SlotInfo preview;
    std::list<SlotInfo> grid;
    // With no entries left the target keeps stream -1, which createSlotsLayout later places as no
    // slot.
    const auto take = [&](SlotInfo& into) {
        if (entries.empty()) return;
        into = entries.front();
        entries.pop_front();
    };
    if (gallery) {
        grid = std::move(entries);
    } else if (m_state.screen_sharing) {
        SlotInfo share;
        take(share);
        const bool strip = !m_state.sidebar_closed && m_state.asSidebarCouldBeVisible();
        // A locked presenter takes main and pushes the share into the preview. Otherwise the share
        // has main, and the first presenter needs the preview only when no strip will show them.
        // With a lock, a strip and the chain {11, 12}, main is stream 0, the preview 300 and the
        // grid stream 1.
        if (m_state.presenter_locked) {
            preview = share;
            take(main);
        } else {
            main = share;
            if (!strip) take(preview);
        }
        if (strip) grid = std::move(entries);
        // Main must not stay empty while the preview has someone: a lock with an empty chain moves
        // the share back to main.
        if (!hasStreamAndAttendee(main) && hasStreamAndAttendee(preview)) {
            main = preview;
            preview = SlotInfo();
        }
    } else if (!entries.empty()) {
        take(main);
        // A single remaining entry makes no grid even with the sidebar open. With {11, 12} main
        // shows 11, and the preview is decided below; with three entries the last two form the
        // grid.
        if (!m_state.sidebar_closed && entries.size() != 1) {
            grid = std::move(entries);
        } else {
            const auto self = m_state.getSelfId();
            const bool selfLocked = m_state.locked_presenter.value() != 0 && m_state.locked_presenter == self;
            if (m_state.self_video && !selfLocked) {
                preview = {Slot::kSelfViewStream, self};
            } else if (selfLocked) {
                // When the local attendee is the locked one, the preview takes the next entry
                // instead of the self view.
                take(preview);
            }
        }
    }
    createSlotsLayout(main, grid, preview);
}

void SlotsManager::createSlotsLayout(const SlotInfo& main, const std::list<SlotInfo>& grid, const SlotInfo& preview) {
    CVN_DCHECK_MAIN_THREAD();
    // Has to run while the state still points at the old layout; a slot that is not placed again
    // then keeps no role and is cleaned below.
    m_state.eachSlot([](Slot* s) { s->setLayoutRole(Slot::LayoutRole::None); });
    const auto place = [&](const SlotInfo& info, Slot::LayoutRole role) -> Slot* {
        Slot* slot = info.streamId >= 0 ? getSlot(info.streamId) : nullptr;
        if (!slot) return nullptr;
        slot->setAttendee(info.attendeeId);
        slot->setLayoutRole(role);
        return slot;
    };
    m_state.main_slot = place(main, Slot::LayoutRole::Main);
    m_state.grid.clear();
    for (const SlotInfo& info : grid)
        if (Slot* slot = place(info, Slot::LayoutRole::Grid)) m_state.grid.push_back(slot);
    m_state.preview_slot = place(preview, Slot::LayoutRole::Preview);
    // Reads the grid, so it comes after the grid has been filled.
    m_state.has_more_slots = m_state.calcHasMoreSlots();
    cleanNotInLayoutSlots();
}

void SlotsManager::cleanNotInLayoutSlots() {
    CVN_DCHECK_MAIN_THREAD();
    const auto clean = [](Slot& s) {
        // Clearing also resets the id, so an attendee who returns to this slot is looked up
        // afresh.
        if (!s.isInLayout()) s.clearAttendee();
    };
    for (int i = 0; i < Slot::kReceiveStreams; ++i) clean(*m_slots[static_cast<size_t>(i)]);
    if (m_slots.size() == kSlotCount) {
        clean(*m_slots[kShareIndex]);
        clean(*m_slots[kSelfIndex]);
    }
}

}  // namespace Video
