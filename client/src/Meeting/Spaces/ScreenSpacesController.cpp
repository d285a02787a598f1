#include "Meeting/Spaces/ScreenSpacesController.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_windows/DesktopWatch.h"

namespace Meeting {

ScreenSpacesController::ScreenSpacesController(WatchFactory factory)
    : WithStateChangedSignal(nullptr), m_factory(std::move(factory)) {}

ScreenSpacesController::~ScreenSpacesController() {
    // The watch goes first, so no switch reaches a signal being destroyed.
    m_watch.reset();
}

void ScreenSpacesController::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_watch) return;
    auto raise = [this] { signals.spaceChanged(); };
    m_watch = m_factory ? m_factory(raise) : cvn::windows::DesktopWatch::create(raise);
}

}  // namespace Meeting
