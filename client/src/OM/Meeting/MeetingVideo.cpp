/*
 * Presents the video controller and its layout slots to script. Stage calls look up the controller
 * and turn its State into script maps; the slots in those maps become VideoSlot assets that share
 * ownership of the slot. A slot's plain properties are read straight from it, while clicks and the
 * lock state first go through controllerOf, which checks that the current pool still knows the
 * slot. View modes travel as the words "as", "gallery" and "compact" both ways, and a view config
 * may also give a number from 1 to 3. State is read by reference with no locking here, so the
 * script-facing methods assert the main thread.
 */
#include "OM/Meeting/MeetingVideo.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "Video/Layout/Slot.h"
#include "Video/Layout/State.h"
#include "Video/VideoController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <climits>
#include <utility>

namespace OM {

using sciter::value;

namespace {

// Modes cross the script boundary by name; only the exact names count.
Video::ViewMode modeOf(const value& v) {
    // A string is compared as it stands and any other type by its text form, so a number such as 2
    // becomes "2", matches no name and ends as None.
    std::string text;
    if (v.is_string()) {
        text = v.get_chars();
    } else {
        v.to_string(&text);
    }
    if (text == "as") return Video::ViewMode::ActiveSpeaker;
    if (text == "gallery") return Video::ViewMode::Gallery;
    if (text == "compact") return Video::ViewMode::Compact;
    return Video::ViewMode::None;
}

// The inverse of modeOf for the three named modes. None has no word and goes out as undefined, so
// script can test the key for a value instead of comparing with a fourth name.
value modeValue(Video::ViewMode mode) {
    switch (mode) {
        case Video::ViewMode::ActiveSpeaker:
            return value("as");
        case Video::ViewMode::Gallery:
            return value("gallery");
        case Video::ViewMode::Compact:
            return value("compact");
        case Video::ViewMode::None:
            break;
    }
    return value();
}

// A value that get_int refuses counts as 0. The callers rely on this: 0 is no mode in
// modeNumberOf, and a config without requestedSlots asks for 0.
int32_t intOf(const value& v) {
    int32_t i = 0;
    return v.get_int(&i) ? i : 0;
}

// A mode number outside the three modes is no mode.
Video::ViewMode modeNumberOf(const value& v) {
    // The range check comes before the cast so that no ViewMode is made from an unlisted number: 3
    // is cast, while 4, -1 and a non-number (read as 0) give None.
    const int32_t n = intOf(v);
    return n >= 1 && n <= 3 ? static_cast<Video::ViewMode>(n) : Video::ViewMode::None;
}

// Builds the controller's config from a script map. The mode may be a word or a number: "gallery"
// goes through modeOf, 2 through modeNumberOf, and a missing or unknown mode ends as None.
Video::VideoConfig configOf(const value& map) {
    Video::VideoConfig config;
    const value mode = map.get_item("mode");
    config.mode = mode.is_string() ? modeOf(mode) : modeNumberOf(mode);
    config.requestedSlots = static_cast<unsigned>(intOf(map.get_item("requestedSlots")));
    return config;
}

// State holds raw slot pointers, which a script object must not outlive. The pool therefore turns
// the pointer into a shared one, and the asset keeps that. Without a pool, or when share returns
// nothing, script gets null. Each successful call wraps the slot in a new asset, so two layouts
// hold different objects for the same slot.
value slotValue(const Video::VideoController& controller, const Video::Slot* slot) {
    auto* slots = controller.getSlots();
    auto shared = slots ? slots->share(slot) : nullptr;
    return shared ? value::wrap_asset(new VideoSlot(std::move(shared))) : value::null();
}

// The array is created up front, so an empty grid still gives script an empty "slots" list to loop
// over. The order is that of the grid.
value galleryValue(const Video::VideoController& controller) {
    value slots = value::make_array();
    for (const Video::Slot* slot : controller.getState().grid) slots.append(slotValue(controller, slot));
    value gallery = value::make_map();
    gallery.set_item("slots", slots);
    gallery.set_item("hasMore", value(controller.getState().has_more_slots));
    return gallery;
}

// The slot is this meeting's: a slot object kept from an earlier meeting reaches no controller.
std::shared_ptr<Video::VideoController> controllerOf(const std::shared_ptr<Video::Slot>& slot) {
    // The raw pointer serves as the lookup key, and the result must be the very slot the caller
    // holds. A null result from share therefore fails the comparison, as the caller's slot is not
    // null, and the click or lock query stops here.
    auto controller = Video::getVideoController();
    auto* slots = controller ? controller->getSlots() : nullptr;
    return slots && slots->share(slot.get()) == slot ? controller : nullptr;
}

}  // namespace

// --- one slot ------------------------------------------------------------------------------------------------------

VideoSlot::VideoSlot(std::shared_ptr<Video::Slot> slot) : m_slot(std::move(slot)) {}

VideoSlot::~VideoSlot() = default;

// The words are what script compares with, so renaming one breaks the pages. The switch has no
// default; a value outside the enumerators falls through to undefined.
value VideoSlot::type() {
    CVN_DCHECK_MAIN_THREAD();
    switch (m_slot->type) {
        case Video::Slot::Type::Fake:
            return value("fake");
        case Video::Slot::Type::Avatar:
            return value("avatar");
        case Video::Slot::Type::Video:
            return value("video");
        case Video::Slot::Type::ScreenSharing:
            return value("screen-sharing");
    }
    return value();
}

int VideoSlot::streamId() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->streamId;
}

