/*
 * Sends calls through an APIv4Wrapper to a fake REST service and compares the HTTP request that
 * arrives, byte for byte where it can, with what is expected. The ordinary calls are rows of a
 * table run by one loop. Separate tests cover redirects, refused arguments, path escaping,
 * signature time, uploads, timeouts and log masking. The tests share a fixture whose clock
 * correction is handed to the client at construction and may be changed later. Counters kept by
 * the fixture and the service grow during a test, so checks on them compare with a value taken
 * beforehand.
 */
#include "cvn_webservices/rz/web/CVN/APIv4Wrapper.h"

#include "RestTestSupport.h"

#include "cvn_webservices/SHA256.h"
#include "cvn_webservices/rz/web/CVN/CVNRequestsV4.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::RestCall;
using cvn::testing::RestHandlerSet;
using cvn::testing::stable;
using rz::web::CVN::APIv4Wrapper;

// Expected form bodies and hashes below are built from these two values, so they follow the fake
// service's own credentials.
const std::string kId = FakeRestService::kClientId;
const std::string kSecret = FakeRestService::kClientSecret;
const char kJson[] = "application/json";
const char kForm[] = "application/x-www-form-urlencoded";

class APIv4WrapperTest : public cvn::testing::RestFixture {
protected:
    // The base fixture is constructed first, so configuration(1) and io are ready for use here.
    // Members are then initialised in declaration order, whatever order this list has.
    APIv4WrapperTest() : client(configuration(1), io.io(), correction) {}

    // Must stay declared before client, whose constructor receives it. The signature time test
    // calls set() on it after construction and expects the next request to follow, so the client
    // has to see the current value and not the one from its construction.
    rz::web::CurrentTime correction;
    APIv4Wrapper client;
};

// Chooses how the table test checks a signature: None requires that no sig parameter exists,
// Request asks the fake service to validate it, and Search recomputes a hash that also covers the
// subscription id, the bearer token and the phone number.
enum class Sig { None, Request, Search };

// One call with the request it must produce. Rows are filled by position, so a new field in the
// middle would shift every row. Rows that stop after the bearer token get Sig::None from the
// default below.
struct Row {
    std::string name;
    // Lambdas stored here run after rows() has returned, so they must capture its locals by value.
    std::function<bool(APIv4Wrapper&, RestHandlerSet)> call;
    std::string method;
    // The path in its escaped form, as it goes over the wire: the meeting URL "my room/1" is
    // expected as my%20room%2F1.
    std::string path;
    // Raw query and body, with the changing signature values made stable.
    std::string query;
    std::string body;
    // The one Content-Type of a request with a body; empty: no body and no Content-Type.
    std::string contentType;
    // The bearer token; empty: no Authorization line.
    std::string bearer;
    // With None, a signature that appears unasked fails the row.
    Sig sig = Sig::None;
};

using W = APIv4Wrapper;
using H = RestHandlerSet;

// The first member is the marker for "undefined" and the second the value, and a value equal to
// its marker counts as not given. seconds(30) is therefore given, while seconds(0) would not be;
// defined() below handles that case.
rz::toolkit::opt_value<uint32_t> seconds(uint32_t value) { return {0, value}; }

// Wraps a value so that it always counts as given, even when it is zero, by choosing a marker that
// differs from it.
template <class T>
rz::toolkit::opt_value<T> defined(T value) {
    rz::toolkit::opt_value<T> v;
    // For 0 the marker becomes 1, and for anything else it becomes 0: defined(0) holds {1, 0} and
    // defined(20) holds {0, 20}. A fixed marker of 0 would make an explicit zero look undefined.
    v.undefined = value == T(0) ? T(1) : T(0);
    v.value = value;
    return v;
}

// Input of the poll row. The ids end up in the path and the rest in the JSON body, where thumb 7
// is expected as "down" and the flags not set here as false. The quotes and the line break in the
// comment make the row fail if JSON escaping is lost.
rz::web::PollParameters poll() {
    rz::web::PollParameters p;
    p.conference_id = "c1";
    p.call_id = "k1";
    p.thumb = 7;
    p.issue_audio_poor_quality = true;
    p.additional_comment = "say \"hi\"\n";
    return p;
}

