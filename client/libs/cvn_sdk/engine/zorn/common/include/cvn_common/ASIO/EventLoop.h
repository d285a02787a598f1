#pragma once

#include <boost/asio/ts/netfwd.hpp>

#include <memory>

namespace ASIO {

// Drives one io context on the calling thread and survives exceptions thrown by its handlers.
class EventLoop {
public:
    // With the idle holder, the io context always has a pending wait, so a run never ends for lack of work.
    explicit EventLoop(bool idleHolder);
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    virtual ~EventLoop();

    // Runs the io context until stopLoop; exceptions from handlers are logged at FLT and the loop goes on.
    void doLoop();
    // Any thread; wakes a blocked doLoop.
    void stopLoop();
    // Runs every ready handler without blocking; true when at least one ran (or one threw).
    bool safePoll(bool restart);
    // Runs at most one handler, blocking until one is ready.
    void safeRunOne(bool restart);
    void setupIdleHolder();

    // Any thread. Work for this loop is posted here; objects built on it live on the loop's thread.
    boost::asio::io_context& ioService() const;
    // True on the thread that currently runs the io context.
    bool runningInThisThread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ASIO
