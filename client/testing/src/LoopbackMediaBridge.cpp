/*
 * Plays the far end of a call on loopback UDP: a bridge that echoes, relays voice between callers
 * or forwards video layers to receivers, plus a WebSocket-to-UDP gateway and a small
 * address-reporting server. One thread per class polls with a short timeout. In the bridge each
 * datagram takes a fixed path: the sender gets a place, pings are answered, SRTP is opened, the
 * packet is recorded, and then mode-specific code builds the outgoing datagrams. That state sits
 * under m_lock, and the collected datagrams go out after the lock is released. RTP is path 0 and
 * RTCP is path 1 throughout, on adjacent ports. Raw sockaddr bytes serve as sender keys, so a key
 * can be cast straight back into a destination.
 */
#include "cvn_testing/LoopbackMediaBridge.h"

#include "cvn_srtp/SrtpOnce.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <opus.h>
#include <spandsp.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace cvn::testing {

namespace {

// Each byte is widened to uint32_t before its shift, so a high bit in p[3] can't run into an int's
// sign. Bytes 01 02 00 00 read as 0x0201, which is 513. The caller checks that four bytes are
// there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A zero first word keeps RTP and RTCP out, because their version bits make the first byte at
// least 0x80. Whatever passes here is answered as a ping and is never decrypted or recorded as
// media.
bool isPing(const uint8_t* data, size_t size) {
    if (size < 4 || le32(data) != 0) return false;
    return size == 16 || size == 40 || size == 44 || size == 52 || size == 80;
}

// Binds to loopback only, and port 0 lets the system choose. Failure is reported as -1 with
// nothing left open. On success the caller owns the descriptor and must close it.
int udpSocket(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Needed after binding to port 0, when only the socket knows which port the system gave it.
uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// G.711 expansion (ITU-T G.711): mu-law and A-law bytes to linear samples.
int16_t muLawSample(uint8_t byte) {
    // Mu-law bytes travel inverted. 0xFF becomes u = 0, so t is 0x84 and the sample is 0. 0x00
    // becomes u = 0xFF, so t is (120 + 132) << 7 = 32256 and the sample is 132 - 32256 = -32124.
    const int u = ~byte & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

int16_t aLawSample(uint8_t byte) {
    // XOR with 0x55 undoes the alternate-bit inversion of A-law. 0xD5 becomes 0x80, which is
    // segment 0 with t = 8, so the sample is 8; 0x55 becomes 0 and gives -8. A-law has no exact
    // zero, so silence measures slightly above nothing.
    const int a = byte ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else
        t = (t + 0x108) << (segment - 1);
    return int16_t((a & 0x80) ? t : -t);
}

// The payload of an RTP packet (RFC 3550): after the fixed header, the contributing sources and any extension,
// before any padding; empty when the packet is too short for what its header says.
std::string rtpPayload(const std::string& rtp) {
    if (rtp.size() < 12) return {};
    // The low four bits count contributing sources of four bytes each. With a first byte of 0x92
    // the extension starts at 12 + 8 = 20, and if its length field says 1 word the payload starts
    // at 20 + 4 + 4 = 28.
    size_t at = 12 + 4 * size_t(uint8_t(rtp[0]) & 0x0F);
    if ((uint8_t(rtp[0]) & 0x10) && rtp.size() >= at + 4)
        at += 4 + 4 * size_t(uint8_t(rtp[at + 2]) << 8 | uint8_t(rtp[at + 3]));
    size_t end = rtp.size();
    // The last byte gives the padding length. Capping it at the bytes that remain keeps end from
    // passing below at, where the unsigned subtraction for substr would wrap. Oversized padding
    // therefore yields an empty payload.
    if ((uint8_t(rtp[0]) & 0x20) && end > at) end -= std::min(end - at, size_t(uint8_t(rtp.back())));
    return at < end ? rtp.substr(at, end - at) : std::string();
}

}  // namespace

// One sender's voice as the bridge meters it: the decoder of its encoding and the mark it got last.
struct LoopbackMediaBridge::Meter {
    ~Meter() { reset(); }
    // Frees the decoders but leaves payloadType and the level counters alone. meter() sets the new
    // payload type right after calling this, and creates the decoder again when it next needs one.
    void reset() {
        if (opus) opus_decoder_destroy(opus);
        if (g722) g722_decode_free(g722);
        opus = nullptr;
        g722 = nullptr;
    }

    int payloadType = -1;
    OpusDecoder* opus = nullptr;
    g722_decode_state_t* g722 = nullptr;
    // The last measured level, before the periodic step down that meter() applies to what it
    // returns.
    unsigned last = 0;
    // How many packets in a row have measured the same non-zero level as the one before them.
    unsigned repeats = 0;
};

// One sender's telephone event as the bridge plays it: the key's tones, the encoder of the sender's voice, and how
// much of the event's time has gone out.
struct LoopbackMediaBridge::EventTone {
    // The clock of telephone events (their rtpmap's rate), and the rate their tones are made at.
    static constexpr uint32_t kClock = 8000;
    // Longer than any event's 16-bit duration at that clock.
    static constexpr int kLongestMs = 9000;
    // The most of an event one voice packet plays: 120 ms, the longest Opus packet.
    static constexpr uint32_t kLongestFrame = 960;

    ~EventTone() { reset(); }
    // The generator goes before the descriptor it was made from. Pointers are cleared so that a
    // second reset, or the destructor after one, frees nothing twice.
    void reset() {
        if (gen) tone_gen_free(gen);
        if (descriptor) tone_gen_descriptor_free(descriptor);
        if (opus) opus_encoder_destroy(opus);
        if (g722) g722_encode_free(g722);
        gen = nullptr;
        descriptor = nullptr;
        opus = nullptr;
        g722 = nullptr;
    }

    uint32_t timestamp = 0;  // The event's start, as each of its packets carries it.
    // An event code is one byte, so 256 matches no real event before the first one is set up.
    unsigned event = 256;
    int payloadType = -1;
    // The total duration already turned into tone. Each packet of an event carries its duration so
    // far, so the difference from this is what is still to be played.
    uint32_t played = 0;  // At the event clock.
    tone_gen_descriptor_t* descriptor = nullptr;
    tone_gen_state_t* gen = nullptr;
    OpusEncoder* opus = nullptr;
    g722_encode_state_t* g722 = nullptr;
};

// The keys of one call: a session that unprotects what its client sends and one that protects what the bridge
// sends to that client. The outbound session holds one stream per SSRC, so every relayed stream keeps its own
// sequence and rollover state.
struct LoopbackMediaBridge::Srtp {
    // Both sessions start with wildcard policies: a stream is set up when an SSRC first appears,
    // with a rollover count of zero. goOn() is the way to start one at another count. Throws on a
    // key of the wrong length or when libsrtp refuses the policy.
    Srtp(const std::string& clientKey, const std::string& bridgeKey, uint32_t ssrc, uint32_t sessionId)
        : clientKey(clientKey), bridgeKey(bridgeKey), ssrc(ssrc), sessionId(sessionId) {
        // libsrtp must be initialised before srtp_create is called.
        vz::srtpInitOnce();
        in = make(clientKey, ssrc_any_inbound);
        out = make(bridgeKey, ssrc_any_outbound);
    }
    ~Srtp() {
        if (in) srtp_dealloc(in);
        if (out) srtp_dealloc(out);
    }
    // The 30 bytes are a 16-byte AES master key followed by a 14-byte salt, as the default crypto
    // policies expect. The returned policy only points into the key string, so that string must
    // live until the policy has been handed to libsrtp.
    static srtp_policy_t policyOf(const std::string& key, srtp_ssrc_type_t type, uint32_t ssrc = 0) {
        if (key.size() != 30) throw std::runtime_error("LoopbackMediaBridge: keys are 30 bytes");
        srtp_policy_t policy;
        // Zeroing also leaves the policy's next pointer null, which ends the list that srtp_create
        // walks.
        std::memset(&policy, 0, sizeof(policy));
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
        srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
        policy.ssrc.type = type;
        policy.ssrc.value = ssrc;
        policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(key.data()));
        // A packet up to 1024 sequence numbers behind the newest is still accepted, so reordering
        // within that range does no harm.
        policy.window_size = 1024;
        // Lets the same sequence number be protected twice. Answers to NACKs need this, since they
        // send a stored packet again under its old number.
        policy.allow_repeat_tx = 1;
        return policy;
    }
    static srtp_t make(const std::string& key, srtp_ssrc_type_t type) {
        srtp_policy_t policy = policyOf(key, type);
        srtp_t session = nullptr;
        if (srtp_create(&session, &policy) != srtp_err_status_ok) throw std::runtime_error("srtp_create failed");
        return session;
    }
    // Works on protected packets too, because SRTP leaves the RTP header readable. It reads up to
    // byte 11, so it is called only after libsrtp has accepted the packet.
    static uint32_t ssrcOf(const char* rtp) {
        return uint32_t(uint8_t(rtp[8])) << 24 | uint32_t(uint8_t(rtp[9])) << 16 | uint32_t(uint8_t(rtp[10])) << 8 |
               uint32_t(uint8_t(rtp[11]));
    }
    // RTP both ways, noting each stream's SSRC for its rollover count.
    srtp_err_status_t protect(char* rtp, int* length) {
        // libsrtp works in place and appends its trailer, so the buffer must have
        // SRTP_MAX_TRAILER_LEN bytes to spare beyond *length. On success *length is the protected
        // size, and the caller shrinks its string to it.
        const srtp_err_status_t status = srtp_protect(out, rtp, length);
        if (status == srtp_err_status_ok) outbound.insert(ssrcOf(rtp));
        return status;
    }
    srtp_err_status_t unprotect(char* srtp, int* length) {
        const srtp_err_status_t status = srtp_unprotect(in, srtp, length);
        if (status == srtp_err_status_ok) inbound.insert(ssrcOf(srtp));
        return status;
    }
    // A stream that goes on from its kept count: made ahead of its first packet, which then opens (or is
    // protected) at that count.
    void goOn(const LoopbackMediaBridge::Rollover& kept) {
        // A count of zero is where a new stream starts anyway. An SSRC already in the set has a
        // live stream whose own count is newer than the kept one, so it is left as it is.
        if (kept.count == 0 || (kept.outbound ? outbound : inbound).count(kept.ssrc)) return;
        srtp_policy_t policy = policyOf(kept.outbound ? bridgeKey : clientKey, ssrc_specific, kept.ssrc);
        srtp_t session = kept.outbound ? out : in;
        // Adds a stream for this one SSRC beside the wildcard, so libsrtp finds it ready when the
        // first packet comes instead of creating one at count zero.
        if (srtp_add_stream(session, &policy) != srtp_err_status_ok) return;
        if (srtp_set_stream_roc(session, kept.ssrc, kept.count) == srtp_err_status_ok)
            (kept.outbound ? outbound : inbound).insert(kept.ssrc);
    }

    // Kept after the sessions are made, because goOn() builds further policies from both keys and
    // addKeys() compares the client key to detect a repeat.
    const std::string clientKey;
    const std::string bridgeKey;
    // The SSRCs seen in each direction. rollovers() walks these sets, since it has to ask libsrtp
    // for a count stream by stream.
    std::set<uint32_t> inbound;
    std::set<uint32_t> outbound;
    srtp_t in = nullptr;
    srtp_t out = nullptr;
    // The base of the SSRCs used towards this client. Relayed streams use it plus the sender's
    // place, and the bridge's own quiet stream uses it plus 0x100.
    uint32_t ssrc;
    uint32_t sessionId;
};

// One video session in both its parts. As a presenter it has layers, filled from its own RTP; as a
// receiver it has client, forwarding, numbering and history, which describe what is sent to it.
struct LoopbackMediaBridge::VideoParty {
    uint32_t sessionId = 0;
    std::string address[2];  // RTP and RTCP senders' addresses, once seen.
    VideoClient client;
    // Set by the first accepted slot message. Until then onVideo() forwards nothing to this party.
    bool configured = false;
    // Sent along as the top bit of the contributing source on each packet forwarded from this
    // presenter.
    bool black = false;
    // Image code -> the layer's SSRC bytes as they arrived.
    std::map<unsigned, std::string> layers;
    // Slot -> presenter session and image code forwarded last.
    std::map<unsigned, std::pair<uint32_t, unsigned>> forwarding;
    // Slot -> what is added to the source's sequence numbers, and the last number sent. A slot is one stream to its
    // receiver whichever layer or presenter fills it: a new source goes on from the number after the last, or the
    // receiver (its SRTP replay window first) takes its packets for old ones.
    struct Numbering {
        uint16_t offset = 0;
        uint16_t last = 0;
    };
    std::map<unsigned, Numbering> numbering;
    // What this party was sent, for its NACKs: forwarded SSRC and sequence -> plain packet.
    std::map<std::pair<uint32_t, uint16_t>, std::string> history;
    // The keys of history in the order they were added. The map is sorted by key, so this list is
    // what tells which packet is the oldest to discard.
    std::vector<std::pair<uint32_t, uint16_t>> historyOrder;
};

LoopbackMediaBridge::LoopbackMediaBridge() : LoopbackMediaBridge(0) {}

// Takes the requested port and the one above it if both are free. Otherwise it falls back without
// an error to a pair based on a system-chosen port, so callers must ask the bridge for its port
// and not assume the requested one.
LoopbackMediaBridge::LoopbackMediaBridge(uint16_t port) {
    // 65535 is excluded because RTCP needs port + 1.
    if (port != 0 && port < 65535) {
        m_fd[0] = udpSocket(port);
        m_fd[1] = m_fd[0] >= 0 ? udpSocket(uint16_t(port + 1)) : -1;
        if (m_fd[1] >= 0)
            m_port = port;
        else if (m_fd[0] >= 0)
            ::close(m_fd[0]);
    }
    // A system-chosen port may have a taken neighbour, so the pair is tried up to 50 times. The
    // RTP socket of a failed pair is closed before the next try, or each attempt would leak a
    // descriptor.
    for (int attempt = 0; attempt < 50 && m_fd[1] < 0; ++attempt) {
        m_fd[0] = udpSocket(0);
        if (m_fd[0] < 0) throw std::runtime_error("LoopbackMediaBridge: socket failed");
        m_port = localPort(m_fd[0]);
        m_fd[1] = m_port < 65535 ? udpSocket(uint16_t(m_port + 1)) : -1;
        if (m_fd[1] < 0) ::close(m_fd[0]);
    }
    if (m_fd[1] < 0) throw std::runtime_error("LoopbackMediaBridge: no two adjacent ports");
    // Started last, since run() uses both sockets at once and nothing after this point may throw.
    m_thread = std::thread([this] { run(); });
}

// The thread is joined before the sockets are closed, because run() polls them until it sees
// m_stop. Its 20 ms poll timeout bounds how long an idle bridge takes to stop.
LoopbackMediaBridge::~LoopbackMediaBridge() {
    m_stop.store(true);
    m_thread.join();
    ::close(m_fd[0]);
    ::close(m_fd[1]);
}

void LoopbackMediaBridge::setMode(Mode mode) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_mode = mode;
}

