/*
 * Checks configuration loading end to end against a local HTTP server, and checks the JSON reader
 * beneath it directly on strings. In the loading tests an answer is set, a loader is taken from an
 * UpdateManager, handlers are connected, and load is called; outcomes then arrive through
 * loadSignal while settle pumps the main loop. The record and the failure text are inspected only
 * after settle has returned. The reader tests need neither server nor loop: they hand fromString a
 * default or prefilled record and compare its result, the fields and the log. The last test covers
 * how UpdateManager stores an update request and how it is found globally.
 */
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

// A configuration server whose answer the test sets.
class WebConfigTest : public ::testing::Test {
protected:
    // The handler looks at the answer when a request comes in, not when the server is built, so a
    // test can change it between loads. It returns a copy made under the lock, which lets it run
    // on another thread than the test.
    WebConfigTest()
        : server([this](const HttpRequest&) {
              std::lock_guard<std::mutex> lock(mutex);
              return answer;
          }) {}

    // Takes effect for requests handled from now on. Tests that load repeatedly wait for the
    // previous outcome first, otherwise the earlier request could receive the later answer.
    void setAnswer(HttpResponse r) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = std::move(r);
    }
    // The order is base address, system version, build version, platform; the last three come back
    // in the query string that the first test compares.
    Update::WebConfig::Server serverFacts() const {
        // The base address carries no trailing slash.
        std::string base = server.url("");
        // The empty check has to come first, because back() on an empty string is undefined. With
        // the slash left on, the request path could start with two slashes instead of the expected
        // "/config".
        if (!base.empty() && base.back() == '/') base.pop_back();
        return {base, "Linux-6.1.0", "3.12.7001", "linux"};
    }
    // Pumps the main thread until the loader has signalled `count` outcomes.
    bool settle(const std::vector<bool>& outcomes, size_t count) {
        // The count is cumulative, since tests keep one vector across loads: after a second load
        // they wait for 2, as waiting for 1 would return at once. The steady clock keeps the bound
        // unaffected by changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 100000 && outcomes.size() < count; ++round) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // The connected handlers run inside this call on the test's own thread, which is why
            // the outcome vectors need no lock.
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The loop may also end by its round limit, so the count is compared once more. More
        // outcomes than asked for also pass here; tests that care compare the whole vector.
        return outcomes.size() >= count;
    }

    cvn::mainloop::TestMainLoop loop;
    std::mutex mutex;
    // An empty object is a readable reply that changes no field, so a test that sets no answer
    // still gets a successful load.
    HttpResponse answer = HttpResponse::ok("{}", "application/json");
    // Declared last on purpose: members are destroyed in reverse order, so the server goes before
    // the mutex and the answer that its handler uses.
    cvn::testing::HttpTestServer server;
};

TEST_F(WebConfigTest, SendsTheQueryAndReadsTheReply) {
    setAnswer(HttpResponse::ok(R"({"action":"alert","quorvex_url":"https://q.example/p","alert":{"caption":"C",)"
                               R"("buttons":[{"action":"cmd.exit","text":"Quit","is_default":true}]},)"
                               R"("voip":{"baseURLs":["https://b1","https://b2"],"gateway":["g1"]}})",
                               "application/json"));
    Update::UpdateManager updater(serverFacts());
    auto config = updater.makeWebConfig();
    std::vector<bool> outcomes;
    int starts = 0;
    config->loadStartSignal.connect([&] { ++starts; });
    config->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });

    // A fresh manager reports updates as not disabled, so the expected query has no
    // disable_update. The empty last argument makes the loader send the build version from the
    // server facts, 3.12.7001.
    config->load("join_meeting", updater.updateDisabled(), "");
    config->load("join_meeting", true, "");  // ignored while the first load runs
    EXPECT_TRUE(config->loading);
    ASSERT_TRUE(settle(outcomes, 1));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    // Two calls but one start: the ignored call emits no start signal, and the single request
    // below shows that it sends nothing either.
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(config->loading);
    const auto requests = server.requests();
    // Has to be an ASSERT, because the next checks index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Compared as a whole string, so the order of the parameters counts as well as their values.
    EXPECT_EQ(
        requests[0].target,
        "/config?system_version=Linux-6.1.0&build_version=3.12.7001&system_platform=linux&query_action=join_meeting");
    EXPECT_EQ(config->config.action, "alert");
    EXPECT_EQ(config->config.quorvex_url, "https://q.example/p");
    EXPECT_EQ(config->config.alert.caption, "C");
    ASSERT_EQ(config->config.alert.buttons.size(), 1u);
    EXPECT_TRUE(config->config.alert.buttons[0].is_default);
    EXPECT_EQ(config->config.voip.baseURLs, (std::vector<std::string>{"https://b1", "https://b2"}));

    // The next load works again; the marker and a given build version reach the query as they are.
    config->load("check_update", true, "1.2.3");
    // Waits for the second entry in the same vector; the first is still there from the load above.
    ASSERT_TRUE(settle(outcomes, 2));
    EXPECT_EQ(server.requests().back().target,
              "/config?disable_update=1&system_version=Linux-6.1.0&build_version=1.2.3&system_platform=linux&"
              "query_action=check_update");
}

