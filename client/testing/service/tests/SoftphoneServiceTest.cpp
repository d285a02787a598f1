// The local service's softphone service, met as a device meets it: WebSocket upgrade, numbered frames.
#include "ServiceSignIn.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace softphone_service_test {

using cvn::testing::FakeWsServer;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;

// The text of the next server frame (unmasked, short); empty when none came.
std::string nextText(TcpPeer& tcp) {
    const std::string head = tcp.readExactly(2, Millis(3000));
    if (head.size() < 2) return {};
    size_t length = uint8_t(head[1]) & 0x7F;
    if (length == 126) {
        const std::string ext = tcp.readExactly(2);
        length = (size_t(uint8_t(ext[0])) << 8) | uint8_t(ext[1]);
    }
    return tcp.readExactly(length);
}

// The port of the local service's softphone service, from its description; 0 when it names none.
uint16_t softphonePort(cvn::testing::LocalService& service) {
    const std::string marker = "softphone service: ws://127.0.0.1:";
    for (const std::string& line : service.describe()) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return uint16_t(std::atoi(line.c_str() + at + marker.size()));
    }
    return 0;
}

// The hello of a device signed in as the subscription with the token.
std::string helloFrame(const std::pair<std::string, std::string>& login) {
    return "<frame id=\"1\" ack=\"0\"><hello version=\"65539\" myName=\"Ann\" subscriptionId=\"" + login.first +
           "\" subscriptionToken=\"" + login.second + "\"/></frame>";
}

// A device's connection, upgraded, and the welcome its hello gets; empty when none came.
std::string welcomeOf(TcpPeer& tcp, const std::pair<std::string, std::string>& login) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    tcp.sendAll(
        "GET /spc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: " +
        key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) != 0) return {};
    tcp.sendAll(FakeWsServer::encodeFrame(true, 1, helloFrame(login), true));
    std::string welcome;
    for (int i = 0; i < 4 && welcome.find("<welcome") == std::string::npos; ++i) welcome = nextText(tcp);
    return welcome.find("<welcome") == std::string::npos ? std::string() : welcome;
}

std::string attributeOf(const std::string& element, const std::string& name) {
    const size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 3;
    return element.substr(from, element.find('"', from) - from);
}

// Each device's calls are carried by meetings at the calls' conference: its welcome names a gateway of its own into
// that conference, which answers a WebSocket upgrade, and the conference's number heads the calls' host numbers.
TEST(SoftphoneService, EachDeviceGetsAGatewayOfItsOwnIntoTheCallsConference) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-sbc-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        TcpPeer first = TcpPeer::connectTo(port);
        TcpPeer second = TcpPeer::connectTo(port);
        const std::string one = welcomeOf(first, service_sign_in::chatLoginOf(service, 0));
        const std::string two = welcomeOf(second, service_sign_in::chatLoginOf(service, 1));
        ASSERT_FALSE(one.empty());
        ASSERT_FALSE(two.empty());
        const std::string sbcOne = attributeOf(one, "sbc"), sbcTwo = attributeOf(two, "sbc");
        EXPECT_NE(sbcOne, sbcTwo);
        EXPECT_EQ(attributeOf(one, "confDID"), "8005559900");
        for (const std::string& sbc : {sbcOne, sbcTwo}) {
            SCOPED_TRACE(sbc);
            const std::string prefix = "ws://127.0.0.1:";
            ASSERT_EQ(sbc.rfind(prefix, 0), 0u);
            TcpPeer gateway = TcpPeer::connectTo(uint16_t(std::atoi(sbc.c_str() + prefix.size())));
            gateway.sendAll(
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
            EXPECT_EQ(gateway.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0), 0u);
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(SoftphoneService, TheLocalServiceWelcomesAndRegistersADevice) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        uint16_t port = 0;
        const std::string marker = "softphone service: ws://127.0.0.1:";
        for (const std::string& line : service.describe()) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) port = uint16_t(std::atoi(line.c_str() + at + marker.size()));
        }
        ASSERT_NE(port, 0);
        TcpPeer tcp = TcpPeer::connectTo(port);
        const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
        tcp.sendAll(
            "GET /spc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: " +
            key + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const std::string answer = tcp.readUntil("\r\n\r\n");
        ASSERT_EQ(answer.rfind("HTTP/1.1 101", 0), 0u) << answer;
        EXPECT_NE(answer.find(FakeWsServer::acceptFor(key)), std::string::npos);
        tcp.sendAll(FakeWsServer::encodeFrame(true, 1, helloFrame(service_sign_in::chatLoginOf(service, 0)), true));
        std::string welcome;
        for (int i = 0; i < 4 && welcome.find("<welcome") == std::string::npos; ++i) welcome = nextText(tcp);
        EXPECT_EQ(attributeOf(welcome, "sid").size(), 32u) << welcome;
        tcp.sendAll(
            FakeWsServer::encodeFrame(true, 1, "<frame id=\"2\" ack=\"1\"><register phone=\"1001\"/></frame>", true));
        std::string registered;
        for (int i = 0; i < 4 && registered.find("<registered") == std::string::npos; ++i) registered = nextText(tcp);
        EXPECT_NE(registered.find("phone=\"1001\""), std::string::npos) << registered;
    }
    std::filesystem::remove_all(folder);
}

