// What the local service tells a signed-in client beside its meetings: the web configuration of each query action,
// the plan's softphone and policies, and each account's own personal number.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace web_configuration_test {

using cvn::testing::LocalService;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;

// Status 0 stands for no usable reply: the connection failed, or what came back did not begin with
// an HTTP/1.1 status line. A check for 200, 401 or 403 then fails plainly.
struct Answer {
    int status = 0;
    std::string body;
};

// Sends one request on a connection of its own and cuts the raw reply at its first blank line. The
// headers argument is spliced in as it stands, so whatever is passed must end with its own line
// break, as the value signIn returns does.
Answer http(uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
            const std::string& headers = "") {
    TcpPeer peer = TcpPeer::connectTo(port);
    if (!peer.valid()) return {};
    // The body's first character picks the type: {"maximum_ttl":0} goes as JSON,
    // grant_type=password&... as a form. An empty body gets no type header at all.
    const std::string type = body.rfind("{", 0) == 0 ? "application/json" : "application/x-www-form-urlencoded";
    peer.sendAll(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                 (body.empty() ? "" : "Content-Type: " + type + "\r\n") +
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string raw = peer.readAvailable(Millis(3000));
    Answer out;
    // The prefix is nine characters long, so the number is read from the status digits and stops
    // at the space after them: "HTTP/1.1 403 Forbidden" gives 403.
    if (raw.rfind("HTTP/1.1 ", 0) == 0) out.status = std::atoi(raw.c_str() + 9);
    const size_t head = raw.find("\r\n\r\n");
    if (head != std::string::npos) out.body = raw.substr(head + 4);
    return out;
}

// Finds the first "name":" anywhere in the text, however deeply nested, and returns what follows
// up to the next quote. It does no real JSON parsing: a number, a list or a value after a space
// counts as absent and gives an empty string, and escapes stay as written.
std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return json.substr(start, json.find('"', start) - start);
}

// The address a line of the service's description starts with after the marker.
std::string described(const LocalService& service, const std::string& marker) {
    // The marker has to open the line, and the address ends at the next space. Without a further
    // space the count passed to substr is huge, which takes the rest of the line.
    for (const std::string& line : service.describe())
        if (line.rfind(marker, 0) == 0)
            return line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
    return {};
}

// Each test gets a fresh service over an emptied folder. The folder's name depends on the process
// alone, so the tests of one process use the same path in turn, and both ends of the fixture clear
// it.
class WebConfigurationTest : public ::testing::Test {
protected:
    WebConfigurationTest()
        : folder(std::filesystem::temp_directory_path() / ("cvn-web-config-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder);
        LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        service = std::make_unique<LocalService>(options);
    }
    ~WebConfigurationTest() override {
        // The service has to go before its folder does: left to the member's own destruction, it
        // would still be alive while its files were being removed.
        service.reset();
        std::filesystem::remove_all(folder);
    }
    // The bearer header of a fresh sign-in of the account.
    std::string signIn(size_t account) const {
        // The index is checked by at(), which throws for an account that does not exist. The email
        // and password enter the form without escaping, so they must hold no character that has a
        // meaning there, such as & or +.
        const auto& created = service->createdAccounts().at(account);
        const Answer token = http(service->port(), "POST", "/api/v4/token",
                                  "grant_type=password&username=" + created.email + "&password=" + created.password);
        return "Authorization: Bearer " + member(token.body, "access_token") + "\r\n";
    }

    std::filesystem::path folder;
    std::unique_ptr<LocalService> service;
};

TEST_F(WebConfigurationTest, EachQueryActionGetsItsOwnConfigurationAtTheRestInterfacesAddress) {
    const std::string chat = described(*service, "chat server: ");
    const std::string softphone = described(*service, "softphone service: ");
    const std::string updates = described(*service, "update server: ");
    // With an empty address the expected fragments below would shrink to something like "url":"",
    // which no longer tells one service from another.
    ASSERT_FALSE(chat.empty() || softphone.empty() || updates.empty());
    // The expected text is a fragment looked for in the body, not the whole answer, so other
    // members may come and go without breaking the case.
    struct Case {
        const char* action;
        std::string expected;
    };
    const Case cases[] = {
        {"presence", "\"url\":\"" + chat + "\""},
        {"check_update", "\"changelog_dir\":\"" + updates + "/changelog\""},
        {"virtualphone", "{\"url\":\"" + softphone + "\"}"},
        {"check_connection", "\"voip\":{\"baseURLs\":[\"ws://127.0.0.1:"},
        {"join_meeting", "\"action\":\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        const Answer answer = http(service->port(), "GET",
                                   "/config?system_version=Linux-6.1.0&build_version=1.0.0&system_platform=linux"
                                   "&query_action=" +
                                       std::string(c.action));
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find(c.expected), std::string::npos) << answer.body;
    }
}