// Each outcome also says why the load gave no configuration, for a person to read; a reply read whole says nothing.
TEST_F(WebConfigTest, FailedRequestKeepsTheRecordAndBadRepliesStillSignalTrue) {
    const std::string unread = "The configuration server's answer could not be read";
    // The signalled value tells whether the server answered with success, not whether the answer
    // could be read. A 200 with an unreadable body therefore signals true and carries its problem
    // in the failure text, while 404 and 503 signal false.
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool signalled;
        // With nullptr the log is not looked at; it does not claim that nothing was logged.
        const char* logged;
        std::string failure;
    };
    // Positions count from 0. In the trailing text row the object fills 0 to 18, the space is 19
    // and the x is 20. In the nested row, brackets 0 to 511 open the 512 permitted levels, so the
    // one at 512 is refused, long before the end of the 1048576 brackets.
    const Case cases[] = {
        {"read whole", 200, R"({"action":""})", true, nullptr, ""},
        {"not found", 404, R"({"action":"update"})", false, nullptr, "The server answered 404"},
        {"server error", 503, "", false, nullptr, "The server answered 503"},
        {"empty body", 200, "", true, "The document is empty. at position: 0", unread},
        {"trailing text", 200, R"({"action":"update"} x)", true,
         "The document root must not be followed by other values. at position: 20", unread},
        {"wrong type", 200, R"({"action":"update","quorvex_url":true})", true,
         "Config converting error: \"quorvex_url\" is not a string ", unread},
        {"nested arrays", 200, std::string(1 << 20, '['), true,
         "Config JSON parse error: nesting deeper than 512 levels at position: 512", unread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case and before the load, so a line logged by an earlier case
        // cannot satisfy this one.
        cvn::testing::LogCapture log;
        HttpResponse r = HttpResponse::ok(c.body, "application/json");
        // Set after the body, so the 404 case carries valid JSON: the status alone must decide
        // that the load failed.
        r.status = c.status;
        setAnswer(r);
        Update::UpdateManager updater(serverFacts());
        auto config = updater.makeWebConfig();
        // No body in the table gives quorvex_url a string, so the marker must survive all cases,
        // including the one that is read whole, where the key is simply absent.
        config->config.quorvex_url = "kept";
        EXPECT_FALSE(config->loadFailure.empty()) << "nothing is known before a load has ended";
        std::vector<bool> outcomes;
        // Already said when the outcome is signalled.
        std::string failureSignalled = "unset";
        // The text is copied inside the handler because reading it after settle would not show
        // whether it was set before or after the signal.
        config->loadSignal.connect([&](bool ok) {
            outcomes.push_back(ok);
            failureSignalled = config->loadFailure;
        });
        config->load("join_meeting", false, "");
        ASSERT_TRUE(settle(outcomes, 1));
        EXPECT_EQ(outcomes[0], c.signalled);
        EXPECT_EQ(failureSignalled, c.failure);
        EXPECT_EQ(config->config.quorvex_url, "kept");
        if (c.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
    }
}

// All replies are read into the same record. A field missing from a reply keeps its value and the
// voip lists grow, but the addon list is emptied before each reply is read.
TEST_F(WebConfigTest, EveryReplyStartsTheAddonListAfreshAndKeepsOtherFields) {
    Update::UpdateManager updater(serverFacts());
    auto config = updater.makeWebConfig();
    std::vector<bool> outcomes;
    config->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });
    // With no matching addon the lookup gives a record with an empty id, which is how a caller can
    // tell that there is none.
    EXPECT_TRUE(config->videoEffectsAddonDetails().id.empty());

    setAnswer(
        HttpResponse::ok(R"({"url":"https://ph","voip":{"gateway":["g"]},"addons":[{"id":"other"},)"
                         R"({"id":"video_effects","installer":"first"},{"id":"video_effects","installer":"second"}]})",
                         "application/json"));
    config->load("check_update", false, "");
    ASSERT_TRUE(settle(outcomes, 1));
    // Of the three entries, "other" is passed over by its id and the first "video_effects" wins
    // over the second.
    EXPECT_EQ(config->videoEffectsAddonDetails().installer, "first");

    setAnswer(HttpResponse::ok(R"({"voip":{"gateway":["h"]},"addons":[{"id":"video_effects","installer":"third"}]})",
                               "application/json"));
    config->load("check_update", false, "");
    ASSERT_TRUE(settle(outcomes, 2));
    EXPECT_EQ(config->config.url, "https://ph");
    // "h" is added behind the "g" of the first reply, unlike the addons below, where the three
    // earlier entries have made way for one.
    EXPECT_EQ(config->config.voip.gateway, (std::vector<std::string>{"g", "h"}));
    ASSERT_EQ(config->config.addons.size(), 1u);
    EXPECT_EQ(config->videoEffectsAddonDetails().installer, "third");

    // A reply that is not JSON still empties the list; a failed request keeps it.
    setAnswer(HttpResponse::ok("not json", "application/json"));
    config->load("check_update", false, "");
    ASSERT_TRUE(settle(outcomes, 3));
    // The list is emptied before the parsing, so a reply that fails to parse leaves it empty,
    // while url still holds the value from the first reply.
    EXPECT_TRUE(config->config.addons.empty());
    EXPECT_EQ(config->config.url, "https://ph");
}

