/*
 * Plays the server end of an XML signalling link over WebSocket, where numbered frame documents
 * carry commands and ack documents confirm them. onFrame() admits the connection, filters out
 * repeated frames, splits the content into commands and passes each to the hooks and to
 * onGatewayCommand(), which answers hello, message and invite as a gateway would. Replies leave
 * through sendFrame(), which numbers them. m_lock guards the session, the numbering and the
 * recordings, and hooks, media bridges and replies are used after it is released. A session can
 * also be captured with keptSession() and carried on in another server with resumeSession().
 */
#include "cvn_testing/FakeSignallingServer.h"

#include "cvn_testing/LoopbackMediaBridge.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

namespace cvn::testing {

namespace {

std::string numberText(uint64_t value) { return std::to_string(value); }

// The name after the first '<', up to a space, '/' or '>'. For text without a '<' it is empty,
// which matches no known document.
std::string rootName(const std::string& document) {
    size_t start = document.find('<');
    if (start == std::string::npos) return {};
    size_t end = document.find_first_of(" \t\r\n/>", start + 1);
    return document.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

FakeSignallingServer::FakeSignallingServer(FakeWsServer::Options options) : m_ws(std::move(options)) {
    m_ws.setFrameHook([this](const WsFrame& frame) { onFrame(frame); });
}

std::vector<FakeSignallingServer::Document> FakeSignallingServer::documents() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_documents;
}

// Holds the commands of accepted frames only, so a repeated frame adds nothing; documents() lists
// the repeats too, marked as not accepted.
std::vector<std::string> FakeSignallingServer::commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

size_t FakeSignallingServer::commandCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands.size();
}

uint32_t FakeSignallingServer::lastInId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastInId;
}

uint32_t FakeSignallingServer::lastOutId() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastOutId;
}

void FakeSignallingServer::setAckEachFrame(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ackEachFrame = on;
}

void FakeSignallingServer::setCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commandHook = std::move(hook);
}

void FakeSignallingServer::setAfterCommandHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_afterCommandHook = std::move(hook);
}

void FakeSignallingServer::setRecording(bool record) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_record = record;
}

// With the guard on, one session at a time holds the server. helloDeadline is how long a
// connection may hold it without having been welcomed.
void FakeSignallingServer::setSessionGuard(bool on, std::chrono::milliseconds helloDeadline) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_guard = on;
    m_helloDeadline = helloDeadline;
}

void FakeSignallingServer::setNewSessionCheck(std::function<bool(const std::string& requestLine)> check) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_newSessionCheck = std::move(check);
}

// Tells whether a new caller would find the server busy. With the guard on, that means a kept
// session still waiting for its caller, or an open connection that is welcomed or within its hello
// deadline. Without the guard, any open connection counts.
bool FakeSignallingServer::sessionTaken() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_guard && resumableLocked()) return true;
        if (m_guard)
            return m_sessionConnection != 0 && m_ws.isOpen(m_sessionConnection) &&
                   (m_sessionWelcomed || std::chrono::steady_clock::now() - m_sessionSince < m_helloDeadline);
    }
    return m_ws.openConnections() > 0;
}

namespace {

// The session a gateway connection's request names ("GET /...ws2sip.<sid>?key=<key>..."); none for another form.
std::optional<std::pair<uint32_t, uint32_t>> namedSession(const std::string& requestLine) {
    const size_t at = requestLine.find("ws2sip.");
    if (at == std::string::npos) return std::nullopt;
    unsigned long sid = 0, key = 0;
    int used = 0;
    const std::string rest = requestLine.substr(at + 7);
    // sscanf() counts only the two numbers, not the %n, which tells where reading stopped.
    // "7?key=99&x=1" gives sid 7 and key 99 with used at 8. The width of 10 digits bounds the
    // numbers, and the range test below matters where unsigned long is 64 bits wide.
    if (std::sscanf(rest.c_str(), "%10lu?key=%10lu%n", &sid, &key, &used) != 2 || used == 0) return std::nullopt;
    if (sid > UINT32_MAX || key > UINT32_MAX) return std::nullopt;
    // The key must end at a space or '&', so that "99x" is not read as 99. The end of the text
    // counts as a space.
    const char after = rest.size() > size_t(used) ? rest[size_t(used)] : ' ';
    if (after != ' ' && after != '&') return std::nullopt;
    return std::make_pair(uint32_t(sid), uint32_t(key));
}

}  // namespace

// Decides whether a connection may hold the session, asked for each text frame while the guard is
// on. The lock is taken twice with the caller's check in between, so admitLocked() tests
// everything again under the second lock.
bool FakeSignallingServer::admitConnection(const WsFrame& frame) {
    const std::string request = m_ws.request(frame.connection);
    const std::string line = request.substr(0, request.find('\r'));
    std::function<bool(const std::string&)> check;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The connection that holds the session passes at once, so the check below does not run
        // for each of its frames.
        if (frame.connection == m_sessionConnection) return true;
        check = m_newSessionCheck;
    }
    const bool isNew = line.find("ws2sip.new") != std::string::npos;
    // The check takes the caller's locks: it runs before this server's.
    if (isNew && check && !check(line)) return false;
    std::function<void()> resumed;
    const bool admitted = [&] {
        std::lock_guard<std::mutex> guard(m_lock);
        return admitLocked(frame.connection, isNew, line, resumed);
    }();
    // Called after the lock is released, so the hook may use this server.
    if (resumed) resumed();
    return admitted;
}

