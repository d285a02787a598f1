/*
 * Keeps one attendee locked as the presenter, either until unlocked or for a limited time. The
 * lock lives in the shared State, where id 0 means nobody, and lockPresenter() is the path that
 * changes both it and the SDK's selection. A timed lock adds a scheduler task, which reports its
 * progress and at the end asks the lock's owner to unlock. The task holds copies of the clock and
 * owner functions rather than a pointer to the manager. Everything runs on the main thread.
 */
#include "Video/Layout/LockManager.h"

#include "Video/Layout/Slot.h"
#include "Video/Layout/State.h"
#include "async/TaskList.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <chrono>

namespace Video {

namespace {

uint64_t wallClockMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

LockManager::LockManager(State& state, LockServices services) : m_state(state), m_services(std::move(services)) {
    // The task copies this function and calls it unchecked, so it must be set before a timed lock
    // starts.
    if (!m_services.now) m_services.now = wallClockMs;
}

LockManager::~LockManager() { dropTask(); }

// The scheduler was given the task too, so letting go of the pointer is not enough: the cancel
// flag is what keeps an old countdown from unlocking a newer lock.
void LockManager::dropTask() {
    if (!m_unlockTask) return;
    m_unlockTask->cancel();
    m_unlockTask.reset();
}

rz::meeting::MeetingVideoFeature* LockManager::getSDKVideo() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.video ? m_services.video() : nullptr;
}

// Ends any countdown first, so a plain lock replaces a timed one. Id 0 unlocks. Without a video
// feature the state still changes.
void LockManager::lockPresenter(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[video][lock] lockPresenter %u", id.value());
    m_state.timed_presenter = rz::types::SessionId();
    dropTask();
    m_state.locked_presenter = id;
    if (auto* video = getSDKVideo()) video->selectVideoPresenter(0, id);
    m_state.presenter_locked = id.value() != 0;
}

void LockManager::unlockPresenter() {
    CVN_DCHECK_MAIN_THREAD();
    lockPresenter(rz::types::SessionId());
}

void LockManager::unlockPresenterIfHasLocked() {
    CVN_DCHECK_MAIN_THREAD();
    if (hasLocked()) lockPresenter(rz::types::SessionId());
}

void LockManager::toggleLockPresenter(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    lockPresenter(id == m_state.locked_presenter ? rz::types::SessionId() : id);
}

void LockManager::lockPresenterTimely(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    lockPresenter(id);
    // Must follow lockPresenter(), which clears timed_presenter.
    m_state.timed_presenter = id;
    startUnlockTask();
}

void LockManager::startUnlockTask() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[video][lock] Start unlock task");
    dropTask();
    m_unlockTask = std::make_shared<TaskUnlockVideoPresenter>(m_services.now, m_services.owner);
    async::add_task(m_unlockTask);
}

bool LockManager::hasLocked() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.locked_presenter.value() != 0;
}

bool LockManager::isLocked(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    return hasLocked() && m_state.locked_presenter == id;
}

bool LockManager::discardPrimaryStream() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.screen_sharing && !hasLocked();
}

// For id 0, an unlock, the answer depends on the lock as it stands, so it has to be asked before
// the lock is cleared.
bool LockManager::forceUpdateOnLock(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    const Slot* main = m_state.getSlotByStream(0);
    if (!main) return false;
    if (main->attendeeId == id) return true;
    if (id.value() != 0) return false;
    return hasLocked() && m_state.screen_sharing && m_state.sidebar_closed;
}

// 0 for a slot that is not locked, the share of time left for a timed lock, 100 for a lasting one.
uint32_t LockManager::getLockStatus(const Slot* slot) const {
    CVN_DCHECK_MAIN_THREAD();
    if (!slot || !hasLocked() || slot->attendeeId != m_state.locked_presenter) return 0;
    if (m_state.timed_presenter.value() != 0 && m_unlockTask) return static_cast<uint32_t>(m_unlockTask->getProgress());
    return 100;
}

