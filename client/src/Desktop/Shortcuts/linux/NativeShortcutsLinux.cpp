/*
 * Turns key presses on Linux into shortcut commands along two paths that meet in handleShortcut().
 * Global shortcuts are registered with the hot-key layer, which reports a press by shortcut id,
 * while keys pressed inside the application reach handleKey() with the display server's state bits
 * and are looked up by key. The native layer owns the hot keys and shares its default shortcuts
 * with the controller, so its destructor has to detach them first. One table of key names decides
 * both which keys are supported and how they are labelled, and a second one lists the combinations
 * reported as unsafe.
 */
#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_hotkeys/HotKeys.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <map>
#include <vector>

namespace Shortcuts {
namespace {

// Doubles as the list of supported keys: adding a code here makes isSupportedKey() accept it as
// well as giving it a label. Built once, on the first call.
const std::map<uint32_t, std::string>& keyNames() {
    static const std::map<uint32_t, std::string> names = [] {
        std::map<uint32_t, std::string> m = {
            {0, "A"},         {1, "S"},         {2, "D"},
            {3, "F"},         {4, "H"},         {5, "G"},
            {6, "Z"},         {7, "X"},         {8, "C"},
            {9, "V"},         {11, "B"},        {12, "Q"},
            {13, "W"},        {14, "E"},        {15, "R"},
            {16, "Y"},        {17, "T"},        {31, "O"},
            {32, "U"},        {34, "I"},        {35, "P"},
            {37, "L"},        {38, "J"},        {40, "K"},
            {45, "N"},        {46, "M"},        {18, "1"},
            {19, "2"},        {20, "3"},        {21, "4"},
            {23, "5"},        {22, "6"},        {26, "7"},
            {28, "8"},        {25, "9"},        {29, "0"},
            {24, "="},        {27, "-"},        {30, "]"},
            {33, "["},        {39, "\""},       {41, ":"},
            {42, "\\"},       {43, ","},        {44, "/"},
            {47, "."},        {50, "`"},        {65, "Keypad ."},
            {67, "Keypad *"}, {69, "Keypad +"}, {71, "Keypad Clear"},
            {75, "Keypad :"}, {78, "Keypad -"}, {81, "Keypad ="},
            {91, "Keypad 8"}, {92, "Keypad 9"}, {122, "F1"},
            {120, "F2"},      {99, "F3"},       {118, "F4"},
            {96, "F5"},       {97, "F6"},       {98, "F7"},
            {100, "F8"},      {101, "F9"},      {109, "F10"},
            {103, "F11"},     {111, "F12"},     {105, "F13"},
            {107, "F14"},     {113, "F15"},     {106, "F16"},
            {64, "F17"},      {79, "F18"},      {80, "F19"},
            {90, "F20"},      {114, "Help"},    {115, "Home"},
            {116, "Page Up"}, {119, "End"},     {121, "Page Down"},
            {123, "Left"},    {124, "Right"},   {125, "Down"},
            {126, "Up"},
        };
        // Keypad 0 to 7 have consecutive codes: i = 0 gives 82, "Keypad 0", and i = 7 gives 89,
        // "Keypad 7". The run stops there because 90 is F20; 8 and 9 are listed above as 91 and
        // 92.
        for (uint32_t i = 0; i < 8; ++i) m.emplace(82 + i, "Keypad " + std::to_string(i));
        return m;
    }();
    return names;
}

constexpr uint32_t kCmd = Key::META;
constexpr uint32_t kCtrl = Key::CONTROL;
constexpr uint32_t kShift = Key::SHIFT;

// The combinations the desktop and the standard menus use, written with Command as the platform writes them.
std::vector<uint32_t> reservedModifiers(uint32_t code) {
    // Each returned value is a whole combination, not a mask: isSafeKey() compares for equality.
    // Code 41 is therefore refused with Command and with Command+Shift, but not with Command+Alt.
    switch (code) {
        case 1:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 13:
        case 32:
        case 34:
        case 46:
        case 123:
        case 124:
        case 125:
        case 126:
            return {kCmd};
        case 0:
        case 3:
        case 4:
        case 11:
        case 17:
        case 31:
        case 35:
        case 45:
            return {kCmd, kCtrl};
        case 14:
        case 37:
        case 40:
            return {kCtrl};
        case 2:
            return {kCmd, kCtrl, kCmd | kCtrl};
        case 41:
            return {kCmd, kCmd | kShift};
        case 50:
            return {kCmd | kShift};
        default:
            return {};
    }
}

// Copy, paste and the window keys sit on Control here: what is refused with Command is refused with Control too.
uint32_t commandAsControl(uint32_t modifiers) { return (modifiers & kCmd) ? ((modifiers & ~kCmd) | kCtrl) : modifiers; }

// Bits that are not tested here are dropped, so Caps Lock or Num Lock does not stop a press from
// matching. Control+Shift with the lock bit set still gives CONTROL | SHIFT. Super becomes META
// and does count: with it held, a Control+Shift shortcut no longer matches.
uint32_t modifiersFromState(uint32_t state) {
    uint32_t out = 0;
    if (state & cvn::hotkeys::kStateMod4) out |= Key::META;
    if (state & cvn::hotkeys::kStateMod1) out |= Key::ALT;
    if (state & cvn::hotkeys::kStateControl) out |= Key::CONTROL;
    if (state & cvn::hotkeys::kStateShift) out |= Key::SHIFT;
    return out;
}

}  // namespace

std::string Key::toString(bool withModifiers) const {
    std::string out;
    // Written as the menus write their accelerators ("Shift+Alt+M"), so that a shortcut reads the same in the
    // settings and in the menu: Shift, Ctrl, Alt in that order, Command shown as the Ctrl it is on the menus.
    if (withModifiers) {
        if (modifiers & SHIFT) out += "Shift+";
        // One "Ctrl+" is written even when both bits are set, so keys that differ in CONTROL and
        // META can share a label. Compare keys, not labels.
        if (modifiers & (CONTROL | META)) out += "Ctrl+";
        if (modifiers & ALT) out += "Alt+";
    }
    const auto it = keyNames().find(keyCode);
    out += it == keyNames().end() ? "(Undefined)" : it->second;
    return out;
}

std::shared_ptr<NativeShortcuts> NativeShortcuts::create(ShortcutCommands* commands, std::function<bool()> isBusy) {
    // The deleter casts back to the concrete type, so that ~NativeShortcutsLinux() runs and
    // detaches the shortcuts when the last owner lets go.
    return std::shared_ptr<NativeShortcuts>(new NativeShortcutsLinux(commands, std::move(isBusy)),
                                            [](NativeShortcuts* p) { delete static_cast<NativeShortcutsLinux*>(p); });
}

bool ShortcutLinux::registerShortcut() {
    CVN_DCHECK_MAIN_THREAD();
    // Releases the hot key held so far, so that registering again never leaves an old grab under
    // the same id.
    unregisterShortcut();
    // Shortcuts that are not global, and those already detached from their layer, have nothing to
    // register.
    if (!isGlobal() || !m_hotKeys) return false;
    const auto result = m_hotKeys->registerHotKey(uint32_t(getID()), getKey().keyCode, getKey().modifiers);
    // Only a refusal is logged. Any other result that is not Registered leaves the shortcut
    // unregistered without a message.
    if (result == cvn::hotkeys::HotKeys::Result::Refused)
        LOGF(Log::WRN, "[shortcuts] Failed to register hotkey: %s", getKey().toString(true).c_str());
    m_registered = result == cvn::hotkeys::HotKeys::Result::Registered;
    return isRegisteredShortcut();
}

void ShortcutLinux::unregisterShortcut() {
    CVN_DCHECK_MAIN_THREAD();
    // Makes a repeated call harmless, which registerShortcut() and detach() rely on.
    if (!m_registered) return;
    if (m_hotKeys) m_hotKeys->unregisterHotKey(uint32_t(getID()));
    m_registered = false;
}

void ShortcutLinux::detach() {
    CVN_DCHECK_MAIN_THREAD();
    // Must come before the pointer is cleared: unregisterShortcut() needs it to release the hot
    // key.
    unregisterShortcut();
    m_hotKeys = nullptr;
}

NativeShortcutsLinux::NativeShortcutsLinux(ShortcutCommands* commands, std::function<bool()> isBusy,
                                           HotKeysFactory factory)
    : NativeShortcuts(commands), m_isBusy(std::move(isBusy)) {
    // Both callbacks capture this. They stay valid because the layer owns the hot keys and can be
    // neither copied nor moved.
    auto hotKeyPressed = [this](uint32_t id) { handleShortcut(ID(id)); };
    auto keyPressed = [this](uint32_t code, uint32_t state) { return handleKey(code, state); };
    if (factory) {
        m_hotKeys = factory(hotKeyPressed, keyPressed);
    } else {
        m_hotKeys = cvn::hotkeys::HotKeys::create({hotKeyPressed, keyPressed});
    }
}

NativeShortcutsLinux::~NativeShortcutsLinux() {
    // The shortcuts may outlive the layer in the controller's map; no hot key may outlive it.
    for (auto& [id, shortcut] : m_defaults) static_cast<ShortcutLinux&>(*shortcut).detach();
}

// Modifiers play no part: a key is supported when its code has a name.
bool NativeShortcutsLinux::isSupportedKey(const Key& key) const {
    CVN_DCHECK_MAIN_THREAD();
    return keyNames().count(key.keyCode) != 0;
}

bool NativeShortcutsLinux::isSafeKey(const Key& key) const {
    CVN_DCHECK_MAIN_THREAD();
    if (key.keyCode == 49) return false;  // Space, with any modifiers
    // Checks each reserved combination as listed and with Command turned into Control. For code 8
    // the list holds Command, so Command and Control are both refused; Control+Shift equals
    // neither and passes.
    for (uint32_t reserved : reservedModifiers(key.keyCode))
        if (key.modifiers == reserved || key.modifiers == commandAsControl(reserved)) return false;
    return true;
}

void NativeShortcutsLinux::installShortcuts(bool, const std::set<ID>& ids) {
    CVN_DCHECK_MAIN_THREAD();
    std::set<ID> toAdd;
    std::set<ID> toRemove;
    getAddRemoveShortcuts(ids, toAdd, toRemove);
    // Removals go first, so that a combination passing from one shortcut to another is free before
    // it is registered again. Ids without a shortcut object are skipped.
    for (ID id : toRemove)
        if (isGlobal(id))
            if (auto shortcut = m_commands->getShortcut(id)) shortcut->unregisterShortcut();
    for (ID id : toAdd)
        if (isGlobal(id))
            if (auto shortcut = m_commands->getShortcut(id)) shortcut->registerShortcut();
    // The whole set is kept, including shortcuts that are not global and those whose hot key was
    // refused: they still work from key presses inside the application.
    m_installed = ids;
}

void NativeShortcutsLinux::setConfigurationProgress(bool) { CVN_DCHECK_MAIN_THREAD(); }

std::map<ID, ShortcutPtr> NativeShortcutsLinux::loadShortcuts() {
    CVN_DCHECK_MAIN_THREAD();
    // Later calls return the same shortcut objects, so keys assigned in the meantime survive and
    // the destructor can reach every shortcut it has to detach.
    if (m_defaults.empty()) {
        const std::pair<ID, Key> defaults[] = {
            {ChangeMuteState, {46, Key::ALT | Key::SHIFT, true}},
            {UsePenToAnnotate, {35, Key::ALT | Key::SHIFT, true}},
            {EraseAllAnnotations, {7, Key::ALT | Key::SHIFT, true}},
            {ShowInvite, {18, Key::CONTROL | Key::SHIFT, true}},
            {ShowAttendeeList, {19, Key::CONTROL | Key::SHIFT, true}},
            {ShowChat, {20, Key::CONTROL | Key::SHIFT, true}},
            {ShowDialpad, {2, Key::CONTROL | Key::SHIFT, true}},
            {StartStopRecording, {15, Key::CONTROL | Key::SHIFT, true}},
        };
        for (const auto& [id, key] : defaults)
            m_defaults[id] = std::make_shared<ShortcutLinux>(id, key, m_hotKeys.get());
    }
    return m_defaults;
}

void NativeShortcutsLinux::handleShortcut(ID id) {
    CVN_DCHECK_MAIN_THREAD();
    // An absent busy callback counts as not busy. A press that cannot be served beeps instead of
    // being silently lost.
    if (!isAvailable(id) || (m_isBusy && m_isBusy())) {
        m_hotKeys->beep();
        return;
    }
    m_commands->onShortcut(id);
}

bool NativeShortcutsLinux::handleKey(uint32_t keyCode, uint32_t state) {
    CVN_DCHECK_MAIN_THREAD();
    // The lookup needs the exact set of modifiers, after the lock keys have been dropped.
    const auto shortcut = m_commands->getShortcutByKey({keyCode, modifiersFromState(state), true});
    if (!shortcut) return false;
    // The press counts as consumed even if handleShortcut() only beeps, so the keys of an
    // unavailable shortcut do not go on to the application as ordinary input.
    handleShortcut(shortcut->getID());
    return true;
}

}  // namespace Shortcuts