// Needs m_lock held. A "ws2sip.new" request takes the session only when nobody has a claim on it;
// any other request must name the session by sid and key. The hook to call is handed back through
// resumed, since it must not run under the lock.
bool FakeSignallingServer::admitLocked(int connection, bool isNew, const std::string& line,
                                       std::function<void()>& resumed) {
    if (connection == m_sessionConnection) return true;
    if (isNew) {
        // A kept call is its caller's until the caller could no longer come back.
        if (resumableLocked()) return false;
        // A caller's call is never ended nor heard by a connection of its own; a session that was never welcomed
        // holds the gateway only until its deadline.
        const bool held = m_sessionWelcomed || std::chrono::steady_clock::now() - m_sessionSince < m_helloDeadline;
        if (m_sessionConnection != 0 && m_ws.isOpen(m_sessionConnection) && held) return false;
        // What is left here is an open connection that let its deadline pass without a welcome; it
        // makes room.
        if (m_sessionConnection != 0 && m_ws.isOpen(m_sessionConnection)) m_ws.refuse(m_sessionConnection);
        // A key of 0 means no session in keptSession(), so the draw is repeated until it differs.
        uint32_t key = 0;
        while (key == 0) RAND_bytes(reinterpret_cast<unsigned char*>(&key), sizeof key);
        m_sessionKey = key;
        m_sessionConnection = connection;
        m_sessionSince = std::chrono::steady_clock::now();
        m_sessionWelcomed = false;
        m_sessionResumable = false;
        // Nothing meant for the session before reaches the new one.
        m_ws.choose(connection, true);
        return true;
    } else {
        const auto named = namedSession(line);
        // There is something to carry on if a connection holds the session or one was restored by
        // resumeSession() and still waits.
        const bool held = m_sessionConnection != 0 || m_sessionResumable;
        if (!named || !held || named->first != m_gatewayOptions.sid || named->second != m_sessionKey) return false;
        // The flag is cleared as it is read, so the resumed hook is given out once; later
        // reconnects of the same session do not fire it.
        if (std::exchange(m_sessionResumable, false)) resumed = std::move(m_resumedHook);
        // The caller came back on another connection, so the one before is dropped. Key, numbering
        // and welcome stay as they were.
        if (m_ws.isOpen(m_sessionConnection)) m_ws.refuse(m_sessionConnection);
    }
    m_sessionConnection = connection;
    m_ws.choose(connection);
    return true;
}

// Handles one text frame from start to end. The order matters: admission, a possible reset for a
// new session, acceptance by number, the command hook for all commands, the ack, and then for each
// command the gateway's answer followed by the after hook.
void FakeSignallingServer::onFrame(const WsFrame& frame) {
    if (frame.opcode != 1) return;
    bool guarded;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        guarded = m_guard;
    }
    if (guarded && !admitConnection(frame)) {
        m_ws.refuse(frame.connection);
        return;
    }
    // A connection to "ws2sip.new" opens a gateway session of its own, numbered afresh; one that names the
    // session ("ws2sip.<sid>?key=<key>") carries on the session before it.
    bool freshSession = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // True once for each connection, at its first text frame, provided no later connection has
        // spoken before. Only then can a session start afresh.
        if (frame.connection > m_connection) {
            m_connection = frame.connection;
            freshSession = m_gateway;
        }
    }
    if (freshSession) {
        // The connection numbered 1 needs no reset. For a later one the request line decides:
        // "ws2sip.new" starts numbering again, while a named session keeps it.
        const std::string request = m_ws.request(frame.connection);
        freshSession =
            frame.connection > 1 && request.substr(0, request.find('\n')).find("ws2sip.new") != std::string::npos;
    }
    Document doc;
    doc.text = frame.payload;
    std::string root = rootName(frame.payload);
    std::vector<std::string> fresh;
    std::function<void(const std::string&)> hook;
    std::function<void(const std::string&)> after;
    bool ack = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Both directions count from 0 again. Frames kept for repeatFrame() and the media keys
        // belong to the session before, so they go too.
        if (freshSession) {
            m_sessionConnection = frame.connection;
            m_lastInId = 0;
            m_lastOutId = 0;
            m_sent.clear();
            m_mediaKeys.clear();
        }
        // A frame still in flight on a connection a new session has replaced belonged to the session before: it
        // must neither end the new session's call nor move its numbering on.
        const bool stale = frame.connection < m_sessionConnection;
        if (root == "frame") {
            doc.kind = Document::Frame;
            // A missing or unreadable number becomes 0.
            doc.id = uint32_t(std::strtoul(attribute(frame.payload, "id").c_str(), nullptr, 10));
            doc.ack = uint32_t(std::strtoul(attribute(frame.payload, "ack").c_str(), nullptr, 10));
            // The content lies between the first '>' and the last "</frame>"; a self-closing frame
            // has none and yields no commands.
            size_t open = frame.payload.find('>');
            size_t close = frame.payload.rfind("</frame>");
            if (open != std::string::npos && close != std::string::npos && close > open)
                doc.content = frame.payload.substr(open + 1, close - open - 1);
            // With m_lastInId at 5, a frame 5 is a repeat and is not accepted, while 6 and also 8
            // are: gaps pass. A frame with id 0 is accepted but leaves the numbering alone.
            doc.accepted = !stale && (doc.id == 0 || doc.id > m_lastInId);
            if (doc.accepted && doc.id > m_lastInId) m_lastInId = doc.id;
            if (doc.accepted) {
                fresh = splitElements(doc.content);
                if (m_record) m_commands.insert(m_commands.end(), fresh.begin(), fresh.end());
            }
            // Repeats and unnumbered frames get no ack from here.
            ack = m_ackEachFrame && doc.accepted && doc.id != 0;
        } else if (root == "ack") {
            doc.kind = Document::Ack;
            doc.id = uint32_t(std::strtoul(attribute(frame.payload, "lrfId").c_str(), nullptr, 10));
        }
        // Recorded whether accepted or not, so that repeats can be seen.
        if (m_record) m_documents.push_back(doc);
        hook = m_commandHook;
        after = m_afterCommandHook;
    }
    if (hook)
        for (const auto& command : fresh) hook(command);
    // sendAck() reads m_lastInId under m_lock, so it must come after the block above has let go of
    // it.
    if (ack) sendAck();
    for (const auto& command : fresh) {
        onGatewayCommand(command);
        if (after) after(command);
    }
}

