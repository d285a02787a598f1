#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

using Millis = std::chrono::milliseconds;
constexpr Millis kWaitBound{5000};

// Lower-case hex digits from the system's random source: names and keys a peer hands out that nobody may guess.
std::string randomHex(size_t digits);

// One accepted or connected TCP socket, driven with blocking calls that are bounded in time.
class TcpPeer {
public:
    explicit TcpPeer(int fd) : m_fd(fd) {}
    TcpPeer(TcpPeer&& other) noexcept : m_fd(other.m_fd), m_receiveTimeoutMs(other.m_receiveTimeoutMs) {
        other.m_fd = -1;
    }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;
    ~TcpPeer();

    static TcpPeer connectTo(uint16_t port);
    // From the given address of 127.0.0.0/8 (another peer of the computer's, as a server tells them apart).
    static TcpPeer connectTo(uint16_t port, const std::string& fromAddress);

    bool valid() const { return m_fd >= 0; }
    void sendAll(const std::string& bytes);
    // Reads until `count` bytes arrived; fewer when the peer closes or the bound runs out.
    std::string readExactly(size_t count, Millis bound = kWaitBound);
    // Reads until the text holds `marker`; everything read is returned.
    std::string readUntil(const std::string& marker, Millis bound = kWaitBound);
    // Whatever arrives within `bound` of the last byte (or of the call).
    std::string readAvailable(Millis bound = Millis(200));
    // What one read takes once bytes are there, waiting at most `bound` for the first; no wait after them.
    std::string readSome(Millis bound);
    // The same, appended to `buffer`; the count of bytes taken.
    size_t readSomeInto(std::string& buffer, Millis bound);
    // One read of at most size bytes into data, waiting at most `bound` for the first; 0 when none came.
    size_t readSomeInto(char* data, size_t size, Millis bound);
    // One read of what is there now, without waiting: the count taken, 0 when the peer closed or failed, -1 when
    // nothing has arrived yet.
    long readNow(char* data, size_t size);
    // Reads until size bytes arrived, the peer closed or `bound` ran out, in one call: the count taken. `closed`
    // tells a closed or failed peer from a quiet one.
    size_t readFillInto(char* data, size_t size, Millis bound, bool& closed);
    // The same, the bytes dropped as they are taken, never copied out of the kernel.
    size_t discardFill(size_t size, Millis bound, bool& closed);
    // Writes what the socket takes now, without waiting; the count of bytes written.
    size_t sendSome(const char* data, size_t size);
    // Waits up to `bound` until the socket is readable, or writable when asked: kReadable | kWritable as they hold.
    static constexpr int kReadable = 1, kWritable = 2;
    int waitIo(bool write, Millis bound);
    // Small writes go out at once instead of waiting for the acknowledgement of the one before.
    void setNoDelay();
    // True when the peer closed its side within the bound; bytes that arrive meanwhile are dropped.
    bool waitForClose(Millis bound = kWaitBound);
    // How the peer's side ended within the bound, bytes that arrive meanwhile dropped: 0 for an orderly end (FIN),
    // the error of a failed read (ECONNRESET for a reset), -1 when it has not ended.
    int waitForEnd(Millis bound = kWaitBound);
    // True when the peer has closed its side; looks without taking any pending byte.
    bool peerClosed();
    // Who is at the other end: the address the connection came from, and the user whose socket it is when the
    // system says ("<address>" or "<address> user <uid>").
    std::string peerIdentity() const;
    void close();

private:
    size_t fill(char* data, size_t size, Millis bound, bool& closed, int flags);
    int m_fd;
    long m_receiveTimeoutMs = 0;  // What SO_RCVTIMEO holds; 0 is none.
};

// Bytes written to a peer by a thread of its own, so that the thread that reads never waits on a client that is
// still writing a long burst, and reading and writing run side by side; a short write with nothing queued goes at
// once. The destructor sends what is queued.
class TcpOutput {
public:
    explicit TcpOutput(TcpPeer& peer);
    ~TcpOutput();
    TcpOutput(const TcpOutput&) = delete;
    TcpOutput& operator=(const TcpOutput&) = delete;

