#pragma once

#include <memory>
#include <string>
#include <vector>

// The records the service's answers are read into. Each mapped member is named after its JSON key; the order in
// which they are read is declared once, in WebDataFields.h.
namespace web {

struct Rates;

// A dial-in number.
struct Number {
    std::string id;
    int country_id = 0;
    std::string country_code;
    std::string country_name;
    std::string dial_in_number;
    std::string in_country_format;
    std::string international_format;
};

// The signed-in account's plan and settings.
struct Subscription {
    struct ManagedSettings {
        struct AudioSettings {
            bool change = true;
        };
        AudioSettings audio_settings;
    };

    struct Customizations {
        std::string bundle_trial_ended_message;
        std::string softphone;
        std::string softphone_enabled;
        std::string softphone_voicemail;
        std::string softphone_callforwarding;
        std::string softphone_callforwarding_number;
        std::string softphone_callforwarding_schedule;
        int softphone_callforwarding_schedule_start = -1;
        int softphone_callforwarding_schedule_end = -1;
        std::string suppress_softphone_change;
        std::string suppress_heart_badge;
        std::string softphone_ringing;
        std::string softphone_sms_enabled;
        std::string application_conference_leave;
    };

    // The meeting policies of the account.
    struct AudioAttrs {
        std::string entry_and_exit_tone;
        std::string announce_caller_count;
        std::string display_al;
        std::string ask_job_code;
        std::string conference_recording;
        std::string chat;
        std::string wait_for_host;
        std::string continue_without_host;
        std::string conference_dialout_policy;
        std::string conference_lobby;
        std::string conference_subconf_policy;
        std::string conference_subconf_rooms;
        std::string conference_maxduration;
        std::string conference_ss_policy;
        std::string conference_video_policy;
        std::string conference_chat_message_host;
        std::string conference_chat_message_public;
        std::string conference_chat_message_private;
        std::string invite_show_international_numbers;
    };

    // Logs its creation and destruction at EVT, so a leaked record shows up in the log.
    Subscription();
    Subscription(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    // True when `products` holds exactly this name.
    bool hasProduct(const std::string& name) const;
    // Takes over the members the account fills after loading; the rate lists are shared, not copied.
    void copyExternalFieldsFromAlreadyLoaded(const std::shared_ptr<Subscription>& loaded);

    std::string id;
    std::string first_name;
    std::string last_name;
    std::string meeting_url;
    std::string access_code;
    std::string status;
    std::string email;
    std::string email_verification_state;
    std::string user_id;
    std::string subscriber_pin;
    std::string country_id;
    std::string country_code;
    std::vector<Number> screen_sharing_numbers;
    std::vector<Number> toll_numbers;
    std::vector<Number> toll_free_numbers;
    std::vector<Number> origination_numbers;
    std::vector<Number> one_numbers;
    std::vector<Number> premium_toll_numbers;
    std::string default_number;
    std::vector<std::string> products;
    std::string ws_token;
    bool managed = false;
    ManagedSettings managed_settings;
    Customizations customizations;
    AudioAttrs audio_attrs;
    std::string current_storage_size;
    std::string max_storage_size;
    std::string resource_password;
    std::vector<std::string> resource_password_scope;
    std::string time_zone_id;

    // Not read from JSON: filled by the account while it loads the subscription.
    bool enable_presence = false;
    std::string local_country_code;
    std::shared_ptr<Rates> available_rates;
    std::shared_ptr<Rates> enabled_rates;
};

// The result of a sign-up.
struct CreateSubscription {
    std::string access_token;
    std::string refresh_token;
    Subscription subscription;
};

struct Equipment {
    std::string sbc_url;
};

struct PhoneNumberBinding {
    std::string redirect_did;
};

struct SubscriptionsAvatars {
    struct Avatar {
        std::string id;
        std::string avatar;
        bool show_heart_badge = false;
    };
    std::vector<Avatar> subscriptions;
};

struct User {
    std::string id;
    bool enable_presence = false;
};

struct CountryCode {
    std::string country_code;
};

struct ConferenceInvite {
    std::string email_template;
    std::string email_template_html;
};

// What a shared-configuration token stands for.
struct SharedConfig {
    // The tokens of an OAuth 2.0 token answer.
    struct V4 {
        std::string access_token;
        std::string refresh_token;
        std::string token_type;
        int expires_in = 0;
        std::string scope;
    };

