#pragma once

namespace cvn::mainloop {

enum class LogLevel { Panic, Fault, Warning, Info };

// Where the loop's own lines go. The loop sits beneath the logging library, so the program's composition root
// hands it one; until then, and after setLogSink(nullptr), lines go to standard error. The sink is called on
// whichever thread the line comes from and must not post to the main loop.
using LogSink = void (*)(LogLevel level, const char* line);

// Any thread.
void setLogSink(LogSink sink);
// The sink set last; null: standard error. Any thread.
LogSink logSink();

}  // namespace cvn::mainloop
