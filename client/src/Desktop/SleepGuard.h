#pragma once

#include <memory>

// Keeps the machine and its display awake while on. Main thread only.
class SleepGuard : public std::enable_shared_from_this<SleepGuard> {
public:
    virtual ~SleepGuard() = default;
    // No-op when already on.
    virtual void enable() = 0;
    // No-op when already off.
    virtual void disable() = 0;

    // A new guard of this platform, off.
    static std::shared_ptr<SleepGuard> create();
};
