#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cvn::testing {

// One WebSocket frame as it crossed the wire.
struct WsFrame {
    bool fin = true;
    uint8_t opcode = 1;
    bool masked = false;
    std::string payload;  // Unmasked.
    int connection = 0;   // 1 for the first accepted connection.
};

// A WebSocket server on 127.0.0.1 (plain, or TLS with a test certificate) with scripted upgrade answers. Each
// connection is served on a thread of its own; the actions a test queues go to the newest connection, in order, or
// to the one chosen with choose().
class FakeWsServer {
public:
    enum class Answer {
        Accept,            // 101 with the right accept value
        WrongAccept,       // 101 with the accept value of another key
        NoAccept,          // 101 without Sec-WebSocket-Accept
        Redirect,          // redirectStatus with Location
        Ok200,             // 200 OK
        NotFound,          // 404 Not Found
        NoUpgrade,         // 101 without Upgrade
        OddUpgrade,        // 101 with "Upgrade: h2c"
        NoConnection,      // 101 without Connection
        OddConnection,     // 101 with "Connection: keep-alive, close"
        ListedConnection,  // 101 with "Connection: keep-alive, Upgrade", a valid token list
        Deflate,           // 101 with "Sec-WebSocket-Extensions: permessage-deflate", which no client offered
        Subprotocol,       // 101 with "Sec-WebSocket-Protocol: chat", which no client asked for
        Silent,            // reads the request and answers nothing
    };
    struct Options {
        Answer answer = Answer::Accept;
        int redirectStatus = 302;
        std::string location = "ws://127.0.0.1:1/elsewhere";
        // Bytes sent in the same write as a 101 answer (frames that follow the handshake at once).
        std::string afterAnswer;
        bool answerPings = true;
        // Answer a close frame that the client sends first with one of our own (same code).
        bool answerClose = true;
        // Send text and binary frames back as they came (unmasked).
        bool echo = false;
        // Take each read as soon as bytes are there and answer every frame it completes at once, in one write,
        // instead of reading until the client pauses for 2 ms (what benchmarks measure against).
        bool answerAtOnce = false;
        // Keep every client frame for frames() and every upgrade request for requests(); off, only frameCount() and
        // the frame hook see the frames, and request() knows the requests of open connections alone.
        bool recordFrames = true;
        // A frame that announces more gets the message-too-big close, and its connection ends.
        uint64_t maxFramePayload = 64u << 20;
        // With a certificate the server speaks TLS.
        std::optional<TestCertificate> tls;
        // Connections served at once, and of them at most connectionsPerPeer from one peer (TcpPeer::peerIdentity);
        // one past them is closed at once, unread. 0 leaves a bound out.
        size_t maxConnections = 0;
        size_t connectionsPerPeer = 0;
        // A connection whose TLS handshake and upgrade request are not through this long after it came is closed.
        // 0: the TLS handshake has kWaitBound, the request the connection's lifetime.
        Millis handshakeTimeout{0};
        // The port of 127.0.0.1 to listen on while it is free (a restarted service's, which its clients keep);
        // 0, or a taken one, gives an ephemeral port.
        uint16_t port = 0;
    };

    FakeWsServer();
    explicit FakeWsServer(Options options);
    ~FakeWsServer();
    FakeWsServer(const FakeWsServer&) = delete;
    FakeWsServer& operator=(const FakeWsServer&) = delete;

    uint16_t port() const;

    // Recorded on the server threads; any thread may read.
    std::vector<std::string> requests() const;
    // The upgrade request of one connection (1 for the first); empty when there is none.
    std::string request(int connection) const;
    std::vector<WsFrame> frames() const;
    size_t frameCount() const;
    // False once a client frame came unmasked.
    bool allClientFramesMasked() const { return m_allMasked.load(); }
    // Connections whose client closed the TCP connection.
    int clientClosed() const { return m_clientClosed.load(); }
    int connections() const { return m_connections.load(); }
    // True once a close frame of the client has been seen (on any connection).
    bool closeFrameReceived() const { return m_closeSeen.load(); }
    // Connections being served now, and whether this one is.
    size_t openConnections() const;
    bool isOpen(int connection) const;

    // Any thread. From now on the actions go to this connection alone (0: to the newest again); a newer connection
    // gets none of them. Fresh, those still queued for the connection before are dropped; otherwise they go to this
    // one (a connection that carries the one before on). While the chosen connection is gone, at most 1024 wait.
    void choose(int connection, bool fresh = false);
    // Any thread: the connection is closed at its next turn, and none of its later frames is seen.
    void refuse(int connection);

    // Actions, carried out in order on the newest connection.
    void sendFrame(uint8_t opcode, const std::string& payload, bool fin = true, bool mask = false);
    void sendText(const std::string& payload) { sendFrame(1, payload); }
    // Close frame with a status code, or with an empty payload when code is negative.
    void sendClose(int code = -1);
    void sendRaw(const std::string& bytes);
    // Closes the TCP connection without a close handshake.
    void dropTcp();

    // Connections accepted from now on get this upgrade answer (with the redirect status and location for
    // Answer::Redirect) in place of the one of the options.
    void setAnswer(Answer answer, int redirectStatus = 302, std::string location = std::string());

    // Called on the serving thread for every client frame, after it is recorded and before any automatic answer.
    void setFrameHook(std::function<void(const WsFrame&)> hook);

    // Frame bytes, as RFC 6455 lays them out; lengthOverride writes another value into the 64-bit length.
    static std::string encodeFrame(bool fin, uint8_t opcode, const std::string& payload, bool mask,
                                   std::optional<uint64_t> lengthOverride = std::nullopt);
    static std::string acceptFor(const std::string& key);

    // How long every server of the process serves one connection (60 s unless set): tests bound their
    // connections, the local service keeps a call up as long as people talk. Any thread.
    static void setConnectionLifetime(std::chrono::seconds lifetime);

private:
    struct Action {
        enum Kind { Bytes, Drop } kind;
        std::string bytes;
    };
    class Channel;
    void serve(TcpPeer& peer);
    std::string answerFor(const std::string& request) const;
    bool takeAction(int connection, Action& out);
    bool refused(int connection) const;

    const Options m_options;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::map<int, std::string> m_open;  // The connections served now, with their upgrade requests.
    std::set<int> m_refused;
    int m_chosen = 0;
    std::vector<WsFrame> m_frames;
    std::atomic<size_t> m_frameCount{0};  // Frames seen, kept or not.
    std::deque<Action> m_actions;
    std::function<void(const WsFrame&)> m_hook;
    std::optional<Answer> m_answer;  // Guarded by m_lock, like the two below.
    int m_redirectStatus = 302;
    std::string m_location;
    std::atomic<bool> m_allMasked{true};
    std::atomic<bool> m_closeSeen{false};
    std::atomic<int> m_clientClosed{0};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    // Last: its threads stop before the members they use go.
    std::unique_ptr<LoopbackServer> m_server;
};

}  // namespace cvn::testing
