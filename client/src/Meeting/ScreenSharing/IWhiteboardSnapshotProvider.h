#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <functional>

namespace Meeting {

// A source of one picture of what is drawn on: the next captured screen image while the screen is shared, or the
// whiteboard page's image. A request names a callback; the picture reaches it on the main thread.
class IWhiteboardSnapshotProvider {
public:
    struct WhiteboardSnapshot {
        uint32_t width = 0;
        uint32_t height = 0;
        // width * height * 4 bytes from the C heap, rows packed, bytes B, G, R, A; null when no picture could be
        // made. The receiver owns it and frees it with free().
        uint8_t* pixels = nullptr;
        uint64_t size = 0;
    };
    using Callback = std::function<void(WhiteboardSnapshot)>;

    // Any thread. A request while another is pending is dropped: the first callback gets the next picture.
    void requestWhiteboardSnapshot(Callback callback);
    // Any thread. Posts the pending callback with the snapshot to the main thread; with none pending the snapshot
    // is freed.
    void whiteboardSnapshotReady(WhiteboardSnapshot snapshot);

protected:
    // Start producing one snapshot; deliver it later with whiteboardSnapshotReady. Runs on the requesting thread.
    virtual void createWhiteboardSnapshot() = 0;
    // Never destroyed through this interface.
    ~IWhiteboardSnapshotProvider() = default;

private:
    Utils::Mutex m_requestLock;
    Callback m_pending GUARDED_BY(m_requestLock);
};

}  // namespace Meeting
