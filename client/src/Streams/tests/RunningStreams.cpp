/*
 * Builds a StreamsController from the caller's options, registers and starts it for the lifetime
 * of one object, and undoes this in reverse order.
 */
#include "RunningStreams.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Streams/impl/StreamsController.h"
#include "Streams/impl/VideoStreamBehaviour.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace cvn::testing {

RunningStreams::RunningStreams(Options options) {
    CVN_DCHECK_MAIN_THREAD();
    (void)&Streams::video_generated_stream_factory_instance;
    Streams::StreamsController::Environment env;
    env.services.session = std::move(options.session);
    env.snapshots.capture = std::move(options.capture);
    env.snapshots.captureConfig = std::move(options.captureConfig);
    Meeting::MeetingEvents* events = options.events ? options.events : &Meeting::getMeetingEvents();
    // The pointer is captured by value, so the events must outlive the controller that is given
    // this function.
    env.setScreenSharingView = [events](IScreenSharingView* view) { events->screenSharing.screenSharingView = view; };
    m_streams = std::make_shared<Streams::StreamsController>(std::move(env));
    // Registered before the start, so that a lookup during it finds the controller.
    Streams::setStreams(m_streams);
    m_streams->start();
}

RunningStreams::~RunningStreams() {
    CVN_DCHECK_MAIN_THREAD();
    m_streams->stop();
    Streams::setStreams(nullptr);
}

Streams::IStreamsController& RunningStreams::controller() const {
    CVN_DCHECK_MAIN_THREAD();
    return *m_streams;
}

}  // namespace cvn::testing
