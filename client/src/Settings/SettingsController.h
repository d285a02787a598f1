#pragma once

#include "Account/Records/Credentials.h"
#include "Settings/Attributes/MeetingAttributeTables.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Application {
struct Preferences;
}
namespace Controllers {
class IAccount;
}
namespace Meeting {
class IMeetingController;
}

namespace Settings {

class SettingsController;

// What the settings window reaches of modules built apart from it, filled by the composition root. An empty
// member does nothing (a getter answers empty).
struct Services {
    std::function<std::shared_ptr<Controllers::IAccount>()> account;
    std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
    // The live preferences record.
    std::function<Application::Preferences&()> preferences;
    std::function<void()> savePreferences;
    // The proxy URL the platform resolves from the preferences, handed to the application.
    std::function<std::string()> proxyURL;
    std::function<void(const std::string& url)> setProxy;
    std::function<void(const std::string& method)> setScreenCaptureMethod;
    // The home screen's account operations.
    std::function<void(const HostCredentials&)> login;
    std::function<void()> logout;
    std::function<void()> forgotPassword;
    // Shows a desktop notification with the text, translated through the current catalogue.
    std::function<void(const std::string& text)> showNotification;
    // The action of the current web configuration ("update", "update_available", ...).
    std::function<std::string()> webConfigAction;
    // Connects the updater's signals to the controller's update handlers; the controller keeps the connections.
    std::function<std::vector<boost::signals2::connection>(std::weak_ptr<SettingsController>)> connectUpdater;
    // Connects the phone controller's ready, enabled and country-list signals to the phone handlers; the controller
    // keeps the connections. Empty, or none returned, without a phone controller.
    std::function<std::vector<boost::signals2::connection>(std::weak_ptr<SettingsController>)> connectPhone;
    // The service's public web site, without a trailing slash; empty: the links are empty.
    std::string webSiteBase;
    // This user's attendee in the running conference, renamed or given a calling number.
    std::function<void(const std::string& name)> renameSelf;
    std::function<void(const std::string& number)> setSelfCallingNumber;
};
// The services' members, once, for the wiring's walk.
#define CVN_SETTINGS_SERVICES_MEMBERS(X) \
    X(account)                           \
    X(meeting)                           \
    X(preferences)                       \
    X(savePreferences)                   \
    X(proxyURL)                          \
    X(setProxy)                          \
    X(setScreenCaptureMethod)            \
    X(login)                             \
    X(logout)                            \
    X(forgotPassword)                    \
    X(showNotification)                  \
    X(webConfigAction)                   \
    X(connectUpdater)                    \
    X(connectPhone)                      \
    X(webSiteBase)                       \
    X(renameSelf)                        \
    X(setSelfCallingNumber)

// The one controller behind the settings window. Main thread only.
class SettingsController : public std::enable_shared_from_this<SettingsController>,
                           public Controllers::WithStateChangedSignal {
public:
    enum PanelId : int32_t {
        none = 0,
        general = 1,
        profile = 2,
        audio = 3,
        phone = 4,
        video = 5,
        meeting_settings = 6,
        security = 7,
        advanced = 8,
        messages = 9,
        updates = 10,
    };

    struct SecurityState {
        std::optional<std::string> resource_password;
        std::optional<std::vector<std::string>> resource_password_scope;
        bool passwordUpdating = false;
    };

    struct State {
        bool disabled = false;
        PanelId panel = none;
        bool pinVisible = false;
        bool subscriptionUpdating = false;
        bool logoutDisabled = false;
        SecurityState security;
        bool hasUpdate = false;
    };

    static constexpr const char* MEETING_SCOPE = "meeting";
    static constexpr const char* MEETING_WALL_SCOPE = "meeting_wall";
    static constexpr const char* MEETING_RESOURCES_SCOPE = "meeting_resources";
    static constexpr const char* MEETING_SCHEDULE_SCOPE = "meeting_schedule";
    static constexpr const char* RADIO_SCOPE = "radio";

    // Panel key -> conference attributes; conference attribute -> option -> attribute value.
    static const AttributeKeyTable AttributeKeyMap;
    static const KeyValueTable KeyValueMap;

    // The script name of a panel, or null outside 1..10; the id of a script name, 0 for any other text.
    static const char* panelName(PanelId id);
    static PanelId panelFromName(std::string_view name);

    explicit SettingsController(Services services);
    ~SettingsController();

    // Connects the account's signals; once, after every controller exists. bad_weak_ptr without a shared owner.
    void initialize();

    const State& getState() const;

    // What the panels read: the live preferences record (null without one) and the account (null signed out of
    // every account controller).
    Application::Preferences* preferences() const;
    std::shared_ptr<Controllers::IAccount> account() const;

    void show(PanelId id);
    void sendPanelChangeEvent();
    void showPin();
    void hidePin();

    void saveName(const std::string& name);
    bool isValidName(const std::string& name);
    void saveEmail(const std::string& email);
    bool isValidEmail(const std::string& email);
    void saveSettings();

    void login(const HostCredentials& credentials);
    void logout();
    void forgotPassword();

    void updateAudioAttribute(const std::string& key, const std::string& value);
    void updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants);
    void updateCustomizationAttribute(const std::string& key, const std::string& value);

