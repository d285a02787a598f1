/*
 * Shows the application as a status item with an icon, a tooltip and a menu. Clicks come back
 * through the item's handlers on the way to onMenuItem() or the tray's open function. Icon state,
 * unread text and attention are kept as members, and redraw() builds the picture from the first
 * two, so they are stored before it is called. setUnreadCounter() may come from another thread and
 * posts its work to the main thread, where the rest runs.
 */
#include "Desktop/linux/TrayIconLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_desktop/StatusItem.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Application {
namespace {

// Key codes by key position, as the shortcuts use them.
constexpr uint32_t kKeyComma = 0x2B;
constexpr uint32_t kKeyQ = 0x0C;
constexpr uint32_t kKeyH = 0x04;
constexpr int kUnreadCap = 1000;

std::string unreadText(int count) {
    // A count of 0 or less gives an empty text, 999 gives "999" and 1000 gives "999+".
    if (count < 1) return {};
    return count < kUnreadCap ? std::to_string(count) : std::string("999+");
}

}  // namespace

TrayIconLinux::TrayIconLinux(Screen::MenuServices menuServices, Screen::TrayServices trayServices,
                             TrayLinuxServices services)
    : Tray(std::move(menuServices), std::move(trayServices)), m_services(std::move(services)) {
    cvn::desktop::StatusItem::Handlers handlers;
    // The item is owned by this object and goes first in its destructor, so no handler outlives it.
    handlers.menuItem = [this](int32_t tag) { onMenuItem(static_cast<MenuItem>(tag)); };
    handlers.activate = [this] {
        if (m_services.openFromTray) m_services.openFromTray();
    };
    handlers.menuAboutToShow = [this] { refreshMenu(); };
    // Has to exist before the calls below, since redraw() and setMenu() use m_item without a null
    // check.
    m_item = cvn::desktop::StatusItem::create("corvana", m_services.title, std::move(handlers));
    m_item->setToolTip(m_services.title, "");
    redraw();
    refreshMenu();
}

TrayIconLinux::~TrayIconLinux() {
    *m_alive = false;
    // Released here and not with the other members, because some of those would be destroyed
    // before it while its handlers could still reach them.
    m_item.reset();
}

// Unlike the base provider's list, this one leaves out InMeetingCommands and About.
std::vector<Screen::MenuProvider::MenuItem> TrayIconLinux::getMenu() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<MenuItem> items;
    if (presenceEnabled()) items.push_back(ShowTeamChat);
    if (inMeeting()) {
        items.push_back(LeaveMeeting);
    } else {
        items.push_back(HostMeeting);
        items.push_back(JoinMeeting);
    }
    items.push_back(Separator);
    if (!inMeeting()) items.push_back(Preferences);
    if (loggedIn()) items.push_back(ViewWall);
    items.push_back(ReportProblem);
    items.push_back(Quit);
    return items;
}

std::vector<Screen::MenuProvider::MenuItem> TrayIconLinux::getApplicationMenu(bool showHidden) {
    CVN_DCHECK_MAIN_THREAD();
    // The result is one flat list. Presence decides ShowTeamChat and showHidden decides
    // VideoStatistics; the other items are there whatever the state, so HostMeeting and
    // LeaveMeeting appear together.
    std::vector<MenuItem> items = {MainMenu, About,      Separator, Preferences, Separator, CheckForUpdates, Separator,
                                   Hide,     HideOthers, ShowAll,   Separator,   Quit,      MeetingMenu};
    if (presenceEnabled()) items.push_back(ShowTeamChat);
    items.insert(items.end(), {HostMeeting, JoinMeeting, LeaveMeeting, Separator});
    if (showHidden) items.push_back(VideoStatistics);
    items.insert(items.end(), {ViewWall, InMeetingCommands});
    const auto commands = getInMeetingCommandsMenu();
    items.insert(items.end(), commands.begin(), commands.end());
    items.insert(items.end(), {HelpMenu, ContactSupport, ReportProblem, Separator, TermsOfService, PrivacyPolicy});
    return items;
}

Shortcuts::Key TrayIconLinux::getShortcutFor(MenuItem item) const {
    CVN_DCHECK_MAIN_THREAD();
    using Key = Shortcuts::Key;
    switch (item) {
        case Preferences:
            return Key{kKeyComma, Key::CONTROL, true};
        case Quit:
            return Key{kKeyQ, Key::CONTROL, true};
        case Hide:
            // No modifier bits: the menu keeps its default modifier.
            return Key{kKeyH, 0, true};
        case HideOthers:
            return Key{kKeyH, Key::CONTROL | Key::ALT, true};
        default:
            return Tray::getShortcutFor(item);
    }
}

void TrayIconLinux::setMenu(const std::vector<MenuItem>& items) {
    CVN_DCHECK_MAIN_THREAD();
    // Read once before the loop, so a single menu cannot mix entries from a busy and an idle
    // state.
    const bool busy = m_services.isBusy && m_services.isBusy();
    std::vector<cvn::desktop::TrayMenuEntry> entries;
    entries.reserve(items.size());
    for (MenuItem item : items) {
        cvn::desktop::TrayMenuEntry entry;
        entry.tag = item;
        if (item == Separator) {
            entry.separator = true;
        } else {
            entry.label = getLabelFor(item);
            entry.enabled = !busy && isEnabled(item);
        }
        entries.push_back(std::move(entry));
    }
    m_item->setMenu(std::move(entries));
}

void TrayIconLinux::refreshMenu() { setMenu(getMenu()); }

void TrayIconLinux::setIcon(Icon icon) {
    CVN_DCHECK_MAIN_THREAD();
    // Stored first because redraw() takes the state from the member, and a later unread change
    // draws with it again.
    m_icon = icon;
    redraw();
    // The meeting state decides several entries.
    refreshMenu();
}

bool TrayIconLinux::isShown() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_item && m_item->shown();
}

void TrayIconLinux::redraw() {
    m_item->setIcon(cvn::desktop::drawTrayIcon(std::span<const uint8_t>(m_services.icon), m_icon, m_unread));
}

bool TrayIconLinux::setUnreadCounter(int count) {
    // The tray may be gone by the time this runs. The weak pointer does not keep the flag alive,
    // so lock() fails after destruction, and a false flag covers a destructor that has already
    // begun. Both are tested before any member is touched.
    post_to_main_thread([alive = std::weak_ptr<bool>(m_alive), this, count] {
        const auto flag = alive.lock();
        if (!flag || !*flag) return;
        showUnread(count);
    });
    return true;
}

void TrayIconLinux::showUnread(int count) {
    // Kept as text because both the tooltip and redraw() use it; an empty string stands for no
    // count.
    m_unread = unreadText(count);
    m_item->setToolTip(m_services.title, m_unread);
    redraw();
    if (count >= 1) requestAttention(1);
}

void TrayIconLinux::requestAttention(int mode) {
    // Any mode other than 1 or 2 counts as a withdrawal, not just 0.
    const bool wanted = mode == 1 || mode == 2;
    // Lets a repeated withdrawal skip the window hint: after a request, mode 0 twice calls
    // setUrgent once, while mode 1 twice calls it both times.
    const bool changed = wanted != m_attention;
    m_attention = wanted;
    m_item->setNeedsAttention(wanted);
    // A new request sets the hint again: the window manager may have cleared it when the window was focused.
    if (m_services.setUrgent && (wanted || changed)) m_services.setUrgent(wanted);
}

}  // namespace Application
