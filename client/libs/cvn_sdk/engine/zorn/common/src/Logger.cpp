#include "cvn_common/Log/Logger.h"

#include "AsyncThread.h"
#include "cvn_common/Log/AsyncHandler.h"
#include "cvn_common/Log/DbgPlugin.h"
#include "cvn_common/Log/Handler.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <pthread.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <future>
#include <iostream>
#include <thread>

namespace Log {
namespace {

Utils::Mutex s_creationMutex;
Logger* s_singleton GUARDED_BY(s_creationMutex) = nullptr;
std::atomic<bool> s_shutDown{false};
const std::thread::id s_mainThread = std::this_thread::get_id();
thread_local std::string t_threadName;

const char* levelPiece(uint32_t level) {
    switch (level) {
        case PNC:
            return "] [PNC] [";
        case FLT:
            return "] [FLT] [";
        case WRN:
            return "] [WRN] [";
        case INF:
            return "] [INF] [";
        case EVT:
            return "] [EVT] [";
        case DBG:
            return "] [DBG] [";
        case MA1:
            return "] [MA1] [";
        case IO1:
            return "] [IO1] [";
        case DG2:
            return "] [DG2] [";
        case MA2:
            return "] [MA2] [";
        case IO2:
            return "] [IO2] [";
        case DG3:
            return "] [DG3] [";
        case MA3:
            return "] [MA3] [";
        case IO3:
            return "] [IO3] [";
        default:
            return nullptr;
    }
}

}  // namespace

std::atomic<Logger*> Logger::s_instance{nullptr};
const char* Logger::s_eol = "\n";

Logger* Logger::instance() {
    if (s_shutDown.load()) return nullptr;
    if (Logger* logger = s_instance.load()) return logger;
    Utils::LockGuard guard(s_creationMutex);
    if (s_shutDown.load()) return nullptr;
    if (!s_singleton) {
        s_singleton = new Logger();
        s_instance.store(s_singleton);
    }
    return s_singleton;
}

void Logger::shutdown() {
    s_shutDown.store(true);
    Logger* logger;
    {
        Utils::LockGuard guard(s_creationMutex);
        logger = s_singleton;
        if (!logger) return;
        Utils::LockGuard lock(logger->m_lock);
        s_instance.store(nullptr);
        s_singleton = nullptr;
    }
    delete logger;
}

Logger::Logger()
    : m_asyncThread(std::make_unique<AsyncThread>(*this, m_lock)), m_dbgPlugin(std::make_unique<DbgPlugin>(*this)) {}

Logger::~Logger() {
    m_asyncThread->stop();
    Logger* self = this;
    if (s_instance.compare_exchange_strong(self, nullptr)) s_shutDown.store(true);
    m_dbgPlugin.reset();
    for (Handler* handler : m_handlers) handler->destroyLogHandler();
    m_handlers.clear();
}

void Logger::addHandler(Handler* handler) {
    if (!handler) return;
    auto* async = dynamic_cast<AsyncHandler*>(handler);
    {
        Utils::LockGuard guard(m_lock);
        if (m_handlers.empty())
            m_levelMask.store(handler->mask());
        else
            m_levelMask.fetch_or(handler->mask());
        m_handlers.push_back(handler);
        if (async) async->attach(m_asyncThread.get());
    }
    if (async) m_asyncThread->start();
}

void Logger::recomputeMaskLocked() {
    uint32_t mask = 0;
    for (const Handler* handler : m_handlers) mask |= handler->mask();
    m_levelMask.store(mask);
}

void Logger::setThreadName(const char* name) { setThreadName(Utils::EString(name)); }

void Logger::setThreadName(const Utils::EString& name) {
    if (std::this_thread::get_id() != s_mainThread) {
        // The system keeps at most 15 bytes of a thread name.
        std::string systemName(name.view().substr(0, 15));
        pthread_setname_np(pthread_self(), systemName.c_str());
    }
    Utils::LockGuard guard(m_lock);
    t_threadName.assign(name.view());
}

void Logger::setLineMask(LineMask mask) {
    auto owned = std::make_unique<const LineMask>(std::move(mask));
    Utils::LockGuard guard(m_lock);
    m_lineMask.store(owned.get(), std::memory_order_release);
    m_lineMasks.push_back(std::move(owned));
}

void Logger::print(uint32_t level, const char* file, int line, const Utils::EString& text) {
    if (!(level & levelMask())) return;
    // Masking and cutting happen before the lock: their cost stays with the thread that logs.
    std::string prepared;
    Utils::EString written = text;
    if (const LineMask* mask = m_lineMask.load(std::memory_order_acquire)) {
        prepared = (*mask)(text.view());
        written = Utils::EString(prepared);
    }
    if ((level & (IO1 | IO2 | IO3)) && written.size() > kMaxIoLineLength) {
        std::string cut(written.view().substr(0, kMaxIoLineLength));
        cut += " [... cut, ";
        cut += std::to_string(written.size());
        cut += " bytes in all]";
        prepared = std::move(cut);
        written = Utils::EString(prepared);
    }
    Utils::LockGuard guard(m_lock);
    if (level == m_lastLevel && text.view() == std::string_view(m_lastText)) {
        if (++m_repeatCount % 100 == 0) emitRepeatNoticeLocked(level, file, line, m_repeatCount);
        return;
    }
    if (m_repeatCount % 100 != 0) emitRepeatNoticeLocked(m_lastLevel, file, line, m_repeatCount);
    m_repeatCount = 0;
    m_lastLevel = level;
    m_lastText.assign(text.view());
    pushMessage(level, file, line, written);
}

void Logger::emitRepeatNoticeLocked(uint32_t level, const char* file, int line, uint32_t count) {
    std::string notice = "The previous message repeated ";
    notice += std::to_string(count);
    notice += " times";
    pushMessage(level, file, line, Utils::EString(notice));
}

void Logger::printf(uint32_t level, const char* file, int line, const char* format, ...) {
    if (!isEnabled(level)) return;
    std::string text;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(text, format, args);
    va_end(args);
    print(level, file, line, Utils::EString(text));
}

void Logger::_sPrintf(uint32_t level, const char* file, int line, const char* format, ...) {
    Logger* logger = s_instance.load();
    if (!logger) return;
    std::string text;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(text, format, args);
    va_end(args);
    logger->print(level, file, line, Utils::EString(text));
}

void Logger::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    if (m_handlers.empty()) {
        pushMessageToStream(std::cout, level, file, line, text);
        return;
    }
    for (Handler* handler : m_handlers)
        if (handler->mask() & level) handler->pushMessage(level, file, line, text);
}

