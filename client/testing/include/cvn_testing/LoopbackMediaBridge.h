#pragma once

#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// A conference media bridge on 127.0.0.1: RTP on port() and RTCP on port() + 1. Every ping (first word 0, 16, 40,
// 44, 52 or 80 bytes) is answered with the 44-byte echo: the ping's first 24 bytes, then this path's counters
// (received, send failures, sent, receive failures, lost). Media is echoed to its sender or relayed to the other
// senders of the path; with keys it is unprotected with its sender's client key and sent on re-protected with the
// receiver's bridge key, under the receiver's bridge SSRC plus the source's place among the path's senders (so
// the first sender's stream carries the bridge SSRC itself). A relayed RTP packet whose sender is bound to the keys
// of a call with a session id names that sender as a contributing source, as a conference bridge does: the session
// id in the upper 28 bits, its level in the lowest 4. The level is metered from the voice the packet carries when
// the payload type's encoding is known (setAudioFormat): a packet of silence names nobody, and a level that holds
// is marked one step lower on every fifth packet, since a client takes a mark that repeats the one before for no
// news; of a payload it cannot decode the bridge marks kSpeakingLevel. The RTP of a muted session is not passed on,
// and a held session neither sends nor receives RTP.
//
// In Video mode the bridge serves video calls instead. A sender's RTP SSRC, read least significant byte first,
// holds its session id in the low 28 bits and the layer's image code in the top four. A receiver's client
// configuration (the "ZORN" application packet after an empty receiver report) names its slots, each with the
// image code wanted and the session it is locked to. Each slot gets one presenter: the locked session, or else the
// next other sender in order of appearance; of that presenter the layer asked for (or the nearest it sends) is
// forwarded under SSRC slot << 24 | tag << 16 | the presenter's low 16 session bits, the tag being bits 8-15 of the
// receiver's session id, with the presenter as first contributing source (bit 31: black screen). A slot's stream
// is numbered on without a break when another layer or presenter fills it, and that source is asked for a key frame.
// A receiver's picture-loss indication reaches the slot's presenter; its NACKs are answered from what it was sent.
//
// With setPlayEvents, the Relay bridge stands between phones that play only voice: a sender's telephone events
// (RFC 4733) reach the others as the keys' dual tones (ITU-T Q.23) at the event's level, in the sender's voice
// encoding, one voice packet in the place of each event packet (its sequence number, its share of the event's
// time); the end's repetitions carry no new time and go no further.
class LoopbackMediaBridge {
public:
    enum class Mode { Echo, Relay, Video };
    struct VideoSlot {
        uint32_t ssrc = 0;
        unsigned imageCode = 0;
        uint32_t lockedSession = 0;
    };
    struct VideoClient {
        uint32_t sessionId = 0;
        unsigned streams = 0;  // Transmitted streams, as the configuration announces them.
        uint32_t revision = 0;
        std::vector<VideoSlot> slots;  // Unused slots keep their place, all zero.
    };
    struct Packet {
        bool rtcp = false;
        std::string bytes;  // As received.
        std::string plain;  // Unprotected, when keys are set and the packet passed.
        uint16_t fromPort = 0;
    };
    struct Ping {
        bool rtcp = false;
        std::string bytes;
        uint16_t fromPort = 0;
    };
    // An RFC 4733 telephone event.
    struct Event {
        uint8_t event = 0;
        bool end = false;
        uint8_t volume = 0;
        uint16_t duration = 0;
    };

    LoopbackMediaBridge();
    // On the port (and the next) while both are free, as a restarted service's bridge its calls keep; else as above.
    explicit LoopbackMediaBridge(uint16_t port);
    ~LoopbackMediaBridge();
    LoopbackMediaBridge(const LoopbackMediaBridge&) = delete;
    LoopbackMediaBridge& operator=(const LoopbackMediaBridge&) = delete;

    uint16_t port() const { return m_port; }

