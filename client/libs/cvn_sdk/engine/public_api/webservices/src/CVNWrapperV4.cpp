/*
 * Builds the HTTP requests of the v4 web service and starts them with the caller's handlers
 * attached. V4Requests does the building: its const methods read the configuration and the clock
 * offset and return either filled request parameters or an empty optional when an argument cannot
 * be used. The APIv4Wrapper call methods create a temporary V4Requests, build one request and pass
 * the result to send. There an empty optional ends the call with false before anything is started,
 * while a filled one becomes a request that is queued together with the handler set. Builders
 * start from make, bearer or grant, extend the URL piece by piece, then add parameters or a JSON
 * body.
 */
#include "cvn_webservices/rz/web/CVN/APIv4Wrapper.h"

#include "RestText.h"
#include "cvn_webservices/rz/web/CVN/CVNRequestsV4.h"

#include "cvn_webservices/SHA256.h"
#include "cvn_webservices/UploadData.h"
#include "cvn_webservices/rz/UrlEncode.h"

#include "cvn_common/Log/Logger.h"

#include <ctime>
#include <utility>

namespace rz::web::CVN {

namespace {

using rest::appendJsonString;
using rest::appendSegment;
using rest::decimal;

// Values other than conference and upload fall through to "all", so an enumerator added later
// would widen the query to everything until it gets a case of its own here.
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

// OrderByDuration is the one value tested; whatever else arrives sorts by start time.
const char* orderByName(BroadcastResourceOrderByType orderBy) {
    return orderBy == OrderByDuration ? "duration" : "start_time";
}

// Descending is the fallback: just OrderAsc gives "ASC".
const char* orderName(BroadcastResourceOrderType order) { return order == OrderAsc ? "ASC" : "DESC"; }

// Sets the content type and the body together so that the two cannot disagree. The text is stored
// as it comes, so callers must pass finished JSON with its strings already escaped. Entries in
// params.params stay untouched, which lets a request carry both a body and parameters, as
// blockContact does.
void setJsonBody(HTTPRequest::RequestParams& params, std::string body) {
    params.headers["Content-Type"] = "application/json";
    params.body = std::move(body);
}

// {"maximum_ttl": N, "guid": "G"[, "npa": "A"]}
std::string bindingText(int32_t maximumTtl, const std::string& guid, const std::string& npa) {
    // With maximumTtl 60, guid g1 and an empty npa the result is {"maximum_ttl": 60,"guid": "g1"}.
    // The number is written without a range check, so zero and negative values go out as given.
    std::string out = "{\"maximum_ttl\": " + decimal(maximumTtl) + ",\"guid\": ";
    appendJsonString(out, guid);
    // An empty npa drops the member altogether instead of sending an empty string. bindPhoneNumber
    // relies on this by passing "".
    if (!npa.empty()) {
        out += ",\"npa\": ";
        appendJsonString(out, npa);
    }
    out += "}";
    return out;
}

// Appends one named array and nothing around it: the caller writes the braces and the comma
// between two parts. For the name ids and the items a and b it adds "ids": ["a","b"] after a
// leading space, and an empty list gives []. The name is not escaped, so it has to be a plain
// literal.
void appendListPart(std::string& out, const char* name, const StringList& items) {
    out += " \"";
    out += name;
    out += "\": [";
    for (size_t i = 0; i < items.size(); ++i) {
        // The comma goes in front of every item but the first, so no trailing comma is left, which
        // JSON does not allow.
        if (i) out += ",";
        appendJsonString(out, items[i]);
    }
    out += "]";
}

// Makes a one-member object for the calls that change a single switch, blockContact and
// updateContactPhoneNumber. The word from boolWord gets no quotes here, so that it reads as a JSON
// boolean and not as a string.
std::string flagText(const char* name, bool value) {
    return std::string("{ \"") + name + "\" : " + rest::boolWord(value) + "}";
}

}  // namespace

// Makes the JSON body for createPoll. The thumb and the issue flags are always present, while the
// two free texts appear just when they are filled. The conference and call ids of the record are
// left out on purpose of this text, because createPoll places them in the URL.
std::string pollText(const PollParameters& poll) {
    std::string out = "{\"thumb\":";
    // Zero means up and any other value means down, the reverse of what a reader may expect from a
    // truth value.
    out += poll.thumb == 0 ? "\"up\"" : "\"down\"";
    // The names are the JSON keys exactly as sent, in the order they are written. A new flag needs
    // one more row here; the loop below picks it up without further change.
    const std::pair<const char*, bool> flags[] = {
        {"issue_audio_not_hear_me", poll.issue_audio_not_hear_me},
        {"issue_audio_not_hear_others", poll.issue_audio_not_hear_others},
        {"issue_audio_poor_quality", poll.issue_audio_poor_quality},
        {"issue_video_not_see_me", poll.issue_video_not_see_me},
        {"issue_video_not_see_others", poll.issue_video_not_see_others},
        {"issue_video_poor_quality", poll.issue_video_poor_quality},
    };
    for (const auto& [name, value] : flags) {
        // The comma can lead without a test because the thumb member has already been written.
        out += ",\"";
        out += name;
        out += "\":";
        out += rest::boolWord(value);
    }
    // The features travel as one JSON string, not as an array. The text comes from the caller, so
    // it goes through appendJsonString instead of being joined in directly like the fixed keys.
    if (!poll.missing_features.empty()) {
        out += ",\"missing_features\":";
        appendJsonString(out, poll.missing_features);
    }
    if (!poll.additional_comment.empty()) {
        out += ",\"additional_comment\":";
        appendJsonString(out, poll.additional_comment);
    }
    out += "}";
    return out;
}

// Starting point of the other builders. The base URL and the path are joined as they stand, and
// the paths used here begin without a slash, so the configured base has to end with one. Trailing
// slashes in the paths matter too: appended ids follow directly behind them.
V4Requests::Params V4Requests::make(const char* path, const char* method) const {
    Params params;
    params.url = m_configuration.baseUrl + path;
    params.method = method;
    return params;
}

// Adds the access token to what make returns, in the auth and token fields and not among the
// parameters. An empty token is no error: the request is still built and sent, so callers cannot
// tell from the return value that it went out unauthenticated.
V4Requests::Params V4Requests::bearer(const char* path, const S& accessToken, const char* method) const {
    Params params = make(path, method);
    // Signed out there is no token: send no Authorization line rather than an empty bearer.
    if (accessToken.empty()) return params;
    params.auth = "bearer";
    params.token = accessToken;
    return params;
}

// Common part of the four token calls. It fills in the client's identity and the grant type, and
// the caller then adds the fields that belong to that grant, such as a code, a password or a
// refresh token.
V4Requests::Params V4Requests::grant(const char* grantType) const {
    Params params = make("api/v4/token", "post");
    // The parameters hold the client secret and, for some grants, a password or token, which a
    // followed redirect could repeat to another address.
    params.followRedirects = false;
    params.params["client_id"] = m_configuration.clientId;
    params.params["client_secret"] = m_configuration.clientSecret;
    params.params["grant_type"] = grantType;
    return params;
}

// Gives the time in whole seconds as decimal text: the device clock plus the correction kept in
// m_currentTime. With the clock at 1000 and a correction of -5 the result is "995". The clock is
// read anew on each call, so code that needs the same time twice must keep the returned string.
std::string V4Requests::timestamp() const {
    // The clock value is widened to 64 bits before the addition, so the sum is not computed in a
    // narrower type.
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) + m_currentTime.get();
    return decimal(now);
}