// Builds the table anew on each call. Expected queries and form bodies list their names in byte
// order, which puts _t before the lowercase names, so a new row has to be written in that order
// too.
std::vector<Row> rows() {
    // T and SIG take the place of the time and the hash, which differ on every run. The test
    // passes the received text through stable() before comparing it with this.
    const std::string sigQuery = "_t=T&client_id=" + kId + "&sig=SIG";
    rz::web::CreateSubscriptionParameters signup;
    signup.email = "e@x.io";
    signup.password = "pw";
    signup.first_name = "Ann";
    signup.last_name = "Lee";
    signup.site_tag = {"", "tag"};
    rz::web::ContactPhoneNumber number;
    // contact_id and id both go into the path, contacts/c9/contact_phone_numbers/42, and only
    // primary goes into the body.
    number.contact_id = "c9";
    number.id = 42;
    number.primary = true;
    rz::web::FileResourceListParameters list;
    // The two zeros behave differently: the files row expects limit=0 in the query but no
    // start_time at all. resource_type is left unset and is still expected, with an empty value.
    list.limit = 0;
    list.offset = 5;
    list.order = "desc";
    list.start_time = 0;
    list.end_time = 99;
    // Each optional parameter has its own type, so each needs its own undefined constant. Passing
    // all of them must leave the query of the broadcast resources call empty.
    const auto none = rz::toolkit::opt_value<int32_t>{};
    const auto noType = rz::toolkit::opt_value<rz::web::BroadcastResourceType>{};
    const auto noOrderBy = rz::toolkit::opt_value<rz::web::BroadcastResourceOrderByType>{};
    const auto noOrder = rz::toolkit::opt_value<rz::web::BroadcastResourceOrderType>{};
    const auto noText = rz::toolkit::opt_value<std::string>{};
    // What an empty argument does depends on the call. getWall without a password sends no
    // resource_signature, but checkResourcePassword sends the hash of the empty string. An empty
    // access_code is sent as "access_code=" by the dial-in lookup and left out by the phone number
    // lookup. Keep the rows for both forms when changing either call.
    return {
        {"upgrade with an empty token", [](W& c, H h) { return c.upgradeAccessToken("", h); }, "POST", "/api/v4/token",
         "", "client_id=" + kId + "&client_secret=" + kSecret + "&grant_type=upgrade_token&ws_access_token=", kForm,
         ""},
        {"code grant", [](W& c, H h) { return c.authorizeByCodeScheme("https://r.io/cb", "C0DE", h); }, "POST",
         "/api/v4/token", "",
         "client_id=" + kId + "&client_secret=" + kSecret +
             "&code=C0DE&grant_type=authorization_code&redirect_uri=https%3A//r.io/cb",
         kForm, ""},
        {"password grant", [](W& c, H h) { return c.authorizeByPassword("u@x.io", "p w", h); }, "POST", "/api/v4/token",
         "", "client_id=" + kId + "&client_secret=" + kSecret + "&grant_type=password&password=p%20w&username=u%40x.io",
         kForm, ""},
        {"refresh grant", [](W& c, H h) { return c.refreshAccessToken("R1", h); }, "POST", "/api/v4/token", "",
         "client_id=" + kId + "&client_secret=" + kSecret + "&grant_type=refresh_token&refresh_token=R1", kForm, ""},
        {"sign-up", [signup](W& c, H h) { return c.createSubscription(signup, h); }, "POST", "/api/v4/subscription", "",
         "_t=T&client_id=" + kId + "&client_secret=" + kSecret +
             "&email=e%40x.io&first_name=Ann&last_name=Lee&password=pw&sig=SIG&site_tag=tag",
         kForm, "", Sig::Request},
        {"subscription", [](W& c, H h) { return c.getSubscription("AT", h); }, "GET", "/api/v4/subscription", "", "",
         "", "AT"},
        {"subscription by meeting URL", [](W& c, H h) { return c.getSubscriptionByMeetingUrl("my room/1", h); }, "GET",
         "/api/v4/meeting_url/my%20room%2F1/subscription", "", "", "", ""},
        {"subscription by dial-in number",
         [](W& c, H h) { return c.getSubscriptionByDialinNumber("AT", "+1 555", "", h); }, "GET",
         "/api/v4/dial_in_number/+1%20555/subscription", "access_code=", "", "", ""},
        {"update subscription", [](W& c, H h) { return c.updateSubscription("AT", R"({"a":1})", h); }, "PATCH",
         "/api/v4/subscription", "", R"({"a":1})", kJson, "AT"},
        {"conference", [](W& c, H h) { return c.getConference("AT", "c1", h); }, "GET", "/api/v4/conferences/c1", "",
         "", "", "AT"},
        {"conference list", [](W& c, H h) { return c.getConferenceList("AT", 0, 10, h); }, "GET",
         "/api/v4/conferences/", "access_token=AT&has_recordings=1&limit=10&offset=0", "", "", ""},
        {"recording", [](W& c, H h) { return c.getRecording("AT", "ref1", h); }, "GET", "/api/v4/recordings/ref1", "",
         "", "", "AT"},
        {"country code", [](W& c, H h) { return c.getCountryCode(h); }, "GET", "/api/v4/country_code", "", "", "", ""},
        {"equipment", [](W& c, H h) { return c.getEquipment(h); }, "GET", "/api/v4/equipment/", "", "", "", ""},
        {"equipment by id", [](W& c, H h) { return c.getEquipmentById("E1", h); }, "GET",
         "/api/v4/phone_numbers/E1/equipment", "", "", "", ""},
        {"equipment by phone number", [](W& c, H h) { return c.getEquipmentByPhoneNumber("+15551234", h); }, "GET",
         "/api/v4/equipment/+15551234", "", "", "", ""},
        {"shared config checked", [](W& c, H h) { return c.getSharedConfig("tok", true, h); }, "GET",
         "/api/v4/shared_configs/tok", "check=true", "", "", ""},
        {"shared config unchecked", [](W& c, H h) { return c.getSharedConfig("tok", false, h); }, "GET",
         "/api/v4/shared_configs/tok", "", "", "", ""},
        {"wall with password", [](W& c, H h) { return c.getWall("AT", "pw", h); }, "GET", "/api/v4/wall",
         "resource_signature=" + sha256("pw"), "", "", "AT"},
        {"wall without password", [](W& c, H h) { return c.getWall("AT", "", h); }, "GET", "/api/v4/wall", "", "", "",
         "AT"},
        {"wall by meeting URL", [](W& c, H h) { return c.getWallByMeetingUrl("room", "pw", h); }, "GET",
         "/api/v4/meeting_url/room/wall/", "resource_signature=" + sha256("pw"), "", "", ""},
        {"wall by subscription", [](W& c, H h) { return c.getWallBySubscriptionId("42", "", h); }, "GET",
         "/api/v4/subscriptions/42/wall/", "", "", "", ""},
        {"short URL", [](W& c, H h) { return c.getShortUrl("https://x.io/y?z=1", "AT", h); }, "POST",
         "/api/v4/short_urls", "", "url=https%3A//x.io/y%3Fz%3D1", kForm, "AT"},
        {"invitation text", [](W& c, H h) { return c.getInvitationText("AT", "de", seconds(30), h); }, "GET",
         "/api/v4/invites/email_template", "locale=de", "", "", "AT"},
        {"invitation text by meeting URL without token",
         [](W& c, H h) { return c.getInvitationTextByMeetingUrl("", "room", "en", "pw", {}, h); }, "GET",
         "/api/v4/meeting_url/room/invites/email_template", "locale=en&resource_signature=" + sha256("pw"), "", "", ""},
        {"invitation text by meeting URL without password",
         [](W& c, H h) { return c.getInvitationTextByMeetingUrl("AT", "room", "", "", {}, h); }, "GET",
         "/api/v4/meeting_url/room/invites/email_template", "", "", "", "AT"},
        {"all time zones", [](W& c, H h) { return c.getTimeZones(0, h); }, "GET", "/api/v4/time_zones", "", "", "", ""},
        {"one time zone", [](W& c, H h) { return c.getTimeZones(7, h); }, "GET", "/api/v4/time_zones/7", "", "", "",
         ""},
        {"invitation", [](W& c, H h) { return c.sendInvitation("AT", "Hi", "a@b.io", "", 0, 1700000000, 3, true, h); },
         "POST", "/api/v4/invites", "", "emails=a%40b.io&ics=true&start_time=1700000000&subject=Hi&time_zone_id=3",
         kForm, "AT"},
        {"user", [](W& c, H h) { return c.getUser("AT", h); }, "GET", "/api/v4/user", "access_token=AT", "", "", ""},
        {"customer service", [](W& c, H h) { return c.getCustomerService(h); }, "GET", "/api/v4/customer_services", "",
         "", "", ""},
        {"broadcast resources, nothing defined",
         [=](W& c, H h) {
             return c.getBroadcastResources("AT", none, none, noType, noOrderBy, noOrder, noText, none, none, h);
         },
         "GET", "/api/v4/broadcast_resources/", "", "", "", "AT"},
        {"broadcast resources, all defined",
         [=](W& c, H h) {
             // The limit of 0 needs defined() to be sent at all, and -1 shows that a negative
             // start time is passed on as it is. The enum values are expected as words: type=all,
             // order_by=duration and order=ASC.
             return c.getBroadcastResources("AT", defined<int32_t>(0), defined<int32_t>(20),
                                            defined(static_cast<rz::web::BroadcastResourceType>(5)),
                                            defined(rz::web::OrderByDuration), defined(rz::web::OrderAsc),
                                            rz::toolkit::opt_value<std::string>{"", "talk"}, defined<int32_t>(-1),
                                            defined<int32_t>(1700000000), h);
         },
         "GET", "/api/v4/broadcast_resources/",
         "description=talk&end_time=1700000000&limit=0&offset=20&order=ASC&order_by=duration&start_time=-1&type=all",
         "", "", "AT"},
        {"vote without values",
         [](W& c, H h) { return c.sendUserVote("AT", 0, "", "", "", "", "", "", "", "", "", "", h); }, "GET",
         "/api/v4/votes", "", "", "", ""},
        {"vote", [](W& c, H h) { return c.sendUserVote("", 5, "", "host", "", "", "", "", "", "", "", "ok", h); },
         "GET", "/api/v4/votes", "comment=ok&role=host&score=5", "", "", ""},
        {"binding", [](W& c, H h) { return c.bindPhoneNumber(-5, "g\"1", h); }, "POST", "/api/v4/phone_numbers/binding",
         sigQuery, R"({"maximum_ttl": -5,"guid": "g\"1"})", kJson, "", Sig::Request},
        {"binding for a subscription, no area code",
         [](W& c, H h) { return c.bindPhoneNumberForSubscription("AT", "42", "", 60, "g", h); }, "POST",
         "/api/v4/subscriptions/42/phone_numbers/binding", sigQuery, R"({"maximum_ttl": 60,"guid": "g"})", kJson, "AT",
         Sig::Request},
        {"binding for a subscription",
         [](W& c, H h) { return c.bindPhoneNumberForSubscription("AT", "42", "212", 60, "g", h); }, "POST",
         "/api/v4/subscriptions/42/phone_numbers/binding", sigQuery, R"({"maximum_ttl": 60,"guid": "g","npa": "212"})",
         kJson, "AT", Sig::Request},
        {"credentials", [](W& c, H h) { return c.sendCredentials("a@b.io", h); }, "POST",
         "/api/v4/subscription/send_credentials", "", "email=a%40b.io", kForm, ""},
        {"avatars of both lists",
         [](W& c, H h) {
             // The second URL is u, one backslash, 2, and must arrive with the backslash doubled
             // as JSON demands. The body names subscription_ids first although the URLs are the
             // first argument. An empty list drops its key, and two empty lists leave "{}".
             return c.getSubscriptionsAvatar({"u1", "u\\2"}, {"7", "8"}, h);
         },
         "POST", "/api/v4/subscriptions/avatars", "",
         R"({ "subscription_ids": ["7","8"], "meeting_urls": ["u1","u\\2"]})", kJson, ""},
        {"avatars of meeting URLs", [](W& c, H h) { return c.getSubscriptionsAvatar({"u1"}, {}, h); }, "POST",
         "/api/v4/subscriptions/avatars", "", R"({ "meeting_urls": ["u1"]})", kJson, ""},
        {"avatars of nothing", [](W& c, H h) { return c.getSubscriptionsAvatar({}, {}, h); }, "POST",
         "/api/v4/subscriptions/avatars", "", "{}", kJson, ""},
        {"phone number search", [](W& c, H h) { return c.searchPhoneNumber("+15551234", "42", "AT", h); }, "GET",
         "/api/v4/phone_numbers/search",
         "_t=T&client_id=" + kId + "&phone_number=%2B15551234&sig=SIG&subscription_id=42", "", "", "AT", Sig::Search},
        {"poll", [](W& c, H h) { return c.createPoll(poll(), h); }, "POST",
         "/api/v4/conferences/c1/calls/k1/user_polls", "",
         R"({"thumb":"down","issue_audio_not_hear_me":false,"issue_audio_not_hear_others":false,)"
         R"("issue_audio_poor_quality":true,"issue_video_not_see_me":false,"issue_video_not_see_others":false,)"
         R"("issue_video_poor_quality":false,"additional_comment":"say \"hi\"\n"})",
         kJson, ""},
        {"wall update", [](W& c, H h) { return c.updateWall("AT", R"({"title":"t"})", h); }, "PATCH", "/api/v4/wall",
         "", R"({"title":"t"})", kJson, "AT"},
        {"resource password, empty", [](W& c, H h) { return c.checkResourcePassword("AT", "room", "wall", "", h); },
         "POST", "/api/v4/meeting_url/room/check_password", "", "resource=wall&resource_signature=" + sha256(""), kForm,
         ""},
        {"softphone countries", [](W& c, H h) { return c.getSoftphoneCountries("AT", h); }, "GET",
         "/api/v4/softphone_countries", "", "", "", "AT"},
        {"contacts", [](W& c, H h) { return c.getContacts("AT", "42", h); }, "GET", "/api/v4/contacts",
         "subscription_id=42", "", "", "AT"},
        {"contacts version", [](W& c, H h) { return c.getContactsVersion("AT", "", h); }, "GET",
         "/api/v4/contacts/version", "subscription_id=", "", "", "AT"},
        {"blocked contacts", [](W& c, H h) { return c.getBlockedContacts("AT", "42", h); }, "GET",
         "/api/v4/contacts/blocked", "subscription_id=42", "", "", "AT"},
        {"block contact", [](W& c, H h) { return c.blockContact("AT", "42", "c9", true, h); }, "PATCH",
         "/api/v4/contacts/c9", "subscription_id=42", R"({ "blocked" : true})", kJson, "AT"},
        {"block number", [](W& c, H h) { return c.blockNumber("AT", "42", "+1555", h); }, "POST",
         "/api/v4/contacts/blocked", "subscription_id=42", R"({ "phone_number" : "+1555" })", kJson, "AT"},
        {"contact phone number by numeric id",
         [number](W& c, H h) { return c.updateContactPhoneNumber("AT", "42", number, h); }, "PATCH",
         "/api/v4/contacts/c9/contact_phone_numbers/42", "subscription_id=42", R"({ "primary" : true})", kJson, "AT"},
        {"lookup with excluded fields",
         [](W& c, H h) {
             // The list is joined with plain commas that stay unescaped: exclude_fields=a,b,c. The
             // empty first argument leaves access_code out, just as an empty list leaves
             // exclude_fields out in the next row.
             return c.lookupPhoneNumber("", "1", "+1555", {"a", "b", "c"}, h);
         },
         "GET", "/api/v4/phone_numbers/+1555/lookup",
         "_t=T&client_id=" + kId + "&country_id=1&exclude_fields=a,b,c&sig=SIG", "", "", "", Sig::Request},
        {"lookup without excluded fields", [](W& c, H h) { return c.lookupPhoneNumber("99", "", "+1555", {}, h); },
         "GET", "/api/v4/phone_numbers/+1555/lookup", "_t=T&access_code=99&client_id=" + kId + "&sig=SIG", "", "", "",
         Sig::Request},
        {"available rates", [](W& c, H h) { return c.getAvailableRates("AT", h); }, "GET", "/api/v4/subscription/rates",
         "", "", "", "AT"},
        {"enabled rates", [](W& c, H h) { return c.getEnabledRates("AT", h); }, "GET",
         "/api/v4/subscription/rates/enabled", "", "", "", "AT"},
        {"ad hoc subscription", [](W& c, H h) { return c.getAdHocSubscription("AT", "42", h); }, "GET",
         "/api/v4/subscriptions/42", "", "", "", "AT"},
        {"ad hoc references", [](W& c, H h) { return c.getAdHocReferences("AT", h); }, "GET",
         "/api/v4/subscription/ad_hoc_references", "", "", "", "AT"},
        {"new ad hoc references", [](W& c, H h) { return c.generateAdHocReferences("AT", h); }, "POST",
         "/api/v4/subscription/ad_hoc_references", "", "", "", "AT"},
        {"validation e-mail", [](W& c, H h) { return c.sendValidationEmail("AT", h); }, "POST",
         "/api/v4/subscription/validation_emails", "", "", "", "AT"},
        {"files", [list](W& c, H h) { return c.filesList("AT", list, h); }, "GET", "/api/v4/storage/files",
         "end_time=99&limit=0&offset=5&order=desc&resource_type=", "", "", "AT"},
        {"delete file", [](W& c, H h) { return c.deleteFile("AT", "f1", h); }, "DELETE", "/api/v4/storage/files/f1", "",
         "", "", "AT"},
        {"file", [](W& c, H h) { return c.getFile("AT", "f1", h); }, "GET", "/api/v4/storage/files/f1", "", "", "",
         "AT"},
        {"update file", [](W& c, H h) { return c.updateFile("AT", "f1", "d\"1", h); }, "PATCH",
         "/api/v4/storage/files/f1", "", R"({ "description" : "d\"1"})", kJson, "AT"},
    };
}