void LoopbackMediaBridge::setKeys(const std::string& clientKey, const std::string& bridgeKey, uint32_t bridgeSsrc,
                                  uint32_t sessionId) {
    // Built before the lock is taken and before anything is cleared, so a bad key throws with the
    // previous keys still in use.
    auto srtp = std::make_unique<Srtp>(clientKey, bridgeKey, bridgeSsrc, sessionId);
    std::lock_guard<std::mutex> guard(m_lock);
    m_srtp.clear();
    // The bindings are indices into m_srtp, so they must go whenever that vector is emptied.
    // Senders are bound again by their next packet that opens.
    m_partyOf.clear();
    for (const Rollover& kept : m_keptRollovers)
        if (kept.sessionId == sessionId) srtp->goOn(kept);
    m_srtp.push_back(std::move(srtp));
}

void LoopbackMediaBridge::addKeys(const std::string& clientKey, const std::string& bridgeKey, uint32_t bridgeSsrc,
                                  uint32_t sessionId) {
    auto srtp = std::make_unique<Srtp>(clientKey, bridgeKey, bridgeSsrc, sessionId);
    std::lock_guard<std::mutex> guard(m_lock);
    // A second session for the same client key would start with fresh replay and rollover state
    // beside the first, so the existing one stays. Appending leaves the earlier indices in
    // m_partyOf valid.
    for (const auto& party : m_srtp)
        if (party->clientKey == clientKey) return;
    for (const Rollover& kept : m_keptRollovers)
        if (kept.sessionId == sessionId) srtp->goOn(kept);
    m_srtp.push_back(std::move(srtp));
}

std::vector<LoopbackMediaBridge::Rollover> LoopbackMediaBridge::rollovers() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Rollover> out;
    for (const auto& party : m_srtp)
        for (const bool outbound : {false, true})
            for (const uint32_t ssrc : outbound ? party->outbound : party->inbound) {
                uint32_t count = 0;
                // Zero counts are left out because a new stream starts there on its own. The
                // result can go straight to keepRollovers() on another bridge.
                if (srtp_get_stream_roc(outbound ? party->out : party->in, ssrc, &count) == srtp_err_status_ok &&
                    count != 0)
                    out.push_back({party->sessionId, outbound, ssrc, count});
            }
    return out;
}

void LoopbackMediaBridge::keepRollovers(const std::vector<Rollover>& rollovers) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stored for keys that arrive later and applied at once to those already here, so this may be
    // called before or after setKeys() and addKeys(). The new list replaces the old one.
    m_keptRollovers = rollovers;
    for (const auto& party : m_srtp)
        for (const Rollover& kept : rollovers)
            if (kept.sessionId == party->sessionId) party->goOn(kept);
}

void LoopbackMediaBridge::setSpeakerLevel(uint32_t sessionId, unsigned level) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A level set here takes the place of metering for that session. It is capped at 15 because it
    // is sent in the low four bits of a word whose upper bits hold the session id.
    m_levels[sessionId] = level > 15 ? 15 : level;
}

void LoopbackMediaBridge::setAudioFormat(int payloadType, const std::string& encoding) {
    std::lock_guard<std::mutex> guard(m_lock);
    static const char* const known[] = {"PCMU", "PCMA", "G722", "opus"};
    for (const char* name : known)
        if (strcasecmp(encoding.c_str(), name) == 0) {
            m_formats[payloadType] = name;
            return;
        }
    m_formats.erase(payloadType);
}

void LoopbackMediaBridge::setPlayEvents(bool play) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_playEvents = play;
}

