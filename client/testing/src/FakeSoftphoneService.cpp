/*
 * Plays a softphone signalling service for tests: it accepts WebSocket connections, with or
 * without TLS, and answers a client's commands from in-memory state. serve() takes a connection
 * through its HTTP upgrade, ties it to a new or resumed session and hands the commands it reads to
 * onCommand(). Replies are not written where they are made: sendLocked() numbers them and puts
 * them in the session's outbox, which the loop in serve() empties into the connection that carries
 * the session. Sessions outlive connections, so frames not yet acknowledged are sent again after a
 * resume. Sessions, calls, histories and journals are shared under m_lock, and methods ending in
 * Locked expect it to be held.
 */
#include "cvn_testing/FakeSoftphoneService.h"

#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/TlsServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

namespace cvn::testing {

namespace {

using Clock = std::chrono::steady_clock;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// Reduces a phone number to its ASCII digits, so that differently written numbers compare equal:
// "+1 (555) 010" and "1555010" both give "1555010". Text without digits gives an empty string. The
// result is the key of m_records and m_chatHistory.
std::string spsDigitsOf(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// Takes the text between the first '<' and the next space, slash or '>', so "<ack lrfId=\"4\" />"
// gives "ack". Text without '<' gives an empty name, which matches no command.
std::string spsRootOf(const std::string& doc) {
    const size_t open = doc.find('<');
    if (open == std::string::npos) return {};
    const size_t end = doc.find_first_of(" />", open + 1);
    return doc.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// The query value of name in the request line; nullopt when absent.
std::optional<std::string> spsQueryValue(const std::string& requestLine, const std::string& name) {
    const size_t q = requestLine.find('?');
    if (q == std::string::npos) return std::nullopt;
    const size_t end = requestLine.find(' ', q);
    // For "GET /ws?sid=a&key=b HTTP/1.1" this is "sid=a&key=b". Values are returned as they stand,
    // with no percent-decoding.
    const std::string query = requestLine.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
    size_t at = 0;
    // The bound includes query.size(), because after a trailing '&' the position equals the size;
    // substr() then gives an empty pair and the loop ends.
    while (at <= query.size()) {
        const size_t amp = query.find('&', at);
        const std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // Comparing with the '=' included keeps "sid" from matching "sidx=1". A bare "sid=" yields
        // an empty string, which is different from nullopt.
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return std::nullopt;
}

// One client frame: unmasked payload and opcode; 0 when the buffer holds no whole frame.
size_t spsTakeFrame(const std::string& buffer, uint8_t& opcode, std::string& payload) {
    // A result of 0 means that more bytes are needed and nothing was consumed. The opcode may
    // already have been written by then, so the outputs count only when the result is a real
    // length.
    if (buffer.size() < 2) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(buffer.data());
    opcode = b[0] & 0x0F;
    const bool masked = (b[1] & 0x80) != 0;
    uint64_t length = b[1] & 0x7F;
    size_t at = 2;
    // A 7-bit length of 126 means that the next two bytes hold the length, and 127 the next eight,
    // both big-endian: bytes 01 00 after a 126 give 256.
    if (length == 126) {
        if (buffer.size() < 4) return 0;
        length = (uint64_t(b[2]) << 8) | b[3];
        at = 4;
    } else if (length == 127) {
        if (buffer.size() < 10) return 0;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
        at = 10;
    }
    // Payloads above 16 MiB are refused with size_t(-1), on which serve() ends the connection. The
    // check stands before the sums below, so a huge 64-bit length cannot wrap at + length.
    if (length > (1u << 24)) return size_t(-1);
    const size_t maskAt = at;
    // The four mask bytes sit between the length and the payload, so their position is kept before
    // moving past them.
    if (masked) at += 4;
    if (buffer.size() < at + length) return 0;
    payload.assign(buffer, at, size_t(length));
    if (masked)
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ b[maskAt + (i % 4)]);
    // Header, mask and payload together: a masked 5-byte payload gives 2 + 4 + 5 = 11, the number
    // of bytes the caller removes from its buffer.
    return at + size_t(length);
}

}  // namespace

// What the service remembers of one device. A hello creates it, and a later connection takes it up
// again by naming its sid and key. It stays in m_sessions when its connection ends.
struct FakeSoftphoneService::Session {
    std::string sid;
    std::string key;
    std::string phone;
    // Its border controller from the pool; empty: the service's own.
    std::string sbc;
    // The highest frame id received from the client. It goes out as the ack of outgoing frames and
    // tells repeated frames from new ones.
    uint32_t lastInId = 0;
    uint32_t lastOutId = 0;
    // Sent or queued frames the client has not acknowledged, by id. The map's order lets one ack
    // erase a whole range and lets a resume send them again in sequence.
    std::map<uint32_t, std::string> unacked;
    // Text waiting for the connection that carries the session. It can also hold plain acks, which
    // have no id and are not in unacked.
    std::deque<std::string> outbox;
    int connection = 0;  // the connection that carries the session now; 0 for none
    bool silent = false;
    bool forgotten = false;
    // The number of the connection to end, not a flag, so a connection that resumes the session
    // afterwards is not ended as well.
    int dropConnection = 0;
    // When its last connection ended; unset while one carries it.
    std::optional<Clock::time_point> lostAt;
};

// A call in progress, held in m_calls from start-call until it is dropped, detached or lost.
// calleeSid stays empty when no other session is registered with the number called.
struct FakeSoftphoneService::Call {
    uint64_t id = 0;
    std::string callerSid;
    std::string callerPhone;
    std::string callee;  // the number called
    std::string calleeSid;
    std::string destination;
    // The system clock and not the steady one, because the start goes into the history as seconds
    // since the epoch.
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    // Unset until the first accept-call. Whether it is set decides the status in the history and
    // whether the callee's record is new.
    std::optional<std::chrono::system_clock::time_point> answered;
};

std::string FakeSoftphoneService::HistoryRecord::element() const {
    return FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                          {"mtime", std::to_string(mtime)},
                                                          {"new", isNew ? "yes" : "no"},
                                                          {"local", local},
                                                          {"remote", remote},
                                                          {"dir", dir},
                                                          {"status", std::to_string(status)},
                                                          {"destination", destination},
                                                          {"startTime", std::to_string(startTime)},
                                                          {"answerMS", std::to_string(answerMS)},
                                                          {"stopMS", std::to_string(stopMS)}});
}

// Hides whether the peer speaks TLS, so that serve() reads, writes and checks for the end in one
// way. It keeps a reference to the peer, which must outlive it.
class FakeSoftphoneService::Connection {
public:
    Connection(TcpPeer& peer, const std::optional<TestCertificate>& certificate) : m_peer(peer) {
        if (certificate) m_tls = std::make_unique<TlsServerSession>(peer, *certificate);
    }
    // The handshake is apart from the constructor so that its failure can be returned; without TLS
    // there is nothing to do and the result is true.
    bool start() { return !m_tls || m_tls->handshake(); }
    void readInto(std::string& buffer, Millis bound) {
        if (m_tls) {
            buffer += m_tls->readSome(bound);
            return;
        }
        std::string bytes = m_peer.readSome(bound);
        // An empty read may only mean that the bound ran out, so it counts as the end only when
        // the peer has closed too.
        if (bytes.empty() && m_peer.peerClosed()) m_closed = true;
        buffer += bytes;
    }
    bool closed() const { return m_tls ? m_tls->clientGone() : m_closed; }
    void write(const std::string& bytes) {
        if (m_tls)
            m_tls->write(bytes);
        else
            m_peer.sendAll(bytes);
    }
    void text(const std::string& payload) { write(FakeWsServer::encodeFrame(true, 1, payload, false)); }

private:
    TcpPeer& m_peer;
    std::unique_ptr<TlsServerSession> m_tls;
    bool m_closed = false;
};

FakeSoftphoneService::FakeSoftphoneService(Options options, std::optional<KeptHistory> history)
    : m_options(std::move(options)),
      m_server(std::make_unique<LoopbackServer>([this](TcpPeer& p) { serve(p); }, m_options.port,
                                                m_options.maxConnections, m_options.connectionsPerPeer)) {
    if (history) {
        m_records = std::move(history->records);
        // Call ids go on above the kept ones, because chi-mark-old and chi-delete find a record by
        // its call id. With a last id of 40, the next call is 41.
        m_nextCallId = std::max(m_nextCallId, history->lastCallId);
        m_lastMTime = history->lastMTime;
    }
    // Without a positive grace no watcher runs, and the calls of a lost device stay open until a
    // command ends them.
    if (m_options.lostDeviceGrace.count() > 0) m_lostWatch = std::thread([this] { watchLostDevices(); });
}

FakeSoftphoneService::~FakeSoftphoneService() {
    // The flag comes first, since the watcher and the loops in serve() poll it to finish. The
    // server is then torn down here in the body, while the members that serve() uses still exist.
    m_stop = true;
    if (m_lostWatch.joinable()) m_lostWatch.join();
    m_server.reset();
}

// Takes the records and both counters under one lock, so they fit together. The result can be
// given to the constructor of another service to continue the history.
FakeSoftphoneService::KeptHistory FakeSoftphoneService::keptHistory() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return KeptHistory{m_records, m_nextCallId, m_lastMTime};
}

