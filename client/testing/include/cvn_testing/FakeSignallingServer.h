#pragma once

#include "cvn_testing/FakeWsServer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

class LoopbackMediaBridge;

// The signalling service on a FakeWsServer: numbered XML frames with cumulative acks in every frame and
// stand-alone ack documents, as the gateway and the softphone service speak them. As a gateway, a later connection
// to "ws2sip.new" is a new session whose frames are numbered from 1 again; what still comes on the connections
// before it is kept as a document but not taken. It keeps its own counters and
// can skip, repeat or withhold frames. Every document and every command received is kept for the test, unless
// recording is off.
class FakeSignallingServer {
public:
    struct Document {
        enum Kind { Frame, Ack, Other } kind = Other;
        uint32_t id = 0;        // frame id, or lrfId of an ack
        uint32_t ack = 0;       // ack attribute of a frame
        std::string content;    // between the frame tags
        std::string text;       // the whole document
        bool accepted = false;  // a frame of the current session with a new id (or an id 0 frame)
    };

    explicit FakeSignallingServer(FakeWsServer::Options options = {});

    uint16_t port() const { return m_ws.port(); }
    FakeWsServer& ws() { return m_ws; }

    std::vector<Document> documents() const;
    // The command elements of accepted frames, in order of arrival.
    std::vector<std::string> commands() const;
    size_t commandCount() const;
    uint32_t lastInId() const;
    uint32_t lastOutId() const;

    // Answers each accepted client frame with a stand-alone ack.
    void setAckEachFrame(bool on);
    // Called on the serving thread for every command received; may send.
    void setCommandHook(std::function<void(const std::string& command)> hook);
    // Called on the serving thread for every command received, after the gateway has answered it; may send.
    void setAfterCommandHook(std::function<void(const std::string& command)> hook);
    // Off, nothing received or sent is kept (documents, commands, offers, RT lines, frames to repeat), as for a
    // service that runs for long. Any thread, before the first connection.
    void setRecording(bool record);
    // On, the gateway serves one session at a time, as the service's gateway does: a connection to "ws2sip.new"
    // opens a session only while no connection of another session is open, and gets a random session key in its
    // welcome; one that names the session ("ws2sip.<sid>?key=<key>", with or without "&mode=replace") carries it on
    // and replaces the connection before it. Every other connection is closed unheard, and what the gateway sends
    // goes to the session's connection alone. A session is held only by a hello the gateway welcomes: one whose
    // hello is refused ends at once, and one without a welcome by helloDeadline gives way to the next connection.
    // Any thread, before the first connection.
    void setSessionGuard(bool on, std::chrono::milliseconds helloDeadline = std::chrono::seconds(10));
    // With the guard: a connection to "ws2sip.new" opens a session only when the check passes its request line (a
    // gateway whose sessions belong to those it was handed out to); called on the serving thread, without the
    // server's lock. Any thread, before the first connection.
    void setNewSessionCheck(std::function<bool(const std::string& requestLine)> check);
    // What a gateway session is beyond its connection, so that a service restarted under a call can carry it on
    // when the caller's reconnection names it: its key, both frame counters and the media keys of its invitations.
    struct MediaKeys {
        std::string voice;  // the client's 30-byte keys (key and salt) of the offer's voice and video, empty without
        std::string video;
        std::string bridge;  // the bridge's key for them
        bool operator==(const MediaKeys&) const = default;
    };
    struct KeptSession {
        uint32_t key = 0;
        uint32_t lastInId = 0;
        uint32_t lastOutId = 0;
        std::vector<MediaKeys> media;
        bool operator==(const KeptSession&) const = default;
    };
    // With the guard: the session whose hello was welcomed, none before. Any thread.
    std::optional<KeptSession> keptSession() const;
    // With the guard, after serveGateway and before the first connection: the session goes on from where it was
    // kept. The first connection that names it with its key carries it on without a hello (its frames numbered on
    // from the kept counters, its media keys with the bridges again), as a connection naming a session does;
    // `resumed` is called then, on the serving thread. Until then, for as long as a caller's program goes on trying
    // to reconnect (kResumeWindow), the gateway is taken: no new session opens on it.
    void resumeSession(const KeptSession& session, std::function<void()> resumed = nullptr);
    static constexpr std::chrono::milliseconds kResumeWindow{52000};

    // Whether a caller holds the gateway: with the guard, a session whose connection is open and that was welcomed
    // or is still within its deadline; without it, any open connection. Any thread.
    bool sessionTaken();

