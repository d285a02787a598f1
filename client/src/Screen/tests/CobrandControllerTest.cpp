/*
 * Drives a CobrandController from a site name to an unpacked style sheet, against a local TLS
 * server and a scratch folder. Each test registers answers by request target, makes a controller,
 * starts it or sets its site, then pumps the loop until no task is active. Results are read from
 * four places: the server's request list, the files on disk, the stored description and the fake
 * UI host's call log. Those outlive a controller, so making a second one within a test acts like a
 * restart with the earlier state still there.
 */
#include "Screen/Cobrand/CobrandController.h"

#include "RemoteFile/Requests/RawRequestLoader.h"
#include "async/TaskList.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "Composition/Composition.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using Screen::CobrandController;

// A zip archive of the entries, in order, written with minizip.
std::string makeZip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path path = scratch / "made.zip";
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        // The name goes into the archive exactly as given, which lets a test build entries such as
        // "../../evil.css" or an absolute path.
        zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The temporary archive lies in the scratch root, where outsideData() would report it, so it
    // must be gone before a test checks for stray files.
    fs::remove(path);
    return bytes;
}

// The configuration server speaks TLS, as the hosted one does; this process trusts its test CA.
cvn::testing::HttpChannelFactory trustedChannels() {
    // Built once per process and deliberately never deleted, so every fixture's server shares one
    // CA and one certificate. The CA has to exist before the certificate, which it issues.
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    static const cvn::testing::TestCertificate* certificate =
        new cvn::testing::TestCertificate(pki->issue({"127.0.0.1"}));
    return cvn::testing::tlsHttpChannels(*certificate);
}

// A file that can't be opened reads as an empty string, so a missing file and an empty one look
// the same here; tests that care about absence ask fs::exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Members are destroyed in reverse order of declaration, and the order below relies on that: the
// controller goes first, and the server goes before the answers and the lock its handler uses.
class CobrandControllerTest : public ::testing::Test {
protected:
    CobrandControllerTest()
        : server(
              [this](const HttpRequest& r) {
                  std::lock_guard<std::mutex> guard(lock);
                  // The match is on the whole target, query included: "/cobrand?cobrand=acme"
                  // finds its answer, while the same path with another site name gets the 404
                  // below.
                  auto it = answers.find(r.target);
                  if (it != answers.end()) return it->second;
                  HttpResponse missing = HttpResponse::ok("no");
                  missing.status = 404;
                  return missing;
              },
              trustedChannels()) {
        // mkdtemp writes the generated name over the X characters, so the pattern must be a
        // writable array and not a string literal. Each test gets its own folder.
        char pattern[] = "/tmp/cvn_cobrand_XXXXXX";
        root = ::mkdtemp(pattern);
        data = root / "data";
        fs::create_directories(data);
        uiHost = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
        registry.set(&Application::Registry::uiHost, uiHost);
        // The accessors read the fixture's fields when they are called, so a test can change the
        // configured site or the stored description between runs.
        services.configuredSite = [this] { return configured; };
        services.storedCobrand = [this] { return stored; };
        // Saving replaces both the description and the configured site; the counter lets a test
        // tell a save of equal values from no save at all.
        services.storeCobrand = [this](const web::Cobrand& c, const std::string& site) {
            stored = c;
            configured = site;
            ++saves;
        };
        services.dataFolder = [this] { return data; };
        services.container = [this] { return &loader; };
        services.configurationBaseUrl = server.url("/");
        // The base address is kept without its trailing slash, because the expected request
        // targets start with exactly one: "/cobrand?cobrand=acme".
        services.configurationBaseUrl.pop_back();
    }
    ~CobrandControllerTest() override {
        // Pending tasks are dropped while the loader, the server and the folders they may use
        // still exist; only then is the scratch root deleted. The error code keeps a failed
        // removal from throwing out of the destructor.
        async::force_clear();
        registry.restore();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Replaces an earlier answer for the same target. The lock is needed because the server's
    // handler may be reading the map.
    void answer(const std::string& target, HttpResponse response) {
        std::lock_guard<std::mutex> guard(lock);
        answers[target] = std::move(response);
    }
    // The description of "acme", whose package is served at /pkg/acme.zip.
    void describe(const std::string& id, const std::string& version,
                  const std::vector<std::pair<std::string, std::string>>& package) {
        // The id and version are pasted into the JSON without escaping, so they must not contain
        // quotes or backslashes.
        answer("/cobrand?cobrand=acme",
               HttpResponse::ok(R"({"cobrand":{"id":")" + id + R"(","login":true,"resources":")" +
                                    server.url("/pkg/acme.zip") + R"(","sso":false,"title":"Acme","version":")" +
                                    version + R"(","web_site":"https://acme.example"}})",
                                "application/json"));
        answer("/pkg/acme.zip", HttpResponse::ok(makeZip(root, package), "application/zip"));
    }
    // The fixture keeps the newest controller and drops its reference to the one before; files,
    // stored values and counters carry over.
    std::shared_ptr<CobrandController> make() {
        controller = std::make_shared<CobrandController>(services);
        return controller;
    }
    // Pumps the main loop and the async tasks by turns, at least once, until no task is active.
    // False means the time bound passed, so callers assert on it before looking at any result.
    bool runTasks() {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        do {
            loop.runPending();
            async::heartbit();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (async::active_tasks() > 0);
        return true;
    }
    // Counts over the fixture's whole life, not per controller: two successful starts in one test
    // give 2.
    int styleChanges() const {
        int n = 0;
        for (const auto& call : hostLog.calls())
            if (call == "uihost.sendDataChangedEvent cobrand-style-change") ++n;
        return n;
    }
    // Targets in the order the server lists its requests, accumulated over all controllers of the
    // test.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.target);
        return out;
    }
    // Every file under the scratch root, but the data folder's own content.
    std::vector<fs::path> outsideData() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string p = e.path().string();
            // Skips paths that begin with the data folder's path, the folder itself included. With
            // root R, "R/data/acme.zip" is skipped and "R/evil.css" is reported.
            if (p.rfind(data.string(), 0) != 0) out.push_back(e.path());
        }
        return out;
    }

    cvn::mainloop::TestMainLoop loop;
    std::mutex lock;
    std::map<std::string, HttpResponse> answers;  // Guarded by lock.
    cvn::testing::HttpTestServer server;
    RemoteFile::RawRequestLoader loader;
    fs::path root;
    fs::path data;
    std::string configured;
    web::Cobrand stored;
    int saves = 0;
    cvn::testing::CallLog hostLog;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost;
    cvn::testing::ScopedRegistry registry;
    Screen::CobrandServices services;
    std::shared_ptr<CobrandController> controller;
};

