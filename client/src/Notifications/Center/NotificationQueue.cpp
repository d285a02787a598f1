/*
 * Collects pings from sources and turns them into notifications, spaced out over time. ping() adds
 * an entry and posts an immediate dispatch; dispatch() asks the sources that are due, shows at
 * most one result and posts a delayed dispatch while entries remain. The counter kept for a source
 * matches its number of pending entries, and these entries keep the source alive while its address
 * serves as the key.
 */
#include "Notifications/Center/NotificationQueue.h"

#include "Notifications/Center/NotificationCenter.h"

#include "async/Tasks/Tasks.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Notifications {
namespace {

constexpr uint32_t kQuietMs = 5000;
constexpr uint32_t kDelayedDispatchMs = 2500;
constexpr int kProgressScreen = 7;

}  // namespace

bool allowNotifications(int mainWindowScreen, int meetingState) {
    if (mainWindowScreen == kProgressScreen) return false;
    return meetingState == 0 || meetingState == 2;
}

NotificationQueue::NotificationQueue(QueueServices services) : m_services(std::move(services)) {
    if (!m_services.nowMs) m_services.nowMs = [] { return static_cast<uint32_t>(cvn::mainloop::nowMs()); };
    if (!m_services.defer)
        m_services.defer = [](uint32_t delay, std::function<void()> fn) { async::defer(delay, std::move(fn)); };
    if (!m_services.allowed) m_services.allowed = [] { return true; };
    if (!m_services.center) m_services.center = [] { return getNotificationCenter(); };
}

// A first ping is due at once. A second one before the dispatch makes the count 2 and holds both
// entries: with both at 0 ms, dispatches at 0 and 2500 ms skip them, 5000 ms serves one and 7500
// ms the other, if each yields a notification.
void NotificationQueue::ping(std::shared_ptr<Source> source) {
    CVN_DCHECK_MAIN_THREAD();
    if (!source) return;
    const uint32_t now = m_services.nowMs();
    auto it = pingCounters.find(source.get());
    if (it != pingCounters.end()) {
        ++it->second.count;
        it->second.held = true;
        it->second.lastPingMs = now;
    } else {
        pingCounters.emplace(source.get(), PingCounter{1, false, 0});
    }
    pending.push_back(std::move(source));
    postDispatch(Kind::Immediate);
}

void NotificationQueue::postDispatch(Kind kind) {
    if (stopped) return;
    // One flag per kind keeps a burst of pings from posting more than one immediate dispatch.
    bool& queued = kind == Kind::Immediate ? immediateDispatchQueued : delayedDispatchQueued;
    if (queued) return;
    queued = true;
    m_services.defer(kind == Kind::Immediate ? 0 : kDelayedDispatchMs,
                     [self = shared_from_this(), kind] { self->dispatch(kind); });
}

void NotificationQueue::dispatch(Kind kind) {
    (kind == Kind::Immediate ? immediateDispatchQueued : delayedDispatchQueued) = false;
    if (stopped || pending.empty()) return;
    const uint32_t now = m_services.nowMs();
    std::shared_ptr<Notification> notification;
    for (auto entry = pending.begin(); entry != pending.end();) {
        // Keep the source alive while it is asked: its entry goes below.
        const std::shared_ptr<Source> source = *entry;
        auto counter = pingCounters.find(source.get());
        if (counter == pingCounters.end()) {
            LOGS(Log::WRN, "Error. Must not be missing");
        } else {
            PingCounter& c = counter->second;
            // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x00000100 gives
            // 512 ms.
            if (c.held && static_cast<uint32_t>(now - c.lastPingMs) < kQuietMs) {
                ++entry;
                continue;
            }
            if (c.count > 1) {
                --c.count;
                c.held = false;
                c.lastPingMs = 0;
            } else {
                pingCounters.erase(counter);
            }
        }
        // The counter is settled before the source is asked, and a list iterator stays valid if
        // notify() pings again. An empty answer uses up its entry, and the loop goes on to the
        // next.
        notification = source->notify();
        entry = pending.erase(entry);
        if (notification) break;
    }
    // The entry is already gone, so a notification that is not allowed now is dropped, not
    // retried.
    if (notification && m_services.allowed()) {
        if (NotificationCenter* center = m_services.center()) center->show(std::move(notification));
    }
    if (!pending.empty()) postDispatch(Kind::Delayed);
}

}  // namespace Notifications