// Ends a call from the service's side: tells both parties, records the call if asked to, and
// removes it. The caller must hold its own shared_ptr to the call, because the erase drops the one
// in m_calls.
void FakeSoftphoneService::finishLocked(const Call& call, const std::string& reason) {
    for (const bool toCaller : {true, false}) {
        const std::string& sid = toCaller ? call.callerSid : call.calleeSid;
        // A callee without a session has an empty sid, which sessionLocked() would take to mean
        // the newest session, so it is sorted out first.
        const auto s = sid.empty() ? nullptr : sessionLocked(sid);
        if (!s) continue;
        sendLocked(*s, element("call", {{"id", std::to_string(call.id)},
                                        {"status", "finished"},
                                        {"dir", toCaller ? "out" : "in"},
                                        {"local", toCaller ? call.callerPhone : call.callee},
                                        {"remote", toCaller ? call.callee : call.callerPhone},
                                        {"reason", reason}}));
    }
    if (m_options.recordCalls) recordLocked(call);
    m_calls.erase(call.id);
}

// Wakes every 50 ms and ends the calls of sessions that have been without a connection for the
// whole grace. The lost device gets its "finished" line too: it waits in unacked for a resume.
void FakeSoftphoneService::watchLostDevices() {
    while (!m_stop) {
        std::this_thread::sleep_for(Millis(50));
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const auto now = Clock::now();
        for (const auto& session : m_sessions) {
            if (session->connection != 0 || !session->lostAt || now - *session->lostAt < m_options.lostDeviceGrace)
                continue;
            // Cleared so that one loss is handled once and not again at each wake-up.
            session->lostAt.reset();
            // The calls are collected first because finishLocked() erases from m_calls, which
            // would invalidate the iterator of a loop over it. The shared_ptr copies also keep
            // each call alive while it is being finished.
            std::vector<std::shared_ptr<Call>> gone;
            for (const auto& [id, call] : m_calls)
                if (call->callerSid == session->sid || call->calleeSid == session->sid) gone.push_back(call);
            for (const auto& call : gone) finishLocked(*call, "peer-lost");
        }
    }
}