// Adds client_id, _t and sig to the parameters and leaves the URL and the body alone. The hash
// does not cover the other parameters or the body, so it makes no difference whether those are set
// before or after this call. A null pointer gives false and changes nothing.
bool V4Requests::generateSIG(Params* params) const {
    if (!params) return false;
    // Read once and used for both _t and the hash. Two readings could fall on either side of a
    // second change, and then the signature would no longer match the time sent with it.
    const std::string t = timestamp();
    params->params["client_id"] = m_configuration.clientId;
    params->params["_t"] = t;
    // The three parts are joined without separators and in this order: for id ab, time 995 and
    // secret xy the hashed text is ab995xy. The receiver must hash the same text, so the order
    // cannot be changed on this side alone. The secret enters the hash but is not added as a
    // parameter here.
    params->params["sig"] = sha256(m_configuration.clientId + t + m_configuration.clientSecret);
    return true;
}

// Exchanges an older token for a v4 one through the common grant request. The log line shows stars
// in place of the token, and that should stay so for any logging added here.
V4Requests::Built V4Requests::upgradeAccessToken(const S& token) const {
    LOGS(Log::INF, "[api][cvn] upgradeAccessToken with token_v3=***");
    Params params = grant("upgrade_token");
    params.params["ws_access_token"] = token;
    return params;
}

// The code and the redirect address are passed on unchecked, so an empty code still builds a
// request and the wrapper still sends it.
V4Requests::Built V4Requests::authorizeByCodeScheme(const S& redirectUri, const S& code) const {
    Params params = grant("authorization_code");
    params.params["code"] = code;
    params.params["redirect_uri"] = redirectUri;
    return params;
}

// Post and the disabled redirects come from grant; this step adds just the user's name and
// password and writes nothing to the log.
V4Requests::Built V4Requests::authorizeByPassword(const S& username, const S& password) const {
    Params params = grant("password");
    params.params["username"] = username;
    params.params["password"] = password;
    return params;
}

// The text refresh_token plays two parts here: it is the value of grant_type and also the name of
// the parameter that carries the token itself.
V4Requests::Built V4Requests::refreshAccessToken(const S& refreshToken) const {
    LOGS(Log::INF, "[api][cvn] refreshAccessToken with refresh_token=***");
    Params params = grant("refresh_token");
    params.params["refresh_token"] = refreshToken;
    return params;
}

// Works without an access token: the client secret and the signature stand for the client. The
// secret has to be set by hand because generateSIG just hashes it, whereas client_id comes from
// generateSIG and is therefore not set here.
V4Requests::Built V4Requests::createSubscription(const CreateSubscriptionParameters& record) const {
    Params params = make("api/v4/subscription", "post");
    params.params["client_secret"] = m_configuration.clientSecret;
    params.params["first_name"] = record.first_name;
    params.params["last_name"] = record.last_name;
    params.params["email"] = record.email;
    params.params["password"] = record.password;
    // The test is on being defined, not on content, so a site tag that was set to an empty string
    // is still sent.
    if (record.site_tag.is_defined()) params.params["site_tag"] = record.site_tag.value;
    generateSIG(&params);
    return params;
}

V4Requests::Built V4Requests::getSubscription(const S& accessToken) const {
    return bearer("api/v4/subscription", accessToken);
}

// Checks and encodes the meeting URL itself instead of calling appendSegment. A value that
// isUsableSegment turns down is reported through logRefused, and the empty optional then makes the
// wrapper return false without starting a request.
V4Requests::Built V4Requests::getSubscriptionByMeetingUrl(const S& meetingUrl) const {
    if (!rest::isUsableSegment(meetingUrl)) {
        rest::logRefused("meeting_url", meetingUrl);
        return std::nullopt;
    }
    Params params = make("api/v4/meeting_url/");
    // The value must stay a single path segment. Unencoded, a slash or question mark inside it
    // would change which resource the URL names.
    params.url += url_encode(meetingUrl) + "/subscription";
    return params;
}

// The first argument is unnamed because it is not used: the request goes out without an access
// token, and the access code parameter takes that role. The log shows the dial-in number but masks
// the code.
V4Requests::Built V4Requests::getSubscriptionByDialinNumber(const S&, const S& dialinNumber,
                                                            const S& accessCode) const {
    LOGF(Log::INF, "[api][cvn] getSubscriptionByDialinNumber with dialin_number=%s, access_code=***",
         dialinNumber.c_str());
    Params params = make("api/v4/dial_in_number/");
    // The id has to be appended before the suffix below, since both simply extend the same string.
    // On refusal the half-built parameters are dropped.
    if (!appendSegment(params.url, dialinNumber, "dialin_number")) return std::nullopt;
    params.url += "/subscription";
    params.params["access_code"] = accessCode;
    return params;
}

// The body is taken as finished JSON and is neither parsed nor checked here; the caller chooses
// which fields the patch holds.
V4Requests::Built V4Requests::updateSubscription(const S& accessToken, const S& body) const {
    Params params = bearer("api/v4/subscription", accessToken, "patch");
    setJsonBody(params, body);
    return params;
}

// The path ends with a slash so that the id can follow directly. The name passed to appendSegment
// is a label for the value, not part of the URL.
V4Requests::Built V4Requests::getConference(const S& accessToken, const S& conferenceId) const {
    Params params = bearer("api/v4/conferences/", accessToken);
    if (!appendSegment(params.url, conferenceId, "conference_id")) return std::nullopt;
    return params;
}

