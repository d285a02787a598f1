// The accessors of the current conference's video controller: apart from the controller, so that a target linking the
// slots does not pull the controller in.
#include "Video/VideoController.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace Video {

namespace {

std::function<std::shared_ptr<VideoController>()>& controllerSource() {
    static std::function<std::shared_ptr<VideoController>()> source;
    return source;
}

}  // namespace

void setVideoControllerSource(std::function<std::shared_ptr<VideoController>()> source) {
    CVN_DCHECK_MAIN_THREAD();
    controllerSource() = std::move(source);
}

IPendingAttendees* getPendingAttendees() { return getVideoController().get(); }

std::shared_ptr<VideoController> getVideoController() {
    const auto& source = controllerSource();
    return source ? source() : nullptr;
}

}  // namespace Video
