/*
 * Ties behaviours named in window pages to native windows. A factory creates the behaviour,
 * attached records the view, and DOCUMENT_COMPLETE then triggers the work once: reporting the
 * window as opened, or applying its workspace or floating setting. Lookups and notifications go
 * through one shared set of replaceable services. An unset lookup yields nothing and its step is
 * skipped, while an unset setter falls back to cvn::windows.
 */
#include "UIWindows/Behaviours/WindowBehaviours.h"

#include "UIWindows/UIWindowsController.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_windows/WindowState.h"

#include <string>
#include <utility>

namespace sciter {
namespace {

// The window's collection values as the logs have always shown them.
constexpr unsigned kUseSpacesValue = 0x101;
constexpr unsigned kNoSpacesValue = 0x80;

// Being a function-local static, the set is built on first use, so it is ready whenever a caller
// first needs it.
WindowBehaviourServices& services() {
    static WindowBehaviourServices s;
    return s;
}

template <class Behaviour>
class Factory final : public behavior_factory {
public:
    explicit Factory(const char* name) : behavior_factory(name) {}
    event_handler* create(HELEMENT) override { return new Behaviour(); }
};

void* viewOf(HELEMENT he) { return services().view ? services().view(he) : nullptr; }

void* windowOf(void* view) {
    if (!view || !services().windowOf) return nullptr;
    return services().windowOf(view);
}

// param must point to a live std::u16string. The length is passed on explicitly, so the text need
// not end in a null character.
void receiveText(const char16_t* text, unsigned length, void* param) {
    static_cast<std::u16string*>(param)->assign(text, length);
}

}  // namespace

// Falls back to the given element when the root cannot be found, and returns an empty id when the
// attribute cannot be read.
std::string kitWindowId(HELEMENT he) {
    HWINDOW hwnd = nullptr;
    HELEMENT root = nullptr;
    // The document root declares the id, whichever of its elements named the behaviour.
    if (!SciterGetElementHwnd(he, &hwnd, true) || !SciterGetRootElement(hwnd, &root)) root = he;
    std::u16string id;
    if (!root || !SciterGetAttributeByNameCB(root, "window-id", &receiveText, &id)) return {};
    return sciter::utf16_to_utf8(id);
}

void* kitView(HELEMENT he) {
    HWINDOW hwnd = nullptr;
    return SciterGetElementHwnd(he, &hwnd, true) ? SciterGetNativeWindow(hwnd) : nullptr;
}

// Replaces the whole set, so a hook left unset in s is unset from then on.
void setWindowBehaviourServices(WindowBehaviourServices s) { services() = std::move(s); }

const WindowBehaviourServices& getWindowBehaviourServices() { return services(); }

// The factories are static so that they outlive this call; calling it again creates nothing new.
void registerWindowBehaviours() {
    static Factory<UIWindow> uiWindow("ui-window");
    static Factory<UIUseSpacesWindow> useSpaces("use-spaces");
    static Factory<UINoSpacesWindow> noSpaces("no-spaces");
    static Factory<UIFloatingWindow> floating("osx-floating");
}

void WindowSettings::updateCollectionSettings(bool useSpaces) {
    void* window = windowOf(m_view);
    if (!window) return;
    // The hexadecimal values appear only in this message; the setters below receive the plain
    // flag.
    LOGF(Log::DBG, "[screen][space] update collection behavior view=%p wnd=%p apply %s (%x)", m_view, window,
         useSpaces ? "use-spaces" : "no-spaces", useSpaces ? kUseSpacesValue : kNoSpacesValue);
    if (services().setOnAllWorkspaces) {
        services().setOnAllWorkspaces(window, useSpaces);
    } else {
        cvn::windows::setOnAllWorkspaces(window, useSpaces);
    }
}

void WindowSettings::updateFloatingSettings(bool floating) {
    void* window = windowOf(m_view);
    if (!window) return;
    if (services().setFloating) {
        services().setFloating(window, floating);
    } else {
        cvn::windows::setFloating(window, floating);
    }
}

void UIWindow::attached(HELEMENT he) {
    m_windowId = services().windowId ? services().windowId(he) : std::string();
    m_view = viewOf(he);
}

bool UIWindow::handle_event(HELEMENT, BEHAVIOR_EVENT_PARAMS& params) {
    if (params.cmd != DOCUMENT_COMPLETE || m_reported || m_windowId.empty()) return false;
    // Set before notifying and even when there is no controller, so a repeated event does not
    // report the window again.
    m_reported = true;
    if (auto* windows = services().windows ? services().windows() : nullptr)
        windows->notifyWindowOpened(m_windowId, m_view);
    return false;
}

void UIWindow::detached(HELEMENT) {
    if (!m_windowId.empty()) {
        if (auto* windows = services().windows ? services().windows() : nullptr)
            windows->notifyWindowClosed(m_windowId, m_view);
    }
    // The factory made this object with new and it frees itself here, so the closing must be
    // reported first and no member touched afterwards.
    delete this;
}

void UISettingsWindow::attached(HELEMENT he) { m_view = viewOf(he); }

bool UISettingsWindow::appliesOn(const BEHAVIOR_EVENT_PARAMS& params) const { return params.cmd == DOCUMENT_COMPLETE; }

bool UISettingsWindow::handle_event(HELEMENT, BEHAVIOR_EVENT_PARAMS& params) {
    if (m_applied || !appliesOn(params)) return false;
    WindowSettings settings(m_view);
    apply(settings);
    // Once per page load, whether or not a window was found.
    m_applied = true;
    return false;
}

}  // namespace sciter
