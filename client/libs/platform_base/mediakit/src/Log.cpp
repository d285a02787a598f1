/*
 * Sends each log line to stderr if asked and to the registered sinks whose threshold it reaches.
 * One process-wide state, guarded by a single lock, holds the sinks and both switches, so settings
 * and messages from different threads take turns.
 */
#include "cvn_platform_mediakit/Log.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace mediakit {

namespace {

struct LogState {
    Utils::Mutex lock;
    std::vector<std::pair<LogSink*, LoggingSeverity>> sinks GUARDED_BY(lock);
    bool threads GUARDED_BY(lock) = false;
    bool toStderr GUARDED_BY(lock) = false;
};

LogState& state() {
    // Built at the first use, so logging works even from other files' static initialisers.
    static LogState s;
    return s;
}

}  // namespace

// The default overloads pass the message down, dropping first the tag and then the severity, so a
// sink can override just the form it needs.
void LogSink::OnLogMessage(const std::string& message, LoggingSeverity severity, const char* /*tag*/) {
    OnLogMessage(message, severity);
}

void LogSink::OnLogMessage(const std::string& message, LoggingSeverity /*severity*/) { OnLogMessage(message); }

void LogMessage::AddLogToStream(LogSink* sink, LoggingSeverity minSeverity) {
    if (sink == nullptr) return;
    LogState& s = state();
    Utils::LockGuard guard(s.lock);
    for (auto& entry : s.sinks) {
        // Adding a sink again only changes its threshold; a second entry would deliver each
        // message twice.
        if (entry.first == sink) {
            entry.second = minSeverity;
            return;
        }
    }
    s.sinks.emplace_back(sink, minSeverity);
}

void LogMessage::RemoveLogToStream(LogSink* sink) {
    LogState& s = state();
    Utils::LockGuard guard(s.lock);
    std::erase_if(s.sinks, [sink](const auto& entry) { return entry.first == sink; });
}

void LogMessage::LogThreads(bool on) {
    LogState& s = state();
    Utils::LockGuard guard(s.lock);
    s.threads = on;
}

void LogMessage::SetLogToStderr(bool on) {
    LogState& s = state();
    Utils::LockGuard guard(s.lock);
    s.toStderr = on;
}

void LogMessage::Log(LoggingSeverity severity, const std::string& text, const char* tag) {
    // LS_NONE serves as a threshold that no message reaches, so nothing may be logged at it.
    if (severity >= LS_NONE) return;
    LogState& s = state();
    // Sinks are called under the lock so that one being removed is never called afterwards.
    Utils::LockGuard guard(s.lock);
    std::string message;
    if (s.threads) message = "(tid " + std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ") ";
    message += text;
    message += '\n';
    if (s.toStderr) std::fputs(message.c_str(), stderr);
    for (const auto& [sink, threshold] : s.sinks) {
        if (severity >= threshold) sink->OnLogMessage(message, severity, tag);
    }
}

}  // namespace mediakit
