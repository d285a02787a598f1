#pragma once

#include "cvn_platform_uikit/Host.h"

#include <functional>
#include <string>

namespace Controllers {
class UIWindowsController;
}

namespace sciter {

// The kit's behaviour event sent when a page's document has completed.
inline constexpr unsigned DOCUMENT_COMPLETE = 0x98;

// What the window behaviours reach outside the element. The composition root sets them once.
struct WindowBehaviourServices {
    // The "window-id" attribute of the element's document root; empty when there is none.
    std::function<std::string(HELEMENT)> windowId;
    // The native view of the element's top-level window, or null.
    std::function<void*(HELEMENT)> view;
    std::function<Controllers::UIWindowsController*()> windows;
    // The top-level window of a view, or null.
    std::function<void*(void* view)> windowOf;
    // The window states; empty functions use the desktop's (a GtkWindow).
    std::function<void(void* window, bool on)> setOnAllWorkspaces;
    std::function<void(void* window, bool on)> setFloating;
};

// The kit's answers for an element of a page: the "window-id" attribute of its document root (empty when there is
// none) and the native view of its top-level window (null when it shows in none).
std::string kitWindowId(HELEMENT he);
void* kitView(HELEMENT he);

// Main thread only.
void setWindowBehaviourServices(WindowBehaviourServices services);
const WindowBehaviourServices& getWindowBehaviourServices();
// Adds the "ui-window", "use-spaces", "no-spaces" and "osx-floating" factories to the kit's list, once.
void registerWindowBehaviours();

// Applies the workspace and focus settings to a view's window; a view without a window is left alone.
class WindowSettings {
public:
    explicit WindowSettings(void* view) : m_view(view) {}
    void updateCollectionSettings(bool useSpaces);
    void updateFloatingSettings(bool floating);

private:
    void* m_view;
};

// Reports its page's window to the windows controller under the id the page declares: opened when the document
// has completed (once), closed when the behaviour goes, even for a page that never completed.
class UIWindow final : public event_handler {
public:
    void attached(HELEMENT he) override;
    void detached(HELEMENT he) override;
    bool handle_event(HELEMENT he, BEHAVIOR_EVENT_PARAMS& params) override;

private:
    std::string m_windowId;
    void* m_view = nullptr;
    bool m_reported = false;
};

// Sets the window's workspace (and, floating, focus) settings once per page load.
class UISettingsWindow : public event_handler {
public:
    void attached(HELEMENT he) override;
    void detached(HELEMENT) override { delete this; }
    bool handle_event(HELEMENT he, BEHAVIOR_EVENT_PARAMS& params) override;

protected:
    // Whether the event is the one the settings wait for.
    virtual bool appliesOn(const BEHAVIOR_EVENT_PARAMS& params) const;
    virtual void apply(WindowSettings& settings) = 0;

private:
    void* m_view = nullptr;
    bool m_applied = false;
};

class UIUseSpacesWindow final : public UISettingsWindow {
    void apply(WindowSettings& settings) override { settings.updateCollectionSettings(true); }
};

class UINoSpacesWindow final : public UISettingsWindow {
    void apply(WindowSettings& settings) override {
        settings.updateCollectionSettings(false);
        settings.updateFloatingSettings(false);
    }
};

// Applies at the first behaviour event of any kind, which may come before the document completes.
class UIFloatingWindow final : public UISettingsWindow {
    bool appliesOn(const BEHAVIOR_EVENT_PARAMS&) const override { return true; }
    void apply(WindowSettings& settings) override {
        settings.updateCollectionSettings(true);
        settings.updateFloatingSettings(true);
    }
};

}  // namespace sciter