// Runs all rows on one client, so the test also shows that a call leaves nothing behind that
// changes the next request.
TEST_F(APIv4WrapperTest, EveryCallSendsItsRequest) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        const auto call = sent([&](H h) { return row.call(client, h); });
        // The checks below dereference call, so a row that sends nothing has to end the test here.
        // The EXPECT checks after it let the remaining rows run.
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, row.method);
        EXPECT_EQ(call->path, row.path);
        // Compares the raw text and not parsed parameters, so a change in order or escaping fails
        // as well. The time and hash that stable() hides are checked by the switch below.
        EXPECT_EQ(stable(call->rawQuery), row.query);
        EXPECT_EQ(stable(call->http.body), row.body);
        if (row.contentType.empty()) {
            // Applies to POST calls without a body too, such as the new ad hoc references.
            EXPECT_EQ(call->http.headerCount("Content-Type"), 0u);
        } else {
            // The count catches a header that is sent twice, which looking up its value alone
            // might not show.
            EXPECT_EQ(call->http.headerCount("Content-Type"), 1u);
            EXPECT_EQ(call->http.header("Content-Type"), row.contentType);
        }
        // An empty bearer does not mean that the call got no token. getUser and getConferenceList
        // are given "AT" and carry it as access_token in the query, and the rows for the dial-in
        // lookup, the vote and the password check expect it nowhere in the request.
        if (row.bearer.empty()) {
            EXPECT_EQ(call->http.headerCount("Authorization"), 0u);
        } else {
            EXPECT_EQ(call->http.header("Authorization"), "Bearer " + row.bearer);
        }
        switch (row.sig) {
            case Sig::None:
                EXPECT_FALSE(call->hasParam("sig"));
                break;
            case Sig::Request:
                EXPECT_TRUE(FakeRestService::v4SignatureValid(*call));
                break;
            case Sig::Search:
                // The order of the parts is fixed, as another order gives another hash. For the
                // search row the input is "42", "AT", the client id, the time, the secret and the
                // phone number. The token is taken from the row because it travels in the header
                // and not in the query.
                EXPECT_EQ(call->param("sig"), sha256(call->param("subscription_id") + row.bearer + kId +
                                                     call->param("_t") + kSecret + call->param("phone_number")));
                break;
        }
    }
}

