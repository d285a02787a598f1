#pragma once

#include "Meeting/ScreenSharing/IScreenSharingParts.h"
#include "Meeting/ScreenSharing/IWhiteboardSnapshotProvider.h"
#include "UIWindows/IUIWindowsController.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Meeting {

class WhiteboardController;

// The windows over a shared monitor ("share-windows-change"): the highlight frame, which never takes the mouse, the
// drawing layer ("share"), which takes it only while a drawing tool is chosen, and the whiteboard window. While the
// share windows are shown it listens to the screen capture, about one image a second, for the shared area and for
// whiteboard snapshots (the capture includes the drawing layer). Main thread, but for the capture-thread calls and
// createWhiteboardSnapshot; always owned by a shared pointer.
class ShareWindowsController final : public IShareWindowsController,
                                     public rz::capture::ScreenCaptureListener,
                                     public std::enable_shared_from_this<ShareWindowsController>,
                                     public Controllers::UIWindowsControllerListener,
                                     public Controllers::WithStateChangedSignal,
                                     public IWhiteboardSnapshotProvider {
public:
    // What the controller reaches outside itself; an empty entry reaches the process's own.
    struct Services {
        std::function<Controllers::IUIWindowsController*()> windows;
        std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> capture;
        std::function<void(bool reset)> updateWindowsLevel;
        std::function<void(void* window, bool on)> setWindowClickThrough;
        std::function<void(void* window)> setWindowFocus;
        std::function<void(const std::string& windowId, bool on)> setWindowTopmost;
        std::function<bool()> isHighlightWindowAllowed;
        std::function<void(void* window)> addForceCaptureWindow;
        std::function<void(void* window, bool on)> setWindowCaptureHidden;
        // Milliseconds of a monotonic clock; any thread.
        std::function<uint64_t()> nowMs;
    };

    static constexpr uint32_t kCapturePeriodMs = 1000;

    ShareWindowsController();
    explicit ShareWindowsController(Services services);
    ~ShareWindowsController() override;

    // Either may be null (logged); a whiteboard other than the program's draws nothing here.
    void startup(std::shared_ptr<ShareWindowsOwner> owner, std::shared_ptr<IWhiteboardController> whiteboard) override;
    void shutdown() override;

    // All ones (or -1) is no monitor.
    void showShareWindows(int32_t monitor) override;
    void closeShareWindows() override;
    void showWhiteboardWindow() override;
    void closeWhiteboardWindow() override;
    // A copy; any thread.
    State getState() const override;

    void onSelfSharedChanged(bool shared);
    void onWhiteboardStateChanged();
    void onUINotifyStateChanged();

    void onWindowOpened(const std::string& windowId, void* nativeHandle) override;
    void onWindowClosed(const std::string& windowId) override;

    // Capture thread. From each addListener until the capture's confirmation of the matching removal the listener
    // holds a reference to itself: the thread never calls a destroyed listener. The last reference may so go on the
    // capture thread.
    void onVZDCLRemoved() override;
    bool isReadyForDC() override;
    void onVZDCTImageCaptured(VZScreenImage const* image, unsigned ms) override;

private:
    void createWhiteboardSnapshot() override;
    void refresh();
    void notify() { notifyStateChanged(true); }
    uint32_t now32() const { return static_cast<uint32_t>(m_services.nowMs()); }

    Services m_services;
    mutable Utils::Mutex m_lock;
    State m_state GUARDED_BY(m_lock);
    uint32_t m_lastCaptureMs GUARDED_BY(m_lock) = 0;
    bool m_snapshotRequested GUARDED_BY(m_lock) = false;
    // The shown monitor's top-left on the desktop: the capture reports the area in that monitor's own coordinates.
    int32_t m_originX GUARDED_BY(m_lock) = 0;
    int32_t m_originY GUARDED_BY(m_lock) = 0;
    std::shared_ptr<ShareWindowsOwner> m_owner;
    std::shared_ptr<WhiteboardController> m_whiteboard;
    boost::signals2::scoped_connection m_selfSharedConnection;
    boost::signals2::scoped_connection m_whiteboardConnection;
    uint32_t m_whiteboardTool = 0;
    bool m_selfShared = false;
    void* m_shareWindow = nullptr;
    bool m_listening = false;
    Utils::Mutex m_selfLock;
    std::shared_ptr<ShareWindowsController> m_selfWhileAdded GUARDED_BY(m_selfLock);
    uint32_t m_additions GUARDED_BY(m_selfLock) = 0;
};

}  // namespace Meeting