TEST_F(WebConfigTest, WithoutServerTheLoadFailsLaterAndOnlyOnce) {
    // An empty base address is what counts as having no server; the other facts are filled in to
    // show that they make no difference.
    Update::UpdateManager updater({"", "Linux-6.1.0", "3.12.7001", "linux"});
    auto config = updater.makeWebConfig();
    std::vector<bool> outcomes;
    config->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });
    config->load("join_meeting", false, "");
    // A handler connected right after the call still hears the outcome.
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(settle(outcomes, 1));
    // One more pump after the outcome: a second signal still waiting in the loop would turn the
    // vector into two entries and fail the comparison below.
    loop.runPending();
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    EXPECT_FALSE(config->loading);
    EXPECT_EQ(config->loadFailure, "No configuration server is set");
    // The fixture's server is running, so an empty request list shows that the load ended without
    // contacting it.
    EXPECT_TRUE(server.requests().empty());
}

// A server that is gone: the failure is what the connection said, never empty.
TEST_F(WebConfigTest, AServerThatIsGoneGivesTheConnectionsFailure) {
    Update::WebConfig::Server facts = serverFacts();
    {
        // The address is taken while this server is alive, and the server is destroyed at the end
        // of the block. The load below thus goes to a well-formed address where the server no
        // longer answers.
        cvn::testing::HttpTestServer gone(
            [](const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); });
        facts.baseAddress = gone.url("");
        if (!facts.baseAddress.empty() && facts.baseAddress.back() == '/') facts.baseAddress.pop_back();
    }
    Update::UpdateManager updater(facts);
    auto config = updater.makeWebConfig();
    std::vector<bool> outcomes;
    config->loadSignal.connect([&](bool ok) { outcomes.push_back(ok); });
    config->load("check_update", false, "");
    ASSERT_TRUE(settle(outcomes, 1));
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    // The wording comes from the connection and may differ between systems, so the checks only
    // demand that there is a text and that it is not the one for a loader that has not loaded yet.
    EXPECT_FALSE(config->loadFailure.empty());
    EXPECT_NE(config->loadFailure, "No configuration has been loaded yet");
}

