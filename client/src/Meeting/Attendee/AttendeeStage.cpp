/*
 * Holds the process's one set of controller getters and resolves the screen-share and video
 * controllers through them at each call.
 */
#include "Meeting/Attendee/AttendeeStage.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting::Attendee {

namespace {
// Built on first use, so an early lookup finds empty getters and answers null.
AttendeeStage& stage() {
    static AttendeeStage s;
    return s;
}
}  // namespace

void setAttendeeStage(AttendeeStage s) {
    CVN_DCHECK_MAIN_THREAD();
    stage() = std::move(s);
}

std::shared_ptr<IPresenterControl> getPresenterControl() {
    CVN_DCHECK_MAIN_THREAD();
    return stage().screenSharing ? stage().screenSharing() : nullptr;
}

std::shared_ptr<IPresenterLock> getPresenterLock() {
    CVN_DCHECK_MAIN_THREAD();
    return stage().video ? stage().video() : nullptr;
}

}  // namespace Meeting::Attendee
