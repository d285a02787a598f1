// Two clients, each a process of its own on the program's composition, meet against the fake service, the web
// configuration's server and the fake conference with its media bridge: sign-in, hosting, joining through the
// lobby, audio both ways, a leave and a second join, the end for everyone and the sign-out.
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPin[] = "8642";
constexpr double kHostTone = 440;
constexpr double kJoinerTone = 660;
// A whole start or end through the SDK in a sanitized child beside other tests.
constexpr auto kStepBound = 45s;

HttpResponse tokens() {
    return FakeRestService::json(R"({"access_token":"A1-SECRET","refresh_token":"R1-SECRET","expires_in":3600})");
}

// The host's plan; the joiner reaches the same meeting through its meeting address, with its own toll number
// (the number's equipment is the conference's second gateway).
HttpResponse plan(const std::string& numberId) {
    return FakeRestService::json(
        R"({"retcode":0,"subscription":{"id":"s1","status":"active","first_name":"Ann","last_name":"Lee",)"
        R"("email":"ann@corp.example","user_id":"u1","access_code":"111222333","subscriber_pin":")" +
        std::string(kPin) +
        R"(","ws_token":"WS-SECRET","meeting_url":"ann.lee",)"
        R"("audio_attrs":{"conference_lobby":"wait"},)"
        R"("toll_numbers":[{"id":")" +
        numberId + R"(","country_code":"us","dial_in_number":"8005550100"}]}})");
}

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

// One client process with its own profile, driven over pipes. Every read is bounded.
class ClientProcess {
public:
    ClientProcess(const std::string& name, const fs::path& root, const std::vector<std::string>& environment)
        : m_name(name), m_profile(root / name) {
        fs::create_directories(m_profile / "config");
        fs::create_directories(m_profile / "data");
        fs::create_directories(m_profile / "run");
        ::chmod((m_profile / "run").c_str(), 0700);
        std::vector<std::string> env = environment;
        for (const std::string& e :
             {"HOME=" + m_profile.string(), "XDG_CONFIG_HOME=" + (m_profile / "config").string(),
              "XDG_DATA_HOME=" + (m_profile / "data").string(), "XDG_RUNTIME_DIR=" + (m_profile / "run").string(),
              "CVN_E2E_INSTANCE=cvn_e2e_" + std::to_string(::getpid()) + "_" + name,
              // No session bus: the secrets go to the profile's owner-only file, where the test can read them.
              std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"),
              std::string("ASAN_OPTIONS=detect_leaks=0")})
            env.push_back(e);
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv = {const_cast<char*>(CVN_E2E_CHILD), nullptr};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~ClientProcess() {
        if (m_pid > 0 && !m_ended) {
            send("quit");
            closeInput();
            if (waitExit(20s) < 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        closeInput();
        if (m_out >= 0) ::close(m_out);
    }

    bool started() const { return m_pid > 0; }
    const fs::path& profile() const { return m_profile; }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (m_in >= 0 && ::write(m_in, line.data(), line.size()) != ssize_t(line.size())) closeInput();
    }
    // The next answer that starts with the prefix ("E2E " left out); empty when none came within the bound.
    std::string next(const std::string& prefix, std::chrono::milliseconds bound = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                if (line.rfind("E2E " + prefix, 0) == 0) return line.substr(4);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || m_out < 0) return {};
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buffer, size_t(n));
        }
    }
    std::string request(const std::string& command, const std::string& prefix = "") {
        send(command);
        return next(prefix);
    }
    std::map<std::string, std::string> status() {
        std::map<std::string, std::string> fields;
        std::istringstream in(request("status", "status "));
        for (std::string word; in >> word;) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        return fields;
    }
    // Asks for the status until the condition holds; the last one is kept for the failure message.
    bool waitFor(const std::function<bool(std::map<std::string, std::string>&)>& condition,
                 std::chrono::milliseconds bound = kStepBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int round = 0; round < 5000; ++round) {
            m_last = status();
            if (condition(m_last)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string last() const {
        std::string text = m_name + ":";
        for (const auto& [key, value] : m_last) text += " " + key + "=" + value;
        return text;
    }
    // The share of the recent playout that lies at hz.
    double heard(double hz) {
        const std::string line = request("heard " + std::to_string(hz), "heard ");
        return line.empty() ? 0 : std::atof(line.substr(6).c_str());
    }
    // Until the playout carries the tone clearly and not this client's own; bounded.
    bool hears(double hz, double own, std::chrono::milliseconds bound = kStepBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            m_heard = heard(hz);
            m_own = heard(own);
            if (m_heard > 0.5 && m_own < 0.1) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string heardText() const {
        return m_name + " heard " + std::to_string(m_heard) + ", own " + std::to_string(m_own);
    }
    int waitExit(std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) != m_pid) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(20ms);
        }
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void closeInput() {
        if (m_in >= 0) ::close(m_in);
        m_in = -1;
    }

private:
    std::string m_name;
    fs::path m_profile;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
    std::map<std::string, std::string> m_last;
    double m_heard = 0;
    double m_own = 0;
};

using Status = std::map<std::string, std::string>;

bool is(Status& s, const std::string& key, const std::string& value) { return s[key] == value; }

class EndToEndMeetingTest : public ::testing::Test {
protected:
    EndToEndMeetingTest() {
        char pattern[] = "/tmp/cvn_e2e_XXXXXX";
        root = ::mkdtemp(pattern);
        fake.on("POST", "/api/v4/token", tokens());
        fake.on("GET", "/api/v4/subscription", plan("42"));
        fake.on("GET", "/api/v4/meeting_url/ann.lee/subscription", plan("43"));
        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
        fake.serveEquipment("42", "", conference.wsURL(0));
        fake.serveEquipment("43", "", conference.wsURL(1));
    }
    ~EndToEndMeetingTest() override { fs::remove_all(root); }

    std::vector<std::string> environment(double tone) const {
        return {"CVN_E2E_REST_URL=" + fake.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=" + std::to_string(tone)};
    }
    static FakeConferenceServer::Options conferenceOptions() {
        FakeConferenceServer::Options options;
        options.hostPin = kPin;
        options.gateways = 2;
        options.lobbyMode = "wait";
        options.relayMedia = true;
        options.joinWithOfferedMedia = true;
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
    // Whether the caller sent the command (any request id) with these arguments.
    bool sentCommand(uint32_t caller, const std::string& keyword, const std::string& arguments) const {
        for (const auto& line : conference.linesOf(caller)) {
            if (!line.fromClient || line.text.rfind(keyword + " ", 0) != 0) continue;
            const size_t blank = line.text.find(' ', keyword.size() + 1);
            if ((blank == std::string::npos ? std::string() : line.text.substr(blank + 1)) == arguments) return true;
        }
        return false;
    }
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = kStepBound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    fs::path root;
    FakeRestService fake;
    cvn::testing::HttpTestServer configServer{
        [](const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }};
    FakeConferenceServer conference{conferenceOptions()};
};

TEST_F(EndToEndMeetingTest, TwoClientsMeetTalkAndPart) {
    ClientProcess host("host", root, environment(kHostTone));
    ClientProcess joiner("joiner", root, environment(kJoinerTone));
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
    EXPECT_EQ(joiner.status()["reason"], "conference-ended");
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
}

}  // namespace