// Needs m_lock held. For a restored session m_sessionSince is the time of resumeSession(), so the
// window counts from there and not from the caller's last frame.
bool FakeSignallingServer::resumableLocked() const {
    return m_sessionResumable && std::chrono::steady_clock::now() - m_sessionSince < kResumeWindow;
}

// A snapshot of what another server needs to carry the session on: the key, both counters and the
// media keys. There is none without the guard, before the welcome or without a key.
std::optional<FakeSignallingServer::KeptSession> FakeSignallingServer::keptSession() const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_guard || !m_sessionWelcomed || m_sessionKey == 0) return std::nullopt;
    return KeptSession{m_sessionKey, m_lastInId, m_lastOutId, m_mediaKeys};
}

// Takes over a session captured by keptSession() and waits for its caller to come back by name.
// State is restored under the lock; the bridges are given their keys after it. The resumed hook
// fires when the caller returns.
void FakeSignallingServer::resumeSession(const KeptSession& session, std::function<void()> resumed) {
    LoopbackMediaBridge* bridge;
    GatewayOptions options;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sessionKey = session.key;
        m_lastInId = session.lastInId;
        m_lastOutId = session.lastOutId;
        m_mediaKeys = session.media;
        m_sessionWelcomed = true;
        m_sessionResumable = true;
        m_sessionSince = std::chrono::steady_clock::now();
        m_resumedHook = std::move(resumed);
        // The session counts as having had its first invite, so a new invite gets neither ringing
        // nor a held answer.
        m_answeredOne = true;
        // Filed under the voice key, or the video key for a call without voice. onGatewayCommand()
        // looks keys up by the same rule, so an invite that repeats its key gets the bridge key it
        // had before.
        for (const MediaKeys& keys : session.media)
            m_bridgeKeys[keys.voice.empty() ? keys.video : keys.voice] = keys.bridge;
        bridge = m_bridge;
        options = m_gatewayOptions;
    }
    for (const MediaKeys& keys : session.media) {
        // 30 bytes is the size of an SRTP master key and salt for this suite, 16 plus 14. Other
        // lengths are not passed on.
        if (bridge && keys.voice.size() == 30)
            bridge->addKeys(keys.voice, keys.bridge, options.bridgeSsrc, options.connectionId);
        if (options.videoBridge && keys.video.size() == 30 && keys.bridge.size() == 30)
            options.videoBridge->addKeys(keys.video, keys.bridge, options.bridgeSsrc, options.connectionId);
    }
}

// Turns on the automatic answers of onGatewayCommand(). The bridge is held as a plain pointer and
// used for later invites, so it must live as long as commands can come in; it may be null.
void FakeSignallingServer::serveGateway(LoopbackMediaBridge* bridge, GatewayOptions options) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gateway = true;
    m_bridge = bridge;
    m_gatewayOptions = std::move(options);
}

// The next count invites are answered with 491 instead of 200. The call sets the number and does
// not add to it.
void FakeSignallingServer::conflictNextInvites(unsigned count) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_conflicts = count;
}