// Each entry in keys is a row and column index. Event 5 maps to {1, 1}, which is 770 and 1336 Hz,
// and event 11 ("#") to {3, 2}, which is 941 and 1477 Hz. Events from 16 up return false and leave
// low and high unchanged.
bool LoopbackMediaBridge::keyTones(unsigned event, int& low, int& high) {
    // The keypad's rows and columns; events 0-9 are the digits, then "*", "#" and "A" to "D".
    static const int rows[] = {697, 770, 852, 941};
    static const int columns[] = {1209, 1336, 1477, 1633};
    static const struct {
        int row;
        int column;
    } keys[16] = {{3, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0},
                  {2, 1}, {2, 2}, {3, 0}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}};
    if (event >= 16) return false;
    low = rows[keys[event].row];
    high = columns[keys[event].column];
    return true;
}

// Turns a telephone-event packet into a voice packet in the encoding the sender last spoke with.
// Needs m_lock held and at least 12 bytes of RTP. An empty result means there is nothing to send:
// no known voice encoding yet, an event without tones, no new time, or a frame the encoder
// refuses.
std::string LoopbackMediaBridge::playEvent(const std::string& senderKey, const std::string& rtp) {
    const auto voice = m_voiceTypes.find(senderKey);
    const auto format = voice == m_voiceTypes.end() ? m_formats.end() : m_formats.find(voice->second);
    const std::string payload = rtpPayload(rtp);
    int low = 0, high = 0;
    if (format == m_formats.end() || payload.size() < 4 || !keyTones(uint8_t(payload[0]), low, high)) return {};
    const unsigned event = uint8_t(payload[0]);
    // The low six bits are the volume, in dB below 0 dBm0. The top bit of this byte is the end
    // flag, which does not matter here because the duration alone decides what is played.
    const int volume = uint8_t(payload[1]) & 0x3F;
    const uint32_t duration = uint32_t(uint8_t(payload[2])) << 8 | uint8_t(payload[3]);
    const uint32_t timestamp = uint32_t(uint8_t(rtp[4])) << 24 | uint32_t(uint8_t(rtp[5])) << 16 |
                               uint32_t(uint8_t(rtp[6])) << 8 | uint32_t(uint8_t(rtp[7]));
    const std::string& encoding = format->second;
    auto& slot = m_eventTones[senderKey];
    if (!slot) slot = std::make_unique<EventTone>();
    EventTone& tone = *slot;
    // Packets of one event share its timestamp, so a change of timestamp, key or voice encoding
    // starts a fresh tone. Otherwise the generator and encoder carry on, which keeps the tone
    // continuous from packet to packet.
    if (!tone.gen || tone.timestamp != timestamp || tone.event != event || tone.payloadType != voice->second) {
        tone.reset();
        tone.timestamp = timestamp;
        tone.event = event;
        tone.payloadType = voice->second;
        tone.played = 0;
        // The event's level (-dBm0) is the pair's: each tone carries half its power.
        tone.descriptor =
            tone_gen_descriptor_init(nullptr, low, -volume - 3, high, -volume - 3, EventTone::kLongestMs, 0, 0, 0, 0);
        tone.gen = tone.descriptor ? tone_gen_init(nullptr, tone.descriptor) : nullptr;
        int error = 0;
        if (encoding == "opus")
            tone.opus = opus_encoder_create(int(EventTone::kClock), 1, OPUS_APPLICATION_AUDIO, &error);
        if (encoding == "G722") tone.g722 = g722_encode_init(nullptr, 64000, G722_SAMPLE_RATE_8000);
    }
    // The end's repetitions, and packets that arrive late, add no time.
    if (!tone.gen || duration <= tone.played) return {};
    // Only the growth in duration is generated. Packets with durations 160, 320 and 320 give 160
    // samples, 160 samples and nothing.
    std::vector<int16_t> pcm(duration - tone.played);
    // The whole gap is generated even when part of it is cut below, so the generator's phase keeps
    // up with the event's time.
    tone_gen(tone.gen, pcm.data(), int(pcm.size()));
    tone.played = duration;
    // After a loss the packet plays only its own last part of the event.
    if (pcm.size() > EventTone::kLongestFrame)
        pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t(pcm.size() - EventTone::kLongestFrame));
    // Where the kept samples begin within the event. If 800 were played and the packet says 2000,
    // 1200 samples are made, the last 960 are kept and start is 1040.
    const uint32_t start = duration - uint32_t(pcm.size());
    std::string voiced;
    if (encoding == "PCMU" || encoding == "PCMA") {
        for (const int16_t sample : pcm)
            voiced += char(encoding == "PCMU" ? linear_to_ulaw(sample) : linear_to_alaw(sample));
    } else if (encoding == "G722") {
        // At 64 kbit/s G.722 yields one byte for each 8 kHz input sample, so this size is enough.
        // It is cut to the encoder's real output afterwards.
        voiced.resize(pcm.size());
        const int n =
            tone.g722 ? g722_encode(tone.g722, reinterpret_cast<uint8_t*>(voiced.data()), pcm.data(), int(pcm.size()))
                      : 0;
        voiced.resize(size_t(std::max(n, 0)));
    } else {
        voiced.resize(1500);
        // Opus takes frames of 2.5 to 60 ms only; another share of the event is not played.
        const int n = tone.opus
                          ? opus_encode(tone.opus, pcm.data(), int(pcm.size()),
                                        reinterpret_cast<unsigned char*>(voiced.data()), opus_int32(voiced.size()))
                          : 0;
        voiced.resize(size_t(std::max(n, 0)));
    }
    if (voiced.empty()) return {};
    // The voice encoding's own clock: 48 kHz for Opus, 8 kHz for the others (G.722's too).
    const uint32_t clock = encoding == "opus" ? 48000 : 8000;
    // Converts the offset to the voice clock, so the tone falls where speech would have. An offset
    // of 160 becomes 160 * 48000 / 8000 = 960 for Opus and stays 160 for the others. The product
    // is taken in 64 bits so that it can't overflow.
    const uint32_t at = timestamp + uint32_t(uint64_t(start) * clock / EventTone::kClock);
    // Keeps the event packet's own sequence number and SSRC. Events and voice share one numbering,
    // so the receiver sees no gap.
    std::string out = rtp.substr(0, 12);
    // The fixed header alone: no padding, extension or contributing sources.
    out[0] = char(uint8_t(out[0]) & 0xC0);
    out[1] = char((uint8_t(rtp[1]) & 0x80) | voice->second);
    for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = char(at >> (24 - 8 * i));
    return out + voiced;
}

// Maps RMS loudness to 0-15 in steps of 4 dB, from -60 dBov up to full scale. An RMS of 3276.8 is
// -20 dBov, so the level is (-20 + 60) / 4 = 10. An RMS below 1 returns early, which also keeps
// log10 away from zero.
unsigned LoopbackMediaBridge::levelOf(const int16_t* samples, size_t count) {
    if (count == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(count));
    if (rms < 1) return 0;
    const double dBov = 20 * std::log10(rms / 32768.0);
    const long level = std::lround((dBov + 60) / 4);
    return unsigned(std::clamp(level, 0L, 15L));
}

void LoopbackMediaBridge::setMuted(uint32_t sessionId, bool muted) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (muted)
        m_muted.insert(sessionId);
    else
        m_muted.erase(sessionId);
}

void LoopbackMediaBridge::setSessionGroup(uint32_t sessionId, const std::string& group) {
    std::lock_guard<std::mutex> guard(m_lock);
    // An empty name puts the session back among those without a group, and these hear one another.
    if (group.empty())
        m_groups.erase(sessionId);
    else
        m_groups[sessionId] = group;
}

bool LoopbackMediaBridge::isMuted(uint32_t sessionId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_muted.count(sessionId) != 0;
}

void LoopbackMediaBridge::setHeld(uint32_t sessionId, bool held) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (held)
        m_held.insert(sessionId);
    else
        m_held.erase(sessionId);
}

bool LoopbackMediaBridge::isHeld(uint32_t sessionId) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held.count(sessionId) != 0;
}

// Gives the 0-15 level to send with this packet. The decoders keep state from packet to packet, so
// each sender has its own Meter, and every voice packet that is to be measured must come through
// here in order. Needs m_lock and at least 12 bytes of RTP.
unsigned LoopbackMediaBridge::meter(const std::string& senderKey, const std::string& rtp) {
    const int payloadType = uint8_t(rtp[1]) & 0x7F;
    const auto format = m_formats.find(payloadType);
    // A payload type with no registered encoding can't be decoded, so it counts as speech at a
    // fixed level.
    if (format == m_formats.end()) return kSpeakingLevel;
    auto& slot = m_meters[senderKey];
    if (!slot) slot = std::make_unique<Meter>();
    Meter& m = *slot;
    // Decoder state from another encoding is useless for the new one, so a change of type drops
    // it.
    if (m.payloadType != payloadType) {
        m.reset();
        m.payloadType = payloadType;
    }
    const std::string payload = rtpPayload(rtp);
    const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    std::vector<int16_t> pcm;
    if (format->second == "PCMU" || format->second == "PCMA") {
        for (const uint8_t b : payload) pcm.push_back(format->second == "PCMU" ? muLawSample(b) : aLawSample(b));
    } else if (format->second == "G722") {
        if (!m.g722) m.g722 = g722_decode_init(nullptr, 64000, 0);
        // G.722 at 64 kbit/s carries 8000 bytes for 16000 samples a second, so each byte expands
        // to two samples.
        pcm.resize(2 * payload.size());
        const int n = m.g722 ? g722_decode(m.g722, pcm.data(), bytes, int(payload.size())) : 0;
        // A negative result is a decoder error. It becomes an empty buffer, which levelOf()
        // reports as level 0.
        pcm.resize(size_t(std::max(n, 0)));
    } else {
        int error = 0;
        if (!m.opus) m.opus = opus_decoder_create(48000, 1, &error);
        // 120 ms at 48 kHz, the longest frame a packet holds.
        pcm.resize(5760);
        const int n = m.opus && !payload.empty()
                          ? opus_decode(m.opus, bytes, opus_int32(payload.size()), pcm.data(), 5760, 0)
                          : 0;
        pcm.resize(size_t(std::max(n, 0)));
    }
    const unsigned level = levelOf(pcm.data(), pcm.size());
    // Silence clears last, so the next sound starts a new run of repeats.
    if (level == 0) {
        m.last = 0;
        return 0;
    }
    m.repeats = level == m.last ? m.repeats + 1 : 0;
    m.last = level;
    // Each fifth packet of an unchanged level reports one step less. A steady 10 gives 10, 10, 10,
    // 10, 9 and then starts again, so a constant tone still yields a changing mark. A steady level
    // of 1 drops to 0 at that step.
    return m.repeats % 5 == 4 ? level - 1 : level;
}

