#pragma once

#include "cvn_platform_mediakit/Log.h"

#include <string>

namespace vz::VoE {

// Forwards the kit's own messages into the engine's log with the prefix "[WEBRTC] ".
class Tracer : public mediakit::LogSink {
public:
    // Callers pass the SDK's trace values, which go beyond these (4 is "nothing"): with int as its type every such
    // value is a Level, and one this class does not know traces nothing.
    enum Level : int { TraceAll = 0, TraceNone = 1, TraceWarning = 2, TraceError = 3 };

    ~Tracer() override;

    void OnLogMessage(const std::string& message, mediakit::LoggingSeverity severity, const char* tag) override;
    void OnLogMessage(const std::string& message, mediakit::LoggingSeverity severity) override;
    void OnLogMessage(const std::string& message) override;

    // Takes effect at the next attach().
    static void setLevel(Level level);
    // Registers with the kit's log at the threshold of the current level. Engine thread.
    void attach();
    void detach();

    static int m_iLevel;
};

}  // namespace vz::VoE