// The rewrite gets each answer just before it is sent with a 200; an empty function turns it off.
void FakeSignallingServer::setAnswerRewrite(std::function<std::string(const std::string& answer)> rewrite) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answerRewrite = std::move(rewrite);
}

// Links two servers so that each relays peer-to-peer lines to the other. The locks are taken one
// after the other, never together, so no lock order between servers is needed. The peers are plain
// pointers, so both servers must outlive the traffic.
void FakeSignallingServer::joinConference(FakeSignallingServer& first, FakeSignallingServer& second) {
    {
        std::lock_guard<std::mutex> guard(first.m_lock);
        first.m_conferencePeer = &second;
    }
    std::lock_guard<std::mutex> guard(second.m_lock);
    second.m_conferencePeer = &first;
}

// The last state the client reported for that medium, or an empty string if it has reported none.
std::string FakeSignallingServer::p2pState(const std::string& media) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_p2pStates.find(media);
    return it == m_p2pStates.end() ? std::string() : it->second;
}

std::vector<std::string> FakeSignallingServer::offers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_offers;
}

std::vector<std::string> FakeSignallingServer::rtLines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rtLines;
}

namespace {

std::string base64Encode(const std::string& bytes) {
    // EVP_EncodeBlock() writes 4 characters for every 3 bytes begun and a closing NUL, hence the
    // extra byte. 30 bytes give 40 characters, so a key needs no padding; for other lengths the
    // '=' signs are taken off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// Takes text with or without padding, and gives an empty string if it is not base64.
std::string base64Decode(std::string text) {
    while (text.size() % 4) text += '=';
    std::string out(3 * text.size() / 4 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock() counts padding as decoded zero bytes. 24 characters ending in "==" return
    // 18, and taking off 2 leaves the 16 real bytes.
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++padding;
    out.resize(size_t(n) - padding);
    return out;
}

// Takes lines ending in CRLF or in LF alone, and drops empty ones.
std::vector<std::string> sdpLines(const std::string& sdp) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(sdp);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One media section of an offer.
struct Section {
    std::vector<std::string> media;  // the words of the m= line
    std::vector<std::string> lines;  // the lines after it
};

}  // namespace

// Replaces the five XML entities in a single pass, so text is decoded once only: "&amp;lt;"
// becomes "&lt;" and not '<'. An '&' that starts none of them stays as it is.
std::string FakeSignallingServer::decode(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& [entity, c] : entities)
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += c;
                    // The loop adds the last step itself: for "&lt;" i moves 3 here and 1 there.
                    i += std::strlen(entity) - 1;
                    replaced = true;
                    break;
                }
        if (!replaced) out += text[i];
    }
    return out;
}