// Here the access token is a plain parameter and not a bearer token, so an empty one is still sent
// as an empty entry. Offset and limit are always sent, including zero, and has_recordings is
// fixed, so this call cannot ask for the list without that condition.
V4Requests::Built V4Requests::getConferenceList(const S& accessToken, uint32_t offset, uint32_t limit) const {
    Params params = make("api/v4/conferences/");
    params.params["access_token"] = accessToken;
    params.params["offset"] = decimal(offset);
    params.params["limit"] = decimal(limit);
    params.params["has_recordings"] = "1";
    return params;
}

V4Requests::Built V4Requests::getRecording(const S& accessToken, const S& referenceId) const {
    Params params = bearer("api/v4/recordings/", accessToken);
    if (!appendSegment(params.url, referenceId, "reference_id")) return std::nullopt;
    return params;
}

V4Requests::Built V4Requests::getCountryCode() const { return make("api/v4/country_code"); }

V4Requests::Built V4Requests::getEquipment() const { return make("api/v4/equipment/"); }

// The id goes below phone_numbers with /equipment behind it, while getEquipmentByPhoneNumber puts
// the number directly below equipment. The two paths are easy to mix up when editing.
V4Requests::Built V4Requests::getEquipmentById(const S& equipmentId) const {
    Params params = make("api/v4/phone_numbers/");
    if (!appendSegment(params.url, equipmentId, "equipment_id")) return std::nullopt;
    params.url += "/equipment";
    return params;
}

V4Requests::Built V4Requests::getEquipmentByPhoneNumber(const S& phoneNumber) const {
    Params params = make("api/v4/equipment/");
    if (!appendSegment(params.url, phoneNumber, "phone_number")) return std::nullopt;
    return params;
}

// The token here names the shared configuration and is part of the path; it is not an access
// token, so no authorization is added. The check parameter is sent for true and left out for
// false.
V4Requests::Built V4Requests::getSharedConfig(const S& token, bool check) const {
    Params params = make("api/v4/shared_configs/");
    if (!appendSegment(params.url, token, "token")) return std::nullopt;
    if (check) params.params["check"] = "true";
    return params;
}

namespace {

// Puts the hash of a resource password into the request, so the password itself does not travel.
// An empty password means none was given and adds no entry at all, which is why the wall and
// invitation builders can call this unconditionally.
void addResourceSignature(HTTPRequest::RequestParams& params, const std::string& password) {
    if (!password.empty()) params.params["resource_signature"] = sha256(password);
}

}  // namespace

// The token and the password signature are independent: either, both or neither may be present,
// and the request is built in all four cases.
V4Requests::Built V4Requests::getWall(const S& accessToken, const S& wallPassword) const {
    Params params = bearer("api/v4/wall", accessToken);
    addResourceSignature(params, wallPassword);
    return params;
}

// Same resource as getWall, but found through the meeting URL and without an access token, so the
// password signature is the one credential it can carry.
V4Requests::Built V4Requests::getWallByMeetingUrl(const S& meetingUrl, const S& wallPassword) const {
    Params params = make("api/v4/meeting_url/");
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/wall/";
    addResourceSignature(params, wallPassword);
    return params;
}

// The path uses the plural subscriptions followed by an id, whereas the calls for the signed-in
// subscription use the singular without one.
V4Requests::Built V4Requests::getWallBySubscriptionId(const S& subscriptionId, const S& wallPassword) const {
    Params params = make("api/v4/subscriptions/");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/wall/";
    addResourceSignature(params, wallPassword);
    return params;
}

// The address to shorten is a parameter and not a path segment, so it may contain slashes and
// needs no segment check. The token comes second here, unlike in most neighbouring methods; both
// are strings, so the compiler will not notice a swap.
V4Requests::Built V4Requests::getShortUrl(const S& fullUrl, const S& accessToken) const {
    Params params = bearer("api/v4/short_urls", accessToken, "post");
    params.params["url"] = fullUrl;
    return params;
}

namespace {

// An undefined timeout and a timeout of zero are treated alike: both leave the default of the
// parameters in place. Zero therefore cannot be used to ask for no waiting or for endless waiting.
void applyTimeout(HTTPRequest::RequestParams& params, const toolkit::opt_value<uint32_t>& timeout) {
    if (timeout.is_defined() && timeout.value != 0) params.timeout = timeout.value;
}

}  // namespace

// An empty locale is left out instead of being sent empty.
V4Requests::Built V4Requests::getInvitationText(const S& accessToken, const S& locale,
                                                const toolkit::opt_value<uint32_t>& timeout) const {
    Params params = bearer("api/v4/invites/email_template", accessToken);
    if (!locale.empty()) params.params["locale"] = locale;
    applyTimeout(params, timeout);
    return params;
}

// Serves both signed-in and signed-out callers, since the meeting URL alone names the target. The
// token and the meeting password are optional and do not depend on each other.
V4Requests::Built V4Requests::getInvitationTextByMeetingUrl(const S& accessToken, const S& meetingUrl, const S& locale,
                                                            const S& password,
                                                            const toolkit::opt_value<uint32_t>& timeout) const {
    Params params = accessToken.empty() ? make("api/v4/meeting_url/") : bearer("api/v4/meeting_url/", accessToken);
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/invites/email_template";
    addResourceSignature(params, password);
    if (!locale.empty()) params.params["locale"] = locale;
    applyTimeout(params, timeout);
    return params;
}

// Zero stands for the whole list; any other value asks for that one zone, so 12 gives a path
// ending in time_zones/12.
V4Requests::Built V4Requests::getTimeZones(uint32_t zoneId) const {
    if (zoneId == 0) return make("api/v4/time_zones");
    Params params = make("api/v4/time_zones/");
    // Decimal digits cannot break the path, so the number is appended without the segment check
    // that text ids go through.
    params.url += decimal(zoneId);
    return params;
}

// Apart from the addresses, a field is sent only when it holds something: zero numbers, empty
// texts and a false ics flag count as not given. A start time of zero can therefore not be
// expressed.
V4Requests::Built V4Requests::sendInvitation(const S& accessToken, const S& subject, const S& emails, const S& notes,
                                             uint32_t duration, uint32_t startTime, uint32_t timeZoneId,
                                             bool ics) const {
    Params params = bearer("api/v4/invites", accessToken, "post");
    // The values travel as a form; the request layer types the request by its body, not by this entry.
    params.headers["Content-Type"] = "application/json";
    // The addresses arrive as one string and are passed on unsplit and unchecked, even when the
    // string is empty.
    params.params["emails"] = emails;
    if (!subject.empty()) params.params["subject"] = subject;
    if (!notes.empty()) params.params["notes"] = notes;
    if (duration != 0) params.params["duration"] = decimal(duration);
    if (startTime != 0) params.params["start_time"] = decimal(startTime);
    if (timeZoneId != 0) params.params["time_zone_id"] = decimal(timeZoneId);
    if (ics) params.params["ics"] = "true";
    return params;
}