uint16_t FakeSoftphoneService::port() const { return m_server->port(); }

std::string FakeSoftphoneService::url(const std::string& path) const {
    return std::string(m_options.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<FakeSoftphoneService::Command> FakeSoftphoneService::journal() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_journal;
}

// Returns the text of the journalled commands with this name, in order of arrival; an empty name
// selects all of them. The journal is filled only when the record option is on.
std::vector<std::string> FakeSoftphoneService::received(const std::string& name) const {
    std::vector<std::string> out;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const Command& c : m_journal)
        if (name.empty() || c.name == name) out.push_back(c.text);
    return out;
}

std::vector<std::string> FakeSoftphoneService::frames() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_frames;
}

std::vector<std::string> FakeSoftphoneService::upgradeRequests() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_requests;
}

std::vector<std::string> FakeSoftphoneService::sessions() const {
    std::vector<std::string> out;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& s : m_sessions) out.push_back(s->sid);
    return out;
}

// Compares the phone as it was registered, character by character, not by digits as the call
// routing does. An empty result passed on as a sid would address the newest session.
std::string FakeSoftphoneService::sessionOf(const std::string& phone) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& s : m_sessions)
        if (!s->phone.empty() && s->phone == phone) return s->sid;
    return {};
}

// Tests pred before looking at the clock, so a condition that already holds succeeds even with a
// zero bound. The lock is not taken here; a pred that reads the service through its methods takes
// it itself.
bool FakeSoftphoneService::waitFor(const std::function<bool()>& pred, Millis bound) const {
    const auto deadline = Clock::now() + bound;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(Millis(2));
    }
    return true;
}

// An empty sid stands for the newest session, which lets a test with one device leave it out. Null
// comes back when there is no session or the sid is unknown.
std::shared_ptr<FakeSoftphoneService::Session> FakeSoftphoneService::sessionLocked(const std::string& sid) {
    if (sid.empty()) return m_sessions.empty() ? nullptr : m_sessions.back();
    for (const auto& s : m_sessions)
        if (s->sid == sid) return s;
    return nullptr;
}

// Wraps the content in a numbered frame that also acknowledges what came in: the third frame to a
// session that has received up to 7 begins with id 3 and ack 7. Nothing is written to a socket
// here.
void FakeSoftphoneService::sendLocked(Session& session, const std::string& content) {
    const uint32_t id = ++session.lastOutId;
    std::string text = "<frame id=\"" + std::to_string(id) + "\" ack=\"" + std::to_string(session.lastInId) + "\">" +
                       content + "</frame>";
    // The copy is stored before the text is moved into the outbox. It keeps the ack number it was
    // built with, also when it is sent again after a resume.
    session.unacked[id] = text;
    session.outbox.push_back(std::move(text));
}

void FakeSoftphoneService::send(const std::string& content, const std::string& sid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto s = sessionLocked(sid)) sendLocked(*s, content);
}

// Only marks the connection; the loop in serve() sees the mark on its next turn and returns
// without a close frame. The session itself can still be resumed.
void FakeSoftphoneService::dropConnection(const std::string& sid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto s = sessionLocked(sid)) s->dropConnection = s->connection;
}

// While silent, a session's connection neither reads nor writes and its resumes get no answer.
// Frames for it collect in the outbox and go out once it speaks again.
void FakeSoftphoneService::setSilent(bool silent, const std::string& sid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto s = sessionLocked(sid)) s->silent = silent;
}

// The session stays listed and its present connection goes on; what changes is that its next
// resume is answered with 404.
void FakeSoftphoneService::forget(const std::string& sid) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (auto s = sessionLocked(sid)) s->forgotten = true;
}

// The hook sees each command of a session before onCommand() and suppresses the built-in answer by
// returning true. It is called with m_lock held; the mutex is recursive, so the hook may call
// send() and the other methods here.
void FakeSoftphoneService::setCommandHook(std::function<bool(const Command&)> hook) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_hook = std::move(hook);
}

// Ready-made elements that history-load returns after the calls recorded by the service itself.
void FakeSoftphoneService::setHistory(std::vector<std::string> items) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_history = std::move(items);
}

void FakeSoftphoneService::setVoiceMails(std::vector<std::string> items) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_voiceMails = std::move(items);
}