    // The gateway's side of calls, answered by the server itself: a hello gets the welcome; an invitation gets a
    // 180 first (the first invitation only, when ringing), then a 200 whose description points at the bridge
    // (127.0.0.1 and its port) and whose crypto line answers the offer's 80-bit suite with a key of the bridge's,
    // both keys going to the bridge; an offer on hold is answered on hold; every RT line with a request id gets
    // "RESPONSE <id> <rtCode>" (none when rtCode is empty).
    struct GatewayOptions {
        uint32_t sid = 1001;
        uint32_t key = 2002;
        std::string sbcURL;
        std::string gwURL;
        uint32_t version = 65545;
        bool ringing = true;
        std::string rtCode = "0";
        uint32_t connectionId = 77;
        // The bridge sends to a call's client under this SSRC (plus the source's place among the senders).
        uint32_t bridgeSsrc = 0x0B0B0000;
        // When set, a screen-sharing offer is answered with this port on 127.0.0.1 (a data-protocol server).
        uint16_t screenSharingPort = 0;
        // When set, a video offer is answered with this bridge's port (it must outlive the server); otherwise
        // video is refused.
        LoopbackMediaBridge* videoBridge = nullptr;
        // When set, a hello it refuses is not answered.
        std::function<bool(const std::string& hello)> admitHello;
        // When set, the 200 of the first invitation is kept back until releaseHeld.
        bool holdAnswer = false;
    };
    // The bridge must outlive the server; null answers with port 9 and hands no keys anywhere.
    void serveGateway(LoopbackMediaBridge* bridge, GatewayOptions options);
    // The next `count` invitations are answered 491 (a request in conflict) instead of 180 and 200.
    void conflictNextInvites(unsigned count);
    // Called on the serving thread with the description of each 200 the gateway gives; the description it returns
    // is sent instead (a gateway that answers wrongly). Null sends the gateway's own.
    void setAnswerRewrite(std::function<std::string(const std::string& answer)> rewrite);
    // Puts the callers of two gateways in one conference, known to each other by their gateway's sid: the
    // peer-to-peer reports of one ("P2P-INFO <n> <media> <info>", "P2P-ICE <n> <media> <candidate>") reach the
    // other as "NOTIFY-P2P-INFO <sid> <media> <info>" and "NOTIFY-P2P-ICE <sid> <media> <candidate>".
    // The conference's orders (P2P-PROBE, P2P-START, P2P-STOP, P2P-CLOSE) are the test's to send. Both servers
    // must outlive the calls.
    static void joinConference(FakeSignallingServer& first, FakeSignallingServer& second);
    // The state last reported by "P2P-STATUS <n> <media> <state>" for the media ("audio", "video"); empty before.
    std::string p2pState(const std::string& media) const;
    // The session descriptions of the invitations answered so far, decoded, in order.
    std::vector<std::string> offers() const;
    // The RT lines the clients sent, in order.
    std::vector<std::string> rtLines() const;
    // The answer the server gives an offer (public so that tests can read it without a connection).
    // videoPort 0 refuses video; videoClientKey receives the video section's client key.
    static std::string answerFor(const std::string& offer, uint16_t bridgePort, uint32_t connectionId,
                                 const std::string& bridgeKey, std::string* clientKey, uint16_t screenSharingPort = 0,
                                 uint16_t videoPort = 0, std::string* videoClientKey = nullptr);
    static std::string decode(const std::string& text);

    // A numbered frame with the next id and ack = lastInId; returns its id. With hold the frame is kept back
    // until releaseHeld.
    uint32_t sendFrame(const std::string& content, bool hold = false);
    // Uses up the next id without sending it: the client sees a gap.
    uint32_t skipId();
    // Sends an earlier frame again, as first written.
    void repeatFrame(uint32_t id);
    void releaseHeld();
    // A frame with explicit id and ack.
    void sendFrameAs(uint32_t id, uint32_t ack, const std::string& content);
    void sendAck();
    void sendAck(uint32_t lrfId);
    // A document outside any frame.
    void sendDocument(const std::string& document);