std::string VideoSlot::primaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->getPrimaryIdentifier();
}

std::string VideoSlot::secondaryIdentifier() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->getSecondaryIdentifier();
}

bool VideoSlot::isMuted() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->isMuted();
}

bool VideoSlot::hasAudio() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->hasAudio();
}

bool VideoSlot::hasSpeakerControl() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->hasSpeakerControl();
}

// The cast is checked at run time, so an absent attendee and one of another class both give null.
// Callers must test the result.
std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> VideoSlot::record() const {
    // The slots read their attendee through the SDK's interface; in the program it is the meeting's record.
    return std::dynamic_pointer_cast<::Meeting::Attendee::ConferenceAttendee>(m_slot->attendee);
}

// Undefined stands for a slot without a record. Otherwise each read creates a new wrapper around
// the same shared record, so script should not compare attendees by object identity.
value VideoSlot::attendee() {
    CVN_DCHECK_MAIN_THREAD();
    const auto attendee = record();
    return attendee ? value::wrap_asset(new ConferenceAttendee(attendee)) : value();
}

value VideoSlot::attendeeId() {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = m_slot->attendeeId.value();
    // A plain script integer is a signed 32-bit number. An id up to 2147483647 fits and goes out
    // as one; 2147483648 would turn negative, so from there on the id is sent as a 64-bit integer.
    return id > INT_MAX ? value::make_int64(id) : value(static_cast<int>(id));
}

value VideoSlot::avatar() {
    CVN_DCHECK_MAIN_THREAD();
    const auto attendee = record();
    // Script gets a FetchResult even when there is no attendee, built then from null, so pages can
    // treat the property the same way in both cases.
    return value::wrap_asset(new FetchResult(attendee ? attendee->getUserAvatar() : nullptr));
}

bool VideoSlot::isSelf() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->isSelf();
}

bool VideoSlot::isVideoBroadcaster() {
    CVN_DCHECK_MAIN_THREAD();
    return m_slot->isVideoBroadcaster();
}

// The role is tested before the controller lookup, so a slot outside the main role answers 0
// without a pool search. A main slot that the current pool no longer knows, or one read with no
// controller, also answers 0, which reads as unlocked.
int VideoSlot::locked() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_slot->getLayoutRole() != Video::Slot::LayoutRole::Main) return 0;
    const auto controller = controllerOf(m_slot);
    return controller ? static_cast<int>(controller->getLockStatus(m_slot.get())) : 0;
}

