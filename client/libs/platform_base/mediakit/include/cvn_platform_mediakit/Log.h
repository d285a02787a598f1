#pragma once

#include <string>

namespace mediakit {

// Severities of the kit's own messages, lowest first; None as a threshold lets nothing through.
enum LoggingSeverity { LS_SENSITIVE = 0, LS_VERBOSE = 1, LS_INFO = 2, LS_WARNING = 3, LS_ERROR = 4, LS_NONE = 5 };

// Receives the kit's messages on whatever thread logs. Each message ends in a line break.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void OnLogMessage(const std::string& message, LoggingSeverity severity, const char* tag);
    virtual void OnLogMessage(const std::string& message, LoggingSeverity severity);
    virtual void OnLogMessage(const std::string& message) = 0;
};

// The kit's process-wide log: sinks with their thresholds. Any thread.
class LogMessage {
public:
    // Registers a sink (not owned; it must be removed before it dies) for messages at or above minSeverity.
    static void AddLogToStream(LogSink* sink, LoggingSeverity minSeverity);
    static void RemoveLogToStream(LogSink* sink);
    // Prefix each message with the id of the logging thread.
    static void LogThreads(bool on);
    // Also write messages to standard error.
    static void SetLogToStderr(bool on);

    // Delivers one message of the kit to the registered sinks; a line break is added.
    static void Log(LoggingSeverity severity, const std::string& text, const char* tag = "mediakit");
};

}  // namespace mediakit