// Like getConferenceList, this sends the token as a parameter and not as a bearer token.
V4Requests::Built V4Requests::getUser(const S& accessToken) const {
    Params params = make("api/v4/user");
    params.params["access_token"] = accessToken;
    return params;
}

V4Requests::Built V4Requests::getCustomerService() const { return make("api/v4/customer_services"); }

// Being defined decides what is sent, not the value: a defined limit of 0 or a defined empty
// description still becomes a parameter. filesList below follows the other rule and skips empty
// texts and times that are not positive. The enum values are turned into their wire words by the
// helpers at the top.
V4Requests::Built V4Requests::getBroadcastResources(const S& accessToken, const toolkit::opt_value<int32_t>& limit,
                                                    const toolkit::opt_value<int32_t>& offset,
                                                    const toolkit::opt_value<BroadcastResourceType>& type,
                                                    const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                                                    const toolkit::opt_value<BroadcastResourceOrderType>& order,
                                                    const toolkit::opt_value<std::string>& description,
                                                    const toolkit::opt_value<int32_t>& startTime,
                                                    const toolkit::opt_value<int32_t>& endTime) const {
    Params params = bearer("api/v4/broadcast_resources/", accessToken);
    if (limit.is_defined()) params.params["limit"] = decimal(limit.value);
    if (offset.is_defined()) params.params["offset"] = decimal(offset.value);
    if (type.is_defined()) params.params["type"] = broadcastTypeName(type.value);
    if (orderBy.is_defined()) params.params["order_by"] = orderByName(orderBy.value);
    if (order.is_defined()) params.params["order"] = orderName(order.value);
    if (description.is_defined()) params.params["description"] = description.value;
    if (startTime.is_defined()) params.params["start_time"] = decimal(startTime.value);
    if (endTime.is_defined()) params.params["end_time"] = decimal(endTime.value);
    return params;
}

// The access token is accepted but not used, so the vote goes out without authorization. A score
// of zero means no score and is left out, as are empty texts.
V4Requests::Built V4Requests::sendUserVote(const S&, uint32_t score, const S& pollType, const S& role, const S& email,
                                           const S& conferenceId, const S& os, const S& browserType, const S& audioType,
                                           const S& appVersion, const S& userAction, const S& comment) const {
    Params params = make("api/v4/votes");
    if (score != 0) params.params["score"] = decimal(score);
    // The table holds pointers so that the strings are not copied; they point at the arguments,
    // which outlive it. Another text field needs just a new row.
    const std::pair<const char*, const S*> texts[] = {
        {"poll_type", &pollType},
        {"role", &role},
        {"email", &email},
        {"conference_id", &conferenceId},
        {"os", &os},
        {"browser_type", &browserType},
        {"audio_type", &audioType},
        {"app_version", &appVersion},
        {"user_action", &userAction},
        {"comment", &comment},
    };
    for (const auto& [name, value] : texts)
        if (!value->empty()) params.params[name] = *value;
    return params;
}

// Needs no access token: the signature identifies the client. It sits among the parameters beside
// the JSON body and does not cover that body. The empty last argument makes bindingText leave out
// npa.
V4Requests::Built V4Requests::bindPhoneNumber(int32_t maximumTtl, const S& guid) const {
    Params params = make("api/v4/phone_numbers/binding", "post");
    setJsonBody(params, bindingText(maximumTtl, guid, ""));
    generateSIG(&params);
    return params;
}

// Carries a bearer token and the client signature at once. The subscription id must go into the
// URL before the /phone_numbers/binding suffix, and a refused id ends the call before the body is
// built.
V4Requests::Built V4Requests::bindPhoneNumberForSubscription(const S& accessToken, const S& subscriptionId,
                                                             const S& npa, int32_t maximumTtl, const S& guid) const {
    Params params = bearer("api/v4/subscriptions/", accessToken, "post");
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    params.url += "/phone_numbers/binding";
    setJsonBody(params, bindingText(maximumTtl, guid, npa));
    generateSIG(&params);
    return params;
}

V4Requests::Built V4Requests::sendCredentials(const S& email) const {
    LOGF(Log::INF, "[api][cvn] sendCredentials with email=%s", email.c_str());
    // The wrapper turns this into false and its handlers are never called. The log line above
    // comes first, so a refused attempt leaves a trace as well.
    if (email.empty()) return std::nullopt;
    Params params = make("api/v4/subscription/send_credentials", "post");
    params.params["email"] = email;
    return params;
}

// For the ids 7 and the meeting URL a the body is { "subscription_ids": ["7"], "meeting_urls":
// ["a"]}. Ids are written first although they are the second argument. Two empty lists give {} and
// the request is still made.
V4Requests::Built V4Requests::getSubscriptionsAvatar(const StringList& meetingUrls,
                                                     const StringList& subscriptionIds) const {
    std::string body = "{";
    if (!subscriptionIds.empty()) appendListPart(body, "subscription_ids", subscriptionIds);
    if (!meetingUrls.empty()) {
        // The comma is due only when the ids were written before it; otherwise the object would
        // start with a comma.
        if (!subscriptionIds.empty()) body += ",";
        appendListPart(body, "meeting_urls", meetingUrls);
    }
    body += "}";
    Params params = make("api/v4/subscriptions/avatars", "post");
    setJsonBody(params, std::move(body));
    return params;
}

// Signs with its own recipe and so cannot use generateSIG, though it sets the same three parameter
// names. Calling generateSIG afterwards would replace the signature with one made from other
// parts.
V4Requests::Built V4Requests::searchPhoneNumber(const S& phoneNumber, const S& subscriptionId,
                                                const S& accessToken) const {
    Params params = bearer("api/v4/phone_numbers/search", accessToken);
    params.params["phone_number"] = phoneNumber;
    params.params["subscription_id"] = subscriptionId;
    // One reading serves both _t and the hash, for the same reason as in generateSIG.
    const std::string t = timestamp();
    params.params["client_id"] = m_configuration.clientId;
    params.params["_t"] = t;
    // Subscription 7, token T, client ab, time 995, secret xy and number 123 give the text
    // 7Tab995xy123. The order is fixed and there are no separators. An empty token adds nothing to
    // the text, just as bearer then sends none.
    params.params["sig"] = sha256(subscriptionId + accessToken + m_configuration.clientId + t +
                                  m_configuration.clientSecret + phoneNumber);
    return params;
}

