#pragma once

#include "Desktop/Shortcuts/Shortcuts.h"

#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace Application {
struct Preferences;
}
namespace Meeting {
class IAudioController;
class IMeetingController;
class IScreenSharingController;
class MeetingEvents;
}  // namespace Meeting
namespace Screen {
class IScreenController;
}

namespace Shortcuts {

// The meeting's keyboard shortcuts: which are available in the current meeting and audio state, what a press
// does, the keys the user assigns and the ones kept in the preferences. Main thread only; always held by a shared
// pointer.
class ShortcutsController : rz::ScreenSharingNotificationsNullDelegate,
                            public ShortcutCommands,
                            public std::enable_shared_from_this<ShortcutsController> {
public:
    // The neighbours, filled by the composition root; an empty function or a null answer means "none".
    struct Environment {
        std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
        std::function<std::shared_ptr<Meeting::IAudioController>()> audio;
        std::function<std::shared_ptr<Screen::IScreenController>()> screen;
        std::function<std::shared_ptr<Meeting::IScreenSharingController>()> screenSharing;
        // The analytics controller's in-meeting events (category, action, label).
        std::function<void(const std::string&, const std::string&, const std::string&)> trackInMeetingEvent;
        std::function<Application::Preferences&()> preferences;
        std::function<Meeting::MeetingEvents&()> meetingEvents;
        // The native layer for a command receiver and a busy test; empty: NativeShortcuts::create.
        std::function<std::shared_ptr<NativeShortcuts>(ShortcutCommands*, std::function<bool()>)> createNative;
    };
// Every member of the environment once, in order, for the checks that walk the struct.
#define CVN_SHORTCUTS_ENVIRONMENT_MEMBERS(X) \
    X(meeting)                               \
    X(audio)                                 \
    X(screen)                                \
    X(screenSharing)                         \
    X(trackInMeetingEvent)                   \
    X(preferences)                           \
    X(meetingEvents)                         \
    X(createNative)

    struct State {
        bool enabled = false;
        bool inConference = false;
        bool host = false;
        bool inMeeting = false;
        bool lobbyShown = false;
        bool presenting = false;
        bool configuring = false;
        bool dialpadEnabled = false;
        bool audioConnected = false;

        std::set<ID> getAvailableShortcuts() const;
        std::string dumpStateAndShortcuts(const std::set<ID>& ids) const;
    };

    explicit ShortcutsController(Environment environment);
    ~ShortcutsController() override;
    ShortcutsController(const ShortcutsController&) = delete;
    ShortcutsController& operator=(const ShortcutsController&) = delete;

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    void cleanup() { CVN_DCHECK_MAIN_THREAD(); }
    void start();
    void stop();

    bool getShortcutsEnabled() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.enabled;
    }
    void setShortcutsEnabled(bool enabled);
    void setConfigurationProgress(bool configuring);
    void setDialpadEnabled(bool enabled) {
        CVN_DCHECK_MAIN_THREAD();
        m_state.dialpadEnabled = enabled;
    }
    void installShortcuts();

    ShortcutValidationResult validateShortcutNewKey(ID id, const Key& key);
    // The result and the key's symbol label (empty for results 1, 2 and 4). A forced unsafe key is assigned and
    // still answers unsafe.
    std::pair<ShortcutValidationResult, std::string> assignShortcutKey(ID id, const Key& key, bool force);

    // ShortcutCommands.
    void onShortcut(ID id) override;
    ShortcutPtr getShortcut(ID id) override;
    ShortcutPtr getShortcutByKey(const Key& key) override;
    bool isAvailable(ID id) override;

    const State& state() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    const std::set<ID>& installed() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_installed;
    }

    // Screen-sharing notifications.
    void screenSharingPresentingStarted() override;
    void screenSharingPresentingStartFailed(unsigned int code) override;
    void screenSharingPresentingStopped() override;

    void onMeetingStatus(bool started);

private:
    void connectMeetingSignals(bool connect);
    void onMeetingState();
    void onAudioStateChanged();
    void loadFromPreferences();
    void storeToPreferences();
    bool screenBusy() const;

    const Environment m_env;
    State m_state;
    std::map<ID, ShortcutPtr> m_shortcuts;
    std::set<ID> m_installed;
    boost::signals2::connection m_meetingStatus;
    std::list<boost::signals2::scoped_connection> m_connections;
    bool m_listening = false;
    std::shared_ptr<NativeShortcuts> m_native;
};

// The application's shortcuts controller; empty while the controller set holds none. Defined by the composition
// root.
std::shared_ptr<ShortcutsController> getShortcuts();

}  // namespace Shortcuts