// A page may still hold this object after the layout or the meeting has changed. Going through
// controllerOf makes a late click do nothing instead of passing a foreign slot pointer to the
// controller.
void VideoSlot::onDoubleClick() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = controllerOf(m_slot)) controller->slotDoubleClick(m_slot.get());
}

void VideoSlot::onLockClick() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = controllerOf(m_slot)) controller->slotLockClick(m_slot.get());
}

som_passport_t* VideoSlot::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built on the first call and shared by all VideoSlot objects, so the returned pointer stays
    // valid after any one slot is gone. The strings are the names script uses; a getter not listed
    // here can't be reached from a page.
    static sciter::om::passport_def def("VideoSlot",
                                        {
                                            method<&VideoSlot::onDoubleClick>("onDoubleClick"),
                                            method<&VideoSlot::onLockClick>("onLockClick"),
                                        },
                                        {
                                            ro_property<&VideoSlot::type>("type"),
                                            ro_property<&VideoSlot::streamId>("streamId"),
                                            ro_property<&VideoSlot::primaryIdentifier>("primaryIdentifier"),
                                            ro_property<&VideoSlot::secondaryIdentifier>("secondaryIdentifier"),
                                            ro_property<&VideoSlot::isMuted>("isMuted"),
                                            ro_property<&VideoSlot::hasAudio>("hasAudio"),
                                            ro_property<&VideoSlot::hasSpeakerControl>("hasSpeakerControl"),
                                            ro_property<&VideoSlot::attendee>("attendee"),
                                            ro_property<&VideoSlot::attendeeId>("attendeeId"),
                                            ro_property<&VideoSlot::avatar>("avatar"),
                                            ro_property<&VideoSlot::isSelf>("isSelf"),
                                            ro_property<&VideoSlot::isVideoBroadcaster>("isVideoBroadcaster"),
                                            ro_property<&VideoSlot::locked>("locked"),
                                        });
    return def.get();
}

// --- the stage -----------------------------------------------------------------------------------------------------

value MeetingVideo::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    if (!controller) return value();
    // The reference points into the controller's state. The local shared controller keeps it alive
    // while the map is filled.
    const Video::State& s = controller->getState();
    value state = value::make_map();
    state.set_item("has_more_slots", value(s.has_more_slots));
    state.set_item("sidebar_closed", value(s.sidebar_closed));
    state.set_item("screen_sharing", value(s.screen_sharing));
    state.set_item("screen_sharing_paused", value(s.screen_sharing_paused));
    state.set_item("requested_slots", value(static_cast<int>(s.requested_slots)));
    // Both modes go through modeValue, so with ViewMode::None the key carries undefined and not a
    // word.
    state.set_item("mode", modeValue(s.mode));
    state.set_item("before_compact_mode", modeValue(s.before_compact_mode));
    return state;
}

void MeetingVideo::changeView(value config) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = Video::getVideoController()) controller->changeView(configOf(config));
}

// Takes the mode itself, not a config map, and by word alone: "compact" is recognised, whereas the
// number 3, which changeView accepts as a mode, is passed on as None.
void MeetingVideo::trackChangeView(value mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = Video::getVideoController()) controller->trackChangeView(modeOf(mode));
}

void MeetingVideo::setSlotSize(unsigned minWidth, unsigned minHeight, unsigned maxWidth, unsigned maxHeight) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = Video::getVideoController()) {
        // The two sizes are width first, then height, with the minimum before the maximum. All
        // four are unsigned integers, so swapping them would still compile.
        controller->setSlotSize({minWidth, minHeight}, {maxWidth, maxHeight});
    }
}

// The controller's own answer is returned, so undefined tells script that there was no controller
// to ask.
value MeetingVideo::rewind(bool forward) {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    return controller ? value(controller->rewind(forward)) : value();
}

