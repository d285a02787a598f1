#include "Account/Records/Credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Errors = std::vector<std::pair<std::string, std::string>>;

Errors errorsOf(const Validation::Result& result) {
    Errors out;
    for (const auto& e : result.errors) out.emplace_back(e.field, e.message);
    return out;
}

TEST(CredentialsTest, HostValidation) {
    struct Case {
        const char* what;
        std::string login;
        std::string password;
        int brand;
        Errors errors;
    };
    const Case cases[] = {
        {"browser sign-in needs nothing", "", "", 1, {}},
        {"both empty", "", "", 0, {{"login", "Please enter an email."}, {"password", "Please enter a password."}}},
        {"bad address", "ann", "pw", 0, {{"login", "This email address looks invalid. Please review and try again."}}},
        {"65-byte password", "a@b.cd", std::string(65, 'x'), 0, {{"password", "Invalid password."}}},
        {"blank password", "a@b.cd", "   ", 0, {{"password", "Invalid password."}}},
        {"leading blanks are kept and fine", "a@b.cd", "  pw", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostCredentials h;
        h.login = c.login;
        h.password = c.password;
        h.sso_brand = SSOBrand(c.brand);
        h.trim();
        const auto result = h.validate();
        EXPECT_EQ(errorsOf(result), c.errors);
        EXPECT_EQ(result.valid, c.errors.empty());
    }
}

TEST(CredentialsTest, HostTrimLeavesThePassword) {
    HostCredentials h;
    h.login = " \ta@b.cd \n";
    h.password = " pw ";
    h.trim();
    EXPECT_EQ(h.login, "a@b.cd");
    EXPECT_EQ(h.password, " pw ");
}

TEST(CredentialsTest, JoinValidation) {
    struct Case {
        const char* what;
        JoinCredentials join;
        Errors errors;
    };
    const auto make = [](std::string name, std::string email, std::string id) {
        JoinCredentials j;
        j.name = std::move(name);
        j.email = std::move(email);
        j.meetingId = std::move(id);
        j.password = "\x01not looked at";
        return j;
    };
    const Case cases[] = {
        {"valid without e-mail", make("Ann", "", "123"), {}},
        {"all missing",
         make("", "", ""),
         {{"name", "Missing participant name"}, {"meeting_id", "Missing online meeting ID or One Number"}}},
        {"bad name", make("a/b", "", "1"), {{"name", "Invalid participant name"}}},
        {"bad e-mail does not stop the id check",
         make("Ann", "nope", std::string(33, '1')),
         {{"email", "Incorrect email"}, {"meeting_id", "Invalid online meeting ID or One Number"}}},
        {"32-byte id", make("Ann", "a@b.cd", std::string(32, '1')), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(errorsOf(c.join.validate()), c.errors);
    }
}

TEST(CredentialsTest, JoinTrimAndCommandLine) {
    JoinCredentials j;
    j.name = "  Ann Lee ";
    j.email = " ";
    j.meetingId = "\t123\n";
    j.password = " x ";
    j.persist = true;
    j.history = std::vector<std::string>{"9"};
    j.trim();
    EXPECT_EQ(j.toCommandLine(), (std::vector<std::string>{"--join", "123", "-n", "Ann%20Lee", "-pwd", "x", "-p"}));

    JoinCredentials bare;
    bare.meetingId = "5";
    bare.email = "a@b.cd";
    EXPECT_EQ(bare.toCommandLine(), (std::vector<std::string>{"--join", "5", "-n", "", "-e", "a@b.cd"}));
    EXPECT_TRUE(PeerMeetingCredentials().toCommandLine().empty());
}

TEST(CredentialsTest, HostCommandLine) {
    struct Case {
        const char* what;
        std::string login, password, access, refresh;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"tokens win", "a@b.cd", "pw", "AT", "RT", {"--host", "-i", "RT", "AT"}},
        {"login and password", "a@b.cd", "pw", "AT", "", {"--host", "-s", "a@b.cd", "pw"}},
        {"login alone", "a@b.cd", "", "", "", {"--host"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostCredentials h;
        h.login = c.login;
        h.password = c.password;
        h.access_token = c.access;
        h.refresh_token = c.refresh;
        h.sso_brand = SSOBrand(1);
        EXPECT_EQ(h.toCommandLine(), c.args);
    }
}

TEST(CredentialsTest, InvitationValidation) {
    const int64_t now = 1'700'000'000;
    struct Case {
        const char* what;
        int32_t start;
        std::string subject;
        std::string emails;
        Errors errors;
    };
    const Case cases[] = {
        {"valid", int32_t(now + 1), "Hi", "a@b.cd,,c@d.ef", {}},
        {"now is not the future",
         int32_t(now),
         "Hi",
         "a@b.cd",
         {{"date_time_utc", "Date and time must be in the future"}}},
        // Past 2038 the start reads as unsigned and lies ahead.
        {"unsigned start", int32_t(0x90000000u), "Hi", "a@b.cd", {}},
        {"empty subject and list",
         int32_t(now + 60),
         "",
         "",
         {{"subject", "Subject is empty"}, {"emails", "Please enter invitees"}}},
        {"trailing comma", int32_t(now + 60), "Hi", "a@b.cd,", {{"emails", "Incorrect email:  "}}},
        {"one bad", int32_t(now + 60), "Hi", "a@b.cd,bad", {{"emails", "Incorrect email:  bad"}}},
        {"two bad in order", int32_t(now + 60), "Hi", "x,a@b.cd,y", {{"emails", "Incorrect email:  x y"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendInvitation s;
        s.date_time_utc = c.start;
        s.subject = c.subject;
        s.emails = c.emails;
        EXPECT_EQ(errorsOf(s.validate(now)), c.errors);
    }
}

TEST(CredentialsTest, InvitationTrim) {
    SendInvitation s;
    s.subject = " Hi ";
    s.emails = " a@b.cd ";
    s.notes = "\n n \n";
    s.trim();
    EXPECT_EQ(s.subject, "Hi");
    EXPECT_EQ(s.emails, "a@b.cd");
    EXPECT_EQ(s.notes, "n");
    EXPECT_FALSE(s.validate().valid);  // the epoch start is long past
}

TEST(CredentialsTest, Brands) {
    const std::pair<int, const char*> names[] = {{0, ""},       {1, "google_oauth2"}, {2, "facebook"}, {3, "apple"},
                                                 {4, "cvn_ad"}, {5, "unc"},           {6, ""}};
    for (const auto& [brand, name] : names) EXPECT_EQ(SSO::brandToString(SSOBrand(brand)), name) << brand;

    const SSO::BrandInfoMap table = {
        {SSOBrand(0), {}},
        {SSOBrand(1), {{"corp.example"}, "https://web.example"}},
        {SSOBrand(4), {{"@corp.example"}, "https://sso.example"}},
    };
    struct Case {
        const char* email;
        int brand;
    };
    const Case cases[] = {
        {"ann@corp.example", 4},                             // two brands match; the higher one wins
        {"ann@x.corp.example", 1}, {"ann@Corp.example", 0},  // compared byte for byte
        {"corp.example", 1},       {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        EXPECT_EQ(SSO::brandByEmail(c.email, table), c.brand);
    }
    // An empty build setting matches no address.
    EXPECT_EQ(SSO::brandByEmail("ann@corp.example"), 0);

    // A brand's row is copied whole; a brand the table lacks gets an empty row.
    const auto directory = SSO::infoForBrand(SSOBrand(4), table);
    EXPECT_EQ(directory.domains, std::vector<std::string>{"@corp.example"});
    EXPECT_EQ(directory.webBase, "https://sso.example");
    for (const int missing : {2, 5}) {
        const auto row = SSO::infoForBrand(SSOBrand(missing), table);
        EXPECT_TRUE(row.domains.empty() && row.webBase.empty()) << missing;
    }
    EXPECT_EQ(&SSO::brandInfoMap(), &SSO::brandInfoMap()) << "the build's table is made once";
}

}  // namespace
