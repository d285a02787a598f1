#include "Meeting/ScreenSharing/IWhiteboardSnapshotProvider.h"

#include "cvn_platform_mainloop/MainThread.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace Meeting {

void IWhiteboardSnapshotProvider::requestWhiteboardSnapshot(Callback callback) {
    {
        Utils::LockGuard lock(m_requestLock);
        if (m_pending) return;
        m_pending = std::move(callback);
    }
    // Outside the lock: a provider may deliver at once, which takes it again.
    createWhiteboardSnapshot();
}

void IWhiteboardSnapshotProvider::whiteboardSnapshotReady(WhiteboardSnapshot snapshot) {
    Utils::LockGuard lock(m_requestLock);
    if (!m_pending) {
        // Nobody asked: the block would otherwise be lost.
        std::free(snapshot.pixels);
        return;
    }
    // The block is freed with the posted call when the main loop ends before running it.
    struct Held {
        WhiteboardSnapshot snapshot;
        ~Held() { std::free(snapshot.pixels); }
    };
    auto held = std::make_shared<Held>();
    held->snapshot = snapshot;
    post_to_main_thread([callback = std::move(m_pending), held] {
        const WhiteboardSnapshot given = std::exchange(held->snapshot, WhiteboardSnapshot());
        callback(given);
    });
    m_pending = nullptr;
}

}  // namespace Meeting
