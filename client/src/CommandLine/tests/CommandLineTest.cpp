/*
 * Feeds option lines, links, argument vectors and secret streams to the parser and compares the
 * record it fills with the expected values. Nearly all parsing checks follow one path: build a
 * parser on string streams, call one of the two parse overloads, then read the public fields and
 * the captured text. The overload matters, because plain text counts as input from outside the
 * process while a vector counts as the program's own arguments unless it carries a link. Table
 * rows get a parser of their own, so no row depends on an earlier one. The last group starts a
 * child process instead, since it must look at a real process's argument memory.
 */
#include "CommandLine/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using Check = std::function<void(const CommandLine&)>;

// One input line with the three result codes it must give. The codes are compared for each row, so
// a row that only matters for its codes needs no check.
struct Case {
    std::string line;
    int32_t command;
    int32_t status;
    int32_t loginAction;
    // Extra assertions on the record. It may be null, and runCases tests for that first, because
    // calling an empty std::function throws.
    Check check;
};

// A parser with its own captured output. The streams must stay declared before `cmd`: members are
// built in declaration order and destroyed in reverse, and the parser requires its streams to
// outlive it.
struct Parsed {
    std::ostringstream out;
    std::ostringstream err;
    CommandLine cmd{out, err};
};

// Parses each row with a fresh parser and compares the codes. With `ownArguments` the whole line
// travels as one single argument after the program path "app"; it is not split into words here.
void runCases(const std::vector<Case>& cases, bool ownArguments) {
    for (const auto& c : cases) {
        // The EXPECT checks carry on after a failure, so the trace is what ties a message to its
        // row.
        SCOPED_TRACE(c.line);
        Parsed p;
        if (ownArguments)
            p.cmd.parse_cmdline(std::vector<std::string>{"app", c.line});
        else
            p.cmd.parse_cmdline(c.line);
        EXPECT_EQ(p.cmd.command, c.command);
        EXPECT_EQ(p.cmd.status, c.status);
        EXPECT_EQ(p.cmd.loginAction, c.loginAction);
        if (c.check) c.check(p.cmd);
    }
}

// The two sides of the length limit for names: 40 characters are stored, while with 41 the name
// stays empty.
const std::string k40(40, 'a');
const std::string k41(41, 'a');
// 253 and 254 bytes, both matching the address rule.
const std::string kMail253 = std::string(241, 'a') + "@example.com";
// The address part "@example.com" is 12 bytes, so 241 + 12 = 253 is accepted and 242 + 12 = 254
// leaves the email empty.
const std::string kMail254 = std::string(242, 'a') + "@example.com";

