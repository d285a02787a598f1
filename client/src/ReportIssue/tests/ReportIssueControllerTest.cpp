/*
 * Runs the controller and its tasks against a local fake issue server, with real files in a
 * temporary directory. Each test prepares files, services and queued answers, calls make() and
 * sendReport(), then lets finish() beat the scheduler until busy clears. It then checks what the
 * server received, the controller's state and that no ".gz" copy is left. Services are copied into
 * the controller by make(), so a test must replace a service before that call; the values the
 * lambdas read from the fixture can change later.
 */
#include "ReportIssue/ReportIssueController.h"

#include "async/TaskList.h"

#include "cvn_testing/FakeIssueServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "Composition/Composition.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvn::testing::FakeIssueServer;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using Tools::ReportIssueController;
using State = Tools::ReportIssueController::State;

// Unpacks a whole gzip stream, or returns "<bad>" when it is damaged or cut short, so a comparison
// with the expected text fails visibly.
std::string gunzip(const std::string& bytes) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib accept the gzip format only.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "<bad>";
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char buffer[4096];
    int rc = Z_OK;
    // Runs until the status is no longer Z_OK. A truncated input ends in an error once no progress
    // is possible, so the loop does not hang.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what inflate left unused, so only the bytes really written are appended.
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : "<bad>";
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

HttpResponse answer(int status, std::string body) {
    HttpResponse r = HttpResponse::ok(std::move(body), "application/json");
    r.status = status;
    return r;
}