TEST_F(CobrandControllerTest, FreshDownloadMakesTheStyleReady) {
    // "img/" with no data is a directory entry; the logo after it checks that nested files are
    // unpacked too.
    describe("7", "3", {{"style.css", "cobrand { color: red }"}, {"img/", ""}, {"img/logo.png", "png"}});
    configured = "acme";
    make()->start();
    ASSERT_TRUE(runTasks());
    EXPECT_EQ(targets(), (std::vector<std::string>{"/cobrand?cobrand=acme", "/pkg/acme.zip"}));
    const fs::path style = data / "resources" / "cobrand" / "acme" / "style.css";
    EXPECT_EQ(controller->getStyle(), style.string());
    EXPECT_EQ(slurp(style), "cobrand { color: red }");
    EXPECT_EQ(slurp(data / "resources" / "cobrand" / "acme" / "img" / "logo.png"), "png");
    EXPECT_FALSE(fs::exists(data / "acme.zip")) << "the package is removed once unpacked";
    EXPECT_EQ(styleChanges(), 1);
    EXPECT_EQ(stored.id, "7");
    EXPECT_EQ(stored.version, "3");
    EXPECT_TRUE(stored.login);
    EXPECT_EQ(stored.web_site, "https://acme.example");
    EXPECT_EQ(configured, "acme");
}

TEST_F(CobrandControllerTest, KnownVersionUsesTheLocalStyleOnlyWhenItIsThere) {
    describe("7", "3", {{"style.css", "new"}});
    // The same id and version as the server describes, so the style sheet's presence on disk alone
    // decides whether the package is fetched.
    stored.id = "7";
    stored.version = "3";
    const fs::path style = data / "resources" / "cobrand" / "acme" / "style.css";
    fs::create_directories(style.parent_path());
    std::ofstream(style) << "old";
    configured = "acme";
    {
        cvn::testing::LogCapture log;
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_EQ(targets(), std::vector<std::string>{"/cobrand?cobrand=acme"}) << "nothing downloaded";
        EXPECT_EQ(slurp(style), "old");
        EXPECT_EQ(controller->getStyle(), style.string());
        EXPECT_EQ(styleChanges(), 1);
        EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] use local resourses "));
        EXPECT_EQ(saves, 0);
    }
    fs::remove(style);
    make()->start();
    ASSERT_TRUE(runTasks());
    // One request from the first start plus two from this one, the description and the package.
    EXPECT_EQ(targets().size(), 3u) << "the style sheet is missing: downloaded again";
    EXPECT_EQ(slurp(style), "new");
    EXPECT_EQ(styleChanges(), 2);
}

