#include "cvn_common/ASIO/EventLoop.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <atomic>
#include <chrono>
#include <exception>

namespace ASIO {
namespace {

constexpr std::chrono::seconds kIdleHolderPeriod{60};

// Logs an exception escaping a poll or run of the io context; call only from inside a catch block.
void logCurrentPollException() {
    try {
        throw;
    } catch (const boost::exception& e) {
        LOGF(Log::FLT, "Unhandled boost exception in IO Service: %s", boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Unhandled exception in IO Service: %s", e.what());
    } catch (...) {
        LOGF(Log::FLT, "Unhandled UNKNOWN exception in IO Service");
    }
}

}  // namespace

struct EventLoop::Impl {
    explicit Impl(bool holder) : idleHolder(holder), idleTimer(io) {}

    boost::asio::io_context io;
    const bool idleHolder;
    std::atomic<bool> running{true};
    // Declared after io: destroyed before it.
    boost::asio::steady_timer idleTimer;
};

EventLoop::EventLoop(bool idleHolder) : m_impl(std::make_unique<Impl>(idleHolder)) {}

EventLoop::~EventLoop() = default;

boost::asio::io_context& EventLoop::ioService() const { return m_impl->io; }

bool EventLoop::runningInThisThread() const { return m_impl->io.get_executor().running_in_this_thread(); }

void EventLoop::setupIdleHolder() {
    if (!m_impl->running || !m_impl->idleHolder) return;
    LOGF(Log::DBG, "EventLoop::setupIdleHolder ...");
    m_impl->idleTimer.expires_after(kIdleHolderPeriod);
    // The loop owns the io context, so the completion never outlives this. A wait cancelled by a newer arming
    // must not arm again, or the two would cancel each other for ever.
    m_impl->idleTimer.async_wait([this](const boost::system::error_code& error) {
        if (error != boost::asio::error::operation_aborted) setupIdleHolder();
    });
}

void EventLoop::doLoop() {
    if (m_impl->idleHolder) setupIdleHolder();
    for (;;) {
        try {
            // Clear a stop before testing the flag: a stopLoop in between then still stops the run below.
            m_impl->io.restart();
            if (!m_impl->running) break;
            LOGF(Log::DBG, "m_ioService.run ...");
            m_impl->io.run();
            if (!m_impl->idleHolder) {
                LOGF(Log::DBG, "All tasks completed for EventLoop");
                break;
            }
            if (m_impl->running) LOGF(Log::PNC, "All tasks completed for EventLoop, idle holder lost ?");
        } catch (const Exception& e) {
            LOGF(Log::FLT, "%s in EventLoop::doLoop() - %s", e.name(), e.what());
        } catch (const boost::exception& e) {
            LOGF(Log::FLT, "Error in EventLoop::doLoop() - %s", boost::diagnostic_information(e).c_str());
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Error in EventLoop::doLoop() - %s", e.what());
        } catch (...) {
            LOGF(Log::FLT, "Error in EventLoop::doLoop() - UNKNOWN");
        }
    }
}

void EventLoop::stopLoop() {
    m_impl->running = false;
    m_impl->io.stop();
}

bool EventLoop::safePoll(bool restart) {
    try {
        if (restart) m_impl->io.restart();
        return m_impl->io.poll() > 0;
    } catch (...) {
        logCurrentPollException();
        return true;
    }
}

void EventLoop::safeRunOne(bool restart) {
    try {
        if (restart) m_impl->io.restart();
        m_impl->io.run_one();
    } catch (...) {
        logCurrentPollException();
    }
}

}  // namespace ASIO