// Both ids become path segments, while pollText supplies the rest of the record as the body. The
// URL grows strictly from left to right: conference id, /calls/, call id, /user_polls.
V4Requests::Built V4Requests::createPoll(const PollParameters& poll) const {
    LOGF(Log::INF, "[api][cvn] createPoll with conference_id=%s, call_id=%s", poll.conference_id.c_str(),
         poll.call_id.c_str());
    Params params = make("api/v4/conferences/", "post");
    if (!appendSegment(params.url, poll.conference_id, "conference_id")) return std::nullopt;
    params.url += "/calls/";
    // The second id is checked like the first. By now the URL is partly built, but it lives in the
    // local parameters and is discarded with them.
    if (!appendSegment(params.url, poll.call_id, "call_id")) return std::nullopt;
    params.url += "/user_polls";
    setJsonBody(params, pollText(poll));
    return params;
}

// The body is the caller's JSON and is passed on unread, as in updateSubscription.
V4Requests::Built V4Requests::updateWall(const S& accessToken, const S& body) const {
    LOGS(Log::INF, "[api][cvn] updateWall with access_token=***");
    Params params = bearer("api/v4/wall", accessToken, "patch");
    setJsonBody(params, body);
    return params;
}

// The access token is accepted but not used. Unlike addResourceSignature, this hashes the password
// even when it is empty, so resource_signature is always part of the request: here the password is
// the thing being asked about, not an optional extra.
V4Requests::Built V4Requests::checkResourcePassword(const S&, const S& meetingUrl, const S& resource,
                                                    const S& password) const {
    LOGF(Log::INF, "[api][cvn] checkResourcePassword with meeting_url=%s, resource=%s, password=***",
         meetingUrl.c_str(), resource.c_str());
    Params params = make("api/v4/meeting_url/", "post");
    if (!appendSegment(params.url, meetingUrl, "meeting_url")) return std::nullopt;
    params.url += "/check_password";
    params.params["resource_signature"] = sha256(password);
    params.params["resource"] = resource;
    return params;
}

V4Requests::Built V4Requests::getSoftphoneCountries(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getSoftphoneCountries with access_token=***");
    return bearer("api/v4/softphone_countries", accessToken);
}

// The subscription id is always sent, even when it is empty. The version and blocked-list calls
// below treat it the same way.
V4Requests::Built V4Requests::getContacts(const S& accessToken, const S& subscriptionId) const {
    LOGS(Log::INF, "[api][cvn] getContacts with access_token=***");
    Params params = bearer("api/v4/contacts", accessToken);
    params.params["subscription_id"] = subscriptionId;
    return params;
}

V4Requests::Built V4Requests::getContactsVersion(const S& accessToken, const S& subscriptionId) const {
    LOGS(Log::INF, "[api][cvn] getContactsVersion with access_token=***");
    Params params = bearer("api/v4/contacts/version", accessToken);
    params.params["subscription_id"] = subscriptionId;
    return params;
}

// Reads the same path that blockNumber posts to; the HTTP method alone tells the two apart.
V4Requests::Built V4Requests::getBlockedContacts(const S& accessToken, const S& subscriptionId) const {
    Params params = bearer("api/v4/contacts/blocked", accessToken);
    params.params["subscription_id"] = subscriptionId;
    return params;
}

// One call both blocks and unblocks, depending on the flag. The contact is named in the path, the
// subscription in the parameters and the new state in the body.
V4Requests::Built V4Requests::blockContact(const S& accessToken, const S& subscriptionId, const S& contactId,
                                           bool blocked) const {
    LOGS(Log::INF, "[api][cvn] blockContact with access_token=***");
    Params params = bearer("api/v4/contacts/", accessToken, "patch");
    if (!appendSegment(params.url, contactId, "contact_id")) return std::nullopt;
    params.params["subscription_id"] = subscriptionId;
    setJsonBody(params, flagText("blocked", blocked));
    return params;
}

// Takes a bare number and no contact id. The number goes into the JSON body through
// appendJsonString, so it needs no segment check and this builder cannot refuse it.
V4Requests::Built V4Requests::blockNumber(const S& accessToken, const S& subscriptionId, const S& phoneNumber) const {
    LOGS(Log::INF, "[api][cvn] blockNumber with access_token=***");
    Params params = bearer("api/v4/contacts/blocked", accessToken, "post");
    params.params["subscription_id"] = subscriptionId;
    std::string body = "{ \"phone_number\" : ";
    appendJsonString(body, phoneNumber);
    body += " }";
    setJsonBody(params, std::move(body));
    return params;
}

// Two ids make up the path, first the contact and then the phone number within it, and a refusal
// of either ends the call. The body changes nothing but the primary flag.
V4Requests::Built V4Requests::updateContactPhoneNumber(const S& accessToken, const S& subscriptionId,
                                                       const ContactPhoneNumber& number) const {
    LOGS(Log::INF, "[api][cvn] updateContactPhoneNumber with access_token=***");
    Params params = bearer("api/v4/contacts/", accessToken, "patch");
    if (!appendSegment(params.url, number.contact_id, "contact_id")) return std::nullopt;
    params.url += "/contact_phone_numbers/";
    // The text form of the id wins when there is one; otherwise the numeric id is written out, so
    // an empty id_text with id 42 gives "42". The result is checked as a segment whichever way it
    // came about.
    const std::string id = number.id_text.empty() ? decimal(number.id) : number.id_text;
    if (!appendSegment(params.url, id, "phone_number_id")) return std::nullopt;
    params.params["subscription_id"] = subscriptionId;
    setJsonBody(params, flagText("primary", number.primary));
    return params;
}

// Uses the client signature in place of an access token. The access code is optional and is kept
// out of the log line, which shows just the number and the country.
V4Requests::Built V4Requests::lookupPhoneNumber(const S& accessCode, const S& countryId, const S& phoneNumber,
                                                const StringList& excludeFields) const {
    LOGF(Log::INF, "[api][cvn] lookupPhoneNumber with phone_number=%s country_id=%s", phoneNumber.c_str(),
         countryId.c_str());
    Params params = make("api/v4/phone_numbers/");
    if (!appendSegment(params.url, phoneNumber, "phone_number")) return std::nullopt;
    params.url += "/lookup";
    if (!accessCode.empty()) params.params["access_code"] = accessCode;
    if (!countryId.empty()) params.params["country_id"] = countryId;
    // The names become one comma-separated parameter: a and b give "a,b". They are joined without
    // escaping, so a name that contains a comma would read as two. An empty list sends no
    // parameter.
    if (!excludeFields.empty()) {
        std::string joined;
        for (size_t i = 0; i < excludeFields.size(); ++i) {
            if (i) joined += ",";
            joined += excludeFields[i];
        }
        params.params["exclude_fields"] = std::move(joined);
    }
    generateSIG(&params);
    return params;
}

