// The client's arguments as the installer builds them from its own arguments, the launch file or the payload name.
#include "cvn_installer/LaunchParams.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace launch_params_test {

using Installer::LaunchParams;
using Installer::OVInstallerCmdParser;
using Args = std::vector<std::string>;

struct FileCase {
    const char* name;
    std::string text;
    Args expected;
};

TEST(LaunchParamsTest, FileLinesGiveTheClientsArguments) {
    const FileCase cases[] = {
        {"meeting, login, password, remember",
         "meetingID=12345\nlogin=ann@example.org\npassword=p w\nrememberMe=yes",
         {"-j", "12345", "-p", "-s", "ann@example.org", "p w"}},
        {"login without password", "login=ann\nmeetingID=7", {"-j", "7"}},
        {"remember me meaning no", "rememberMe=NO", {"-p"}},
        {"token in the middle of a line", "xx token=abc", {"-st", "abc"}},
        {"token and a key on one line", "meetingID=9 token=t", {"-st", "t", "-j", "9 token=t"}},
        {"security token", "securityToken=s3cr3t", {"-s1", "s3cr3t"}},
        {"carriage returns stay", "meetingID=1\r\nlogin=a\r\npassword=b\r\n", {"-j", "1\r", "-s", "a\r", "b\r"}},
        {"the last login and password win", "login=a\npassword=x\nlogin=b\npassword=y", {"-s", "b", "y"}},
        // The value starts at the key's length, not where the key stands.
        {"key not at the start", "..login=abcdef\npassword=p", {"-s", "n=abcdef", "p"}},
        {"keys are case-sensitive", "MeetingID=1\nToken=2\nLOGIN=a", {}},
        // Only the first key of the table counts for a line.
        {"first key of a line wins", "meetingID=5 rememberMe=1", {"-j", "5 rememberMe=1"}},
        {"empty file", "", {}},
        {"unknown keys", "user=a\nroom=b", {}},
        // The client's own hand-over: its other arguments one a line, in their place.
        {"arguments as they are",
         "argument=-u\nargument=10\nmeetingID=4\nargument=\nargument=token=x login=y\nargument=-p",
         {"-u", "10", "-j", "4", "", "token=x login=y", "-p"}},
        {"argument key not at the start", "x argument=-u", {}},
        // A secret's text never becomes an argument the new client shows on its command line.
        {"token text inside a password", "login=a\npassword=abctoken=def", {"-s", "a", "abctoken=def"}},
        {"token text inside a security token", "securityToken=token=q", {"-s1", "token=q"}},
    };
    for (const FileCase& c : cases) {
        EXPECT_EQ(LaunchParams::commandLineWithConfigOptions(LaunchParams::splitLines(c.text)), c.expected) << c.name;
    }
    EXPECT_EQ(LaunchParams::commandLineWithConfigOptions(std::nullopt), Args{});
}

TEST(LaunchParamsTest, ProcessSerialNumbersAreDroppedOnce) {
    struct Case {
        Args process;
        std::size_t count;
        Args valid;
    };
    const Case cases[] = {
        {{"installer", "-j", "123"}, 2, {"-j", "123"}},
        {{"installer", "-psn_0_1"}, 0, {}},
        // Two serial numbers: the count drops one, and the second one is handed on.
        {{"installer", "-psn_0_1", "-psn_0_2"}, 1, {"-psn_0_2"}},
        {{"installer", "-j", "-psn", "5"}, 2, {"-j", "5"}},
        {{"installer"}, 0, {}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        OVInstallerCmdParser parser(c.process);
        EXPECT_EQ(parser.validArgumentCount(), c.count) << testing::PrintToString(c.process);
        EXPECT_EQ(parser.validArguments(), c.valid) << testing::PrintToString(c.process);
    }
}

TEST(LaunchParamsTest, TokenComesFromThePayloadName) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {"Viziano_abc123.deb", "abc123"},
        {"Viziano_first_second.deb", "second"},
        {"Viziano_installer.deb", std::nullopt},
        {"Viziano", std::nullopt},
        {"Viziano_", ""},
        {"Viziano_tok", "tok"},
        // A suffix before the underscore does not count.
        {"a.deb_tok", "tok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchParams::tokenFromName(c.name, ".deb"), c.token) << c.name;
    }
}

TEST(LaunchParamsTest, LaunchLineMasksPasswordAndSecurityToken) {
    EXPECT_EQ(LaunchParams::describeMasked({"-j", "1", "-s", "ann", "hunter2", "-s1", "tok", "-p"}),
              "(-j, 1, -s, ann, ********, -s1, ********, -p)");
    EXPECT_EQ(LaunchParams::describeMasked({}), "()");
    // A login alone after "-s" at the end shows as it is; nothing follows to hide.
    EXPECT_EQ(LaunchParams::describeMasked({"-u", "10", "-s", "ann"}), "(-u, 10, -s, ann)");
}

}  // namespace launch_params_test