    void setMode(Mode mode);
    // 30-byte master keys (key and salt): what the client protects with, and what the bridge protects with.
    // Replaces every key pair given before.
    // sessionId: the caller's session in the conference (0: its packets are relayed unmarked).
    void setKeys(const std::string& clientKey, const std::string& bridgeKey, uint32_t bridgeSsrc,
                 uint32_t sessionId = 0);
    // The keys of one more call; a sender is bound to the pair whose client key opens its packets, and what
    // the bridge sends to it is protected with that pair's bridge key. Nothing when the client key is known.
    void addKeys(const std::string& clientKey, const std::string& bridgeKey, uint32_t bridgeSsrc,
                 uint32_t sessionId = 0);
    size_t keyCount() const;
    // How often a stream's 16-bit sequence has wrapped, each way, per call. Both ends of an SRTP stream count the
    // wraps themselves; a restarted bridge that took up a call's keys again would count from 0 and open nothing of a
    // stream that had wrapped, nor protect anything its receiver could open. Any thread.
    struct Rollover {
        uint32_t sessionId = 0;
        bool outbound = false;  // what the bridge sends, else what it receives
        uint32_t ssrc = 0;
        uint32_t count = 0;
        bool operator==(const Rollover&) const = default;
    };
    // The streams that have wrapped.
    std::vector<Rollover> rollovers() const;
    // The counts a call's streams go on from, once its keys are given (now, for keys already given).
    void keepRollovers(const std::vector<Rollover>& rollovers);
    // What a receiver's video slot carried last (the presenter and layer) and how its numbers were moved: a
    // restarted bridge that numbered from the source's own numbers again would send numbers the receiver has had,
    // which its replay window drops. Any thread.
    struct SlotNumbering {
        uint32_t receiver = 0;
        unsigned slot = 0;
        uint32_t presenter = 0;
        unsigned imageCode = 0;
        uint16_t offset = 0;
        uint16_t last = 0;
        bool operator==(const SlotNumbering&) const = default;
    };
    std::vector<SlotNumbering> slotNumbering() const;
    // The numbering a receiver's slots go on with, once it is seen (now, for a receiver already seen).
    void keepSlotNumbering(const std::vector<SlotNumbering>& numbering);
    // Receives and records, answers nothing.
    void setSilent(bool silent) { m_silent.store(silent); }
    // Off, nothing that arrives is kept (media, pings, events), as for a bridge that runs for long; it still relays
    // and answers. Any thread.
    void setRecording(bool record) { m_record.store(record); }
    // Each path keeps at most `most` senders (256 by default); one quiet for `quiet` (2 minutes) gives its place to
    // the next new sender, and while every place is taken a new sender's datagrams are dropped. Any thread.
    void setSenderBounds(size_t most, std::chrono::milliseconds quiet);
    // Ignores everything that arrives on one path.
    void dropPath(bool rtcp, bool drop);
    // Answers pings with only the first `size` bytes of the echo (16 or 40); 0 restores the full echo.
    void setShortPings(unsigned size) { m_shortPings.store(size); }
    void setTelephoneEventPayloadType(int type) { m_eventPayloadType.store(type); }
    // Relay mode: telephone events of a sender whose voice encoding is known (setAudioFormat) are played to the
    // others as tones instead of passed on.
    void setPlayEvents(bool play);
    // The low and high frequencies (Hz) of a telephone event's key (0-9, 10 "*", 11 "#", 12-15 "A"-"D"); false
    // for an event that is no key.
    static bool keyTones(unsigned event, int& low, int& high);
    // The level a session's relayed packets are marked with (0 to 15), whatever they carry; unset, it is metered.
    void setSpeakerLevel(uint32_t sessionId, unsigned level);
    static constexpr unsigned kSpeakingLevel = 15;
    // The encoding ("PCMU", "PCMA", "G722" or "opus", as an offer's rtpmap names it) of an RTP payload type, which
    // the bridge decodes to meter the voice it relays; another name forgets the type.
    void setAudioFormat(int payloadType, const std::string& encoding);
    // The mark of a decoded frame: 0 below -58 dBov, then one step for each 4 dB, 15 at full scale.
    static unsigned levelOf(const int16_t* samples, size_t count);
    // Relay mode: a session's packets reach only the senders whose sessions are of the same group (a session of
    // none is of the group ""), so that one bridge carries calls that hear nothing of each other.
    void setSessionGroup(uint32_t sessionId, const std::string& group);
    // A muted session's RTP stops at the bridge; its RTCP still passes.
    void setMuted(uint32_t sessionId, bool muted);
    bool isMuted(uint32_t sessionId) const;
    // A held session is cut off both ways: its RTP stops at the bridge and nobody's RTP reaches it; RTCP passes.
    void setHeld(uint32_t sessionId, bool held);
    bool isHeld(uint32_t sessionId) const;
    // Appends a contributing source to an RTP packet's list (RFC 3550: the count in the first byte's low four
    // bits, the words after the fixed 12 bytes, before any header extension); extension and padding bits stay.
    // False, and the packet unchanged, when it is no RTP version 2 header or its list is already full.
    static bool addContributingSource(std::string& rtp, uint32_t csrc);

