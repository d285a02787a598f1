/*
 * Keeps a map from window id to native handle and announces each change on two channels in turn:
 * first the listeners, then the pages through the UI host. The map is updated before either is
 * told, so a listener that looks up the id from its callback already sees the new state.
 */
#include "UIWindows/UIWindowsController.h"

#include "UI/UIHost.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Controllers {

UIWindowsController::UIWindowsController(std::function<UIHost*()> host) : m_host(std::move(host)) {}

UIWindowsController::~UIWindowsController() = default;

void UIWindowsController::notifyWindowOpened(const std::string& windowId, void* nativeHandle) {
    CVN_DCHECK_MAIN_THREAD();
    m_windows[windowId] = nativeHandle;
    // Reopening an id that is still registered raises another opening, with no closing in between
    // for the handle it replaced.
    raise([&](UIWindowsControllerListener* listener) { listener->onWindowOpened(windowId, nativeHandle); });
    sendEvent(WindowOpenedEvent, windowId);
}

void UIWindowsController::notifyWindowClosed(const std::string& windowId, void* nativeHandle) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_windows.find(windowId);
    if (it == m_windows.end()) {
        LOGF(Log::WRN, "Closing non-existent window %s", windowId.c_str());
        return;
    }
    // Unlike an unknown id, a handle that doesn't match is not logged.
    if (it->second != nativeHandle) return;
    m_windows.erase(it);
    raise([&](UIWindowsControllerListener* listener) { listener->onWindowClosed(windowId); });
    sendEvent(WindowClosedEvent, windowId);
}

void* UIWindowsController::getWindowHandle(const std::string& windowId) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_windows.find(windowId);
    return it == m_windows.end() ? nullptr : it->second;
}

void UIWindowsController::sendEvent(const char* name, const std::string& windowId) {
    // The host is asked for at each event, not kept. An empty function is tested first because
    // calling one throws.
    UIHost* host = m_host ? m_host() : nullptr;
    if (host) host->sendDataChangedEvent(name, sciter::value(windowId));
}

}  // namespace Controllers
