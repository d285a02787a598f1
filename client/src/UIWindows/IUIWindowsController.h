#pragma once

#include <string>

namespace Controllers {

// Told of every opening and closing of an application window, on the main thread.
class UIWindowsControllerListener {
public:
    virtual ~UIWindowsControllerListener() = default;
    virtual void onWindowOpened(const std::string& /*windowId*/, void* /*nativeHandle*/) {}
    virtual void onWindowClosed(const std::string& /*windowId*/) {}
};

// The registry of open windows, as far as the command line and the platform's window levels use it.
class IUIWindowsController {
public:
    static constexpr const char* MainWindowId = "main";
    // The small window that stands in for the main window while the screen is shared.
    static constexpr const char* ProxyWindowId = "main-proxy";
    static constexpr const char* ShareWindowId = "share";
    static constexpr const char* HighlightWindowId = "highlight";

    // Any thread. Adding a listener twice changes nothing; the listener must stay alive until removed.
    virtual void add(UIWindowsControllerListener* listener) = 0;
    virtual void remove(UIWindowsControllerListener* listener) = 0;
    // Main thread only. The native handle registered under the id, or null.
    virtual void* getWindowHandle(const std::string& windowId) const = 0;
    // Main thread only: a page's window opened or closed (the window behaviours report them).
    virtual void notifyWindowOpened(const std::string& windowId, void* nativeHandle) = 0;
    virtual void notifyWindowClosed(const std::string& windowId, void* nativeHandle) = 0;

protected:
    ~IUIWindowsController() = default;
};

}  // namespace Controllers
