/*
 * Answers Chat's attendee calls, both selections and queries, with undefined after a main-thread
 * check. The arguments are not read, so callers must cope with undefined in place of a list or
 * count.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

sciter::value Chat::selectAttendee(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::selectAttendeeByUID(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::loadAttendees(bool) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::attendees() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::selectedAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::attendeeCount() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
