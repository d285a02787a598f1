#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Shortcuts {

// Stored in the preferences and passed by the settings page: the values are fixed.
enum ID : int32_t {
    ChangeMuteState = 150,
    UsePenToAnnotate = 151,
    EraseAllAnnotations = 152,
    ShowInvite = 160,
    ShowAttendeeList = 161,
    ShowChat = 162,
    ShowDialpad = 163,
    StartStopRecording = 164,
};

// 150 to 152: hot keys that work while another application is in front.
bool isGlobal(ID id);

enum ShortcutValidationResult : int32_t {
    valid = 0,
    incomplete = 1,
    not_supported = 2,
    unsafe = 3,
    missing_modifiers = 4
};

struct Key {
    static constexpr uint32_t META = 1;  // Command
    static constexpr uint32_t ALT = 2;   // Option
    static constexpr uint32_t CONTROL = 4;
    static constexpr uint32_t SHIFT = 8;

    // The position-based key code (0 is A, 46 is M, 122 is F1).
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    // False stands for no key.
    bool valid = false;

    bool operator==(const Key&) const = default;
    // The key's display text in UTF-8; withModifiers puts the modifiers first as the menus show them ("Shift+Alt+M").
    std::string toString(bool withModifiers) const;
};

// One shortcut and its key. Main thread only.
class Shortcut {
public:
    Shortcut(ID id, Key key) : m_id(id), m_key(key) {}
    virtual ~Shortcut() = default;

    // Only global shortcuts register a hot key; false when there is none afterwards.
    virtual bool registerShortcut() = 0;
    virtual void unregisterShortcut() = 0;
    virtual bool isRegisteredShortcut() const = 0;

    ID getID() const { return m_id; }
    bool isGlobal() const { return Shortcuts::isGlobal(m_id); }
    const Key& getKey() const { return m_key; }
    // A registered hot key follows the new key.
    void setKey(Key key);
    // Translated; "Missing Shortcut label" for an id without a name.
    std::string getCommandName() const;
    std::string menuLabel() const { return getCommandName(); }

private:
    const ID m_id;
    Key m_key;
};

using ShortcutPtr = std::shared_ptr<Shortcut>;

// What the native layer calls back. Main thread only.
class ShortcutCommands {
public:
    virtual void onShortcut(ID id) = 0;
    virtual ShortcutPtr getShortcut(ID id) = 0;
    // The shortcut whose key equals key in all three fields, or none.
    virtual ShortcutPtr getShortcutByKey(const Key& key) = 0;
    virtual bool isAvailable(ID id) = 0;

protected:
    ~ShortcutCommands() = default;
};

// The platform's hot keys and key vocabulary. Main thread only. Owned by the shared pointer that create makes.
class NativeShortcuts {
public:
    // commands is not owned and outlives the layer; isBusy tells whether the screen refuses commands now.
    static std::shared_ptr<NativeShortcuts> create(ShortcutCommands* commands, std::function<bool()> isBusy = {});

    bool isAvailable(ID id) const { return m_installed.count(id) != 0; }
    void getAddRemoveShortcuts(const std::set<ID>& wanted, std::set<ID>& toAdd, std::set<ID>& toRemove) const;

    virtual bool isSupportedKey(const Key& key) const = 0;
    virtual bool isSafeKey(const Key& key) const = 0;
    virtual void installShortcuts(bool enabled, const std::set<ID>& ids) = 0;
    virtual void setConfigurationProgress(bool configuring) = 0;
    // The eight shortcuts with their default keys; every call answers the same objects.
    virtual std::map<ID, ShortcutPtr> loadShortcuts() = 0;

protected:
    explicit NativeShortcuts(ShortcutCommands* commands) : m_commands(commands) {}
    ~NativeShortcuts() = default;

    ShortcutCommands* const m_commands;  // Not owned; the controller outlives its native layer.
    std::set<ID> m_installed;
};

}  // namespace Shortcuts