void LockManager::slotLockClick(const Slot* slot) {
    CVN_DCHECK_MAIN_THREAD();
    if (!slot || !hasLocked() || slot->attendeeId != m_state.locked_presenter) return;
    if (m_state.timed_presenter.value() != 0 && m_unlockTask) {
        const int progress = m_unlockTask->getProgress();
        if (progress == 0) return;
        // A click during the countdown makes the lock lasting: the timer goes, locked_presenter
        // stays, and getLockStatus() then gives 100. A further click toggles the lock off through
        // the owner.
        if (progress != 100) {
            m_state.timed_presenter = rz::types::SessionId();
            dropTask();
            return;
        }
    }
    if (auto* owner = m_services.owner ? m_services.owner() : nullptr) owner->toggleLock(slot->attendeeId);
}

// With 7 locked and shown in the main slot, a chain of 9, 7 means 7 has lost its place and the
// lock is dropped; 7, 9 keeps it. The SDK's selection is not touched here.
void LockManager::presentersChainUpdate(const std::vector<unsigned>& chain) {
    CVN_DCHECK_MAIN_THREAD();
    if (!hasLocked() || chain.empty() || chain.front() == m_state.locked_presenter.value()) return;
    const Slot* main = m_state.getSlotByStream(0);
    if (!main || main->attendeeId != m_state.locked_presenter) return;
    LOGS(Log::EVT, "[video][lock] Locked presenter has gone.");
    m_state.locked_presenter = rz::types::SessionId();
    m_state.timed_presenter = rz::types::SessionId();
    m_state.presenter_locked = false;
    dropTask();
}

TaskUnlockVideoPresenter::TaskUnlockVideoPresenter(std::function<uint64_t()> now, std::function<ILockOwner*()> owner)
    : m_now(std::move(now)), m_owner(std::move(owner)) {}

// Returns the state to continue from, or -1 to finish.
int TaskUnlockVideoPresenter::run() {
    CVN_DCHECK_MAIN_THREAD();
    const uint64_t now = m_now();
    switch (state) {
        case Start:
            LOGS(Log::EVT, "[video] Task Unlock Started");
            startedAt = now;
            --progress;
            wakeAt = now + kStepMs;
            return Waiting;
        case Waiting: {
            if (now < wakeAt) return Waiting;
            // Checked once the step's wait is over, so a cancelled task may linger for a step, but
            // it neither reports nor unlocks.
            if (canceled) return -1;
            // A clock set back counts as no time gone.
            const uint64_t elapsed = now > startedAt ? now - startedAt : 0;
            if (elapsed >= kLockMs) {
                unlock();
                return -1;
            }
            // The subtraction cannot wrap, as elapsed is below kLockMs here. With 5000 ms left the
            // result is 25; below 200 ms it is 0, and slotLockClick() then ignores clicks.
            progress = static_cast<int>((kLockMs - elapsed) / 200);
            notifyProgress();
            wakeAt = now + kStepMs;
            return Waiting;
        }
        default:
            return -1;
    }
}

void TaskUnlockVideoPresenter::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[video] Cancel Unlock task");
    canceled = true;
}

// The owner is looked up at the moment of use; when there is none, the task ends without
// unlocking.
void TaskUnlockVideoPresenter::unlock() {
    CVN_DCHECK_MAIN_THREAD();
    auto* owner = m_owner ? m_owner() : nullptr;
    if (!owner) return;
    LOGS(Log::EVT, "[video] Timely unlock");
    owner->unlockPresenterIfHasLocked();
}

void TaskUnlockVideoPresenter::notifyProgress() {
    CVN_DCHECK_MAIN_THREAD();
    auto* owner = m_owner ? m_owner() : nullptr;
    if (!owner) return;
    LOGF(Log::INF, "[video][lock] notify unlock progress=%d", progress);
    owner->notifySlotChanged(0);
}

}  // namespace Video