TEST_F(WebConfigurationTest, EachAccountHasTheSoftphoneVideoSharingTeamChatAndANumberOfItsOwn) {
    const auto& accounts = service->accounts();
    // The count matters beyond the check itself: 1 - i below names the other account only while
    // there are exactly two.
    ASSERT_EQ(accounts.size(), 2u);
    std::vector<std::string> numbers;
    for (size_t i = 0; i < accounts.size(); ++i) {
        SCOPED_TRACE(accounts[i].email);
        const std::string bearer = signIn(i);
        const Answer plan = http(service->port(), "GET", "/api/v4/subscription", "", bearer);
        // The owner's plan, and the meeting's as its attendees read it.
        const Answer meeting =
            http(service->port(), "GET", "/api/v4/meeting_url/" + accounts[i].meetingUrl + "/subscription", "", "");
        for (const Answer* answer : {&plan, &meeting})
            EXPECT_NE(answer->body.find("\"products\":[\"softphone\",\"screen_sharing\",\"video\"]"), std::string::npos)
                << answer->body;
        // The helper looks for the name followed by a colon and a quote, so the "softphone" inside
        // the products list is not mistaken for the member of that name read next.
        EXPECT_EQ(member(plan.body, "softphone_enabled"), "on");
        // An unlimited plan's rate: its device rings at once, without the user turning ringing on.
        EXPECT_EQ(member(plan.body, "softphone"), "domestic") << plan.body;
        EXPECT_NE(plan.body.find("\"managed\":true"), std::string::npos);
        EXPECT_EQ(member(plan.body, "in_country_format").empty(), false) << plan.body;
        const Answer user = http(service->port(), "GET", "/api/v4/user", "", bearer);
        EXPECT_NE(user.body.find("\"enable_presence\":true"), std::string::npos) << user.body;
        const std::string binding = "/api/v4/subscriptions/" + accounts[i].subscriptionId + "/phone_numbers/binding";
        const Answer bound = http(service->port(), "POST", binding, "{\"maximum_ttl\":0}", bearer);
        EXPECT_EQ(bound.status, 200);
        numbers.push_back(member(bound.body, "redirect_did"));
        EXPECT_FALSE(numbers.back().empty()) << bound.body;
        // Another's plan, or no token: no number.
        const std::string other = "/api/v4/subscriptions/" + accounts[1 - i].subscriptionId + "/phone_numbers/binding";
        // The same valid token is used against the other account's subscription, which tells a
        // refusal for the wrong owner (403) from one for a missing sign-in (401) in the next
        // check.
        EXPECT_EQ(http(service->port(), "POST", other, "{}", bearer).status, 403);
        EXPECT_EQ(http(service->port(), "POST", binding, "{}").status, 401);
    }
    EXPECT_NE(numbers[0], numbers[1]);
}

TEST_F(WebConfigurationTest, TheMeetingPoliciesHaveValuesAndKeepTheOwnersChanges) {
    const std::string bearer = signIn(0);
    const Answer before = http(service->port(), "GET", "/api/v4/subscription", "", bearer);
    for (const char* policy : {"entry_and_exit_tone", "announce_caller_count", "wait_for_host", "conference_lobby",
                               "display_al", "conference_video_policy", "chat"}) {
        SCOPED_TRACE(policy);
        EXPECT_FALSE(member(before.body, policy).empty()) << before.body;
    }
    // One request mixes three cases: a known policy with a text value, a name that is no policy,
    // and a known policy with a number. The later reads show that the first is kept while the
    // others leave no trace.
    const Answer changed = http(service->port(), "PATCH", "/api/v4/subscription",
                                R"({"audio_attrs":{"wait_for_host":"10m","made_up":"x","chat":7}})", bearer);
    EXPECT_EQ(member(changed.body, "wait_for_host"), "10m");
    // A sign-in later (a restarted client) reads the change; nothing that is no policy, or no text, is taken.
    const Answer after = http(service->port(), "GET", "/api/v4/subscription", "", signIn(0));
    EXPECT_EQ(member(after.body, "wait_for_host"), "10m");
    // Still the value from before the change: the 7 sent for it was not taken, and had it been
    // stored as a number the helper would return an empty string here.
    EXPECT_EQ(member(after.body, "chat"), "on");
    EXPECT_EQ(after.body.find("made_up"), std::string::npos);
    // The other account's policies are its own.
    EXPECT_EQ(member(http(service->port(), "GET", "/api/v4/subscription", "", signIn(1)).body, "wait_for_host"), "off");
}

}  // namespace web_configuration_test
