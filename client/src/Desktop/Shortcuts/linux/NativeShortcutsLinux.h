#pragma once

#include "Desktop/Shortcuts/Shortcuts.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <functional>
#include <memory>

namespace cvn::hotkeys {
class HotKeys;
}  // namespace cvn::hotkeys

namespace Shortcuts {

// A shortcut whose global kind is a hot key of the hot-key layer. Main thread only.
class ShortcutLinux final : public Shortcut {
public:
    // hotKeys belongs to the native layer that made the shortcut; it detaches the shortcut before it goes.
    ShortcutLinux(ID id, Key key, cvn::hotkeys::HotKeys* hotKeys) : Shortcut(id, key), m_hotKeys(hotKeys) {}

    bool registerShortcut() override;
    void unregisterShortcut() override;
    bool isRegisteredShortcut() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_registered;
    }

    // Releases the hot key and forgets the layer: later registrations do nothing.
    void detach();

private:
    cvn::hotkeys::HotKeys* m_hotKeys;
    bool m_registered = false;
};

// The Linux native layer: global shortcuts are X key grabs, the others come from the application's key presses.
// Main thread only.
class NativeShortcutsLinux final : public NativeShortcuts {
public:
    using HotKeysFactory = std::function<std::unique_ptr<cvn::hotkeys::HotKeys>(
        std::function<void(uint32_t)> hotKeyPressed, std::function<bool(uint32_t, uint32_t)> keyPressed)>;

    // An empty factory uses the display's hot keys.
    NativeShortcutsLinux(ShortcutCommands* commands, std::function<bool()> isBusy, HotKeysFactory factory = {});
    ~NativeShortcutsLinux();
    NativeShortcutsLinux(const NativeShortcutsLinux&) = delete;
    NativeShortcutsLinux& operator=(const NativeShortcutsLinux&) = delete;

    bool isSupportedKey(const Key& key) const override;
    bool isSafeKey(const Key& key) const override;
    void installShortcuts(bool enabled, const std::set<ID>& ids) override;
    void setConfigurationProgress(bool configuring) override;
    std::map<ID, ShortcutPtr> loadShortcuts() override;

    void handleShortcut(ID id);
    // state: the display server's state bits of the press; true when a shortcut has these keys.
    bool handleKey(uint32_t keyCode, uint32_t state);

private:
    const std::function<bool()> m_isBusy;
    std::unique_ptr<cvn::hotkeys::HotKeys> m_hotKeys;
    // Built on first use; the same objects for every call.
    std::map<ID, ShortcutPtr> m_defaults;
};

}  // namespace Shortcuts
