/*
 * Passes the media kit's log lines on to the application log. attach() registers the object as a
 * stream, with a threshold taken from the shared m_iLevel; incoming lines then go through the
 * OnLogMessage overloads, which choose the log level, and end in write(). setLevel() only stores a
 * value, so a stream that is already attached keeps its threshold.
 */
#include "cvn_voe/Tracer.h"

#include "cvn_common/Log/Logger.h"

namespace vz::VoE {

int Tracer::m_iLevel = Tracer::TraceError;

namespace {

mediakit::LoggingSeverity thresholdOf(int level) {
    switch (level) {
        case Tracer::TraceAll:
            return mediakit::LS_SENSITIVE;
        case Tracer::TraceWarning:
            return mediakit::LS_WARNING;
        case Tracer::TraceError:
            return mediakit::LS_ERROR;
        default:
            return mediakit::LS_NONE;
    }
}

void write(uint32_t level, const std::string& message) {
    if (!::Log::enabled(level)) return;
    // Only a trailing line break is dropped: a message that lacks one keeps its last character.
    size_t length = message.size();
    // The length goes to the "%.*s" precision because the text itself is not cut: "abc\n" prints
    // three characters.
    if (length > 0 && message[length - 1] == '\n') --length;
    ::Log::Logger::_sPrintf(level, __FILE__, __LINE__, "[WEBRTC] %.*s", static_cast<int>(length), message.data());
}

}  // namespace

Tracer::~Tracer() = default;

void Tracer::OnLogMessage(const std::string& message, mediakit::LoggingSeverity severity, const char* /*tag*/) {
    OnLogMessage(message, severity);
}

void Tracer::OnLogMessage(const std::string& message, mediakit::LoggingSeverity severity) {
    if (severity == mediakit::LS_WARNING) {
        write(::Log::WRN, message);
    } else if (severity == mediakit::LS_ERROR) {
        write(::Log::FLT, message);
    } else {
        OnLogMessage(message);
    }
}

void Tracer::OnLogMessage(const std::string& message) { write(::Log::EVT, message); }

void Tracer::setLevel(Level level) { m_iLevel = level; }

void Tracer::attach() {
    mediakit::LogMessage::LogThreads(true);
    mediakit::LogMessage::SetLogToStderr(false);
    mediakit::LogMessage::AddLogToStream(this, thresholdOf(m_iLevel));
}

// The destructor does not unregister the stream, so call this before the object goes away.
void Tracer::detach() { mediakit::LogMessage::RemoveLogToStream(this); }

}  // namespace vz::VoE