    // Video mode. The flow-control packet (entry bytes, see sendFlowControl) each client gets with its first client
    // configuration; nothing is sent until set.
    void setFlowControlOnJoin(std::vector<uint8_t> entries);
    // Sends a flow-control packet to a session's RTCP address; false when the session has not configured yet.
    bool sendFlowControl(uint32_t sessionId, const std::vector<uint8_t>& entries);
    // Sends raw bytes to a session (protected with its keys when it has keys and they apply), malformed or not.
    bool inject(uint32_t sessionId, bool rtcp, const std::string& bytes);
    // Forwarded RTP the rule matches (receiver session, plain packet as it would leave) is not sent, but kept for
    // NACKs.
    void setDropRule(std::function<bool(uint32_t receiver, const std::string& rtp)> rule);
    // Forwards with a tag that is not the receiver's.
    void setWrongTag(bool wrong) { m_wrongTag.store(wrong); }
    void setBlackScreen(uint32_t sessionId, bool black);
    std::vector<VideoClient> videoClients() const;
    // Called on the bridge's thread, outside its lock, with a client's configuration whenever the sessions its
    // slots are locked to change (a first configuration that locks nothing is no change).
    void setLockHook(std::function<void(const VideoClient&)> hook);
    // Forwarded RTP, picture-loss indications sent to presenters and retransmissions, so far.
    size_t forwardedCount() const;
    size_t keyFrameRequestsSent() const;
    size_t retransmissions() const;

    std::vector<Packet> media() const;
    std::vector<Ping> pings() const;
    size_t pingCount(bool rtcp) const;
    size_t mediaCount() const;
    std::vector<Event> events() const;
    uint32_t receiveFailures(bool rtcp) const;

private:
    struct Srtp;
    struct Meter;
    struct EventTone;
    // Under m_lock: the voice packet that plays the event packet to the others; empty when nothing goes on.
    std::string playEvent(const std::string& senderKey, const std::string& rtp);
    void run();
    // Under m_lock: the mark for a relayed RTP packet of the sender (0: it names nobody).
    unsigned meter(const std::string& senderKey, const std::string& rtp);
    // Under m_lock: the key pair that opens the packet (filling plain), or null.
    Srtp* unprotect(int path, const std::string& senderKey, Packet& packet);
    void onDatagram(int path, const uint8_t* data, size_t size, const void* from, unsigned fromLength);
    struct VideoParty;
    struct Send {
        int path = 0;  // The socket it leaves from: RTCP goes from the RTCP port, whichever packet caused it.
        std::string target;
        std::string datagram;
    };
    using Sends = std::vector<Send>;
    // Under m_lock.
    void onVideo(int path, const std::string& plain, const std::string& senderKey, Sends& sends);
    void onVideoRtcp(const std::string& plain, const std::string& senderKey, Sends& sends);
    // The RTP address of the transport whose RTCP comes from rtcpAddress; empty when unknown.
    std::string rtpAddressOf(const std::string& rtcpAddress) const;
    // Under m_lock: the video party of the session, made (with its kept numbering) when new.
    VideoParty& videoParty(uint32_t sessionId);
    // Protects for the party's address on the path and queues the datagram.
    void queueTo(int path, const std::string& target, std::string datagram, Sends& sends);

