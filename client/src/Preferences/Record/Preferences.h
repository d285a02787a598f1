#pragma once

#include <string>
#include <vector>

namespace Application {

// Every persistent user preference. Fields are declared in document order; their initial values are the defaults.
// Main thread only: the live record belongs to the preferences controller.
struct Preferences {
    struct General {
        bool remember = false;
        std::string email;
        std::string name;
        bool first_run = false;
        std::string lang;
        std::string log_level = "debug";
        std::string cobrand;
        bool operator==(const General&) const = default;
    };

    struct PersonalNumber {
        std::string number;
        std::string guid;
        std::string updated_at;
        bool operator==(const PersonalNumber&) const = default;
    };

    struct Cobrand {
        std::string web_site;
        std::string version;
        std::string title;
        bool sso = false;
        bool login = false;
        std::string id;
        bool operator==(const Cobrand&) const = default;
    };

    struct Identity {
        Identity() = default;
        Identity(const Identity& other) = default;
        Identity& operator=(const Identity& other) = default;

        // True when this identity is signed in (both tokens and a subscription) and the other one names the same
        // subscription; the other's tokens are not compared.
        bool sameAccount(const Identity& other) const;
        bool operator==(const Identity&) const = default;

        std::string access_token;
        std::string refresh_token;
        std::string version = "4";
        std::string ws_token;
        std::string subscription_id;
        bool managed = false;
    };

    struct HostProfile {
        std::string getFullName() const;
        bool operator==(const HostProfile&) const = default;

        std::string first_name;
        std::string last_name;
        std::string email;
    };

    struct Presence {
        struct Recording {
            std::string base_url;
            std::string player_url;
            bool operator==(const Recording&) const = default;
        };
        struct Server {
            std::string host;
            unsigned int port = 0;
            std::string ssl_domain;
            std::string url;
            bool operator==(const Server&) const = default;
        };
        struct Settings {
            std::string save_chat_history = "Forever";
            std::string chat_notifications = "All";
            bool show_avatars = true;
            std::string last_chat;
            bool disable_in_conference_audio_notifications = true;
            std::string last_view = "home";
            std::string file_save_folder;
            bool show_link_previews = true;
            bool operator==(const Settings&) const = default;
        };

        std::string login;
        std::string password;
        Recording recording;
        Server server;
        bool load_config = true;
        Settings settings;
        bool operator==(const Presence&) const = default;
    };

    struct Audio {
        std::string speakers;
        unsigned int speakers_volume = 100;
        std::string mic;
        unsigned int mic_volume = 100;
        std::string custom_mic;
        unsigned int custom_mic_volume = 0;
        bool temp_unmute_enabled = true;
        bool auto_adjust_level = false;
        bool krisp_enabled = true;
        bool operator==(const Audio&) const = default;
    };

    struct AudioMethod {
        std::string audio_option;
        bool audio_remember = false;
        bool operator==(const AudioMethod&) const = default;
    };

    struct Video {
        struct VirtualBackgroundEffect {
            std::string id;
            bool operator==(const VirtualBackgroundEffect&) const = default;
        };

        std::string device_id = "auto";
        bool disabled = false;
        VirtualBackgroundEffect effect;
        bool operator==(const Video&) const = default;
    };

    struct VirtualBackgroundAddon {
        std::string installed_version;
        std::string downloaded_version;
        bool operator==(const VirtualBackgroundAddon&) const = default;
    };

    struct Viewer {
        std::string mode;
        bool operator==(const Viewer&) const = default;
    };

    struct Connection {
        enum ProxyType { EProxyTypeAuto = 0, EProxyTypeManual = 1, EProxyTypeDirect = 2 };

        int proxy_type = EProxyTypeAuto;
        std::string host;
        int port = 0;
        std::string proxy_login;
        std::string proxy_pass;
        bool operator==(const Connection&) const = default;
    };

    struct ScreenSharing {
        std::string capture_method = "default";
        bool share_sound = false;
        bool autoshare = true;
        bool show_preview = false;
        bool operator==(const ScreenSharing&) const = default;
    };

    struct MeetingId {
        // Puts the id at the front of the history (dropping its first earlier copy), keeps the 10 most recent and
        // makes it the last id. Does not save.
        void add(const std::string& id);
        bool operator==(const MeetingId&) const = default;

        std::string last;
        std::vector<std::string> history;
    };

    struct Phone {
        std::string url;
        std::string accept_incoming_calls = "auto";
        bool show_activation = false;
        bool operator==(const Phone&) const = default;
    };

    struct Shortcuts {
        struct Shortcut {
            unsigned int id = 0;
            unsigned int keyCode = 0;
            unsigned int modifiers = 0;
            bool operator==(const Shortcut&) const = default;
        };

        std::vector<Shortcut> shortcuts;
        bool enabled = false;
        bool operator==(const Shortcuts&) const = default;
    };

    struct OSPermissions {
        bool screenRecording = false;
        bool operator==(const OSPermissions&) const = default;
    };

    struct Feedback {
        std::string shown_date;
        bool operator==(const Feedback&) const = default;
    };

    struct PostmeetingPopup {
        unsigned int last_unlogged_popup = 0;
        unsigned int last_survey_runs = 0;
        unsigned int last_low_ARPU_runs = 0;
        bool operator==(const PostmeetingPopup&) const = default;
    };

    struct Update {
        unsigned int check_timeout = 3600000;
        bool check_on_start = true;
        bool operator==(const Update&) const = default;
    };

    // Writes the live record of the preferences controller, whatever record it is called on.
    void save();
    bool operator==(const Preferences&) const = default;

    General general;
    PersonalNumber personal_number;
    Cobrand cobrand;
    Identity identity;
    HostProfile hostprofile;
    Presence presence;
    Audio audio;
    AudioMethod audio_method;
    Video video;
    VirtualBackgroundAddon vb_addon;
    Viewer viewer;
    Connection connection;
    ScreenSharing screen_sharing;
    MeetingId meetingId;
    Phone phone;
    Shortcuts shortcuts;
    OSPermissions permissions;
    Feedback feedback;
    PostmeetingPopup postmeeting_popup;
    Update update;
};

// Reads a stored document; text that cannot be read, or a value of a wrong kind anywhere, gives all defaults with
// a warning. Never throws.
Preferences fromString(const std::string& text);

// The document of a record, without its secret-bearing fields and empty lists.
std::string toString(const Preferences& prefs);

}  // namespace Application