// A device speaks for an account only with the token that account's sign-in was given: any other hello closes the
// connection (1008) before a session exists.
TEST(SoftphoneService, AHelloWithoutTheAccountsTokenIsRefused) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-refused-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        const auto ann = service_sign_in::chatLoginOf(service, 0);
        const auto ben = service_sign_in::chatLoginOf(service, 1);
        ASSERT_FALSE(ann.second.empty());
        struct Case {
            const char* what;
            std::pair<std::string, std::string> login;
        };
        const Case cases[] = {
            {"no subscription, no token", {"", ""}},
            {"no token", {ann.first, ""}},
            {"a made-up token", {ann.first, "x" + ann.second}},
            {"another account's token", {ann.first, ben.second}},
            {"an unknown subscription", {"999999", ann.second}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TcpPeer tcp = TcpPeer::connectTo(port);
            EXPECT_TRUE(welcomeOf(tcp, c.login).empty());
        }
        TcpPeer tcp = TcpPeer::connectTo(port);
        EXPECT_FALSE(welcomeOf(tcp, ann).empty()) << "the account's own token is taken";
    }
    std::filesystem::remove_all(folder);
}

// The status line of a resume of the session the query names.
std::string resumeAnswer(uint16_t port, const std::string& query) {
    TcpPeer tcp = TcpPeer::connectTo(port);
    tcp.sendAll("GET /spc?" + query +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const std::string answer = tcp.readUntil("\r\n\r\n");
    return answer.substr(0, answer.find("\r\n"));
}

// A resume names its session and key and nothing else, so another program on the computer must not be able to name
// them: each is drawn afresh, and only the pair the welcome gave carries the session on.
TEST(SoftphoneService, OnlyTheWelcomesOwnSessionAndKeyResume) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-resume-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        TcpPeer first = TcpPeer::connectTo(port);
        TcpPeer second = TcpPeer::connectTo(port);
        const std::string one = welcomeOf(first, service_sign_in::chatLoginOf(service, 0));
        const std::string two = welcomeOf(second, service_sign_in::chatLoginOf(service, 1));
        ASSERT_FALSE(one.empty());
        ASSERT_FALSE(two.empty());
        const std::string sid = attributeOf(one, "sid"), key = attributeOf(one, "key");
        EXPECT_NE(sid, attributeOf(two, "sid"));
        EXPECT_NE(key, attributeOf(two, "key"));
        struct Case {
            const char* what;
            std::string query;
            const char* status;
        };
        const Case cases[] = {
            {"the first session counted", "sid=sid1&key=key1", "HTTP/1.1 404 Not Found"},
            {"the second session counted", "sid=sid2&key=key2", "HTTP/1.1 404 Not Found"},
            {"the session with another's key", "sid=" + sid + "&key=" + attributeOf(two, "key"),
             "HTTP/1.1 404 Not Found"},
            {"the session without its key", "sid=" + sid + "&key=", "HTTP/1.1 404 Not Found"},
            {"its own session and key", "sid=" + sid + "&key=" + key, "HTTP/1.1 101 Switching Protocols"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(resumeAnswer(port, c.query), c.status);
        }
    }
    std::filesystem::remove_all(folder);
}