    int m_fd[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_record{true};
    std::atomic<bool> m_drop[2] = {false, false};
    std::atomic<unsigned> m_shortPings{0};
    std::atomic<int> m_eventPayloadType{101};
    mutable std::mutex m_lock;
    Mode m_mode = Mode::Echo;
    std::vector<std::unique_ptr<Srtp>> m_srtp;
    // Counts kept for calls whose keys have not come yet.
    std::vector<Rollover> m_keptRollovers;
    // Path digit and sender address -> index into m_srtp.
    std::map<std::string, size_t> m_partyOf;
    std::map<uint32_t, unsigned> m_levels;
    // Session -> the mark its own voice last took and when: what reaches it is marked with it too, as a mixing
    // bridge names every speaker in what it sends, the listener's own voice among them.
    std::map<uint32_t, std::pair<unsigned, std::chrono::steady_clock::time_point>> m_ownMarks;
    // Sender address -> when another's voice last reached it, when the bridge last told it its own level, and the
    // sequence of those packets.
    struct Quiet {
        std::chrono::steady_clock::time_point heard, told;
        uint16_t seq = 0;
    };
    std::map<std::string, Quiet> m_quiet;
    std::map<int, std::string> m_formats;
    // Sender address -> its decoder and last mark.
    std::map<std::string, std::unique_ptr<Meter>> m_meters;
    bool m_playEvents = false;
    // Sender address -> the payload type of its voice, and the event it is playing.
    std::map<std::string, int> m_voiceTypes;
    std::map<std::string, std::unique_ptr<EventTone>> m_eventTones;
    std::set<uint32_t> m_muted;
    std::set<uint32_t> m_held;
    std::map<uint32_t, std::string> m_groups;
    std::vector<Packet> m_media;
    std::vector<Ping> m_pings;
    std::vector<Event> m_events;
    // Per path: received, sent, receive failures.
    uint32_t m_received[2] = {0, 0};
    uint32_t m_sent[2] = {0, 0};
    uint32_t m_receiveFailed[2] = {0, 0};
    // Per path, the senders (their sockaddr_in) at their places, in order of first appearance: a place whose
    // sender went quiet is empty until a new sender takes it. And each sender's place.
    struct Sender {
        std::string address;
        std::chrono::steady_clock::time_point heard;
    };
    std::vector<Sender> m_senders[2];
    std::map<std::string, size_t> m_senderPlace[2];
    size_t m_maxSenders = 256;
    std::chrono::milliseconds m_senderQuiet{120000};
    // Under m_lock: the sender's place, taken when it is new; false when every place is taken.
    bool placeSender(int path, const std::string& senderKey);
    // Per path: ping identity -> sender address, and back.
    std::map<std::string, std::string> m_pingAddress[2];
    std::map<std::string, std::string> m_pingIdentity[2];
    std::map<uint32_t, std::unique_ptr<VideoParty>> m_video;
    std::vector<uint32_t> m_videoOrder;
    std::vector<SlotNumbering> m_keptNumbering;
    std::optional<std::vector<uint8_t>> m_flowOnJoin;
    std::function<bool(uint32_t, const std::string&)> m_dropRule;
    std::function<void(const VideoClient&)> m_lockHook;
    // Configurations whose locks changed, for the hook once the lock is released.
    std::vector<VideoClient> m_lockNews;
    std::atomic<bool> m_wrongTag{false};
    size_t m_forwarded = 0;
    size_t m_pliSent = 0;
    size_t m_resent = 0;
    std::thread m_thread;
};

// The service's RTP gateway over a FakeWsServer: a client's "SETDST host:port" opens UDP to the bridge (to
// relayPort instead of the named port when set), the gateway answers `answer` (nothing when empty), and frames of
// opcode 3 and 4 go to the bridge's RTP and RTCP ports, what comes back in frames of the same opcodes.
class RtpGateway {
public:
    struct Options {
        std::string answer = "READY";
        uint16_t relayPort = 0;
        std::optional<TestCertificate> tls;
    };

    explicit RtpGateway(Options options);
    ~RtpGateway();
    RtpGateway(const RtpGateway&) = delete;
    RtpGateway& operator=(const RtpGateway&) = delete;

    uint16_t port() const { return m_server->port(); }
    FakeWsServer& server() { return *m_server; }
    // The text frames the clients sent, in order.
    std::vector<std::string> commands() const;
    size_t framesOf(uint8_t opcode) const;
    // Closes the newest connection without a close handshake.
    void dropConnection() { m_server->dropTcp(); }

private:
    void onFrame(const WsFrame& frame);
    void relay();

    const Options m_options;
    mutable std::mutex m_lock;
    std::vector<std::string> m_commands;
    size_t m_frames[16] = {};
    int m_fd[2] = {-1, -1};
    // Bumped whenever SETDST replaces the sockets, so the relay never reads a socket it didn't poll.
    uint64_t m_generation = 0;
    std::atomic<bool> m_stop{false};
    // The server as its own thread reaches it: m_server itself is reset while that thread may still deliver.
    FakeWsServer* m_ws = nullptr;
    std::thread m_thread;
    // Last: its threads stop before the members they use go.
    std::unique_ptr<FakeWsServer> m_server;
};

// The service's STUN-like server: a 36-byte request of type 2 is answered with the sender's IPv4 address (as a
// number) at 12 and its port at 16, the request's words 20 to 31 echoed and 0 at 32.
class StunLikeServer {
public:
    enum class Answer { Normal, WrongKey, NonZeroLast, Silent };

    StunLikeServer();
    ~StunLikeServer();
    StunLikeServer(const StunLikeServer&) = delete;
    StunLikeServer& operator=(const StunLikeServer&) = delete;

    uint16_t port() const { return m_port; }
    void setAnswer(Answer answer) { m_answer.store(answer); }
    // Reports this port instead of the observed one (0: the observed one).
    void setReportedPort(uint16_t port) { m_reportedPort.store(port); }
    size_t requests() const { return m_requests.load(); }

private:
    void run();

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<Answer> m_answer{Answer::Normal};
    std::atomic<uint16_t> m_reportedPort{0};
    std::atomic<size_t> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace cvn::testing
