/*
 * Checks what the v3 wrapper puts on the wire, against a fake REST service. A table of rows pairs
 * a client call with the expected method, path, query, body and content type, and one test runs
 * them all; further tests cover calls that must be refused or throw, path escaping, masking in the
 * log, and the digest calculation itself. Random values are replaced by fixed marks before texts
 * are compared, so the digests are verified separately on the unchanged request. Helpers such as
 * sent() and refused() come from the fixture's base.
 */
#include "cvn_webservices/rz/web/CVN/APIv3Wrapper.h"

#include "RestTestSupport.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Hash.h"

#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::RestHandlerSet;
using cvn::testing::stable;
using rz::web::CVN::APIv3Wrapper;
using W = APIv3Wrapper;
using H = RestHandlerSet;

// Held as std::string so that literals can be joined to it with +. kSigned further down is built
// from kId during static initialization, so kId has to be defined above it.
const std::string kId = FakeRestService::kClientId;
const std::string kSecret = FakeRestService::kClientSecret;
const char kJson[] = "application/json";
const char kForm[] = "application/x-www-form-urlencoded";
// The signing parameters of a request without an access token.
const std::string kSigned = "client_app_id=" + kId + "&rand=R&sig=SIG";

class APIv3WrapperTest : public cvn::testing::RestFixture {
protected:
    APIv3WrapperTest() : client(configuration(0), io.io(), correction) {}

    // Passed to the client's constructor. Members are initialized in the order of declaration, so
    // this one has to stay above client.
    rz::web::CurrentTime correction;
    APIv3Wrapper client;
};

// One digest the fake must find valid.
struct Digest {
    // Name of the request parameter that carries the digest: "sig" or "restriction_sig".
    std::string target;
    std::string subscription = "";
    std::string extra = "";
    // Rows for restriction_sig replace this with the password "pw", because that digest is keyed
    // with the password and not with the client secret.
    std::string secret = kSecret;
};

// One call and the request it must produce. query and body are compared after stable() has put R,
// SIG and RSIG in place of the random salt and the digests. An empty contentType means the header
// must be absent, and an empty digests list means the request must not carry a salt.
struct Row {
    std::string name;
    std::function<bool(W&, H)> call;
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    std::string contentType;
    std::vector<Digest> digests;
};

// Sets one flag and leaves the others at their defaults, so the poll row also pins how unset
// fields are written: as false, with thumb as "up". missing_features is x, one backslash and y;
// the expected JSON shows that backslash doubled.
rz::web::PollParameters poll() {
    rz::web::PollParameters p;
    p.conference_id = "c1";
    p.call_id = "k1";
    p.issue_video_not_see_me = true;
    p.missing_features = "x\\y";
    return p;
}