// Appends after the sources already listed and before any header extension or payload. With a
// first byte of 0x81 the word goes in at offset 16 and the byte becomes 0x82. The count has four
// bits, so a list of 15 is full. On false the packet is unchanged.
bool LoopbackMediaBridge::addContributingSource(std::string& rtp, uint32_t csrc) {
    if (rtp.size() < 12 || (uint8_t(rtp[0]) >> 6) != 2) return false;
    const unsigned count = uint8_t(rtp[0]) & 0x0F;
    const size_t at = 12 + 4 * size_t(count);
    if (count == 15 || rtp.size() < at) return false;
    const char word[4] = {char(csrc >> 24), char(csrc >> 16), char(csrc >> 8), char(csrc)};
    rtp.insert(at, word, 4);
    rtp[0] = char((uint8_t(rtp[0]) & 0xF0) | (count + 1));
    return true;
}

size_t LoopbackMediaBridge::keyCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_srtp.size();
}

// The flags are atomic, so this takes effect on the next datagram without the lock.
void LoopbackMediaBridge::dropPath(bool rtcp, bool drop) { m_drop[rtcp ? 1 : 0].store(drop); }

std::vector<LoopbackMediaBridge::Packet> LoopbackMediaBridge::media() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_media;
}

std::vector<LoopbackMediaBridge::Ping> LoopbackMediaBridge::pings() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pings;
}

size_t LoopbackMediaBridge::pingCount(bool rtcp) const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Ping& ping : m_pings) count += ping.rtcp == rtcp;
    return count;
}

size_t LoopbackMediaBridge::mediaCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_media.size();
}

std::vector<LoopbackMediaBridge::Event> LoopbackMediaBridge::events() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

uint32_t LoopbackMediaBridge::receiveFailures(bool rtcp) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_receiveFailed[rtcp ? 1 : 0];
}

// Finds whose keys open the packet by trying them. The authentication tag decides, so the sender
// needs no announcement beforehand. Fills packet.plain and returns the session, or null with the
// packet untouched. The pointer belongs to m_srtp and holds only while m_lock is kept.
LoopbackMediaBridge::Srtp* LoopbackMediaBridge::unprotect(int path, const std::string& senderKey, Packet& packet) {
    // The path is part of the key, so the RTP and RTCP addresses of one client are bound
    // separately.
    const std::string key = std::to_string(path) + senderKey;
    auto known = m_partyOf.find(key);
    // The sender's own keys first; a sender whose keys changed (a new call from the same port) is bound anew.
    std::vector<size_t> order;
    if (known != m_partyOf.end()) order.push_back(known->second);
    for (size_t i = 0; i < m_srtp.size(); ++i)
        if (known == m_partyOf.end() || i != known->second) order.push_back(i);
    for (size_t index : order) {
        Srtp& party = *m_srtp[index];
        // libsrtp decrypts in place and may alter the buffer even when it fails, so each try
        // starts from a fresh copy of the received bytes.
        std::string plain = packet.bytes;
        int length = int(plain.size());
        const srtp_err_status_t status =
            packet.rtcp ? srtp_unprotect_rtcp(party.in, plain.data(), &length) : party.unprotect(plain.data(), &length);
        if (status != srtp_err_status_ok) continue;
        plain.resize(size_t(length));
        packet.plain = std::move(plain);
        m_partyOf[key] = index;
        return &party;
    }
    return nullptr;
}

// The limit applies to each path separately. Quiet senders are removed only when a new one finds
// its path full, not when their time runs out.
void LoopbackMediaBridge::setSenderBounds(size_t most, std::chrono::milliseconds quiet) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_maxSenders = most;
    m_senderQuiet = quiet;
}

// Gives a sender an index on this path that stays fixed while it is known. onDatagram() adds the
// index to the SSRC of relayed streams, so moving a sender would look like a new stream to its
// receivers. Returns false when the path is full and nobody has been quiet long enough, and the
// datagram is then ignored.
bool LoopbackMediaBridge::placeSender(int path, const std::string& senderKey) {
    const auto now = std::chrono::steady_clock::now();
    auto& places = m_senderPlace[path];
    auto& senders = m_senders[path];
    const auto known = places.find(senderKey);
    if (known != places.end()) {
        senders[known->second].heard = now;
        return true;
    }
    std::optional<size_t> free;
    // An emptied place is used before the vector grows, which keeps the indices small.
    for (size_t i = 0; i < senders.size() && !free; ++i)
        if (senders[i].address.empty()) free = i;
    if (!free && senders.size() >= m_maxSenders) {
        // The quiet ones give their places back, with what the bridge kept of them.
        for (size_t i = 0; i < senders.size(); ++i) {
            const std::string address = senders[i].address;
            if (now - senders[i].heard < m_senderQuiet) continue;
            places.erase(address);
            m_partyOf.erase(std::to_string(path) + address);
            const auto identity = m_pingIdentity[path].find(address);
            if (identity != m_pingIdentity[path].end()) {
                const auto back = m_pingAddress[path].find(identity->second);
                // The same identity may have pinged from a newer address since. The entry is
                // removed only if it still points to the address being dropped.
                if (back != m_pingAddress[path].end() && back->second == address) m_pingAddress[path].erase(back);
                m_pingIdentity[path].erase(identity);
            }
            // Voice state is keyed by address without the path, so it stays while the other path
            // still knows that address.
            if (!m_senderPlace[1 - path].count(address)) {
                m_quiet.erase(address);
                m_meters.erase(address);
                m_voiceTypes.erase(address);
                m_eventTones.erase(address);
            }
            // Cleared in place and not erased from the vector, since erasing would shift the
            // indices of the senders behind it.
            senders[i] = {};
            if (!free) free = i;
        }
        if (!free) return false;
    }
    if (!free) {
        free = senders.size();
        senders.emplace_back();
    }
    senders[*free] = {senderKey, now};
    places[senderKey] = *free;
    return true;
}

