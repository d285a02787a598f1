#pragma once

#include "UIWindows/IUIWindowsController.h"
#include "Utils/Signals/Observable.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Controllers {

class UIHost;

// The registry of the application's open page windows by window id, with each window's native handle. Pages report
// their windows as they complete and go; listeners and the pages hear of each opening and closing. The registry is
// main thread only; listeners may be added and removed from any thread, never from inside a notification.
class UIWindowsController : public vz::Observable<UIWindowsControllerListener>,
                            public IUIWindowsController,
                            public std::enable_shared_from_this<UIWindowsController> {
public:
    static constexpr const char* WhiteboardWindowId = "whiteboard";
    static constexpr const char* SI2SWindowId = "si2s";
    static constexpr const char* WindowOpenedEvent = "window-opened";
    static constexpr const char* WindowClosedEvent = "window-closed";

    // host gives the UI host that takes the pages' events; null (or an empty function) sends none.
    explicit UIWindowsController(std::function<UIHost*()> host);
    virtual ~UIWindowsController();

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    void cleanup() { CVN_DCHECK_MAIN_THREAD(); }

    // A window already registered under the id takes the new handle.
    void notifyWindowOpened(const std::string& windowId, void* nativeHandle) override;
    // Only the window registered under the id with the same handle closes: a newer window of the id stays.
    void notifyWindowClosed(const std::string& windowId, void* nativeHandle) override;

    void add(UIWindowsControllerListener* listener) override { Observable::add(listener); }
    void remove(UIWindowsControllerListener* listener) override { Observable::remove(listener); }
    void* getWindowHandle(const std::string& windowId) const override;

private:
    void sendEvent(const char* name, const std::string& windowId);

    std::function<UIHost*()> m_host;
    std::map<std::string, void*> m_windows;
};

// The application's registry; null outside the controller set's life. Main thread only.
UIWindowsController* getUIWindowsController();

}  // namespace Controllers
