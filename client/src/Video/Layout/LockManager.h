#pragma once

#include "async/Task.h"

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace rz::meeting {
class MeetingVideoFeature;
}

namespace Video {

class Slot;
struct State;

// What the lock calls back in the video controller, which re-sends the conference mode after each change.
class ILockOwner {
public:
    virtual void toggleLock(rz::types::SessionId id) = 0;
    virtual void unlockPresenterIfHasLocked() = 0;
    virtual void notifySlotChanged(int streamId) = 0;

protected:
    ~ILockOwner() = default;
};

struct LockServices {
    // The SDK's video feature of the active session, or null.
    std::function<rz::meeting::MeetingVideoFeature*()> video;
    // The current conference's video controller, or null.
    std::function<ILockOwner*()> owner;
    // Milliseconds of the wall clock; the system clock when empty.
    std::function<uint64_t()> now;
};

class TaskUnlockVideoPresenter;

// The presenter locked into the main slot, for good or for 20 seconds, kept in the layout state and handed to the
// SDK as the main stream's selected presenter. Main thread only.
class LockManager {
public:
    explicit LockManager(State& state, LockServices services = {});
    ~LockManager();
    LockManager(const LockManager&) = delete;
    LockManager& operator=(const LockManager&) = delete;

    // 0 removes the lock.
    void lockPresenter(rz::types::SessionId id);
    void unlockPresenter();
    void unlockPresenterIfHasLocked();
    void toggleLockPresenter(rz::types::SessionId id);
    // Locks for 20 seconds, counting down on the slot.
    void lockPresenterTimely(rz::types::SessionId id);
    void startUnlockTask();

    bool hasLocked() const;
    bool isLocked(rz::types::SessionId id) const;
    bool discardPrimaryStream() const;
    // Whether the conference mode must be re-sent with force after this lock change (0 for an unlock).
    bool forceUpdateOnLock(rz::types::SessionId id) const;
    // 0 not the locked presenter, 100 locked for good, 1 to 99 the countdown of a timed lock.
    uint32_t getLockStatus(const Slot* slot) const;
    void slotLockClick(const Slot* slot);
    // Drops the lock of a presenter who has left the head of the chain, without telling the SDK.
    void presentersChainUpdate(const std::vector<unsigned>& chain);

    rz::meeting::MeetingVideoFeature* getSDKVideo() const;

private:
    void dropTask();

    State& m_state;
    LockServices m_services;
    std::shared_ptr<TaskUnlockVideoPresenter> m_unlockTask;
};

// The countdown of a timed lock, stepped by the main-thread scheduler.
class TaskUnlockVideoPresenter final : public async::task<TaskUnlockVideoPresenter> {
public:
    TaskUnlockVideoPresenter(std::function<uint64_t()> now, std::function<ILockOwner*()> owner);

    int run();
    // The task ends at its next wake time without unlocking.
    void cancel();
    void unlock();
    void notifyProgress();

    int getProgress() const { return progress; }

    static constexpr uint64_t kLockMs = 20000;
    static constexpr uint64_t kStepMs = 600;

private:
    enum Point : int32_t { Start = 0, Waiting = 1 };

    uint64_t wakeAt = 0;
    bool canceled = false;
    uint64_t startedAt = 0;
    int progress = 99;
    std::function<uint64_t()> m_now;
    std::function<ILockOwner*()> m_owner;
};

}  // namespace Video