class ReportIssueControllerTest : public ::testing::Test {
protected:
    ReportIssueControllerTest() : server("qa", "Secr3tPass") {
        // mkdtemp writes the chosen name over the X's, which needs a writable array rather than a
        // literal.
        char pattern[] = "/tmp/cvn_report_XXXXXX";
        dir = ::mkdtemp(pattern);
        fs::create_directories(dir / "addons" / "video_effects");
        uiHost = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
        registry.set(&Application::Registry::uiHost, uiHost);
        services.installationId = [] { return std::string("guid-1"); };
        // Reads the fixture's member at call time. It is empty by default, which sends show() to
        // the host profile's address.
        services.generalEmail = [this] { return generalEmail; };
        services.hostProfileEmail = [] { return std::string("host@example.com"); };
        services.showWindow = [this](bool show) { windowCalls.push_back(show); };
        services.addonsFolder = [this] { return dir / "addons"; };
        services.logFile = [this] { return dir / "App.log"; };
        services.crashReport = [this] { return crashReport; };
        services.facts = [] {
            Tools::ReportIssue::ReportFacts f;
            f.appMajor = 1;
            f.appMinor = 2;
            f.appBuild = 3;
            f.platformName = "Linux";
            f.osMajor = 6;
            f.osMinor = 1;
            return f;
        };
        services.server = {server.baseUrl(), "qa", "Secr3tPass"};
    }
    ~ReportIssueControllerTest() override {
        // The controller and the scheduled tasks go before the directory, so that tasks dropped
        // here can still remove their copies from it.
        controller.reset();
        async::force_clear();
        registry.restore();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::shared_ptr<ReportIssueController> make() {
        controller = std::make_shared<ReportIssueController>(services);
        controller->stateChanged.connect([this] { ++changes; });
        return controller;
    }
    // Beats the scheduler until the report has ended.
    bool finish() {
        // Bounds the wait, so a report that never ends fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (;;) {
            // Both are driven on this thread: the main loop's pending work first, then one beat of
            // the scheduler.
            loop.runPending();
            async::heartbit();
            if (!controller->getState().busy) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Compressed copies still on disk anywhere below the test directory; they are made next to
    // their sources, so the search is recursive.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.path().extension() == ".gz") out.push_back(e.path());
        return out;
    }
    // Counts how often the state signal reached the UI host under the name the controller passes
    // to its base class.
    int dataChanged() const {
        int n = 0;
        for (const auto& call : hostLog.calls())
            if (call == "uihost.sendDataChangedEvent report-issue-change") ++n;
        return n;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    cvn::mainloop::TestMainLoop loop;
    FakeIssueServer server;
    fs::path dir;
    // An empty path means no crash report, and the controller then adds none.
    fs::path crashReport;
    std::string generalEmail;
    cvn::testing::CallLog hostLog;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost;
    cvn::testing::ScopedRegistry registry;
    Tools::ReportIssueServices services;
    std::shared_ptr<ReportIssueController> controller;
    std::vector<bool> windowCalls;
    int changes = 0;
};

TEST_F(ReportIssueControllerTest, ReportWithLogsAndImageUploadsThenCreatesTheIssue) {
    write(dir / "App.log", "line one\nline two\n");
    write(dir / "trace.png", "\x89PNG fake");
    // Set from inside the upload handler because the copy has been deleted by the time finish()
    // returns.
    std::atomic<unsigned> copyMode{0};
    server.onUpload([&](const HttpRequest& r) {
        struct stat st {};
        // 0x1f is the first byte of a gzip stream, so the image's upload does not overwrite the
        // recorded mode.
        if (r.body.size() > 2 && r.body[0] == '\x1f' && ::stat((dir / "App.log.gz").c_str(), &st) == 0)
            copyMode = st.st_mode & 07777;
    });
    make()->show();
    ASSERT_EQ(controller->getState().contact, "host@example.com") << "no general e-mail: the host profile's";
    controller->sendReport(true, "typed@example.com", "It froze", dir / "trace.png");
    // Sending only schedules the task, so the state is still busy right after the call.
    EXPECT_TRUE(controller->getState().busy);
    ASSERT_TRUE(finish());

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 2u);
    // Uploads arrive in the order of collection: the log, compressed, and then the image as it was
    // on disk.
    EXPECT_EQ(gunzip(uploads[0].body), "line one\nline two\n");
    EXPECT_EQ(uploads[1].body, "\x89PNG fake");
    for (const auto& u : uploads) {
        EXPECT_EQ(u.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(FakeIssueServer::basicCredentials(u.header("Authorization")), "qa:Secr3tPass");
    }
    EXPECT_EQ(copyMode.load(), 0600u) << "the compressed copy is the owner's only";

    const auto issues = server.issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].header("Content-Type"), "application/json");
    EXPECT_EQ(FakeIssueServer::basicCredentials(issues[0].header("Authorization")), "qa:Secr3tPass");
    // Compared as a whole, so member order counts too. The fixture leaves osBuild at 0, hence
    // "6.1.0", and the label at its default; the tokens are those the fake server gave out for the
    // two uploads.
    EXPECT_EQ(issues[0].body,
              R"({"issue":{"subject":"User report: QA_PlenaroTeam 1.2.3 Linux-6.1.0",)"
              R"("description":"Contact: typed@example.com\r\nInstallation_id: guid-1\r\nIt froze",)"
              R"("tracker_id":1,"status_id":1,"assigned_to_id":6,"priority_id":2,"project_id":1,"uploads":[)"
              R"({"token":"token-1","filename":"App.log.gz","content_type":"application/gzip"},)"
              R"({"token":"token-2","filename":"trace.png","content_type":"image/png"}]}})");

    const State& s = controller->getState();
    EXPECT_EQ(s.mode, State::result);
    EXPECT_EQ(s.reportId, "1");
    EXPECT_FALSE(s.busy);
    EXPECT_TRUE(s.shown);
    EXPECT_EQ(s.contact, "host@example.com") << "the proposed contact, not the typed one";
    EXPECT_EQ(s.description, "It froze");
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(dir / "App.log")) << "collected files stay";
    EXPECT_EQ(changes, 3) << "show, start, end";
    EXPECT_EQ(dataChanged(), 3);
}

