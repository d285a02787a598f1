/*
 * Keeps the state of the windows over a shared monitor and feeds it from two threads. The main
 * thread opens and closes the windows, follows the whiteboard tool and notifies listeners; the
 * capture thread delivers images, from which the shared area and requested snapshots are taken.
 * m_lock guards what both threads touch, while m_selfLock guards only the self-reference that
 * keeps the object alive during capture callbacks. startup comes first, and shutdown undoes its
 * connections and closes the windows. A change found on the capture thread is stored under the
 * lock and announced by a call posted to the main thread.
 */
#include "Meeting/ScreenSharing/ShareWindowsController.h"

#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_vzcapture/SILConfig.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace Meeting {

namespace {

// A steady clock does not jump when the wall clock is set, so the intervals measured from it stay
// valid.
uint64_t shareWindowsSteadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

constexpr const char* kWhiteboardWindowId = "whiteboard";
constexpr const char* kSi2sWindowId = "si2s";

}  // namespace

ShareWindowsController::ShareWindowsController() : ShareWindowsController(Services()) {}

ShareWindowsController::ShareWindowsController(Services services)
    : WithStateChangedSignal("share-windows-change"), m_services(std::move(services)) {
    // These two entries get defaults, so now32 can call nowMs without a test. The other entries
    // may stay empty and are tested before each use.
    if (!m_services.nowMs) m_services.nowMs = shareWindowsSteadyMs;
    if (!m_services.capture) m_services.capture = [] { return RURevodore::instance().screenCapture(); };
}

ShareWindowsController::~ShareWindowsController() {
    // The slots capture a bare this, so they are cut before any member goes.
    m_selfSharedConnection.disconnect();
    m_whiteboardConnection.disconnect();
    Utils::LockGuard lock(m_lock);
    m_snapshotRequested = false;
}

void ShareWindowsController::refresh() {
    if (m_services.updateWindowsLevel) m_services.updateWindowsLevel(false);
    // Tool 0 lets the mouse through the share window; any other tool makes the window take it.
    // m_shareWindow is null while no share window is open.
    if (m_services.setWindowClickThrough) m_services.setWindowClickThrough(m_shareWindow, m_whiteboardTool == 0);
}

void ShareWindowsController::startup(std::shared_ptr<ShareWindowsOwner> owner,
                                     std::shared_ptr<IWhiteboardController> board) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* windows = m_services.windows ? m_services.windows() : nullptr) windows->add(this);
    m_owner = std::move(owner);
    if (m_owner) {
        // The controller lives in a shared pointer and disconnects before it goes.
        m_selfSharedConnection = m_owner->connectSelfShared([this](bool shared) { onSelfSharedChanged(shared); });
        // The starting value is stored so that onSelfSharedChanged can drop a signal that repeats
        // it.
        m_selfShared = m_owner->getSelfShared();
    } else {
        LOGS(Log::FLT, "No valid screen sharing controller found");
    }
    // The cast gives null for a null board and for any other implementation of the interface; both
    // end in the log line below, and the whiteboard calls are then skipped.
    m_whiteboard = std::dynamic_pointer_cast<WhiteboardController>(board);
    if (m_whiteboard) {
        m_whiteboardConnection = m_whiteboard->stateChanged.connect([this] { onWhiteboardStateChanged(); });
        m_whiteboardTool = static_cast<uint32_t>(m_whiteboard->getState().tool);
    } else {
        LOGS(Log::FLT, "No valid whiteboard controller found");
    }
    refresh();
}