V4Requests::Built V4Requests::getAvailableRates(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getAvailableRates with access_token=***");
    return bearer("api/v4/subscription/rates", accessToken);
}

V4Requests::Built V4Requests::getEnabledRates(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getEnabledRates with access_token=***");
    return bearer("api/v4/subscription/rates/enabled", accessToken);
}

// The log line mentions subscription_id by name without printing its value. The plural path with
// an id sets this apart from getSubscription.
V4Requests::Built V4Requests::getAdHocSubscription(const S& accessToken, const S& subscriptionId) const {
    LOGS(Log::INF, "[api][cvn] getAdHocSubscription with access_token=*** and subscription_id");
    Params params = bearer("api/v4/subscriptions/", accessToken);
    if (!appendSegment(params.url, subscriptionId, "subscription_id")) return std::nullopt;
    return params;
}

// Shares its path with generateAdHocReferences below: that one posts, this one uses the default
// method of bearer.
V4Requests::Built V4Requests::getAdHocReferences(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] getAdHocReferences with access_token=***");
    return bearer("api/v4/subscription/ad_hoc_references", accessToken);
}

// The log line says postAdHocReferences, not the method's name, which is worth knowing when
// searching a log.
V4Requests::Built V4Requests::generateAdHocReferences(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] postAdHocReferences with access_token=***");
    return bearer("api/v4/subscription/ad_hoc_references", accessToken, "post");
}

// The bearer token is all this post carries; there is no body and there are no parameters to name
// an address.
V4Requests::Built V4Requests::sendValidationEmail(const S& accessToken) const {
    LOGS(Log::INF, "[api][cvn] sendValidationEmail with access_token=***");
    return bearer("api/v4/subscription/validation_emails", accessToken, "post");
}

// Describes a multipart upload. Resource type and file name are written into the URL by hand
// instead of going through params.params, and the file is named by its path. Nothing is refused
// here, so an empty path still yields a request.
V4Requests::Built V4Requests::uploadFile(const S& accessToken, const S& filePath, const S& resourceType,
                                         const S& fileName, bool reportProgress) const {
    LOGS(Log::INF, "[api][cvn] uploadFile with access_token=***");
    // A name taken from the path is encoded once, like a given one.
    const std::string name =
        fileName.empty() ? UploadData::nameFromPath(Utils::EString(filePath)).toString() : fileName;
    Params params = bearer("api/v4/storage/upload", accessToken, "post");
    // These values bypass the parameter map, so they have to be escaped right here; a raw & or #
    // would cut the query short or add to it. The two values use different helpers, which should
    // not be exchanged. The question mark is correct because the path above contains none.
    params.url +=
        "?resource_type=" + rest::escapeQueryValue(resourceType) + "&filename=" + rest::encodeUploadName(name);
    params.upload = true;
    params.multipart = true;
    // The wrapper sets this from whether the caller supplied a progress handler.
    params.reportUploadProgress = reportProgress;
    // Just the path is stored; this builder neither opens the file nor tests that it exists.
    params.uploadFile = filePath;
    return params;
}

// Limit, offset and resource type are always sent, zero and empty included. The remaining filters
// count as not given when they are empty.
V4Requests::Built V4Requests::filesList(const S& accessToken, const FileResourceListParameters& record) const {
    LOGS(Log::INF, "[api][cvn] filesList with access_token=***");
    Params params = bearer("api/v4/storage/files", accessToken);
    params.params["limit"] = decimal(record.limit);
    params.params["offset"] = decimal(record.offset);
    params.params["resource_type"] = record.resource_type;
    if (!record.order_by.empty()) params.params["order_by"] = record.order_by;
    if (!record.order.empty()) params.params["order"] = record.order;
    if (!record.description.empty()) params.params["description"] = record.description;
    // Zero and negative times both mean no bound, so neither end of the range has to be set.
    if (record.start_time > 0) params.params["start_time"] = decimal(record.start_time);
    if (record.end_time > 0) params.params["end_time"] = decimal(record.end_time);
    return params;
}

// The HTTP method alone separates this from getFile and updateFile, which address the same path.
V4Requests::Built V4Requests::deleteFile(const S& accessToken, const S& fileId) const {
    LOGS(Log::INF, "[api][cvn] deleteFile with access_token=***");
    Params params = bearer("api/v4/storage/files/", accessToken, "delete");
    // Without an id the URL would name the whole files collection, so giving up on a refused one
    // matters most for a delete.
    if (!appendSegment(params.url, fileId, "id")) return std::nullopt;
    return params;
}

V4Requests::Built V4Requests::getFile(const S& accessToken, const S& fileId) const {
    LOGS(Log::INF, "[api][cvn] getFile with access_token=***");
    Params params = bearer("api/v4/storage/files/", accessToken);
    if (!appendSegment(params.url, fileId, "id")) return std::nullopt;
    return params;
}

// The description is always part of the body: an empty one is sent as an empty string and not left
// out, so it is not a way to say no change.
V4Requests::Built V4Requests::updateFile(const S& accessToken, const S& fileId, const S& description) const {
    LOGS(Log::INF, "[api][cvn] updateFile with access_token=***");
    Params params = bearer("api/v4/storage/files/", accessToken, "patch");
    if (!appendSegment(params.url, fileId, "id")) return std::nullopt;
    std::string body = "{ \"description\" : ";
    appendJsonString(body, description);
    body += "}";
    setJsonBody(params, std::move(body));
    return params;
}

APIv4Wrapper::APIv4Wrapper(const Configuration& configuration, boost::asio::io_context& io, CurrentTime& currentTime)
    : ResultBuilder(configuration, io, currentTime) {}

// Stops delivery while the object is still a complete APIv4Wrapper. By the time the base
// destructor runs, this class's part is already gone, so the call belongs here and not just there.
APIv4Wrapper::~APIv4Wrapper() { stopDelivery(); }

// Gives code outside the builders the same signing, with the same rule: false for a null pointer,
// otherwise the three entries are added to the given parameters.
bool APIv4Wrapper::generateSIG(HTTPRequest::RequestParams* params) {
    return V4Requests(m_configuration, m_currentTime).generateSIG(params);
}

// The one route from a built request to the network, used by all the call methods below. False can
// mean two things: the builder refused an argument, or addToQuery returned false. In the first
// case the handlers are destroyed without being called, so the caller must act on the return value
// and not wait for a callback.
bool APIv4Wrapper::send(std::optional<HTTPRequest::RequestParams> params, HandlerSet handlers) {
    if (!params) return false;
    // The smart pointer holds the request for the length of this method, because addToQuery
    // receives a raw pointer.
    RefObj::Ptr<HTTPRequest> started = request(*params);
    return addToQuery(started.get(), std::move(handlers));
}

