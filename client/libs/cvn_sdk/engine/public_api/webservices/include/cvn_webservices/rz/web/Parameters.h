#pragma once

#include "cvn_webservices/rz/toolkit/opt_value.h"
#include "cvn_webservices/rz/web/Cache.h"

#include <cstdint>
#include <string>
#include <vector>

// The parameter records of the service operations: plain values, copied member by member.
namespace rz::web {

using StringList = std::vector<std::string>;

enum BroadcastResourceType : int32_t { BroadcastAll = 0, BroadcastConference = 1, BroadcastUpload = 2 };
enum BroadcastResourceOrderByType : int32_t { OrderByStartTime = 0, OrderByDuration = 1 };
enum BroadcastResourceOrderType : int32_t { OrderDesc = 0, OrderAsc = 1 };

// The time-out of a request in seconds; replaces the request's default only when defined and not 0.
struct HTTPRequestParameters {
    toolkit::opt_value<uint32_t> timeout;
};

struct ContactPhoneNumber {
    std::string contact_id;
    int32_t id = -1;
    // Used in place of id when not empty.
    std::string id_text;
    bool primary = false;
};

// The access token is the previous generation's token to be exchanged.
struct AccessTokenUpgradeParameters : AccessTokenCache {};

struct AuthorizationParameters : AccessTokenCache {
    std::string code;
    std::string redirect_uri;
    std::string username;
    std::string password;
};

struct CreateSubscriptionParameters {
    std::string email;
    std::string password;
    std::string first_name;
    std::string last_name;
    toolkit::opt_value<std::string> site_tag;
};

struct UpdateSubscriptionParameters : AccessTokenCache {
    std::string subscription_id;
    // The JSON text of the changes, sent unchanged.
    std::string body;
};

struct SubscriptionParameters : AccessTokenCache {
    std::string meeting_url;
    std::string subscription_id;
    std::string dialin_number;
    std::string access_code;
    std::string email;
    std::string password;
};

struct ConferenceParameters : AccessTokenCache {
    std::string subscription_id;
    // Empty asks for the list of conferences.
    std::string conference_id;
};

struct EquipmentParameters : AccessTokenCache {
    std::string phone_number;
    std::string equipment_id;
};

struct SharedConfigParameters : AccessTokenCache {
    // The shared-configuration token, not an access token.
    std::string token;
    bool keep_config = false;
};

struct RecordingParameters : AccessTokenCache {
    std::string reference_id;
    std::string subscription_id;
};

struct ShortUrlParameters : AccessTokenCache {
    std::string subscription_id;
    std::string url;
};

struct WallParameters : AccessTokenCache {
    std::string subscription_id;
    std::string meeting_url;
    // Sent only in signed form.
    std::string password;
};

struct CustomerServiceParameters : AccessTokenCache {
    std::string extra;
};

struct UserParameters : AccessTokenCache {};

struct InvitationParameters : AccessTokenCache, HTTPRequestParameters {
    std::string subscription_id;
    std::string meeting_url;
    std::string locale;
    std::string password;
};

struct SubscriptionsAvatarParameters {
    StringList meeting_urls;
    StringList subscription_ids;
};

struct BroadcastParameters : AccessTokenCache {
    std::string subscription_id;
    toolkit::opt_value<int32_t> limit;
    toolkit::opt_value<int32_t> offset;
    toolkit::opt_value<std::string> description;
    toolkit::opt_value<int32_t> start_time;
    toolkit::opt_value<int32_t> end_time;
    toolkit::opt_value<BroadcastResourceType> type;
    toolkit::opt_value<BroadcastResourceOrderByType> order_by;
    toolkit::opt_value<BroadcastResourceOrderType> order;
};

struct VotingParameters : AccessTokenCache {
    uint32_t score = 0;
};

struct PhoneNumberBindingParameters : AccessTokenCache {
    int32_t maximum_ttl = 0;
    std::string guid;
    // Empty binds without a subscription.
    std::string subscription_id;
    std::string npa;
};

struct SendInvitationParameters : AccessTokenCache {
    // The token the invitation is sent with; the inherited pair only takes part in the cache round trip.
    std::string bearer_token;
    std::string subscription_id;
    std::string emails;
    std::string subject;
    std::string notes;
    uint32_t duration = 0;
    uint32_t start_time = 0;
    uint32_t time_zone_id = 0;
    int32_t ics = 0;
};

struct TimeZoneParameters {
    // 0 asks for all time zones.
    uint32_t zone_id = 0;
};

struct SendCredentialsParameters {
    std::string email;
};

struct SearchPhoneNumberParameters : AccessTokenCache {
    std::string phone_number;
    std::string subscription_id;
};

struct UpdateWallParameters : AccessTokenCache {
    std::string subscription_id;
    std::string password;
    std::string body;
    std::string image;
    std::string image_path;
};

struct VerifyMeetingPassword : AccessTokenCache {
    std::string meeting_url;
    std::string resource;
    std::string password;
};

struct LookupPhoneNumberParameters {
    std::string phone_number;
    std::string access_code;
    std::string country_id;
    StringList exclude_fields;
};

struct CountriesParameters : AccessTokenCache {
    std::string subscription_id;
};

struct ContactsParameters : AccessTokenCache {
    std::string subscription_id;
};

struct BlockContactParameters : AccessTokenCache {
    std::string subscription_id;
    bool blocked = false;
    std::string contact_id;
};

struct BlockNumberParameters : AccessTokenCache {
    std::string subscription_id;
    std::string phone_number;
};

struct ContactPhoneNumberParameters : AccessTokenCache {
    std::string subscription_id;
    ContactPhoneNumber number;
};

struct RatesParameters : AccessTokenCache {};

struct GetAdHocSubscriptionParameters : AccessTokenCache {
    std::string subscription_id;
};

struct GetAdHocRefParameters : AccessTokenCache {};

struct GenerateAdHocRefParameters : AccessTokenCache {};

struct ValidationEmailParameters : AccessTokenCache {};

struct FileResourceUploadParameters : AccessTokenCache {
    std::string resource_type;
    std::string file_path;
    // Empty takes the name from file_path.
    std::string filename;
};

struct FileResourceListParameters : AccessTokenCache {
    int32_t limit = 0;
    int32_t offset = 0;
    std::string resource_type;
    std::string order_by;
    std::string order;
    std::string description;
    int32_t start_time = 0;
    int32_t end_time = 0;
};

struct FileResourceDeleteParameters : AccessTokenCache {
    std::string id;
};

struct FileResourceGetParameters : AccessTokenCache {
    std::string id;
};

struct FileResourceUpdateParameters : AccessTokenCache {
    std::string id;
    std::string description;
};

struct PollParameters {
    std::string conference_id;
    std::string call_id;
    // 0 is a thumb up, any other value a thumb down.
    int32_t thumb = 0;
    bool issue_audio_not_hear_me = false;
    bool issue_audio_not_hear_others = false;
    bool issue_audio_poor_quality = false;
    bool issue_video_not_see_me = false;
    bool issue_video_not_see_others = false;
    bool issue_video_poor_quality = false;
    std::string missing_features;
    std::string additional_comment;
};

}  // namespace rz::web
