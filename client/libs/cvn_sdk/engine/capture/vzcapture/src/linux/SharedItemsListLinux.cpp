/*
 * Decides which windows are offered for sharing and which ones go into a captured picture, working
 * from a front-to-back window snapshot in m_onScreen. An enumeration filters that snapshot into
 * list items and records them in m_windowMap by window id. isWindowCaptured joins the two: it
 * reads layers, owners and stacking from the snapshot, then the selection state through the map.
 * The capture path and the "is this shared" queries take a new snapshot first but leave the map as
 * the last enumeration made it, so a newer window is judged by its process.
 */
#include "linux/LinuxCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include <unistd.h>

using cvn::screencapture::kLayerDesktop;
using cvn::screencapture::kLayerDock;
using cvn::screencapture::kLayerNotification;
using cvn::screencapture::kLayerPopUp;
using cvn::screencapture::Rect;
using cvn::screencapture::WindowInfo;

namespace {

// Panels, notifications and the desktop itself belong to the desktop, not to an application.
bool isSystemLayer(int32_t layer) {
    return layer == kLayerDock || layer == 24 || layer == kLayerNotification || layer == kLayerDesktop ||
           layer == -2147483603;
}

bool isPopUpLayer(int32_t layer) { return layer == kLayerPopUp || layer == 103; }

// Strict comparisons: a window starting at x = 1024 does not overlap a monitor whose right edge is
// 1024.
bool overlaps(const Rect& r, const MonitorInfo& m) {
    return m.left < r.right && r.left < m.right && m.top < r.bottom && r.top < m.bottom;
}

}  // namespace

SharedItemsList* SharedItemsList::createNewInstance(VZDesktopCapture* owner) { return new SharedItemsListLinux(owner); }

SharedItemsListLinux::SharedItemsListLinux(VZDesktopCapture* owner) : SharedItemsList(owner) {
    s_ourPID = uint32_t(getpid());
}

void SharedItemsListLinux::doEnumWindows() {
    m_windowMap.clear();
    // Without a source the snapshot becomes empty here, whereas the later queries keep the
    // previous one.
    m_onScreen = source() ? source()->windows() : std::vector<WindowInfo>{};
    // The kept main window is added ahead of the rest whatever its stacking; mainTaken stops the
    // second loop from adding it twice.
    const bool mainFirst = m_mainWindow != 0 && m_keepMainWindow;
    bool mainTaken = false;
    if (mainFirst) {
        for (const WindowInfo& w : m_onScreen) {
            if (w.id != m_mainWindow) continue;
            addWindow(w);
            mainTaken = true;
            break;
        }
    }
    for (const WindowInfo& w : m_onScreen) {
        if (mainTaken && w.id == m_mainWindow) continue;
        addWindow(w);
    }
}

void SharedItemsListLinux::addWindow(WindowInfo const& w) {
    const bool main = isMainWindow(w.id);
    // Own windows are dropped only once a main window is known, and the main window itself passes.
    if (w.pid == s_ourPID && m_mainWindow != 0 && m_hideOwnWindows && !main) return;
    const bool excluded = isDrawToolWindow(w.id) || !w.onScreen || isSystemLayer(w.layer);
    // A kept main window stays listed even when it is off screen or in a system layer.
    if (excluded && !(main && m_keepMainWindow)) return;
    const std::string owner = w.owner.empty() ? "Empty Title" : w.owner;
    const std::string key = w.key.empty() ? owner : w.key;
    // An untitled window or a pop-up is not entered in m_windowMap here; acceptPopUpWindow does
    // that if the entry is later taken as a window.
    if (!main && (w.title.empty() || isPopUpLayer(w.layer))) {
        addPopUp(w.id, w.pid, 0, w.title.empty() ? owner : w.title, owner, key);
        return;
    }
    m_windowMap[w.id] = SharedItemsList::addWindow(w.id, w.pid, 0, w.title, owner, key);
}

void SharedItemsListLinux::acceptPopUpWindow(SharedItemInfo* process, SharedItemInfo* entry) {
    m_windowMap[entry->windowId] = SharedItemsList::addWindow(entry->windowId, process->processId, entry->extra,
                                                              entry->name, process->name, process->key);
}