void FakeSoftphoneService::setRecordings(std::vector<std::string> items) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_recordings = std::move(items);
}

void FakeSoftphoneService::setChats(std::vector<std::pair<std::string, uint32_t>> chats) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_chats = std::move(chats);
}

void FakeSoftphoneService::setChatHistory(const std::string& remote, std::vector<std::string> messages) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_chatHistory[spsDigitsOf(remote)] = std::move(messages);
}

// The key is the request text exactly as the client sends it. The attributes are added after the
// id and request in the answer.
void FakeSoftphoneService::setLookupAnswer(const std::string& request, Attrs attrs) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lookups[request] = std::move(attrs);
}

std::string FakeSoftphoneService::attribute(const std::string& element, const std::string& name) {
    return unescape(FakeSignallingServer::attribute(element, name));
}

std::string FakeSoftphoneService::element(const std::string& name, const Attrs& attrs) {
    return FakeSignallingServer::element(name, attrs);
}

// Replaces the five predefined XML entities in a single pass, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string FakeSoftphoneService::unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const size_t semi = text.find(';', i);
        const std::string entity = semi == std::string::npos ? std::string() : text.substr(i + 1, semi - i - 1);
        const char* plain = entity == "amp"    ? "&"
                            : entity == "lt"   ? "<"
                            : entity == "gt"   ? ">"
                            : entity == "quot" ? "\""
                            : entity == "apos" ? "'"
                                               : nullptr;
        // For an unknown or unterminated entity only the '&' is copied here; the loop then copies
        // the rest as ordinary text, so "a & b" is unchanged.
        if (!plain) {
            out += text[i];
            continue;
        }
        out += plain;
        i = semi;
    }
    return out;
}

// Writes two records for one call, an outgoing one for the caller's number and an incoming one for
// the callee's, and pushes each to the sessions registered with that number. Must run while the
// call's data is complete, at its end.
void FakeSoftphoneService::recordLocked(const Call& call) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto since = [&](system_clock::time_point t) {
        return int32_t(duration_cast<milliseconds>(t - call.started).count());
    };
    HistoryRecord record;
    record.id = call.id;
    record.status = call.answered ? 1 : 2;
    record.destination = call.destination;
    record.startTime = uint32_t(duration_cast<seconds>(call.started.time_since_epoch()).count());
    // Both times count from the start of the call: answered after 1.5 s and ended after 4 s gives
    // answerMS 1500 and stopMS 4000.
    record.answerMS = call.answered ? since(*call.answered) : 0;
    record.stopMS = since(now);
    const uint64_t nowMs = uint64_t(duration_cast<milliseconds>(now.time_since_epoch()).count());
    for (const bool outgoing : {true, false}) {
        // Keeps mtime strictly rising, even when both records fall in one millisecond or the clock
        // steps back: with the clock at 5000 and an older last value, the two get 5000 and 5001.
        // chi-clear relies on this order.
        record.mtime = m_lastMTime = std::max(nowMs, m_lastMTime + 1);
        record.dir = outgoing ? "out" : "in";
        record.local = outgoing ? call.callerPhone : call.callee;
        record.remote = outgoing ? call.callee : call.callerPhone;
        // A call the callee did not take is news to it.
        record.isNew = !outgoing && !call.answered;
        const std::string number = spsDigitsOf(record.local);
        // A party whose number has no digits gets no record, as there would be no key to file it
        // under.
        if (number.empty()) continue;
        auto& list = m_records[number];
        // Newest first, so that history-load can stop at its limit and has then returned the
        // latest calls.
        list.insert(list.begin(), record);
        ++m_historyVersion;
        for (const auto& s : m_sessions)
            if (!s->phone.empty() && spsDigitsOf(s->phone) == number) sendLocked(*s, record.element());
    }
}

