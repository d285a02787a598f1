#pragma once

// Holders for PulseAudio's handles.

#include "cvn_platform_cholders/Handle.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

namespace cvn::cholders {

using PaThreadedMainloopPtr = Unique<pa_threaded_mainloop, pa_threaded_mainloop_free>;
using PaContextPtr = Unique<pa_context, pa_context_unref>;
using PaOperationPtr = Unique<pa_operation, pa_operation_unref>;

}  // namespace cvn::cholders