// Pattern of the call methods that follow. The temporary V4Requests lives until the end of the
// statement and hands back its result by value. The handlers are moved into send within the same
// statement; the order in which the arguments are evaluated does not matter, since the builder
// never looks at them.
bool APIv4Wrapper::upgradeAccessToken(const std::string& token, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).upgradeAccessToken(token), std::move(handlers));
}

bool APIv4Wrapper::authorizeByCodeScheme(const std::string& redirectUri, const std::string& code, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).authorizeByCodeScheme(redirectUri, code),
                std::move(handlers));
}

bool APIv4Wrapper::authorizeByPassword(const std::string& username, const std::string& password, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).authorizeByPassword(username, password),
                std::move(handlers));
}

bool APIv4Wrapper::refreshAccessToken(const std::string& refreshToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).refreshAccessToken(refreshToken), std::move(handlers));
}

bool APIv4Wrapper::createSubscription(const CreateSubscriptionParameters& record, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).createSubscription(record), std::move(handlers));
}

bool APIv4Wrapper::getSubscription(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getSubscription(accessToken), std::move(handlers));
}

// Returns false without a callback when the meeting URL cannot serve as a path segment. The other
// calls that place an id in the path behave alike.
bool APIv4Wrapper::getSubscriptionByMeetingUrl(const std::string& meetingUrl, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getSubscriptionByMeetingUrl(meetingUrl),
                std::move(handlers));
}

// The access token is passed along for the sake of the signature, but the builder ignores it.
bool APIv4Wrapper::getSubscriptionByDialinNumber(const std::string& accessToken, const std::string& dialinNumber,
                                                 const std::string& accessCode, HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime).getSubscriptionByDialinNumber(accessToken, dialinNumber, accessCode),
        std::move(handlers));
}

bool APIv4Wrapper::updateSubscription(const std::string& accessToken, const std::string& body, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).updateSubscription(accessToken, body), std::move(handlers));
}

bool APIv4Wrapper::getConference(const std::string& accessToken, const std::string& conferenceId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getConference(accessToken, conferenceId),
                std::move(handlers));
}

bool APIv4Wrapper::getConferenceList(const std::string& accessToken, uint32_t offset, uint32_t limit,
                                     HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getConferenceList(accessToken, offset, limit),
                std::move(handlers));
}

bool APIv4Wrapper::getRecording(const std::string& accessToken, const std::string& referenceId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getRecording(accessToken, referenceId), std::move(handlers));
}

bool APIv4Wrapper::getCountryCode(HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getCountryCode(), std::move(handlers));
}

bool APIv4Wrapper::getEquipment(HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getEquipment(), std::move(handlers));
}

bool APIv4Wrapper::getEquipmentById(const std::string& equipmentId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getEquipmentById(equipmentId), std::move(handlers));
}

bool APIv4Wrapper::getEquipmentByPhoneNumber(const std::string& phoneNumber, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getEquipmentByPhoneNumber(phoneNumber), std::move(handlers));
}

bool APIv4Wrapper::getSharedConfig(const std::string& token, bool check, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getSharedConfig(token, check), std::move(handlers));
}

bool APIv4Wrapper::getWall(const std::string& accessToken, const std::string& wallPassword, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getWall(accessToken, wallPassword), std::move(handlers));
}

bool APIv4Wrapper::getWallByMeetingUrl(const std::string& meetingUrl, const std::string& wallPassword,
                                       HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getWallByMeetingUrl(meetingUrl, wallPassword),
                std::move(handlers));
}

bool APIv4Wrapper::getWallBySubscriptionId(const std::string& subscriptionId, const std::string& wallPassword,
                                           HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getWallBySubscriptionId(subscriptionId, wallPassword),
                std::move(handlers));
}

// Keeps the builder's order, with the address first and the token second.
bool APIv4Wrapper::getShortUrl(const std::string& fullUrl, const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getShortUrl(fullUrl, accessToken), std::move(handlers));
}

bool APIv4Wrapper::getInvitationText(const std::string& accessToken, const std::string& locale,
                                     const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getInvitationText(accessToken, locale, timeout),
                std::move(handlers));
}

// The timeout applies to this one request; undefined or zero keeps the default.
bool APIv4Wrapper::getInvitationTextByMeetingUrl(const std::string& accessToken, const std::string& meetingUrl,
                                                 const std::string& locale, const std::string& password,
                                                 const toolkit::opt_value<uint32_t>& timeout, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime)
                    .getInvitationTextByMeetingUrl(accessToken, meetingUrl, locale, password, timeout),
                std::move(handlers));
}

bool APIv4Wrapper::getTimeZones(uint32_t zoneId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getTimeZones(zoneId), std::move(handlers));
}

bool APIv4Wrapper::sendInvitation(const std::string& accessToken, const std::string& subject, const std::string& emails,
                                  const std::string& notes, uint32_t duration, uint32_t startTime, uint32_t timeZoneId,
                                  bool ics, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime)
                    .sendInvitation(accessToken, subject, emails, notes, duration, startTime, timeZoneId, ics),
                std::move(handlers));
}

bool APIv4Wrapper::getUser(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getUser(accessToken), std::move(handlers));
}

bool APIv4Wrapper::getCustomerService(HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getCustomerService(), std::move(handlers));
}

// The optional filters are handed on untouched, so the difference between undefined and a defined
// zero reaches the builder.
bool APIv4Wrapper::getBroadcastResources(const std::string& accessToken, const toolkit::opt_value<int32_t>& limit,
                                         const toolkit::opt_value<int32_t>& offset,
                                         const toolkit::opt_value<BroadcastResourceType>& type,
                                         const toolkit::opt_value<BroadcastResourceOrderByType>& orderBy,
                                         const toolkit::opt_value<BroadcastResourceOrderType>& order,
                                         const toolkit::opt_value<std::string>& description,
                                         const toolkit::opt_value<int32_t>& startTime,
                                         const toolkit::opt_value<int32_t>& endTime, HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime)
            .getBroadcastResources(accessToken, limit, offset, type, orderBy, order, description, startTime, endTime),
        std::move(handlers));
}