void LoopbackMediaBridge::run() {
    while (!m_stop.load()) {
        pollfd fds[2] = {{m_fd[0], POLLIN, 0}, {m_fd[1], POLLIN, 0}};
        // The timeout is what lets an idle thread notice m_stop.
        if (::poll(fds, 2, 20) <= 0) continue;
        for (int path = 0; path < 2; ++path) {
            if (!(fds[path].revents & POLLIN)) continue;
            uint8_t buffer[65536];
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n =
                ::recvfrom(m_fd[path], buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // A dropped path is still read, so its datagrams are lost and don't pile up to arrive
            // later. They are not counted as received either, since that happens in onDatagram().
            if (n < 0 || m_drop[path].load()) continue;
            onDatagram(path, buffer, size_t(n), &from, fromLength);
        }
    }
}

// Handles one datagram from start to finish. m_lock is held while state is read and changed, then
// released before each sendto and before the lock hook, so other threads are not blocked by socket
// work. The steps depend on each other: unprotect() binds the sender, and the relay part reads
// that binding.
void LoopbackMediaBridge::onDatagram(int path, const uint8_t* data, size_t size, const void* from,
                                     unsigned fromLength) {
    const auto* sender = static_cast<const sockaddr_in*>(from);
    const bool rtcp = path == 1;
    std::unique_lock<std::mutex> guard(m_lock);
    ++m_received[path];
    // The raw bytes of the sockaddr, used both as map key and later as the address to send to.
    const std::string senderKey(static_cast<const char*>(from), fromLength);
    if (!placeSender(path, senderKey)) return;

    if (isPing(data, size)) {
        if (m_record.load())
            m_pings.push_back({rtcp, std::string(reinterpret_cast<const char*>(data), size), ntohs(sender->sin_port)});
        // A transport's RTP and RTCP pings carry the same id, key and stream: video mode pairs its two addresses.
        if (size >= 20) {
            // The identity is bytes 4-11 and 16-19 of the ping. rtpAddressOf() uses these maps to
            // get from an RTCP address to the RTP address with the same identity.
            std::string identity(reinterpret_cast<const char*>(data) + 4, 8);
            identity.append(reinterpret_cast<const char*>(data) + 16, 4);
            m_pingAddress[path][identity] = senderKey;
            m_pingIdentity[path][senderKey] = identity;
        }
        if (m_silent.load()) return;
        uint8_t echo[44] = {};
        // A short ping is copied whole and the rest of the answer stays zero, so a 16-byte ping
        // leaves bytes 16-23 empty.
        std::memcpy(echo, data, size < 24 ? size : 24);
        // Counted before it is written, so the number in the answer includes the answer itself.
        ++m_sent[path];
        putLe32(echo + 24, m_received[path]);
        putLe32(echo + 28, 0);
        putLe32(echo + 32, m_sent[path]);
        putLe32(echo + 36, m_receiveFailed[path]);
        putLe32(echo + 40, 0);
        const unsigned shortSize = m_shortPings.load();
        // A non-zero m_shortPings replaces the normal length of 44 bytes.
        const size_t answer = shortSize ? shortSize : sizeof(echo);
        guard.unlock();
        ::sendto(m_fd[path], echo, answer, 0, static_cast<const sockaddr*>(from), fromLength);
        return;
    }

    Packet packet;
    packet.rtcp = rtcp;
    packet.bytes.assign(reinterpret_cast<const char*>(data), size);
    packet.fromPort = ntohs(sender->sin_port);
    std::string out = packet.bytes;
    Srtp* source = nullptr;
    if (!m_srtp.empty()) {
        source = unprotect(path, senderKey, packet);
        // No keys opened it. The packet is still recorded, with plain left empty, and the failure
        // count is reported in later ping answers.
        if (!source) {
            ++m_receiveFailed[path];
            if (m_record.load()) m_media.push_back(std::move(packet));
            return;
        }
        out = packet.plain;
    }
    // Without keys nothing is decrypted, so plain is empty and the received bytes are the RTP
    // themselves.
    const std::string& rtp = packet.plain.empty() ? packet.bytes : packet.plain;
    if (!rtcp && rtp.size() >= 16 && (uint8_t(rtp[1]) & 0x7F) == m_eventPayloadType.load()) {
        const size_t header = 12 + 4 * (uint8_t(rtp[0]) & 0x0F);
        if (rtp.size() >= header + 4) {
            Event event;
            event.event = uint8_t(rtp[header]);
            event.end = (uint8_t(rtp[header + 1]) & 0x80) != 0;
            event.volume = uint8_t(rtp[header + 1]) & 0x3F;
            event.duration = uint16_t(uint8_t(rtp[header + 2]) << 8 | uint8_t(rtp[header + 3]));
            if (m_record.load()) m_events.push_back(event);
        }
    }
    // This moves the packet away, and rtp above refers into it. From here on only out may be used.
    if (m_record.load()) m_media.push_back(std::move(packet));
    if (m_silent.load()) return;
    // A muted caller's voice goes no further.
    if (!rtcp && m_mode == Mode::Relay && source && m_muted.count(source->sessionId)) return;
    // Nor does a held caller's, and nobody's voice reaches one.
    if (!rtcp && m_mode == Mode::Relay && source && m_held.count(source->sessionId)) return;
    if (m_mode == Mode::Video) {
        // onVideo() only fills this list. The sends wait until the lock is gone.
        Sends sends;
        onVideo(path, out, senderKey, sends);
        std::vector<VideoClient> news;
        news.swap(m_lockNews);
        // Hook and news are taken out under the lock and used after it. The hook may therefore
        // call back into the bridge without deadlocking.
        const auto hook = news.empty() ? nullptr : m_lockHook;
        guard.unlock();
        if (hook)
            for (const VideoClient& client : news) hook(client);
        for (const Send& send : sends)
            ::sendto(m_fd[send.path], send.datagram.data(), send.datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(send.target.data()), socklen_t(send.target.size()));
        return;
    }
    std::vector<std::string> targets;
    if (m_mode == Mode::Relay) {
        auto groupOf = [this](uint32_t sessionId) {
            const auto group = m_groups.find(sessionId);
            return group == m_groups.end() ? std::string() : group->second;
        };
        const std::string group = groupOf(source ? source->sessionId : 0);
        for (const Sender& sender : m_senders[path]) {
            const std::string& s = sender.address;
            if (s.empty() || s == senderKey) continue;
            // A sender not yet bound to keys counts as session 0 and so takes that session's
            // group, which by default is the unnamed one.
            const auto party = m_partyOf.find(std::to_string(path) + s);
            if (groupOf(party == m_partyOf.end() ? 0 : m_srtp[party->second]->sessionId) == group) targets.push_back(s);
        }
    } else {
        // Outside relay mode the packet goes back to whoever sent it.
        targets.push_back(senderKey);
    }
    // Between phones a key is heard, not passed on.
    if (!rtcp && m_mode == Mode::Relay && m_playEvents && out.size() >= 12) {
        const int type = uint8_t(out[1]) & 0x7F;
        if (type == m_eventPayloadType.load()) {
            // The event packet is replaced by its sound. When there is nothing new to play, it
            // goes to nobody.
            out = playEvent(senderKey, out);
            if (out.empty()) return;
        } else if (m_formats.count(type)) {
            // Remembers the sender's current voice encoding, which playEvent() needs before it can
            // voice a key.
            m_voiceTypes[senderKey] = type;
        }
    }
    // The sender as a contributing source, before each receiver's protection.
    if (!rtcp && m_mode == Mode::Relay && source && source->sessionId) {
        const auto level = m_levels.find(source->sessionId);
        const unsigned mark = level == m_levels.end() ? (out.size() >= 12 ? meter(senderKey, out) : 0) : level->second;
        // The word is the session id shifted by four with the level below it: session 0x12 at
        // level 10 gives 0x12A. A metered level of 0 is not marked, but a level set to 0 by
        // setSpeakerLevel() is.
        if (mark || level != m_levels.end()) addContributingSource(out, (source->sessionId << 4) | mark);
        // The time lets the mark expire. The relay loop stops using it after 300 ms without new
        // voice from this caller.
        m_ownMarks[source->sessionId] = {mark, std::chrono::steady_clock::now()};
    }
    // Can't miss, because placeSender() has just entered this sender under the same lock.
    const size_t place = m_senderPlace[path].at(senderKey);
    std::vector<std::pair<std::string, std::string>> sends;  // target, datagram
    for (const std::string& target : targets) {
        // Copied for each receiver, since the SSRC, the added mark and the encryption all differ
        // between them.
        std::string datagram = out;
        if (source) {
            // The bridge sends as itself: each source gets an SSRC of its own towards each receiver, and with it
            // a stream of its own in the receiver's outbound session.
            auto party = m_partyOf.find(std::to_string(path) + target);
            // With the keys of several calls, a receiver bound to none (it has only pinged) could open nothing.
            if (party == m_partyOf.end() && m_srtp.size() > 1) continue;
            Srtp* to = party == m_partyOf.end() ? source : m_srtp[party->second].get();
            if (!rtcp && m_mode == Mode::Relay && to->sessionId && m_held.count(to->sessionId)) continue;
            // The receiver's own voice while it sounds (a muted voice stops at the bridge, and its mark ages out).
            if (!rtcp && m_mode == Mode::Relay && to->sessionId && to != source) {
                const auto own = m_ownMarks.find(to->sessionId);
                if (own != m_ownMarks.end() && own->second.first &&
                    std::chrono::steady_clock::now() - own->second.second < std::chrono::milliseconds(300))
                    addContributingSource(datagram, (to->sessionId << 4) | own->second.first);
            }
            const uint32_t ssrc = to->ssrc + uint32_t(place);
            // RTP holds the SSRC at byte 8, RTCP holds its sender's SSRC at byte 4.
            const size_t at = rtcp ? 4 : 8;
            if (datagram.size() < at + 4) return;
            for (int i = 0; i < 4; ++i) datagram[at + size_t(i)] = char(ssrc >> (24 - 8 * i));
            // Room for the SRTP trailer, which libsrtp writes behind the packet. length leaves
            // that room out, and the string is cut to the real size afterwards.
            datagram.resize(datagram.size() + SRTP_MAX_TRAILER_LEN);
            int length = int(datagram.size() - SRTP_MAX_TRAILER_LEN);
            if ((rtcp ? srtp_protect_rtcp(to->out, datagram.data(), &length) : to->protect(datagram.data(), &length)) !=
                srtp_err_status_ok)
                continue;
            datagram.resize(size_t(length));
        }
        ++m_sent[path];
        // Notes when this receiver was last sent RTP. The quiet-speaker part below stays silent
        // while this is recent.
        if (!rtcp) m_quiet[target].heard = std::chrono::steady_clock::now();
        sends.emplace_back(target, std::move(datagram));
    }
    // A speaker whom no other voice reaches (the others silent or muted) hears of its own level from the bridge
    // itself, as a mixing bridge keeps sending: at most every 100 ms a packet of no sound, on a stream of the
    // bridge's own, naming the speaker.
    if (!rtcp && m_mode == Mode::Relay && source && source->sessionId && out.size() >= 12) {
        const auto now = std::chrono::steady_clock::now();
        const auto own = m_ownMarks.find(source->sessionId);
        Quiet& quiet = m_quiet[senderKey];
        if (own != m_ownMarks.end() && own->second.first && now - quiet.heard > std::chrono::milliseconds(100) &&
            now - quiet.told >= std::chrono::milliseconds(100)) {
            const uint16_t seq = ++quiet.seq;
            // Derived from the sequence number, so both advance together and no separate clock has
            // to be kept.
            const uint32_t timestamp = uint32_t(seq) * 960;
            // Kept apart from the SSRCs of relayed senders, which are the same base plus a place,
            // as long as places stay below 0x100. Sharing one would mix two sequence numberings in
            // a single SRTP stream.
            const uint32_t ssrc = source->ssrc + 0x100;
            // A bare 12-byte header without payload, in the payload type of the speaker's own
            // packet. The source added next is all it carries.
            std::string rtp = {char(0x80),
                               char(uint8_t(out[1]) & 0x7F),
                               char(seq >> 8),
                               char(seq),
                               char(timestamp >> 24),
                               char(timestamp >> 16),
                               char(timestamp >> 8),
                               char(timestamp),
                               char(ssrc >> 24),
                               char(ssrc >> 16),
                               char(ssrc >> 8),
                               char(ssrc)};
            addContributingSource(rtp, (source->sessionId << 4) | own->second.first);
            rtp.resize(rtp.size() + SRTP_MAX_TRAILER_LEN);
            int length = int(rtp.size() - SRTP_MAX_TRAILER_LEN);
            if (source->protect(rtp.data(), &length) == srtp_err_status_ok) {
                rtp.resize(size_t(length));
                ++m_sent[path];
                quiet.told = now;
                sends.emplace_back(senderKey, std::move(rtp));
            }
        }
    }
    guard.unlock();
    for (const auto& [target, datagram] : sends)
        ::sendto(m_fd[path], datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(target.data()),
                 socklen_t(target.size()));
}

// --- Video mode -------------------------------------------------------------------------------------------------

namespace {

// How many packets are kept for each receiver. A NACK for anything older finds nothing and is
// passed over.
constexpr size_t kHistory = 1024;

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

uint32_t le32At(const std::string& s, size_t at) { return le32(reinterpret_cast<const uint8_t*>(s.data() + at)); }

void putBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

// Puts image codes on a scale that onVideo() can measure distance on: 3 is lowest, 9 is in the
// middle, and any other code is highest.
unsigned typeOfCode(unsigned code) { return code == 3 ? 0 : code == 9 ? 1 : 2; }

// Builds an RTCP APP packet (type 204). The number of entries is one byte, so at most 255 can be
// named. The length field counts 32-bit words minus one: 5 entries make 18 bytes, padded to 20, so
// the field is 4.
std::string flowControlPacket(const std::vector<uint8_t>& entries) {
    std::string packet = {char(0x82), char(204), 0, 0, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', char(entries.size())};
    packet.append(entries.begin(), entries.end());
    while (packet.size() % 4 != 0) packet.push_back(0);
    packet[3] = char(packet.size() / 4 - 1);
    return packet;
}

}  // namespace

// Protects a datagram for one receiver and appends it to sends. Needs m_lock held; the caller
// transmits after releasing it. A packet that can't be protected is left out without an error, so
// inject() looks at whether sends is empty.
void LoopbackMediaBridge::queueTo(int path, const std::string& target, std::string datagram, Sends& sends) {
    if (!m_srtp.empty()) {
        auto party = m_partyOf.find(std::to_string(path) + target);
        // A receiver that sends nothing on this path (a receive-only client's RTP) is known by its other one.
        for (auto it = m_video.begin(); party == m_partyOf.end() && it != m_video.end(); ++it)
            if (it->second->address[path] == target && !it->second->address[1 - path].empty())
                party = m_partyOf.find(std::to_string(1 - path) + it->second->address[1 - path]);
        // With several calls' keys, guessing would produce a packet the receiver can't open. With
        // a single set there is only one choice, so it is used even for an unbound address.
        if (party == m_partyOf.end() && m_srtp.size() > 1) return;
        Srtp* to = party == m_partyOf.end() ? m_srtp.front().get() : m_srtp[party->second].get();
        const size_t plain = datagram.size();
        datagram.resize(plain + SRTP_MAX_TRAILER_LEN);
        int length = int(plain);
        if ((path == 1 ? srtp_protect_rtcp(to->out, datagram.data(), &length)
                       : to->protect(datagram.data(), &length)) != srtp_err_status_ok)
            return;
        datagram.resize(size_t(length));
    }
    ++m_sent[path];
    sends.push_back({path, target, std::move(datagram)});
}

// Creates the party on first use. m_videoOrder grows together with m_video, so each id in the
// order has an entry in the map, and the order of first appearance decides who fills the unlocked
// slots.
LoopbackMediaBridge::VideoParty& LoopbackMediaBridge::videoParty(uint32_t sessionId) {
    auto& party = m_video[sessionId];
    if (!party) {
        party = std::make_unique<VideoParty>();
        party->sessionId = sessionId;
        m_videoOrder.push_back(sessionId);
        for (const SlotNumbering& kept : m_keptNumbering)
            if (kept.receiver == sessionId) {
                // Restores source and numbering together. With both in place, the first packet
                // from the same source counts as a continuation and keeps its offset; with a
                // different source it gets a new offset counted on from the kept number.
                party->forwarding[kept.slot] = {kept.presenter, kept.imageCode};
                party->numbering[kept.slot] = {kept.offset, kept.last};
            }
    }
    return *party;
}

std::vector<LoopbackMediaBridge::SlotNumbering> LoopbackMediaBridge::slotNumbering() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<SlotNumbering> out;
    for (const auto& [sessionId, party] : m_video)
        for (const auto& [slot, source] : party->forwarding) {
            const auto numbering = party->numbering.find(slot);
            if (numbering == party->numbering.end()) continue;
            out.push_back(
                {sessionId, slot, source.first, source.second, numbering->second.offset, numbering->second.last});
        }
    return out;
}

void LoopbackMediaBridge::keepSlotNumbering(const std::vector<SlotNumbering>& numbering) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_keptNumbering = numbering;
    for (const SlotNumbering& kept : numbering) {
        const auto party = m_video.find(kept.receiver);
        // A slot that is already forwarding has moved past the kept numbers, and going back would
        // make its receiver reject packets as old.
        if (party == m_video.end() || party->second->forwarding.count(kept.slot)) continue;
        party->second->forwarding[kept.slot] = {kept.presenter, kept.imageCode};
        party->second->numbering[kept.slot] = {kept.offset, kept.last};
    }
}

