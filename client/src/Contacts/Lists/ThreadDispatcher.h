#pragma once

#include <functional>

// Hands work to the main thread. Any thread.
class IThreadDispatcher {
public:
    virtual ~IThreadDispatcher() = default;
    virtual void dispatchCall(std::function<void()> call) = 0;
};

// The process's main-thread dispatcher, over the main loop's queue.
class ThreadDispatcher {
public:
    static ThreadDispatcher& instance();
    IThreadDispatcher* dispatcher();

private:
    ThreadDispatcher() = default;
};