// A device on the softphone service: its numbered frames out, the texts of the service's frames in.
class Device {
public:
    Device(uint16_t port, const std::pair<std::string, std::string>& login, const std::string& phone)
        : m_tcp(TcpPeer::connectTo(port)) {
        welcomed = !welcomeOf(m_tcp, login).empty();
        send("<register phone=\"" + phone + "\"/>");
        welcomed = welcomed && waitFor("<registered");
    }
    void send(const std::string& command) {
        ++m_id;
        m_tcp.sendAll(FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"" + std::to_string(m_id) + "\" ack=\"0\">" + command + "</frame>", true));
    }
    // Reads until a frame holds the text (the frames read are kept in `received`); false after the bound.
    bool waitFor(const std::string& text, int frames = 20) {
        for (int i = 0; i < frames && received.find(text, m_seen) == std::string::npos; ++i) {
            const std::string next = nextText(m_tcp);
            if (next.empty()) return false;
            received += next;
        }
        const size_t at = received.find(text, m_seen);
        if (at == std::string::npos) return false;
        m_seen = at + text.size();
        return true;
    }
    // The elements named so in what came, in order.
    std::vector<std::string> elements(const std::string& name) const {
        std::vector<std::string> out;
        for (size_t at = received.find("<" + name + " "); at != std::string::npos;
             at = received.find("<" + name + " ", at + 1))
            out.push_back(received.substr(at, received.find('>', at) - at + 1));
        return out;
    }

    bool welcomed = false;
    std::string received;

private:
    TcpPeer m_tcp;
    uint32_t m_id = 1;
    size_t m_seen = 0;
};

// Each call that ends goes into both numbers' histories: the caller's outgoing, the callee's incoming, new to the
// callee only when not taken; each device hears of it as it ends, and its history load lists its own calls, newest
// first; a device's delete takes the call from its own number's history only.
TEST(SoftphoneService, EachNumberKeepsTheCallsItMadeAndTook) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-history-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        Device ann(port, service_sign_in::chatLoginOf(service, 0), "15550001");
        Device ben(port, service_sign_in::chatLoginOf(service, 1), "15550002");
        ASSERT_TRUE(ann.welcomed && ben.welcomed) << ann.received << ben.received;
        struct Case {
            const char* what;
            bool answered;
            const char* status;
            const char* bensNew;
        };
        const Case cases[] = {{"taken, then hung up", true, "1", "no"}, {"not taken", false, "2", "yes"}};
        std::vector<std::string> ids;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ann.send("<start-call phone=\"15550001\" to=\"15550002\" destination=\"d1\"/>");
            ASSERT_TRUE(ann.waitFor("status=\"new\""));
            const std::string id = attributeOf(ann.elements("call").back(), "id");
            ASSERT_TRUE(ben.waitFor("status=\"ringing\""));
            if (c.answered) {
                ben.send("<accept-call id=\"" + id + "\"/>");
                ASSERT_TRUE(ann.waitFor("status=\"established\""));
            }
            ann.send("<drop-call id=\"" + id + "\"/>");
            ASSERT_TRUE(ann.waitFor("<history-item ")) << ann.received;
            ASSERT_TRUE(ben.waitFor("<history-item ")) << ben.received;
            const std::string annsItem = ann.elements("history-item").back();
            const std::string bensItem = ben.elements("history-item").back();
            for (const auto& [item, dir, local, remote, isNew] :
                 {std::tuple{annsItem, "out", "15550001", "15550002", "no"},
                  std::tuple{bensItem, "in", "15550002", "15550001", c.bensNew}}) {
                SCOPED_TRACE(item);
                EXPECT_EQ(attributeOf(item, "id"), id);
                EXPECT_EQ(attributeOf(item, "dir"), dir);
                EXPECT_EQ(attributeOf(item, "local"), local);
                EXPECT_EQ(attributeOf(item, "remote"), remote);
                EXPECT_EQ(attributeOf(item, "status"), c.status);
                EXPECT_EQ(attributeOf(item, "new"), isNew);
                EXPECT_EQ(attributeOf(item, "destination"), "d1");
                EXPECT_GT(std::strtoull(attributeOf(item, "startTime").c_str(), nullptr, 10), 1700000000u);
            }
            EXPECT_GT(std::strtoull(attributeOf(bensItem, "mtime").c_str(), nullptr, 10),
                      std::strtoull(attributeOf(annsItem, "mtime").c_str(), nullptr, 10));
            ids.push_back(id);
        }
        // Each load lists the number's own calls, newest first.
        ben.send("<chi-delete callId=\"" + ids[0] + "\"/>");
        ASSERT_TRUE(ben.waitFor("<chi-delete "));
        for (Device* device : {&ann, &ben}) {
            const size_t before = device->elements("history-item").size();
            device->send("<history-load from=\"0\" limit=\"50\"/>");
            ASSERT_TRUE(device->waitFor("<history-load-status "));
            const std::vector<std::string> all = device->elements("history-item");
            std::vector<std::string> listed;
            for (size_t i = before; i < all.size(); ++i) listed.push_back(attributeOf(all[i], "id"));
            const std::vector<std::string> expected =
                device == &ann ? std::vector<std::string>{ids[1], ids[0]} : std::vector<std::string>{ids[1]};
            EXPECT_EQ(listed, expected) << (device == &ann ? "ann" : "ben");
        }
    }
    std::filesystem::remove_all(folder);
}