bool SharedItemsListLinux::isWindowCaptured(SILConfig* config, unsigned windowId, unsigned pid, int32_t layer,
                                            std::string const&, bool* drawTool) {
    // Set before the early return below, so a caller that passes a pointer can read it after any
    // outcome.
    if (drawTool) *drawTool = false;
    // A window its client keeps out of captures (our frame around the shared area) never shows.
    for (const WindowInfo& w : m_onScreen)
        if (w.id == windowId && w.captureHidden) return false;
    // Tested before layers and selection, so a draw-tool window is captured whatever the user has
    // chosen.
    if (isDrawToolWindow(windowId)) {
        if (drawTool) *drawTool = true;
        return true;
    }
    if (drawTool) *drawTool = false;
    if (isSystemLayer(layer)) return config->desktopShared;
    if (isPopUpLayer(layer)) {
        // A pop-up stands for the window of its own process beneath it.
        bool below = false;
        // With the stack 3 (pop-up), 1, 2, all of one process, a query for 3 continues as one for
        // 1. If nothing of that process lies beneath, the pop-up keeps its own id.
        for (const WindowInfo& w : m_onScreen) {
            if (w.id == windowId) {
                below = true;
                continue;
            }
            if (below && w.onScreen && w.pid == pid && w.id != 0) {
                windowId = w.id;
                break;
            }
        }
    }
    if (const auto it = m_windowMap.find(windowId); it != m_windowMap.end())
        return config->getItemState(it->second->id) == SharedItemCfg::Selected;
    // Not in the last enumeration: the process decides.
    return config->isNewWindowSelected4PID(pid);
}

Rect SharedItemsListLinux::refreshWindows4capture(SILConfig* config, Rect const& monitor) {
    // A zero-size rectangle at the monitor's corner, returned unchanged when no window
    // contributes.
    Rect result{monitor.left, monitor.top, monitor.left, monitor.top};
    m_captured.clear();
    m_hidden.clear();
    if (source()) m_onScreen = source()->windows();
    for (const WindowInfo& w : m_onScreen) {
        if (!w.onScreen) continue;
        bool drawTool = false;
        if (!isWindowCaptured(config, w.id, w.pid, w.layer, w.owner, &drawTool)) {
            m_hidden.push_back(w.id);
            continue;
        }
        m_captured.push_back(w.id);
        // Such a window stays in m_captured but does not widen the shared rectangle.
        if (drawTool || w.bounds.width() <= 1 || w.bounds.height() <= 1) continue;
        const Rect part = w.bounds.intersected(monitor);
        if (part.width() <= 1 || part.height() <= 1) continue;
        // The first part replaces the empty start, which would otherwise pull the monitor's corner
        // into the union.
        if (result.width() <= 0) {
            result = part;
        } else {
            result = {std::min(result.left, part.left), std::min(result.top, part.top),
                      std::max(result.right, part.right), std::max(result.bottom, part.bottom)};
        }
    }
    return result;
}

bool SharedItemsList::isWindowOnMonitor(SharedItemInfo* window, MonitorInfo const* monitor) {
    // The cast relies on createNewInstance building a SharedItemsListLinux.
    auto* self = static_cast<SharedItemsListLinux*>(this);
    for (const WindowInfo& w : self->onScreen()) {
        if (w.id == window->windowId) return overlaps(w.bounds, *monitor);
    }
    return false;
}

bool SharedItemsListLinux::isActiveWindowShared(MonitorInfo const& monitor) {
    if (source()) m_onScreen = source()->windows();
    for (const WindowInfo& w : m_onScreen) {
        if (!w.onScreen || w.layer != 0) continue;
        if (w.bounds.bottom <= 0) continue;  // wholly above the desktop
        // The frontmost normal window decides alone; one on another monitor ends the search
        // instead of passing the question to the window beneath.
        if (!overlaps(w.bounds, monitor)) return false;
        return isWindowCaptured(owner()->mainConfig(), w.id, w.pid, 0, w.owner, nullptr);
    }
    return false;
}

bool SharedItemsListLinux::isWindowShared(unsigned windowId) {
    if (source()) m_onScreen = source()->windows();
    for (const WindowInfo& w : m_onScreen) {
        if (w.id == windowId && w.onScreen)
            return isWindowCaptured(owner()->mainConfig(), w.id, w.pid, w.layer, w.owner, nullptr);
    }
    return false;
}

// The topmost window containing the point answers for it; bare desktop follows desktopShared.
bool SharedItemsListLinux::isWindowSharedUnder(int x, int y) {
    if (source()) m_onScreen = source()->windows();
    for (const WindowInfo& w : m_onScreen) {
        if (!w.onScreen || !w.bounds.contains(x, y)) continue;
        return isWindowCaptured(owner()->mainConfig(), w.id, w.pid, w.layer, w.owner, nullptr);
    }
    return owner()->mainConfig()->desktopShared;
}
