/*
 * Sends problem reports from the script object to a fake issue server and checks what arrives
 * there. A call goes through OM::ReportIssue to a real ReportIssueController, whose sending goes
 * on after the call has returned; finish() turns the main loop and the task list by hand until the
 * controller is no longer busy. The server's lists keep growing within a test. The last test reads
 * the object from the ScriptOM root.
 */
#include "OM/Screen/ReportIssue.h"

#include "OM/ScriptOM.h"
#include "async/TaskList.h"

#include "cvn_testing/FakeIssueServer.h"

#include "Composition/Composition.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sciter::value;

class ReportIssueObjectTest : public ::testing::Test {
protected:
    ReportIssueObjectTest() : server("qa", "pw") {
        // mkdtemp writes the name it chose over the X characters, so this has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/cvn_reportobj_XXXXXX";
        dir = ::mkdtemp(pattern);
        std::ofstream(dir / "shot.png") << "png";
        Tools::ReportIssueServices s;
        // Counts the reads and names no file, so a test can see that logs were asked for without
        // an upload being added for them.
        s.logFile = [this] {
            ++logReads;
            return fs::path();
        };
        s.showWindow = [](bool) {};
        s.server = {server.baseUrl(), "qa", "pw"};
        controller = std::make_shared<Tools::ReportIssueController>(std::move(s));
        object = new OM::ReportIssue(controller);
    }
    ~ReportIssueObjectTest() override {
        object = nullptr;
        controller.reset();
        async::force_clear();
        Application::resetForTesting();
        // With an error code remove_all reports a failed removal instead of throwing, and an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    value call(const char* method, std::vector<value> args = {}) {
        return cvn::uikit::Kit::callMethod(object.ptr(), method, args);
    }
    // Gives false after five seconds, so a send that hangs fails the test instead of blocking the
    // run. The steady clock keeps that limit unaffected by changes to the system time.
    bool finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (controller->getState().busy) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            async::heartbit();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeIssueServer server;
    fs::path dir;
    int logReads = 0;
    std::shared_ptr<Tools::ReportIssueController> controller;
    sciter::om::hasset<OM::ReportIssue> object;
};

TEST_F(ReportIssueObjectTest, StateBeforeAnyReport) {
    const value state = call("getState");
    std::vector<std::string> keys;
    if (const auto* items = state.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"mode", "shown", "busy", "reportId", "installationId", "contact",
                                              "description"}));
    EXPECT_EQ(state.get_item("mode"), value("report"));
    EXPECT_EQ(state.get_item("shown"), value(false));
    EXPECT_EQ(state.get_item("busy"), value(false));
    EXPECT_EQ(state.get_item("reportId"), value(""));
}

TEST_F(ReportIssueObjectTest, SendReportReadsTheForm) {
    struct Case {
        const char* name;
        value sendLogs;  // undefined: left out of the map
        bool withImage;
        bool logsRead;
        size_t uploads;
    };
    // A boolean or a number can ask for the logs; the text "true" reads as no, like an absent key.
    const Case cases[] = {
        {"boolean true", value(true), false, true, 0}, {"integer 1", value(1), true, true, 1},
        {"integer 0", value(0), true, false, 1},       {"text true", value("true"), false, false, 0},
        {"absent", value(), false, false, 0},
    };
    // A running total, since the server keeps the uploads of earlier rows: it goes 0, 1, 2, 2, 2.
    size_t uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logReads = 0;
        value form = value::make_map();
        if (!c.sendLogs.is_undefined()) form.set_item("send_logs", c.sendLogs);
        form.set_item("contact", value("me@example.com"));
        form.set_item("description", value("It froze"));
        if (c.withImage) form.set_item("imagefile", value((dir / "shot.png").string()));
        EXPECT_TRUE(call("sendReport", {form}).is_undefined());
        ASSERT_TRUE(finish());
        EXPECT_EQ(logReads > 0, c.logsRead);
        uploads += c.uploads;
        EXPECT_EQ(server.uploads().size(), uploads);
        ASSERT_FALSE(server.issues().empty());
        // The line breaks are looked for in escaped form, a backslash and a letter, because the
        // body is searched as it was received.
        EXPECT_NE(server.issues().back().body.find("Contact: me@example.com\\r\\nInstallation_id: \\r\\nIt froze"),
                  std::string::npos);
        EXPECT_EQ(call("getState").get_item("mode"), value("result"));
    }
}

TEST_F(ReportIssueObjectTest, CloseWhileSendingKeepsTheWindow) {
    controller->show();
    // Nothing turns the loop between these two calls, so close arrives while the report is still
    // being sent and leaves the window shown.
    call("sendReport", {value::make_map()});
    call("close");
    EXPECT_EQ(call("getState").get_item("shown"), value(true));
    ASSERT_TRUE(finish());
    call("close");
    EXPECT_EQ(call("getState").get_item("shown"), value(false));
}

TEST_F(ReportIssueObjectTest, RootGivesOneObject) {
    // A static shared by the whole program. The lambda captures this fixture, so the usual factory
    // must be put back before the test ends.
    ScriptOM::reportIssueController = [this] { return controller; };
    sciter::om::hasset<ScriptOM> root(new ScriptOM());
    const value first = cvn::uikit::Kit::getProperty(root.ptr(), "reportIssue");
    EXPECT_NE(first.get_asset(), nullptr);
    EXPECT_EQ(cvn::uikit::Kit::getProperty(root.ptr(), "reportIssue").get_asset(), first.get_asset());
    ScriptOM::reportIssueController = [] { return Tools::getReportIssueController(); };
    root = nullptr;
}

}  // namespace
