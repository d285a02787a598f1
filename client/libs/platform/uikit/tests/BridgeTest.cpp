// The bridge socket as a web process meets it: framed requests in, one reply each, in order, even when answering one
// runs a nested main loop while the next is already waiting.
#include "Bridge.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::uikit::BridgeServer;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> frame(const std::string& payload) {
    const auto n = uint32_t(payload.size());
    std::vector<uint8_t> out{uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<BridgeServer>("", [this](BridgeServer::Connection& c, const uint8_t* d, size_t n) {
            const std::string request(reinterpret_cast<const char*>(d), n);
            if (inHandler) reentered = true;
            inHandler = true;
            handled.push_back(request);
            if (onRequest) onRequest(request);
            inHandler = false;
            return request != "refuse" && server->reply(c, frame("re:" + request));
        });
        peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(peer, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, server->path().c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(0, connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        server.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    void send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(ssize_t(bytes.size()), ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    }

    // Turns the main loop until the peer has read this many bytes or the stream ended; bounded in time and turns.
    std::string readReplies(size_t bytes, bool* ended = nullptr) {
        std::string got;
        const auto until = Clock::now() + std::chrono::seconds(10);
        for (int turn = 0; turn < 100000 && got.size() < bytes && Clock::now() < until; ++turn) {
            g_main_context_iteration(nullptr, FALSE);
            char buf[256];
            const ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) got.append(buf, size_t(n));
            // A peer that closes on unread requests ends the stream with a reset.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                if (ended) *ended = true;
                break;
            }
        }
        return got;
    }

    static std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    std::unique_ptr<BridgeServer> server;
    int peer = -1;
    std::vector<std::string> handled;
    std::function<void(const std::string&)> onRequest;
    bool inHandler = false;
    bool reentered = false;
};

TEST_F(BridgeTest, RequestsInOneWriteAreAnsweredInTheirOrder) {
    std::vector<uint8_t> burst;
    for (const char* r : {"a", "bb", "ccc"}) {
        const auto f = frame(r);
        burst.insert(burst.end(), f.begin(), f.end());
    }
    send(burst);
    const std::string expected = asText(frame("re:a")) + asText(frame("re:bb")) + asText(frame("re:ccc"));
    EXPECT_EQ(expected, readReplies(expected.size()));
    EXPECT_EQ((std::vector<std::string>{"a", "bb", "ccc"}), handled);
}

// A page's call may open a modal dialog, which runs a nested loop: the request behind it must neither be answered
// inside that loop (its reply would come first) nor be lost once the loop ends.
TEST_F(BridgeTest, ARequestBehindOneThatRunsANestedLoopWaitsForItAndIsAnswered) {
    bool nestedRan = false;
    onRequest = [&](const std::string& request) {
        if (request != "modal") return;
        send(frame("next"));
        for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
        nestedRan = true;
        EXPECT_EQ((std::vector<std::string>{"modal"}), handled) << "answered inside the nested loop";
    };
    send(frame("modal"));
    std::string expected = asText(frame("re:modal")) + asText(frame("re:next"));
    EXPECT_EQ(expected, readReplies(expected.size()));
    EXPECT_TRUE(nestedRan);
    EXPECT_FALSE(reentered);

    // The connection still takes requests.
    onRequest = nullptr;
    send(frame("after"));
    expected = asText(frame("re:after"));
    EXPECT_EQ(expected, readReplies(expected.size()));
    EXPECT_EQ((std::vector<std::string>{"modal", "next", "after"}), handled);
}

TEST_F(BridgeTest, ARefusedRequestEndsTheConnectionAfterItsPredecessorsReplies) {
    std::vector<uint8_t> burst = frame("ok");
    const auto refused = frame("refuse");
    burst.insert(burst.end(), refused.begin(), refused.end());
    const auto unread = frame("never");
    burst.insert(burst.end(), unread.begin(), unread.end());
    send(burst);
    bool ended = false;
    EXPECT_EQ(asText(frame("re:ok")), readReplies(1000, &ended));
    EXPECT_TRUE(ended);
    EXPECT_EQ((std::vector<std::string>{"ok", "refuse"}), handled);
}

// After a reply the loop looks a short while for the page's next request; a page that asks again as soon as it has
// each answer must still leave the loop's other sources their turns.
TEST_F(BridgeTest, APageAskingWithoutPauseLeavesTheLoopItsOtherSources) {
    std::atomic<bool> stop{false}, pageDone{false};
    std::atomic<int> answered{0};
    std::thread page([&] {
        const auto request = frame("ping");
        const std::string reply = asText(frame("re:ping"));
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!stop && Clock::now() < until) {
            if (::send(peer, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) break;
            std::string got;
            while (got.size() < reply.size() && Clock::now() < until) {
                pollfd p{peer, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[64];
                const ssize_t n = recv(peer, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) got.append(buf, size_t(n));
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
            }
            if (got != reply) break;
            ++answered;
        }
        pageDone = true;
    });
    std::vector<Clock::time_point> ticks;
    const guint timer = g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    const auto until = Clock::now() + std::chrono::milliseconds(600);
    for (int turn = 0; turn < 1000000 && Clock::now() < until; ++turn) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(timer);
    stop = true;
    // The page's last call is answered.
    const auto drain = Clock::now() + std::chrono::seconds(10);
    for (int turn = 0; turn < 1000000 && !pageDone && Clock::now() < drain; ++turn)
        g_main_context_iteration(nullptr, FALSE);
    page.join();

    EXPECT_GT(answered.load(), 100);
    ASSERT_GE(ticks.size(), 10u);
    double longest = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    EXPECT_LT(longest, 100.0) << "the timer waited that long while the page asked";
}

}  // namespace