// Makes 24 token requests: four statuses, two targets and three grants. The statuses matter
// because 307 and 308 oblige a client that follows them to repeat the POST with its body, which
// here holds the client secret and the grant, while 301 and 302 are often followed with a GET.
TEST_F(APIv4WrapperTest, TokenRequestsFollowNoRedirect) {
    // The redirect names another path of this server or the token path of a second server. A listener on the
    // loopback may also hear from another test's client that still holds the port's number from an earlier owner:
    // what counts is a request for the redirect's own path.
    FakeRestService elsewhere;
    // Answers with something that looks like a token, so a client that followed the redirect would
    // seem to succeed. Only the count of requests at the target gives it away.
    elsewhere.otherwise([](const RestCall&) { return FakeRestService::json(R"({"access_token":"t"})"); });
    // Holds the server by reference, so calls() reports what has arrived up to the moment it is
    // asked.
    struct Target {
        const FakeRestService& server;
        std::string path;
    };
    // On the first server the target needs a path of its own, since the grants themselves already
    // go to /api/v4/token there.
    const Target targets[] = {{fake, "/api/v4/moved"}, {elsewhere, "/api/v4/token"}};
    const auto requestsFor = [](const Target& target) {
        const auto calls = target.server.calls();
        return std::count_if(calls.begin(), calls.end(), [&](const RestCall& c) { return c.path == target.path; });
    };
    const std::function<bool(W&, H)> grants[] = {
        [](W& c, H h) { return c.authorizeByPassword("u@x.io", "s3cret", h); },
        [](W& c, H h) { return c.refreshAccessToken("R1", h); },
        [](W& c, H h) { return c.authorizeByCodeScheme("https://r.io/cb", "C0DE", h); },
    };
    for (int status : {301, 302, 307, 308}) {
        for (const Target& target : targets) {
            // substr(1) drops the leading slash of the path, as the base URL is put in front
            // without a separator: "/api/v4/moved" becomes "api/v4/moved".
            SCOPED_TRACE(std::to_string(status) + " to " + target.server.baseUrl() + target.path.substr(1));
            // Requests pile up over the statuses, so each round compares with the count at its own
            // start.
            const auto followedBefore = requestsFor(target);
            fake.on("POST", "/api/v4/token",
                    cvn::testing::HttpResponse::redirect(status, target.server.baseUrl() + target.path.substr(1)));
            for (const auto& grant : grants) {
                // Both counts are taken before the grant starts. Taken afterwards, they could
                // already include its request or result, and the waits below would then wait for
                // one that never comes.
                const size_t before = fake.calls().size();
                const int resultsBefore = results.load();
                ASSERT_TRUE(grant(client, handlers()));
                ASSERT_TRUE(fake.waitForCalls(before + 1));
                // Waiting for the token request alone would be too early, because a followed
                // redirect reaches its target only after that. The result and the drained io let
                // each grant finish before the next one starts and before the target's requests
                // are counted.
                EXPECT_TRUE(cvn::testing::waitUntil([&] { return results.load() > resultsBefore; })) << "no result";
                EXPECT_TRUE(io.drain());
            }
            EXPECT_EQ(requestsFor(target), followedBefore) << "the grant's secrets reached the redirect's target";
        }
    }
}

