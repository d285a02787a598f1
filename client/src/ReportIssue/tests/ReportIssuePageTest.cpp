/*
 * Drives the issue reporter through real page windows, with a fake tracker server at the far end.
 * In the first test the page fills in and sends the form through the assets that PageRoot exposes,
 * the controller posts the report, and its state changes return to the page as an event. PageProbe
 * keeps both sides in step: notes flow out of the page, the go flag flows in. The second test
 * opens the report window's own page and reads its visible text in German. Both tests set the
 * global asset before they open a window and close the window before they release the asset.
 */
#include "WebKitFixture.h"

#include "Composition/Composition.h"
#include "I18n/II18nController.h"
#include "OM/Screen/ReportIssue.h"
#include "OM/Settings/I18n.h"
#include "ReportIssue/ReportIssueController.h"
#include "async/TaskList.h"

#include "cvn_testing/FakeIssueServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char reportIssuePages[];
extern const size_t reportIssuePages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;
using sciter::value;

// What the test page reports to; it waits on ready() before its last check.
class PageProbe : public sciter::om::asset<PageProbe> {
public:
    void note(std::string text) { notes.push_back(std::move(text)); }
    // Polled from the page's script, so it has to stay false until the refusal for the last check
    // is queued.
    bool ready() { return go; }
    bool has(const std::string& text) const { return std::find(notes.begin(), notes.end(), text) != notes.end(); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static because the pointer handed out must outlive this call; the quoted names are the
        // ones script uses.
        static passport_def def("Probe", {method<&PageProbe::note>("note"), method<&PageProbe::ready>("ready")}, {});
        return def.get();
    }
    std::vector<std::string> notes;
    bool go = false;
};

// The global object of the page. It holds its three parts by counted references, so they live as
// long as the root does.
class PageRoot : public sciter::om::asset<PageRoot> {
public:
    explicit PageRoot(std::shared_ptr<Tools::ReportIssueController> controller)
        : probe(new PageProbe()), report(new OM::ReportIssue(std::move(controller))), i18n(new OM::I18n()) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_reportIssue() { return value::wrap_asset(report.ptr()); }
    value get_i18n() { return value::wrap_asset(i18n.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {},
            {ro_property<&PageRoot::get_probe>("probe"), ro_property<&PageRoot::get_reportIssue>("reportIssue"),
             ro_property<&PageRoot::get_i18n>("i18n")});
        return def.get();
    }
    sciter::om::hasset<PageProbe> probe;
    sciter::om::hasset<OM::ReportIssue> report;
    sciter::om::hasset<OM::I18n> i18n;
};

class ReportIssuePageTest : public WebKitFixture {
protected:
    ReportIssuePageTest() : WebKitFixture(reportIssuePages, reportIssuePages_size), server("qa", "pw") {}

    static std::string joined(const PageProbe& probe) {
        std::string all;
        for (const auto& n : probe.notes) all += n + "\n";
        return all;
    }

    FakeIssueServer server;
};