// The success of the request decides the mode, and the answer's text supplies only the id. Hence
// an HTML page sent with status 200 is a result with an empty id, while a 500 that carries an id
// is still an error.
TEST_F(ReportIssueControllerTest, OutcomeFollowsTheIssueAnswer) {
    struct Case {
        const char* name;
        HttpResponse answer;
        State::Mode mode;
        const char* id;
    };
    const Case cases[] = {
        {"number id", answer(201, R"({"issue":{"id":42,"subject":"x"}})"), State::result, "42"},
        {"text id", answer(201, R"({"issue":{"id":"PRJ-9"}})"), State::result, "PRJ-9"},
        {"garbage", answer(200, "<html>ok</html>"), State::result, ""},
        {"no id", answer(201, R"({"issue":{}})"), State::result, ""},
        {"server error", answer(500, R"({"issue":{"id":5}})"), State::error, ""},
        {"refused", answer(422, R"({"errors":["Subject is too long"]})"), State::error, ""},
    };
    write(dir / "App.log", "log");
    // The window is never shown here: sendReport does not depend on it.
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.queueIssueAnswer(c.answer);
        // The same controller serves each case, so this also shows that a finished report, failed
        // or not, lets the next one start.
        controller->sendReport(true, "c", "d", {});
        ASSERT_TRUE(finish());
        EXPECT_EQ(controller->getState().mode, c.mode);
        EXPECT_EQ(controller->getState().reportId, c.id);
        EXPECT_TRUE(leftovers().empty());
    }
}

// The files go up as log, image, crash report. The second answer is a 500, so the report stops
// there, with the log's copy already made and in need of removal.
TEST_F(ReportIssueControllerTest, FailedUploadEndsWithoutAnIssue) {
    write(dir / "App.log", "log");
    write(dir / "trace.png", "png");
    crashReport = dir / "crash.dmp";
    write(crashReport, "dump");
    server.queueUploadAnswer(answer(201, R"({"upload":{"token":"t1"}})"));
    server.queueUploadAnswer(answer(500, "oops"));
    make()->sendReport(true, "c", "d", dir / "trace.png");
    ASSERT_TRUE(finish());
    EXPECT_EQ(server.uploads().size(), 2u) << "the third file is not sent";
    EXPECT_TRUE(server.issues().empty());
    EXPECT_EQ(controller->getState().mode, State::error);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReportIssueControllerTest, CollectsFilesAndLeavesOutThoseWithoutToken) {
    // Without logs: the crash report alone, and an image that names nothing is skipped.
    crashReport = dir / "crash.Dmp";
    // The mixed-case extension is still recognised as a crash dump and compressed.
    write(crashReport, "dump");
    write(dir / "App.log", "log");
    write(dir / "addons" / "video_effects" / "ipc_server.log", "addon");
    make()->sendReport(false, "c", "d", dir / "missing.png");
    ASSERT_TRUE(finish());
    // One upload: the logs are off, the crash report is taken regardless, and the absent image is
    // skipped.
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(gunzip(server.uploads()[0].body), "dump");
    EXPECT_NE(server.issues().back().body.find(R"("filename":"crash.Dmp.gz")"), std::string::npos);

    // With logs: the add-on's log first, then the application's; an answer without token keeps the file out.
    server.queueUploadAnswer(answer(201, R"({"upload":{"token":false}})"));
    // The queued answer goes to the first upload of this report, the add-on's log. Its token is a
    // boolean rather than text, which leaves the token empty.
    controller->sendReport(true, "c", "d", {});
    ASSERT_TRUE(finish());
    const auto uploads = server.uploads();
    // One upload from the first report plus three from this one: add-on log, application log,
    // crash report.
    ASSERT_EQ(uploads.size(), 4u);
    EXPECT_EQ(gunzip(uploads[1].body), "addon");
    EXPECT_EQ(gunzip(uploads[2].body), "log");
    EXPECT_EQ(gunzip(uploads[3].body), "dump");
    const std::string issue = server.issues().back().body;
    EXPECT_EQ(issue.find("ipc_server.log.gz"), std::string::npos) << issue;
    EXPECT_NE(issue.find(R"("filename":"App.log.gz")"), std::string::npos) << issue;
    // A file left out for lack of a token does not turn the report into an error.
    EXPECT_EQ(controller->getState().mode, State::result);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReportIssueControllerTest, NothingAttachedCreatesAnIssueWithoutUploads) {
    // Names a file that does not exist. The controller passes it on unchecked and the task skips
    // it, so the issue is posted at once.
    services.logFile = [this] { return dir / "none.log"; };
    make()->sendReport(true, "c", "d", {});
    ASSERT_TRUE(finish());
    EXPECT_TRUE(server.uploads().empty());
    ASSERT_EQ(server.issues().size(), 1u);
    // The member is absent altogether, not an empty array.
    EXPECT_EQ(server.issues()[0].body.find("uploads"), std::string::npos);
    EXPECT_EQ(controller->getState().mode, State::result);
}