void Logger::pushMessageToStream(std::ostream& stream, uint32_t level, const char* file, int line,
                                 const Utils::EString& text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);

    char stamp[47];
    int n = std::snprintf(stamp, sizeof(stamp), "[%i-%02i-%02i %02i:%02i:%02i.%03i] [", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          int((micros % 1000000) / 1000));
    stream.write(stamp, std::min<int>(n, sizeof(stamp) - 1));

    const std::string& name = t_threadName;
    if (name.empty()) {
        char handle[32];
        int len = std::snprintf(handle, sizeof(handle), "%8p", reinterpret_cast<void*>(pthread_self()));
        stream.write(handle, len);
    } else {
        if (name.size() < 8) stream.write("        ", std::streamsize(8 - name.size()));
        stream.write(name.data(), std::streamsize(name.size()));
    }

    if (const char* piece = levelPiece(level)) {
        stream.write(piece, std::streamsize(std::strlen(piece)));
    } else {
        char piece2[24];
        int len = std::snprintf(piece2, sizeof(piece2), "] [%u] [", level);
        stream.write(piece2, len);
    }

    // The file name cut or padded to 15 characters, with ":line" written over its end.
    char field[17];
    std::memset(field, ' ', 15);
    const char* base = std::strrchr(file ? file : "", '/');
    base = base ? base + 1 : (file ? file : "");
    std::memcpy(field, base, std::min<size_t>(std::strlen(base), 15));
    char digits[16];
    int digitCount = line == 0 ? 0 : std::snprintf(digits, sizeof(digits), "%d", line);
    if (digitCount > 14) digitCount = 14;
    std::memcpy(field + 15 - digitCount, digits, size_t(digitCount));
    field[14 - digitCount] = ':';
    field[15] = ']';
    field[16] = ' ';
    stream.write(field, 17);

    stream.write(text.data(), text.size());
    stream << s_eol;
}

}  // namespace Log
