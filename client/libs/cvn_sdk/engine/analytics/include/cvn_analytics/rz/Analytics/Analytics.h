#pragma once

#include "cvn_analytics/rz/Analytics/Event.h"
#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace ASIO {
class Timer;
}

namespace rz::Analytics {

// Queues events and sends them in timed passes of at most 10, or hands them to the providers at once. Public
// operations run on the application's threads; passes and request outcomes run on the io context's thread. The
// owner stops that thread before destroying the dispatcher; a pass that has begun when it does not is
// waited for.
class Dispatcher {
public:
    using ConfigParameters = std::map<ProviderType, ProviderBase::ConfigParameters>;

    // The delay before a pass; the dispatcher waits 30 s.
    static constexpr uint32_t kPassDelayMs = 30000;
    static constexpr size_t kPassSize = 10;

    Dispatcher();
    // Queued events are dropped without a report.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // False when a provider rejects its configuration: the providers made before it stay, and no pass is scheduled.
    bool initialize(boost::asio::io_context& io, const ConfigParameters& configuration);
    void setContext(const EventContext& newContext);
    std::string getAttribute(ProviderType type, EventType attribute);
    // Queued for the next pass.
    void post(ProviderType type, const Event& event, HandlerSet handlers);
    // Straight to the providers of that type (every provider for All).
    void send(ProviderType type, const Event& event, HandlerSet handlers);
    // Cancels the scheduled pass and every running request; queued events stay.
    void close();

private:
    // What a timer expiry reaches: the dispatcher until its destructor has begun.
    struct Life {
        Utils::Mutex lock;
        Dispatcher* dispatcher GUARDED_BY(lock) = nullptr;  // Taken before the dispatcher's own lock.
    };

    void engageTimer() REQUIRES(mutex);
    bool dispatchQueue(bool all);
    bool runPass(bool all) REQUIRES(mutex);
    void onTimer(uint64_t wait);

    std::map<ProviderType, boost::shared_ptr<ProviderBase>> providers GUARDED_BY(mutex);
    EventContext context GUARDED_BY(mutex);
    std::deque<std::tuple<ProviderType, Event, HandlerSet>> queue GUARDED_BY(mutex);
    RefObj::Ptr<ASIO::Timer> timer GUARDED_BY(mutex);
    bool timerEngaged GUARDED_BY(mutex) = false;
    bool closed GUARDED_BY(mutex) = false;
    // Names the one wait that may run a pass; every arm and cancel moves it on, so a stale expiry does nothing.
    uint64_t currentWait GUARDED_BY(mutex) = 0;
    Utils::Mutex mutex;  // Guards everything above; held while providers are called.
    const std::shared_ptr<Life> life = std::make_shared<Life>();
};

}  // namespace rz::Analytics
