#pragma once

#include "Video/Layout/LayoutVars.h"
#include "Video/Layout/ViewMode.h"

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Application {
struct Preferences;
}

namespace Video {

class Slot;

// The video layout of the meeting window. The video controller alone writes it; the slots it points at belong to
// the slots manager. Main thread only.
struct State {
    // Reads the "viewer" "mode" preference: "AS" is the active speaker's view, anything else the gallery.
    void loadFromPreferences(const Application::Preferences& prefs);
    // Writes "AS" or "GV" into the in-memory record; compact and no mode write nothing.
    void saveToPreferences(Application::Preferences& prefs);

    // The cached id of the local attendee, asked of askSelfId while it is 0.
    rz::types::SessionId getSelfId();
    Slot* getSlotByStream(int streamId) const;
    // Up to two slots showing the attendee: the main or preview slot first, then a grid slot.
    std::pair<Slot*, Slot*> findSlots(rz::types::SessionId id) const;
    // The main slot, the grid slots in order, then the preview slot.
    void eachSlot(const std::function<void(Slot*)>& fn) const;

    // The slot count the page may ask for: 0 keeps the current one, and it is held between 5 and 25.
    unsigned fixSlotsCount(unsigned n) const;
    void setGallerySize(unsigned n);
    unsigned getGallerySize() const;
    bool calcHasMoreSlots() const;
    bool asSidebarCouldBeVisible() const;

    std::string dumpState() const;

    ViewMode mode = ViewMode::None;
    bool sidebar_closed = false;
    bool screen_sharing = false;
    bool presenter_locked = false;
    bool self_video = false;
    LayoutVars::Restriction restriction;
    uint32_t requested_slots = 1;
    bool chain_received = false;
    bool slots_requested = false;
    bool has_more_slots = false;
    bool screen_sharing_paused = false;
    bool restore_after_sharing = false;
    rz::types::SessionId locked_presenter;
    rz::types::SessionId timed_presenter;
    rz::types::SessionId sharing_presenter;
    rz::types::SessionId broadcaster;
    ViewMode mode_before_sharing = ViewMode::None;
    ViewMode before_compact_mode = ViewMode::None;
    ViewMode mode_before_broadcast = ViewMode::None;
    Slot* main_slot = nullptr;
    std::vector<Slot*> grid;
    Slot* preview_slot = nullptr;
    rz::types::SessionId self_id;
    uint32_t gallery_size = 1;
    // The local attendee's id as the conference knows it, 0 while unknown; empty: always unknown.
    std::function<rz::types::SessionId()> askSelfId;
};

}  // namespace Video