// Builds an SDP answer to an offer, keeping its media sections in order because answers match
// offers by position. The client's SRTP keys come back through clientKey and videoClientKey,
// either of which may be null. A port of 0 for screen sharing or video means that medium is
// refused.
std::string FakeSignallingServer::answerFor(const std::string& offer, uint16_t bridgePort, uint32_t connectionId,
                                            const std::string& bridgeKey, std::string* clientKey,
                                            uint16_t screenSharingPort, uint16_t videoPort,
                                            std::string* videoClientKey) {
    std::vector<Section> sections;
    // Lines before the first "m=" belong to the whole session and are ignored, so direction and
    // keys are read from media sections only.
    for (const std::string& line : sdpLines(offer)) {
        if (startsWith(line, "m="))
            sections.push_back({words(line.substr(2)), {}});
        else if (!sections.empty())
            sections.back().lines.push_back(line);
    }
    std::string answer = "i=connectionId:" + numberText(connectionId) + "\nc=IN IP4 127.0.0.1\n";
    bool audioDone = false;
    bool videoDone = false;
    for (const Section& section : sections) {
        // The fourth word, the first payload type, is needed below.
        if (section.media.size() < 4) continue;
        const std::string& name = section.media[0];
        const std::string& transport = section.media[2];
        // A medium the offer rejects (port 0) stays rejected in the answer.
        const bool rejected = section.media[1] == "0";
        if (rejected) {
            answer += "m=" + name + " 0 " + transport + " " + section.media[3] + "\n";
            continue;
        }
        if (name == "viziano" && screenSharingPort != 0) {
            answer += "m=viziano " + numberText(screenSharingPort) + " " + transport + " " + section.media[3] + "\n";
            continue;
        }
        // Only the first video section that is not rejected is taken, and only if there is a port
        // for it.
        const bool video = name == "video" && videoPort != 0 && !videoDone;
        if ((name != "audio" || audioDone) && !video) {
            // One audio stream goes through the bridge, one video stream through the video bridge when there is
            // one; everything else is refused.
            answer += "m=" + name + " 0 " + transport + " " + section.media[3] + "\n";
            continue;
        }
        (video ? videoDone : audioDone) = true;
        std::string* sectionKey = video ? videoClientKey : clientKey;
        const std::string& payload = section.media[3];
        bool held = false;
        std::string direction = "sendrecv";
        std::string rtpmap;
        std::string eventType;
        std::string cryptoTag;
        for (const std::string& line : section.lines) {
            if (line == "c=IN IP4 0.0.0.0") held = true;
            // Directions are mirrored, since each side describes its own view: a client that only
            // sends meets a server that only receives. With no direction line the answer says
            // sendrecv.
            if (line == "a=sendonly") direction = "recvonly";
            if (line == "a=recvonly") direction = "sendonly";
            if (line == "a=inactive") direction = "inactive";
            // The space after the payload keeps "9" from matching a line for "96".
            if (startsWith(line, "a=rtpmap:" + payload + " ")) rtpmap = line;
            // The text after "a=rtpmap:" starts with the payload type: "a=rtpmap:101
            // telephone-event/8000" gives "101".
            if (!video && line.find(" telephone-event/") != std::string::npos) eventType = words(line.substr(9))[0];
            const std::vector<std::string> crypto = words(line);
            // The first line with this suite wins. Its tag is repeated in the answer, which tells
            // the client which of its offers was taken.
            if (cryptoTag.empty() && crypto.size() >= 3 && startsWith(crypto[0], "a=crypto:") &&
                crypto[1] == "AES_CM_128_HMAC_SHA1_80" && startsWith(crypto[2], "inline:")) {
                cryptoTag = crypto[0].substr(9);
                // The key follows "inline:" and ends at a '|' if there is one, so
                // "inline:KEY|2^20" gives KEY. Without a '|' the length is huge and substr() takes
                // the rest.
                if (sectionKey) *sectionKey = base64Decode(crypto[2].substr(7, crypto[2].find('|') - 7));
            }
        }
        // Of the offered codecs only the first is accepted.
        answer += "m=" + name + " " + numberText(video ? videoPort : bridgePort) + " " + transport + " " + payload;
        if (!eventType.empty() && payload != "22") answer += " " + eventType;
        answer += "\n";
        if (held) answer += "c=IN IP4 0.0.0.0\n";
        if (!rtpmap.empty()) answer += rtpmap + "\n";
        if (!eventType.empty() && payload != "22") answer += "a=rtpmap:" + eventType + " telephone-event/8000\n";
        if (!cryptoTag.empty())
            answer += "a=crypto:" + cryptoTag + " AES_CM_128_HMAC_SHA1_80 inline:" + base64Encode(bridgeKey) + "\n";
        answer += "a=" + direction + "\n";
    }
    return answer;
}