// Forwards one video packet to each receiver that has a slot for it. A packet is used where its
// sender is the one chosen for the slot and its layer is the best match for the size asked for.
// Needs m_lock held.
void LoopbackMediaBridge::onVideo(int path, const std::string& plain, const std::string& senderKey, Sends& sends) {
    if (path == 1) return onVideoRtcp(plain, senderKey, sends);
    if (plain.size() < 12 || (uint8_t(plain[0]) >> 6) != 2) return;
    // The SSRC is read least significant byte first: the low 28 bits are the session and the top
    // four the image code. Bytes 34 12 00 30 give 0x30001234, which is session 0x1234 with code 3.
    const uint32_t v = le32At(plain, 8);
    const uint32_t sessionId = v & 0x0FFFFFFF;
    const unsigned code = v >> 28;
    VideoParty& presenter = videoParty(sessionId);
    presenter.address[0] = senderKey;
    // Kept as received, so a key frame request can name the layer with the exact bytes its
    // presenter uses.
    presenter.layers[code] = plain.substr(8, 4);

    for (uint32_t receiverId : m_videoOrder) {
        VideoParty& receiver = *m_video[receiverId];
        if (receiverId == sessionId || !receiver.configured) continue;
        // A receiver that sends no RTP has not shown its address here, so it is looked up from its
        // RTCP address.
        if (receiver.address[0].empty()) receiver.address[0] = rtpAddressOf(receiver.address[1]);
        if (receiver.address[0].empty()) continue;
        // Unlocked slots take the other senders in order, skipping the sessions some slot is locked to.
        std::vector<uint32_t> free;
        for (uint32_t other : m_videoOrder) {
            if (other == receiverId) continue;
            bool locked = false;
            for (const VideoSlot& s : receiver.client.slots) locked = locked || s.lockedSession == other;
            if (!locked) free.push_back(other);
        }
        // Advances for each unlocked slot in use, even when the packet at hand is from someone
        // else, so the outcome is the same for each sender's packets. With senders A, B, C and the
        // middle one of three slots locked to B, the slots get A, B and C.
        size_t nextFree = 0;
        for (unsigned j = 0; j < receiver.client.slots.size(); ++j) {
            const VideoSlot& wanted = receiver.client.slots[j];
            // An unused slot's entry is all zero. A used one may still carry SSRC 0 (slot 0 of a session id
            // below 256), but then asks for an image size.
            if (wanted.ssrc == 0 && wanted.imageCode == 0 && wanted.lockedSession == 0) continue;
            uint32_t chosen = wanted.lockedSession;
            if (!chosen) chosen = nextFree < free.size() ? free[nextFree++] : 0;
            if (chosen != sessionId) continue;
            // The layer asked for, or the one nearest to it.
            unsigned best = 0;
            int distance = 99;
            const int type = wanted.imageCode ? int(typeOfCode(wanted.imageCode)) : 0;
            for (const auto& layer : presenter.layers) {
                // Counts double per step, plus one for a layer smaller than wanted, so a larger
                // layer wins at equal distance. If the middle type is wanted and only the lowest
                // and highest exist, they score 3 and 2, and the highest is taken. On equal scores
                // the lower code stays.
                const int d = std::abs(int(typeOfCode(layer.first)) - type) * 2 + (int(typeOfCode(layer.first)) < type);
                if (d < distance) {
                    distance = d;
                    best = layer.first;
                }
            }
            // The other layers of the chosen presenter are dropped for this slot. A better layer
            // takes over with its first packet, because the choice is made again for each one.
            if (best != code) continue;
            const uint16_t sequence = uint16_t(uint8_t(plain[2]) << 8 | uint8_t(plain[3]));
            const auto previous = receiver.forwarding.find(j);
            const bool first = previous == receiver.forwarding.end();
            auto& numbering = receiver.numbering[j];
            if (!first && previous->second != std::make_pair(sessionId, code)) {
                // Makes the new source continue the old numbers. If 500 was sent last and the new
                // source is at 9000, the offset is 501 - 9000 = 57037 modulo 65536, and 9000 +
                // 57037 wraps to 501. A slot's first source has offset 0 and keeps its own
                // numbers.
                numbering.offset = uint16_t(numbering.last + 1 - sequence);
                // The new source's pictures build on frames this receiver never had: it starts from a key frame.
                if (!presenter.address[1].empty()) {
                    // An empty receiver report of 8 bytes followed by a picture-loss indication of
                    // 12. Byte 16 is the media SSRC, filled in on the next step.
                    std::string pli = {char(0x80), char(201), 0, 1, 0, 0, 0, 0, char(0x81), char(206),
                                       0,          2,         0, 0, 0, 0, 0, 0, 0,          0};
                    pli.replace(16, 4, presenter.layers[code]);
                    ++m_pliSent;
                    queueTo(1, presenter.address[1], std::move(pli), sends);
                }
            }
            receiver.forwarding[j] = {sessionId, code};
            const uint16_t out = uint16_t(sequence + numbering.offset);
            // The signed 16-bit difference moves last forward only, also across the wrap: from
            // 65535 to 0 is +1. A late packet gives a negative difference and leaves it, or the
            // next source would reuse numbers already sent.
            if (first || int16_t(uint16_t(out - numbering.last)) > 0) numbering.last = out;
            std::string rtp = plain;
            rtp[2] = char(out >> 8);
            rtp[3] = char(out);
            const uint32_t tag = ((receiverId >> 8) & 0xFF) ^ (m_wrongTag.load() ? 0x5A : 0);
            // Slot in the top byte, then the second byte of the receiver's id, then the low half
            // of the presenter's. Slot 1, receiver 0x1234 and presenter 0x5678 give 0x01125678.
            // onVideoRtcp() reads the slot back out of the top byte.
            const uint32_t ssrc = j << 24 | tag << 16 | (sessionId & 0xFFFF);
            putBe32(rtp, 8, ssrc);
            // The kit's own packets carry no contributing sources; a presenter's list is replaced.
            rtp[0] = char(uint8_t(rtp[0]) & 0xF0);
            if (plain.size() >= 12 + 4 * size_t(uint8_t(plain[0]) & 0x0F))
                rtp.erase(12, 4 * size_t(uint8_t(plain[0]) & 0x0F));
            addContributingSource(rtp, sessionId | (presenter.black ? 0x80000000u : 0));
            const auto key = std::make_pair(ssrc, out);
            // Stored unencrypted and before the drop rule is asked, so a packet dropped on purpose
            // can still be had by NACK. A repeated packet is not listed twice, which keeps the
            // order list in step with the map.
            if (receiver.history.emplace(key, rtp).second) receiver.historyOrder.push_back(key);
            while (receiver.historyOrder.size() > kHistory) {
                receiver.history.erase(receiver.historyOrder.front());
                receiver.historyOrder.erase(receiver.historyOrder.begin());
            }
            ++m_forwarded;
            if (m_dropRule && m_dropRule(receiverId, rtp)) continue;
            queueTo(0, receiver.address[0], std::move(rtp), sends);
        }
    }
}

