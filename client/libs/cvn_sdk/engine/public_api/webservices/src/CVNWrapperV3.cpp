#include "cvn_webservices/rz/web/CVN/APIv3Wrapper.h"

#include "RestText.h"
#include "cvn_webservices/rz/web/CVN/CVNRequestsV3.h"
#include "cvn_webservices/rz/web/CVN/CVNRequestsV4.h"

#include "cvn_webservices/rz/SecretMask.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_cholders/Posix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace rz::web::CVN {

namespace {

using rest::appendJsonString;
using rest::appendSegment;
using rest::decimal;

const char* broadcastTypeName(BroadcastResourceType type) {
    switch (type) {
        case BroadcastConference:
            return "conference";
        case BroadcastUpload:
            return "upload";
        default:
            return "all";
    }
}

bool byteLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

void setJson(HTTPRequest::RequestParams& params) { params.headers["Content-Type"] = "application/json"; }

void applyTimeout(HTTPRequest::RequestParams& params, const toolkit::opt_value<uint32_t>& timeout) {
    if (timeout.is_defined() && timeout.value != 0) params.timeout = timeout.value;
}

// A decimal id goes out bare, as the service takes it; anything else as a string, so the body stays valid JSON.
bool isDecimalId(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    if (text[0] == '0') return text.size() == 1;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readFile(const std::string& path) {
    cvn::cholders::FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file) return std::nullopt;
    std::string content;
    char buffer[0x8000];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), file.get());
        content.append(buffer, n);
        if (n < sizeof(buffer)) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return content;
}

}  // namespace

V3Requests::Params V3Requests::make(const char* path, const char* method) const {
    Params params;
    params.url = m_configuration.baseUrl + path;
    params.method = method;
    return params;
}

void V3Requests::generateSIG(const S& first, const S& second, const S& secret, const S& extra, const Target& target,
                             Params& params) const {
    std::string& salt = params.params["rand"];
    if (salt.empty()) salt = decimal(std::rand() % 1000);
    std::vector<std::string> texts{first, second, m_configuration.clientId, extra, salt};
    std::sort(texts.begin(), texts.end(), byteLess);
    std::string joined;
    for (const std::string& text : texts) joined += text;
    joined += secret;
    const std::string digest = rest::md5Hex(joined);
    if (!second.empty()) params.params["access_token"] = second;
    params.params["client_app_id"] = m_configuration.clientId;
    if (!target.name.empty()) params.params[target.name] = digest;
}

void V3Requests::createRequestSig(const S& first, const S& second, Params& params, const Target& target) const {
    generateSIG(first, second, m_configuration.clientSecret, "", target, params);
}

void V3Requests::createResourceSig(const S& first, const S& second, const S& secret, Params& params,
                                   const Target& target) const {
    generateSIG(first, second, secret, "", target, params);
}

namespace {

const APIv3Wrapper::TargetParamsStruct kSig{};
const APIv3Wrapper::TargetParamsStruct kRestriction{"restriction_sig"};

}  // namespace

V3Requests::Built V3Requests::getSubscriptionByEmailPassword(const S& email, const S& password) const {
    LOGF(Log::INF, "[api][cvn] getSubscriptionByEmailPassword with email=%s, password=***", email.c_str());
    Params params = make("api/v3/subscriptions/get_access_token");
    params.followRedirects = false;
    params.params["email"] = email;
    params.params["password"] = password;
    return params;
}

V3Requests::Built V3Requests::getSubscriptionByMeetingId(const S& meetingId) const {
    LOGF(Log::INF, "[api][cvn] getSubscriptionByMeetingId with meetingId=%s", meetingId.c_str());
    Params params = make("api/v3/subscriptions/by_meeting_id");
    params.params["id"] = meetingId;
    return params;
}