// Ten string arguments in a row share one type, so their order here must match the builder's
// exactly; the compiler will not catch two that are exchanged. The access token is not used by the
// builder.
bool APIv4Wrapper::sendUserVote(const std::string& accessToken, uint32_t score, const std::string& pollType,
                                const std::string& role, const std::string& email, const std::string& conferenceId,
                                const std::string& os, const std::string& browserType, const std::string& audioType,
                                const std::string& appVersion, const std::string& userAction,
                                const std::string& comment, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime)
                    .sendUserVote(accessToken, score, pollType, role, email, conferenceId, os, browserType, audioType,
                                  appVersion, userAction, comment),
                std::move(handlers));
}

bool APIv4Wrapper::bindPhoneNumber(int32_t maximumTtl, const std::string& guid, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).bindPhoneNumber(maximumTtl, guid), std::move(handlers));
}

bool APIv4Wrapper::bindPhoneNumberForSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                                  const std::string& npa, int32_t maximumTtl, const std::string& guid,
                                                  HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime)
                    .bindPhoneNumberForSubscription(accessToken, subscriptionId, npa, maximumTtl, guid),
                std::move(handlers));
}

// An empty address gives false at once and no handler runs.
bool APIv4Wrapper::sendCredentials(const std::string& email, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).sendCredentials(email), std::move(handlers));
}

// Meeting URLs come first and subscription ids second, in both the wrapper and the builder; both
// lists have the same type.
bool APIv4Wrapper::getSubscriptionsAvatar(const StringList& meetingUrls, const StringList& subscriptionIds,
                                          HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getSubscriptionsAvatar(meetingUrls, subscriptionIds),
                std::move(handlers));
}

bool APIv4Wrapper::searchPhoneNumber(const std::string& phoneNumber, const std::string& subscriptionId,
                                     const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).searchPhoneNumber(phoneNumber, subscriptionId, accessToken),
                std::move(handlers));
}

// False comes back when either the conference id or the call id in the record cannot be used in
// the path.
bool APIv4Wrapper::createPoll(const PollParameters& poll, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).createPoll(poll), std::move(handlers));
}

bool APIv4Wrapper::updateWall(const std::string& accessToken, const std::string& body, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).updateWall(accessToken, body), std::move(handlers));
}

// A wrong password is not reported by the return value, which tells just whether the request was
// queued; the answer arrives through the handlers.
bool APIv4Wrapper::checkResourcePassword(const std::string& accessToken, const std::string& meetingUrl,
                                         const std::string& resource, const std::string& password,
                                         HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime).checkResourcePassword(accessToken, meetingUrl, resource, password),
        std::move(handlers));
}

bool APIv4Wrapper::getSoftphoneCountries(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getSoftphoneCountries(accessToken), std::move(handlers));
}

bool APIv4Wrapper::getContacts(const std::string& accessToken, const std::string& subscriptionId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getContacts(accessToken, subscriptionId),
                std::move(handlers));
}

bool APIv4Wrapper::getContactsVersion(const std::string& accessToken, const std::string& subscriptionId,
                                      HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getContactsVersion(accessToken, subscriptionId),
                std::move(handlers));
}

bool APIv4Wrapper::getBlockedContacts(const std::string& accessToken, const std::string& subscriptionId,
                                      HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getBlockedContacts(accessToken, subscriptionId),
                std::move(handlers));
}

bool APIv4Wrapper::blockContact(const std::string& accessToken, const std::string& subscriptionId,
                                const std::string& contactId, bool blocked, HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime).blockContact(accessToken, subscriptionId, contactId, blocked),
        std::move(handlers));
}

bool APIv4Wrapper::blockNumber(const std::string& accessToken, const std::string& subscriptionId,
                               const std::string& phoneNumber, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).blockNumber(accessToken, subscriptionId, phoneNumber),
                std::move(handlers));
}

// The number's contact id and its own id are both needed for the path, and if either is refused
// nothing is sent.
bool APIv4Wrapper::updateContactPhoneNumber(const std::string& accessToken, const std::string& subscriptionId,
                                            const ContactPhoneNumber& number, HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime).updateContactPhoneNumber(accessToken, subscriptionId, number),
        std::move(handlers));
}

bool APIv4Wrapper::lookupPhoneNumber(const std::string& accessCode, const std::string& countryId,
                                     const std::string& phoneNumber, const StringList& excludeFields,
                                     HandlerSet handlers) {
    return send(
        V4Requests(m_configuration, m_currentTime).lookupPhoneNumber(accessCode, countryId, phoneNumber, excludeFields),
        std::move(handlers));
}

bool APIv4Wrapper::getAvailableRates(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getAvailableRates(accessToken), std::move(handlers));
}

bool APIv4Wrapper::getEnabledRates(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getEnabledRates(accessToken), std::move(handlers));
}

bool APIv4Wrapper::getAdHocSubscription(const std::string& accessToken, const std::string& subscriptionId,
                                        HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getAdHocSubscription(accessToken, subscriptionId),
                std::move(handlers));
}

bool APIv4Wrapper::getAdHocReferences(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getAdHocReferences(accessToken), std::move(handlers));
}

bool APIv4Wrapper::generateAdHocReferences(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).generateAdHocReferences(accessToken), std::move(handlers));
}

bool APIv4Wrapper::sendValidationEmail(const std::string& accessToken, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).sendValidationEmail(accessToken), std::move(handlers));
}

// The one call method that looks into the handler set: the request must know up front whether to
// report progress, so the presence of a progress handler is turned into a flag for the builder.
bool APIv4Wrapper::uploadFile(const std::string& accessToken, const std::string& filePath,
                              const std::string& resourceType, const std::string& fileName, HandlerSet handlers) {
    // Read before the handler set is moved on.
    const bool reportProgress = !handlers.progress.empty();
    // Testing the handlers inside this statement would not do: the order in which the two
    // arguments of send are evaluated is not fixed, so the set might already have been moved from.
    return send(V4Requests(m_configuration, m_currentTime)
                    .uploadFile(accessToken, filePath, resourceType, fileName, reportProgress),
                std::move(handlers));
}

bool APIv4Wrapper::filesList(const std::string& accessToken, const FileResourceListParameters& record,
                             HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).filesList(accessToken, record), std::move(handlers));
}

// True means that the delete request was queued, not that the file is gone.
bool APIv4Wrapper::deleteFile(const std::string& accessToken, const std::string& fileId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).deleteFile(accessToken, fileId), std::move(handlers));
}

bool APIv4Wrapper::getFile(const std::string& accessToken, const std::string& fileId, HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).getFile(accessToken, fileId), std::move(handlers));
}

bool APIv4Wrapper::updateFile(const std::string& accessToken, const std::string& fileId, const std::string& description,
                              HandlerSet handlers) {
    return send(V4Requests(m_configuration, m_currentTime).updateFile(accessToken, fileId, description),
                std::move(handlers));
}

}  // namespace rz::web::CVN
