#pragma once

#include "Streams/IStreamsController.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>

class SILConfig;
namespace Meeting {
class MeetingEvents;
}
namespace rz::capture {
class ScreenCapture;
}
namespace rz::meeting {
class MeetingSession;
}
namespace Streams {
class StreamsController;
}

namespace cvn::testing {

// The application's render streams for the page tests of other modules, made as the program's platform wiring
// makes them: the registry holds them from the start, and the pages' video behaviour is linked in. Stopped and
// taken from the registry when destroyed. Main thread only.
class RunningStreams {
public:
    struct Options {
        // The running meeting's session; null without one. Any thread.
        std::function<boost::shared_ptr<rz::meeting::MeetingSession>()> session;
        // The desktop's live pictures of the previews; empty: none.
        std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> capture;
        std::function<SILConfig*(bool main, int monitor)> captureConfig;
        // Null: the process's adaptors.
        Meeting::MeetingEvents* events = nullptr;
    };

    // The whiteboard's id in the registry.
    static constexpr uint32_t kWhiteboard = 500;

    explicit RunningStreams(Options options);
    ~RunningStreams();
    RunningStreams(const RunningStreams&) = delete;
    RunningStreams& operator=(const RunningStreams&) = delete;

    Streams::IStreamsController& controller() const;

private:
    std::shared_ptr<Streams::StreamsController> m_streams;
};

}  // namespace cvn::testing
