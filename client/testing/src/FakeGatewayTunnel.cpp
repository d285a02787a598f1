/*
 * Plays the server end of a WebSocket gateway with two uses, told apart by how the request path
 * ends: "tcp.gw" relays binary frames to and from a TCP port, "bwm.gw" runs upload and download
 * bandwidth tests. The frame hook feeds onFrame(), which counts or forwards binary frames and
 * passes text to onText(), the command interpreter. A CONNECT command starts a thread that carries
 * the target's bytes back. m_lock guards the recorded data, the command hook and the target
 * pointer, while m_relayLock covers starting, replacing and ending that thread; where both are
 * needed, m_relayLock is taken first.
 */
#include "cvn_testing/FakeGatewayTunnel.h"

#include <algorithm>
#include <chrono>

namespace cvn::testing {

namespace {

// "GET /path HTTP/1.1" -> "/path".
std::string requestTarget(const std::string& request) {
    // Both spaces must be there: a request without the second one gives an empty target, which
    // matches neither gateway path.
    const size_t start = request.find(' ');
    if (start == std::string::npos) return {};
    const size_t end = request.find(' ', start + 1);
    if (end == std::string::npos) return {};
    return request.substr(start + 1, end - start - 1);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap round for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

FakeGatewayTunnel::FakeGatewayTunnel() : FakeGatewayTunnel(Options{}) {}

// m_ws is built from m_options, so m_options has to be declared before it in the class.
FakeGatewayTunnel::FakeGatewayTunnel(Options options) : m_options(std::move(options)), m_ws(m_options.ws) {
    m_ws.setFrameHook([this](const WsFrame& frame) { onFrame(frame); });
}

FakeGatewayTunnel::~FakeGatewayTunnel() {
    m_ws.setFrameHook(nullptr);
    // A hook already running may still open a target: it finds m_stop set under the same lock.
    std::lock_guard<std::mutex> guard(m_relayLock);
    m_stop = true;
    // Joining with m_relayLock held works because relayFromTarget() does not take that lock; it
    // must stay so.
    if (m_relay.joinable()) m_relay.join();
}

void FakeGatewayTunnel::setCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

void FakeGatewayTunnel::releaseDownloadStop() { m_ws.sendText("STOP_SEND"); }

std::vector<std::string> FakeGatewayTunnel::paths() const {
    std::vector<std::string> out;
    for (const std::string& request : m_ws.requests()) out.push_back(requestTarget(request));
    return out;
}

std::vector<std::string> FakeGatewayTunnel::commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

int FakeGatewayTunnel::forwardMyIpCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return int(std::count(m_commands.begin(), m_commands.end(), "FORWARD_MY_IP"));
}

std::string FakeGatewayTunnel::relayedToTarget() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_relayed;
}

void FakeGatewayTunnel::onFrame(const WsFrame& frame) {
    // Only this connection's request: copying them all at every frame grows with the connections served.
    const std::string request = m_ws.request(frame.connection);
    const std::string path = request.empty() ? "" : requestTarget(request);
    if (frame.opcode == 1) {
        onText(path, frame.payload);
        return;
    }
    if (frame.opcode != 2) return;
    if (endsWith(path, "bwm.gw")) {
        // Blocks count only between START_SEND and STOP_SEND; others are dropped.
        if (m_uploading) {
            ++m_uploadBlocks;
            m_uploadBytes += frame.payload.size();
        }
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Bytes are noted even with no target open. Sending under m_lock keeps the target from being
    // replaced meanwhile.
    m_relayed += frame.payload;
    if (m_target) m_target->sendAll(frame.payload);
}

void FakeGatewayTunnel::onText(const std::string& path, const std::string& text) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_options.record) m_commands.push_back(text);
        // Copied out and called unlocked, so that a hook may itself call commands() or
        // setCommandHook().
        hook = m_hook;
    }
    if (hook) hook(text);
    if (endsWith(path, "tcp.gw")) {
        if (text.rfind("CONNECT ", 0) != 0) return;
        // The target is opened before the answer goes out, so that bytes a client sends on seeing
        // CONNECTED find it there. An empty connectAnswer leaves the client without a reply.
        if (m_options.connectAnswer == "CONNECTED") openTarget(text.substr(8));
        if (!m_options.connectAnswer.empty()) m_ws.sendText(m_options.connectAnswer);
        return;
    }
    if (!endsWith(path, "bwm.gw")) return;
    if (text.rfind("PING ", 0) == 0) {
        m_ws.sendText("PONG " + text.substr(5));
    } else if (text == "START_SEND") {
        // The counters are cleared before m_uploading is set; the other way round, the first
        // blocks could be wiped.
        m_uploadBlocks = 0;
        m_uploadBytes = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_uploadStart = std::chrono::steady_clock::now();
        }
        m_uploading = true;
    } else if (text == "STOP_SEND") {
        m_uploading = false;
        std::chrono::steady_clock::time_point start;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            start = m_uploadStart;
        }
        // A test shorter than a millisecond is reported as 1, not 0: 3000 bytes at once give
        // "UPLOAD_STAT 3000 1".
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        m_ws.sendText(m_options.uploadStat.value_or("UPLOAD_STAT " + std::to_string(m_uploadBytes.load()) + " " +
                                                    std::to_string(std::max<long long>(ms, 1))));
    } else if (text == "UPLOAD_REQUEST") {
        m_ws.sendText("START_SEND");
        const std::string block(m_options.downloadFrameSize, 'd');
        for (uint32_t i = 0; i < m_options.downloadFrames; ++i) m_ws.sendFrame(2, block);
        if (!m_options.holdDownloadStop) m_ws.sendText("STOP_SEND");
    }
}

void FakeGatewayTunnel::openTarget(const std::string& target) {
    // Only the port counts: "host:5000" gives 5000 and the host is ignored. Without a colon the
    // port is 0, which the range check turns away.
    const size_t colon = target.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return;
    std::lock_guard<std::mutex> relayGuard(m_relayLock);
    if (m_stop) return;
    // The old thread must be joined first: it reads m_target, replaced below, and assigning over a
    // joinable std::thread ends the program. m_relayStop is cleared again so that the next thread
    // runs.
    if (m_relay.joinable()) {
        m_relayStop = true;
        m_relay.join();
        m_relayStop = false;
    }
    auto peer = std::make_unique<TcpPeer>(TcpPeer::connectTo(uint16_t(port)));
    if (!peer->valid()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_target = std::move(peer);
    }
    m_targetConnected = true;
    m_relay = std::thread([this] { relayFromTarget(); });
}

void FakeGatewayTunnel::relayFromTarget() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!m_stop && !m_relayStop && std::chrono::steady_clock::now() < deadline) {
        std::string bytes = m_target->readAvailable(Millis(10));
        if (!bytes.empty()) {
            m_ws.sendFrame(2, bytes);
            // A close is looked for only when a read brings nothing, so the target's last bytes go
            // out before the close frame.
            continue;
        }
        if (m_target->peerClosed()) {
            m_ws.sendClose(1000);
            return;
        }
    }
}

}  // namespace cvn::testing