// The flat layout, independent of the view mode. Parts that do not exist are left out: with no
// main slot, an empty grid and no preview, the map holds "hasMore" alone. Script must test for
// "grid" before looping, unlike the "slots" list made by galleryValue.
value MeetingVideo::getSlotsLayout() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    if (!controller) return value();
    const Video::State& s = controller->getState();
    value layout = value::make_map();
    if (s.main_slot) layout.set_item("main", slotValue(*controller, s.main_slot));
    if (!s.grid.empty()) {
        value grid = value::make_array();
        for (const Video::Slot* slot : s.grid) grid.append(slotValue(*controller, slot));
        layout.set_item("grid", grid);
    }
    if (s.preview_slot) layout.set_item("preview", slotValue(*controller, s.preview_slot));
    layout.set_item("hasMore", value(s.has_more_slots));
    return layout;
}

// The layout grouped by mode: "mode" names the one branch that is filled in. In gallery mode the
// result is {mode: "gallery", gallery: {slots, hasMore}}, with no "as" or "compact" key.
value MeetingVideo::getSlotsLayout2() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    if (!controller) return value();
    const Video::State& s = controller->getState();
    // Starts undefined and becomes a map with the first set_item. ViewMode::None sets nothing, so
    // script sees undefined there, the same as without a controller.
    value layout;
    switch (s.mode) {
        case Video::ViewMode::ActiveSpeaker: {
            layout.set_item("mode", value("as"));
            value as = value::make_map();
            if (s.main_slot) as.set_item("main", slotValue(*controller, s.main_slot));
            as.set_item("gallery", galleryValue(*controller));
            if (s.preview_slot) as.set_item("preview", slotValue(*controller, s.preview_slot));
            layout.set_item("as", as);
            break;
        }
        case Video::ViewMode::Gallery:
            layout.set_item("mode", value("gallery"));
            layout.set_item("gallery", galleryValue(*controller));
            break;
        case Video::ViewMode::Compact: {
            layout.set_item("mode", value("compact"));
            value compact = value::make_map();
            // Here a missing main slot is an explicit null, whereas the active speaker branch
            // leaves the key out.
            compact.set_item("main", s.main_slot ? slotValue(*controller, s.main_slot) : value::null());
            layout.set_item("compact", compact);
            break;
        }
        case Video::ViewMode::None:
            break;
    }
    return layout;
}

value MeetingVideo::dumpState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    return controller ? value(controller->getState().dumpState()) : value();
}

void MeetingVideo::restoreFromCompact() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = Video::getVideoController()) controller->restoreFromCompact();
}

bool MeetingVideo::getSidebarClosed() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = Video::getVideoController();
    // A property read needs a bool, so the absence of a controller reads as false, not undefined.
    return controller && controller->getState().sidebar_closed;
}

bool MeetingVideo::setSidebarClosed(bool closed) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto controller = Video::getVideoController()) controller->setSidebarClosed(closed);
    // The setter hands back its argument and does not reread the state; the state itself changes
    // through the controller alone.
    return closed;
}

som_passport_t* MeetingVideo::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::property;
    // Functions are listed as methods, while the sidebar flag is a read-write property: assigning
    // to it in script runs setSidebarClosed.
    static sciter::om::passport_def def(
        "MeetingVideo",
        {
            method<&MeetingVideo::getState>("getState"),
            method<&MeetingVideo::changeView>("changeView"),
            method<&MeetingVideo::trackChangeView>("trackChangeView"),
            method<&MeetingVideo::setSlotSize>("setSlotSize"),
            method<&MeetingVideo::rewind>("rewind"),
            method<&MeetingVideo::getSlotsLayout>("getSlotsLayout"),
            method<&MeetingVideo::getSlotsLayout2>("getSlotsLayout2"),
            method<&MeetingVideo::dumpState>("dumpState"),
            method<&MeetingVideo::restoreFromCompact>("restoreFromCompact"),
        },
        {
            property<&MeetingVideo::getSidebarClosed, &MeetingVideo::setSidebarClosed>("sidebarClosed"),
        });
    return def.get();
}

}  // namespace OM