// Answers one command the way a gateway would: hello with a welcome, message with optional
// responses and relaying, invite with an SDP answer. Other commands are ignored, as is everything
// before serveGateway(). The options are copied first, so that callbacks and replies can run
// without m_lock.
void FakeSignallingServer::onGatewayCommand(const std::string& command) {
    GatewayOptions options;
    LoopbackMediaBridge* bridge;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_gateway) return;
        options = m_gatewayOptions;
        bridge = m_bridge;
    }
    const std::string name = rootName(command);
    if (name == "hello") {
        if (options.admitHello && !options.admitHello(command)) {
            // A refused hello holds nothing: with the guard its session ends with it.
            std::lock_guard<std::mutex> guard(m_lock);
            // Setting the connection to 0 frees the session at once, so the next new caller need
            // not wait for the hello deadline.
            if (m_guard && m_sessionConnection != 0 && !m_sessionWelcomed) {
                m_ws.refuse(m_sessionConnection);
                m_sessionConnection = 0;
            }
            return;
        }
        uint32_t key = options.key;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // With the guard on, the client gets the random key drawn in admitLocked(), since that
            // is what it must name to come back; the key from the options serves only without the
            // guard. From here on the deadline no longer applies.
            if (m_guard) {
                key = m_sessionKey;
                m_sessionWelcomed = true;
            }
        }
        sendFrame(Gateway::welcome(options.sid, key, options.sbcURL, options.gwURL, options.version));
        return;
    }
    if (name == "message") {
        const size_t open = command.find('>');
        const size_t close = command.rfind("</message>");
        if (open == std::string::npos || close == std::string::npos || close < open) return;
        // One message may hold several lines, each handled alone.
        for (const std::string& line : sdpLines(decode(command.substr(open + 1, close - open - 1)))) {
            const std::vector<std::string> tokens = words(line);
            FakeSignallingServer* peer;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_record) m_rtLines.push_back(line);
                peer = m_conferencePeer;
                // In "P2P-STATUS 5 audio connected" the third word is the medium and the fourth
                // its state.
                if (tokens.size() == 4 && tokens[0] == "P2P-STATUS") m_p2pStates[tokens[2]] = tokens[3];
            }
            // The second word is sent back so that the client can match the reply: "INFO 12" with
            // the code "200" brings "RESPONSE 12 200". A RESPONSE itself gets no reply, or the two
            // sides could answer each other without end.
            if (tokens.size() >= 2 && !options.rtCode.empty() && tokens[0] != "RESPONSE")
                sendFrame(Gateway::message("RESPONSE " + tokens[1] + " " + options.rtCode));
            // The conference relays a caller's peer-to-peer description to the other party.
            if (peer && tokens.size() == 4 && (tokens[0] == "P2P-INFO" || tokens[0] == "P2P-ICE"))
                peer->sendFrame(Gateway::message("NOTIFY-" + tokens[0] + " " + numberText(options.sid) + " " +
                                                 tokens[2] + " " + tokens[3]));
        }
        return;
    }
    if (name != "invite") return;
    const size_t open = command.find('>');
    const size_t close = command.rfind("</invite>");
    if (open == std::string::npos || close == std::string::npos || close < open) return;
    const std::string offer = decode(command.substr(open + 1, close - open - 1));
    std::string clientKey;
    std::string videoClientKey;
    // A trial run just to read the client's keys; its text is thrown away. The video port of 1 is
    // needed because with 0 the video section would be refused and its key not read.
    answerFor(offer, 0, 0, std::string(30, '\0'), &clientKey, 0, 1, &videoClientKey);
    std::string bridgeKey;
    // The voice key names the call; the video key stands in when there is no voice. An offer with
    // neither gets no bridge key.
    const std::string& callKey = clientKey.empty() ? videoClientKey : clientKey;
    if (!callKey.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::string& known = m_bridgeKeys[callKey];
        // A key is drawn once for each call key. A later invite with the same client key gets the
        // same bridge key, so the bridge's media stays readable across renegotiations.
        if (known.empty()) {
            known.resize(30);
            RAND_bytes(reinterpret_cast<unsigned char*>(known.data()), int(known.size()));
        }
        bridgeKey = known;
        const MediaKeys keys{clientKey, videoClientKey, bridgeKey};
        // Each combination is listed once, so repeated invites do not make keptSession() grow.
        if (std::find(m_mediaKeys.begin(), m_mediaKeys.end(), keys) == m_mediaKeys.end()) m_mediaKeys.push_back(keys);
    }
    // The bridge learns the keys before the answer is sent, so it is ready for the client's first
    // packet.
    if (bridge && clientKey.size() == 30)
        bridge->addKeys(clientKey, bridgeKey, options.bridgeSsrc, options.connectionId);
    // The video bridge protects with the call's bridge key too.
    if (options.videoBridge && videoClientKey.size() == 30 && bridgeKey.size() == 30)
        options.videoBridge->addKeys(videoClientKey, bridgeKey, options.bridgeSsrc, options.connectionId);
    std::string answer = answerFor(offer, bridge ? bridge->port() : 9, options.connectionId, bridgeKey, nullptr,
                                   options.screenSharingPort, options.videoBridge ? options.videoBridge->port() : 0);
    bool first;
    bool conflict;
    std::function<std::string(const std::string&)> rewrite;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        rewrite = m_answerRewrite;
        // m_answeredOne is tested as well because m_offers stays empty while recording is off and
        // in a resumed session.
        first = m_offers.empty() && !m_answeredOne;
        m_answeredOne = true;
        if (m_record) m_offers.push_back(offer);
        // An invite met with a conflict is still recorded, and it counts as the first one.
        conflict = m_conflicts > 0;
        if (conflict) --m_conflicts;
    }
    if (conflict) {
        sendFrame(Gateway::response(491, std::string()));
        return;
    }
    if (rewrite) answer = rewrite(answer);
    if (options.ringing && first) sendFrame(Gateway::response(180, std::string()));
    // Only the first answer can be held. It takes its number now and waits for releaseHeld(),
    // while the ringing before it goes out at once.
    sendFrame(Gateway::response(200, answer), options.holdAnswer && first);
}

// Wraps the content in a frame with the next number and the latest number received, sends it, and
// returns its id.
uint32_t FakeSignallingServer::sendFrame(const std::string& content, bool hold) {
    // Held from numbering to sending, so that two threads cannot put frame 8 on the wire before
    // frame 7. It is taken before m_lock, which is released before the send.
    std::lock_guard<std::mutex> order(m_sendOrder);
    std::string text;
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = ++m_lastOutId;
        text = "<frame id=\"" + numberText(id) + "\" ack=\"" + numberText(m_lastInId) + "\">" + content + "</frame>";
        if (m_record) m_sent[id] = text;
        // A held frame keeps the id and ack it was given here. Frames sent meanwhile get higher
        // ids, so the client sees a gap until releaseHeld().
        if (hold) {
            m_held.push_back(text);
            return id;
        }
    }
    m_ws.sendText(text);
    return id;
}

// Uses up a number without sending anything, so the client sees a gap: after frame 4 the next one
// is 6.
uint32_t FakeSignallingServer::skipId() {
    std::lock_guard<std::mutex> guard(m_lock);
    return ++m_lastOutId;
}