// With m_lock held. The service's own answers; what the test scripts goes through send().
void FakeSoftphoneService::onCommand(const std::shared_ptr<Session>& session, const std::string& name,
                                     const std::string& text) {
    auto a = [&](const char* n) { return attribute(text, n); };
    // The border controller of a device's own, by its number or its session's; empty when it has none.
    auto ownSbc = [&](const std::string& sid, const std::string& phone) -> std::string {
        const auto byPhone = m_options.sbcByPhone.find(spsDigitsOf(phone));
        if (byPhone != m_options.sbcByPhone.end()) return byPhone->second;
        const auto s = sid.empty() ? nullptr : sessionLocked(sid);
        return s ? s->sbc : std::string();
    };
    // Builds the call element as one party sees it, with local and remote swapped for the callee.
    // The extra attributes are taken by value because the sbc among them may be replaced for this
    // party alone.
    auto callLine = [&](const Call& c, const std::string& status, bool toCaller, Attrs more) {
        Attrs attrs{{"id", std::to_string(c.id)},
                    {"status", status},
                    {"dir", toCaller ? "out" : "in"},
                    {"local", toCaller ? c.callerPhone : c.callee},
                    {"remote", toCaller ? c.callee : c.callerPhone}};
        // A device with a border controller of its own is handed over to the conference through it.
        const std::string own = ownSbc(toCaller ? c.callerSid : c.calleeSid, toCaller ? c.callerPhone : c.callee);
        // A device's own border controller replaces the sbc given by the caller of this lambda, or
        // is added below when none was given. Each party can thus get a different one for the same
        // call.
        for (auto& [key, value] : more)
            if (key == "sbc" && !own.empty()) value = own;
        if (!own.empty() &&
            std::none_of(more.begin(), more.end(), [](const auto& attr) { return attr.first == "sbc"; }))
            more.emplace_back("sbc", own);
        attrs.insert(attrs.end(), more.begin(), more.end());
        return element("call", attrs);
    };
    // An unknown callee is skipped explicitly, since its empty sid would resolve to the newest
    // session, often the caller itself.
    auto toBoth = [&](const Call& c, const std::string& status, const Attrs& more) {
        if (auto s = sessionLocked(c.callerSid)) sendLocked(*s, callLine(c, status, true, more));
        if (!c.calleeSid.empty())
            if (auto s = sessionLocked(c.calleeSid)) sendLocked(*s, callLine(c, status, false, more));
    };
    // Text that is not a number parses as 0. When no call has the id, the commands that use this
    // do nothing and send no answer.
    auto findCall = [&](const std::string& id) -> std::shared_ptr<Call> {
        auto it = m_calls.find(std::strtoull(id.c_str(), nullptr, 10));
        return it == m_calls.end() ? nullptr : it->second;
    };
    if (name == "register") {
        // Until this is set the session cannot be found as a callee and gets no pushed history
        // records.
        session->phone = a("phone");
        sendLocked(*session, element("registered", {{"phone", session->phone}}));
        if (m_options.sendReady) sendLocked(*session, element("ready", {{"phone", session->phone}}));
    } else if (name == "start-call") {
        auto call = std::make_shared<Call>();
        call->id = ++m_nextCallId;
        call->callerSid = session->sid;
        call->callerPhone = a("phone");
        call->callee = a("to");
        call->destination = a("destination");
        // A bare "cconf:" counts as no conference named, so call 7 gets "cconf:7".
        if (m_options.conferencePerCall && (call->destination.empty() || call->destination == "cconf:"))
            call->destination = "cconf:" + std::to_string(call->id);
        // The loop runs to the end, so among several sessions with the same number the newest one
        // is called. The calling session is left out, even when it dials its own number.
        for (const auto& s : m_sessions)
            if (s != session && !s->phone.empty() && spsDigitsOf(s->phone) == spsDigitsOf(call->callee))
                call->calleeSid = s->sid;
        m_calls[call->id] = call;
        sendLocked(*session, callLine(*call, "new", true, {{"destination", call->destination}}));
        // The callee's device joins the call's conference as it answers, before the call is established: with a
        // conference per call it hears of that conference as the call rings.
        Attrs ringing;
        if (m_options.conferencePerCall) ringing.emplace_back("destination", call->destination);
        toBoth(*call, "ringing", ringing);
        // A callee with a border controller of its own hears of it in a second line: the line that makes a call
        // leaves its border controller to the next one.
        if (!call->calleeSid.empty() && !ownSbc(call->calleeSid, call->callee).empty())
            if (auto s = sessionLocked(call->calleeSid)) sendLocked(*s, callLine(*call, "ringing", false, ringing));
    } else if (name == "accept-call") {
        if (auto call = findCall(a("id"))) {
            // With a conference per call, an answer naming no conference of its own keeps the call's.
            const std::string destination = a("destination");
            if (!destination.empty() && !(m_options.conferencePerCall && destination == "cconf:"))
                call->destination = destination;
            // The first answer counts; accepting again sends "established" again but does not move
            // the answer time.
            if (!call->answered) call->answered = std::chrono::system_clock::now();
            toBoth(*call, "established",
                   {{"destination", call->destination}, {"sbc", m_options.sbc}, {"hostPin", "4321"}});
        }
    } else if (name == "drop-call") {
        if (auto call = findCall(a("id"))) {
            // The parties hear of the end before recordLocked() pushes the history record, so
            // "finished" comes ahead of "history-item" in a session's frames.
            toBoth(*call, "finished", {{"reason", "dropped"}});
            if (m_options.recordCalls) recordLocked(*call);
            m_calls.erase(call->id);
        }
    } else if (name == "detach-call") {
        if (auto call = findCall(a("id"))) {
            toBoth(*call, "finished", {{"reason", "detached"}});
            if (m_options.recordCalls) recordLocked(*call);
            m_calls.erase(call->id);
        }
    } else if (name == "connect-call") {
        sendLocked(*session, element("connect-call", {{"id", a("id")}, {"connected", "no"}}));
    } else if (name == "number-lookup") {
        Attrs attrs{{"id", a("id")}, {"request", a("request")}};
        auto it = m_lookups.find(a("request"));
        // A scripted answer supplies its own attributes; without one, the request is echoed as the
        // response.
        if (it != m_lookups.end())
            attrs.insert(attrs.end(), it->second.begin(), it->second.end());
        else
            attrs.emplace_back("response", a("request"));
        sendLocked(*session, element("number-lookup", attrs));
    } else if (name == "history-load") {
        std::string content;
        uint64_t last = 0;
        // Recorded calls and scripted items share this limit: with a limit of 3, two recorded
        // calls and four scripted items, the answer holds two and one. A limit of 0, or one that
        // is not a number, gives no items but still the status element.
        const uint32_t limit = uint32_t(std::strtoul(a("limit").c_str(), nullptr, 10));
        uint32_t count = 0;
        for (const HistoryRecord& record : m_records[spsDigitsOf(session->phone)]) {
            if (count == limit) break;
            content += record.element();
            ++count;
            // Ends up as the mtime of the last item included, which for recorded calls is the
            // oldest one sent.
            last = record.mtime;
        }
        for (const std::string& item : m_history) {
            if (count == limit) break;
            content += item;
            ++count;
            last = std::strtoull(attribute(item, "mtime").c_str(), nullptr, 10);
        }
        content +=
            element("history-load-status", {{"count", std::to_string(count)}, {"lastMTime", std::to_string(last)}});
        sendLocked(*session, content);
    } else if (name == "vmail-load" || name == "rec-load") {
        const bool vm = name == "vmail-load";
        std::string content;
        for (const std::string& item : vm ? m_voiceMails : m_recordings) content += item;
        // The whole list is returned without a limit, and the closing element goes in the same
        // frame as the items.
        const size_t n = (vm ? m_voiceMails : m_recordings).size();
        content += element(vm ? "vml-end" : "rec-list-end", {{"count", std::to_string(n)}, {"mtime", "0"}});
        sendLocked(*session, content);
    } else if (name == "load-recent-chats") {
        std::string content;
        uint32_t last = 0;
        for (const auto& [number, time] : m_chats) {
            content += element("chat", {{"remote", number}, {"lastTime", std::to_string(time)}});
            last = std::max(last, time);
        }
        content +=
            element("chat-list-end", {{"count", std::to_string(m_chats.size())}, {"lastTime", std::to_string(last)}});
        sendLocked(*session, content);
    } else if (name == "load-chat-history") {
        std::string content;
        const auto& messages = m_chatHistory[spsDigitsOf(a("remote"))];
        for (const std::string& m : messages) content += m;
        content += element("chat-history-end",
                           {{"remote", a("remote")}, {"count", std::to_string(messages.size())}, {"lastTime", "0"}});
        sendLocked(*session, content);
    } else if (name == "send-sms") {
        // The counter makes both the id and the start time: the first message after a count of 0
        // is "out-1" with startTime 1001, so messages stay in order without a clock.
        const std::string id = "out-" + std::to_string(++m_nextSmsId);
        Attrs attrs{{"id", id},        {"local", session->phone}, {"remote", a("remote")},
                    {"dir", "out"},    {"status", "2"},           {"startTime", std::to_string(1000 + m_nextSmsId)},
                    {"stopTime", "0"}, {"text", a("text")}};
        std::string media;
        if (!a("url").empty()) media = element("media", {{"url", a("url")}});
        const std::string sms = FakeSignallingServer::element("sms", attrs, media);
        // Kept under the other party's number, so a later load-chat-history returns it. The
        // message goes back to the sender and is not passed to another session.
        m_chatHistory[spsDigitsOf(a("remote"))].push_back(sms);
        sendLocked(*session, sms);
    } else if (name == "chi-mark-old" || name == "chi-delete") {
        auto& records = m_records[spsDigitsOf(session->phone)];
        const uint64_t id = std::strtoull(a("callId").c_str(), nullptr, 10);
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->id != id) continue;
            if (name == "chi-delete")
                records.erase(it);
            else
                it->isNew = false;
            ++m_historyVersion;
            // Needed after an erase, which leaves the iterator invalid, and it limits the change
            // to the first record with this id.
            break;
        }
        // The confirmation is sent even when no record had the id.
        sendLocked(*session, element(name, {{"callId", a("callId")}}));
    } else if (name == "chi-clear") {
        auto& records = m_records[spsDigitsOf(session->phone)];
        const uint64_t upTo = std::strtoull(a("mtime").c_str(), nullptr, 10);
        // The bound is inclusive: with records at 5003, 5001 and 5000, clearing up to 5001 leaves
        // 5003. Calls recorded after the client's last load have a higher mtime and survive.
        records.erase(
            std::remove_if(records.begin(), records.end(), [upTo](const HistoryRecord& r) { return r.mtime <= upTo; }),
            records.end());
        ++m_historyVersion;
        sendLocked(*session, element(name, {{"mtime", a("mtime")}}));
    } else if (name == "vm-mark-old" || name == "vm-delete" || name == "rec-delete") {
        // These are confirmed only; the scripted voice mails and recordings stay as they were set.
        sendLocked(*session, element(name, {{"id", a("id")}}));
    }
}

