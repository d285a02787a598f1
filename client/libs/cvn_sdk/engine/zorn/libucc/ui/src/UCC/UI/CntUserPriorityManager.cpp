/*
 * Scores users by recent calls and messages and tells registered contact sources, after a delay,
 * that priorities changed. Scores are updated on the io thread, and each accepted event leads to
 * onChanged, which arms one timer whose firing posts a notification to each source's UI side. The
 * mutex guards only the entries, so priority can be read from other threads; the timer, flags and
 * source map rely on the io thread alone.
 */
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc_ui/UCC/UI/ContactsSource.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdlib>
#include <ctime>

namespace UCC::UI {

namespace {

constexpr int64_t kMaxAgeSec = 14 * 24 * 3600;
constexpr int64_t kMessageWindowSec = 7200;

// Signed 64-bit arithmetic lets a time ahead of the local clock give a negative age, which passes
// as recent; unsigned subtraction would wrap and reject it.
bool priorityTooOld(uint32_t time) { return int64_t(std::time(nullptr)) - int64_t(time) > kMaxAgeSec; }

}  // namespace

CntUserPriorityManager::CntUserPriorityManager(boost::asio::io_context& io) : m_timer(new ASIO::Timer(io)), m_io(io) {}

CntUserPriorityManager::~CntUserPriorityManager() = default;

void CntUserPriorityManager::any_onCall(uint64_t uid, uint32_t time) {
    // The captured reference keeps the manager alive until the posted call has run.
    boost::asio::post(
        m_io, [self = RefObj::Ptr<CntUserPriorityManager>(this, true), uid, time] { self->io_onCall(uid, time); });
}

void CntUserPriorityManager::io_onCall(uint64_t uid, uint32_t time) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (priorityTooOld(time)) return;
    {
        Utils::LockGuard lock(m_mutex);
        Entry& entry = m_entries[uid];
        entry.priority += 5;
        entry.calls.push_back(time);
    }
    onChanged();
}

void CntUserPriorityManager::io_onMessage(uint64_t uid, uint32_t time) {
    CVN_DCHECK_IO_THREAD(m_io);
    if (priorityTooOld(time)) return;
    {
        Utils::LockGuard lock(m_mutex);
        Entry& entry = m_entries[uid];
        // A message within two hours of a counted one, before or after, adds nothing and schedules
        // no notification. With 10000 stored, 17200 is dropped (difference 7200) and 17201 adds 2.
        for (uint32_t seen : entry.messages)
            if (std::llabs(int64_t(seen) - int64_t(time)) <= kMessageWindowSec) return;
        entry.messages.push_back(time);
        entry.priority += 2;
    }
    onChanged();
}

void CntUserPriorityManager::io_stop() {
    CVN_DCHECK_IO_THREAD(m_io);
    // The timer's wait lives in the io context, which may be gone before the last holder of this manager lets go
    // (the main loop's leftover posts hold the team client at exit).
    if (m_timer) m_timer->stop();
    // A null timer also makes later onChanged calls return early, so nothing is armed after the
    // stop.
    m_timer.reset();
    m_armed = false;
    m_sources.clear();
}

void CntUserPriorityManager::io_addSource(ContactsSource* source) {
    CVN_DCHECK_IO_THREAD(m_io);
    m_sources.emplace(source, RefObj::Ptr<ContactsSource>(source, true));
}

void CntUserPriorityManager::io_delSource(ContactsSource* source) {
    CVN_DCHECK_IO_THREAD(m_io);
    m_sources.erase(source);
}

uint64_t CntUserPriorityManager::priority(uint64_t uid) const {
    Utils::LockGuard lock(m_mutex);
    const auto it = m_entries.find(uid);
    return it == m_entries.end() ? 0 : it->second.priority;
}

uint32_t CntUserPriorityManager::dbg_size() const {
    Utils::LockGuard lock(m_mutex);
    return uint32_t(m_entries.size());
}

void CntUserPriorityManager::dbg_dumpInfo(std::string& text) const {
    Utils::LockGuard lock(m_mutex);
    for (const auto& [uid, entry] : m_entries)
        Utils::strcatf(text, "Entry %llu priority %llu, calls: %u, messages: %u\r\n",
                       static_cast<unsigned long long>(uid), static_cast<unsigned long long>(entry.priority),
                       uint32_t(entry.calls.size()), uint32_t(entry.messages.size()));
}

void CntUserPriorityManager::onChanged() {
    // Changes made while the timer is pending share its firing and do not postpone it.
    if (m_armed || !m_timer) return;
    m_armed = true;
    // The first notification waits 5 seconds, gathering the initial burst of events; later ones
    // wait 750 ms.
    const uint32_t delayMs = m_started ? 750 : 5000;
    m_started = true;
    m_timer->oneShot(delayMs, [self = RefObj::Ptr<CntUserPriorityManager>(this, true)] { self->io_onTimer(); });
}

void CntUserPriorityManager::io_onTimer() {
    m_armed = false;
    for (const auto& [raw, source] : m_sources) {
        NetClient* netClient = source->netClient();
        if (!netClient->hasUIClient()) continue;
        // The task holds its own reference, so the source outlives removal from the map, and
        // isAlive is checked only when the task runs.
        netClient->io_post2ui(source->clientId(), [held = source] {
            if (held->isAlive()) held->onPrioritiesChanged();
        });
    }
}

}  // namespace UCC::UI
