#pragma once

#include "OM/Settings/Settings.h"
#include "Settings/SettingsController.h"
#include "Video/Devices/VideoDevicesController.h"

#include "cvn_platform_uikit/Om.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace I18n {
class II18nController;
}
namespace Shortcuts {
class ShortcutsController;
}
namespace Update {
class UpdateManager;
}
namespace Streams {
class IStreamsController;
}
namespace Video {
class IVirtualBackgroundController;
}

namespace OM {

// What every settings panel shares: the controller it writes through (kept alive by the panel), and the check and
// save of its page's values. A panel reads the keys it knows from the values map; others are ignored. Main thread
// only.
class SettingsPanel : public sciter::om::asset<SettingsPanel> {
public:
    explicit SettingsPanel(std::shared_ptr<::Settings::SettingsController> controller);
    ~SettingsPanel() override;

    virtual bool isValid(sciter::value values);
    virtual void save(sciter::value values);
    virtual void clearErrors();

protected:
    const std::shared_ptr<::Settings::SettingsController>& controller() const { return m_controller; }

private:
    std::shared_ptr<::Settings::SettingsController> m_controller;
};

class GeneralPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void clearErrors() override;
    void switchLanguage();
    void selectLanguage(std::string code);
    void setShortcutsEnabled(bool enabled);
    // "" for an id without a shortcut.
    std::string getShortcutKeyLabel(unsigned int id);
    sciter::value assignShortcutKey(unsigned int id, unsigned int keyCode, unsigned int modifiers, bool force);
    void setConfigurationProgress(bool configuring);

    std::string get_Name();
    std::string get_Email();
    sciter::value get_Errors();
    sciter::value get_Languages();
    std::string get_Language();
    bool get_IsNewLanguage();
    bool get_ShortcutsEnabled();

    som_passport_t* asset_get_passport() const override;

    // The language and shortcuts controllers; the application's by default (resetHooks puts them back). Null: the
    // calls do nothing.
    static std::function<std::shared_ptr<::I18n::II18nController>()> i18nController;
    static std::function<std::shared_ptr<::Shortcuts::ShortcutsController>()> shortcutsController;
    static void resetHooks();

private:
    bool m_nameError = false;
    bool m_emailError = false;
    std::string m_chosenLanguage;
};

class ProfilePanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void showPin();
    void hidePin();
    void togglePin();
    // An "sso_brand" item of any kind but undefined signs in through that provider; else "login" and "password".
    void login(sciter::value values);
    void logout();
    void showSupportBadge(bool show);
    void forgotPassword();
    void updateAudioAttribute(std::string key, std::string value);

    // Undefined without a subscription.
    sciter::value get_Meeting();
    bool get_PinVisible();
    bool get_SupportBadgeVisible();
    bool get_HasPWYC();
    std::string get_WallURL();
    std::string get_PwycURL();
    std::string get_InternationalNumbersURL();
    std::string get_Invite();
    std::string get_InviteShowInternationalNumbers();

    som_passport_t* asset_get_passport() const override;
};

class AudioPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;

    som_passport_t* asset_get_passport() const override;
};

class MeetingSettingsPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void updateAudioAttribute(std::string key, std::string value);
    void updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants);

    std::string get_Entry_and_exit_tone();
    std::string get_Announce_caller_count();
    std::string get_Ask_job_code();
    std::string get_Wait_for_host();
    std::string get_Conference_lobby();
    std::string get_Continue_without_host();
    std::string get_Conference_recording();
    std::string get_Display_al();
    std::string get_Chat();
    std::string get_Conference_SS();
    std::string get_Conference_video_policy();
    std::string get_Conference_chat_message_host();
    std::string get_Conference_chat_message_public();
    std::string get_Conference_chat_message_private();
    bool has_Teammates();
    bool get_abilityToChange();

    som_passport_t* asset_get_passport() const override;
};

class SecurityPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    // Sends the pending protected scopes, changed or not.
    void save(sciter::value values) override;
    void updateResourcePassword(std::string code);
    void setCodeEditingMode(bool editing);
    bool protectResource(std::string scope);
    bool unprotectResource(std::string scope);

    std::string get_WallURL();
    bool get_CodeEditing();
    std::string get_ResourcePassword();
    sciter::value get_ResourcePasswordScope();
    sciter::value get_Errors();

    som_passport_t* asset_get_passport() const override;

private:
    bool m_codeEditing = false;
    bool m_passwordError = false;
};

class AdvancedPanel final : public SettingsPanel {
public:
    explicit AdvancedPanel(std::shared_ptr<::Settings::SettingsController> controller);

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void clearErrors() override;
    void setProxyType(int type);
    void setCaptureMethod(std::string method);

    int get_ProxyType();
    std::string get_ProxyHost();
    int get_ProxyPort();
    std::string get_CaptureMethod();
    sciter::value get_Errors();