void ShareWindowsController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* windows = m_services.windows ? m_services.windows() : nullptr) windows->remove(this);
    m_selfSharedConnection.disconnect();
    m_whiteboardConnection.disconnect();
    // This must run while m_whiteboard is still set, because it withdraws this object as snapshot
    // provider there. It also sends its own notification if the share windows were shown, so only
    // the whiteboard window's flag is left to handle below.
    closeShareWindows();
    bool changed = false;
    {
        Utils::LockGuard lock(m_lock);
        changed = m_state.whiteboardWindowShown;
        m_state.whiteboardWindowShown = false;
    }
    if (changed) notify();
    m_owner.reset();
    m_whiteboard.reset();
    if (m_services.updateWindowsLevel) m_services.updateWindowsLevel(true);
    if (m_services.setWindowClickThrough) m_services.setWindowClickThrough(m_shareWindow, m_whiteboardTool == 0);
}

// Shows the share windows on a monitor, or moves them there if they are already shown. A move only
// changes the index, origin and area and then notifies: the capture listener and snapshot provider
// stay registered from the first call. Asking for the monitor already shown does nothing.
void ShareWindowsController::showShareWindows(int32_t monitor) {
    CVN_DCHECK_MAIN_THREAD();
    // -1 becomes 4294967295, which is beyond any list size, so the bounds test below fails and the
    // origin stays 0, 0.
    const auto monitorIdx = static_cast<uint32_t>(monitor);
    if (m_services.isHighlightWindowAllowed && !m_services.isHighlightWindowAllowed()) return;
    const auto capture = m_services.capture ? m_services.capture() : nullptr;
    int32_t originX = 0, originY = 0;
    if (MonitorsList* monitors = capture ? capture->monitors() : nullptr; monitors && monitorIdx < monitors->size()) {
        originX = (*monitors)[monitorIdx].left;
        originY = (*monitors)[monitorIdx].top;
    }
    bool wasShown = false;
    {
        Utils::LockGuard lock(m_lock);
        wasShown = m_state.shareWindowsShown;
        if (wasShown && m_state.shareWindowsMonitorIdx == monitorIdx) return;
        m_state.shareWindowsMonitorIdx = monitorIdx;
        m_originX = originX;
        m_originY = originY;
        // The next image comes at once.
        m_lastCaptureMs = now32() - (kCapturePeriodMs + 1);
        // The old area belongs to the previous monitor; it stays empty until an image reports a
        // new one.
        m_state.shareWindowsArea = Rect();
        m_state.shareWindowsShown = true;
    }
    if (!wasShown) {
        if (capture) {
            auto self = shared_from_this();
            {
                // The self-reference is in place before addListener, since the capture thread may
                // call as soon as the listener is known. The count covers a quick close and
                // reopen: two additions may then await one confirmation each, and the first
                // confirmation lowers 2 to 1 and keeps the reference.
                Utils::LockGuard lock(m_selfLock);
                ++m_additions;
                m_selfWhileAdded = std::move(self);
            }
            try {
                capture->addListener(this);
                m_listening = true;
            } catch (const std::exception& e) {
                LOGS(Log::FLT, std::string("Screen capture refused the share windows: ") + e.what());
                // No listener was added, so no removal will be confirmed; the count is taken back
                // here. m_listening stays false, and closeShareWindows will then not ask for a
                // removal.
                Utils::LockGuard lock(m_selfLock);
                if (--m_additions == 0) m_selfWhileAdded.reset();
            }
        } else {
            LOGS(Log::FLT, "No valid RZ capture feature found");
        }
        if (m_whiteboard) m_whiteboard->addWhiteboardSnapshotProvider(this);
    }
    notify();
}

