/*
 * Turns desktop events into calls on the functions in Services. Quit requests and the power-off
 * event all end in onAppFinished, which asks the core to close. The menu bar is filled in two
 * steps: generateMenu sets the titles, and updateMenu fills one menu when the bar asks for it or
 * when the hidden-items key changes while it is open. An item's integer value serves as its tag
 * throughout, so a chosen tag leads straight back to the tray's action.
 */
#include "Desktop/linux/VizianoClientAppDelegate.h"

#include "Desktop/Shortcuts/Shortcuts.h"
#include "Desktop/Tray/Tray.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/Desktop.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace Application {

namespace {

using Item = Screen::MenuProvider::MenuItem;
using cvn::windows::MenuEntry;

VizianoClientAppDelegate* g_instance = nullptr;

// The static lives inside the function, so it is constructed on first use, even when that happens
// during static initialisation.
std::function<VizianoClientAppDelegate::Services()>& programServicesHook() {
    static std::function<VizianoClientAppDelegate::Services()> hook;
    return hook;
}

bool isHeader(Item item) { return item == Item::MeetingMenu || item == Item::HelpMenu || item == Item::MainMenu; }

template <class F, class... A>
void call(const F& fn, A&&... args) {
    if (fn) fn(std::forward<A>(args)...);
}

// Writes the three-byte form only, so c must lie between 0x0800 and 0xFFFF, as the key table's
// characters do: 0xF704 becomes the bytes EF 9C 84.
std::string utf8(char32_t c) {
    std::string out;
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
    return out;
}

// The schemes of the links the desktop hands to the application; the "//" after a scheme may be left out.
constexpr const char* kLinkSchemes[] = {"qa-plenaro:", "tel:", "callto:"};

std::string lower(std::string text) {
    // tolower is undefined for negative values, so each byte is passed as an unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Schemes are case-insensitive: "QA-PLENARO://" is the same link.
bool isLink(const std::string& argument) {
    const std::string text = lower(argument);
    return std::any_of(std::begin(kLinkSchemes), std::end(kLinkSchemes),
                       [&text](const char* scheme) { return text.rfind(scheme, 0) == 0; });
}

}  // namespace

VizianoClientAppDelegate::VizianoClientAppDelegate(Services services) : m_services(std::move(services)) {
    CVN_DCHECK_MAIN_THREAD();
    g_instance = this;
}

// After the body the members go in reverse order: the two scoped connections are cut first, while
// the state their callbacks reach through a bare this still exists.
VizianoClientAppDelegate::~VizianoClientAppDelegate() {
    CVN_DCHECK_MAIN_THREAD();
    dropNativeMenu();
    // A delegate made later has already taken the pointer and must keep it.
    if (g_instance == this) g_instance = nullptr;
}

VizianoClientAppDelegate* VizianoClientAppDelegate::instance() { return g_instance; }

void VizianoClientAppDelegate::setProgramServices(std::function<Services()> services) {
    programServicesHook() = std::move(services);
}

VizianoClientAppDelegate::Services VizianoClientAppDelegate::programServices() {
    return programServicesHook() ? programServicesHook()() : Services();
}

std::shared_ptr<Screen::Tray> VizianoClientAppDelegate::tray() const {
    return m_services.tray ? m_services.tray() : nullptr;
}

void VizianoClientAppDelegate::applicationWillFinishLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    setupNativeMenu();
    LOGS(Log::INF, "[app] Completed: will finish launching");
}

void VizianoClientAppDelegate::applicationDidFinishLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    setupObserver();
    followCompactView();
    LOGS(Log::INF, "[app] Completed: Application did finish launching");
}

void VizianoClientAppDelegate::handleQuitEvent() {
    CVN_DCHECK_MAIN_THREAD();
    performExitUserInitiated(true);
}

bool VizianoClientAppDelegate::applicationShouldTerminate() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] applicationShouldTerminate: return NSTerminateNow");
    return true;
}

void VizianoClientAppDelegate::applicationWillTerminate() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] applicationWillTerminate");
    handleApplicationTerminate();
    LOGS(Log::INF, "[app] Bye");
}

void VizianoClientAppDelegate::setupObserver() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "Setting application observers...");
    // A second call keeps the running observer; one made after handleApplicationTerminate has
    // dropped it creates a new one.
    if (!m_services.createSessionEvents || m_sessionEvents) return;
    cvn::desktop::SessionEvents::Handlers handlers;
    handlers.willSleep = [] { LOGS(Log::INF, "[macos] will sleep ..."); };
    handlers.didWake = [] { LOGS(Log::INF, "[macos] will wake up ..."); };
    handlers.willPowerOff = [this] { performExit(); };
    handlers.locked = [] { LOGS(Log::INF, "[macos] session locked"); };
    handlers.unlocked = [] { LOGS(Log::INF, "[macos] session unlocked"); };
    m_sessionEvents = m_services.createSessionEvents(std::move(handlers));
}

