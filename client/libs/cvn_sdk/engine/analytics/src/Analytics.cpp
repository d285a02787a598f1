/*
 * Carries events from the application to the configured providers, either directly or through a
 * queue that a timer empties in portions. An expiry passes through the shared life block, then the
 * mutex, then a check of its wait number before it may run a pass. The pass groups its events by
 * provider type and arms the timer again while events remain. Initialization creates both the
 * providers and the timer, so events posted earlier wait in the queue.
 */
#include "cvn_analytics/rz/Analytics/Analytics.h"

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <ostream>
#include <utility>
#include <vector>

namespace rz::Analytics {

namespace {

// Returns null for All, which addresses events and has no back end of its own; initialize skips
// such an entry.
boost::shared_ptr<ProviderBase> makeProvider(ProviderType type, boost::asio::io_context& io) {
    switch (type) {
        case ProviderType::Cvn:
            return boost::shared_ptr<ProviderBase>(new CvnProvider(io));
        case ProviderType::Trakkon:
            return boost::shared_ptr<ProviderBase>(new TrakkonProvider(io));
        case ProviderType::Ga:
            return boost::shared_ptr<ProviderBase>(new GaProvider(io));
        case ProviderType::All:
            break;
    }
    return nullptr;
}

}  // namespace

std::ostream& Event::printOn(std::ostream& os) const {
    for (const auto& [name, value] : attributes) os << name << ":'" << value << "', ";
    return os;
}

Dispatcher::Dispatcher() { life->dispatcher = this; }

// close has released the mutex before life->lock is taken. A pass takes life->lock first and the
// mutex second, so waiting for life->lock with the mutex held could deadlock.
Dispatcher::~Dispatcher() {
    if (!closed) close();
    // An expiry that beat close may still be running its pass; after this none can reach us.
    Utils::LockGuard guard(life->lock);
    life->dispatcher = nullptr;
}

bool Dispatcher::initialize(boost::asio::io_context& io, const ConfigParameters& configuration) {
    Utils::LockGuard guard(mutex);
    closed = false;
    for (const auto& [type, parameters] : configuration) {
        auto provider = makeProvider(type, io);
        if (!provider) continue;
        if (!provider->configure(parameters)) return false;
        providers[type] = std::move(provider);
    }
    if (timer) timer->stop();
    timer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(io));
    engageTimer();
    return true;
}

void Dispatcher::setContext(const EventContext& newContext) {
    Utils::LockGuard guard(mutex);
    context = newContext;
    for (const auto& entry : providers) entry.second->setContext(context);
}

std::string Dispatcher::getAttribute(ProviderType type, EventType attribute) {
    Utils::LockGuard guard(mutex);
    const auto it = providers.find(type);
    return it == providers.end() ? std::string() : it->second->getAttribute(attribute);
}

void Dispatcher::post(ProviderType type, const Event& event, HandlerSet handlers) {
    Utils::LockGuard guard(mutex);
    queue.emplace_back(type, event, std::move(handlers));
    // An engaged timer is left alone, so a new event does not postpone the pass: one posted 20 s
    // after the arm waits about 10 s. Without a timer the event just stays queued.
    if (!timerEngaged && timer) engageTimer();
}

void Dispatcher::send(ProviderType type, const Event& event, HandlerSet handlers) {
    Utils::LockGuard guard(mutex);
    // With All, every provider gets its own copy of the handlers, so one event can report several
    // outcomes.
    for (const auto& [providerType, provider] : providers)
        if (type == ProviderType::All || providerType == type) provider->post(event, handlers);
}

void Dispatcher::close() {
    Utils::LockGuard guard(mutex);
    LOGS(Log::DBG, "[analytics][dispatch] cancel all requests and close");
    if (timer) timer->stop();
    ++currentWait;
    for (const auto& entry : providers) entry.second->cancelAll();
    closed = true;
}

void Dispatcher::engageTimer() {
    // If wait 4 is armed and close raises the counter to 5, a late expiry of 4 fails the check in
    // onTimer.
    const uint64_t wait = ++currentWait;
    timer->oneShot(kPassDelayMs, [life = life, wait] {
        Utils::LockGuard alive(life->lock);
        if (life->dispatcher) life->dispatcher->onTimer(wait);
    });
    timerEngaged = true;
    LOGS(Log::DBG, "[analytics][dispatch] timer will start in 30s");
}

void Dispatcher::onTimer(uint64_t wait) {
    Utils::LockGuard guard(mutex);
    // The expiry had begun when close or a new arm replaced its wait: it counts as cancelled.
    if (wait != currentWait) return;
    runPass(false);
}

bool Dispatcher::dispatchQueue(bool all) {
    Utils::LockGuard guard(mutex);
    return runPass(all);
}

bool Dispatcher::runPass(bool all) {
    LOGF(Log::DBG, "[analytics][dispatch] all = %d", all ? 1 : 0);
    std::map<ProviderType, Batch> taken;
    int count = 0;
    // With 12 queued events a timed pass takes 10 and leaves 2 for the next; all lifts that limit.
    while (!queue.empty() && (all || count < static_cast<int>(kPassSize))) {
        auto& [type, event, handlers] = queue.front();
        taken[type].emplace_back(std::move(event), std::move(handlers));
        queue.pop_front();
        ++count;
    }
    // Groups go out in ProviderType order, so events for All follow the others of the pass;
    // posting order is kept only within a group.
    for (const auto& [type, batch] : taken) {
        for (const auto& [providerType, provider] : providers) {
            if (type != ProviderType::All && providerType != type) continue;
            // A lone event goes through post even when the provider can batch.
            if (provider->supportBatch() && batch.size() >= 2) {
                provider->postBatch(batch);
                continue;
            }
            for (const auto& [event, handlers] : batch) provider->post(event, handlers);
        }
    }
    LOGF(Log::DBG, "[analytics][dispatch] processed events = %d (remain = %d)", count, static_cast<int>(queue.size()));
    if (queue.empty()) {
        timerEngaged = false;
    } else if (timer) {
        engageTimer();
    }
    return queue.empty();
}

}  // namespace rz::Analytics