// Builds the table; the path is captured by the row that uploads a wall image. Expected parameters
// stand in name order, as in access_token, client_app_id, rand, sig. kSigned therefore fits only
// where no other name falls between client_app_id and sig; rows with locale or order spell the
// signing parameters out.
std::vector<Row> rows(const std::string& imagePath) {
    // Default-constructed optionals stand for arguments that are not set and must leave no
    // parameter in the query.
    const auto none = rz::toolkit::opt_value<int32_t>{};
    const auto noType = rz::toolkit::opt_value<rz::web::BroadcastResourceType>{};
    const auto noOrderBy = rz::toolkit::opt_value<rz::web::BroadcastResourceOrderByType>{};
    const auto noOrder = rz::toolkit::opt_value<rz::web::BroadcastResourceOrderType>{};
    const auto noText = rz::toolkit::opt_value<std::string>{};
    // The usual signature: the sig parameter, made for subscription 42 with the client secret and
    // no extra part.
    const Digest sig42{"sig", "42"};
    return {
        {"by e-mail and password",
         [](W& c, H h) { return c.getSubscriptionByEmailPassword("e@x.io", "pw", h); },
         "GET",
         "/api/v3/subscriptions/get_access_token",
         "email=e%40x.io&password=pw",
         "",
         "",
         {}},
        {"by meeting id",
         [](W& c, H h) { return c.getSubscriptionByMeetingId("room", h); },
         "GET",
         "/api/v3/subscriptions/by_meeting_id",
         "id=room",
         "",
         "",
         {}},
        {"by subscription id",
         [](W& c, H h) { return c.getSubscriptionBySubscriptionId("42", "AT", h); },
         "GET",
         "/api/v3/subscriptions/42",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
        {"by access token",
         [](W& c, H h) { return c.getSubscriptionByAccessToken("AT", h); },
         "GET",
         "/api/v3/subscriptions/current",
         "access_token=AT",
         "",
         "",
         {}},
        {"by dial-in number",
         [](W& c, H h) { return c.getSubscriptionByDialinNumber("+1555", "", h); },
         "GET",
         "/api/v3/subscriptions/by_dial_in_number",
         "access_code=&dial_in_number=%2B1555",
         "",
         "",
         {}},
        {"refresh grant",
         [](W& c, H h) { return c.refreshAccessToken("R1", h); },
         "POST",
         "/api/v3/token",
         "",
         "client_id=" + kId + "&client_secret=" + kSecret + "&grant_type=refresh_token&refresh_token=R1",
         kForm,
         {}},
        {"code grant",
         [](W& c, H h) { return c.getAccessToken("", "", h); },
         "POST",
         "/api/v3/token",
         "",
         "client_id=" + kId + "&client_secret=" + kSecret + "&code=&grant_type=authorization_code&redirect_uri=",
         kForm,
         {}},
        {"country code", [](W& c, H h) { return c.getCountryCode(h); }, "GET", "/api/v3/country_code", "", "", "", {}},
        {"equipment",
         [](W& c, H h) { return c.getEquipment("E1", "+1555", h); },
         "GET",
         "/api/v3/equipment/+1555",
         "phonenumber_id=E1",
         "",
         "",
         {}},
        {"shared config",
         [](W& c, H h) { return c.getSharedConfig("tok", true, h); },
         "GET",
         "/api/v3/shared_configs/tok",
         "check=true",
         "",
         "",
         {}},
        {"recording",
         [](W& c, H h) { return c.getRecording("AT", "42", "ref", h); },
         "GET",
         "/api/v3/subscriptions/42/recordings/ref",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
        {"wall with token and password",
         [](W& c, H h) { return c.getWall("AT", "42", "pw", h); },
         "GET",
         "/api/v3/walls/42",
         "access_token=AT&client_app_id=" + kId + "&rand=R&restriction_sig=RSIG&sig=SIG",
         "",
         "",
         {sig42, {"restriction_sig", "42", "", "pw"}}},
        {"wall with password only",
         [](W& c, H h) { return c.getWall("", "42", "pw", h); },
         "GET",
         "/api/v3/walls/42",
         "client_app_id=" + kId + "&rand=R&restriction_sig=RSIG",
         "",
         "",
         {{"restriction_sig", "42", "", "pw"}}},
        {"customer service",
         [](W& c, H h) { return c.getCustomerService(h); },
         "GET",
         "/api/v3/customer_services",
         "",
         "",
         "",
         {}},
        {"user", [](W& c, H h) { return c.getUser("AT", h); }, "GET", "/api/v3/user", "access_token=AT", "", "", {}},
        {"invitation text",
         [](W& c, H h) {
             // The empty locale is still sent, as "locale=", while the {0, 0} argument leaves
             // nothing in the query.
             return c.getInvitationText("AT", "42", "", {0, 0}, h);
         },
         "GET",
         "/api/v3/subscriptions/42/invites/email_template",
         "access_token=AT&client_app_id=" + kId + "&locale=&rand=R&sig=SIG",
         "",
         "",
         {sig42}},
        {"invitation text by meeting URL",
         [](W& c, H h) { return c.getInvitationTextByMeetingUrl("AT", "room", "de", {}, h); },
         "GET",
         "/api/v3/subscriptions/by_meeting_url/room/invites/email_template",
         "locale=de",
         "",
         "",
         {}},
        {"invitation text by meeting URL and password",
         [](W& c, H h) { return c.getInvitationTextByMeetingUrlAndPassword("pw", "room", "de", {}, h); },
         "GET",
         "/api/v3/subscriptions/by_meeting_url/room/invites/email_template",
         "client_app_id=" + kId + "&locale=de&rand=R&restriction_sig=RSIG",
         "",
         "",
         {{"restriction_sig", "", "", "pw"}}},
        {"update subscription",
         [](W& c, H h) { return c.updateSubscription("AT", "42", R"({"a":1})", h); },
         "PATCH",
         "/api/v3/subscriptions/42",
         "access_token=AT&" + kSigned,
         R"({"a":1})",
         kJson,
         {sig42}},
        {"short URL",
         [](W& c, H h) { return c.getShortURL("https://x.io/a", "AT", "42", h); },
         "POST",
         "/api/v3/short_url",
         "",
         "access_token=AT&client_app_id=" + kId + "&rand=R&sig=SIG&subscription_id=42&url=https%3A//x.io/a",
         kForm,
         {sig42}},
        {"conference",
         [](W& c, H h) { return c.getConference("c1", "42", "AT", h); },
         "GET",
         "/api/v3/subscriptions/42/conferences/c1",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
        {"conference list",
         [](W& c, H h) { return c.getConferenceList("AT", "42", h); },
         "GET",
         "/api/v3/subscriptions/42/conferences/",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
        {"broadcast resources, nothing set",
         [=](W& c, H h) {
             // With no optional set, the query has to be the bare signed request.
             return c.getBroadcastResources("AT", "42", none, none, noType, noOrderBy, noOrder, noText, none, none, h);
         },
         "GET",
         "/api/v3/subscriptions/42/broadcast_resources",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
        {"broadcast resources, type 5 and order 1",
         [=](W& c, H h) {
             // In both braced pairs the second value is the one expected in the query: type 5 is
             // written as type=all and OrderAsc as order=ASC. The unset order-by argument adds
             // nothing.
             return c.getBroadcastResources(
                 "AT", "42", none, none, {rz::web::BroadcastConference, static_cast<rz::web::BroadcastResourceType>(5)},
                 noOrderBy, {rz::web::OrderDesc, rz::web::OrderAsc}, noText, none, none, h);
         },
         "GET",
         "/api/v3/subscriptions/42/broadcast_resources",
         "access_token=AT&client_app_id=" + kId + "&order=ASC&rand=R&sig=SIG&type=all",
         "",
         "",
         {sig42}},
        {"binding with a subscription",
         [](W& c, H h) { return c.bindPhoneNumber(60, "g", "42", "AT", h); },
         "POST",
         "/api/v3/phonenumbers/binding",
         "access_token=AT&" + kSigned,
         R"({"subscription_id" :42, "guid": "g", "maximum_ttl": 60})",
         kJson,
         {sig42}},
        {"binding with a subscription that is no number",
         [](W& c, H h) { return c.bindPhoneNumber(60, "g", "4\"2", "AT", h); },
         "POST",
         "/api/v3/phonenumbers/binding",
         "access_token=AT&" + kSigned,
         R"({"subscription_id" :"4\"2", "guid": "g", "maximum_ttl": 60})",
         kJson,
         {{"sig", "4\"2"}}},
        {"binding without subscription",
         [](W& c, H h) { return c.bindPhoneNumber(-1, "g", "", "", h); },
         "POST",
         "/api/v3/phonenumbers/binding",
         kSigned,
         R"({"guid": "g", "npa": "", "maximum_ttl": -1})",
         kJson,
         {{"sig", ""}}},
        {"invitation",
         [](W& c, H h) { return c.sendInvitation("AT", "42", "", "a@b.io", "n", 0, 1700, 0, false, h); },
         "POST",
         "/api/v3/subscriptions/42/invites",
         "",
         "access_token=AT&client_app_id=" + kId + "&date_time_utc=1700&emails=a%40b.io&notes=n&rand=R&sig=SIG",
         kForm,
         {sig42}},
        {"all zones", [](W& c, H h) { return c.getTimeZones(0, h); }, "GET", "/api/v3/zones", "", "", "", {}},
        {"one zone", [](W& c, H h) { return c.getTimeZones(7, h); }, "GET", "/api/v3/zones/7", "", "", "", {}},
        {"credentials",
         [](W& c, H h) { return c.sendCredentials("a@b.io", h); },
         "POST",
         "/api/v3/subscriptions/send_credentials",
         "",
         "email=a%40b.io",
         kForm,
         {}},
        {"avatars",
         [](W& c, H h) {
             // The parameter is repeated once per id and its brackets stay unescaped. The & inside
             // the second id must become %26, or it would split the value into two parameters.
             return c.getSubscriptionsAvatar({"a", "b&c"}, h);
         },
         "GET",
         "/api/v3/subscriptions/avatars",
         "subscription_ids[]=a&subscription_ids[]=b%26c",
         "",
         "",
         {}},
        {"phone number search",
         [](W& c, H h) { return c.searchPhoneNumber("+1555", "42", "AT", h); },
         "GET",
         "/api/v3/phonenumbers/search",
         "access_token=AT&client_app_id=" + kId + "&phonenumber=%2B1555&rand=R&sig=SIG&subscription_id=42",
         "",
         "",
         {{"sig", "42", "+1555"}}},
        {"wall update",
         [](W& c, H h) { return c.updateWall("42", "AT", "pw", R"({"t":1})", h); },
         "PATCH",
         "/api/v3/walls/42",
         "access_token=AT&client_app_id=" + kId + "&rand=R&restriction_sig=RSIG&sig=SIG",
         R"({"t":1})",
         kJson,
         {sig42, {"restriction_sig", "42", "", "pw"}}},
        {"wall image",
         [imagePath](W& c, H h) { return c.updateWallImage("42", "", "", imagePath, h); },
         "PATCH",
         "/api/v3/walls/42/update_image",
         kSigned,
         std::string("\x89PNG\0\0img", 9),
         kJson,
         {sig42}},
        {"meeting password, empty",
         [](W& c, H h) { return c.checkMeetingPassword("room", "", h); },
         "POST",
         "/api/v3/subscriptions/by_meeting_url/room/check_password",
         "",
         "",
         "",
         {}},
        {"meeting password",
         [](W& c, H h) { return c.checkMeetingPassword("room", "pw", h); },
         "POST",
         "/api/v3/subscriptions/by_meeting_url/room/check_password",
         "",
         "client_app_id=" + kId + "&rand=R&restriction_sig=RSIG",
         kForm,
         {{"restriction_sig", "", "", "pw"}}},
        {"poll",
         [](W& c, H h) { return c.createPoll(poll(), h); },
         "POST",
         "/api/v3/conferences/c1/calls/k1/user_polls",
         "",
         R"({"thumb":"up","issue_audio_not_hear_me":false,"issue_audio_not_hear_others":false,)"
         R"("issue_audio_poor_quality":false,"issue_video_not_see_me":true,"issue_video_not_see_others":false,)"
         R"("issue_video_poor_quality":false,"missing_features":"x\\y"})",
         kJson,
         {}},
        {"lookup",
         [](W& c, H h) {
             // The excluded fields are joined with a plain comma in one parameter. The empty first
             // argument is left out of the query, unlike the empty access code of the dial-in row,
             // which is sent as "access_code=". The signature is still present, made with an empty
             // subscription.
             return c.lookupPhoneNumber("", "1", "+1555", {"a", "b"}, h);
         },
         "GET",
         "/api/v3/phonenumbers/+1555/lookup",
         "client_app_id=" + kId + "&country_id=1&exclude_fields=a,b&rand=R&sig=SIG",
         "",
         "",
         {{"sig", ""}}},
        {"softphone countries",
         [](W& c, H h) { return c.getSoftphoneCountries("AT", "42", h); },
         "GET",
         "/api/v3/subscriptions/42/softphone_countries",
         "access_token=AT&" + kSigned,
         "",
         "",
         {sig42}},
    };
}

TEST_F(APIv3WrapperTest, EveryCallSendsItsRequest) {
    // The length 9 is given explicitly because the content holds two NUL bytes; without it the
    // string would end after the first 4 bytes. The file has to exist for the whole loop, since it
    // is read when the image row makes its call.
    cvn::testing::TempFile image(std::string("\x89PNG\0\0img", 9), "wall.png");
    for (const Row& row : rows(image.path())) {
        SCOPED_TRACE(row.name);
        const auto call = sent([&](H h) { return row.call(client, h); });
        // A fatal check: if one row sends nothing, the test ends here and the rows after it are
        // not tried.
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, row.method);
        EXPECT_EQ(call->path, row.path);
        // rand and the digests differ from run to run, so stable() swaps in fixed marks first.
        // This comparison therefore proves that the parameters are present, not that the digests
        // are right.
        EXPECT_EQ(stable(call->rawQuery), row.query);
        EXPECT_EQ(stable(call->http.body), row.body);
        // Credentials of this API version travel in the query or the body, not in a header.
        EXPECT_EQ(call->http.headerCount("Authorization"), 0u);
        if (row.contentType.empty()) {
            EXPECT_EQ(call->http.headerCount("Content-Type"), 0u);
        } else {
            EXPECT_EQ(call->http.headerCount("Content-Type"), 1u);
            EXPECT_EQ(call->http.header("Content-Type"), row.contentType);
        }
        // A request with two digests, such as the wall with token and password, still has a single
        // salt, which both digests use.
        EXPECT_LE(call->paramCount("rand"), 1u);
        for (const Digest& d : row.digests) {
            SCOPED_TRACE(d.target);
            // The digest is checked on the request as it was received, with its real salt, using
            // the parts listed in the row.
            EXPECT_TRUE(FakeRestService::v3SignatureValid(*call, d.subscription, d.extra, d.secret, d.target));
        }
        // Catches a call that starts to sign its request although its row names no digest.
        if (row.digests.empty()) {
            EXPECT_FALSE(call->hasParam("rand"));
        }
    }
}

// Arguments that cannot make a valid request must be turned down before anything is sent. The
// table also fixes the log line and its level: an empty recording reference is logged as
// information, but ".." as a warning.
TEST_F(APIv3WrapperTest, RefusedCallsSendNothing) {
    struct Case {
        const char* name;
        std::function<bool(W&, H)> call;
        uint32_t level;
        const char* line;  // Empty: refused without a line.
    };
    const Case cases[] = {
        {"equipment without number", [](W& c, H h) { return c.getEquipment("E1", "", h); }, Log::WRN,
         "[api][cvn] Failed to post the web api request: phone_number parameter required"},
        {"recording without reference", [](W& c, H h) { return c.getRecording("AT", "42", "", h); }, Log::INF,
         "[api][cvn] invalid input"},
        {"recording with .. reference", [](W& c, H h) { return c.getRecording("AT", "42", "..", h); }, Log::WRN,
         "[api][cvn] Failed to post the web api request: reference_id parameter invalid"},
        {"wall of no subscription", [](W& c, H h) { return c.getWall("AT", "", "", h); }, Log::WRN,
         "[api][cvn] Failed to post the web api request: subscription_id parameter required"},
        {"conference .", [](W& c, H h) { return c.getConference(".", "42", "AT", h); }, Log::WRN,
         "[api][cvn] Failed to post the web api request: conference_id parameter invalid"},
        {"unreadable wall image", [](W& c, H h) { return c.updateWallImage("42", "AT", "", "/nonexistent/x.png", h); },
         Log::WRN, "[api][cvn] updateWallImage: the image file cannot be read"},
        {"credentials", [](W& c, H h) { return c.sendCredentials("", h); }, Log::WRN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture per case, so that a line logged by an earlier case cannot satisfy the
        // check.
        cvn::testing::LogCapture log;
        refused([&](H h) { return c.call(client, h); });
        if (*c.line) {
            EXPECT_TRUE(log.contains(c.level, c.line));
        } else {
            // With no expected line, the check is that no warning with the wrapper's prefix was
            // logged; the row's level plays no part here.
            EXPECT_FALSE(log.contains(Log::WRN, "[api][cvn]"));
        }
    }
}

// These operations are part of the interface but not offered by this version of the API. They must
// throw instead of returning false, so that a caller can tell them from a refused call.
TEST_F(APIv3WrapperTest, UnofferedCallsThrowAndSendNothing) {
    const rz::web::ContactPhoneNumber number;
    const std::function<bool(W&, H)> calls[] = {
        [](W& c, H h) { return c.getContacts("AT", "42", h); },
        [](W& c, H h) { return c.getContactsVersion("AT", "42", h); },
        [](W& c, H h) { return c.getBlockedContacts("", "", h); },
        [](W& c, H h) { return c.blockContact("AT", "42", "c", h); },
        [](W& c, H h) { return c.blockNumber("AT", "42", "+1", h); },
        [number](W& c, H h) { return c.updateContactPhoneNumber("AT", "42", number, h); },
        [](W& c, H h) { return c.getAvailableRates("AT", h); },
        [](W& c, H h) { return c.getEnabledRates("AT", h); },
        [](W& c, H h) { return c.getAdHocSubscription("AT", "42", h); },
        [](W& c, H h) { return c.getAdHocReferences("AT", h); },
        [](W& c, H h) { return c.generateAdHocReferences("AT", h); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        try {
            calls[i](client, handlers());
            // Reached only if the call returned, whether with true or false; both are failures.
            ADD_FAILURE() << "returned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "not implemented");
        }
    }
    // Queued work is run off first, so that a request or a result caused by one of the calls would
    // show up in the two checks that follow.
    EXPECT_TRUE(io.drain());
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(results.load(), 0);
}

// A value placed in the path must remain a single segment whatever characters it holds. A slash, a
// question mark or a hash sign would otherwise change where the path ends, and a line break could
// split the request line.
TEST_F(APIv3WrapperTest, PathValuesTravelAsOneEscapedSegment) {
    struct Case {
        std::string value;
        const char* segment;
    };
    // A null segment marks a value that must be refused. Characters that a path segment may hold
    // as they are, like + and @ in "+1@x", stay unescaped.
    const Case cases[] = {
        {"a/b", "a%2Fb"},       {"a?b", "a%3Fb"}, {"a#b", "a%23b"}, {"..", nullptr}, {"a b", "a%20b"},
        {"a\r\nb", "a%0D%0Ab"}, {"+1@x", "+1@x"}, {"", nullptr},    {".", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (!c.segment) {
            // The empty value, "." and ".." contain nothing that escaping would change, yet a URL
            // parser may take dot segments as steps within the path, so they cannot be sent at
            // all.
            refused([&](H h) { return client.getSoftphoneCountries("AT", c.value, h); });
            continue;
        }
        const auto call = sent([&](H h) { return client.getSoftphoneCountries("AT", c.value, h); });
        ASSERT_TRUE(call);
        EXPECT_EQ(call->path, std::string("/api/v3/subscriptions/") + c.segment + "/softphone_countries");
        // The signature is made over the raw value, not the escaped one: for "a/b" the digest
        // takes "a/b" while the path holds "a%2Fb".
        EXPECT_TRUE(FakeRestService::v3SignatureValid(*call, c.value));
    }
}

// Makes calls with recognizable secrets in different positions (password, code, token, access
// code, JSON body) and then searches the log for them.
TEST_F(APIv3WrapperTest, CallLogsMaskSecrets) {
    cvn::testing::LogCapture log;
    // The calls must really be sent, because a call refused early might log little and let the
    // search below pass for the wrong reason.
    ASSERT_TRUE(sent([&](H h) { return client.getSubscriptionByEmailPassword("e@x.io", "P-SECRET", h); }));
    ASSERT_TRUE(sent([&](H h) { return client.getAccessToken("C-SECRET", "https://r.io", h); }));
    ASSERT_TRUE(sent([&](H h) { return client.getWall("T-SECRET", "42", "W-SECRET", h); }));
    ASSERT_TRUE(sent([&](H h) { return client.lookupPhoneNumber("A-SECRET", "1", "+1555", {}, h); }));
    ASSERT_TRUE(
        sent([&](H h) { return client.updateSubscription("T-SECRET", "42", R"({"password":"P-SECRET"})", h); }));
    // These two lines prove that the calls are logged at all, with the harmless arguments readable
    // and the secret ones shown as ***. Without them, an empty log would pass the search.
    EXPECT_TRUE(log.contains(Log::INF, "[api][cvn] getSubscriptionByEmailPassword with email=e@x.io, password=***"));
    EXPECT_TRUE(
        log.contains(Log::INF, "[api][cvn] lookupPhoneNumber with access_code=***, country_id=1, phone_number=+1555"));
    // Searches the captured lines of every level, not just the call logs. The client secret is on
    // the list because getAccessToken() sends it without receiving it as an argument.
    for (const auto& line : log.lines())
        for (const char* secret :
             {"P-SECRET", "C-SECRET", "T-SECRET", "W-SECRET", "A-SECRET", FakeRestService::kClientSecret})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

std::string md5(const std::string& text) {
    std::string out;
    // appendHex() adds to the string it is given, so the result has to start out empty.
    NCrypt::Hash<NCrypt::MD5Hash>::appendHex(text, out);
    return out;
}

// Pins the digest to texts worked out by hand. The non-empty parts are put in byte order and
// joined, the secret is added at the end, and the MD5 of the result is written in hex. The second
// half draws random salts and checks their form.
TEST_F(APIv3WrapperTest, SignatureVectors) {
    struct Case {
        const char* name;
        std::string first, second, secret, extra, rand;
        // The texts in the order they are digested.
        std::string digested;
    };
    // In the first case "10" sorts before "9" as text, which gives 109 and not 910. In "all five"
    // the secret S follows tok, although S is the smaller byte, because the secret is not sorted
    // with the rest. The texts expect the client id after "+1555" and before "10", so another id
    // in the fake could change the order.
    const Case cases[] = {
        {"bytes, not numbers: 9 after 10", "9", "", "S", "", "10", kId + "109S"},
        {"empty parts add nothing", "", "", "S", "", "7", kId + "7S"},
        {"all five", "42", "tok", "S", "+1555", "999", "+1555" + kId + "42999tokS"},
        {"upper case before lower", "b", "B", "", "", "5", kId + "5Bb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rz::HTTPRequest::RequestParams params;
        // A salt that is already present is used as it is, which makes the digest predictable here
        // and lets two digests of one request share a salt.
        params.params["rand"] = c.rand;
        // An unrelated parameter, there to show that signing neither removes nor changes what the
        // caller has set.
        params.params["other"] = "kept";
        // The empty list of targets puts the digest into "sig"; the loop below names
        // "restriction_sig" instead.
        client.generateSIG(c.first, c.second, c.secret, c.extra, {}, params);
        EXPECT_EQ(params.params["rand"], c.rand);
        EXPECT_EQ(params.params["sig"], md5(c.digested));
        EXPECT_EQ(params.params["client_app_id"], kId);
        EXPECT_EQ(params.params["other"], "kept");
        // The second part is the access token, and an empty one must leave no key behind. count()
        // is used because operator[] would insert the key it is asked about.
        EXPECT_EQ(params.params.count("access_token"), c.second.empty() ? 0u : 1u);
    }
    // A drawn salt is one to three digits, and both digests of one request share it.
    for (int i = 0; i < 50; ++i) {
        rz::HTTPRequest::RequestParams params;
        // The first call draws the salt and the second has to reuse it. If it drew its own, it
        // would overwrite rand, and the first digest would no longer match the request.
        client.createResourceSig("42", "", "pw", params, {"restriction_sig"});
        client.createRequestSig("42", "", params, {});
        const std::string rand = params.params["rand"];
        // Needed before the digit check, which an empty string would pass.
        ASSERT_FALSE(rand.empty());
        ASSERT_LE(rand.size(), 3u);
        ASSERT_EQ(rand.find_first_not_of("0123456789"), std::string::npos);
        // The number is written without padding: "0" and "70" are fine, "07" is not.
        EXPECT_TRUE(rand == "0" || rand[0] != '0');
        for (const char* target : {"sig", "restriction_sig"}) {
            const std::string digest = params.params[target];
            // An MD5 digest has 16 bytes, hence 32 hex characters, and they must be in lower case.
            ASSERT_EQ(digest.size(), 32u);
            ASSERT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
        }
        // The four are rand, client_app_id, sig and restriction_sig. Both calls were given an
        // empty token, so an access_token entry would make it five.
        ASSERT_EQ(params.params.size(), 4u);
    }
}

}  // namespace
