/*
 * Decides which quality each view slot should get, from the layout, the mask of used slots and
 * explicit requests. update works through the slots with one clock reading, and a hold-down in
 * each slot keeps computed choices from changing too often. slotsState and slotState read back the
 * outcome.
 */
#include "cvn_vie/QualityController.h"

#include "cvn_voip_core/VoIPException.h"

#include <bitset>
#include <string>

namespace vz::ViE {

bool QualityController::Slot::update(FlowQuality::Type value, bool force, std::chrono::steady_clock::time_point now) {
    // An accepted call restarts the hold even if the value is unchanged; an empty since means no
    // hold is running.
    if (!force && since && now - *since < kHoldDown) return false;
    since = now;
    quality = value;
    return true;
}

void QualityController::Slot::toggle(bool on) {
    if (on == active) return;
    // Clearing since lets the first update after a switch through at once.
    since.reset();
    active = on;
}

QualityController::QualityController(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) m_clock = [] { return std::chrono::steady_clock::now(); };
}

void QualityController::update(ViewLayout layout, FlowQuality::Type smallTile, FlowQuality::Type largeTile,
                               unsigned mask, const std::map<unsigned, FlowQuality::Type>& requested) {
    const size_t used = std::bitset<kSlots>(mask & ((1u << kSlots) - 1)).count();
    const FlowQuality::Type capped = smallTile == FlowQuality::Q720p ? FlowQuality::Q360p : smallTile;
    const auto chosen = [&](unsigned slot) {
        if (layout == Sidebar) return slot == 0 ? largeTile : capped;
        // With Q720p small tiles, four used slots keep Q720p, while a fifth brings all of them
        // down to Q360p.
        if (layout == Gallery) return used < 5 ? smallTile : capped;
        return smallTile;
    };
    const auto now = m_clock();
    for (unsigned i = 0; i < kSlots; ++i) {
        Slot& slot = m_slots[i];
        // A new layout turns the slot off and on again, which drops its hold, so the new choice
        // applies at once.
        if (layout != m_layout) slot.toggle(false);
        if ((mask & (1u << i)) == 0) {
            slot.toggle(false);
            continue;
        }
        slot.toggle(true);
        if (const auto it = requested.find(i); it != requested.end()) {
            // A request skips the hold but starts a new one, so a computed choice can't replace it
            // straight away.
            slot.quality = it->second;
            slot.since = now;
        } else {
            slot.update(chosen(i), false, now);
        }
    }
    m_layout = layout;
}

std::map<unsigned, FlowQuality::Type> QualityController::slotsState() const {
    std::map<unsigned, FlowQuality::Type> state;
    for (unsigned i = 0; i < kSlots; ++i)
        if (m_slots[i].active) state[i] = m_slots[i].quality;
    return state;
}

int QualityController::slotState(unsigned slot) const {
    if (slot >= kSlots) throw VoIPException("Source type(" + std::to_string(slot) + ") is out of range");
    return m_slots[slot].active ? int(m_slots[slot].quality) : -1;
}

}  // namespace vz::ViE
