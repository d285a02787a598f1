#pragma once

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/EString.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Log {

class AsyncThread;
class Handler;
class DbgPlugin;

// The process-wide logger: a level mask, owned output handlers written under one lock, and suppression of
// repeated lines. Any thread may log.
class Logger {
public:
    // Null once shut down; otherwise the singleton, created on first call.
    static Logger* instance();
    // Ends logging for the rest of the process.
    static void shutdown();

    // A logger of its own, not installed as the instance (for code that wants a private one, and for tests).
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    virtual ~Logger();

    // Takes ownership.
    void addHandler(Handler* handler);
    // Every line passes through the mask before the logger lock is taken, so a long line is never masked while
    // other threads wait to log. Replaces an earlier mask; a mask once set stays alive as long as the logger.
    using LineMask = std::function<std::string(std::string_view)>;
    void setLineMask(LineMask mask);

    // Lines of the io levels (whole frames and requests) are cut to this many bytes.
    static constexpr size_t kMaxIoLineLength = 4096;
    void setThreadName(const char* name);
    void setThreadName(const Utils::EString& name);

    // The text a line's handlers get: masked (when a mask is set) and, at the io levels, cut to
    // kMaxIoLineLength bytes with the full length noted.
    void print(uint32_t level, const char* file, int line, const Utils::EString& text);
    void printf(uint32_t level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    static void _sPrintf(uint32_t level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The line format: time stamp, thread, level, file and line field, text, line end.
    static void pushMessageToStream(std::ostream& stream, uint32_t level, const char* file, int line,
                                    const Utils::EString& text);
    // Hands a line to every handler that wants its level, or to standard output when there is none.
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) REQUIRES(m_lock);

    uint32_t levelMask() const { return m_levelMask.load(std::memory_order_relaxed); }
    bool isEnabled(uint32_t level) const { return (levelMask() & level) != 0; }

    // For the console commands: the lock, the handler list it guards, and the mask recomputed from the handlers.
    Utils::Mutex& lock() RETURN_CAPABILITY(m_lock) { return m_lock; }
    const std::vector<Handler*>& handlersLocked() const REQUIRES(m_lock) { return m_handlers; }
    void recomputeMaskLocked() REQUIRES(m_lock);

    static std::atomic<Logger*> s_instance;
    static const char* s_eol;

private:
    void emitRepeatNoticeLocked(uint32_t level, const char* file, int line, uint32_t count) REQUIRES(m_lock);

    std::atomic<uint32_t> m_levelMask{PNC | FLT | WRN};
    std::atomic<const LineMask*> m_lineMask{nullptr};
    std::vector<std::unique_ptr<const LineMask>> m_lineMasks GUARDED_BY(m_lock);  // Every mask set.
    std::vector<Handler*> m_handlers GUARDED_BY(m_lock);
    std::string m_lastText GUARDED_BY(m_lock);
    uint32_t m_lastLevel GUARDED_BY(m_lock) = 0;
    uint32_t m_repeatCount GUARDED_BY(m_lock) = 0;
    Utils::Mutex m_lock;
    std::unique_ptr<AsyncThread> m_asyncThread;
    std::unique_ptr<DbgPlugin> m_dbgPlugin;
};

}  // namespace Log

namespace Log {

// Call-site test: the text of a line is built only when the live logger wants its level.
inline bool enabled(uint32_t level) {
    Logger* logger = Logger::s_instance.load(std::memory_order_acquire);
    return logger != nullptr && logger->isEnabled(level);
}

}  // namespace Log

#define LOGF(level, ...)                                                                              \
    do {                                                                                              \
        if (::Log::enabled(level)) ::Log::Logger::_sPrintf((level), __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)

// For texts already built (a string or a slice).
#define LOGS(level, text)                                                        \
    do {                                                                         \
        if (::Log::enabled(level))                                               \
            if (::Log::Logger* lg_ = ::Log::Logger::s_instance.load())           \
                lg_->print((level), __FILE__, __LINE__, ::Utils::EString(text)); \
    } while (0)