// Carries one connection from its upgrade to its end. It returns on stop, on the end of its
// lifetime, on too long a quiet or when the peer closes, and the short read bounds let it notice
// each of these soon.
void FakeSoftphoneService::serve(TcpPeer& peer) {
    const int connection = ++m_connections;
    Connection channel(peer, m_options.tls);
    if (!channel.start()) return;
    const auto deadline = Clock::now() + m_options.lifetime;
    // When the connection last sent something; a quiet one gives its place back.
    auto heard = Clock::now();
    const auto quiet = [&] {
        // An idle timeout of zero turns this check off.
        return m_options.idleTimeout.count() > 0 && Clock::now() - heard > m_options.idleTimeout;
    };
    std::string buffer;
    while (buffer.find("\r\n\r\n") == std::string::npos) {
        if (m_stop || channel.closed() || Clock::now() > deadline || buffer.size() > 65536 || quiet()) return;
        // Bytes of an unfinished request head do not renew heard, so the whole head must arrive
        // within the idle timeout.
        channel.readInto(buffer, Millis(5));
    }
    heard = Clock::now();
    const size_t headEnd = buffer.find("\r\n\r\n") + 4;
    const std::string request = buffer.substr(0, headEnd);
    // What is left was sent right behind the request head and is kept as the start of the frame
    // stream.
    buffer.erase(0, headEnd);
    const std::string requestLine = request.substr(0, request.find("\r\n"));
    std::shared_ptr<Session> session;
    // However this connection ends, a session it carried last is without one from then on.
    struct Ended {
        FakeSoftphoneService& service;
        // A reference to the local variable, so the destructor sees the session assigned later by
        // a resume or a hello. It must be declared after session to be destroyed before it.
        const std::shared_ptr<Session>& session;
        const int connection;
        ~Ended() {
            std::lock_guard<std::recursive_mutex> guard(service.m_lock);
            // If another connection has taken the session over by now, this one must leave it
            // alone. A value of 0 means that this connection already let go and only the time of
            // loss is still to be set.
            if (!session || (session->connection != connection && session->connection != 0)) return;
            session->connection = 0;
            if (!session->lostAt) session->lostAt = Clock::now();
        }
    } ended{*this, session, connection};
    bool silentUpgrade = false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_options.record) m_requests.push_back(request);
        if (auto sid = spsQueryValue(requestLine, "sid")) {
            auto found = sessionLocked(*sid);
            // The empty sid is ruled out because sessionLocked() would answer it with the newest
            // session. An absent key is a nullopt and compares unequal to any stored key.
            if (!sid->empty() && found && !found->forgotten && spsQueryValue(requestLine, "key") == found->key) {
                session = found;
                silentUpgrade = found->silent;
            } else {
                channel.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                return;
            }
        }
    }
    // A silent session does not answer its resumes either, until it speaks again.
    while (silentUpgrade && !m_stop && !channel.closed() && Clock::now() < deadline && !quiet()) {
        // What the client sends during this wait is read and dropped, which keeps the end of the
        // connection noticeable and counts against the idle timeout.
        std::string ignored;
        channel.readInto(ignored, Millis(5));
        if (!ignored.empty()) heard = Clock::now();
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        silentUpgrade = session->silent;
    }
    // Still silent here means that the wait ended by stop, closure or a time limit, so no upgrade
    // is sent.
    if (silentUpgrade) return;
    std::string key;
    const size_t at = request.find("Sec-WebSocket-Key: ");
    // 19 is the length of "Sec-WebSocket-Key: ", so the key runs from there to the end of its
    // line.
    if (at != std::string::npos) key = request.substr(at + 19, request.find("\r\n", at) - at - 19);
    channel.write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        FakeWsServer::acceptFor(key) + "\r\n\r\n");
    if (session) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Takes the session over: an older connection still in its loop no longer matches this
        // number and stops emptying the outbox.
        session->connection = connection;
        session->lostAt.reset();
        // Frames still in the outbox are in unacked as well, so it is cleared before being
        // refilled; otherwise they would go out twice. Waiting plain acks are dropped.
        session->outbox.clear();
        for (const auto& [id, text] : session->unacked) session->outbox.push_back(text);
    }
    while (!m_stop && Clock::now() < deadline) {
        std::vector<std::string> out;
        bool silent = false;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (session && session->dropConnection == connection) {
                session->connection = 0;
                return;
            }
            silent = session && session->silent;
            if (session && session->connection == connection && !silent) {
                // The texts are taken under the lock and written after it is released, so a slow
                // client does not hold up the other sessions.
                out.assign(session->outbox.begin(), session->outbox.end());
                session->outbox.clear();
            }
        }
        for (const std::string& text : out) channel.text(text);
        if (silent) {
            std::this_thread::sleep_for(Millis(2));
            continue;
        }
        const size_t had = buffer.size();
        // The short bound also paces the loop: a frame queued by another thread waits only about
        // this long before it is written.
        channel.readInto(buffer, Millis(2));
        if (buffer.size() > had) heard = Clock::now();
        if (quiet()) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (session && session->connection == connection) session->connection = 0;
            return;
        }
        uint8_t opcode = 0;
        std::string payload;
        // Handles each whole frame already buffered and leaves a partial one for the next read.
        for (size_t used; (used = spsTakeFrame(buffer, opcode, payload)) != 0;) {
            if (used == size_t(-1)) return;
            buffer.erase(0, used);
            if (opcode == 8) {
                // Answers a close with the client's own status code, the first two bytes of the
                // payload; an empty payload is answered with an empty one.
                channel.write(FakeWsServer::encodeFrame(true, 8, payload.substr(0, 2), false));
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                if (session && session->connection == connection) session->connection = 0;
                return;
            }
            if (opcode != 1) continue;
            // Held for the whole payload, so the hook, onCommand() and the session's counters see
            // no change by others in between.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            const std::string root = spsRootOf(payload);
            if (root == "ack") {
                const uint32_t acked = uint32_t(std::strtoul(attribute(payload, "lrfId").c_str(), nullptr, 10));
                if (session) {
                    // Acks are cumulative: with 3, 4 and 5 unacknowledged, an ack of 4 leaves 5.
                    // An ack of 0 removes nothing, as ids start at 1.
                    session->unacked.erase(session->unacked.begin(), session->unacked.upper_bound(acked));
                    // The device's keep-alive: the service answers with its own.
                    session->outbox.push_back("<ack lrfId=\"" + std::to_string(session->lastInId) + "\" />");
                }
                continue;
            }
            if (root != "frame") continue;
            const uint32_t id = uint32_t(std::strtoul(attribute(payload, "id").c_str(), nullptr, 10));
            const uint32_t acked = uint32_t(std::strtoul(attribute(payload, "ack").c_str(), nullptr, 10));
            const size_t open = payload.find('>');
            const size_t close = payload.rfind("</frame>");
            // A frame without a closing tag has empty content: its id and ack still count, but it
            // holds no commands.
            const std::string content = open != std::string::npos && close != std::string::npos && close > open
                                            ? payload.substr(open + 1, close - open - 1)
                                            : std::string();
            if (session) {
                // Done before the check for repeats, because a repeated frame may still carry a
                // newer ack.
                session->unacked.erase(session->unacked.begin(), session->unacked.upper_bound(acked));
                // After a resume the client may send frames again; skipping them whole keeps a
                // command from running twice. With 7 as the last id, 7 is skipped and 8 is
                // handled. Frames with id 0 are unnumbered and are not taken for repeats.
                if (id != 0 && id <= session->lastInId) continue;  // a frame the service has already
                session->lastInId = std::max(session->lastInId, id);
            }
            if (m_options.record) m_frames.push_back(content);
            for (const std::string& command : FakeSignallingServer::splitElements(content)) {
                const std::string name = spsRootOf(command);
                // Only the first hello on a connection without a session makes one; a later one is
                // treated like an ordinary command, for which onCommand() has no answer.
                if (name == "hello" && !session) {
                    if (m_options.acceptHello && !m_options.acceptHello(attribute(command, "subscriptionId"),
                                                                        attribute(command, "subscriptionToken"))) {
                        // Policy violation: a hello the service did not issue the token for.
                        channel.write(FakeWsServer::encodeFrame(true, 8, std::string("\x03\xf0", 2), false));
                        // The two bytes 03 f0 are 1008 in big-endian order. No session exists yet
                        // at this point, so nothing has to be released.
                        return;
                    }
                    session = std::make_shared<Session>();
                    // Numbers sessions in order of creation, giving "sid1" and "key1" to the
                    // first, which makes them predictable in a test. A key set in the options wins
                    // over both a random and a numbered one.
                    const size_t n = m_sessions.size() + 1;
                    session->sid = m_options.randomSessions ? randomHex(32) : "sid" + std::to_string(n);
                    session->key = m_options.key              ? *m_options.key
                                   : m_options.randomSessions ? randomHex(32)
                                                              : "key" + std::to_string(n);
                    // Must be set before the welcome is built below, so that the welcome
                    // acknowledges the hello's own frame.
                    session->lastInId = id;
                    session->connection = connection;
                    // The pool is handed out in order of creation: with two entries, the third
                    // session gets none and is told the service's own sbc.
                    if (n <= m_options.sbcPool.size()) session->sbc = m_options.sbcPool[n - 1];
                    m_sessions.push_back(session);
                    Attrs attrs{{"version", "1"}, {"sid", session->sid}, {"key", session->key}};
                    if (!m_options.myURL.empty()) attrs.emplace_back("myURL", m_options.myURL);
                    attrs.emplace_back("sbc", session->sbc.empty() ? m_options.sbc : session->sbc);
                    attrs.emplace_back("confDID", m_options.confDID);
                    if (m_options.ioTimeout) attrs.emplace_back("ioTimeout", std::to_string(m_options.ioTimeout));
                    if (m_options.sessionWaitTime)
                        attrs.emplace_back("sessionWaitTime", std::to_string(m_options.sessionWaitTime));
                    if (m_options.record) m_journal.push_back({session->sid, name, command});
                    sendLocked(*session, element("welcome", attrs));
                    continue;
                }
                const Command received{session ? session->sid : std::string(), name, command};
                if (m_options.record) m_journal.push_back(received);
                // Commands sent before a hello are journalled with an empty sid but neither reach
                // the hook nor get an answer.
                if (!session) continue;
                bool skip = false;
                if (m_hook) skip = m_hook(received);
                if (!skip) onCommand(session, name, command);
            }
            // Sent even when the hook suppressed the answers. It goes straight into the outbox
            // without a frame id, so it is not repeated after a resume.
            if (session && m_options.ackEachFrame && id != 0)
                session->outbox.push_back("<ack lrfId=\"" + std::to_string(id) + "\" />");
        }
        // Checked after the buffered frames, so commands sent just before the client closed are
        // still carried out.
        if (channel.closed()) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (session && session->connection == connection) session->connection = 0;
            return;
        }
    }
}

}  // namespace cvn::testing
