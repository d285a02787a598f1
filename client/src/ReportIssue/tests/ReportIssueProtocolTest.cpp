/*
 * Pins down the pure parts of the reporter's protocol, without a server or a window. Facts and the
 * user's text go in and the exact JSON comes out; tracker answers go in and a token or id comes
 * out, with an empty string for whatever cannot be read. Further tables cover file kinds by
 * extension and the splitting of kernel release strings. Each table row is one case, and its input
 * is added to the failure message by SCOPED_TRACE.
 */
#include "ReportIssue/Report/ReportIssueProtocol.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Tools::ReportIssue;

// Fixed facts, so that the expected subject and body can be written out in full. The label has a
// space on purpose: the subject must show it as an underscore.
ReportFacts facts() {
    ReportFacts f;
    f.label = "QA PlenaroTeam";
    f.appMajor = 1;
    f.appMinor = 2;
    f.appBuild = 3;
    f.platformName = "Linux";
    f.osMajor = 6;
    f.osMinor = 1;
    f.osBuild = 0;
    f.installationId = "guid-1";
    return f;
}

TEST(ReportIssueProtocolTest, IssueBodyKeepsMemberOrderAndEscapesTheUsersText) {
    Body body;
    // The text holds quotes, a backslash and a line break, the characters that would break the
    // JSON if they were copied as they are.
    body.issue = BodyIssue("me@example.com", "say \"hi\"\\ then\r\nstop", facts());
    EXPECT_EQ(body.issue.subject, "User report: QA_PlenaroTeam 1.2.3 Linux-6.1.0");
    // Compared as a whole string, so a change in member order fails here even though the JSON
    // would mean the same.
    EXPECT_EQ(toJSON(body),
              R"({"issue":{"subject":"User report: QA_PlenaroTeam 1.2.3 Linux-6.1.0",)"
              R"("description":"Contact: me@example.com\r\nInstallation_id: guid-1\r\nsay \"hi\"\\ then\r\nstop",)"
              R"("tracker_id":1,"status_id":1,"assigned_to_id":6,"priority_id":2,"project_id":1}})")
        << "without uploads the member is left out";

    // The same body gains two files; uploads must follow project_id and keep the order in which
    // they were added.
    body.issue.uploads.push_back({"t1", "App.log.gz", "application/gzip"});
    body.issue.uploads.push_back({"t2", "trace.png", "image/png"});
    const std::string json = toJSON(body);
    EXPECT_NE(json.find(R"("project_id":1,"uploads":[{"token":"t1","filename":"App.log.gz",)"
                        R"("content_type":"application/gzip"},{"token":"t2","filename":"trace.png",)"
                        R"("content_type":"image/png"}]}})"),
              std::string::npos)
        << json;
}