// Sends the same text again, with the ack it had then. Only frames sent while recording, in the
// current session, can be found; for another id nothing happens.
void FakeSignallingServer::repeatFrame(uint32_t id) {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_sent.find(id);
        if (it == m_sent.end()) return;
        text = it->second;
    }
    m_ws.sendText(text);
}

void FakeSignallingServer::releaseHeld() {
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The list is swapped out under the lock, so each held frame is sent once even if two
        // threads call this.
        held.swap(m_held);
    }
    for (const auto& text : held) m_ws.sendText(text);
}

// Sends a frame with numbers of the caller's choice. It neither moves the numbering on nor is kept
// for repeatFrame().
void FakeSignallingServer::sendFrameAs(uint32_t id, uint32_t ack, const std::string& content) {
    m_ws.sendText("<frame id=\"" + numberText(id) + "\" ack=\"" + numberText(ack) + "\">" + content + "</frame>");
}

void FakeSignallingServer::sendAck() { sendAck(lastInId()); }

void FakeSignallingServer::sendAck(uint32_t lrfId) { m_ws.sendText("<ack lrfId=\"" + numberText(lrfId) + "\" />"); }

void FakeSignallingServer::sendDocument(const std::string& document) { m_ws.sendText(document); }

// Cuts content into its top-level elements, each with everything nested in it, by counting depth.
// An element a that holds a self-closing b, followed by a self-closing c, gives two strings: all
// of a, then c. Text between top-level elements is dropped, and an element left open is not
// returned.
std::vector<std::string> FakeSignallingServer::splitElements(const std::string& content) {
    std::vector<std::string> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i] != '<') continue;
        // The tag ends at the first '>', so one inside an attribute value must be written as
        // "&gt;", as escape() does.
        size_t end = content.find('>', i);
        if (end == std::string::npos) break;
        bool closing = i + 1 < content.size() && content[i + 1] == '/';
        bool selfClosing = content[end - 1] == '/';
        if (closing) {
            --depth;
        } else {
            if (depth == 0) start = i;
            if (!selfClosing) ++depth;
        }
        // Reached by an end tag that returns to depth 0 or by a self-closing tag already there;
        // start still marks where that element began.
        if (depth == 0) out.push_back(content.substr(start, end + 1 - start));
        i = end;
    }
    return out;
}

// Reads an attribute of the element's first tag, without decoding entities. A missing attribute
// and an empty one both give an empty string.
std::string FakeSignallingServer::attribute(const std::string& element, const std::string& name) {
    size_t tagEnd = element.find('>');
    // The leading space keeps "id" from matching inside "sid".
    std::string needle = " " + name + "=\"";
    size_t pos = element.find(needle);
    // A match beyond the first '>' belongs to a nested element and does not count.
    if (pos == std::string::npos || pos > tagEnd) return {};
    pos += needle.size();
    size_t end = element.find('"', pos);
    return end == std::string::npos ? std::string() : element.substr(pos, end - pos);
}