// Finds where to send RTP for a party known only by its RTCP address. The identity shared by its
// pings comes first. Empty means the address is not known yet, and callers then send nothing.
std::string LoopbackMediaBridge::rtpAddressOf(const std::string& rtcpAddress) const {
    const auto identity = m_pingIdentity[1].find(rtcpAddress);
    if (identity != m_pingIdentity[1].end()) {
        const auto rtp = m_pingAddress[0].find(identity->second);
        if (rtp != m_pingAddress[0].end()) return rtp->second;
    }
    // Otherwise the port below, when something came from it.
    if (rtcpAddress.size() != sizeof(sockaddr_in)) return std::string();
    sockaddr_in address;
    std::memcpy(&address, rtcpAddress.data(), sizeof(address));
    address.sin_port = htons(uint16_t(ntohs(address.sin_port) - 1));
    const std::string below(reinterpret_cast<const char*>(&address), sizeof(address));
    // The guess counts only if that address is a current sender on the RTP path.
    return m_senderPlace[0].count(below) ? below : std::string();
}

// Walks a compound RTCP packet part by part. A receiver report can identify the sender, and the
// parts after it in the same packet are then applied to that party. Needs m_lock held.
void LoopbackMediaBridge::onVideoRtcp(const std::string& plain, const std::string& senderKey, Sends& sends) {
    if (plain.size() < 8) return;
    VideoParty* party = nullptr;
    for (auto& [id, p] : m_video)
        if (p->address[1] == senderKey) party = p.get();
    for (size_t at = 0; at + 8 <= plain.size();) {
        const uint8_t first = uint8_t(plain[at]);
        const uint8_t type = uint8_t(plain[at + 1]);
        // The length field counts 32-bit words minus one, so a field of 1 means 8 bytes. The
        // result is at least 4, so the loop moves forward each time.
        const size_t size = (size_t(uint8_t(plain[at + 2]) << 8 | uint8_t(plain[at + 3])) + 1) * 4;
        // A bad version or a length past the end stops the walk, since the next part can't be
        // located. Parts already handled keep their effect.
        if ((first >> 6) != 2 || at + size > plain.size()) return;
        const unsigned count = first & 0x1F;
        // An empty receiver report names its sender: the session id least significant byte first.
        if (type == 201 && size == 8 && !party) {
            const uint32_t sessionId = le32At(plain, at + 4) & 0x0FFFFFFF;
            VideoParty& slot = videoParty(sessionId);
            // RTCP from another address: the session set its video up again on new sockets, and its RTP address
            // is found again from them.
            if (slot.address[1] != senderKey) slot.address[0].clear();
            slot.address[1] = senderKey;
            party = &slot;
        }
        if (type == 204 && count == 1 && size >= 32 && plain.compare(at + 8, 4, "ZORN") == 0 && party) {
            const unsigned n = uint8_t(plain[at + 15]);
            // All the entries announced must fit in this part before any is read, so a wrong count
            // changes nothing.
            if (size >= 32 + 8 * size_t(n)) {
                const auto locks = [](const VideoClient& client) {
                    std::vector<uint32_t> out;
                    for (const VideoSlot& s : client.slots)
                        if (s.lockedSession != 0) out.push_back(s.lockedSession);
                    return out;
                };
                // Taken before the slots are replaced, so that the hook hears only of changes in
                // the locks and not of each repeated message.
                const std::vector<uint32_t> before = locks(party->client);
                party->client.sessionId = party->sessionId;
                party->client.streams = uint8_t(plain[at + 14]) & 0x0F;
                party->client.revision = le32At(plain, at + 16);
                party->client.slots.clear();
                for (unsigned j = 0; j < n; ++j) {
                    const size_t entry = at + 32 + 8 * size_t(j);
                    const uint32_t request = le32At(plain, entry + 4);
                    // The second word holds the image code in its top four bits and the locked
                    // session below: 0x90000012 asks for code 9 from session 0x12. A session of 0
                    // leaves the slot unlocked.
                    party->client.slots.push_back({le32At(plain, entry), request >> 28, request & 0x0FFFFFFF});
                }
                if (m_lockHook && before != locks(party->client)) m_lockNews.push_back(party->client);
                // Sent once, with the party's first slot message. configured is set right after,
                // so later messages don't repeat it.
                if (!party->configured && m_flowOnJoin) queueTo(1, senderKey, flowControlPacket(*m_flowOnJoin), sends);
                party->configured = true;
            }
        }
        // A receiver's picture-loss indication goes on to the presenter of the slot named.
        if (type == 206 && count == 1 && size == 12 && party) {
            const uint32_t media = be32(plain, at + 8);
            const auto forwarding = party->forwarding.find(media >> 24);
            if (forwarding != party->forwarding.end()) {
                VideoParty* presenter =
                    m_video.count(forwarding->second.first) ? m_video[forwarding->second.first].get() : nullptr;
                // Without the presenter's RTCP address or the layer's SSRC bytes there is nowhere
                // to send the request or nothing to name in it.
                if (presenter && !presenter->address[1].empty() && presenter->layers.count(forwarding->second.second)) {
                    std::string pli = {char(0x80), char(201), 0, 1, 0, 0, 0, 0, char(0x81), char(206),
                                       0,          2,         0, 0, 0, 0, 0, 0, 0,          0};
                    pli.replace(16, 4, presenter->layers[forwarding->second.second]);
                    ++m_pliSent;
                    queueTo(1, presenter->address[1], std::move(pli), sends);
                }
            }
        }
        // Generic NACK: packet id and bitmask of the following lost packets, answered from the history.
        if (type == 205 && count == 1 && size >= 16 && party) {
            const uint32_t media = be32(plain, at + 8);
            for (size_t fci = at + 12; fci + 4 <= at + size; fci += 4) {
                const uint16_t id = uint16_t(uint8_t(plain[fci]) << 8 | uint8_t(plain[fci + 1]));
                const uint16_t mask = uint16_t(uint8_t(plain[fci + 2]) << 8 | uint8_t(plain[fci + 3]));
                // Bit 0 stands for the packet id itself, and bit k for id + k when mask bit k - 1
                // is set. Id 100 with mask 5 asks for 100, 101 and 103. The sum is cut to 16 bits,
                // so it wraps as the sequence numbers do.
                for (unsigned bit = 0; bit <= 16; ++bit) {
                    if (bit && !(mask & (1u << (bit - 1)))) continue;
                    const auto sent = party->history.find({media, uint16_t(id + bit)});
                    if (sent == party->history.end() || party->address[0].empty()) continue;
                    ++m_resent;
                    // The stored plain packet is protected again under its old number. The drop
                    // rule is not asked this time.
                    queueTo(0, party->address[0], sent->second, sends);
                }
            }
        }
        at += size;
    }
}

