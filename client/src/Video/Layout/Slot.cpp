/*
 * Keeps one place of the layout in step with the attendee it shows. Setting an id looks the
 * attendee up, and the slot's type then follows from the result, the attendee's presenter state
 * and the black screen flag. An id that finds nobody stays stored and goes to the pending list,
 * and applyAttendeeJoined later repeats the lookup with it. The lookup function is shared by all
 * slots, so it has to be installed before ids are set.
 */
#include "Video/Layout/Slot.h"

#include "Video/IPendingAttendees.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

namespace Video {

namespace {

AttendeeLookup& attendeeLookup() {
    // Built on first use, so it does not depend on the order of static initialisation. It starts
    // out empty, which lookUp answers with null.
    static AttendeeLookup lookup;
    return lookup;
}

std::shared_ptr<rz::MeetingAttendeeReadonly> lookUp(rz::types::SessionId id) {
    const AttendeeLookup& lookup = attendeeLookup();
    return lookup ? lookup(id) : nullptr;
}

// The translated caption format with its one "%s" replaced by the name; a translation without it stays as it is.
std::string caption(const char* context, const char* format, const std::string& name) {
    std::string text = boost::locale::translate(context, format).str();
    const auto at = text.find("%s");
    // Replaces the first "%s" alone: "%s's screen" with the name Ann becomes "Ann's screen". The
    // name is not searched, so a "%s" inside it stays.
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

}  // namespace

void setAttendeeLookup(AttendeeLookup lookup) { attendeeLookup() = std::move(lookup); }

// The sharing type is settled here by the stream id. updateType, setAttendee and clearAttendee all
// leave it alone, whoever is shown.
Slot::Slot(int id) : type(id == kScreenShareStream ? Type::ScreenSharing : Type::Fake), streamId(id) {}

Slot::~Slot() = default;

// Dereferences the attendee, so callers check that it is set first.
void Slot::updateType() {
    if (type == Type::ScreenSharing) return;
    type = attendee->isVideoPresenter() && !blackScreen ? Type::Video : Type::Avatar;
}

void Slot::setAttendee(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Laying out the same chain again costs no new lookup and queues nothing twice.
    if (id == attendeeId) return;
    attendeeId = id;
    if (id.value() == 0) {
        clearAttendee();
        return;
    }
    attendee = lookUp(id);
    if (attendee) {
        updateType();
        return;
    }
    if (type != Type::ScreenSharing) type = Type::Fake;
    if (auto* pending = getPendingAttendees()) pending->add(id);
}

void Slot::clearAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    attendeeId = rz::types::SessionId();
    if (type != Type::ScreenSharing) type = Type::Fake;
    attendee.reset();
}

void Slot::applyAttendeeJoined() {
    CVN_DCHECK_MAIN_THREAD();
    attendee = lookUp(attendeeId);
    if (attendee) updateType();
}

void Slot::applyAttendeeChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee) {
        LOGS(Log::WRN, "[slot] updated fake avatar.");
        return;
    }
    updateType();
}

void Slot::setBlackScreen(bool black) {
    CVN_DCHECK_MAIN_THREAD();
    // Kept even without an attendee, so it counts as soon as one is found.
    blackScreen = black;
    if (attendee) updateType();
}

void Slot::setLayoutRole(LayoutRole role) {
    CVN_DCHECK_MAIN_THREAD();
    layoutRole = role;
}

Slot::LayoutRole Slot::getLayoutRole() const {
    CVN_DCHECK_MAIN_THREAD();
    return layoutRole;
}

bool Slot::isInLayout() const {
    CVN_DCHECK_MAIN_THREAD();
    return layoutRole != LayoutRole::None;
}

std::string Slot::getPrimaryIdentifier() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee) return {};
    const std::string name = attendee->getDisplayName();
    if (type == Type::Avatar || type == Type::Video)
        return attendee->hasAudio() ? name : caption("video slot caption", "%s (no audio)", name);
    if (type == Type::ScreenSharing) return caption("screen share slot caption", "%s's screen", name);
    return {};
}

std::string Slot::getSecondaryIdentifier() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendee || type == Type::Fake) return {};
    return attendee->getSecondaryIdentifier();
}

bool Slot::isMuted() const {
    CVN_DCHECK_MAIN_THREAD();
    return attendee && attendee->hasMuteActual();
}

bool Slot::hasAudio() const {
    CVN_DCHECK_MAIN_THREAD();
    return attendee && attendee->hasAudio();
}

bool Slot::hasSpeakerControl() const {
    CVN_DCHECK_MAIN_THREAD();
    return hasAudio();
}

bool Slot::isSelf() const {
    CVN_DCHECK_MAIN_THREAD();
    return attendee && attendee->isLocalAttendee();
}

bool Slot::isVideoBroadcaster() const {
    CVN_DCHECK_MAIN_THREAD();
    return attendee && attendee->getBroadcasterType() == rz::types::BroadcasterType::Video;
}

}  // namespace Video