// How the codes follow from the options: `--join` gives command 3, `--host` or `--studio` with a
// usable login and password gives 4, a shared token alone gives 17, and `--host` with an account
// token option gives 18. Command 9 is left when none of these takes effect. The login action is 3
// for a join, 1 for host, 2 for studio and otherwise 0.
TEST(CommandLineTest, ParsesOptionLines) {
    // Lines fail in two ways. An unknown option spoils the line as a whole: "--bogus --join 1"
    // ends with 9 and 5, the same codes as an empty line. A bad or repeated value of a known
    // option keeps the command but turns the status to 3 and stores no meeting: "--join 123 -u
    // abc" gives 3 and 3 with an empty id. The shared token is an exception to the rule on
    // repeats, as the later of two values wins.
    const std::vector<Case> cases = {
        {"--join 123", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, "123"); }},
        {"-j 123 -n Ann%20Lee", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.name, "Ann Lee"); }},
        {"-join 123", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, "123"); }},
        {"--join=123 -e ann@example.com", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.email, "ann@example.com"); }},
        {"--join 123 -s ann@example.com secret", 3, 3, 3, nullptr},
        {"--join 123 --s1 YW6rXTGeE5JhnV==", 3, 3, 3, nullptr},
        {"--join 123 -u abc", 3, 3, 3, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},
        {"--join 123 --host", 9, 3, 0, nullptr},
        {"--studio --join 1", 9, 3, 0, nullptr},
        {"--host --pwd x", 9, 3, 0, nullptr},
        {"-m audio", 9, 3, 0, nullptr},
        {"--join 1 -m audio foo video", 3, 5, 3,
         [](const CommandLine& c) {
             // "foo" is dropped without spoiling the words around it, and the meeting is still
             // joined.
             EXPECT_EQ(c.media, (std::set<std::string>{"audio", "video"}));
         }},
        {"--host -s ann@example.com secret", 4, 5, 1,
         [](const CommandLine& c) {
             // `-s` takes two words, the login and then the password. Both must be usable: a later
             // row with the login "ann!x" stores no login and falls back to command 9.
             EXPECT_EQ(c.login, "ann@example.com");
             EXPECT_EQ(c.password, "secret");
         }},
        {"--studio -s ann@example.com secret", 4, 5, 2, nullptr},
        {"--host -s ann!x secret", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.login, ""); }},
        {"--host -s1 YW5uQGV4YW1wbGUuY29tIHNlY3JldA==", 4, 5, 1,  // "ann@example.com secret"
         [](const CommandLine& c) {
             EXPECT_EQ(c.login, "ann@example.com");
             EXPECT_EQ(c.password, "secret");
             // The field keeps the encoded text exactly as given, next to the login and password
             // decoded from it.
             EXPECT_EQ(c.securityToken, "YW5uQGV4YW1wbGUuY29tIHNlY3JldA==");
         }},
        {"--host --s1 !!!!", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.password, ""); }},
        {"--host --identity R A", 18, 5, 1,
         [](const CommandLine& c) {
             // The whole map is compared, so an extra key would fail too. The first value is the
             // refresh token and the second the access token, and this option marks the pair as
             // version 4.
             EXPECT_EQ(c.tokens, (std::map<std::string, std::string>{
                                     {"version", "4"}, {"refresh_token", "R"}, {"access_token", "A"}}));
         }},
        {"--host -t S A -i R A2", 18, 5, 1,
         [](const CommandLine& c) {
             // With both token options present the map holds only what `-i` gave: "A2" replaces
             // "A", the version is 4, and "S" appears nowhere. `-t` alone leaves version 3, as the
             // next row shows.
             EXPECT_EQ(c.tokens, (std::map<std::string, std::string>{
                                     {"version", "4"}, {"refresh_token", "R"}, {"access_token", "A2"}}));
         }},
        {"--host -t S A", 18, 5, 1, [](const CommandLine& c) { EXPECT_EQ(c.tokens.at("version"), "3"); }},
        {"--identity R A", 9, 5, 0, nullptr},
        {"-t only-one --host", 18, 5, 1, [](const CommandLine& c) { EXPECT_TRUE(c.tokens.empty()); }},
        {"--st TOKEN", 17, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.sharedToken, "TOKEN"); }},
        {"-st TOKEN", 17, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.sharedToken, "TOKEN"); }},
        {"--shared_token A --st B", 17, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.sharedToken, "B"); }},
        {"--st TOKEN --host", 9, 5, 0, nullptr},
        {"--st TOKEN --join 1", 3, 5, 3, nullptr},
        {"-lp", 9, 5, 0,
         [](const CommandLine& c) {
             // "-lp" is two short flags written together, and both must be set.
             EXPECT_TRUE(c.leave);
             EXPECT_TRUE(c.persist);
         }},
        {"-n " + k40, 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.name, k40); }},
        {"-n " + k41, 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.name, ""); }},
        {"-n A&B", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.name, ""); }},
        {"-e " + kMail253, 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.email, kMail253); }},
        {"-e " + kMail254, 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.email, ""); }},
        {"-e not-an-address", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.email, ""); }},
        {"-r 12 x", 9, 5, 0,
         [](const CommandLine& c) {
             // The two values stand or fall together: "x" is no number, so the valid 12 is not
             // stored either.
             EXPECT_EQ(c.sessionId, 0u);
             EXPECT_EQ(c.sessionKey, 0u);
         }},
        {"-r 12 34", 9, 5, 0,
         [](const CommandLine& c) {
             // Both values are numbers, so both are stored. The row after this one passes
             // 4294967296, one more than 32 unsigned bits can hold, and expects the id to be 0.
             EXPECT_EQ(c.sessionId, 12u);
             EXPECT_EQ(c.sessionKey, 34u);
         }},
        {"-r 4294967296 1", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.sessionId, 0u); }},
        {"-u 10", 9, 5, 0,
         [](const CommandLine& c) {
             // The separate flag tells a given code from an absent one. Without `-u` the code is
             // -1, which the cases with a secrets stream rely on.
             EXPECT_EQ(c.updateCode, 10);
             EXPECT_TRUE(c.updateCodeGiven);
             EXPECT_TRUE(c.updateCodeIs10);
         }},
        {"--join 1 --join 2", 3, 3, 3, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},  // given twice
        {"--bogus --join 1", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},
        {"--jo 1", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},  // no abbreviations
        {"--JOIN 1", 9, 5, 0, nullptr},                                                 // case-sensitive
        {"/join 1", 9, 5, 0, nullptr},
        {"-n 'Ann Lee' --join 5", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.name, "Ann Lee"); }},
        {"-n Ann\\", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.name, ""); }},  // dangling escape
        {"/Applications/Orvanta", 9, 5, 0, nullptr},
        // Placeholders of the option library's messages inside names and values.
        {"--join 1 -x%canonical_option%", 9, 5, 0, nullptr},
        {"-u %value%%canonical_option% --join 1", 9, 5, 0, nullptr},
        {"", 9, 5, 0, nullptr},
    };
    // These rows go in as lines from outside the process. Such a line may still carry "-u 10",
    // whereas in a link the same option is refused, as LinksCarryOnlyTheirOwnOptions expects.
    runCases(cases, false);
}