    // Takes the bytes (leaving `bytes` empty, its storage possibly swapped for an emptied one).
    void write(std::string& bytes);

private:
    static constexpr size_t kAtOnceBelow = 4096;
    TcpPeer& m_peer;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::string m_queued;    // Guarded by m_lock, like m_stop and m_sending.
    bool m_sending = false;  // The thread writes what it took from the queue.
    bool m_stop = false;
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens, held so until the process ends (one descriptor per call).
uint16_t refusedLoopbackPort();

// A listening socket on 127.0.0.1 with an ephemeral port, or the given one (throws when it is taken).
class TcpListener {
public:
    explicit TcpListener(int backlog = 16, uint16_t port = 0);
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    uint16_t port() const { return m_port; }
    // An invalid peer when nobody connected within the bound.
    TcpPeer accept(Millis bound = kWaitBound);
    void close();

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// How many connections a server holds at once, and how many of them one peer (TcpPeer::peerIdentity) may hold, so
// that no program on the computer can take every connection from the others. 0 leaves a bound out.
class ConnectionShares {
public:
    ConnectionShares(size_t total, size_t perPeer);
    // One held connection; empty when the total or the peer's share was reached. Gives the place back when it goes.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();
        explicit operator bool() const { return bool(m_state); }

    private:
        friend class ConnectionShares;
        struct State;
        Slot(std::shared_ptr<State> state, std::string peer) : m_state(std::move(state)), m_peer(std::move(peer)) {}
        void release();
        std::shared_ptr<State> m_state;
        std::string m_peer;
    };
    Slot take(const std::string& peer);
    // For the connections that come next; any thread.
    void setLimits(size_t total, size_t perPeer);

private:
    std::shared_ptr<Slot::State> m_state;
};

// Runs `serve` for every accepted connection on a thread of its own until destroyed.
class LoopbackServer {
public:
    using Handler = std::function<void(TcpPeer&)>;
    // On the port of 127.0.0.1 (0: an ephemeral one); throws when it is taken. A connection past the total or its
    // peer's share (none by default) is closed at once, unread.
    explicit LoopbackServer(Handler serve, uint16_t port = 0, size_t maxConnections = 0, size_t perPeer = 0);
    ~LoopbackServer();

    uint16_t port() const { return m_listener.port(); }
    int accepted() const { return m_accepted.load(); }

private:
    TcpListener m_listener;
    Handler m_serve;
    ConnectionShares m_shares;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_lock;
    std::vector<Worker> m_workers;
    std::thread m_acceptThread;
};

// On the port while it is free, as a restarted service's servers keep theirs; otherwise (0, or taken meanwhile) on an
// ephemeral one.
std::unique_ptr<LoopbackServer> listenOnPortOrAny(LoopbackServer::Handler serve, uint16_t port,
                                                  size_t maxConnections = 0, size_t perPeer = 0);

// Echoes every byte back. AfterQuiet gathers what arrives until the client pauses and sends it back in one piece;
// AtOnce sends back each read as soon as it is taken (what benchmarks measure against).
class EchoServer : public LoopbackServer {
public:
    enum class Mode { AfterQuiet, AtOnce };
    explicit EchoServer(Mode mode = Mode::AfterQuiet);
};

// An HTTP proxy that answers CONNECT: by tunnelling to 127.0.0.1 at the requested port, or with a scripted answer.
class ConnectProxy {
public:
    struct Script {
        // Sent in place of the tunnel when not empty (a 407, a malformed or an oversized header...).
        std::string answer;
        // With a tunnel: the pieces the 200 answer is sent in, and bytes sent right behind it in the last piece.
        std::vector<std::string> okPieces{"HTTP/1.1 200 Connection established\r\n\r\n"};
    };
    explicit ConnectProxy(Script script);

    uint16_t port() const { return m_server.port(); }
    // The request headers received, in order.
    std::vector<std::string> requests() const;

private:
    void serve(TcpPeer& client);

    const Script m_script;
    mutable std::mutex m_requestsLock;
    std::vector<std::string> m_requests;
    // Last: its threads stop before the members they use go.
    LoopbackServer m_server;
};

}  // namespace cvn::testing