void ShareWindowsController::closeShareWindows() {
    CVN_DCHECK_MAIN_THREAD();
    {
        Utils::LockGuard lock(m_lock);
        if (!m_state.shareWindowsShown) return;
    }
    // The self-reference is not dropped here in the normal case. removeListener only asks, and
    // onVZDCLRemoved releases the reference once the capture confirms, so images may still arrive
    // for a while after this method returns.
    if (m_whiteboard) m_whiteboard->removeWhiteboardSnapshotProvider(this);
    if (const auto capture = m_services.capture()) {
        try {
            if (m_listening) capture->removeListener(this);
        } catch (const std::exception& e) {
            // The thread has stopped: it calls nobody any more.
            LOGS(Log::FLT, std::string("Screen capture did not take the removal: ") + e.what());
            Utils::LockGuard lock(m_selfLock);
            if (m_additions > 0 && --m_additions == 0) m_selfWhileAdded.reset();
        }
    } else {
        LOGS(Log::FLT, "No valid RZ capture feature found");
    }
    m_listening = false;
    {
        Utils::LockGuard lock(m_lock);
        m_state.shareWindowsShown = false;
        m_state.shareWindowsArea = Rect();
    }
    refresh();
    // Sent after the lock is released, because a listener that calls getState takes m_lock itself.
    notify();
}

void ShareWindowsController::showWhiteboardWindow() {
    CVN_DCHECK_MAIN_THREAD();
    {
        Utils::LockGuard lock(m_lock);
        if (m_state.whiteboardWindowShown) return;
        m_state.whiteboardWindowShown = true;
    }
    notify();
}

void ShareWindowsController::closeWhiteboardWindow() {
    CVN_DCHECK_MAIN_THREAD();
    {
        Utils::LockGuard lock(m_lock);
        if (!m_state.whiteboardWindowShown) return;
        m_state.whiteboardWindowShown = false;
    }
    notify();
}

ShareWindowsController::State ShareWindowsController::getState() const {
    Utils::LockGuard lock(m_lock);
    return m_state;
}

void ShareWindowsController::onSelfSharedChanged(bool shared) {
    CVN_DCHECK_MAIN_THREAD();
    if (shared == m_selfShared) return;
    m_selfShared = shared;
    refresh();
}

void ShareWindowsController::onWhiteboardStateChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_whiteboard) return;
    const auto tool = static_cast<uint32_t>(m_whiteboard->getState().tool);
    // The whiteboard signals other state changes too; only a new tool changes click-through and
    // focus.
    if (tool == m_whiteboardTool) return;
    m_whiteboardTool = tool;
    refresh();
    if (tool == 0 || !m_services.setWindowFocus) return;
    auto* windows = m_services.windows ? m_services.windows() : nullptr;
    if (!windows) return;
    // The keyboard focus goes to the share window if it is open, otherwise to the whiteboard
    // window, and nowhere if neither has a handle.
    void* target = windows->getWindowHandle(Controllers::IUIWindowsController::ShareWindowId);
    if (!target) target = windows->getWindowHandle(kWhiteboardWindowId);
    if (target) m_services.setWindowFocus(target);
}

void ShareWindowsController::onUINotifyStateChanged() {
    CVN_DCHECK_MAIN_THREAD();
    notify();
}

void ShareWindowsController::onWindowOpened(const std::string& windowId, void* nativeHandle) {
    CVN_DCHECK_MAIN_THREAD();
    if (windowId == Controllers::IUIWindowsController::HighlightWindowId) {
        if (m_services.setWindowClickThrough) m_services.setWindowClickThrough(nativeHandle, true);
        // The frame marks the shared area for the presenter alone: the watchers' picture never shows it.
        if (m_services.setWindowCaptureHidden) m_services.setWindowCaptureHidden(nativeHandle, true);
        refresh();
    } else if (windowId == Controllers::IUIWindowsController::ShareWindowId) {
        // The handle is stored before refresh, which applies click-through to m_shareWindow.
        m_shareWindow = nativeHandle;
        if (m_services.addForceCaptureWindow) m_services.addForceCaptureWindow(nativeHandle);
        refresh();
    } else if (windowId == kSi2sWindowId) {
        if (m_services.setWindowTopmost) m_services.setWindowTopmost(windowId, true);
    }
}

void ShareWindowsController::onWindowClosed(const std::string& windowId) {
    CVN_DCHECK_MAIN_THREAD();
    if (windowId == Controllers::IUIWindowsController::HighlightWindowId) {
        refresh();
    } else if (windowId == Controllers::IUIWindowsController::ShareWindowId) {
        m_shareWindow = nullptr;
        refresh();
    }
}