// A link is its scheme followed by an option line, but with a different option set. There "-t
// TOKEN" is the one-word shared token and gives command 17, while in a plain line `-t` takes two
// account token values. `-i` and `--identity` are unknown in a link, so "-i R A --join 1" loses
// its meeting as well.
TEST(CommandLineTest, ParsesLinks) {
    const std::vector<Case> cases = {
        {"qa-plenaro://--join 123 -n Ann", 3, 5, 3,
         [](const CommandLine& c) {
             // The recorded line is the text after the scheme, which is what gets parsed.
             EXPECT_EQ(c.line, "--join 123 -n Ann");
             EXPECT_EQ(c.name, "Ann");
         }},
        {"qa-plenaro://-t TOKEN", 17, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.sharedToken, "TOKEN"); }},
        {"qa-plenaro://--host -t TOKEN", 18, 5, 1, [](const CommandLine& c) { EXPECT_TRUE(c.tokens.empty()); }},
        {"qa-plenaro://--identity R A", 9, 5, 0, [](const CommandLine& c) { EXPECT_TRUE(c.tokens.empty()); }},
        {"qa-plenaro://-i R A --join 1", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},
        // A second "://" cuts the link there.
        {"qa-plenaro://--join 7 --phone http://x.example/y", 3, 5, 3,
         [](const CommandLine& c) {
             EXPECT_EQ(c.line, "--join 7 --phone http");
             EXPECT_EQ(c.phone, "http");
         }},
        {"tel:1 23", 9, 5, 0,
         [](const CommandLine& c) {
             // A call link is rewritten into an option line: the scheme becomes "--tel " and the
             // blanks inside the number are removed, so "1 23" turns into "123".
             EXPECT_EQ(c.line, "--tel 123");
             EXPECT_EQ(c.tel, "123");
         }},
        {"tel:1 2 3", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.tel, "123"); }},
        {"callto:123", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.tel, "123"); }},
        // A scheme inside an option's value is that value's text, not a link.
        {"--join 1 -n tel:55", 3, 5, 3,
         [](const CommandLine& c) {
             EXPECT_EQ(c.tel, "");
             EXPECT_EQ(c.meetingId, "1");
             EXPECT_EQ(c.name, "tel:55");
         }},
        {"--join 4711 --pwd hotel:5551234", 3, 5, 3,
         [](const CommandLine& c) {
             // "hotel:" ends in "tel:", and get_callscheme does find a scheme in the middle of a
             // text. A match alone therefore must not turn the line into a call, or this one would
             // lose its meeting and dial the password.
             EXPECT_EQ(c.tel, "");
             EXPECT_EQ(c.meetingId, "4711");
             EXPECT_EQ(c.pwd, "hotel:5551234");
         }},
        {"--join 4711 -n Mo --pwd callto:5", 3, 5, 3, [](const CommandLine& c) { EXPECT_EQ(c.tel, ""); }},
        // A link as its own argument, as a link handler passes it to a program: the line becomes the call.
        {"\"/usr/bin/corvana\" \"tel:+49 30 1234\"", 9, 5, 0,
         [](const CommandLine& c) { EXPECT_EQ(c.tel, "+49301234"); }},
        {"/usr/bin/corvana callto:555", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.tel, "555"); }},
        {"tel:", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.tel, ""); }},
        {"tel:qa-plenaro://", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.tel, ""); }},
        {"https://other.example/--join 1", 9, 5, 0, [](const CommandLine& c) { EXPECT_EQ(c.meetingId, ""); }},
    };
    runCases(cases, false);
}

// A restricted option must be noted by name, leave its field untouched, and not stop the remaining
// options of the same line.
TEST(CommandLineTest, OutsideInputCannotRedirectTheClient) {
    struct Refusal {
        std::string line;
        // The name as it is reported, without its leading dashes.
        std::string option;
    };
    const Refusal cases[] = {
        {"qa-plenaro://--join 1 --sbc evil.example", "sbc"},
        {"qa-plenaro://--join 1 --config file", "config"},
        {"qa-plenaro://--join 1 --ui page", "ui"},
        {"qa-plenaro://--join 1 --gfx_engine Skia", "gfx_engine"},
        {"qa-plenaro://--join 1 --simulate_crash", "simulate_crash"},
        {"qa-plenaro://--join 1 --secrets-stdin", "secrets-stdin"},
        {"--join 1 --secrets-stdin", "secrets-stdin"},
        {"--join 1 --ui page", "ui"},  // a line handed over by another instance
    };
    for (const auto& c : cases) {
        // A desktop link handler hands the link over as one of the program's own arguments.
        for (bool asArgument : {false, true}) {
            // rfind with position 0 asks whether the line starts with the scheme. Plain lines are
            // skipped in the argument form because own arguments are restricted only when they
            // carry a link.
            if (asArgument && c.line.rfind("qa-plenaro://", 0) != 0) continue;
            SCOPED_TRACE(c.line + (asArgument ? " (as an argument)" : ""));
            Parsed p;
            if (asArgument)
                p.cmd.parse_cmdline(std::vector<std::string>{"app", c.line});
            else
                p.cmd.parse_cmdline(c.line);
            // The whole list is compared, so the permitted `--join` must not show up in it.
            EXPECT_EQ(p.cmd.refusedOptions, std::vector<std::string>{c.option});
            EXPECT_TRUE(p.cmd.sbc.empty() && p.cmd.config.empty() && p.cmd.ui.empty() && p.cmd.gfxEngine.empty());
            EXPECT_FALSE(p.cmd.simulateCrash);
            // The rest of the line still counts.
            EXPECT_EQ(p.cmd.command, 3);
            EXPECT_EQ(p.cmd.meetingId, "1");
        }
    }
}

