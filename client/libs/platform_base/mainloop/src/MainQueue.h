#pragma once

#include "cvn_platform_mainloop/LogSink.h"

#include <boost/function.hpp>

namespace cvn::mainloop {

// Runs one posted function or timer callback, logging at FLT whatever it throws.
void runPosted(const boost::function<void()>& fn);

// Formats a line and hands it to the log sink.
void logLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace cvn::mainloop
