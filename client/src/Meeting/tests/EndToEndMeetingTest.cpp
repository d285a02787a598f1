// Two clients, each a process of its own on the program's composition, meet against the fake service, the web
// configuration's server and the fake conference with its media bridge: sign-in, hosting, joining through the
// lobby, audio both ways with each speaker's level, a leave and a second join, the end for everyone and the sign-out.
#include "EndToEndFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::ClientProcess;
using cvn::testing::RestCall;
using e2e_fixture::is;
using e2e_fixture::waitUntil;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kHostTone = 440;
constexpr double kJoinerTone = 660;

std::string textOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file the client keeps in its profile, as one text.
std::string profileText(const fs::path& folder) {
    std::string all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() != ".log") all += textOf(it->path());
    return all;
}

using Status = ClientProcess::Status;

class EndToEndMeetingTest : public ::testing::Test,
                            protected e2e_fixture::ScratchFolder,
                            protected e2e_fixture::AnnsMeeting {
protected:
    EndToEndMeetingTest()
        : ScratchFolder("cvn_e2e"), AnnsMeeting(conferenceOptions(), R"("audio_attrs":{"conference_lobby":"wait"},)") {}

    static cvn::testing::FakeConferenceServer::Options conferenceOptions() {
        auto options = twoGateways();
        options.lobbyMode = "wait";
        return options;
    }
    // The last request to the path, when there is one.
    std::optional<RestCall> lastCall(const std::string& method, const std::string& path) const {
        const auto calls = fake.calls();
        const auto it = std::find_if(calls.rbegin(), calls.rend(),
                                     [&](const RestCall& c) { return c.method == method && c.path == path; });
        if (it == calls.rend()) return std::nullopt;
        return *it;
    }
    // The lines the bridge sent to or received from one caller, as one text.
    std::string linesOf(uint32_t caller, bool fromClient) const {
        std::string text;
        for (const auto& line : conference.linesOf(caller))
            if (line.fromClient == fromClient) text += line.text + "\n";
        return text;
    }
    // The joiner joins by the meeting's address, chooses computer audio and waits in the lobby; the host admits
    // it through its session; the joiner's audio starts. Answers the joiner's connection id.
    uint32_t joinThroughTheLobby(ClientProcess& host, ClientProcess& joiner) {
        const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        joiner.request("join ann.lee Bea bea@x.example");
        EXPECT_TRUE(joiner.waitFor([](Status& s) { return s["lobby"] != "0"; })) << joiner.last();
        joiner.request("voip");
        EXPECT_TRUE(joiner.waitFor([](Status& s) { return is(s, "lobby", "2") && s["client"] != "0"; }))
            << joiner.last() << " (waiting)";
        const uint32_t id = uint32_t(std::stoul(joiner.status()["client"]));
        EXPECT_TRUE(waitUntil([&] { return conference.lobby() == std::vector<uint32_t>{id}; }));
        EXPECT_EQ(host.request("admit " + std::to_string(id)), "ok");
        EXPECT_TRUE(joiner.waitFor([](Status& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); }))
            << joiner.last() << " (admitted)";
        EXPECT_TRUE(conference.lobby().empty());
        const bool failed =
            ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures;
        return failed ? 0 : id;
    }
};