    std::string access_token;
    V4 v4;
    std::string meeting_url;
    // Exactly "true" means no meeting is joined.
    std::string no_conference;
    std::string subscription_id;
    std::string original_site;
    std::string locale;
    std::string name;
    std::string email;
    std::string resource_password;
};

struct CheckPassword {
    std::string error;
};

struct Country {
    int id = 0;
    std::string name;
    std::string code;
};

struct SoftphoneCountry {
    Country country;
    std::string type;
};

struct SoftphoneCountries {
    std::vector<SoftphoneCountry> domestic;
    std::vector<SoftphoneCountry> international;
};

struct Recording {
    std::string id;
    std::string conference_number;
    std::string description;
    bool resource_password_required = false;
    std::string recording_url;
};

struct ShortURL {
    std::string short_url;
};

// Both lists are single texts, as the service sends them.
struct SendInvitationResult {
    std::string sent_list;
    std::string rejected_list;
};

struct AdhocReference {
    int created_date = 0;
    // Seconds since 1970-01-01 UTC.
    int expiration_date = 0;
    std::string meeting_url;
    std::string subscription_id;
};

struct AdhocReferenceList {
    std::vector<AdhocReference> ad_hoc_references;
};

struct Rate {
    struct Attributes {
        std::string bundle;
        std::string softphone;
        std::string max_storage_size;
    };

    int id = 0;
    std::string description;
    float recurrent_fee = 0.0f;
    float price_per_unit = 0.0f;
    std::string product;
    bool promotion = false;
    int promotion_days = 0;
    std::string recurrent_charge_type;
    std::string country_id;
    std::string currency_code;
    Attributes attributes;
    std::vector<int> rates;
};

struct Rates {
    std::vector<Rate> rates;
};

// A file in the account's storage.
struct FileResource {
    struct Page {
        int idx = 0;
        std::string name;
        std::string image_url;
        std::string thumbnail_url;
        std::string image_url_internal;
    };

    struct Media {
        bool audio = false;
        bool document = false;
        bool screen_sharing = false;
        bool video = false;
    };

    FileResource() = default;
    FileResource(const FileResource& other);
    FileResource(FileResource&& other) noexcept;
    FileResource& operator=(const FileResource& other);
    FileResource& operator=(FileResource&& other) noexcept;
    ~FileResource();

    std::string id;
    int created_at = 0;
    std::string description;
    std::string resource_type;
    std::string url;
    int conversion_progress = 0;
    std::string icon_type;
    int size = 0;
    bool conversion_error = false;
    int duration = 0;
    std::string password;
    std::string reference_number;
    std::string name;
    // Not read from JSON: set when a record is built from a script value.
    std::string owner;
    std::vector<Page> pages;
    std::string thumbnail_url;
    std::string preview_url;
    std::string local_url;
    Media media;
    // Not read from JSON, like `owner`.
    bool resource_password_required = false;
};

struct FileResourceMeta {
    int total = 0;
};

struct FileResourceList {
    std::vector<FileResource> files;
    FileResourceMeta meta;
};

struct FileResourceDelete {
    int retcode = 0;
};

struct FileResourceUpdate {
    int retcode = 0;
};

// What the post-meeting popup decision service answers: the popup to show and its pictures.
struct PopupWebData {
    struct MediaFile {
        std::string ext;
        int width = 0;
        int height = 0;
        std::string url;
        std::string mime;
    };
    struct PlatformData {
        std::string impression_pixel;
        MediaFile media_file;
        MediaFile media_file_x2;
        MediaFile media_file_x4;
        std::string link;
        std::string alt;
        std::string target;
    };
    struct Image {
        PlatformData desktop_vertical;
        PlatformData desktop_horizontal;
    };
    struct Tag {
        std::string site_tag;
    };
    struct Content {
        // "image" or "signup".
        std::string type;
        Image image;
        std::string title;
        std::string text;
        std::string button_text;
        Tag tags;
    };
    struct Ads {
        std::string uid;
        std::vector<std::string> categories;
        Content content;
    };

    std::vector<Ads> ads;
};

// Reads the decision service's answer into the record: the whole document when rootKey is empty, else its member of
// that name. False only when the text is not JSON (logged at FLT, the record untouched); a member of the wrong type
// is logged and stops the reading, keeping what was read before it (an ad that fails is left out).
bool fromJSON(const std::string& text, PopupWebData& out, const char* rootKey);

}  // namespace web