    bool updateResourcePassword(const std::string& code);
    bool hasProtectedResource(const std::string& name) const;
    bool protectResource(const std::string& name);
    bool unprotectResource(const std::string& name);
    void updateResourcePasswordScope();

    void updateProxySettings(int proxyType, const std::string& host, int port);
    void updateScreenCaptureSettings(const std::string& method);
    void updateMessagesAttributes(const std::string& chatNotifications, bool muteInMeeting, bool showAvatars,
                                  bool showLinkPreviews);

    // The service's public web site; empty: every web link of the window is empty.
    const std::string& webSiteBase() const;
    std::string pwycURL() const;
    std::string internationalNumbersURL(const std::string& meetingURL) const;

    // The chat policy value after the three choices, from the current one.
    static uint32_t chatPolicyValue(uint32_t current, bool publicChat, bool messageHosts, bool messageParticipants);

    // Signal handlers.
    void onAudioAttributeChange(int result);
    void onCustomizationChange(int result);
    void onResourcePasswordChange(int result);
    void onResourcePasswordScopeChange(int result);
    void onSubscriptionChange();
    void onAccountChange();
    void onLogoutEnabledChange(bool updating);
    void onConfigLoadStart();
    void onConfigLoad(bool ok);
    void onChangelogLoad(bool ok);
    void onInstallerLaunchSignal();
    void onInstallerLoading(uint64_t done, uint64_t total);
    void onInstallerLoad(bool ok);
    void onPhoneStatus(bool ready);
    void onPhoneEnabled(bool enabled);
    void onPhoneCountryListChange();

private:
    // A change for the account's subscription, kept while another update runs.
    struct Change {
        enum Kind { Audio, Customization, Password, Scope } kind;
        std::string key;
        std::string value;
        std::vector<std::string> scope;
    };

    void notify();
    void sendToAccount(Change change);
    void sendNow(const Change& change);
    void sendKept();
    bool hasUpdate() const;
    bool inMeeting() const;

    const Services m_services;
    State m_state;
    const std::string m_panelEventName = "settings-panel-change";
    // The account reports an update of its subscription under way.
    bool m_accountUpdating = false;
    // One of our changes was sent and its result has not come back.
    bool m_awaitingResult = false;
    std::deque<Change> m_kept;
    std::vector<boost::signals2::scoped_connection> m_updater;
    std::vector<boost::signals2::scoped_connection> m_phone;
};

// The process's settings controller; empty while there is none. Defined by the composition root.
std::shared_ptr<SettingsController> getSettingsController();

}  // namespace Settings