void ShareWindowsController::onVZDCLRemoved() {
    // The reference is moved out under the lock and released when the function returns, after the
    // inner scope has unlocked. Resetting the member under the lock could destroy the object, and
    // m_selfLock with it, while the mutex is still held.
    std::shared_ptr<ShareWindowsController> last;
    {
        Utils::LockGuard lock(m_selfLock);
        if (m_additions > 0 && --m_additions == 0) last = std::move(m_selfWhileAdded);
    }
    // Nothing of this object is touched after `last` goes: it may be the last reference.
}

bool ShareWindowsController::isReadyForDC() {
    Utils::LockGuard lock(m_lock);
    // The unsigned 32-bit subtraction stays right when the clock wraps, about every 49.7 days:
    // with a last capture at 4294967000 and now at 200, the difference is 496, so no image is due
    // yet. A pending snapshot request skips the wait.
    return uint32_t(now32() - m_lastCaptureMs) > kCapturePeriodMs || m_snapshotRequested;
}

void ShareWindowsController::createWhiteboardSnapshot() {
    Utils::LockGuard lock(m_lock);
    m_snapshotRequested = true;
}

void ShareWindowsController::onVZDCTImageCaptured(VZScreenImage const* image, unsigned) {
    if (!image) return;
    Utils::LockGuard lock(m_lock);
    m_lastCaptureMs = now32();
    // The request is answered even when the image has no pixels or the allocation fails: the
    // snapshot then goes out with its default contents, so the requester is not left waiting.
    if (m_snapshotRequested) {
        m_snapshotRequested = false;
        WhiteboardSnapshot snapshot;
        const size_t width = image->width > 0 ? size_t(image->width) : 0;
        const size_t height = image->height > 0 ? size_t(image->height) : 0;
        const size_t row = width * 4;
        const size_t stride = image->bytesPerRow > 0 ? size_t(image->bytesPerRow) : 0;
        // Sizes in size_t: a 32-bit product wraps for large monitors and the copy would overrun the block.
        auto* block = row && height && image->pixels ? static_cast<uint8_t*>(std::malloc(row * height)) : nullptr;
        if (block) {
            // Rows may carry padding. With a width of 3 pixels a row has 12 bytes; if the stride
            // is 16, 12 are copied and 4 skipped, which leaves the block tightly packed. If the
            // stride is only 8, the block is zeroed first so that the last 4 bytes of each row are
            // not uninitialised memory.
            if (stride == row) {
                std::memcpy(block, image->pixels, row * height);
            } else {
                const size_t copied = std::min(stride, row);
                if (copied < row) std::memset(block, 0, row * height);
                for (size_t y = 0; y < height; ++y) std::memcpy(block + y * row, image->pixels + y * stride, copied);
            }
            snapshot = {uint32_t(width), uint32_t(height), block, uint64_t(row * height)};
        }
        // The provider's mutex is taken under this lock, never the other way round.
        whiteboardSnapshotReady(snapshot);
    }
    // An area without width or height stays an empty Rect. Otherwise it moves to desktop
    // coordinates: on a monitor whose left edge is at 1920, a shared span from 100 to 500 becomes
    // 2020 to 2420.
    Rect area;
    if (image->sharedRight > image->sharedLeft && image->sharedBottom > image->sharedTop)
        area = {image->sharedLeft + m_originX, image->sharedTop + m_originY, image->sharedRight + m_originX,
                image->sharedBottom + m_originY};
    // Without this test every image would post a notification, even with nothing moved.
    if (area == m_state.shareWindowsArea) return;
    m_state.shareWindowsArea = area;
    // The controller is owned by a shared pointer: the posted call keeps it alive.
    auto self = shared_from_this();
    post_to_main_thread([self] { self->onUINotifyStateChanged(); });
}

}  // namespace Meeting