    // Splits frame content into its top-level elements.
    static std::vector<std::string> splitElements(const std::string& content);
    // The value of an attribute of the element's start tag (entities left as they are); empty when absent.
    static std::string attribute(const std::string& element, const std::string& name);
    static std::string escape(const std::string& text);
    // "<name a="v" ...>content</name>", or "<name a="v" .../>" without content.
    static std::string element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attrs,
                               const std::string& content = std::string(), bool withEnd = false);

    // The gateway's commands.
    struct Gateway {
        static std::string welcome(uint32_t sid, uint32_t key, const std::string& sbcURL, const std::string& gwURL,
                                   uint32_t version = 65545, const std::string& rtpKey = "",
                                   const std::string& vqr = "", const std::string& stun = "");
        static std::string response(int status, const std::string& sdp);
        static std::string invite(const std::string& sdp);
        static std::string message(const std::string& rtLine);
        static std::string chatmsg(const std::string& fromSID, const std::string& fromName, const std::string& toSID,
                                   const std::string& text, const std::string& meta = "");
        static std::string stoped(const std::string& reason);
        static std::string dtmf(const std::string& event);
        static std::string asn(bool on);
        static std::string redirect(const std::string& url);
        static std::string replaced();
        static std::string vzpresent(bool paused);
    };
    // The softphone service's commands.
    struct Softphone {
        static std::string welcome(const std::string& sid, const std::string& key, const std::string& sbc,
                                   const std::string& confDID, uint32_t ioTimeout, uint32_t sessionWaitTime,
                                   uint32_t version = 1, const std::string& myURL = "");
        static std::string call(uint64_t id, const std::string& status, const std::string& dir,
                                const std::vector<std::pair<std::string, std::string>>& more = {});
        static std::string historyItem(uint64_t id, uint64_t mtime, const std::string& remote, int status);
        static std::string voiceMail(const std::string& id, uint64_t callId, const std::string& url);
        static std::string recording(const std::string& id, uint64_t callId, const std::string& url);
        static std::string sms(const std::string& id, const std::string& remote, const std::string& text,
                               const std::vector<std::string>& media, const std::string& dir = "in");
        static std::string numberLookup(const std::string& id, const std::string& request, const std::string& response,
                                        const std::string& priceJson = "");
    };

private:
    void onFrame(const WsFrame& frame);
    // With the guard: whether the frame's connection belongs to the gateway's session (making it so when it may).
    bool admitConnection(const WsFrame& frame);
    // Under m_lock: whether a kept session still waits for its caller.
    bool resumableLocked() const;
    // Under m_lock: the decision of admitConnection; `resumed` takes the hook of a kept session named now.
    bool admitLocked(int connection, bool isNew, const std::string& line, std::function<void()>& resumed);
    void onGatewayCommand(const std::string& command);

    bool m_gateway = false;
    GatewayOptions m_gatewayOptions;
    LoopbackMediaBridge* m_bridge = nullptr;  // Outlives this server.
    std::vector<std::string> m_offers;
    std::vector<std::string> m_rtLines;
    std::map<std::string, std::string> m_bridgeKeys;  // client key -> the bridge's key for it
    unsigned m_conflicts = 0;
    std::function<std::string(const std::string&)> m_answerRewrite;
    FakeSignallingServer* m_conferencePeer = nullptr;  // Outlives this server's calls.
    std::map<std::string, std::string> m_p2pStates;    // media -> state

    mutable std::mutex m_lock;
    // Held from a frame's numbering to its write, so that frames sent from two threads leave in id order.
    std::mutex m_sendOrder;
    std::vector<Document> m_documents;
    std::vector<std::string> m_commands;
    std::map<uint32_t, std::string> m_sent;
    std::vector<std::string> m_held;
    uint32_t m_lastInId = 0;
    uint32_t m_lastOutId = 0;
    int m_connection = 0;         // the newest connection a frame came on
    int m_sessionConnection = 0;  // the connection that opened the current gateway session
    bool m_record = true;
    bool m_answeredOne = false;  // an invitation was answered (the first one rings)
    bool m_guard = false;
    uint32_t m_sessionKey = 0;  // with the guard: the current session's key
    std::chrono::milliseconds m_helloDeadline{10000};
    std::function<bool(const std::string&)> m_newSessionCheck;
    std::chrono::steady_clock::time_point m_sessionSince;  // with the guard: when the session's connection took it
    bool m_sessionWelcomed = false;                        // with the guard: its hello was welcomed
    bool m_sessionResumable = false;                       // with the guard: a kept session no connection has named yet
    std::vector<MediaKeys> m_mediaKeys;                    // the session's invitations' keys
    std::function<void()> m_resumedHook;
    bool m_ackEachFrame = false;
    std::function<void(const std::string&)> m_commandHook;
    std::function<void(const std::string&)> m_afterCommandHook;
    FakeWsServer m_ws;  // Last: its threads stop first.
};

}  // namespace cvn::testing