// A call that names no conference of its own gets one named by the call, which both its parties hear of by the time
// it is established: two calls at once never meet in one conference. A conference the caller names stays its own.
TEST(SoftphoneService, EachCallWithoutAConferenceOfItsOwnGetsOne) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-conference-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        Device ann(port, service_sign_in::chatLoginOf(service, 0), "15550001");
        Device ben(port, service_sign_in::chatLoginOf(service, 1), "15550002");
        ASSERT_TRUE(ann.welcomed && ben.welcomed) << ann.received << ben.received;
        struct Case {
            const char* what;
            std::string started;   // the start-call's destination attribute, with its name
            std::string answered;  // the accept-call's
            bool own;              // the call's own conference, else the one the caller named
        };
        const Case cases[] = {
            {"no destination", "", " destination=\"\"", true},
            {"a conference without a name", " destination=\"cconf:\"", " destination=\"cconf:\"", true},
            {"one the caller names", " destination=\"cconf:ours\"", "", false},
        };
        std::vector<std::string> conferences;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ann.send("<start-call phone=\"15550001\" to=\"15550002\"" + c.started + "/>");
            ASSERT_TRUE(ann.waitFor("status=\"new\""));
            const std::string id = attributeOf(ann.elements("call").back(), "id");
            ASSERT_TRUE(ben.waitFor("status=\"ringing\""));
            const std::string expected = c.own ? "cconf:" + id : "cconf:ours";
            // His device joins the conference as he answers, before the call is established.
            EXPECT_EQ(attributeOf(ben.elements("call").back(), "destination"), expected);
            ben.send("<accept-call phone=\"15550002\" id=\"" + id + "\"" + c.answered + "/>");
            ASSERT_TRUE(ann.waitFor("status=\"established\""));
            ASSERT_TRUE(ben.waitFor("status=\"established\""));
            EXPECT_EQ(attributeOf(ann.elements("call").back(), "destination"), expected);
            EXPECT_EQ(attributeOf(ben.elements("call").back(), "destination"), expected);
            conferences.push_back(expected);
            ann.send("<drop-call id=\"" + id + "\"/>");
            ASSERT_TRUE(ann.waitFor("status=\"finished\""));
            ASSERT_TRUE(ben.waitFor("status=\"finished\""));
        }
        EXPECT_NE(conferences[0], conferences[1]);
    }
    std::filesystem::remove_all(folder);
}