TEST_F(WebConfigTest, LoaderReleasedDuringItsRequestReportsNothing) {
    // Answers that arrive before, while and after the loader goes.
    for (int delayMs : {0, 20, 200}) {
        SCOPED_TRACE(delayMs);
        HttpResponse late = HttpResponse::ok(R"({"action":"update"})", "application/json");
        late.delay = std::chrono::milliseconds(delayMs);
        setAnswer(late);
        // The server belongs to the fixture and its list grows over all three rounds, so the wait
        // further down is for one request more than this count.
        const size_t before = server.requests().size();
        Update::UpdateManager updater(serverFacts());
        auto config = updater.makeWebConfig();
        // The handler shares ownership of the vector, so a late signal still writes to live
        // memory. It must not capture config: the loader would then hold itself through its own
        // signal and weak would never expire.
        auto outcomes = std::make_shared<std::vector<bool>>();
        config->loadSignal.connect([outcomes](bool ok) { outcomes->push_back(ok); });
        config->load("join_meeting", false, "");
        // The request must have reached the server before the loader is released; otherwise the
        // release could come before anything was sent.
        ASSERT_TRUE(server.waitForRequests(before + 1));
        std::weak_ptr<Update::WebConfig> weak = config;
        // Drops the test's own share; weak then shows whether something else still keeps the
        // loader alive.
        config.reset();
        // A completion already queued keeps the loader until it has run; nothing else does.
        for (int round = 0; round < 50; ++round) {
            loop.runPending();
            // Fifty rounds of at least 2 ms give about 100 ms. That is enough for the answers
            // delayed by 0 and 20 ms, while the one delayed by 200 ms is normally still
            // outstanding when weak is checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(weak.expired());
        // Zero or one is accepted, since a completion that was queued before the release may still
        // signal once.
        EXPECT_LE(outcomes->size(), 1u);
    }
}

TEST_F(WebConfigTest, ReaderTakesStrictTypesInPlace) {
    struct Case {
        const char* json;
        bool ok;
        const char* action;
        const char* quorvex;
        // Includes the one entry put into the list beforehand, so 1 means that nothing was added.
        size_t baseURLs;
    };
    // Fields read before a failure stay: with quorvex_url 1.5 the action "a" and the address "x"
    // are already taken, giving 2 entries. An object in place of a list is skipped without
    // failing, so "q" is still read before "alert" is refused. The unclosed document fails in the
    // parser, before any field is touched. Text is cut at an embedded zero character, leaving "u".
    const Case cases[] = {
        {"{}", true, "old", "oldq", 1},
        {"null", true, "old", "oldq", 1},
        {R"({"action":"update","action":"alert"})", true, "update", "oldq", 1},  // the first key counts
        {R"({"action":12,"quorvex_url":null})", true, "12", "oldq", 1},
        {R"({"action":-1})", false, "old", "oldq", 1},
        {R"({"action":"a","voip":{"baseURLs":["x"]},"quorvex_url":1.5})", false, "a", "oldq", 2},
        {R"({"voip":{"baseURLs":{}},"quorvex_url":"q","alert":"text"})", false, "old", "q", 1},
        {R"({"action":"u\u0000pdate"})", true, "u", "oldq", 1},
        {"[1,2]", false, "old", "oldq", 1},
        {"true", true, "old", "oldq", 1},
        {"{\"action\":\"x\"", false, "old", "oldq", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Update::Config config;
        config.action = "old";
        config.quorvex_url = "oldq";
        config.voip.baseURLs = {"first"};
        EXPECT_EQ(Update::WebConfig::fromString(c.json, config), c.ok);
        EXPECT_EQ(config.action, c.action);
        EXPECT_EQ(config.quorvex_url, c.quorvex);
        EXPECT_EQ(config.voip.baseURLs.size(), c.baseURLs);
    }
}

// One document touches the record's nested parts and lists, with an unknown key that must be
// passed over and null elements in both lists of records.
TEST(WebConfigReaderTest, ReadsEveryPathOfTheDocument) {
    const char* json = R"({"action":"update","request":"r","changelog_dir":"https://c.example/log","url":"https://ph",
        "quorvex_url":"https://q","voip":{"baseURLs":["b"],"gateway":["g1","g2"]},
        "package":{"force":1,"hash":"abc","installer":"corvana.deb","installer_url":"https://d/corvana.deb",
                   "min_version":"3.0.0","version":"3.13.0"},
        "outlook":{"version":{"force":"true","value":"2.0.0"}},
        "addons":[{"client_min_version":"3.1.0","id":"video_effects","images":"https://d/vb.zip",
                   "installer":"ve.pkg","installer_url":"https://d/ve.pkg","version":{"force":"true","value":"1.2.0"}},
                  null],
        "alert":{"caption":"C","text":"T","local_flag":false,"buttons":[{"action":"cmd.exit","text":"Quit"},null]},
        "recording":{"base_url":"https://rec","player_url":"https://play"},
        "server":{"host":"chat.example","port":8443,"ssl_domain":"example","url":"wss://chat"},
        "unknown":{"x":1}})";
    Update::Config c;
    ASSERT_TRUE(Update::WebConfig::fromString(json, c));
    EXPECT_EQ(c.action, "update");
    EXPECT_EQ(c.request, "r");
    EXPECT_EQ(c.changelog_dir, "https://c.example/log");
    EXPECT_EQ(c.url, "https://ph");
    EXPECT_EQ(c.quorvex_url, "https://q");
    EXPECT_EQ(c.voip.gateway, (std::vector<std::string>{"g1", "g2"}));
    // The document holds the number 1, but the field is text, so it arrives as "1"; the port
    // further down is a numeric field and stays a number.
    EXPECT_EQ(c.package.force, "1");
    EXPECT_EQ(c.package.hash, "abc");
    EXPECT_EQ(c.package.installer, "corvana.deb");
    EXPECT_EQ(c.package.installer_url, "https://d/corvana.deb");
    EXPECT_EQ(c.package.min_version, "3.0.0");
    EXPECT_EQ(c.package.version, "3.13.0");
    EXPECT_EQ(c.outlook.version.force, "true");
    EXPECT_EQ(c.outlook.version.value, "2.0.0");
    ASSERT_EQ(c.addons.size(), 2u);
    EXPECT_EQ(c.addons[0].client_min_version, "3.1.0");
    EXPECT_EQ(c.addons[0].images, "https://d/vb.zip");
    EXPECT_EQ(c.addons[0].installer, "ve.pkg");
    EXPECT_EQ(c.addons[0].installer_url, "https://d/ve.pkg");
    EXPECT_EQ(c.addons[0].version.value, "1.2.0");
    EXPECT_TRUE(c.addons[1].id.empty());  // a null element appends a default entry
    EXPECT_EQ(c.alert.text, "T");
    EXPECT_TRUE(c.alert.local_flag);  // never taken from the document
    // As with the addons, the null element counts as an entry, so there are two buttons, and the
    // second has default values.
    ASSERT_EQ(c.alert.buttons.size(), 2u);
    EXPECT_FALSE(c.alert.buttons[1].is_default);
    EXPECT_EQ(c.recording.base_url, "https://rec");
    EXPECT_EQ(c.recording.player_url, "https://play");
    EXPECT_EQ(c.server.host, "chat.example");
    EXPECT_EQ(c.server.port, 8443u);
    EXPECT_EQ(c.server.ssl_domain, "example");
    EXPECT_EQ(c.server.url, "wss://chat");
}