    som_passport_t* asset_get_passport() const override;

private:
    bool m_hostError = false;
    bool m_portError = false;
    int m_proxyType = 0;
    std::string m_captureMethod;
};

class MessagesPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void updateMessagesAttribute(std::string mode, bool muteInMeeting, bool showAvatars, bool showLinkPreviews);

    bool get_InMeetingAudioNotification();
    std::string get_ChatNotification();
    bool get_LinkPreviewShown();
    bool get_UserAvatarsShown();

    som_passport_t* asset_get_passport() const override;
};

// The updates tab: the running and offered versions, the changelog and the update's progress, each read from the
// updater at the moment it is read (none: nothing offered, nothing loading).
class UpdatesPanel final : public SettingsPanel {
public:
    using Updater = std::function<std::shared_ptr<Update::UpdateManager>()>;

    UpdatesPanel(std::shared_ptr<::Settings::SettingsController> controller, Updater updater,
                 std::function<std::string()> appVersion);

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void checkUpdates();
    void update();

    std::string get_ChangelogContent();
    std::string get_PreviousChangelogContent();
    std::string get_AppFullName();
    std::string get_AppVersion();
    std::string get_NewAppVersion();
    std::string get_NewAppChangelogContent();
    bool get_CheckingUpdates();
    bool get_HasUpdate();
    bool get_InstallerLoading();
    bool get_InstallerLaunching();
    int get_InstallerLoadingProgress();
    bool get_AddonInstallerLoading();
    bool get_AddonInstallerLaunching();
    int get_AddonInstallerLoadingProgress();

    som_passport_t* asset_get_passport() const override;

private:
    const Updater m_updater;
    const std::function<std::string()> m_appVersion;
};

// The video tab's camera: while its page is shown the panel holds one capture request of the cameras controller
// and, outside a meeting, runs the self-view stream the page shows. It records why the camera failed to start while
// the page was shown; the camera list and the backgrounds are other objects' business.
class VideoPanel final : public SettingsPanel {
public:
    // Where the panel finds what it drives; an empty member, or one answering nothing, drives nothing.
    struct Sources {
        std::function<std::shared_ptr<Video::VideoDevicesController>()> devices;
        std::function<std::shared_ptr<Video::IVirtualBackgroundController>()> background;
        // 0 no meeting, 1 starting, 2 in a meeting, 3 stopping.
        std::function<int()> meetingState;
        std::function<Streams::IStreamsController*()> streams;
    };
    // The program's controllers, set by its wiring; empty outside the program.
    static Sources programSources;

    static constexpr uint32_t kSelfViewStream = 256;

    VideoPanel(std::shared_ptr<::Settings::SettingsController> controller, Sources sources);
    ~VideoPanel() override;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void panelShown(bool shown);
    void selectDevice(std::string id);
    void refreshCapture();

    sciter::value get_Errors();
    // The maker's system requirements page; empty while the build names no web site.
    std::string get_SystemRequirementsURL();

    som_passport_t* asset_get_passport() const override;

private:
    void onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason reason);
    void ensureCapture();
    void clearCaptureErrors();

    const Sources m_sources;
    std::shared_ptr<Video::VideoDevicesController> m_devices;
    boost::signals2::scoped_connection m_startFailed;
    bool m_shown = false;
    bool m_capturing = false;
    bool m_captureUnknown = false;
    bool m_captureAlreadyUsed = false;
};

// A download's progress in whole percent, truncated; outside 0..1 (or not a number) it is held to the bounds.
int progressPercent(double fraction);

// The port text of the advanced panel's values: "" is 0; otherwise leading blanks, a sign and the digits up to the
// first other character. Empty when there are no digits or the number does not fit an int.
std::optional<int> proxyPortOf(const std::string& text);

// The phone tab: the virtual number, the ringing preference, the plan and its countries. It holds nothing of its
// own; every property asks the phone when it is read. Main thread only.
class PhonePanel final : public SettingsPanel {
public:
    PhonePanel(std::shared_ptr<::Settings::SettingsController> controller,
               std::shared_ptr<const PhonePanelSource> source);

    bool isValid(sciter::value values) override;
    // Stores the preferences document, which holds the ringing preference.
    void save(sciter::value values) override;
    void copyNumberToClipboard();
    void enableRinging(bool enabled);
    void upgradePhone();
    void loadCountryList();

    std::string get_PhoneNumber();
    uint32_t get_Level();
    std::string get_Rate();
    bool get_RingingEnabled();
    std::string get_SettingURL();
    std::string get_UserPolicyURL();
    std::string get_TermsOfServiceURL();
    // A new map {"domestic": [...], "international": [...]} on each read; undefined before the lists are loaded.
    sciter::value get_CountryList();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<const PhonePanelSource> m_source;
};

}  // namespace OM