V3Requests::Built V3Requests::getSubscriptionBySubscriptionId(const S& subscriptionId, const S& accessToken) const {
    LOGF(Log::INF, "[api][cvn] getSubscriptionBySubscriptionId with access_token=***, subscription_id=%s",
         subscriptionId.c_str());
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getSubscriptionByAccessToken(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getSubscriptionByAccessToken with access_token=***");
    Params params = make("api/v3/subscriptions/current");
    params.params["access_token"] = accessToken;
    return params;
}

V3Requests::Built V3Requests::getSubscriptionByDialinNumber(const S& dialInNumber, const S& accessCode) const {
    LOGF(Log::INF, "[api][cvn] getSubscriptionByDialinNumber with dialin_number=%s", dialInNumber.c_str());
    Params params = make("api/v3/subscriptions/by_dial_in_number");
    params.params["dial_in_number"] = dialInNumber;
    params.params["access_code"] = accessCode;
    return params;
}

V3Requests::Built V3Requests::refreshAccessToken(const S& refreshToken) const {
    LOGS(Log::INF, "[api][cvn] refreshAccessToken with refresh_token=***");
    Params params = make("api/v3/token", "post");
    params.followRedirects = false;
    params.params["client_id"] = m_configuration.clientId;
    params.params["client_secret"] = m_configuration.clientSecret;
    params.params["grant_type"] = "refresh_token";
    params.params["refresh_token"] = refreshToken;
    return params;
}

V3Requests::Built V3Requests::getCountryCode() const { return make("api/v3/country_code"); }

V3Requests::Built V3Requests::getEquipment(const S& equipmentId, const S& phoneNumber) const {
    LOGF(Log::INF, "[api][cvn] getEquipment with equipment_id=%s, phonenumber=%s", equipmentId.c_str(),
         phoneNumber.c_str());
    Params params = make("api/v3/equipment/");
    if (!appendSegment(params.url, phoneNumber, "phone_number")) return std::nullopt;
    if (!equipmentId.empty()) params.params["phonenumber_id"] = equipmentId;
    return params;
}

V3Requests::Built V3Requests::getSharedConfig(const S& token, bool keepConfig) const {
    LOGF(Log::INF, "[api][cvn] getSharedConfig with token=***, keep_config=%d", keepConfig ? 1 : 0);
    Params params = make("api/v3/shared_configs/");
    if (!appendSegment(params.url, token, "token")) return std::nullopt;
    if (keepConfig) params.params["check"] = "true";
    return params;
}

V3Requests::Built V3Requests::getRecording(const S& accessToken, const S& subscriptionId, const S& referenceId) const {
    LOGF(Log::INF, "[api][cvn] getRecording with token=***, subscription_id=%s, reference_id=%s",
         subscriptionId.c_str(), referenceId.c_str());
    if (accessToken.empty() || subscriptionId.empty() || referenceId.empty()) {
        LOGS(Log::INF, "[api][cvn] invalid input");
        return std::nullopt;
    }
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/recordings/";
    if (!appendSegment(params.url, referenceId, "reference_id")) return std::nullopt;
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getWall(const S& accessToken, const S& subscriptionId, const S& wallPassword) const {
    LOGF(Log::INF, "[api][cvn] getWall with token=***, subscription_id=%s, wall_password=***", subscriptionId.c_str());
    Params params = make("api/v3/walls/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    if (!accessToken.empty()) createRequestSig(subscriptionId, accessToken, params, kSig);
    if (!wallPassword.empty()) createResourceSig(subscriptionId, accessToken, wallPassword, params, kRestriction);
    return params;
}

V3Requests::Built V3Requests::getAccessToken(const S& code, const S& redirectUri) const {
    LOGF(Log::INF, "[api][cvn] getAccessToken with auth_code=***, redirect_uri=%s", redirectUri.c_str());
    Params params = make("api/v3/token", "post");
    params.followRedirects = false;
    params.params["client_id"] = m_configuration.clientId;
    params.params["client_secret"] = m_configuration.clientSecret;
    params.params["grant_type"] = "authorization_code";
    params.params["redirect_uri"] = redirectUri;
    params.params["code"] = code;
    return params;
}

V3Requests::Built V3Requests::getCustomerService() const {
    LOGS(Log::INF, "[api][cvn] getCustomerService");
    return make("api/v3/customer_services");
}

V3Requests::Built V3Requests::getUser(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getUser with access_token=***");
    Params params = make("api/v3/user");
    params.params["access_token"] = accessToken;
    return params;
}

V3Requests::Built V3Requests::getInvitationText(const S& accessToken, const S& subscriptionId, const S& locale,
                                                const toolkit::opt_value<uint32_t>& timeout) const {
    LOGF(Log::INF, "[api][cvn] getInvitationText with access_token=***, subscription_id=%s, locale=%s",
         subscriptionId.c_str(), locale.c_str());
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/invites/email_template";
    params.params["access_token"] = accessToken;
    params.params["locale"] = locale;
    applyTimeout(params, timeout);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getInvitationTextByMeetingUrl(const S&, const S& meetingUrl, const S& locale,
                                                            const toolkit::opt_value<uint32_t>& timeout) const {
    LOGF(Log::INF, "[api][cvn] getInvitationTextByMeetingUrl with access_token=***, meeting_url=%s, locale=%s",
         meetingUrl.c_str(), locale.c_str());
    Params params = make("api/v3/subscriptions/by_meeting_url/");
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/invites/email_template";
    params.params["locale"] = locale;
    applyTimeout(params, timeout);
    return params;
}

V3Requests::Built V3Requests::getInvitationTextByMeetingUrlAndPassword(
    const S& password, const S& meetingUrl, const S& locale, const toolkit::opt_value<uint32_t>& timeout) const {
    LOGF(Log::INF, "[api][cvn] getInvitationTextByMeetingUrl with meeting_url=%s, password=***, locale=%s",
         meetingUrl.c_str(), locale.c_str());
    Params params = make("api/v3/subscriptions/by_meeting_url/");
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/invites/email_template";
    params.params["locale"] = locale;
    applyTimeout(params, timeout);
    if (!password.empty()) createResourceSig("", "", password, params, kRestriction);
    return params;
}

V3Requests::Built V3Requests::updateSubscription(const S& accessToken, const S& subscriptionId, const S& body) const {
    if (Log::enabled(Log::INF))
        LOGF(Log::INF, "[api][cvn] updateSubscription with access_token=***, subscription_id=%s, body=%s",
             subscriptionId.c_str(), maskSecrets(body).c_str());
    Params params = make("api/v3/subscriptions/", "patch");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    setJson(params);
    params.body = body;
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getShortURL(const S& fullUrl, const S& accessToken, const S& subscriptionId) const {
    LOGF(Log::INF, "[api][cvn] getShortURL with full_url=%s, access_token=***, subscription_id=%s", fullUrl.c_str(),
         subscriptionId.c_str());
    Params params = make("api/v3/short_url", "post");
    params.params["url"] = fullUrl;
    params.params["subscription_id"] = subscriptionId;
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getConference(const S& conferenceId, const S& subscriptionId,
                                            const S& accessToken) const {
    LOGF(Log::INF, "[api][cvn] getConference with conference_id=%s, subscription_id=%s, access_token=***",
         conferenceId.c_str(), subscriptionId.c_str());
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/conferences/";
    if (!appendSegment(params.url, conferenceId, "conference_id")) return std::nullopt;
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getConferenceList(const S& accessToken, const S& subscriptionId) const {
    LOGF(Log::INF, "[api][cvn] getConferenceList with subscription_id=%s, access_token=***", subscriptionId.c_str());
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/conferences/";
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::getBroadcastResources(
    const S& accessToken, const S& subscriptionId, const toolkit::opt_value<int32_t>& limit,
    const toolkit::opt_value<int32_t>& offset, const toolkit::opt_value<BroadcastResourceType>& type,
    const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
    const toolkit::opt_value<BroadcastResourceOrderType>& order, const toolkit::opt_value<std::string>& description,
    const toolkit::opt_value<int32_t>& startTime, const toolkit::opt_value<int32_t>& endTime) const {
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/broadcast_resources";
    if (limit.is_defined()) params.params["limit"] = decimal(limit.value);
    if (offset.is_defined()) params.params["offset"] = decimal(offset.value);
    if (type.is_defined()) params.params["type"] = broadcastTypeName(type.value);
    if (orderBy.is_defined()) params.params["order_by"] = orderBy.value == OrderByDuration ? "duration" : "start_time";
    if (order.is_defined()) params.params["order"] = order.value == OrderAsc ? "ASC" : "DESC";
    if (description.is_defined()) params.params["description"] = description.value;
    if (startTime.is_defined()) params.params["start_time"] = decimal(startTime.value);
    if (endTime.is_defined()) params.params["end_time"] = decimal(endTime.value);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::bindPhoneNumber(int32_t maximumTtl, const S& guid, const S& subscriptionId,
                                              const S& accessToken) const {
    LOGF(Log::INF, "[api][cvn] bindPhoneNumber with ttl=%d, guid=%s", static_cast<int>(maximumTtl), guid.c_str());
    std::string body = "{";
    if (!subscriptionId.empty()) {
        body += "\"subscription_id\" :";
        if (isDecimalId(subscriptionId))
            body += subscriptionId;
        else
            appendJsonString(body, subscriptionId);
        body += ", \"guid\": ";
        appendJsonString(body, guid);
    } else {
        body += "\"guid\": ";
        appendJsonString(body, guid);
        body += ", \"npa\": \"\"";
    }
    body += ", \"maximum_ttl\": " + decimal(maximumTtl) + "}";
    Params params = make("api/v3/phonenumbers/binding", "post");
    setJson(params);
    params.body = std::move(body);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::sendInvitation(const S& accessToken, const S& subscriptionId, const S& subject,
                                             const S& emails, const S& notes, uint32_t duration, uint32_t dateTimeUtc,
                                             uint32_t timezoneId, bool ics) const {
    Params params = make("api/v3/subscriptions/", "post");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/invites";
    // The values travel as a form; the request layer types the request by its body, not by this entry.
    setJson(params);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    params.params["emails"] = emails;
    if (!subject.empty()) params.params["subject"] = subject;
    if (!notes.empty()) params.params["notes"] = notes;
    if (duration != 0) params.params["duration"] = decimal(duration);
    if (dateTimeUtc != 0) params.params["date_time_utc"] = decimal(dateTimeUtc);
    if (timezoneId != 0) params.params["timezoneid"] = decimal(timezoneId);
    if (ics) params.params["ics"] = "true";
    return params;
}

V3Requests::Built V3Requests::getTimeZones(uint32_t zoneId) const {
    LOGF(Log::INF, "[api][cvn] getTimeZones with zone_id=%u", zoneId);
    if (zoneId == 0) return make("api/v3/zones");
    Params params = make("api/v3/zones/");
    params.url += decimal(zoneId);
    return params;
}

V3Requests::Built V3Requests::sendCredentials(const S& email) const {
    if (email.empty()) return std::nullopt;
    Params params = make("api/v3/subscriptions/send_credentials", "post");
    params.params["email"] = email;
    return params;
}

V3Requests::Built V3Requests::getSubscriptionsAvatar(const StringList& subscriptionIds) const {
    Params params = make("api/v3/subscriptions/avatars?");
    for (size_t i = 0; i < subscriptionIds.size(); ++i) {
        if (i) params.url += "&";
        params.url += "subscription_ids[]=" + rest::escapeQueryValue(subscriptionIds[i]);
    }
    return params;
}

V3Requests::Built V3Requests::searchPhoneNumber(const S& phoneNumber, const S& subscriptionId,
                                                const S& accessToken) const {
    LOGF(Log::INF, "[api][cvn] searchPhoneNumber with subscription_id=%s, access_token=***", subscriptionId.c_str());
    Params params = make("api/v3/phonenumbers/search");
    params.params["phonenumber"] = phoneNumber;
    if (!subscriptionId.empty()) params.params["subscription_id"] = subscriptionId;
    generateSIG(subscriptionId, accessToken, m_configuration.clientSecret, phoneNumber, kSig, params);
    return params;
}

V3Requests::Built V3Requests::updateWall(const S& subscriptionId, const S& accessToken, const S& wallPassword,
                                         const S& body) const {
    LOGF(Log::INF, "[api][cvn] updateWall with subscription_id=%s, access_token=***", subscriptionId.c_str());
    Params params = make("api/v3/walls/", "patch");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    setJson(params);
    if (!accessToken.empty()) params.params["access_token"] = accessToken;
    params.body = body;
    if (!wallPassword.empty()) createResourceSig(subscriptionId, accessToken, wallPassword, params, kRestriction);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::updateWallImage(const S& subscriptionId, const S& accessToken, const S& wallPassword,
                                              const S& imagePath) const {
    Params params = make("api/v3/walls/", "patch");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/update_image";
    // An empty PATCH could clear the wall's image: an image that cannot be read sends nothing.
    std::optional<std::string> image = readFile(imagePath);
    if (!image) {
        LOGS(Log::WRN, "[api][cvn] updateWallImage: the image file cannot be read");
        return std::nullopt;
    }
    if (!accessToken.empty()) params.params["access_token"] = accessToken;
    params.body = std::move(*image);
    if (!wallPassword.empty()) createResourceSig(subscriptionId, accessToken, wallPassword, params, kRestriction);
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

V3Requests::Built V3Requests::checkMeetingPassword(const S& meetingUrl, const S& password) const {
    LOGF(Log::INF, "[api][cvn] checkMeetingPassword with meeting_url=%s, password=***", meetingUrl.c_str());
    Params params = make("api/v3/subscriptions/by_meeting_url/", "post");
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/check_password";
    if (!password.empty()) createResourceSig("", "", password, params, kRestriction);
    return params;
}

V3Requests::Built V3Requests::createPoll(const PollParameters& poll) const {
    LOGF(Log::INF, "[api][cvn] createPoll with conference_id=%s, call_id=%s", poll.conference_id.c_str(),
         poll.call_id.c_str());
    Params params = make("api/v3/conferences/", "post");
    if (!appendSegment(params.url, poll.conference_id, "conference_id")) return std::nullopt;
    params.url += "/calls/";
    if (!appendSegment(params.url, poll.call_id, "call_id")) return std::nullopt;
    params.url += "/user_polls";
    setJson(params);
    params.body = pollText(poll);
    return params;
}

V3Requests::Built V3Requests::lookupPhoneNumber(const S& accessCode, const S& countryId, const S& phoneNumber,
                                                const StringList& excludeFields) const {
    LOGF(Log::INF, "[api][cvn] lookupPhoneNumber with access_code=***, country_id=%s, phone_number=%s",
         countryId.c_str(), phoneNumber.c_str());
    Params params = make("api/v3/phonenumbers/");
    if (!appendSegment(params.url, phoneNumber, "phone_number")) return std::nullopt;
    params.url += "/lookup";
    if (!accessCode.empty()) params.params["access_code"] = accessCode;
    if (!countryId.empty()) params.params["country_id"] = countryId;
    if (!excludeFields.empty()) {
        std::string joined;
        for (size_t i = 0; i < excludeFields.size(); ++i) {
            if (i) joined += ",";
            joined += excludeFields[i];
        }
        params.params["exclude_fields"] = std::move(joined);
    }
    createRequestSig("", "", params, kSig);
    return params;
}

V3Requests::Built V3Requests::getSoftphoneCountries(const S& accessToken, const S& subscriptionId) const {
    LOGF(Log::INF, "[api][cvn] getSoftphoneCountries with access_token=***, subscription_id=%s",
         subscriptionId.c_str());
    Params params = make("api/v3/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/softphone_countries";
    createRequestSig(subscriptionId, accessToken, params, kSig);
    return params;
}

APIv3Wrapper::APIv3Wrapper(const Configuration& configuration, boost::asio::io_context& io, CurrentTime& currentTime)
    : ResultBuilder(configuration, io, currentTime) {}

APIv3Wrapper::~APIv3Wrapper() { stopDelivery(); }

void APIv3Wrapper::generateSIG(const std::string& first, const std::string& second, const std::string& secret,
                               const std::string& extra, const TargetParamsStruct& target,
                               HTTPRequest::RequestParams& params) {
    V3Requests(m_configuration).generateSIG(first, second, secret, extra, target, params);
}

void APIv3Wrapper::createRequestSig(const std::string& first, const std::string& second,
                                    HTTPRequest::RequestParams& params, const TargetParamsStruct& target) {
    V3Requests(m_configuration).createRequestSig(first, second, params, target);
}

void APIv3Wrapper::createResourceSig(const std::string& first, const std::string& second, const std::string& secret,
                                     HTTPRequest::RequestParams& params, const TargetParamsStruct& target) {
    V3Requests(m_configuration).createResourceSig(first, second, secret, params, target);
}

bool APIv3Wrapper::send(std::optional<HTTPRequest::RequestParams> params, HandlerSet handlers) {
    if (!params) return false;
    RefObj::Ptr<HTTPRequest> started = request(*params);
    return addToQuery(started.get(), std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByEmailPassword(const std::string& email, const std::string& password,
                                                  HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionByEmailPassword(email, password), std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByMeetingId(const std::string& meetingId, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionByMeetingId(meetingId), std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionBySubscriptionId(const std::string& subscriptionId, const std::string& accessToken,
                                                   HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionBySubscriptionId(subscriptionId, accessToken),
                std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByAccessToken(const std::string& accessToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionByAccessToken(accessToken), std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionByDialinNumber(const std::string& dialInNumber, const std::string& accessCode,
                                                 HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionByDialinNumber(dialInNumber, accessCode),
                std::move(handlers));
}

bool APIv3Wrapper::refreshAccessToken(const std::string& refreshToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).refreshAccessToken(refreshToken), std::move(handlers));
}

bool APIv3Wrapper::getCountryCode(HandlerSet handlers) {
    return send(V3Requests(m_configuration).getCountryCode(), std::move(handlers));
}

bool APIv3Wrapper::getEquipment(const std::string& equipmentId, const std::string& phoneNumber, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getEquipment(equipmentId, phoneNumber), std::move(handlers));
}

bool APIv3Wrapper::getSharedConfig(const std::string& token, bool keepConfig, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSharedConfig(token, keepConfig), std::move(handlers));
}

bool APIv3Wrapper::getRecording(const std::string& accessToken, const std::string& subscriptionId,
                                const std::string& referenceId, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getRecording(accessToken, subscriptionId, referenceId),
                std::move(handlers));
}

bool APIv3Wrapper::getWall(const std::string& accessToken, const std::string& subscriptionId,
                           const std::string& wallPassword, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getWall(accessToken, subscriptionId, wallPassword), std::move(handlers));
}

bool APIv3Wrapper::getAccessToken(const std::string& code, const std::string& redirectUri, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getAccessToken(code, redirectUri), std::move(handlers));
}

bool APIv3Wrapper::getCustomerService(HandlerSet handlers) {
    return send(V3Requests(m_configuration).getCustomerService(), std::move(handlers));
}

bool APIv3Wrapper::getUser(const std::string& accessToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getUser(accessToken), std::move(handlers));
}

bool APIv3Wrapper::getInvitationText(const std::string& accessToken, const std::string& subscriptionId,
                                     const std::string& locale, const toolkit::opt_value<uint32_t>& timeout,
                                     HandlerSet handlers) {
    return send(V3Requests(m_configuration).getInvitationText(accessToken, subscriptionId, locale, timeout),
                std::move(handlers));
}

bool APIv3Wrapper::getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                                 const std::string& locale, const toolkit::opt_value<uint32_t>& timeout,
                                                 HandlerSet handlers) {
    return send(V3Requests(m_configuration).getInvitationTextByMeetingUrl(accessToken, meetingUrl, locale, timeout),
                std::move(handlers));
}

bool APIv3Wrapper::getInvitationTextByMeetingUrlAndPassword(const std::string& password, const std::string& meetingUrl,
                                                            const std::string& locale,
                                                            const toolkit::opt_value<uint32_t>& timeout,
                                                            HandlerSet handlers) {
    return send(
        V3Requests(m_configuration).getInvitationTextByMeetingUrlAndPassword(password, meetingUrl, locale, timeout),
        std::move(handlers));
}

bool APIv3Wrapper::updateSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                      const std::string& body, HandlerSet handlers) {
    return send(V3Requests(m_configuration).updateSubscription(accessToken, subscriptionId, body), std::move(handlers));
}

bool APIv3Wrapper::getShortURL(const std::string& fullUrl, const std::string& accessToken,
                               const std::string& subscriptionId, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getShortURL(fullUrl, accessToken, subscriptionId), std::move(handlers));
}

bool APIv3Wrapper::getConference(const std::string& conferenceId, const std::string& subscriptionId,
                                 const std::string& accessToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getConference(conferenceId, subscriptionId, accessToken),
                std::move(handlers));
}

bool APIv3Wrapper::getConferenceList(const std::string& accessToken, const std::string& subscriptionId,
                                     HandlerSet handlers) {
    return send(V3Requests(m_configuration).getConferenceList(accessToken, subscriptionId), std::move(handlers));
}

bool APIv3Wrapper::getBroadcastResources(
    const std::string& accessToken, const std::string& subscriptionId, const toolkit::opt_value<int32_t>& limit,
    const toolkit::opt_value<int32_t>& offset, const toolkit::opt_value<BroadcastResourceType>& type,
    const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
    const toolkit::opt_value<BroadcastResourceOrderType>& order, const toolkit::opt_value<std::string>& description,
    const toolkit::opt_value<int32_t>& startTime, const toolkit::opt_value<int32_t>& endTime, HandlerSet handlers) {
    return send(V3Requests(m_configuration)
                    .getBroadcastResources(accessToken, subscriptionId, limit, offset, type, orderBy, order,
                                           description, startTime, endTime),
                std::move(handlers));
}

bool APIv3Wrapper::bindPhoneNumber(int32_t maximumTtl, const std::string& guid, const std::string& subscriptionId,
                                   const std::string& accessToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).bindPhoneNumber(maximumTtl, guid, subscriptionId, accessToken),
                std::move(handlers));
}

bool APIv3Wrapper::sendInvitation(const std::string& accessToken, const std::string& subscriptionId,
                                  const std::string& subject, const std::string& emails, const std::string& notes,
                                  uint32_t duration, uint32_t dateTimeUtc, uint32_t timezoneId, bool ics,
                                  HandlerSet handlers) {
    return send(V3Requests(m_configuration)
                    .sendInvitation(accessToken, subscriptionId, subject, emails, notes, duration, dateTimeUtc,
                                    timezoneId, ics),
                std::move(handlers));
}

bool APIv3Wrapper::getTimeZones(uint32_t zoneId, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getTimeZones(zoneId), std::move(handlers));
}

bool APIv3Wrapper::sendCredentials(const std::string& email, HandlerSet handlers) {
    return send(V3Requests(m_configuration).sendCredentials(email), std::move(handlers));
}

bool APIv3Wrapper::getSubscriptionsAvatar(const StringList& subscriptionIds, HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSubscriptionsAvatar(subscriptionIds), std::move(handlers));
}

bool APIv3Wrapper::searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                                     const std::string& accessToken, HandlerSet handlers) {
    return send(V3Requests(m_configuration).searchPhoneNumber(phoneNumber, subscriptionId, accessToken),
                std::move(handlers));
}

bool APIv3Wrapper::updateWall(const std::string& subscriptionId, const std::string& accessToken,
                              const std::string& wallPassword, const std::string& body, HandlerSet handlers) {
    return send(V3Requests(m_configuration).updateWall(subscriptionId, accessToken, wallPassword, body),
                std::move(handlers));
}

bool APIv3Wrapper::updateWallImage(const std::string& subscriptionId, const std::string& accessToken,
                                   const std::string& wallPassword, const std::string& imagePath, HandlerSet handlers) {
    return send(V3Requests(m_configuration).updateWallImage(subscriptionId, accessToken, wallPassword, imagePath),
                std::move(handlers));
}

bool APIv3Wrapper::checkMeetingPassword(const std::string& meetingUrl, const std::string& password,
                                        HandlerSet handlers) {
    return send(V3Requests(m_configuration).checkMeetingPassword(meetingUrl, password), std::move(handlers));
}

bool APIv3Wrapper::createPoll(const PollParameters& poll, HandlerSet handlers) {
    return send(V3Requests(m_configuration).createPoll(poll), std::move(handlers));
}

bool APIv3Wrapper::lookupPhoneNumber(const std::string& accessCode, const std::string& countryId,
                                     const std::string& phoneNumber, const StringList& excludeFields,
                                     HandlerSet handlers) {
    return send(V3Requests(m_configuration).lookupPhoneNumber(accessCode, countryId, phoneNumber, excludeFields),
                std::move(handlers));
}

bool APIv3Wrapper::getSoftphoneCountries(const std::string& accessToken, const std::string& subscriptionId,
                                         HandlerSet handlers) {
    return send(V3Requests(m_configuration).getSoftphoneCountries(accessToken, subscriptionId), std::move(handlers));
}

bool APIv3Wrapper::getContacts(const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::getContactsVersion(const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::getBlockedContacts(const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::blockContact(const std::string&, const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::blockNumber(const std::string&, const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::updateContactPhoneNumber(const std::string&, const std::string&, const ContactPhoneNumber&,
                                            HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::getAvailableRates(const std::string&, HandlerSet) { throw std::runtime_error("not implemented"); }

bool APIv3Wrapper::getEnabledRates(const std::string&, HandlerSet) { throw std::runtime_error("not implemented"); }

bool APIv3Wrapper::getAdHocSubscription(const std::string&, const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

bool APIv3Wrapper::getAdHocReferences(const std::string&, HandlerSet) { throw std::runtime_error("not implemented"); }

bool APIv3Wrapper::generateAdHocReferences(const std::string&, HandlerSet) {
    throw std::runtime_error("not implemented");
}

}  // namespace rz::web::CVN
