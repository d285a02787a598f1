#include "cvn_common/Log/AsyncHandler.h"

#include "AsyncThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include <future>
#include <iostream>
#include <utility>

namespace Log {

size_t AsyncHandler::s_maxRecordSize = 0;

AsyncHandler::AsyncHandler(std::string name) : Handler(std::move(name)) {}

void AsyncHandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    Logger::pushMessageToStream(m_text, level, file, line, text);
    if (m_written && m_thread) {
        m_written = false;
        m_thread->enqueueLocked(this);
    }
}

void AsyncHandler::reopen() {
    m_reopenRequested = true;
    if (m_written && m_thread) {
        m_written = false;
        m_thread->enqueueLocked(this);
    }
}

void AsyncHandler::doOut(std::unique_lock<std::mutex>& loggerLock) {
    std::string text = m_text.str();
    m_text.str(std::string());
    m_written = true;
    bool reopenRequested = std::exchange(m_reopenRequested, false);
    if (text.size() > s_maxRecordSize) s_maxRecordSize = text.size();
    loggerLock.unlock();
    try {
        if (!text.empty()) writeBlock(text);
        if (reopenRequested) reopenOutput();
    } catch (const std::exception& e) {
        std::cout << "Failed write/reopen logs: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "Failed write/reopen logs: UNKNOWN" << std::endl;
    }
    loggerLock.lock();
}

AsyncThread::AsyncThread(Logger& logger, std::mutex& loggerLock) : m_logger(logger), m_lock(loggerLock) {}

AsyncThread::~AsyncThread() { stop(); }

void AsyncThread::start() {
    std::lock_guard<std::mutex> guard(m_startStop);
    if (m_thread.joinable()) return;
    std::promise<void> begun;
    auto started = begun.get_future();
    m_thread = std::thread([this, &begun] {
        m_logger.setThreadName("ALOG");
        m_logger.print(INF, __FILE__, __LINE__, "Started");
        begun.set_value();
        Utils::setThreadPriotity(pthread_self(), 1);
        run();
    });
    started.wait();
}

void AsyncThread::stop() {
    std::lock_guard<std::mutex> guard(m_startStop);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void AsyncThread::enqueueLocked(AsyncHandler* handler) {
    m_queue.push_back(handler);
    m_wake.notify_one();
}

void AsyncThread::writeQueueLocked(std::unique_lock<std::mutex>& lock) {
    while (!m_queue.empty()) {
        AsyncHandler* handler = m_queue.front();
        m_queue.pop_front();
        handler->doOut(lock);
    }
}

void AsyncThread::run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (true) {
        writeQueueLocked(lock);
        if (!m_running) break;
        m_wake.wait(lock);
    }
    lock.unlock();
    m_logger.print(INF, __FILE__, __LINE__, "Flush async logs ...");
    lock.lock();
    writeQueueLocked(lock);
    lock.unlock();
    m_logger.print(INF, __FILE__, __LINE__, "Stop ..");
}

}  // namespace Log