// The flag changes nothing: a user's quit and a system power-off close in the same way.
void VizianoClientAppDelegate::performExitUserInitiated(bool) {
    CVN_DCHECK_MAIN_THREAD();
    onAppFinished();
}

void VizianoClientAppDelegate::performExit() {
    CVN_DCHECK_MAIN_THREAD();
    performExitUserInitiated(false);
}

void VizianoClientAppDelegate::onAppFinished() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[app] Application terminating...");
    call(m_services.close, false, false);
}

// Dropping the event source keeps a late power-off event from asking for another close.
void VizianoClientAppDelegate::handleApplicationTerminate() {
    CVN_DCHECK_MAIN_THREAD();
    m_sessionEvents.reset();
}

void VizianoClientAppDelegate::setupNativeMenu() {
    CVN_DCHECK_MAIN_THREAD();
    generateMenu();
}

// The observer's id belongs to this bar, so it is removed before the bar goes. The open count
// restarts at zero for the next bar. m_compactView is kept on purpose: generateMenu reads it to
// hide a new bar at once.
void VizianoClientAppDelegate::dropNativeMenu() {
    CVN_DCHECK_MAIN_THREAD();
    if (menuObserver && m_menuBar) m_menuBar->removeObserver(*menuObserver);
    menuObserver.reset();
    menuOpenCounter = 0;
    menuHasHiddenItems = false;
    m_menuBar.reset();
}

void VizianoClientAppDelegate::followCompactView() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_services.connectMeetingStateChanged || m_meetingConnection.connected()) return;
    // Each conference has a layout of its own: the meeting's changes move the video connection to the current one.
    const auto follow = [this] {
        // Assigning to a scoped connection cuts the previous one; without a video service an empty
        // connection takes its place.
        m_videoConnection = m_services.connectVideoChanged
                                ? m_services.connectVideoChanged([this] { compactViewMayHaveChanged(); })
                                : boost::signals2::connection();
        compactViewMayHaveChanged();
    };
    m_meetingConnection = m_services.connectMeetingStateChanged(follow);
    // The signal reports changes only, so the state that already holds at launch is read once
    // here.
    follow();
}

void VizianoClientAppDelegate::compactViewMayHaveChanged() {
    const bool compact = m_services.compactView && m_services.compactView();
    // Signals may come without a change of view, and only a real change reaches the bar. The new
    // state is stored even when there is no bar, for generateMenu to apply later.
    if (compact == m_compactView) return;
    m_compactView = compact;
    LOGF(Log::DBG, "[app] menu bar %s", compact ? "hidden for the compact view" : "shown");
    if (m_menuBar) m_menuBar->setShown(!compact);
}

// Creates the bar only if there is none, so a further call just refreshes the titles. Without a
// bar or a tray it ends early, and a later call can complete the work.
void VizianoClientAppDelegate::generateMenu() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_menuBar && m_services.createMenuBar) {
        m_menuBar = m_services.createMenuBar(*this);
        if (m_menuBar && m_compactView) m_menuBar->setShown(false);
    }
    auto list = tray();
    if (!m_menuBar || !list) return;
    std::vector<std::pair<std::string, int>> menus;
    for (const Item item : list->getApplicationMenu(false)) {
        if (isHeader(item)) menus.emplace_back(list->getLabelFor(item), int(item));
    }
    m_menuBar->setMenus(menus);
    LOGF(Log::DBG, "[app] menu bar menus=%zu", menus.size());
}

int VizianoClientAppDelegate::decodeLinkArguments(int argc, char** argv) {
    if (argc < 2 || !argv) return 0;
    int changed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        const std::string argument = argv[i];
        if (!isLink(argument)) continue;
        const std::optional<std::string> decoded = cvn::appkit::decodeURIEscapes(argument);
        if (!decoded) {
            // The link itself may carry a password or a token: only its length is logged.
            LOGF(Log::WRN, "[app] link of %zu bytes has invalid percent escapes: read as it came", argument.size());
            continue;
        }
        // Nothing was escaped, so the link does not count as changed.
        if (*decoded == argument) continue;
        // The argument keeps its place: the decoded text, then zero bytes.
        std::memcpy(argv[i], decoded->data(), decoded->size());
        // Clears what is left of the old length: "tel:%2B1%20234" has 14 bytes and decodes to 10,
        // so four zero bytes follow. The original terminator stays untouched.
        std::memset(argv[i] + decoded->size(), 0, argument.size() - decoded->size());
        ++changed;
    }
    return changed;
}

