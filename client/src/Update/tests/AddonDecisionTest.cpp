/*
 * Puts hand-written facts about the add-on through the decision functions and compares each answer
 * with the expected one, with no manager or server involved. Two tests walk a table through the
 * download and the install decision, with a trace that names the failing row. The last one checks
 * the version reading behind them: text that can't be read becomes 0.0.0, so a decision still gets
 * an answer.
 */
#include "Update/Install/AddonDecision.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"

#include <gtest/gtest.h>

#include <string>

namespace addon_decision_test {

using Update::AddonFacts;
using Update::AddonUpdateOrigin;

constexpr AddonUpdateOrigin kManual = AddonUpdateOrigin::Manual;
constexpr AddonUpdateOrigin kAuto = AddonUpdateOrigin::Automatic;

// A manual request downloads when the add-on is neither downloaded nor installed; an automatic one
// when either is present and the version has moved on. From 1.2.3, 1.3.0 is enough by itself,
// while 1.2.4 differs just in the build number and needs force.
TEST(AddonDecisionTest, DownloadFetchesForTheUserWhatIsMissingAndRefreshesOnlyWhatIsPresent) {
    struct Case {
        AddonUpdateOrigin origin;
        bool downloaded;
        bool installed;
        const char* downloadedVersion;
        const char* available;
        const char* force;
        bool required;
    };
    const Case cases[] = {
        // Never fetched, never installed: only the user's request fetches it, whatever the versions.
        {kAuto, false, false, "1.2.3", "2.0.0", "true", false},
        {kManual, false, false, "", "1.0.0", "", true},
        {kManual, true, false, "1.0.0", "2.0.0", "", false},
        {kManual, false, true, "1.0.0", "2.0.0", "", false},
        // Present: the build number counts only when forced, and only exactly "true" forces.
        {kAuto, true, false, "1.2.3", "1.2.4", "", false},
        {kAuto, true, false, "1.2.3", "1.2.4", "TRUE", false},
        {kAuto, true, false, "1.2.3", "1.2.4", "true", true},
        {kAuto, true, false, "1.2.3", "1.3.0", "", true},
        {kAuto, false, true, "1.2.3", "2.2.3", "", true},
        {kAuto, true, false, "1.2.3", "1.2.3", "true", false},
        // Nothing stored reads as 0.0.0.
        {kAuto, false, true, "", "0.0.7", "", false},
        {kAuto, false, true, "", "0.1.0", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.downloadedVersion) + " -> " + c.available + " force=" + c.force +
                     (c.origin == kManual ? " manual" : " automatic") + (c.downloaded ? " downloaded" : "") +
                     (c.installed ? " installed" : ""));
        // Fresh facts for each row, so nothing carries over; installedVersion keeps its default
        // here.
        AddonFacts f;
        f.downloaded = c.downloaded;
        f.installed = c.installed;
        f.downloadedVersion = c.downloadedVersion;
        f.available = c.available;
        f.force = c.force;
        EXPECT_EQ(Update::addonDownloadRequired(c.origin, f), c.required);
    }
}

TEST(AddonDecisionTest, InstallRunsForTheUserWhenMissingAndForTheUpdaterOnAnyOtherVersion) {
    struct Case {
        AddonUpdateOrigin origin;
        bool installed;
        const char* installedVersion;
        const char* available;
        const char* force;
        bool required;
    };
    const Case cases[] = {
        {kAuto, true, "1.2.3", "1.2.4", "", true},    {kAuto, true, "1.2.3", "1.2.4", "true", true},
        {kAuto, true, "1.2.4", "1.2.3", "", true},    {kAuto, true, "1.2.3", "1.2.3", "true", false},
        {kAuto, false, "1.2.3", "1.2.4", "", false},  {kManual, false, "1.2.3", "1.2.3", "", true},
        {kManual, true, "1.2.3", "1.2.4", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installedVersion) + " -> " + c.available + (c.installed ? " installed" : ""));
        AddonFacts f;
        f.installed = c.installed;
        f.installedVersion = c.installedVersion;
        f.available = c.available;
        f.force = c.force;
        EXPECT_EQ(Update::addonInstallRequired(c.origin, f), c.required);
    }
}

TEST(AddonDecisionTest, AnUnreadableVersionCountsAsZeroWithAWarning) {
    struct Case {
        const char* text;
        const char* read;
        // Zero doesn't imply a warning: "" and "v.x.y" become 0.0.0 silently, while a wrong number
        // of parts or an empty part is logged.
        bool warned;
    };
    const Case cases[] = {
        {"1.2.3", "1.2.3", false}, {"", "0.0.0", false},       {"1.2", "0.0.0", true},
        {"1..2", "0.0.0", true},   {"1.2.3.4", "0.0.0", true}, {"v.x.y", "0.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One capture per row, so a warning from an earlier text can't decide this row's check.
        cvn::testing::LogCapture log;
        EXPECT_EQ(Update::versionString(Update::readVersion(c.text)), c.read);
        EXPECT_EQ(log.contains(Log::WRN, "counts as 0.0.0"), c.warned);
    }
    // A decision over such a text answers rather than throws.
    AddonFacts f;
    // Installed and automatic, so the versions decide: "garbage" and "1.0" both become 0.0.0,
    // which is no difference, hence no install.
    f.installed = true;
    f.installedVersion = "garbage";
    f.available = "1.0";
    EXPECT_FALSE(Update::addonInstallRequired(kAuto, f));
}

}  // namespace addon_decision_test
