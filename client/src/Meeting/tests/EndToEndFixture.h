#pragma once

// What the meeting's end-to-end tests share: a scratch folder for their clients' profiles, Ann's meeting at the fake
// service with the web configuration's server and the fake conference, and the bounded waits on a client.
#include "cvn_testing/ClientProcess.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace e2e_fixture {

using cvn::testing::ClientProcess;
using Status = ClientProcess::Status;

inline bool is(Status& s, const std::string& key, const std::string& value) { return s[key] == value; }

// Until the condition holds; bounded in time.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds bound = ClientProcess::kStepBound) {
    return cvn::testing::eventually(condition, bound, std::chrono::milliseconds(20));
}

// Until the condition holds of what the client answers to the command; bounded in time and in rounds.
inline bool answers(ClientProcess& client, const std::string& command,
                    const std::function<bool(const std::string&)>& ok, std::string& last) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + ClientProcess::kStepBound;
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const std::string prefix = command.substr(0, command.find(' ')) + " ";
        last = client.request(command, prefix);
        if (last.size() >= prefix.size() && ok(last.substr(prefix.size()))) return true;
        std::this_thread::sleep_for(150ms);
    }
    return false;
}

// Each line of the client's logs (the log files under its profile), in order.
inline void forEachLogLine(const ClientProcess& client, const std::function<void(std::string&&)>& take) {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(client.profile(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != ".log") continue;
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);) take(std::move(line));
    }
}

// The last lines of the client's log, for a failure's message: what it was doing when it stopped answering.
inline std::string logTail(const ClientProcess& client, size_t count = 30) {
    std::vector<std::string> lines;
    forEachLogLine(client, [&](std::string&& line) {
        lines.push_back(std::move(line));
        if (lines.size() > count) lines.erase(lines.begin());
    });
    std::string text = "the last lines of the client's log:\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Leaves the meeting as its user does, saying yes to each box asked on the way (a running share or remote control may
// ask before the meeting's own box does); true once the client is out of the meeting. Bounded in time and rounds.
inline bool leaveSayingYes(ClientProcess& client) {
    using namespace std::chrono_literals;
    if (client.request("stop 0 0") != "ok") return false;
    const auto deadline = std::chrono::steady_clock::now() + 2 * ClientProcess::kStepBound;
    for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < deadline; ++round) {
        if (client.waitFor([](Status& s) { return is(s, "meeting", "0"); }, 300ms)) return true;
        if (client.request("read dialog#message-box button#yes", "read ") != "read -")
            client.request("click dialog#message-box button#yes", "click ");
    }
    return false;
}

// The client quits and its process ends cleanly.
inline void quit(ClientProcess& client) {
    using namespace std::chrono_literals;
    client.send("quit");
    client.closeInput();
    EXPECT_EQ(client.waitExit(30s), 0) << logTail(client);
}

// A folder of its own under /tmp for the test's clients, removed with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) : root(make(prefix)) {}
    ~ScratchFolder() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path root;

private:
    static std::filesystem::path make(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << pattern;
        return made ? std::filesystem::path(made) : std::filesystem::path();
    }
};

constexpr char kPin[] = "8642";

// Ann's meeting "ann.lee": her plan at the fake service, with the toll number of the conference's first gateway;
// the joiner reaches the same meeting through its address, with its own number on the second gateway. The web
// configuration answers every query with an empty configuration.
class AnnsMeeting {
public:
    // planFields: the plan's further fields, each with its trailing comma (`"products":["video"],`).
    AnnsMeeting(cvn::testing::FakeConferenceServer::Options options, std::string planFields)
        : conference(std::move(options)), m_planFields(std::move(planFields)) {
        using cvn::testing::FakeRestService;
        fake.on("POST", "/api/v4/token",
                FakeRestService::json(R"({"access_token":"A1-SECRET","refresh_token":"R1-SECRET","expires_in":3600})"));
        fake.on("GET", "/api/v4/subscription", plan("42"));
        fake.on("GET", "/api/v4/meeting_url/ann.lee/subscription", plan("43"));
        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"us"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1"}})"));
        fake.serveEquipment("42", "", conference.wsURL(0));
        fake.serveEquipment("43", "", conference.wsURL(1));
    }

    // The conference of two gateways that admits Ann, who knows the host PIN, as its moderator and relays the media.
    static cvn::testing::FakeConferenceServer::Options twoGateways() {
        cvn::testing::FakeConferenceServer::Options options;
        options.hostPin = kPin;
        options.gateways = 2;
        options.relayMedia = true;
        options.joinWithOfferedMedia = true;
        return options;
    }

    // A client's environment: the service, the web configuration and the tone its voice plays.
    std::vector<std::string> environment(double tone) const {
        return {"CVN_E2E_REST_URL=" + fake.baseUrl(), "CVN_E2E_CONFIG_URL=" + configServer.url(""),
                "CVN_E2E_TONE_HZ=" + std::to_string(tone)};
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

    cvn::testing::FakeRestService fake;
    cvn::testing::HttpTestServer configServer{
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); }};
    cvn::testing::FakeConferenceServer conference;

private:
    cvn::testing::HttpResponse plan(const std::string& numberId) const {
        return cvn::testing::FakeRestService::json(
            R"({"retcode":0,"subscription":{"id":"s1","status":"active","first_name":"Ann","last_name":"Lee",)"
            R"("email":"ann@corp.example","user_id":"u1","access_code":"111222333","subscriber_pin":")" +
            std::string(kPin) + R"(","ws_token":"WS-SECRET","meeting_url":"ann.lee",)" + m_planFields +
            R"("toll_numbers":[{"id":")" + numberId + R"(","country_code":"us","dial_in_number":"8005550100"}]}})");
    }

    const std::string m_planFields;
};

}  // namespace e2e_fixture