// The reverse of decode(). It goes through the input once, so the '&' of an entity it has just
// written is not escaped again.
std::string FakeSignallingServer::escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Attribute values are escaped here, but content is not, because it may hold nested elements;
// callers escape plain text themselves. Empty content gives a self-closing tag unless withEnd asks
// for a separate end tag.
std::string FakeSignallingServer::element(const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& attrs,
                                          const std::string& content, bool withEnd) {
    std::string out = "<" + name;
    for (const auto& [key, value] : attrs) out += " " + key + "=\"" + escape(value) + "\"";
    if (content.empty() && !withEnd) return out + " />";
    return out + ">" + content + "</" + name + ">";
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Optional attributes are left out when empty, so the client sees them as missing and not as
// blank.
std::string FakeSignallingServer::Gateway::welcome(uint32_t sid, uint32_t key, const std::string& sbcURL,
                                                   const std::string& gwURL, uint32_t version,
                                                   const std::string& rtpKey, const std::string& vqr,
                                                   const std::string& stun) {
    Attrs attrs{{"version", numberText(version)}, {"sid", numberText(sid)}, {"key", numberText(key)}};
    if (!rtpKey.empty()) attrs.emplace_back("rtpKey", rtpKey);
    attrs.emplace_back("sbcURL", sbcURL);
    attrs.emplace_back("gwURL", gwURL);
    if (!vqr.empty()) attrs.emplace_back("vqr", vqr);
    if (!stun.empty()) attrs.emplace_back("stun", stun);
    return element("welcome", attrs);
}

// Uses an end tag even without SDP, as in the 180 and 491 replies, so the element has the same
// form with and without a body.
std::string FakeSignallingServer::Gateway::response(int status, const std::string& sdp) {
    return element("response", {{"status", std::to_string(status)}}, escape(sdp), true);
}

std::string FakeSignallingServer::Gateway::invite(const std::string& sdp) {
    return element("invite", {}, escape(sdp), true);
}

std::string FakeSignallingServer::Gateway::message(const std::string& rtLine) {
    return element("message", {}, escape(rtLine), true);
}

// Text and meta are escaped one by one, because the tags around them have to stay markup.
std::string FakeSignallingServer::Gateway::chatmsg(const std::string& fromSID, const std::string& fromName,
                                                   const std::string& toSID, const std::string& text,
                                                   const std::string& meta) {
    std::string content = "<text>" + escape(text) + "</text>";
    if (!meta.empty()) content += "<meta>" + escape(meta) + "</meta>";
    return element("chatmsg", {{"fromSID", fromSID}, {"fromName", fromName}, {"toSID", toSID}}, content, true);
}

std::string FakeSignallingServer::Gateway::stoped(const std::string& reason) {
    return element("stoped", {{"reason", reason}});
}

std::string FakeSignallingServer::Gateway::dtmf(const std::string& event) {
    return element("dtmf", {{"event", event}});
}

std::string FakeSignallingServer::Gateway::asn(bool on) { return element("asn", {{"mode", on ? "on" : "off"}}); }

std::string FakeSignallingServer::Gateway::redirect(const std::string& url) {
    return element("redirect", {{"url", url}});
}

std::string FakeSignallingServer::Gateway::replaced() { return "<replaced />"; }

std::string FakeSignallingServer::Gateway::vzpresent(bool paused) {
    return element("vzpresent", {{"paused", paused ? "on" : "off"}});
}

std::string FakeSignallingServer::Softphone::welcome(const std::string& sid, const std::string& key,
                                                     const std::string& sbc, const std::string& confDID,
                                                     uint32_t ioTimeout, uint32_t sessionWaitTime, uint32_t version,
                                                     const std::string& myURL) {
    Attrs attrs{{"version", numberText(version)}, {"sid", sid}, {"key", key}};
    if (!myURL.empty()) attrs.emplace_back("myURL", myURL);
    attrs.emplace_back("sbc", sbc);
    attrs.emplace_back("confDID", confDID);
    attrs.emplace_back("ioTimeout", numberText(ioTimeout));
    attrs.emplace_back("sessionWaitTime", numberText(sessionWaitTime));
    return element("welcome", attrs);
}

// The extra attributes follow the fixed ones, so more must not repeat id, status or dir: an XML
// element may carry a name only once.
std::string FakeSignallingServer::Softphone::call(uint64_t id, const std::string& status, const std::string& dir,
                                                  const std::vector<std::pair<std::string, std::string>>& more) {
    Attrs attrs{{"id", numberText(id)}, {"status", status}, {"dir", dir}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return element("call", attrs);
}

// Only the id, the time, the remote number and the status vary; the other values are fixed, so
// tests can compare against them.
std::string FakeSignallingServer::Softphone::historyItem(uint64_t id, uint64_t mtime, const std::string& remote,
                                                         int status) {
    return element("history-item", {{"id", numberText(id)},
                                    {"mtime", numberText(mtime)},
                                    {"local", "100"},
                                    {"remote", remote},
                                    {"dir", "in"},
                                    {"status", std::to_string(status)},
                                    {"destination", ""},
                                    {"startTime", "1"},
                                    {"answerMS", "2"},
                                    {"stopMS", "3"}});
}

std::string FakeSignallingServer::Softphone::voiceMail(const std::string& id, uint64_t callId, const std::string& url) {
    return element("voice-mail", {{"id", id},
                                  {"callTime", "10"},
                                  {"duration", "20"},
                                  {"url", url},
                                  {"callId", numberText(callId)},
                                  {"caller", "200"},
                                  {"callerName", "Caller"},
                                  {"transcriptStatus", "none"}});
}

std::string FakeSignallingServer::Softphone::recording(const std::string& id, uint64_t callId, const std::string& url) {
    return element("recording", {{"id", id},
                                 {"url", url},
                                 {"callId", numberText(callId)},
                                 {"remote", "200"},
                                 {"remoteName", "Remote"},
                                 {"startTime", "10"},
                                 {"duration", "20"}});
}

// The text travels as an attribute, while each media address becomes a child element of its own.
// Without media the element closes itself.
std::string FakeSignallingServer::Softphone::sms(const std::string& id, const std::string& remote,
                                                 const std::string& text, const std::vector<std::string>& media,
                                                 const std::string& dir) {
    std::string content;
    for (const auto& url : media) content += element("media", {{"url", url}});
    return element("sms",
                   {{"id", id},
                    {"local", "100"},
                    {"remote", remote},
                    {"dir", dir},
                    {"status", "0"},
                    {"startTime", "1"},
                    {"stopTime", "2"},
                    {"text", text}},
                   content);
}

// The JSON price goes into an attribute, where element() turns its quotes into "&quot;"; a reader
// has to decode the value before parsing it.
std::string FakeSignallingServer::Softphone::numberLookup(const std::string& id, const std::string& request,
                                                          const std::string& response, const std::string& priceJson) {
    Attrs attrs{{"id", id}, {"request", request}, {"response", response}};
    if (!priceJson.empty()) attrs.emplace_back("price", priceJson);
    return element("number-lookup", attrs);
}

}  // namespace cvn::testing
