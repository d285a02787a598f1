/*
 * Collects formatted log text in memory and lets a single thread write it out, so that a logging
 * call does not wait for the output. A handler queues itself with its first unwritten text or
 * reopen request, and m_written stays false until the thread takes the block. The handlers'
 * buffers, the queue and the running flag share the logger's lock, which is released while a block
 * is written.
 */
#include "cvn_common/Log/AsyncHandler.h"

#include "AsyncThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <future>
#include <iostream>
#include <utility>

namespace Log {

size_t AsyncHandler::s_maxRecordSize = 0;

AsyncHandler::AsyncHandler(std::string name) : Handler(std::move(name)) {}

namespace {

// The logger holds its lock around every call into a handler; the analysis does not follow its virtual calls.
void enqueue(AsyncThread& thread, AsyncHandler* handler) NO_THREAD_SAFETY_ANALYSIS { thread.enqueueLocked(handler); }

}  // namespace

void AsyncHandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    Logger::pushMessageToStream(m_text, level, file, line, text);
    // With m_written false the handler is already queued, so further messages just add to the
    // text. Without a thread the text stays in the buffer.
    if (m_written && m_thread) {
        m_written = false;
        enqueue(*m_thread, this);
    }
}

void AsyncHandler::reopen() {
    m_reopenRequested = true;
    if (m_written && m_thread) {
        m_written = false;
        enqueue(*m_thread, this);
    }
}

AsyncHandler::Block AsyncHandler::takeBlock() {
    Block block{m_text.str(), std::exchange(m_reopenRequested, false)};
    m_text.str(std::string());
    // Set before the block is written, so that text logged during the write queues the handler
    // again.
    m_written = true;
    if (block.text.size() > s_maxRecordSize) s_maxRecordSize = block.text.size();
    return block;
}

void AsyncHandler::writeBlockOut(const Block& block) {
    try {
        // Pending text goes out before the reopen, so it lands in the output that was open when it
        // was logged.
        if (!block.text.empty()) writeBlock(block.text);
        if (block.reopen) reopenOutput();
    } catch (const std::exception& e) {
        // Reported on the console: an exception leaving the thread function would end the process.
        std::cout << "Failed write/reopen logs: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "Failed write/reopen logs: UNKNOWN" << std::endl;
    }
}

AsyncThread::AsyncThread(Logger& logger, Utils::Mutex& loggerLock) : m_logger(logger), m_lock(loggerLock) {}

AsyncThread::~AsyncThread() { stop(); }

void AsyncThread::start() {
    Utils::LockGuard guard(m_startStop);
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
    // The thread uses the local promise by reference, so start must not return before the promise
    // is fulfilled.
    started.wait();
}

void AsyncThread::stop() {
    Utils::LockGuard guard(m_startStop);
    {
        // Changing the flag under the lock keeps the wake-up from falling between the thread's
        // test of it and its wait.
        Utils::LockGuard lock(m_lock);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void AsyncThread::enqueueLocked(AsyncHandler* handler) {
    m_queue.push_back(handler);
    m_wake.notify_one();
}

void AsyncThread::writeQueueLocked() {
    while (!m_queue.empty()) {
        AsyncHandler* handler = m_queue.front();
        // Popped before the lock is released, since other threads may append to the queue during
        // the write.
        m_queue.pop_front();
        const AsyncHandler::Block block = handler->takeBlock();
        m_lock.unlock();
        handler->writeBlockOut(block);
        m_lock.lock();
    }
}

void AsyncThread::run() {
    Utils::UniqueLock lock(m_lock);
    while (true) {
        writeQueueLocked();
        if (!m_running) break;
        lock.wait(m_wake);
    }
    // The lock is the logger's own, so it is released before printing; the second pass then writes
    // the message queued here.
    lock.unlock();
    m_logger.print(INF, __FILE__, __LINE__, "Flush async logs ...");
    lock.lock();
    writeQueueLocked();
    lock.unlock();
    m_logger.print(INF, __FILE__, __LINE__, "Stop ..");
}

}  // namespace Log
