/*
 * Works out two flags, whether others joined and whether media was used, first from the attendees
 * already known and then from notifications. Listening ends as soon as both are true, or in the
 * destructor.
 */
#include "Meeting/Events/ConferenceStat.h"

#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

ConferenceStat::ConferenceStat(const std::list<rz::types::SessionId>& known, MediaFlagsSource mediaFlags)
    : m_mediaFlags(std::move(mediaFlags)) {
    CVN_DCHECK_MAIN_THREAD();
    // The local user is in the list, so one id means alone and two mean company.
    othersJoined = known.size() >= 2;
    checkAttendeesMedia(known);
    // m_registered stays false on this path, so the destructor's unsubsribe has nothing to remove.
    if (othersJoined && mediaUsed) return;
    getMeetingEvents().bundledAttendee.addListener(this);
    m_registered = true;
}

ConferenceStat::~ConferenceStat() { unsubsribe(); }

void ConferenceStat::checkAttendeesMedia(const std::list<rz::types::SessionId>& ids) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_mediaFlags) return;
    for (const auto& id : ids) {
        const std::optional<unsigned> flags = m_mediaFlags(id);
        // No value and zero flags both count as no media; the first non-zero value settles it.
        if (flags && *flags != 0) {
            mediaUsed = true;
            return;
        }
    }
}

void ConferenceStat::unsubsribe() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_registered) return;
    getMeetingEvents().bundledAttendee.removeListener(this);
    m_registered = false;
}

void ConferenceStat::onAttendeeJoined(const rz::types::SessionId&) {
    othersJoined = true;
    if (mediaUsed) unsubsribe();
}

void ConferenceStat::onAttendeeMediaChanged(const rz::types::SessionId&, unsigned int media) {
    if (media != 0) mediaUsed = true;
    if (othersJoined && mediaUsed) unsubsribe();
}

}  // namespace Meeting