TEST(ReportIssueProtocolTest, ReadsTokensAndIdsOfEveryForm) {
    struct Case {
        const char* answer;
        const char* value;
        const char* logged;  // a fault line that must appear; null: none
    };
    // Strings and unsigned numbers are accepted, and numbers come out as their digits.
    // 18446744073709551615 is the largest 64-bit unsigned value; a detour through a double would
    // turn it into 18446744073709551616. A boolean or a negative number logs a fault, while null,
    // a missing member or a wrong outer shape has no fault line to expect.
    const Case uploads[] = {
        {R"({"upload":{"token":"7.abc"}})", "7.abc", nullptr},
        {R"({"upload":{"token":42}})", "42", nullptr},
        {R"({"upload":{"token":18446744073709551615}})", "18446744073709551615", nullptr},
        {R"({"upload":{"token":true}})", "", "ReportIssue: JSON converting error: \"token\" is not a string "},
        {R"({"upload":{"token":null}})", "", nullptr},
        {R"({"upload":"tok"})", "", nullptr},
        {R"({"other":{"token":"x"}})", "", nullptr},
        {R"(["upload"])", "", nullptr},
        {"<html>busy</html>", "", "ReportIssue: JSON parse error: Invalid value. at position: 0"},
        // The logger folds a line repeated at once: rows that log the same text are kept apart.
        {R"({"upload":{"token":-1}})", "", "ReportIssue: JSON converting error: \"token\" is not a string "},
        {"", "", "ReportIssue: JSON parse error: The document is empty. at position: 0"},
        {R"({"upload":{"token":"a")", "", "ReportIssue: JSON parse error: "},
    };
    for (const Case& c : uploads) {
        SCOPED_TRACE(c.answer);
        // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
        cvn::testing::LogCapture log;
        ResponseFile out;
        fromJSON(c.answer, out);
        EXPECT_EQ(out.upload.token, c.value);
        // A row with null checks the value alone.
        if (c.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
    }
    // Ids follow the same rules as tokens: 42 becomes "42", "A-7" stays as it is, and 4.5 is
    // refused with a fault line.
    const Case issues[] = {
        {R"({"issue":{"id":42,"project":{"id":1,"name":"x"},"subject":"s"}})", "42", nullptr},
        {R"({"issue":{"id":"A-7"}})", "A-7", nullptr},
        {R"({"issue":{"id":4.5}})", "", "ReportIssue: JSON converting error: \"id\" is not a string "},
        {R"({"issue":{}})", "", nullptr},
        {"garbage", "", "ReportIssue: JSON parse error: Invalid value. at position: 0"},
    };
    for (const Case& c : issues) {
        SCOPED_TRACE(c.answer);
        cvn::testing::LogCapture log;
        ResponseReport out;
        fromJSON(c.answer, out);
        EXPECT_EQ(out.issue.id, c.value);
        if (c.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
    }
}

TEST(ReportIssueProtocolTest, FileKindsByExtension) {
    struct Case {
        const char* name;
        bool compressed;
        const char* type;
    };
    // Extensions match in either case, and only the last one counts: App.log is to be compressed,
    // App.log.gz is not. A .log or .dmp file has the general type, as do unknown extensions and
    // names without one.
    const Case cases[] = {
        {"/x/App.log", true, "application/octet-stream"},
        {"/x/App.LOG", true, "application/octet-stream"},
        {"/x/crash.Dmp", true, "application/octet-stream"},
        {"/x/App.log.gz", false, "application/gzip"},
        {"/x/trace.png", false, "image/png"},
        {"/x/PHOTO.JPG", false, "image/jpeg"},
        {"/x/photo.jpeg", false, "image/jpeg"},
        {"/x/notes.txt", false, "application/octet-stream"},
        {"/x/README", false, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFileShouldBeCompressed(c.name), c.compressed);
        EXPECT_EQ(getFileType(c.name), c.type);
    }
}

TEST(ReportIssueProtocolTest, KernelReleaseNumbers) {
    struct Case {
        const char* release;
        unsigned long major, minor, patch;
    };
    // Reading stops at the first character that fits no number, and parts not reached are 0: "6.8"
    // gives 6, 8, 0 and "v6.1" gives three zeros. An overlong number is held at 999999999, and the
    // ".1" behind it is not read as the minor.
    const Case cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.10.209", 5, 10, 209},
        {"6.8", 6, 8, 0},
        {"4.19.0+1", 4, 19, 0},
        {"", 0, 0, 0},
        {"v6.1", 0, 0, 0},
        {"99999999999999999999.1", 999999999, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        // Left uninitialised, so the parser has to write all three numbers even for an empty
        // string.
        unsigned long out[3];
        parseKernelRelease(c.release, out);
        EXPECT_EQ(out[0], c.major);
        EXPECT_EQ(out[1], c.minor);
        EXPECT_EQ(out[2], c.patch);
    }
    // Reads the machine the test runs on, so the kernel's major number can only be checked as
    // above zero.
    const ReportFacts facts = systemReportFacts(1, 2, 3);
    EXPECT_EQ(facts.platformName, "Linux");
    EXPECT_GT(facts.osMajor, 0u);
    EXPECT_EQ(facts.label, "QA_PlenaroTeam");
}

}  // namespace