// The counterpart of the refusals above: the same options, given as the program's own arguments
// without a link, reach their fields and nothing is noted as refused.
TEST(CommandLineTest, OwnArgumentsKeepEveryOption) {
    Parsed p;
    p.cmd.parse_cmdline(std::vector<std::string>{"app", "--sbc", "sbc.example", "--ui", "page", "--gfx_engine", "Skia",
                                                 "--config", "c.xml", "--simulate_crash"});
    EXPECT_EQ(p.cmd.programPath, "app");
    // Each argument is followed by one space, hence the space at the end. The program path is kept
    // apart and is not part of the line.
    EXPECT_EQ(p.cmd.line, "--sbc sbc.example --ui page --gfx_engine Skia --config c.xml --simulate_crash ");
    EXPECT_EQ(p.cmd.sbc, "sbc.example");
    EXPECT_EQ(p.cmd.ui, "page");
    EXPECT_EQ(p.cmd.gfxEngine, "Skia");
    EXPECT_EQ(p.cmd.config, "c.xml");
    EXPECT_TRUE(p.cmd.simulateCrash);
    EXPECT_TRUE(p.cmd.refusedOptions.empty());

    // "ui" survives a later parse that does not give it.
    p.cmd.parse_cmdline(std::vector<std::string>{"app", "--join", "1"});
    EXPECT_EQ(p.cmd.ui, "page");
    // Unlike the page, this value is cleared by the second parse, so reusing a parser does not
    // simply add to the earlier record.
    EXPECT_EQ(p.cmd.sbc, "");
}

TEST(CommandLineTest, OwnArgumentsKeepTheirWords) {
    Parsed p;
    p.cmd.parse_cmdline(std::vector<std::string>{"app", "--join", "1", "-n", "Cal Guest", "-e", "cal@x.local"});
    // The joined line has no quotes around "Cal Guest". Splitting it again would cut the name
    // after "Cal", so the name checked next can only come from the argument words themselves.
    EXPECT_EQ(p.cmd.line, "--join 1 -n Cal Guest -e cal@x.local ");
    EXPECT_EQ(p.cmd.name, "Cal Guest");
    EXPECT_EQ(p.cmd.email, "cal@x.local");
    EXPECT_EQ(p.cmd.command, 3);
    // Arguments without a link count as the program's own.
    EXPECT_FALSE(p.cmd.outside);

    // Names written with "%20" still read as before.
    p.cmd.parse_cmdline(std::vector<std::string>{"app", "-n", "Ann%20Lee"});
    EXPECT_EQ(p.cmd.name, "Ann Lee");

    // Not even a program path is given, and the result is that of an empty line. The type is
    // spelled out because a bare {} would fit both overloads.
    p.cmd.parse_cmdline(std::vector<std::string>{});
    EXPECT_EQ(p.cmd.command, 9);
    EXPECT_EQ(p.cmd.status, 5);
}