TEST_F(ReportIssueControllerTest, CopyThatCannotBeWrittenEndsInError) {
    // A link where the copy goes is never followed.
    write(dir / "App.log", "log");
    write(dir / "elsewhere", "untouched");
    // Occupies the very path the compressed copy would take, so opening it with O_NOFOLLOW fails.
    fs::create_symlink(dir / "elsewhere", dir / "App.log.gz");
    make()->sendReport(true, "c", "d", {});
    ASSERT_TRUE(finish());
    // Compression comes before the upload, so its failure ends the report before anything is sent.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(controller->getState().mode, State::error);
    std::ifstream in(dir / "elsewhere");
    std::string text;
    std::getline(in, text);
    // The link's target was neither truncated nor written to.
    EXPECT_EQ(text, "untouched");
}

TEST_F(ReportIssueControllerTest, EmptyServerAddressEndsInErrorWithoutRequest) {
    write(dir / "App.log", "log");
    // Must come before make(), which copies the services. An empty address ends the task at its
    // first step, before the log is compressed.
    services.server = {};
    make()->sendReport(true, "c", "d", {});
    ASSERT_TRUE(finish());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(controller->getState().mode, State::error);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReportIssueControllerTest, WindowAndBusyRules) {
    generalEmail = "me@example.com";
    make();
    controller->close();
    EXPECT_TRUE(windowCalls.empty()) << "closing a closed window does nothing";
    controller->show();
    // The second call finds the window shown and returns early, so only one window call is
    // recorded.
    controller->show();
    EXPECT_EQ(windowCalls, std::vector<bool>{true});
    EXPECT_EQ(controller->getState().contact, "me@example.com");
    EXPECT_EQ(controller->getState().installationId, "guid-1");

    write(dir / "App.log", "log");
    controller->sendReport(true, "c", "first", {});
    // Ignored because the first report is still busy; the description stays "first".
    controller->sendReport(true, "c", "second", {});
    controller->close();
    EXPECT_TRUE(controller->getState().shown) << "no closing while sending";
    EXPECT_EQ(controller->getState().description, "first");
    ASSERT_TRUE(finish());
    EXPECT_EQ(server.issues().size(), 1u) << "the second send was ignored";
    // stop() closes through close(), which takes effect now that nothing is being sent.
    controller->stop();
    EXPECT_FALSE(controller->getState().shown);
    EXPECT_EQ(windowCalls, (std::vector<bool>{true, false}));
}

TEST_F(ReportIssueControllerTest, ReportDroppedMidWayRemovesItsCopies) {
    write(dir / "App.log", "log");
    HttpResponse late = answer(201, R"({"upload":{"token":"t"}})");
    // Holds back the answer, so the upload is still under way when the report is dropped.
    late.delay = std::chrono::milliseconds(200);
    server.queueUploadAnswer(late);
    make()->sendReport(true, "c", "d", {});
    const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
    // Beats the scheduler only until the server has seen the request, instead of using finish(),
    // which would wait for the end.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline) {
        loop.runPending();
        async::heartbit();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(server.requests().empty());
    // Shows that a copy exists at this point; without it the last check would prove nothing.
    EXPECT_FALSE(leftovers().empty());
    controller.reset();
    // Clearing the scheduler after the fixture's reference is gone drops the unfinished task, and
    // its destructor deletes the listed copies.
    async::force_clear();
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
