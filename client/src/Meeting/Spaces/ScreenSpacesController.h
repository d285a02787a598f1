#pragma once

#include "Utils/Signals/WithStateChangedSignal.h"

#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>

namespace cvn::windows {
class DesktopWatch;
}

namespace Meeting {

// Tells the meeting's windows that the user switched to another desktop, for as long as the meeting's session
// lasts. Main thread only.
class ScreenSpacesController : public std::enable_shared_from_this<ScreenSpacesController>,
                               public Controllers::WithStateChangedSignal {
public:
    struct Signals {
        boost::signals2::signal<void()> spaceChanged;
    };
    // Where the switches come from; the X display's desktop by default.
    using WatchFactory = std::function<std::unique_ptr<cvn::windows::DesktopWatch>(std::function<void()>)>;

    explicit ScreenSpacesController(WatchFactory factory = {});
    virtual ~ScreenSpacesController();

    // Begins watching; once.
    void start();

    Signals signals;

private:
    WatchFactory m_factory;
    std::unique_ptr<cvn::windows::DesktopWatch> m_watch;
};

// The current conference's observer; null outside a conference. Main thread only.
std::shared_ptr<ScreenSpacesController> getScreenSpacesController();

}  // namespace Meeting