// A link reads the same in every letter case of its scheme and in every form a desktop hands it over.
TEST(CommandLineTest, LinksInEveryFormAndCase) {
    // The last scheme has no slashes after its colon and must be recognised all the same.
    const char* const schemes[] = {"qa-plenaro://", "Qa-Plenaro://", "QA-PLENARO://", "qa-PLENARO:"};
    for (const char* scheme : schemes) {
        // The name holds a space, so the quotes inside the link have to survive each way of
        // handing it over.
        const std::string link = std::string(scheme) + "--join ann.local -n \"Link Guest\" -e link@x.local";
        struct Form {
            const char* how;
            std::function<void(CommandLine&)> parse;
        };
        // The lambdas hold references to `link`, so they may run only within this round of the
        // loop.
        const Form forms[] = {
            {"as the desktop opens it", [&](CommandLine& c) { c.parse_cmdline(link); }},
            {"as the program's argument",
             [&](CommandLine& c) {
                 c.parse_cmdline(std::vector<std::string>{"app", link});
             }},
            // What a second instance hands over: its arguments, each quoted, the program path first.
            {"from another instance",
             [&](CommandLine& c) {
                 // The link is placed inside double quotes, so its own quotes need a backslash: -n
                 // "Link Guest" becomes -n \"Link Guest\". One level of quoting goes when the line
                 // is split into arguments, the inner one when the link itself is parsed.
                 std::string quoted;
                 for (char ch : link) quoted += (ch == '"' ? std::string("\\\"") : std::string(1, ch));
                 c.parse_cmdline("\"/usr/bin/corvana\" \"" + quoted + "\"");
             }},
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(link + " " + form.how);
            Parsed p;
            form.parse(p.cmd);
            // The record must be marked as outside input in all three forms, even when the link
            // came in the program's own arguments.
            EXPECT_TRUE(p.cmd.outside);
            EXPECT_EQ(p.cmd.command, 3);
            EXPECT_EQ(p.cmd.status, 5);
            EXPECT_EQ(p.cmd.meetingId, "ann.local");
            EXPECT_EQ(p.cmd.name, "Link Guest");
            EXPECT_EQ(p.cmd.email, "link@x.local");
            EXPECT_EQ(p.err.str(), "");
        }
    }
}

// Takes several refusals in one link, with the scheme in mixed case and partly with a space after
// it. The permitted options still decide the command.
TEST(CommandLineTest, LinksCarryOnlyTheirOwnOptions) {
    struct Refusal {
        std::string link;
        // Compared in order, and the rows name the options in the order of the link. `-u` is
        // reported with its dash, the long options without.
        std::vector<std::string> refused;
        int32_t command;
    };
    const Refusal cases[] = {
        // Signing in from a link is allowed, but as outside input: the processor asks first.
        {"Qa-Plenaro:// --host -s ben.local@corvana.local pw -p", {}, 4},
        {"QA-PLENARO:// --join ann.local --sbc ws", {"sbc"}, 3},
        {"Qa-Plenaro://--join 1 --simulate_crash --config c.xml", {"simulate_crash", "config"}, 3},
        {"qa-plenaro://--join 1 -u 10 --restart --version", {"-u", "restart", "version"}, 3},
        {"QA-Plenaro://--join 1 --ui page --gfx_engine Skia --secrets-stdin", {"ui", "gfx_engine", "secrets-stdin"}, 3},
    };
    for (const auto& c : cases) {
        for (bool asArgument : {false, true}) {
            SCOPED_TRACE(c.link + (asArgument ? " (as an argument)" : ""));
            Parsed p;
            if (asArgument)
                p.cmd.parse_cmdline(std::vector<std::string>{"app", c.link});
            else
                p.cmd.parse_cmdline(c.link);
            EXPECT_TRUE(p.cmd.outside);
            EXPECT_EQ(p.cmd.refusedOptions, c.refused);
            EXPECT_EQ(p.cmd.command, c.command);
            EXPECT_TRUE(p.cmd.sbc.empty() && p.cmd.config.empty() && p.cmd.ui.empty() && p.cmd.gfxEngine.empty());
            // Being listed as refused is not enough: the option must also have had no effect on
            // the record.
            EXPECT_FALSE(p.cmd.simulateCrash || p.cmd.restart || p.cmd.updateCodeGiven);
        }
    }
    // The account-token options do not exist in a link, whatever the scheme's case.
    Parsed p;
    // The same words in a plain line would give command 18 and a token pair. Seeing either here
    // would mean that the upper-case scheme was not recognised as a link.
    p.cmd.parse_cmdline(std::string("QA-PLENARO://--host -i R A"));
    EXPECT_TRUE(p.cmd.tokens.empty());
    EXPECT_NE(p.cmd.command, 18);
}