// A device whose program ends without a word in a call (killed, its computer gone) is given a moment to resume;
// when it does not, the call ends for the other party with the reason, and goes into both histories. The call
// history is the service's: a start on the same data folder lists it again.
TEST(SoftphoneService, ACallOfADeviceThatIsGoneEndsAndTheHistoryOutlivesARestart) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-gone-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    cvn::testing::LocalService::Options options;
    options.dataFolder = folder;
    options.log = [](const std::string&) {};
    options.lostDeviceGrace = std::chrono::milliseconds(300);
    std::string id;
    // The devices' sign-ins, which the accounts keep across the service's starts.
    std::vector<std::pair<std::string, std::string>> logins;
    {
        cvn::testing::LocalService service(options);
        const uint16_t port = softphonePort(service);
        ASSERT_NE(port, 0);
        logins = {service_sign_in::chatLoginOf(service, 0), service_sign_in::chatLoginOf(service, 1)};
        Device ann(port, logins[0], "15550001");
        auto ben = std::make_unique<Device>(port, logins[1], "15550002");
        ASSERT_TRUE(ann.welcomed && ben->welcomed) << ann.received << ben->received;
        ann.send("<start-call phone=\"15550001\" to=\"15550002\" destination=\"d1\"/>");
        ASSERT_TRUE(ann.waitFor("status=\"new\""));
        id = attributeOf(ann.elements("call").back(), "id");
        ASSERT_TRUE(ben->waitFor("status=\"ringing\""));
        ben->send("<accept-call id=\"" + id + "\"/>");
        ASSERT_TRUE(ann.waitFor("status=\"established\""));
        // His connection closes with no close of the WebSocket, as a killed program's does.
        ben.reset();
        ASSERT_TRUE(ann.waitFor("status=\"finished\"")) << ann.received;
        const std::string finished = ann.elements("call").back();
        EXPECT_EQ(attributeOf(finished, "id"), id);
        EXPECT_EQ(attributeOf(finished, "reason"), "peer-lost");
        ASSERT_TRUE(ann.waitFor("<history-item ")) << ann.received;
        EXPECT_EQ(attributeOf(ann.elements("history-item").back(), "status"), "1");
    }
    cvn::testing::LocalService again(options);
    const uint16_t port = softphonePort(again);
    ASSERT_NE(port, 0);
    for (size_t account : {0u, 1u}) {
        SCOPED_TRACE(account);
        Device device(port, logins[account], account == 0 ? "15550001" : "15550002");
        ASSERT_TRUE(device.welcomed) << device.received;
        device.send("<history-load from=\"0\" limit=\"50\"/>");
        ASSERT_TRUE(device.waitFor("<history-load-status ")) << device.received;
        const std::vector<std::string> items = device.elements("history-item");
        ASSERT_EQ(items.size(), 1u) << device.received;
        EXPECT_EQ(attributeOf(items[0], "id"), id);
        EXPECT_EQ(attributeOf(items[0], "dir"), account == 0 ? "out" : "in");
        EXPECT_EQ(attributeOf(items[0], "status"), "1");
    }
    std::filesystem::remove_all(folder);
}

// Each account's phone book is the rest of the team, by name, with the numbers their softphones ring at: a call
// from a teammate shows who calls.
TEST(SoftphoneService, EachAccountsPhoneBookIsTheRestOfTheTeam) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-softphone-book-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        const std::string book = service_sign_in::restAnswer(
            service.port(), "GET /api/v4/contacts?subscription_id=x HTTP/1.1\r\nAuthorization: Bearer " +
                                service_sign_in::accessTokenOf(service, 0) + "\r\n");
        const auto& accounts = service.accounts();
        ASSERT_GE(accounts.size(), 2u);
        EXPECT_EQ(book.find(accounts[0].firstName + " " + accounts[0].lastName), std::string::npos) << book;
        for (size_t i = 1; i < accounts.size(); ++i) {
            SCOPED_TRACE(i);
            const size_t at = book.find("\"display_name\":\"" + accounts[i].firstName + " " + accounts[i].lastName);
            ASSERT_NE(at, std::string::npos) << book;
            EXPECT_NE(book.find("\"phone_number\":\"+1555010" + std::to_string(1001 + i) + "\"", at), std::string::npos)
                << book;
        }
        EXPECT_NE(
            service_sign_in::restAnswer(service.port(), "GET /api/v4/contacts HTTP/1.1\r\n").find("invalid_token"),
            std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace softphone_service_test