TEST_F(CobrandControllerTest, FailuresKeepTheStyleAndTellNoPage) {
    struct Case {
        const char* name;
        std::string answer;  // the description's text; the package serves a valid zip with style.css
        const char* logged;
        bool saved;
    };
    // "PKG/" is replaced by the test server's package address, whose port is known only at run
    // time. "PKG/none.zip" has no answer and so gets a 404. A description that parses only in part
    // is still saved, while text that isn't JSON is not.
    const Case cases[] = {
        {"login as text", R"({"cobrand":{"id":"7","login":"yes","resources":"https://x/p.zip"}})",
         "[cobrand] package request failed with acme", true},
        {"no resources", R"({"cobrand":{"id":"7","version":"1"}})", "[cobrand] package request failed with acme", true},
        {"not json", "<html>", "[cobrand] parse answer failed <html>", false},
        {"package name dot-dot", R"({"cobrand":{"id":"8","resources":"https://127.0.0.1:1/a/.."}})",
         "[cobrand] package request failed with acme", true},
        {"package name empty", R"({"cobrand":{"id":"8","resources":"https://127.0.0.1:1/a/"}})",
         "[cobrand] package request failed with acme", true},
        {"not a web address", R"({"cobrand":{"id":"8","resources":"file:///etc/p.zip"}})",
         "[cobrand] package request failed with acme", true},
        {"package missing", R"({"cobrand":{"id":"8","resources":"PKG/none.zip"}})", "[cobrand] package unzip failed",
         true},
        {"package without style", R"({"cobrand":{"id":"8","resources":"PKG/bare.zip"}})",
         "[cobrand] task end, resource ready 0", true},
    };
    answer("/pkg/bare.zip", HttpResponse::ok(makeZip(root, {{"readme.txt", "x"}})));
    configured = "acme";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.answer;
        const size_t at = text.find("PKG/");
        if (at != std::string::npos) text.replace(at, 4, server.url("/pkg/"));
        answer("/cobrand?cobrand=acme", HttpResponse::ok(text, "application/json"));
        // The counter runs on over the cases, so it is cleared to show whether this case saved.
        saves = 0;
        cvn::testing::LogCapture log;
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_TRUE(log.contains(Log::EVT, c.logged));
        EXPECT_EQ(saves > 0, c.saved);
        EXPECT_EQ(controller->getStyle(), "");
        EXPECT_EQ(styleChanges(), 0);
        EXPECT_TRUE(outsideData().empty());
    }
    cvn::testing::LogCapture log;
    // The last case described id "8", so finding "7" afterwards shows that this run stored the id
    // although "login" had the wrong type.
    answer("/cobrand?cobrand=acme", HttpResponse::ok(cases[0].answer, "application/json"));
    make()->start();
    ASSERT_TRUE(runTasks());
    EXPECT_TRUE(log.contains(Log::FLT, "JSON converting error: \"login\" is wrong type"));
    EXPECT_EQ(stored.id, "7") << "what was read before the bad member stays";
}

TEST_F(CobrandControllerTest, PlainOrOversizedPackagesLeaveTheDefaultStyle) {
    // 4 * 1048576 + 1 = 4194305 bytes, one past the cap of 4194304. Repeated spaces compress well,
    // so the archive itself stays small and only its inflated size is too large.
    const std::string oversized((size_t(4) << 20) + 1, ' ');
    configured = "acme";
    {
        SCOPED_TRACE("a package over plain HTTP is never fetched");
        cvn::testing::HttpTestServer plain([&](const HttpRequest&) {
            return HttpResponse::ok(makeZip(root, {{"style.css", "evil"}}), "application/zip");
        });
        answer("/cobrand?cobrand=acme",
               HttpResponse::ok(R"({"cobrand":{"id":"7","resources":")" + plain.url("/pkg/acme.zip") + R"("}})",
                                "application/json"));
        cvn::testing::LogCapture log;
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] package request failed with acme"));
        EXPECT_TRUE(plain.requests().empty());
        EXPECT_EQ(controller->getStyle(), "");
        EXPECT_EQ(styleChanges(), 0);
    }
    {
        SCOPED_TRACE("a package that inflates past the cap is refused and removed");
        // The style sheet comes first and is small enough by itself, so its absence at the end
        // shows that a refused package leaves no usable part behind.
        describe("8", "1", {{"style.css", "cobrand { color: red }"}, {"filler.css", oversized}});
        cvn::testing::LogCapture log;
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_TRUE(log.contains(Log::FLT, "[ZipLib] refused package: more than 4194304 bytes uncompressed"));
        EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] package unzip failed"));
        EXPECT_EQ(controller->getStyle(), "");
        EXPECT_EQ(styleChanges(), 0);
        EXPECT_FALSE(fs::exists(data / "resources" / "cobrand" / "acme" / "style.css"));
    }
    {
        SCOPED_TRACE("the next start downloads again rather than trust what is left");
        // Same id and version as the refused package: a matching version without a style sheet on
        // disk must not count as already installed.
        describe("8", "1", {{"style.css", "cobrand { color: blue }"}});
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_EQ(slurp(data / "resources" / "cobrand" / "acme" / "style.css"), "cobrand { color: blue }");
        EXPECT_EQ(styleChanges(), 1);
    }
}