std::optional<std::string> VizianoClientAppDelegate::getFunctionKey(uint32_t keyCode) {
    static const std::map<uint32_t, char32_t> table = [] {
        std::map<uint32_t, char32_t> t = {{0x7E, 0xF700}, {0x7D, 0xF701}, {0x7B, 0xF702},
                                          {0x7C, 0xF703}, {0x73, 0xF729}, {0x77, 0xF72B},
                                          {0x74, 0xF72C}, {0x79, 0xF72D}, {0x72, 0xF746}};
        const uint32_t f1to10[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D};
        const uint32_t f11to20[] = {0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
        // The position in each list decides the character, so the order of the codes matters:
        // index 9 gives 0x6D the character 0xF70D and 0x5A the character 0xF717.
        for (size_t i = 0; i < 10; ++i) {
            t[f1to10[i]] = char32_t(0xF704 + i);
            t[f11to20[i]] = char32_t(0xF70E + i);
        }
        return t;
    }();
    auto it = table.find(keyCode);
    if (it == table.end()) return std::nullopt;
    return utf8(it->second);
}

void VizianoClientAppDelegate::updateMenu(int menuTag, bool force) {
    CVN_DCHECK_MAIN_THREAD();
    auto list = tray();
    if (!m_menuBar || !list) return;
    const bool showHidden = m_menuBar->hiddenItemsKeyDown();
    // The key's state is recorded on forced calls too. The observer's unforced calls therefore
    // rebuild an open menu only when the key has changed since the last build.
    if (showHidden != menuHasHiddenItems) {
        menuHasHiddenItems = showHidden;
    } else if (!force) {
        return;
    }
    const bool busy = m_services.isBusy && m_services.isBusy();
    std::vector<MenuEntry> entries;
    std::vector<MenuEntry>* target = &entries;
    bool inSection = false;
    for (const Item item : list->getApplicationMenu(showHidden)) {
        if (isHeader(item)) {
            // The list is flat, and a header both starts its own section and ends the one before.
            // For the MeetingMenu tag, the MainMenu header leaves this false, MeetingMenu turns it
            // true and HelpMenu turns it false again. The last section simply runs to the end of
            // the list.
            inSection = inSection ? false : int(item) == menuTag;
            continue;
        }
        if (!inSection) continue;
        MenuEntry entry;
        entry.label = list->getLabelFor(item);
        entry.tag = int(item);
        if (item == Item::InMeetingCommands) {
            entry.kind = MenuEntry::Kind::Submenu;
            target->push_back(std::move(entry));
            // From here on the section's remaining items go into the submenu, as target does not
            // return to the top level. That also keeps the pointer valid: entries gets no further
            // push_back that could move the submenu's entry.
            target = &target->back().children;
            continue;
        }
        if (item == Item::Separator) {
            entry.kind = MenuEntry::Kind::Separator;
            entry.label.clear();
            target->push_back(std::move(entry));
            continue;
        }
        const Shortcuts::Key key = list->getShortcutFor(item);
        if (key.valid) {
            // The function key table comes first, and only keys it lacks are asked for as text.
            // The modifiers are set separately below, so the text is lower-cased and carries the
            // bare key, such as "q" for Quit.
            if (auto function = getFunctionKey(key.keyCode)) {
                entry.key = *function;
            } else if (m_services.keyText) {
                entry.key = lower(m_services.keyText(key));
            }
            entry.modifiers = key.modifiers;
        }
        // Submenus and separators have left the loop body earlier, so a busy interface switches
        // off the plain items only.
        entry.enabled = !busy && list->isEnabled(item);
        target->push_back(std::move(entry));
    }
    m_menuBar->setItems(menuTag, entries);
}

void VizianoClientAppDelegate::menuNeedsUpdate(int menuTag) {
    CVN_DCHECK_MAIN_THREAD();
    updateMenu(menuTag, true);
}

void VizianoClientAppDelegate::menuWillOpen(int menuTag) {
    CVN_DCHECK_MAIN_THREAD();
    // Counted before the early return, because a further menu may open while the observer already
    // runs.
    ++menuOpenCounter;
    if (menuObserver || !m_menuBar) return;
    menuObserver = m_menuBar->addObserver([this, menuTag] { updateMenu(menuTag, false); });
}

void VizianoClientAppDelegate::menuDidClose(int) {
    CVN_DCHECK_MAIN_THREAD();
    --menuOpenCounter;
    // Moving between menus may open the next before the last one closes: the count goes 1, 2, 1
    // and the observer stays. It is removed only when the count is back at zero.
    if (!menuObserver || menuOpenCounter != 0) return;
    if (m_menuBar) m_menuBar->removeObserver(*menuObserver);
    menuObserver.reset();
    menuHasHiddenItems = false;
}

void VizianoClientAppDelegate::menuItemChosen(int tag) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto list = tray()) list->onMenuItem(Item(tag));
    // The meeting state is asked for after the tray has run the action, and the event is sent even
    // when there is no tray.
    if (tag == Item::Preferences && m_services.inMeeting && m_services.inMeeting())
        call(m_services.trackInMeetingEvent, "access_meeting_settings", "application_menu", "");
}

}  // namespace Application