void LoopbackMediaBridge::setFlowControlOnJoin(std::vector<uint8_t> entries) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_flowOnJoin = std::move(entries);
}

bool LoopbackMediaBridge::sendFlowControl(uint32_t sessionId, const std::vector<uint8_t>& entries) {
    // Returns false when the session is unknown or has no RTCP address yet.
    return inject(sessionId, true, flowControlPacket(entries));
}

// Sends given bytes to a video client from the calling thread. True means there was an address to
// send to, not that anything arrived.
bool LoopbackMediaBridge::inject(uint32_t sessionId, bool rtcp, const std::string& bytes) {
    const int path = rtcp ? 1 : 0;
    Sends sends;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto party = m_video.find(sessionId);
        if (party == m_video.end()) return false;
        if (party->second->address[0].empty()) party->second->address[0] = rtpAddressOf(party->second->address[1]);
        if (party->second->address[path].empty()) return false;
        const std::string& target = party->second->address[path];
        // Bytes too short for an RTP or RTCP header can't be protected, so they go out as they
        // are. The same happens below when libsrtp refuses them, which lets malformed packets
        // reach the client.
        if (m_srtp.empty() || bytes.size() < size_t(rtcp ? 8 : 12)) {
            sends.push_back({path, target, bytes});
        } else {
            queueTo(path, target, bytes, sends);
            if (sends.empty()) sends.push_back({path, target, bytes});
        }
    }
    for (const Send& send : sends)
        ::sendto(m_fd[send.path], send.datagram.data(), send.datagram.size(), 0,
                 reinterpret_cast<const sockaddr*>(send.target.data()), socklen_t(send.target.size()));
    return true;
}

// The rule runs inside onVideo() with m_lock held. It must not call a bridge method that takes the
// lock, or the bridge's thread deadlocks.
void LoopbackMediaBridge::setDropRule(std::function<bool(uint32_t, const std::string&)> rule) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dropRule = std::move(rule);
}

// Called on the bridge's thread after the lock is released, so unlike the drop rule it may use the
// bridge's methods.
void LoopbackMediaBridge::setLockHook(std::function<void(const VideoClient&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lockHook = std::move(hook);
}

void LoopbackMediaBridge::setBlackScreen(uint32_t sessionId, bool black) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Creates the party if it is new. The session then also takes its turn in the order that fills
    // unlocked slots, even before it has sent anything.
    videoParty(sessionId).black = black;
}

std::vector<LoopbackMediaBridge::VideoClient> LoopbackMediaBridge::videoClients() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<VideoClient> out;
    for (uint32_t id : m_videoOrder) {
        // Parties that have only presented so far have no slot message to show and are left out.
        const VideoParty& party = *m_video.at(id);
        if (party.configured) out.push_back(party.client);
    }
    return out;
}

size_t LoopbackMediaBridge::forwardedCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_forwarded;
}

size_t LoopbackMediaBridge::keyFrameRequestsSent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pliSent;
}

size_t LoopbackMediaBridge::retransmissions() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_resent;
}

// --- RtpGateway -------------------------------------------------------------------------------------------------

RtpGateway::RtpGateway(Options options) : m_options(std::move(options)) {
    FakeWsServer::Options ws;
    ws.tls = m_options.tls;
    m_server = std::make_unique<FakeWsServer>(ws);
    m_ws = m_server.get();
    m_server->setFrameHook([this](const WsFrame& frame) { onFrame(frame); });
    m_thread = std::thread([this] { relay(); });
}

// relay() uses the server and the sockets, so it is joined first. The server goes next, since its
// frames reach onFrame(), which writes to the sockets. They are closed last.
RtpGateway::~RtpGateway() {
    m_stop.store(true);
    m_thread.join();
    m_server.reset();
    for (int fd : m_fd)
        if (fd >= 0) ::close(fd);
}

std::vector<std::string> RtpGateway::commands() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_commands;
}

size_t RtpGateway::framesOf(uint8_t opcode) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames[opcode & 15];
}

// Text frames are commands. Opcodes 3 and 4 carry RTP and RTCP, and what arrives before a SETDST
// has opened the sockets is dropped.
void RtpGateway::onFrame(const WsFrame& frame) {
    std::unique_lock<std::mutex> guard(m_lock);
    ++m_frames[frame.opcode & 15];
    if (frame.opcode == 1) {
        m_commands.push_back(frame.payload);
        if (frame.payload.rfind("SETDST ", 0) != 0) return;
        const std::string target = frame.payload.substr(7);
        // The last colon splits off the port. The host part is not used, since the sockets connect
        // to loopback whatever it says.
        const size_t colon = target.rfind(':');
        if (colon == std::string::npos) return;
        uint16_t port = uint16_t(std::atoi(target.c_str() + colon + 1));
        if (m_options.relayPort) port = m_options.relayPort;
        // Tells relay() that the descriptors it is polling are out of date.
        ++m_generation;
        for (int path = 0; path < 2; ++path) {
            if (m_fd[path] >= 0) ::close(m_fd[path]);
            m_fd[path] = udpSocket(0);
            sockaddr_in bridge{};
            bridge.sin_family = AF_INET;
            bridge.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // RTCP goes to the port above. Connecting lets onFrame() send without an address and
            // limits what is received to the bridge's replies.
            bridge.sin_port = htons(uint16_t(port + path));
            ::connect(m_fd[path], reinterpret_cast<sockaddr*>(&bridge), sizeof(bridge));
        }
        // The answer is sent without the lock, so relay() and the counters are not held up by the
        // WebSocket.
        guard.unlock();
        if (!m_options.answer.empty()) m_ws->sendText(m_options.answer);
        return;
    }
    if (frame.opcode == 3 || frame.opcode == 4) {
        const int fd = m_fd[frame.opcode - 3];
        if (fd >= 0) ::send(fd, frame.payload.data(), frame.payload.size(), 0);
    }
}

// Passes datagrams from the bridge to the client. Descriptors and generation are copied together
// under the lock, so that poll can wait without holding it.
void RtpGateway::relay() {
    while (!m_stop.load()) {
        pollfd fds[2];
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            fds[0] = {m_fd[0], POLLIN, 0};
            fds[1] = {m_fd[1], POLLIN, 0};
            generation = m_generation;
        }
        if (fds[0].fd < 0) {
            ::poll(nullptr, 0, 20);
            continue;
        }
        if (::poll(fds, 2, 20) <= 0) continue;
        for (int path = 0; path < 2; ++path) {
            if (!(fds[path].revents & POLLIN)) continue;
            char buffer[65536];
            ssize_t n = 0;
            {
                // SETDST may have closed the polled socket meanwhile and its number been reused.
                std::lock_guard<std::mutex> guard(m_lock);
                if (generation != m_generation) break;
                // Must not block, because m_lock is held here and onFrame() would wait with it.
                // The datagram poll reported may already be gone.
                n = ::recv(fds[path].fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            }
            if (n <= 0) continue;
            // Outside the inner scope, so the frame is sent with the lock released. Opcode 3 is
            // RTP and 4 is RTCP, the same numbers onFrame() takes in.
            if (FakeWsServer* server = m_server.get())
                server->sendFrame(uint8_t(3 + path), std::string(buffer, size_t(n)));
        }
    }
}

// --- StunLikeServer ---------------------------------------------------------------------------------------------

StunLikeServer::StunLikeServer() {
    // Any free port will do, because the choice is read back and kept in m_port.
    m_fd = udpSocket(0);
    if (m_fd < 0) throw std::runtime_error("StunLikeServer: socket failed");
    m_port = localPort(m_fd);
    m_thread = std::thread([this] { run(); });
}

StunLikeServer::~StunLikeServer() {
    // Stop and join come before the close, since run() reads from the socket until its next poll
    // timeout.
    m_stop.store(true);
    m_thread.join();
    ::close(m_fd);
}

// Answers a 36-byte request with a copy in which the address and port fields are filled in.
// Anything else is ignored without a reply, while a matching request is counted even when the
// server is set to stay silent.
void StunLikeServer::run() {
    while (!m_stop.load()) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n != 36 || le32(buffer) != 0 || le32(buffer + 4) != 2) continue;
        ++m_requests;
        const Answer answer = m_answer.load();
        if (answer == Answer::Silent) continue;
        uint8_t out[36];
        std::memcpy(out, buffer, 36);
        putLe32(out + 12, ntohl(from.sin_addr.s_addr));
        // Zero means the real source port. Any other value is reported in its place, as if the
        // client's port had been translated.
        const uint16_t reported = m_reportedPort.load();
        putLe32(out + 16, reported ? reported : ntohs(from.sin_port));
        putLe32(out + 32, answer == Answer::NonZeroLast ? 1 : 0);
        // One more than the value the request carried, so a client comparing the two finds that
        // they differ.
        if (answer == Answer::WrongKey) putLe32(out + 24, le32(out + 24) + 1);
        ::sendto(m_fd, out, sizeof(out), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

}  // namespace cvn::testing