// Covers arguments that must stop a call before it sends a request. An empty path value is
// reported as "required". The values "." and ".." are reported as "invalid": they are dot
// segments, which URL handling removes, so the request would end up at a different path.
TEST_F(APIv4WrapperTest, RefusedCallsSendNothing) {
    struct Case {
        const char* name;
        std::function<bool(W&, H)> call;
        const char* warning;  // Empty: refused without a warning.
    };
    // Left at its defaults, so conference_id is empty, and that is the parameter the warning has
    // to name.
    const rz::web::PollParameters noConference{};
    const Case cases[] = {
        {"meeting URL empty", [](W& c, H h) { return c.getSubscriptionByMeetingUrl("", h); },
         "meeting_url parameter required"},
        {"meeting URL ..", [](W& c, H h) { return c.getSubscriptionByMeetingUrl("..", h); },
         "meeting_url parameter invalid"},
        {"dial-in number", [](W& c, H h) { return c.getSubscriptionByDialinNumber("AT", "", "1", h); },
         "dialin_number parameter required"},
        {"conference", [](W& c, H h) { return c.getConference("AT", "", h); }, "conference_id parameter required"},
        {"recording", [](W& c, H h) { return c.getRecording("AT", ".", h); }, "reference_id parameter invalid"},
        {"equipment id", [](W& c, H h) { return c.getEquipmentById("", h); }, "equipment_id parameter required"},
        {"equipment number", [](W& c, H h) { return c.getEquipmentByPhoneNumber("", h); },
         "phone_number parameter required"},
        {"shared config", [](W& c, H h) { return c.getSharedConfig("", true, h); }, "token parameter required"},
        {"wall by meeting URL", [](W& c, H h) { return c.getWallByMeetingUrl("", "pw", h); },
         "meeting_url parameter required"},
        {"wall by subscription", [](W& c, H h) { return c.getWallBySubscriptionId("..", "", h); },
         "subscription_id parameter invalid"},
        {"invitation by meeting URL",
         [](W& c, H h) { return c.getInvitationTextByMeetingUrl("AT", "", "", "", {}, h); },
         "meeting_url parameter required"},
        {"poll", [noConference](W& c, H h) { return c.createPoll(noConference, h); },
         "conference_id parameter required"},
        {"delete file", [](W& c, H h) { return c.deleteFile("AT", "", h); }, "id parameter required"},
        {"file", [](W& c, H h) { return c.getFile("AT", "..", h); }, "id parameter invalid"},
        {"update file", [](W& c, H h) { return c.updateFile("AT", ".", "d", h); }, "id parameter invalid"},
        {"ad hoc subscription", [](W& c, H h) { return c.getAdHocSubscription("AT", "", h); },
         "subscription_id parameter required"},
        {"credentials", [](W& c, H h) { return c.sendCredentials("", h); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so that a case is judged by its own capture and not by the
        // warning of an earlier one.
        cvn::testing::LogCapture log;
        refused([&](H h) { return c.call(client, h); });
        const std::string warning = std::string("[api][cvn] Failed to post the web api request: ") + c.warning;
        // Looks at the first character, which is the terminator for an empty string. Only the
        // credentials case takes the other branch.
        if (*c.warning) {
            EXPECT_TRUE(log.contains(Log::WRN, warning));
        } else {
            // Searches for the bare prefix and not the full sentence, so a differently worded
            // warning from this API fails the case too.
            EXPECT_FALSE(log.contains(Log::WRN, "[api][cvn]"));
        }
    }
}

// A value must stay one path segment whatever it contains. Characters that would end or split the
// segment are escaped, as are the percent sign, spaces, control characters and non-ASCII bytes.
// Those a URL allows inside a segment stay as they are.
TEST_F(APIv4WrapperTest, PathValuesTravelAsOneEscapedSegment) {
    struct Case {
        std::string value;
        const char* segment;
    };
    // "../x" becomes "..%2Fx", a single odd name and not a step up. "50%" becomes "50%25", so that
    // decoding gives the value back. The two bytes C3 A9 are one UTF-8 character and are escaped
    // byte by byte.
    const Case cases[] = {
        {"a/b", "a%2Fb"},   {"a?b=1", "a%3Fb=1"},   {"a#b", "a%23b"},
        {"../x", "..%2Fx"}, {"a b", "a%20b"},       {"a\r\nb", "a%0D%0Ab"},
        {"50%", "50%25"},   {"\xC3\xA9", "%C3%A9"}, {"+1@x:y!$&'()*,;=~", "+1@x:y!$&'()*,;=~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const auto call = sent([&](H h) { return client.getFile("AT", c.value, h); });
        ASSERT_TRUE(call);
        EXPECT_EQ(call->path, std::string("/api/v4/storage/files/") + c.segment);
    }
    // The meeting URL of a subscription lookup keeps its stricter escaping.
    const auto call = sent([&](H h) { return client.getSubscriptionByMeetingUrl("a+b@c", h); });
    ASSERT_TRUE(call);
    // Here + and @ become %2B and %40, although the last value in the table above keeps both for
    // getFile. Sharing one escaping function between the two calls would break one of these
    // checks.
    EXPECT_EQ(call->path, "/api/v4/meeting_url/a%2Bb%40c/subscription");
}

// The time in _t must be the local clock plus the correction. As the clock may tick during the
// call, the test allows a range: with a correction of -90, a start at 1000 and an arrival at 1001,
// _t may be 910 or 911.
TEST_F(APIv4WrapperTest, SignatureTimeFollowsTheCorrection) {
    struct Case {
        const char* name;
        int64_t correction;
    };
    const Case cases[] = {{"none", 0}, {"ahead", 3600}, {"behind", -90}};
    // Written by the service's handler and read by the test, hence atomic. It is declared outside
    // the loop because the handler keeps a reference to it and stays registered for the last call,
    // after the loop.
    std::atomic<int64_t> arrival{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the object that the client was built with; the client itself is not rebuilt.
        correction.set(c.correction);
        fake.on("POST", "/api/v4/phone_numbers/binding", [&](const RestCall&) {
            arrival = static_cast<int64_t>(std::time(nullptr));
            return FakeRestService::json(R"({"retcode":0})");
        });
        // Read before the call starts, as it is the lower bound for _t.
        const int64_t before = static_cast<int64_t>(std::time(nullptr));
        const auto call = sent([&](H h) { return client.bindPhoneNumber(1, "g", h); });
        ASSERT_TRUE(call);
        const int64_t t = std::stoll(call->param("_t"));
        EXPECT_GE(t, before + c.correction);
        EXPECT_LE(t, arrival.load() + c.correction);
        EXPECT_TRUE(FakeRestService::v4SignatureValid(*call));
    }
    // A correction that reaches before 1970 writes a negative time.
    correction.set(-static_cast<int64_t>(std::time(nullptr)) - 1000);
    // The clock and the correction add up to about -1000. That margin keeps the sum negative even
    // if some seconds pass between setting the correction and signing.
    const auto call = sent([&](H h) { return client.bindPhoneNumber(1, "g", h); });
    ASSERT_TRUE(call);
    EXPECT_EQ(call->param("_t").substr(0, 1), "-");
    EXPECT_TRUE(FakeRestService::v4SignatureValid(*call));
}

// generateSIG sets client_id, _t and sig and leaves other parameters alone. A null pointer makes
// it return false.
TEST_F(APIv4WrapperTest, GenerateSigReplacesOnlyItsThreeParameters) {
    EXPECT_FALSE(client.generateSIG(nullptr));
    rz::HTTPRequest::RequestParams a;
    // Starts with outdated values for all three names, to show that they are overwritten, while b
    // starts without them, to show that they are added.
    a.params = {{"client_id", "old"}, {"_t", "1"}, {"sig", "x"}, {"npa", "212"}};
    rz::HTTPRequest::RequestParams b;
    b.params = {{"guid", "g"}};
    // The two may straddle a second; retried a bounded number of times until both fall in one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Signing the same object again is fine, since the earlier values are simply replaced.
        ASSERT_TRUE(client.generateSIG(&a));
        ASSERT_TRUE(client.generateSIG(&b));
        // If a is signed in second 10 and b in second 11, their hashes differ for a good reason.
        // Both are then signed again, at most five times in all.
        if (a.params["_t"] == b.params["_t"]) break;
    }
    // Still the four names it began with: three were replaced and npa was kept.
    EXPECT_EQ(a.params.size(), 4u);
    EXPECT_EQ(a.params["npa"], "212");
    EXPECT_EQ(a.params["client_id"], kId);
    EXPECT_EQ(a.params["sig"], sha256(kId + a.params["_t"] + kSecret));
    // The two objects differ in their other parameters, so equal hashes show that only the client
    // id, the time and the secret are signed.
    EXPECT_EQ(a.params["sig"], b.params["sig"]);
    EXPECT_EQ(b.params["guid"], "g");
}

// Checks the query, the headers and the framing of a file upload, with and without progress
// reports.
TEST_F(APIv4WrapperTest, UploadArrivesAsOneMultipartBody) {
    // Large enough to go out in several buffers, with bytes of every value.
    const std::string content = cvn::testing::patterned(100000);
    // The name holds a space and a plus sign, which only the first case sends, because the second
    // gives a name of its own.
    cvn::testing::TempFile file(content, "my file+.txt");
    struct Case {
        const char* name;
        std::string fileName;
        bool withProgress;
        const char* query;
    };
    // The query uses two styles of escaping: a space is %20 in resource_type but + in filename,
    // where a real plus sign becomes %2b with a lowercase letter. Unlike in the table above, the
    // names are not in alphabetical order.
    const Case cases[] = {
        {"name from the path", "", true, "resource_type=chat%20file&filename=my+file%2b.txt"},
        {"given name", "a b", false, "resource_type=chat%20file&filename=a+b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter carries over from the earlier case, so only its growth says something about
        // this one.
        const int progressBefore = progressReports.load();
        const auto call =
            sent([&](H h) { return client.uploadFile("AT", file.path(), "chat file", c.fileName, h); }, c.withProgress);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, "POST");
        EXPECT_EQ(call->path, "/api/v4/storage/upload");
        EXPECT_EQ(call->rawQuery, c.query);
        EXPECT_EQ(call->http.header("Authorization"), "Bearer AT");
        EXPECT_EQ(call->http.headerCount("Content-Type"), 1u);
        const std::string type = call->http.header("Content-Type");
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with this prefix.
        ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
        // Taken from the header, because the body must be divided by the same boundary that the
        // header announces.
        const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
        const std::string body = call->http.body;
        EXPECT_EQ(body.rfind("--" + boundary + "\r\n", 0), 0u);
        EXPECT_NE(body.find("name=\"data\""), std::string::npos);
        // Looks for the blank line that ends the part's headers, the whole content and the closing
        // boundary as one unbroken string. A lost, doubled or reordered buffer would break the
        // match. std::string also compares zero bytes, where a C string would stop.
        EXPECT_NE(body.find("\r\n\r\n" + content + "\r\n--" + boundary + "--"), std::string::npos);
        // Compares two truth values, so it also fails if progress is reported in the case that did
        // not ask for it.
        EXPECT_EQ(progressReports.load() > progressBefore, c.withProgress);
    }
}

// Inspects the built requests directly, since the timeout is a setting of the client side and does
// not show in what the service receives.
TEST_F(APIv4WrapperTest, InvitationTextsTakeATimeOutOnlyWhenOneIsGiven) {
    const rz::web::Configuration config = configuration(1);
    const rz::web::CVN::V4Requests requests(config, correction);
    // Reads the default from a new object and does not repeat its number, so the test still holds
    // when the default changes.
    const uint32_t fresh = rz::HTTPRequest::RequestParams{}.timeout;
    struct Case {
        const char* name;
        rz::toolkit::opt_value<uint32_t> timeout;
        uint32_t expected;
    };
    // Two rules lead to the default: a value equal to its marker, as in {7, 7}, is not given at
    // all, and a timeout of 0 is ignored even though defined() marks it as given. Only the 30 in
    // the last case replaces the default.
    const Case cases[] = {
        {"not given", {}, fresh},
        {"given as 0", defined<uint32_t>(0), fresh},
        {"equal to its default", {7, 7}, fresh},
        {"given", seconds(30), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = requests.getInvitationText("AT", "de", c.timeout);
        const auto byUrl = requests.getInvitationTextByMeetingUrl("", "room", "de", "", c.timeout);
        // Both results must exist before their timeouts are read through them below.
        ASSERT_TRUE(text && byUrl);
        EXPECT_EQ(text->timeout, c.expected);
        EXPECT_EQ(byUrl->timeout, c.expected);
    }
}

// A log line may name the call and its harmless arguments but must show a secret as ***. The three
// calls carry an access code, a refresh token and a password.
TEST_F(APIv4WrapperTest, CallLogsMaskSecrets) {
    // Has to exist before the first call, or that call's lines would be missed.
    cvn::testing::LogCapture log;
    ASSERT_TRUE(sent([&](H h) { return client.getSubscriptionByDialinNumber("AT", "+1555", "A-SECRET", h); }));
    ASSERT_TRUE(sent([&](H h) { return client.refreshAccessToken("R-SECRET", h); }));
    ASSERT_TRUE(sent([&](H h) { return client.checkResourcePassword("AT", "room", "wall", "P-SECRET", h); }));
    EXPECT_TRUE(
        log.contains(Log::INF, "[api][cvn] getSubscriptionByDialinNumber with dialin_number=+1555, access_code=***"));
    EXPECT_TRUE(log.contains(Log::INF, "[api][cvn] refreshAccessToken with refresh_token=***"));
    EXPECT_TRUE(
        log.contains(Log::INF, "[api][cvn] checkResourcePassword with meeting_url=room, resource=wall, password=***"));
    // Goes through every captured line and not only the three checked above, so a secret that
    // slips into a logged URL or body is found too.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("R-SECRET"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("P-SECRET"), std::string::npos) << line.text;
        // Not a short number: one could be part of a port, a time or a signature of the same line.
        EXPECT_EQ(line.text.find("A-SECRET"), std::string::npos) << line.text;
        // The refresh request carries the client secret in its form body, so logging that body
        // would be caught here.
        EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    }
}

}  // namespace