// A call link carries its number and nothing else, whatever separates the words after its scheme and however it
// arrives: as the desktop opens it, as the program's argument at a first start, or in another instance's line.
TEST(CommandLineTest, CallLinksCarryTheNumberAlone) {
    // Six schemes, 13 separators, eight payloads and three ways of arrival are combined, 1872
    // parses in total.
    const char* const schemes[] = {"tel:", "callto:", "TEL:", "CallTo:", "tel://", "CALLTO://"};
    // What the percent escapes %09, %0A, %0D, %0B, %0C and %20 decode to, and spaces of other scripts.
    const char* const separators[] = {"\t",      "\n",  "\r",       "\v",           "\f",           " ",
                                      "\r\n",    " \t", "\xC2\xA0", "\xE2\x80\x83", "\xE3\x80\x80", "\xE2\x80\xA8",
                                      "\xC2\x85"};
    // Each payload would leave a mark on the record if its words were read as options, and the
    // assertions at the end look for those marks.
    const std::vector<std::vector<std::string>> payloads = {
        {"--join", "ann.local", "-n", "Cal", "-e", "cal@x.local", "--sbc", "ws://127.0.0.1:47398/"},
        {"--host", "-s", "LOGIN", "PASSWORD", "-p"},
        {"--simulate_crash"},
        {"--config", "c.xml"},
        {"-t", "SUB", "ACCESS"},
        {"-i", "REFRESH", "ACCESS"},
        {"--st", "TOKEN"},
        {"--ui", "page", "--gfx_engine", "Skia", "--secrets-stdin"},
    };
    for (const char* scheme : schemes)
        for (const char* separator : separators)
            for (const auto& payload : payloads) {
                std::string link = std::string(scheme) + "1";
                std::string number = std::string(scheme).find("//") != std::string::npos ? "//1" : "1";
                for (const auto& word : payload) {
                    link += separator + word;
                    number += word;
                }
                std::string quoted;
                // Inside the double quotes both a quote and a backslash would be read as syntax,
                // so each gets a backslash in front.
                for (char ch : link) quoted += (ch == '"' || ch == '\\' ? "\\" : "") + std::string(1, ch);
                const std::pair<const char*, std::function<void(CommandLine&)>> forms[] = {
                    {"as the desktop opens it", [&](CommandLine& c) { c.parse_cmdline(link); }},
                    {"as the program's argument",
                     [&](CommandLine& c) {
                         c.parse_cmdline(std::vector<std::string>{"app", link});
                     }},
                    {"from another instance",
                     [&](CommandLine& c) { c.parse_cmdline("\"/usr/bin/corvana\" \"" + quoted + "\""); }},
                };
                for (const auto& [how, parse] : forms) {
                    // PrintToString shows control characters as escapes; printed raw, a tab or
                    // line feed could not be told from other blanks in a failure message.
                    SCOPED_TRACE(::testing::PrintToString(link) + " " + how);
                    // A secret read from the input would come from here, never from the test's own.
                    std::istringstream input("password=FROM_INPUT\n");
                    std::ostringstream out;
                    std::ostringstream err;
                    CommandLine cmd(out, err, input);
                    parse(cmd);
                    EXPECT_TRUE(cmd.outside);
                    EXPECT_EQ(cmd.tel, number);
                    // An exact comparison: nothing may follow the number, neither an option nor a
                    // leftover separator.
                    EXPECT_EQ(cmd.line, "--tel " + number);
                    EXPECT_EQ(cmd.command, 9);
                    EXPECT_EQ(cmd.status, 5);
                    // The words never get as far as being options, so there is nothing to refuse
                    // either. A name in this list would mean that the payload had been parsed.
                    EXPECT_TRUE(cmd.refusedOptions.empty());
                    EXPECT_TRUE(cmd.meetingId.empty() && cmd.name.empty() && cmd.email.empty());
                    // The empty password also shows that the line waiting in `input` was not
                    // taken.
                    EXPECT_TRUE(cmd.login.empty() && cmd.password.empty() && cmd.tokens.empty());
                    EXPECT_TRUE(cmd.sharedToken.empty() && cmd.spcCallTo.empty());
                    EXPECT_TRUE(cmd.sbc.empty() && cmd.config.empty() && cmd.ui.empty() && cmd.gfxEngine.empty());
                    EXPECT_FALSE(cmd.simulateCrash || cmd.persist);
                    EXPECT_EQ(cmd.loginAction, 0);
                }
            }
}

// Checks the decision made before anything starts: 0 after printing the version, 2 after reporting
// a refused option, and no value when the program should go on. A link lets the program start even
// if it holds an unknown option, as the "--bogus" link shows.
TEST(CommandLineTest, AnswersBeforeStart) {
    struct Answer {
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string out;
        // Only a part of the error text, since the wording around it is not fixed here. The normal
        // output is compared in full.
        std::string errPart;
    };
    const Answer cases[] = {
        {{"--version"}, 0, "Corvana 1.2.3\n", ""},
        {{"-V"}, 0, "Corvana 1.2.3\n", ""},
        {{"--join", "1", "--version"}, 0, "Corvana 1.2.3\n", ""},
        {{"--bogus"}, 2, "", "corvana: unrecognised option '--bogus'\nTry 'corvana --help'"},
        {{"-x"}, 2, "", "unrecognised option '-x'"},
        {{"--join"}, 2, "", "the required argument for option '--join' is missing"},
        {{"-u", "abc"}, 2, "", "'abc'"},
        {{"--join", "1", "--join", "2"}, 2, "", "more than once"},
        // What starts the program.
        {{}, std::nullopt, "", ""},
        {{"--join", "1", "-n", "Cal Guest"}, std::nullopt, "", ""},
        {{"--host", "--secrets-stdin"}, std::nullopt, "", ""},
        {{"Qa-Plenaro://--bogus"}, std::nullopt, "", ""},
        {{"tel:123"}, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"app"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string trace;
        for (const auto& a : arguments) trace += a + " ";
        SCOPED_TRACE(trace);
        std::ostringstream out, err;
        std::istringstream input("password=x\n");
        // The function has no parameter for an input stream, so standard input itself is pointed
        // at a prepared text.
        std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
        const auto status = CommandLine::answerBeforeStart(arguments, "1.2.3", out, err);
        // Put back before the assertions, because `input` ends with this round and std::cin must
        // not keep a pointer to its buffer.
        std::cin.rdbuf(saved);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.str(), c.out);
        // An empty text is found in any string, so expecting silence needs a comparison of its
        // own.
        if (c.errPart.empty())
            EXPECT_EQ(err.str(), "");
        else
            EXPECT_NE(err.str().find(c.errPart), std::string::npos) << err.str();
        // A read position of 0 proves that the waiting password line was not consumed.
        EXPECT_EQ(input.tellg(), 0);
    }
}