TEST_F(EndToEndMeetingTest, TwoClientsMeetTalkAndPart) {
    ClientProcess host(CVN_E2E_CHILD, "host", root, environment(kHostTone));
    ClientProcess joiner(CVN_E2E_CHILD, "joiner", root, environment(kJoinerTone));
    ASSERT_TRUE(host.started() && joiner.started());

    // The host signs in by password, kept for later starts.
    EXPECT_EQ(host.request("signin ann@corp.example PW-SECRET"), "ok");
    ASSERT_TRUE(host.waitFor([](Status& s) { return is(s, "signedin", "1") && is(s, "signingin", "0"); }))
        << host.last();
    const auto signIn = lastCall("POST", "/api/v4/token");
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->param("username"), "ann@corp.example");
    EXPECT_NE(profileText(host.profile()).find("A1-SECRET"), std::string::npos) << "persisted";
    EXPECT_NE(profileText(host.profile()).find(R"(subscription_id\":\"s1\")"), std::string::npos);

    // The host hosts from the home screen and chooses computer audio in the lobby.
    EXPECT_EQ(host.request("host"), "ok");
    ASSERT_TRUE(host.waitFor([](Status& s) { return s["lobby"] != "0"; })) << host.last();
    host.request("voip");
    ASSERT_TRUE(host.waitFor([](Status& s) { return is(s, "meeting", "2") && is(s, "lobby", "0"); })) << host.last();
    const uint32_t hostId = uint32_t(std::stoul(host.status()["client"]));
    EXPECT_TRUE(conference.lastCallerIsModerator());
    const auto ownPlan = lastCall("GET", "/api/v4/subscription");
    ASSERT_TRUE(ownPlan);
    EXPECT_EQ(ownPlan->http.header("Authorization"), "Bearer A1-SECRET");

    // The joiner waits in the lobby until the host admits it; then each hears the other's tone.
    const uint32_t joinerId = joinThroughTheLobby(host, joiner);
    ASSERT_NE(joinerId, 0u);
    EXPECT_TRUE(sentCommand(hostId, "LOBBY-ADMIT", std::to_string(joinerId))) << linesOf(hostId, true);
    EXPECT_NE(linesOf(joinerId, false).find("NOTIFY-LOBBY-ADMIT " + std::to_string(joinerId)), std::string::npos);
    EXPECT_TRUE(lastCall("GET", "/api/v4/meeting_url/ann.lee/subscription"));
    EXPECT_TRUE(lastCall("GET", "/api/v4/phone_numbers/43/equipment")) << "the joiner's number leads to its gateway";
    EXPECT_TRUE(host.hears(kJoinerTone, kHostTone)) << host.heardText();
    EXPECT_TRUE(joiner.hears(kHostTone, kJoinerTone)) << joiner.heardText();
    EXPECT_EQ(conference.mediaBridge().receiveFailures(false), 0u) << "each call's media opens with its own keys";
    // The bridge names each relayed packet's sender with the level of its tone; each participant view hears the
    // other speak.
    const auto speaking = [](uint32_t id) {
        return [prefix = "," + std::to_string(id) + ":"](Status& s) {
            const std::string speakers = "," + s["speaker"];
            const size_t at = speakers.find(prefix);
            return at != std::string::npos && std::atoi(speakers.c_str() + at + prefix.size()) > 0;
        };
    };
    EXPECT_TRUE(host.waitFor(speaking(joinerId))) << host.last();
    EXPECT_TRUE(joiner.waitFor(speaking(hostId))) << joiner.last();

    // A plain leave ends only the joiner's call; it joins again through the lobby.
    EXPECT_EQ(joiner.request("stop 0 1"), "ok");
    ASSERT_TRUE(joiner.waitFor([](Status& s) { return is(s, "meeting", "0") && is(s, "ends", "1"); })) << joiner.last();
    EXPECT_EQ(joiner.status()["reason"], "-") << "a leave of one's own carries no termination reason";
    EXPECT_EQ(host.status()["joins"], "1") << "each participant's join is heard once";
    EXPECT_TRUE(waitUntil([&] { return conference.callers() == std::vector<uint32_t>{hostId}; }));
    EXPECT_TRUE(host.waitFor([](Status& s) { return is(s, "meeting", "2"); })) << host.last();
    const uint32_t againId = joinThroughTheLobby(host, joiner);
    ASSERT_NE(againId, 0u);
    EXPECT_NE(againId, joinerId);
    EXPECT_TRUE(host.hears(kJoinerTone, kHostTone)) << host.heardText();

    // The host ends the meeting for everyone from its leave box; both return to idle.
    EXPECT_EQ(host.request("stop 0 0"), "ok");
    ASSERT_TRUE(host.waitFor([](Status& s) { return is(s, "box", "1"); })) << host.last();
    host.request("answer end");
    ASSERT_TRUE(host.waitFor([](Status& s) { return is(s, "meeting", "0"); })) << host.last();
    ASSERT_TRUE(joiner.waitFor([](Status& s) { return is(s, "meeting", "0") && is(s, "ends", "2"); })) << joiner.last();
    EXPECT_EQ(joiner.status()["reason"], "conference_dropped_by_moderator");
    // The joiner is told that the meeting ended, not that its session broke off.
    EXPECT_TRUE(joiner.waitFor([](Status& s) { return is(s, "box", "8"); })) << joiner.last();
    EXPECT_TRUE(sentCommand(hostId, "CONF-DROP", "")) << linesOf(hostId, true);
    EXPECT_NE(linesOf(againId, false).find("NOTIFY-TERMINATION " + std::to_string(againId)), std::string::npos);
    EXPECT_TRUE(conference.callers().empty());

    // The sign-out leaves no token anywhere: not in the account, not in the profile's files, not in the cache
    // that later requests take their tokens from.
    host.request("signout");
    ASSERT_TRUE(host.waitFor([](Status& s) { return is(s, "signedin", "0") && is(s, "identity", "0"); }))
        << host.last();
    const std::string stored = profileText(host.profile());
    // The identity is saved empty (the preferences hold the record as escaped JSON).
    EXPECT_NE(stored.find(R"(subscription_id\":\"\")"), std::string::npos) << stored;
    for (const char* secret : {"A1-SECRET", "R1-SECRET", "WS-SECRET"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    const size_t before = fake.calls().size();
    host.send("probe");
    ASSERT_EQ(host.next("probed"), "probed");
    const auto calls = fake.calls();
    ASSERT_GT(calls.size(), before);
    const auto probe = lastCall("GET", "/api/v4/subscription");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->http.headerCount("Authorization"), 0u) << probe->http.header("Authorization");
    EXPECT_EQ(probe->param("access_token"), "");

    // Both clients end cleanly.
    host.send("quit");
    joiner.send("quit");
    host.closeInput();
    joiner.closeInput();
    EXPECT_EQ(host.waitExit(30s), 0);
    EXPECT_EQ(joiner.waitExit(30s), 0);

    // Both logs, written at the default level, which is the fullest, hold none of the secrets in the clear.
    for (const ClientProcess* client : {&host, &joiner}) {
        std::string logs;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(client->profile(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".log") logs += textOf(it->path());
        EXPECT_NE(logs.find("[INF]"), std::string::npos) << "no log written";
        for (const char* secret : {"PW-SECRET", "A1-SECRET", "R1-SECRET", "WS-SECRET"})
            EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
    }
}

}  // namespace
