#pragma once

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>
#include <string>

namespace OM {
class AudioDevices;
class CheckConnection;
class Account;
class I18n;
class Meeting;
class Phone;
struct PhoneSource;
class ReportIssue;
class Screen;
class Settings;
class VideoDevices;
class VirtualBackground;
}  // namespace OM
namespace Audio {
class IAudioDevicesController;
}
namespace RemoteFile {
class Attachment;
}
namespace CheckConnection {
class ICheckConnectionController;
}
namespace I18n {
class II18nController;
}
namespace Meeting {
class IMeetingController;
}
namespace Screen {
class ScreenController;
}
namespace Settings {
class SettingsController;
}
namespace Tools {
class ReportIssueController;
}
namespace Video {
class VideoDevicesController;
class VirtualBackgroundController;
}  // namespace Video

// The root of the script object model, the one global object every page sees as ScriptOM. Children are created on
// their first read and kept; a child whose controller is absent reads as undefined (the feature is off). Main thread
// only.
class ScriptOM : public sciter::om::asset<ScriptOM> {
public:
    ScriptOM();
    ~ScriptOM() override;

    // Told by the UI host when a meeting has ended, before the pages hear of it.
    void onMeetingEnded();

    sciter::value screen();
    sciter::value meeting();
    sciter::value appName();
    sciter::value appPaths();
    sciter::value appTag();
    sciter::value url();
    sciter::value i18n();
    sciter::value reportIssue();
    sciter::value virtualBackground();
    sciter::value audioDevices();
    sciter::value videoDevices();
    sciter::value checkConnection();
    sciter::value account();
    sciter::value settings();
    sciter::value phone();
    sciter::value get_Chats();
    sciter::value get_Contacts();

    sciter::value fetchData(sciter::value request);
    std::string generateGUID();
    int getFileSize(std::string path);

    som_passport_t* asset_get_passport() const override;

    // Build settings: the name shown to users, the brand tag that links and service fields carry, and the links to
    // the mobile app in the stores (empty: no store buttons).
    static std::string displayName;
    static std::string brandTag;
    static std::string appStoreURL;
    static std::string googlePlayURL;
    // The screen controller; the application's by default. Empty or null: no screen object.
    static std::function<std::shared_ptr<Screen::ScreenController>()> screenController;
    // The language controller; the application's by default.
    static std::function<std::shared_ptr<I18n::II18nController>()> i18nController;
    // The issue reporter; the application's by default.
    static std::function<std::shared_ptr<Tools::ReportIssueController>()> reportIssueController;
    // The audio-device controller and the connection check; empty or null: the object reads undefined.
    static std::function<std::shared_ptr<Audio::IAudioDevicesController>()> audioDevicesController;
    static std::function<std::shared_ptr<Video::VideoDevicesController>()> videoDevicesController;
    static std::function<std::shared_ptr<CheckConnection::ICheckConnectionController>()> checkConnectionController;
    // The meeting controller; the application's by default. Empty or null: no meeting object.
    static std::function<std::shared_ptr<Meeting::IMeetingController>()> meetingController;
    // The settings controller; the application's by default. Empty or null: the object reads undefined.
    static std::function<std::shared_ptr<::Settings::SettingsController>()> settingsController;
    // The background choice; the application's by default. Empty or null: the object reads undefined.
    static std::function<std::shared_ptr<Video::VirtualBackgroundController>()> virtualBackgroundController;
    // What the phone object reaches; empty or null: the object reads undefined.
    static std::function<std::shared_ptr<const OM::PhoneSource>()> phoneSource;
    // The script object of an attachment the container knows, made anew for each fetchData; empty: attachments
    // read undefined.
    static std::function<sciter::value(std::shared_ptr<RemoteFile::Attachment>)> attachmentResult;

    // Makes the chat list object over the team-chat controller of that moment; empty, or an undefined answer while
    // there is no controller: chats reads undefined.
    static std::function<sciter::value()> chatsObject;
    // Makes the contacts object over the phone book of that moment; empty: contacts reads undefined.
    static std::function<sciter::value()> contactsObject;

private:
    sciter::om::hasset<OM::Screen> m_screen;
    sciter::om::hasset<OM::Meeting> m_meeting;
    sciter::om::hasset<OM::I18n> m_i18n;
    sciter::om::hasset<OM::ReportIssue> m_reportIssue;
    sciter::om::hasset<OM::AudioDevices> m_audioDevices;
    sciter::om::hasset<OM::VideoDevices> m_videoDevices;
    sciter::om::hasset<OM::CheckConnection> m_checkConnection;
    sciter::om::hasset<OM::Account> m_account;
    sciter::om::hasset<OM::Settings> m_settings;
    sciter::om::hasset<OM::VirtualBackground> m_virtualBackground;
    sciter::om::hasset<OM::Phone> m_phone;
    // Kept for the root's life once made.
    sciter::value m_chats;
    sciter::value m_contacts;
};