// Secrets may come as lines from a stream instead of as arguments. `-s` then takes the login
// alone, so in the first row "-u" directly after "ann" is the next option and not the password.
TEST(CommandLineTest, SecretsFromTheInputStream) {
    // "YW6rXTGeE5JhnV==" is "ann secret".
    struct SecretCase {
        std::vector<std::string> arguments;
        std::string input;
        int32_t command;
        std::string login;
        std::string password;
        std::string securityToken;
        int32_t updateCode;
    };
    // A value runs from the first "=" to the end of its line, so "password=pa ss=x" gives "pa
    // ss=x", with the space and the second "=" kept. In the second row the token supplies both
    // login and password, and no `-s` is needed.
    const SecretCase cases[] = {
        {{"--host", "-s", "ann", "-u", "10", "--secrets-stdin"}, "password=pa ss=x\n", 4, "ann", "pa ss=x", "", 10},
        {{"--host", "--secrets-stdin"}, "securityToken=YW6rXTGeE5JhnV==\n", 4, "ann", "secret", "YW6rXTGeE5JhnV==", -1},
        // The last line of each wins; a carriage return is part of its line; other lines are ignored.
        {{"--host", "-s", "ann", "--secrets-stdin"}, "password=a\nnoise\npassword=b\r", 4, "ann", "b\r", "", -1},
        // No line, or no password for the login: no sign-in.
        {{"--host", "-s", "ann", "--secrets-stdin"}, "", 9, "ann", "", "", -1},
        {{"--host", "--secrets-stdin"}, "password=x\n", 9, "", "x", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::ostringstream out, err;
        std::istringstream input(c.input);
        CommandLine cmd(out, err, input);
        std::vector<std::string> arguments{"app"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        cmd.parse_cmdline(arguments);
        EXPECT_EQ(cmd.command, c.command);
        EXPECT_EQ(cmd.login, c.login);
        EXPECT_EQ(cmd.password, c.password);
        EXPECT_EQ(cmd.securityToken, c.securityToken);
        EXPECT_EQ(cmd.updateCode, c.updateCode);
        EXPECT_EQ(err.str(), "");
        // The recorded line is built from the arguments, and a secret read from the stream must
        // not find its way into it.
        EXPECT_EQ(cmd.line.find("pa ss"), std::string::npos);
    }

    // Without the option the stream is never read, and "-s" still needs both values on the line.
    std::ostringstream out, err;
    std::istringstream input("password=x\n");
    CommandLine cmd(out, err, input);
    cmd.parse_cmdline(std::vector<std::string>{"app", "--host", "-s", "ann"});
    EXPECT_EQ(cmd.command, 9);
    // With one of its two values missing, `-s` stores nothing, not even the login it was given.
    EXPECT_EQ(cmd.login, "");
    EXPECT_EQ(cmd.password, "");
    EXPECT_EQ(input.tellg(), 0);

    // A joined meeting never takes credentials, from the stream neither.
    std::istringstream token("securityToken=YW6rXTGeE5JhnV==\n");
    CommandLine join(out, err, token);
    join.parse_cmdline(std::vector<std::string>{"app", "--join", "1", "--secrets-stdin"});
    // The same status that a join gets when `-s` or `--s1` stands on the line itself.
    EXPECT_EQ(join.status, 3);
}

// Errors must reach the error stream and the usage the output stream. Asking for the usage starts
// nothing, so it leaves the codes of an empty line.
TEST(CommandLineTest, ReportsErrorsOnTheStandardStreams) {
    Parsed p;
    p.cmd.parse_cmdline(std::string("--bogus"));
    EXPECT_NE(p.err.str().find("bogus"), std::string::npos);

    Parsed help;
    help.cmd.parse_cmdline(std::string("--help"));
    EXPECT_EQ(help.cmd.command, 9);
    EXPECT_EQ(help.cmd.status, 5);
    const std::string usage = help.out.str();
    // rfind with position 0 requires the usage to begin with this text, not merely to contain it.
    EXPECT_EQ(usage.rfind("\nUSAGE: Orvanta [option]\nAllowed Options:", 0), 0u) << usage;
    for (const char* group : {"Host options", "Host advanced options", "Join options", "Join advanced options",
                              "Generic options", "Generic advanced options", "Debug options"})
        EXPECT_NE(usage.find(group), std::string::npos) << group;
    EXPECT_NE(usage.find("\n\nEXAMPLE:\n\tOrvanta --join 2-811-111 -n \"myName myLastName\"\n"), std::string::npos);
}

// Calls the value checks directly, at the edges of what they accept, without a parser around them.
TEST(CommandLineTest, ValueRules) {
    EXPECT_TRUE(is_login("a.b-c_d@e"));
    EXPECT_FALSE(is_login(""));
    EXPECT_FALSE(is_login("a b"));
    EXPECT_TRUE(is_email("a@b.cd"));
    // The top-level name needs at least two letters; the checks below set its upper end at 63 and
    // rule out digits.
    EXPECT_FALSE(is_email("a@b.c"));
    // Top-level names run to 63 letters, as a DNS label does (".local", ".online").
    EXPECT_TRUE(is_email("link@x.local"));
    EXPECT_TRUE(is_email("a@b." + std::string(63, 'z')));
    EXPECT_FALSE(is_email("a@b." + std::string(64, 'z')));
    EXPECT_FALSE(is_email("a@b.c0m"));
    // An empty name is valid, although an empty login is not.
    EXPECT_TRUE(is_name(""));
    EXPECT_FALSE(is_name("50%"));
    EXPECT_FALSE(is_name("\"x"));
    EXPECT_FALSE(is_name("a*"));
    // Both schemes occur and "tel:" is the answer, although "callto:" stands first. The result
    // includes the colon, and it is empty when neither scheme is found.
    EXPECT_EQ(get_callscheme("x callto: tel:"), "tel:");
    EXPECT_EQ(get_callscheme("callto:1"), "callto:");
    EXPECT_EQ(get_callscheme("--join 1"), "");
}

}  // namespace

namespace {

// What /proc/self/cmdline of the scrubbing child shows after the program path ("|" for each zero byte), after the
// number of arguments it changed.
std::string seenByOthers(const std::string& quotedArguments) {
    // The arguments are overwritten in a separate process, which leaves those of the test program
    // alone. The child's path is quoted for the shell, while `quotedArguments` goes in as it is,
    // so the caller's own quotes decide where each argument ends.
    const std::string command = std::string("'") + CVN_SCRUB_CHILD + "' " + quotedArguments;
    FILE* child = ::popen(command.c_str(), "r");
    // Failures come back as text, which cannot equal an expected listing and so shows up as the
    // reason in the failed comparison.
    if (!child) return "no child";
    std::string out;
    char buffer[256];
    // The output may arrive in several pieces; each is appended with its exact length, and a count
    // of 0 ends the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) out.append(buffer, n);
    // pclose waits for the child and returns its exit status, so output from a child that failed
    // is never taken for a good result.
    return ::pclose(child) == 0 ? out : "child failed: " + out;
}

// Compares what remains readable in the argument memory with the number of changed arguments in
// front. Names of options, the meeting and the user name stay, and only the values that carry
// secrets are masked.
TEST(CommandLineScrubTest, SecretsLeaveTheProcessArguments) {
    struct Case {
        const char* arguments;  // as the shell passes them
        const char* seen;       // each masked argument keeps its length, padded with zero bytes
    };
    // "hunter2" has 7 bytes: "***" and 4 zero bytes fill them, and with the terminating zero that
    // makes five bars. "42" is shorter than the mask and becomes "**". Inside a link the text
    // after the secret moves left, so for "Bravo1" the 3 spare bytes appear at the end of the
    // argument, before its terminator.
    const Case cases[] = {
        {"--join 1 --pwd hunter2 -n Ann", "1:--join|1|--pwd|***|||||-n|Ann|"},
        {"--pwd=hunter2 --join 1", "1:--pwd=***|||||--join|1|"},
        {"--host -s ann@x.io Pa55word", "2:--host|-s|***||||||***||||||"},
        {"--host -i refresh0 access00", "2:--host|-i|***||||||***||||||"},
        {"--host -t 42 access00", "2:--host|-t|**|***||||||"},
        {"'qa-plenaro://--join 7 --pwd Bravo1 -n Bo'", "1:qa-plenaro://--join 7 --pwd *** -n Bo||||"},
        {"'qa-plenaro://--join 7 -t sh4red'", "1:qa-plenaro://--join 7 -t ***||||"},
        // An escaped secret has no verbatim copy in the link: the link keeps only its scheme.
        {"'qa-plenaro://--join 7 --pwd a\\ b'", "1:qa-plenaro://||||||||||||||||||||"},
        {"--join 1 -n Ann", "0:--join|1|-n|Ann|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(seenByOthers(c.arguments), c.seen);
    }
}

}  // namespace
