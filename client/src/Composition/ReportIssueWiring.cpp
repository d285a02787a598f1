/*
 * Makes the issue reporter when the environment's createReportIssue is called, and registers it
 * before returning it. The reporter gets callables instead of values, so preferences, paths and
 * version facts are looked up when it asks for them.
 */
#include "Composition/ReportIssueWiring.h"

#include "Composition/Composition.h"
#include "Platform/Crashpad/CrashReporter.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/ScreenController.h"

#include <filesystem>
#include <utility>

namespace Tools {

namespace {

std::shared_ptr<ReportIssueController> makeReportIssue() {
    using Application::prefs;
    ReportIssueServices s;
    s.installationId = [] { return prefs().personal_number.guid; };
    s.generalEmail = [] { return prefs().general.email; };
    s.hostProfileEmail = [] { return prefs().hostprofile.email; };
    s.showWindow = [](bool show) {
        // Without a screen controller the request to show or hide the window is dropped.
        if (auto screen = Screen::getScreen()) screen->showReportIssueWindow(show);
    };
    s.addonsFolder = [] { return Application::getAppPaths().addons; };
    s.logFile = [] { return std::filesystem::path(platform().getLogFilePathAndName()); };
    s.crashReport = [] { return CrashReporter::GetMostRecentCrashReportFilePath(); };
    s.facts = [] {
        const auto& v = platform().getAppVersion();
        return ReportIssue::systemReportFacts(v.majorNumber(), v.minorNumber(), v.buildNumber());
    };
    // Unlike the callables above, the server is worked out once, here, and stays the same for this
    // reporter's life.
    s.server = ReportIssue::configuredIssueServer();
    auto controller = std::make_shared<ReportIssueController>(std::move(s));
    setReportIssueController(controller);
    return controller;
}

}  // namespace

void wireReportIssue(Application::WiringContext& context) { context.env.createReportIssue = makeReportIssue; }

}  // namespace Tools
