#pragma once

#include "Streams/impl/StreamsController.h"

namespace Application {
struct WiringContext;

// The environment the program's render streams are made with.
Streams::StreamsController::Environment programStreamsEnvironment();

}  // namespace Application

namespace Streams {

// The program's render streams: the controller made when the application starts its streams and released when it
// stops them, the process's for its getter meanwhile. The hook is that getter; reset clears it.
void wireStreams(Application::WiringContext& context);
void resetStreamsWiring();

}  // namespace Streams
