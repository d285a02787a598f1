/*
 * Answers questions about the current layout from the fields of State, and converts the view mode
 * to and from the preferences. The slot searches cover just the slots placed in main, preview or
 * grid, not the whole pool. Main and preview may be null, so they are tested before use, while
 * grid entries are taken as non-null. Sizes and flags are read as they stand, so callers update
 * them before asking.
 */
#include "Video/Layout/State.h"

#include "Preferences/Record/Preferences.h"
#include "Video/Layout/Slot.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Video {

void State::loadFromPreferences(const Application::Preferences& prefs) {
    CVN_DCHECK_MAIN_THREAD();
    // Running screen sharing forces the active speaker's view whatever was saved; "GV" is then
    // loaded as ActiveSpeaker with 5 slots.
    mode = prefs.viewer.mode == "AS" || screen_sharing ? ViewMode::ActiveSpeaker : ViewMode::Gallery;
    requested_slots = mode == ViewMode::ActiveSpeaker ? 5 : 9;
}

void State::saveToPreferences(Application::Preferences& prefs) {
    CVN_DCHECK_MAIN_THREAD();
    ViewMode saved = mode;
    // A mode that sharing switched on for a while is not saved; the one before it is. With Gallery
    // before sharing, "GV" is written although the current mode is ActiveSpeaker. Compact is
    // replaced in the state field too, not just in the saved value.
    if (mode == ViewMode::ActiveSpeaker && restore_after_sharing) {
        if (mode_before_sharing == ViewMode::Compact) mode_before_sharing = ViewMode::ActiveSpeaker;
        saved = mode_before_sharing;
    }
    if (saved == ViewMode::ActiveSpeaker) prefs.viewer.mode = "AS";
    if (saved == ViewMode::Gallery) prefs.viewer.mode = "GV";
}

rz::types::SessionId State::getSelfId() {
    CVN_DCHECK_MAIN_THREAD();
    // Only a non-zero id is final; a 0 answer is asked for again at the next call.
    if (self_id.value() != 0) return self_id;
    if (askSelfId) self_id = askSelfId();
    return self_id;
}

Slot* State::getSlotByStream(int streamId) const {
    CVN_DCHECK_MAIN_THREAD();
    if (main_slot && main_slot->streamId == streamId) return main_slot;
    if (preview_slot && preview_slot->streamId == streamId) return preview_slot;
    const auto it = std::find_if(grid.begin(), grid.end(), [&](const Slot* s) { return s->streamId == streamId; });
    return it == grid.end() ? nullptr : *it;
}

std::pair<Slot*, Slot*> State::findSlots(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    std::pair<Slot*, Slot*> found{nullptr, nullptr};
    // Fills first, then second, so a lone grid match lands in first. The grid gives at most one
    // slot, as its search stops at the first match.
    const auto put = [&](Slot* s) {
        if (!found.first) {
            found.first = s;
        } else if (!found.second) {
            found.second = s;
        }
    };
    if (main_slot && main_slot->attendeeId == id) put(main_slot);
    if (preview_slot && preview_slot->attendeeId == id) put(preview_slot);
    if (!found.first || !found.second) {
        const auto it = std::find_if(grid.begin(), grid.end(), [&](const Slot* s) { return s->attendeeId == id; });
        if (it != grid.end()) put(*it);
    }
    return found;
}

void State::eachSlot(const std::function<void(Slot*)>& fn) const {
    CVN_DCHECK_MAIN_THREAD();
    if (main_slot) fn(main_slot);
    // The callback must not add or remove grid slots, since this loop is iterating over them.
    for (Slot* s : grid) fn(s);
    if (preview_slot) fn(preview_slot);
}

unsigned State::fixSlotsCount(unsigned n) const {
    CVN_DCHECK_MAIN_THREAD();
    // The current count is returned without clamping, so it can be below 5, as the initial 1 is.
    // Other values are held in range: 3 gives 5 and 40 gives 25.
    if (n == 0) return requested_slots;
    return std::clamp(n, 5u, 25u);
}

void State::setGallerySize(unsigned n) {
    CVN_DCHECK_MAIN_THREAD();
    gallery_size = n;
}

unsigned State::getGallerySize() const {
    CVN_DCHECK_MAIN_THREAD();
    return gallery_size;
}

bool State::asSidebarCouldBeVisible() const {
    CVN_DCHECK_MAIN_THREAD();
    // The share counts as one more: a gallery size of 1 is enough while sharing, but not without
    // it.
    return gallery_size + (screen_sharing ? 1u : 0u) >= 2;
}

bool State::calcHasMoreSlots() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!slots_requested) return false;
    // With a grid, more attendees than grid cells means more to show: 12 against 9 is true.
    // Without one, the answer depends on whether a closed sidebar hides anything.
    if (!grid.empty()) return gallery_size > grid.size();
    return sidebar_closed && asSidebarCouldBeVisible();
}

std::string State::dumpState() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto slot = [&](const Slot* s) {
        if (!s) return std::string(" (none) ");
        std::string out = "(" + std::to_string(s->streamId) + "," + std::to_string(s->attendeeId.value());
        // Uses the cached id instead of asking for it, so "(me)" is absent until getSelfId has
        // found it. A locked attendee 11 on stream 0 prints as "(0,11(lo)) ".
        if (s->attendeeId.value() != 0 && s->attendeeId == self_id) out += "(me)";
        if (s->attendeeId.value() != 0 && s->attendeeId == locked_presenter) out += "(lo)";
        return out + ") ";
    };
    std::string out = " Config: mode << " + std::to_string(static_cast<int>(mode)) +
                      " sidebar_closed: " + (sidebar_closed ? "1" : "0") +
                      " requested_slots: " + std::to_string(requested_slots) + " Main Slot: " + slot(main_slot) +
                      "Preview Slot: " + slot(preview_slot) + "Grid: [";
    for (const Slot* s : grid) out += slot(s);
    return out + "]";
}

}  // namespace Video