TEST_F(ReportIssuePageTest, RefusesEmptyFieldsSendsTheFormAndShowsResultAndError) {
    Tools::ReportIssueServices services;
    services.server = {server.baseUrl(), "qa", "pw"};
    services.generalEmail = [] { return std::string("proposed@example.com"); };
    auto controller = std::make_shared<Tools::ReportIssueController>(services);
    // The host's part: every change of the reporter reaches the pages as their named event.
    controller->stateChanged.connect([] {
        BEHAVIOR_EVENT_PARAMS evt;
        evt.name = u"report-issue-change";
        // Posted rather than sent, so no handled flag is asked for and the controller does not
        // wait for the page.
        SciterFireEvent(&evt, true, nullptr);
    });
    // Steps the async task list every 20 ms while runUntil turns the loop. The timer is removed
    // before teardown.
    const auto beat = loop->addRepeatingTimer(std::chrono::milliseconds(20), [] { async::heartbit(); });
    controller->show();

    sciter::om::hasset<PageRoot> root(new PageRoot(controller));
    // The window comes after this, so the page's script finds the root from its first line on.
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    // Valid for the rest of the test, because root keeps its reference to the probe until the end.
    PageProbe& probe = *root->probe;

    // Waiting for "done" as well ends the wait early when the script finishes without showing a
    // result; the checks below then fail with the notes printed.
    ASSERT_TRUE(runUntil([&] { return probe.has("result-shown") || probe.has("done"); }, kColourWaitSeconds))
        << joined(probe);
    ASSERT_EQ(server.issues().size(), 1u) << joined(probe);
    const std::string body = server.issues()[0].body;
    // In a raw literal the backslashes are plain characters, so this matches the JSON escapes as
    // they travel. No installation id was supplied, hence the empty value after its label.
    EXPECT_NE(body.find(R"("description":"Contact: me@example.com\r\nInstallation_id: \r\nIt froze")"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("uploads"), std::string::npos) << "no logs asked for";

    // The result is on screen: the window's pixels are not one flat colour.
    const cvn::uikit::WebKitKit::Capture shot = kit->captureWindowForTesting(hwnd);
    ASSERT_GT(shot.width, 0);
    bool painted = false;
    // Samples every second pixel in both directions against the top left corner and stops at the
    // first that differs, so a fully drawn window is decided quickly.
    for (int y = 0; y < shot.height && !painted; y += 2)
        for (int x = 0; x < shot.width && !painted; x += 2) painted = !near(pixelAt(shot, x, y), pixelAt(shot, 0, 0));
    EXPECT_TRUE(painted);

    // The next report fails at the tracker.
    HttpResponse refused = HttpResponse::ok(R"({"errors":["no"]})", "application/json");
    refused.status = 500;
    // Queued before go is set: the page may send its second report as soon as ready() turns true,
    // and it has to meet this answer.
    server.queueIssueAnswer(refused);
    controller->close();
    controller->show();
    probe.go = true;
    ASSERT_TRUE(runUntil([&] { return probe.has("done"); }, kColourWaitSeconds)) << joined(probe);

    // rfind with position 0 can match only at the start, so it returns 0 exactly for notes that
    // begin with "fail:".
    for (const auto& n : probe.notes) EXPECT_NE(0u, n.rfind("fail:", 0)) << n;
    // The absence of failures is not enough: a script that stopped halfway would leave none. Each
    // check must have left its own "ok:" note.
    for (const char* name :
         {"empty fields are refused", "the form is sent and the result shown", "a failed report shows the error"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << joined(probe);
    }
    // The refused report counts too, since the server received it before answering 500.
    EXPECT_EQ(server.issues().size(), 2u);
    EXPECT_EQ(controller->getState().mode, Tools::ReportIssueController::State::error);

    loop->removeTimer(beat);
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    Application::resetForTesting();
}

// The program's own window page, in the user's second language: its marked texts reach the screen translated.
TEST_F(ReportIssuePageTest, TheWindowShowsItsTextsInTheUsersLanguage) {
    I18n::I18nEnvironment env;
    env.userLanguage = [] { return std::string("de"); };
    env.resourcesDir = [] { return std::filesystem::path(CVN_REPORTISSUE_TEST_RESOURCES); };
    const auto translations = I18n::makeI18nController(env);
    translations->setLanguage("de", false);
    ASSERT_EQ(translations->getLang(), "de");

    Tools::ReportIssueServices services;
    services.server = {server.baseUrl(), "qa", "pw"};
    auto controller = std::make_shared<Tools::ReportIssueController>(services);
    controller->show();
    sciter::om::hasset<PageRoot> root(new PageRoot(controller));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/report-issue/report-issue.htm"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);

    std::string shown;
    bool answered = false;
    // Runs on each turn of the wait, while the page's text arrives later through a callback. The
    // answered flag allows one question at a time: a turn either waits for the reply, accepts the
    // text or asks again.
    const auto read = [&] {
        if (!answered) return false;
        answered = false;
        if (shown.find("Bericht senden") != std::string::npos) return true;
        kit->evaluateInWindowsForTesting("document.body.innerText", [&](std::vector<std::string> texts) {
            shown = texts.empty() ? std::string() : texts.front();
            answered = true;
        });
        return false;
    };
    // Lets the first turn through: shown is still empty then, so that turn asks the first
    // question.
    answered = true;
    EXPECT_TRUE(runUntil(read, kColourWaitSeconds)) << shown;
    EXPECT_EQ(shown.find("Send Report"), std::string::npos) << shown;
    // A text the catalog does not hold stays in the source language.
    EXPECT_NE(shown.find("Cancel"), std::string::npos) << shown;

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    // The global locale belongs to the whole process, so the classic one is put back for tests
    // that run after this one.
    std::locale::global(std::locale::classic());
    Application::resetForTesting();
}

}  // namespace
