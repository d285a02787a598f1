#include "Composition/StreamsWiring.h"

#include "Application/IApplication.h"
#include "Composition/Composition.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Streams/impl/VideoStreamBehaviour.h"
#include "async/SDK/RURevodore.h"

#include <memory>

namespace Application {

Streams::StreamsController::Environment programStreamsEnvironment() {
    Streams::StreamsController::Environment e;
    e.services.session = [] { return RURevodore::instance().session(); };
    e.snapshots.capture = [] { return RURevodore::instance().screenCapture(); };
    e.snapshots.captureConfig = [](bool main, int monitor) {
        return Application::application().getCaptureConfig(main, monitor);
    };
    // The SDK's screen-share pictures reach the stream through the meeting's events.
    e.setScreenSharingView = [](IScreenSharingView* view) {
        Meeting::getMeetingEvents().screenSharing.screenSharingView = view;
    };
    // The clocks are left to the streams' own steady clock.
    return e;
}

}  // namespace Application

namespace Streams {

void wireStreams(Application::WiringContext& context) {
    auto& env = context.env;
    auto streams = std::make_shared<std::shared_ptr<StreamsController>>();
    env.startStreams = [streams] {
        // The pages' video behaviour is linked with the streams it binds to.
        (void)&video_generated_stream_factory_instance;
        *streams = std::make_shared<StreamsController>(Application::programStreamsEnvironment());
        setStreams(*streams);
        (*streams)->start();
    };
    env.stopStreams = [streams] {
        if (*streams) (*streams)->stop();
        setStreams(nullptr);
        streams->reset();
    };
}

void resetStreamsWiring() { setStreams(nullptr); }

}  // namespace Streams