TEST(WebConfigReaderTest, ConvertsByFieldTypeAndNamesTheFailingKey) {
    struct Case {
        const char* json;
        const char* error;  // nullptr: read completely
    };
    // A port must be a whole number from 0 to 4294967295, and 4294967296 is one too many. A text
    // field also takes whole numbers up to 18446744073709551615, but no fractions, exponents or
    // booleans. Null leaves a field as it is, and a value that is not a list is skipped where a
    // list is expected. Errors in a list element carry the key of the list, and the document root
    // has an empty key.
    const Case cases[] = {
        {R"({"server":{"port":8443}})", nullptr},
        {R"({"server":{"port":4294967295}})", nullptr},
        {R"({"server":{"port":null}})", nullptr},
        {R"({"server":{"port":4294967296}})", R"("port" is wrong type)"},
        {R"({"server":{"port":-1}})", R"("port" is wrong type)"},
        {R"({"server":{"port":80.5}})", R"("port" is wrong type)"},
        {R"({"server":{"port":"443"}})", R"("port" is wrong type)"},
        {R"({"package":{"force":18446744073709551615}})", nullptr},
        {R"({"package":{"force":18446744073709551616}})", R"("force" is not a string )"},
        {R"({"package":{"force":true}})", R"("force" is not a string )"},
        {R"({"package":{"hash":1e3}})", R"("hash" is not a string )"},
        {R"({"voip":{"gateway":[null,"g"]}})", nullptr},
        {R"({"voip":{"gateway":[1,{}]}})", R"("gateway" is not a string )"},
        {R"({"alert":{"buttons":[{"is_default":"true"}]}})", R"("is_default" is wrong type)"},
        {R"({"alert":{"buttons":[{"is_default":null}]}})", nullptr},
        {R"({"addons":{},"alert":{"buttons":null}})", nullptr},
        {R"({"package":true,"outlook":false,"recording":null})", nullptr},
        // Where a record is expected, a value other than an object, null or a boolean is refused by its key.
        {R"({"package":"p"})", R"("package" is wrong type)"},
        {R"({"voip":[]})", R"("voip" is wrong type)"},
        {R"({"outlook":{"version":1}})", R"("version" is wrong type)"},
        {R"({"addons":[{"version":"1.0.0"}]})", R"("version" is wrong type)"},
        {R"({"addons":[1]})", R"("addons" is wrong type)"},
        {R"({"alert":{"buttons":["ok"]}})", R"("buttons" is wrong type)"},
        {R"({"server":0})", R"("server" is wrong type)"},
        {R"("text")", R"("" is wrong type)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The logger folds identical lines in a row; a line of the row's own keeps each failure visible.
        LOGF(Log::DBG, "[test] reading %s", c.json);
        // Opened after the row's own line and before the reading, so a matching error comes from
        // this row.
        cvn::testing::LogCapture log;
        Update::Config config;
        EXPECT_EQ(Update::WebConfig::fromString(c.json, config), c.error == nullptr);
        if (c.error) {
            // The key is named without its path: a bad version inside an addon is reported just as
            // "version".
            EXPECT_TRUE(log.contains(Log::FLT, std::string("Config converting error: ") + c.error));
        }
    }
}

TEST(WebConfigReaderTest, FailureKeepsWhatWasReadBeforeItInVisitingOrder) {
    // Fields are visited in the reader's own order, not in that of the text. Here action is read,
    // then request fails because an object is not a string, so url keeps "old" although it stands
    // first in the document.
    Update::Config c;
    c.url = "old";
    c.quorvex_url = "oldq";
    // "voip" and the first gateway come before the failing element; "url" is visited after "request".
    ASSERT_FALSE(Update::WebConfig::fromString(
        R"({"url":"new","voip":{"gateway":["g",false]},"action":"a","request":{},"quorvex_url":"q"})", c));
    EXPECT_EQ(c.action, "a");
    EXPECT_EQ(c.url, "old");
    EXPECT_EQ(c.quorvex_url, "oldq");
    EXPECT_TRUE(c.voip.gateway.empty());

    Update::Config d;
    ASSERT_FALSE(Update::WebConfig::fromString(R"({"voip":{"gateway":["g",false]},"quorvex_url":"q"})", d));
    // Elements are appended one at a time, so "g" is already in the list when false is refused;
    // quorvex_url is visited after voip and is never reached.
    EXPECT_EQ(d.voip.gateway, std::vector<std::string>{"g"});
    EXPECT_TRUE(d.quorvex_url.empty());

    // A second reading appends to the lists.
    Update::Config twice;
    // The reader itself does not empty lists. The fresh addon list seen after each load comes from
    // the loader, so code that calls fromString twice on one record gets the entries twice.
    const char* doc = R"({"voip":{"baseURLs":["b"]},"addons":[{"id":"a"}]})";
    ASSERT_TRUE(Update::WebConfig::fromString(doc, twice));
    ASSERT_TRUE(Update::WebConfig::fromString(doc, twice));
    EXPECT_EQ(twice.voip.baseURLs.size(), 2u);
    EXPECT_EQ(twice.addons.size(), 2u);
}

TEST(UpdateManagerTest, KeepsTheUpdateRequestAndRunsNothingBeforeTheNextBeat) {
    cvn::mainloop::TestMainLoop loop;
    // Empty server facts are enough, as no configuration is loaded here.
    auto updater = std::make_shared<Update::UpdateManager>(Update::WebConfig::Server{});
    Update::setUpdater(updater);
    EXPECT_EQ(Update::getUpdater(), updater);
    EXPECT_FALSE(updater->updateDisabled());
    Update::Config config;
    config.action = "update";
    updater->update({"--join", "123"}, config);
    EXPECT_TRUE(updater->updateRequested());
    EXPECT_EQ(updater->requestedArguments(), (std::vector<std::string>{"--join", "123"}));
    ASSERT_TRUE(updater->requestedConfig());
    EXPECT_EQ(updater->requestedConfig()->action, "update");
    // A result of 0 means that the loop ran nothing: update() has stored the arguments and the
    // configuration but queued no work for an immediate run.
    EXPECT_EQ(loop.runPending(), 0u);
    // The global access does not keep the manager alive. Once the owner lets go, getUpdater gives
    // null, so the shared pointer must be held for as long as the updater is needed.
    updater.reset();
    EXPECT_FALSE(Update::getUpdater());
}

}  // namespace