TEST_F(CobrandControllerTest, BadSiteNamesAreRefusedBeforeAnyRequest) {
    // The site name becomes a folder name under the data folder, so empty names, dot names and
    // names with either kind of slash are refused.
    const char* names[] = {"", ".", "..", "a/b", "../x", "a\\b"};
    make();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        controller->setOriginalSite(name);
        ASSERT_TRUE(runTasks());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_EQ(styleChanges(), 0);
}

TEST_F(CobrandControllerTest, EscapingEntriesWriteNothingOutside) {
    // Unpacking happens in data/resources/cobrand/acme. From there "../../evil.css" and
    // "img/../../../evil.css" both resolve to data/resources/evil.css. The first package also
    // holds a valid style sheet, which must not make the style ready.
    const std::vector<std::pair<std::string, std::string>> packages[] = {
        {{"style.css", "ok"}, {"../../evil.css", "x"}},
        {{"/tmp/abs-evil.css", "x"}},
        {{"img/../../../evil.css", "x"}},
    };
    configured = "acme";
    for (const auto& package : packages) {
        SCOPED_TRACE(package.back().first);
        describe("9", "1", package);
        // All the packages share one id and version, so the stored description is cleared to make
        // each start a first one.
        stored = {};
        cvn::testing::LogCapture log;
        make()->start();
        ASSERT_TRUE(runTasks());
        EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] package unzip failed"));
        EXPECT_TRUE(outsideData().empty());
        // This path lies inside the data folder, where outsideData() doesn't look, and the
        // absolute one lies outside the scratch root, so both need a check of their own.
        EXPECT_FALSE(fs::exists(data / "resources" / "evil.css"));
        EXPECT_FALSE(fs::exists("/tmp/abs-evil.css"));
        EXPECT_EQ(styleChanges(), 0);
    }
}

TEST_F(CobrandControllerTest, SiteChangesAndConfiguration) {
    describe("7", "3", {{"style.css", "s"}});
    make();
    controller->start();
    ASSERT_TRUE(runTasks());
    EXPECT_TRUE(server.requests().empty()) << "no configured site";
    // "main" causes no request, just like having no configured site.
    controller->setOriginalSite("main");
    ASSERT_TRUE(runTasks());
    EXPECT_TRUE(server.requests().empty());
    controller->setOriginalSite("acme");
    ASSERT_TRUE(runTasks());
    EXPECT_EQ(server.requests().size(), 2u);
    controller->setOriginalSite("acme");
    ASSERT_TRUE(runTasks());
    EXPECT_EQ(server.requests().size(), 2u) << "the current site again";

    // Cleared before make(), because the new controller receives the services at construction.
    services.configurationBaseUrl.clear();
    configured = "acme";
    cvn::testing::LogCapture log;
    make()->start();
    ASSERT_TRUE(runTasks());
    EXPECT_EQ(server.requests().size(), 2u) << "no configuration server: no request";
    EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] initial request failed with brand acme"));
}

TEST_F(CobrandControllerTest, SiteNameIsEncodedAsQueryValue) {
    make()->setOriginalSite("a b&c=d");
    ASSERT_TRUE(runTasks());
    ASSERT_EQ(server.requests().size(), 1u);
    // Space, "&" and "=" become %20, %26 and %3D; left raw, "&" would end the value and start a
    // second parameter. The target has no answer, so the 404 stops the run after one request.
    EXPECT_EQ(server.requests()[0].target, "/cobrand?cobrand=a%20b%26c%3Dd");
}

TEST_F(CobrandControllerTest, SecondRunForTheSameAddressIsRefusedWhileLoading) {
    HttpResponse late = HttpResponse::ok(R"({"cobrand":{}})");
    // The delay keeps the first request unanswered while process() is called right after start().
    // The late description names no package, so a single request in total means the second run
    // sent none.
    late.delay = std::chrono::milliseconds(300);
    answer("/cobrand?cobrand=acme", late);
    cvn::testing::LogCapture log;
    configured = "acme";
    make()->start();
    controller->process();
    ASSERT_TRUE(runTasks());
    EXPECT_TRUE(log.contains(Log::EVT, "[cobrand] initial request failed with brand acme"));
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
