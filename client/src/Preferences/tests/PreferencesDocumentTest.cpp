/*
 * Checks the conversion between the preferences record and its JSON text, and a few rules of the
 * record itself. Text goes into readDocument() and is judged by the record, the unreadable flag
 * and the captured warnings together. Text from toString() is parsed separately with RapidJSON to
 * check keys and order, and read back with fromString() to compare whole records. Because an
 * unreadable document gives all defaults, comparing with Preferences() shows that no partly read
 * value slips through. The last two tests use no JSON and cover the meeting id history, the full
 * name and the account comparison.
 */
#include "Preferences/Document/PreferencesDocument.h"
#include "Preferences/Record/Preferences.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <functional>

namespace Application {
namespace {

using Check = std::function<bool(const Preferences&)>;

// Joins the captured lines of warning level, one per row. An empty result means no warning at all,
// which the tests of readable documents rely on.
std::string warnings(const cvn::testing::LogCapture& log) {
    std::string all;
    for (const auto& line : log.lines())
        if (line.level == Log::WRN) all += line.text + "\n";
    return all;
}

TEST(PreferencesDocumentTest, UnparsableTextGivesDefaultsWithTheParserMessage) {
    struct Case {
        std::string text;
        // Empty when the text is expected to read without a warning; otherwise a part of the
        // warning, so a row may leave the position out.
        std::string warning;
    };
    // Positions count from zero: in "{} x" the stray x is at 3, and after the trailing comma the
    // brace at 23 stands where a member name should be. Comments and NaN are refused as well. The
    // last text is 32 bytes long: 24 of JSON, a zero byte and 7 of garbage. Reading stops at the
    // zero byte, so it is a valid document.
    const Case cases[] = {
        {"", "Config JSON parse error: The document is empty. at position: 0"},
        {"{} x", "Config JSON parse error: The document root must not be followed by other values. at position: 3"},
        {"{\"general\":{}} // note",
         "Config JSON parse error: The document root must not be followed by other values."},
        {"{\"general\":{\"name\":\"a\",}}",
         "Config JSON parse error: Missing a name for object member. at position: 23"},
        {"{\"general\":{\"remember\":NaN}}", "Config JSON parse error: Invalid value."},
        {std::string("{\"general\":{\"name\":\"a\"}}\0garbage", 32), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cvn::testing::LogCapture log;
        const DocumentRead read = readDocument(c.text);
        if (c.warning.empty()) {
            EXPECT_FALSE(read.unreadable);
            EXPECT_EQ(read.prefs.general.name, "a");
            EXPECT_EQ(warnings(log), "");
        } else {
            EXPECT_TRUE(read.unreadable);
            // Even the sections that came before the error are not kept.
            EXPECT_EQ(read.prefs, Preferences());
            EXPECT_NE(warnings(log).find(c.warning), std::string::npos) << warnings(log);
        }
    }
}

TEST(PreferencesDocumentTest, ValuesAreReadByKind) {
    struct Case {
        const char* json;
        Check check;
    };
    const Case cases[] = {
        {"{}", [](const Preferences& p) { return p == Preferences(); }},
        {"null", [](const Preferences& p) { return p == Preferences(); }},
        {R"({"general":{"email":42}})", [](const Preferences& p) { return p.general.email == "42"; }},
        {R"({"general":{"email":18446744073709551615}})",
         [](const Preferences& p) { return p.general.email == "18446744073709551615"; }},
        {R"({"general":{"email":null,"log_level":null}})",
         [](const Preferences& p) { return p.general.email.empty() && p.general.log_level == "debug"; }},
        {R"({"general":null,"update":{"check_on_start":false}})",
         [](const Preferences& p) { return p.general == Preferences::General() && !p.update.check_on_start; }},
        {R"({"general":{"name":"first","name":"second"}})",
         [](const Preferences& p) { return p.general.name == "first"; }},
        {R"({"General":{"name":"x"},"general":{"Name":"y","other":1}})",
         [](const Preferences& p) { return p.general.name.empty(); }},
        {R"({"general":{"name":"ab\u0000cd"}})", [](const Preferences& p) { return p.general.name == "ab"; }},
        {R"({"presence":{"server":{"port":70000},"settings":null}})",
         [](const Preferences& p) {
             // The port is not held to the 16-bit range here: 70000 is read as it stands.
             return p.presence.server.port == 70000 && p.presence.settings == Preferences::Presence::Settings();
         }},
        {R"({"audio_method":{"audio_option":7}})",
         [](const Preferences& p) { return p.audio_method.audio_option == "7"; }},
        {R"({"connection":{"port":-1,"proxy_type":5}})",
         [](const Preferences& p) { return p.connection.port == -1 && p.connection.proxy_type == 5; }},
        {R"({"update":{"check_timeout":4294967295}})",
         [](const Preferences& p) { return p.update.check_timeout == 4294967295u; }},
        {R"({"screen_sharing":{"autoshare":null}})", [](const Preferences& p) { return p.screen_sharing.autoshare; }},
        {R"({"MeetingId":{"last":"1"}})", [](const Preferences& p) { return p.meetingId.last.empty(); }},
        {R"({"meetingId":{"history":"1"}})", [](const Preferences& p) { return p.meetingId.history.empty(); }},
        {R"({"meetingId":{"history":null}})", [](const Preferences& p) { return p.meetingId.history.empty(); }},
        {R"({"meetingId":{"history":["a",null,12]}})",
         [](const Preferences& p) {
             // A null element becomes an empty string and is not dropped, so three elements stay
             // three; the number 12 becomes "12".
             return p.meetingId.history == std::vector<std::string>{"a", "", "12"};
         }},
        {R"({"meetingId":{"history":["1","2","3","4","5","6","7","8","9","10","11","12"]}})",
         [](const Preferences& p) { return p.meetingId.history.size() == 12; }},
        {R"({"shortcuts":{"shortcuts":[{"id":150,"keyCode":46,"modifiers":10},{},null]}})",
         [](const Preferences& p) {
             using S = Preferences::Shortcuts::Shortcut;
             // An empty object and a null each give a default shortcut, so the list keeps its
             // length and order.
             return p.shortcuts.shortcuts == std::vector<S>{S{150, 46, 10}, S{}, S{}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        cvn::testing::LogCapture log;
        const DocumentRead read = readDocument(c.json);
        EXPECT_FALSE(read.unreadable);
        EXPECT_TRUE(c.check(read.prefs));
        // Catches a value that was read as expected but still caused a complaint.
        EXPECT_EQ(warnings(log), "");
    }
}

TEST(PreferencesDocumentTest, AValueOfAWrongKindAnywhereGivesAllDefaults) {
    struct Case {
        const char* json;
        // The part of the warning after the common prefix. It names the nearest key: a bad element
        // of a list is reported under the list's key, as with "history" and "shortcuts".
        const char* error;
    };
    // One bad value costs the whole record: "kept?" is a valid name, yet the negative timeout
    // after it brings back every default. Numbers are not converted between kinds, so 5222.0 is
    // refused for a port although it is whole, and "8080" is refused because it is a string. Where
    // a string is expected, -1, 1.5 and true are refused, unlike the 42 of the test above. A root
    // that is an array or a string is refused too, while a null root is accepted.
    const Case cases[] = {
        {R"({"general":{"remember":1}})", "\"remember\" is wrong type"},
        {R"({"general":{"email":-1}})", "\"email\" is not a string "},
        {R"({"general":{"name":"kept?"},"update":{"check_timeout":-1}})", "\"check_timeout\" is wrong type"},
        {R"({"presence":{"server":{"port":5222.0}}})", "\"port\" is wrong type"},
        {R"({"general":{"email":1.5}})", "\"email\" is not a string "},
        {R"({"update":{"check_timeout":3600000.0}})", "\"check_timeout\" is wrong type"},
        {R"({"audio":{"speakers_volume":"100"}})", "\"speakers_volume\" is wrong type"},
        {R"({"connection":{"port":"8080"}})", "\"port\" is wrong type"},
        {R"({"phone":{"accept_incoming_calls":true}})", "\"accept_incoming_calls\" is not a string "},
        {R"({"meetingId":{"history":[true]}})", "\"history\" is not a string "},
        {R"({"shortcuts":{"shortcuts":[{"id":-1}]}})", "\"id\" is wrong type"},
        {R"({"shortcuts":{"shortcuts":[5]}})", "\"shortcuts\" is wrong type"},
        {R"({"general":{"name":"x"},"video":"auto"})", "\"video\" is wrong type"},
        {R"([{"general":{}}])", "the document is not an object"},
        {R"({"presence":{"settings":[]}})", "\"settings\" is wrong type"},
        {R"("text")", "the document is not an object"},
    };
    // Rows with the same warning are not neighbours: the logger folds a repeated line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        cvn::testing::LogCapture log;
        const DocumentRead read = readDocument(c.json);
        EXPECT_TRUE(read.unreadable);
        // Compares the full record, so a value read before the bad one would be noticed.
        EXPECT_EQ(read.prefs, Preferences());
        EXPECT_NE(warnings(log).find(std::string("Config converting error: ") + c.error), std::string::npos)
            << warnings(log);
    }
}

// Gives the names in the order in which they stand in the text, with duplicates kept, so that
// comparing vectors checks order, missing keys and extra keys at once. The value must be an
// object.
std::vector<std::string> keysOf(const rapidjson::Value& object) {
    std::vector<std::string> keys;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) keys.emplace_back(it->name.GetString());
    return keys;
}

TEST(PreferencesDocumentTest, DefaultDocumentHoldsEverySectionInOrderAndReadsBackEqual) {
    const std::string text = toString(Preferences());
    rapidjson::Document document;
    // Parsed by the library directly and not by readDocument(), so a mistake shared by the writer
    // and the reader cannot hide.
    document.Parse(text.c_str());
    ASSERT_FALSE(document.HasParseError()) << text;
    EXPECT_EQ(keysOf(document), (std::vector<std::string>{"general",
                                                          "personal_number",
                                                          "cobrand",
                                                          "identity",
                                                          "hostprofile",
                                                          "presence",
                                                          "audio",
                                                          "audio_method",
                                                          "video",
                                                          "vb_addon",
                                                          "viewer",
                                                          "connection",
                                                          "screen_sharing",
                                                          "meetingId",
                                                          "phone",
                                                          "shortcuts",
                                                          "permissions",
                                                          "feedback",
                                                          "postmeeting_popup",
                                                          "update"}));
    // The three tokens have no key here, not even an empty one. The same goes for the presence
    // password and the proxy password in the next two checks.
    EXPECT_EQ(keysOf(document["identity"]), (std::vector<std::string>{"version", "subscription_id", "managed"}));
    EXPECT_EQ(keysOf(document["presence"]),
              (std::vector<std::string>{"login", "recording", "server", "load_config", "settings"}));
    EXPECT_EQ(keysOf(document["connection"]), (std::vector<std::string>{"proxy_type", "host", "port", "proxy_login"}));
    // An empty history is left out and not written as an empty array; the shortcut list below
    // follows the same rule. The next test shows the history written once it holds something.
    EXPECT_EQ(keysOf(document["meetingId"]), std::vector<std::string>{"last"});
    EXPECT_EQ(keysOf(document["shortcuts"]), std::vector<std::string>{"enabled"});
    EXPECT_EQ(keysOf(document["presence"]["settings"]).size(), 8u);
    EXPECT_STREQ(document["general"]["log_level"].GetString(), "debug");
    // The version is stored as a string, not as a number.
    EXPECT_STREQ(document["identity"]["version"].GetString(), "4");
    EXPECT_FALSE(document["general"]["remember"].GetBool());
    EXPECT_EQ(document["update"]["check_timeout"].GetUint(), 3600000u);
    EXPECT_EQ(document["audio"]["custom_mic_volume"].GetUint(), 0u);
    // Full equality is possible here because the default record has no secrets to lose on the way.
    EXPECT_EQ(fromString(text), Preferences());
}

TEST(PreferencesDocumentTest, FilledRecordRoundTripsWithoutItsSecrets) {
    Preferences p;
    // Non-ASCII text, quotes, a backslash and a line break, to try the escaping in both
    // directions.
    p.general.name = "Zoë \"quoted\" \\ \n";
    p.identity.access_token = "at-secret";
    p.identity.refresh_token = "rt-secret";
    p.identity.ws_token = "ws-secret";
    p.presence.password = "pw-secret";
    p.connection.proxy_pass = "proxy-secret";
    // Edge values for the number kinds: -1 needs a signed port here, while the server port takes
    // the largest unsigned 32-bit value, 4294967295. The survey count 2147483648 is one more than
    // a signed 32-bit integer can hold.
    p.connection.port = -1;
    p.presence.server.port = 4294967295u;
    p.postmeeting_popup.last_survey_runs = 2147483648u;
    p.meetingId.add("111");
    p.meetingId.add("222");
    p.shortcuts.shortcuts = {{150, 46, 10}, {160, 18, 12}};
    p.video.effect.id = "blur";

    const std::string text = toString(p);
    // Every secret set above contains the word "secret", so one search covers all the values; the
    // other words cover the keys.
    for (const char* secret : {"secret", "password", "proxy_pass", "access_token", "refresh_token", "ws_token"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    rapidjson::Document document;
    document.Parse(text.c_str());
    ASSERT_TRUE(document["meetingId"]["history"].IsArray());
    // "222" was added last, and the newest id comes first.
    EXPECT_STREQ(document["meetingId"]["history"][0].GetString(), "222");

    // The text cannot give back what it leaves out, so the expected record is the original with
    // each secret emptied. Going through secretFields() ties this to the program's own list: a
    // secret left off that list would stay in the expectation and fail the comparison.
    Preferences expected = p;
    for (const auto& secret : secretFields()) secret.in(expected).clear();
    EXPECT_EQ(fromString(text), expected);
}

TEST(PreferencesDocumentTest, SecretKeysOfAnOlderDocumentAreReportedAndWin) {
    const DocumentRead read =
        readDocument(R"({"identity":{"access_token":"old","refresh_token":null},"presence":{"password":"pw"}})");
    ASSERT_FALSE(read.unreadable);
    EXPECT_EQ(read.prefs.identity.access_token, "old");
    EXPECT_EQ(read.prefs.presence.password, "pw");
    // One flag for each of the five secrets, set when the document held a value for it. Two keys
    // hold text, so two flags are set; the null refresh_token does not count as present.
    EXPECT_EQ(read.secretInDocument, (std::array<bool, 5>{true, false, false, true, false}));
}

TEST(PreferencesRecordTest, MeetingIdHistoryKeepsTheTenMostRecent) {
    Preferences::MeetingId ids;
    ids.history = {"a", "b", "c", "d"};
    // "c" is already in the list, so it moves to the front and is not added twice; the others keep
    // their order.
    ids.add("c");
    EXPECT_EQ(ids.history, (std::vector<std::string>{"c", "a", "b", "d"}));
    EXPECT_EQ(ids.last, "c");
    // Ten new ids push out the four old ones, which leaves "9" down to "0".
    for (int i = 0; i < 10; ++i) ids.add(std::to_string(i));
    EXPECT_EQ(ids.history.size(), 10u);
    EXPECT_EQ(ids.history.front(), "9");
    EXPECT_EQ(ids.history.back(), "0");
    // An empty id is treated like any other: it goes to the front and becomes the last one, and
    // "0" drops off the end, so "1" is now the oldest.
    ids.add("");
    EXPECT_EQ(ids.history.front(), "");
    EXPECT_EQ(ids.last, "");
    EXPECT_EQ(ids.history.back(), "1");

    // A longer list read from a document is trimmed only by the next addition, which drops one duplicate.
    ids.history = {"x", "y", "x", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Twelve entries go in. The first "x" is taken out, which leaves eleven, and the new "x" in
    // front makes twelve again. Trimming to ten then drops "8" and "9". The second "x" stays,
    // because only one match is removed.
    ids.add("x");
    EXPECT_EQ(ids.history, (std::vector<std::string>{"x", "y", "x", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST(PreferencesRecordTest, FullNameAndSameAccount) {
    Preferences::HostProfile host;
    // The separating space is put in even when one or both names are empty, so callers cannot test
    // for an empty result to find a missing name.
    EXPECT_EQ(host.getFullName(), " ");
    host.first_name = "Ann";
    EXPECT_EQ(host.getFullName(), "Ann ");

    // The first three values belong to the identity that is asked; only otherSubscription goes to
    // the one it is compared with.
    struct Case {
        const char* access;
        const char* refresh;
        const char* subscription;
        const char* otherSubscription;
        bool same;
    };
    // The first row is the only match: both own tokens are present and the subscription ids are
    // equal and not empty. Taking away either token breaks it. Two empty subscription ids do not
    // count as equal, so identities without one are never taken for the same account.
    const Case cases[] = {
        {"a", "r", "s1", "s1", true}, {"", "r", "s1", "s1", false},  {"a", "", "s1", "s1", false},
        {"a", "r", "", "", false},    {"a", "r", "s1", "s2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.access << "|" << c.refresh << "|" << c.subscription);
        Preferences::Identity mine;
        mine.access_token = c.access;
        mine.refresh_token = c.refresh;
        mine.subscription_id = c.subscription;
        Preferences::Identity other;
        // The other side has a different access token and no refresh token set, yet the first row
        // must match: its tokens play no part, only its subscription id does.
        other.access_token = "different";
        other.subscription_id = c.otherSubscription;
        EXPECT_EQ(mine.sameAccount(other), c.same);
    }
}

}  // namespace
}  // namespace Application
