#pragma once

#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/PeerToPeerRelay.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

class FakeSystemProxyNode;

// A conference bridge behind the fake gateway: it admits a caller whose hello asks for its number, gives the call
// the connection id that the answer carries as its session id, plays the join script once the call is answered
// (each caller's NOTIFY-JOIN with the name its hello gave and, as its calling number, the hello's userNumber, else
// its address (userEmail, or the older hello's fromNumber), else "Anonymous" for a caller that gave a name, and only
// for one that gave nothing "555" and four digits of its id),
// answers every in-call command with RESPONSE, keeps virtual attendees, and ends calls with NOTIFY-TERMINATION and
// the gateway's stop. Every in-call line in either direction is recorded.
//
// Several clients share the conference, one per gateway (wsURL(n)): each sees the others join (NOTIFY-JOIN) and
// leave (NOTIFY-DROP, when it hangs up or is terminated), and the conference's shared state changes (recording,
// lock, roles, attributes, lobby, Q&A, mute and hold) reach all of them. While the lobby mode is "wait", a caller
// that is not the moderator joins held in the lobby (its NOTIFY-JOIN says so) until LOBBY-ADMIT or LOBBY-REJECT
// (from a caller, or admitFromLobby/rejectFromLobby as a host would) is passed on to everyone as
// NOTIFY-LOBBY-ADMIT or NOTIFY-LOBBY-REJECT. A rejected caller stays connected until it hangs up. CONF-DROP ends
// every call.
class FakeConferenceServer {
public:
    struct Attendee {
        uint32_t id = 0;
        std::string name;
        std::string role = "Speaker";
        // Media words as the bridge writes them ("audio", "audio,video:p").
        std::string media = "audio";
        std::string phone = "5550100";
        bool inLobby = false;
        // The call origin word ("Private" a computer leg, "Other" a telephone leg) and the audio key the legs of
        // one participant share; unset, the key is the attendee's own id.
        std::string origin = "Private";
        std::optional<int32_t> audioKey = std::nullopt;
        uint32_t tags = 0;
    };

    struct Options {
        // The conference's number: the first "_" field of an admitted hello's toNumber.
        std::string number = "8005550100";
        // The host PIN that makes a caller the moderator.
        std::string hostPin = "4321";
        std::string version = "4.0.190";
        uint64_t conferenceNumber = 8005550100;
        uint32_t conferenceId = 31337;
        uint32_t createdAt = 1700000000;
        std::string guid = "0f3c-guid";
        // Each caller is told a GUID of its own, drawn from the random source, in place of guid: what a caller's
        // session holds then names that caller alone (a guest's seat in the meeting's chat is claimed with it).
        bool guidPerCaller = false;
        std::string pin = "246810";
        std::string chatId = "chat-77";
        // The first caller's connection id; each later call gets the next one.
        uint32_t firstConnectionId = 41;
        // Whether the join script follows the answer by itself.
        bool autoJoin = true;
        // Whether the answer to a caller's first invitation is kept back until releaseAnswer(); what follows the
        // answer (the join script, the password request) then comes after the release.
        bool holdAnswer = false;
        // When set, the answer is followed by PASSWORD-REQUIRED instead of the join script, which then waits for a
        // PASSWORD command with this text; another text is refused with code 1.
        std::string password;
        // Gateways into this conference, each serving one client at a time: a second client calls wsURL(1).
        unsigned gateways = 1;
        // "off", "wait", "reject" or "team"; LOBBY-MODE and the "conference_lobby" attribute change it.
        std::string lobbyMode = "off";
        // Whether the media bridge passes each caller's media on to the other callers, as a conference does,
        // instead of echoing it to its sender.
        bool relayMedia = false;
        // With relayMedia: whether the callers are phones, which hear a caller's keys as tones (the bridge plays
        // telephone events, see LoopbackMediaBridge::setPlayEvents) rather than get the events.
        bool playKeys = false;
        // Whether video offers are answered with the video bridge's port (see LoopbackMediaBridge's Video mode)
        // instead of being refused.
        bool acceptVideo = false;
        // Whether a data server takes the calls' screen-sharing medium: an invitation offering it is answered with
        // that server's port, and once answered the caller's media (NOTIFY-SET_MEDIA) gain "screensharing", marked
        // ":p" when the offer sends (not "a=recvonly") and then followed by NOTIFY-BROADCAST-START for the caller,
        // or lose it when a later offer drops it. Otherwise the medium is refused.
        bool acceptScreenSharing = false;
        // With acceptScreenSharing: each conference its data server opens gets a system proxy, as the service's
        // data servers give every conference one. Watchers fall back to it when the presenter serves them no
        // more, and their drawing reaches the presenter through it.
        bool systemProxies = false;
        // With acceptScreenSharing: how long a connection to the share's data server (and a system proxy) lives.
        // A test's bound by default; a service a person uses by hand keeps its shares up far longer.
        std::chrono::milliseconds shareLifetime = std::chrono::minutes(10);
        // Whether a caller joins with the media its invitation offered, as a bridge announces it (a call placed
        // without voice joins with none, "-"); otherwise every caller joins with "audio". With it, a
        // re-invitation that adds or drops video, or changes its direction, is announced to everyone as well:
        // "video:p" for video it sends, "video" for video it only receives.
        bool joinWithOfferedMedia = false;
        // The conference's attributes ("conference_video_policy" -> "hp") before anyone sets one. ATTRIBUTE-GET is
        // answered, to the caller that asked, with NOTIFY-CONFERENCE-ATTRIBUTES of the values asked for that the
        // conference holds (none: no line).
        std::map<std::string, std::string> attributes;
        // Whether a caller that gains voice hears the welcome prompt, after which NOTIFY-ENDOFWELCOME tells it the
        // prompt has played (the client holds its video back until then). The prompt takes no time here.
        bool playWelcome = false;
        // Whether the gateways answer each command as soon as its frame is whole, rather than after the client has
        // paused for 2 ms (what benchmarks measure against; see FakeWsServer::Options).
        bool answerAtOnce = false;
        // The media ("audio", "video") the conference moves to the direct path while exactly two callers are in
        // it: both are told to probe (P2P-PROBE) once the second has joined, each one's peer-to-peer description
        // (P2P-INFO, P2P-ICE) reaches the other (NOTIFY-P2P-INFO, NOTIFY-P2P-ICE under the sender's session id),
        // both are told to send that way (P2P-START) once both report ESTABLISHED, and the one left behind when
        // the other goes is told to stop (P2P-CLOSE). Empty: probing stays off, descriptions are still relayed.
        std::vector<std::string> peerToPeer;
        // Whether the candidates relayed point at peerToPeerRelay() instead of the other party, so that a test
        // sees what goes the direct way.
        bool relayPeerToPeer = false;
        // Whether each gateway serves one session at a time, as the service's does (FakeSignallingServer::
        // setSessionGuard): another connection neither takes over nor ends a caller's call.
        bool guardSessions = false;
        // Relay: callers hear only those whose hello names the same call, the part of its number after the
        // conference's ("<number>_<call>[_...]"): each softphone call is a conference of its own on one bridge.
        bool separateCalls = false;
        // With guardSessions: how long a session without a welcomed hello keeps its gateway from the next caller.
        std::chrono::milliseconds helloDeadline{10000};
        // With guardSessions: whether a connection to the gateway's "ws2sip.new" may open a session, by its request
        // line (FakeSignallingServer::setNewSessionCheck). Unset lets every one.
        std::function<bool(unsigned gateway, const std::string& requestLine)> newSessionCheck;
        // Whether what crosses the gateways is kept for the test (lines(), chatDeliveries(), the gateways' documents
        // and frames); a service that runs for long keeps none.
        bool record = true;
        // The largest frame a gateway takes; a longer one ends its connection.
        uint64_t maxFramePayload = 64u << 20;
        // The connections each gateway and the share's data server hold at once, their share per peer and their
        // handshake time-out (FakeWsServer::Options, FakeDataProtocolServer::Options).
        size_t maxConnections = 0;
        size_t connectionsPerPeer = 0;
        std::chrono::milliseconds handshakeTimeout{0};
        // The ports the gateways (in gateway order) and the media and video bridges listen on while they are free,
        // as a restarted service's, which its calls keep; 0 or a taken one gives a port of its own.
        std::vector<uint16_t> gatewayPorts;
        uint16_t mediaPort = 0;
        uint16_t videoPort = 0;
        // With acceptScreenSharing, the data server's: a share's nodes reconnect to it by themselves.
        uint16_t screenSharingPort = 0;
    };

    // What a service keeps of the conference across its restart: the calls in it with their gateway sessions, and
    // its shared state, so that each caller's reconnection carries its call on where it was.
    struct KeptCall {
        unsigned gateway = 0;
        uint32_t id = 0;
        std::string name;
        std::string email;
        std::string guid;
        std::string phone;
        bool moderator = false;
        bool inLobby = false;
        bool voice = false;
        std::string video;
        // The breakout room it is in, -1 for none.
        int room = -1;
        // Its screen-sharing medium as announced ("", "screensharing" or "screensharing:p", the presenter's).
        std::string screen;
        FakeSignallingServer::KeptSession session;
        bool operator==(const KeptCall&) const = default;
    };
    struct Kept {
        std::vector<KeptCall> calls;
        uint32_t nextConnectionId = 0;
        std::string lobbyMode;
        bool recording = false;
        bool locked = false;
        std::map<std::string, std::string> attributes;
        // The question-and-answer mode, the session ids waiting to talk in the order they asked and those allowed
        // to; the open breakout rooms as NOTIFY-SUBCONFERENCE-ROOMS lists them ("-" or empty for none).
        bool qaMode = false;
        std::vector<uint32_t> qaQueue;
        std::vector<uint32_t> qaTalkers;
        std::string rooms;
        // The port of the data server that carried the shares: where it is not the data server's again, a share
        // cannot go on, and it ends for everyone.
        uint16_t screenSharingPort = 0;
        // The media streams that have wrapped, at the voice and at the video bridge.
        std::vector<LoopbackMediaBridge::Rollover> voiceRollovers;
        std::vector<LoopbackMediaBridge::Rollover> videoRollovers;
        // How the video bridge numbered each receiver's slots.
        std::vector<LoopbackMediaBridge::SlotNumbering> videoSlots;
        bool operator==(const Kept&) const = default;
    };
    // The calls whose join script has played and whose gateway session was welcomed. Any thread.
    Kept kept() const;
    // Before the first connection: the kept calls are in the conference again, each waiting for its caller to name
    // its session; `back` is called with the caller's id when it does (on the gateway's thread). A call for a
    // gateway this conference has not is left out. A share whose data server is not back on its port ends: each
    // caller, once back, is told that its presenter stopped (NOTIFY-BROADCAST-REJECT ... Normal).
    void resume(const Kept& kept, std::function<void(uint32_t caller)> back = nullptr);

    struct Line {
        bool fromClient = false;
        std::string text;
        // The connection id of the caller the line came from or went to (0 before any call).
        uint32_t caller = 0;
    };

    FakeConferenceServer();
    explicit FakeConferenceServer(Options options);
    ~FakeConferenceServer();
    FakeConferenceServer(const FakeConferenceServer&) = delete;
    FakeConferenceServer& operator=(const FakeConferenceServer&) = delete;

    // "ws://127.0.0.1:<port>" of a gateway.
    std::string wsURL(unsigned gateway = 0) const;
    // The conference's media bridge, which every gateway's calls send their media to.
    const LoopbackMediaBridge& mediaBridge() const { return m_bridge; }
    LoopbackMediaBridge& mediaBridge() { return m_bridge; }
    // The bridge the calls' video goes to when acceptVideo is set.
    LoopbackMediaBridge& videoBridge() { return m_videoBridge; }
    // The port of the data server that takes the screen-sharing medium (plain TCP, no certificate), where another
    // node can present; 0 without acceptScreenSharing.
    uint16_t screenSharingDataPort() const;
    const LoopbackMediaBridge& videoBridge() const { return m_videoBridge; }
    FakeSignallingServer& signalling(unsigned gateway = 0);

    // Any thread. Attendees present before the caller join in the script; later ones join at once.
    void addAttendee(const Attendee& attendee);
    // Sends NOTIFY-DROP for the attendee to everyone.
    void dropAttendee(uint32_t id, const std::string& reason = "Hangup");
    // Moves a leg to another audio key (NOTIFY-ASSOCIATE to everyone).
    void associate(uint32_t id, int32_t audioKey);
    // New tag bits for a leg (NOTIFY-TAGS to everyone).
    void setTags(uint32_t id, uint32_t tags);
    // Sends one message (one or more lines) to the caller, that is the one admitted last.
    void send(const std::string& text);
    // The same to the caller with this connection id; false when there is none.
    bool sendTo(uint32_t caller, const std::string& text);
    // The same to the caller and every other caller in the conference.
    void sendToAll(const std::string& text);
    // The join script now (when autoJoin is off). A caller that has hung up hears none.
    void join();
    // Sends the answer kept back by holdAnswer, and what follows it, to a caller still in the call.
    void releaseAnswer();
    // NOTIFY-TERMINATION for the caller, then the gateway's stop; the others see it drop.
    void terminate(const std::string& reason = "Conference-Ended");

    // The lobby, as the conference's host decides it: a waiting caller or attendee is admitted or rejected, and
    // everyone is told. False when the id is not waiting.
    bool admitFromLobby(uint32_t id);
    bool rejectFromLobby(uint32_t id);
    // The ids waiting in the lobby, callers and attendees.
    std::vector<uint32_t> lobby() const;
    std::string lobbyMode() const;
    // The connection ids of the callers whose join script has played and who have not left, in gateway order.
    std::vector<uint32_t> callers() const;
    // The e-mail address the caller's hello gave (userEmail), empty for an unknown caller or none given.
    std::string emailOf(uint32_t caller) const;
    // The name the caller's hello gave ("Caller" when none), empty for an unknown caller.
    std::string nameOf(uint32_t caller) const;
    // The GUID the caller's join script gave it; empty for an unknown caller.
    std::string guidOf(uint32_t caller) const;
    // The lines to and from one caller.
    std::vector<Line> linesOf(uint32_t caller) const;

    // Responses: a code for a keyword (0 otherwise); held commands wait for releaseHeld; a failing command gets 6.
    void setResponseCode(const std::string& keyword, int code);
    void holdResponses(bool hold);
    void releaseHeld();
    // Called on the serving thread for every command line; may send.
    void setCommandHook(std::function<void(const std::vector<std::string>& tokens)> hook);

    // The bridge's conference and player commands. RECORDING, SECURE, DIALOUT, DIALOUT-DROP, CONF-DROP,
    // SET-MODERATOR, the RP_ and PP_ players and SPC-RECORDING are answered as the bridge does, and a command answered
    // with 0 is followed by its notifications: NOTIFY-RECORDING, NOTIFY-LOCK, NOTIFY-DIALOUT (the new session id is
    // the description of the answer), the termination of everyone, NOTIFY-SET_ROLE, the NOTIFY-RP_ and NOTIFY-PP_
    // lines, NOTIFY-SPC-RECORDING.
    // The description sent after the code for a keyword, quoted when it holds a blank; an empty text sends none.
    void setResponseText(const std::string& keyword, const std::string& text);
    // The media's length that the recording player reports.
    void setPlayerDuration(uint32_t duration);
    // "WARNING": a recording start is warned about, then starts; "REJECT": it is refused; empty: it starts.
    void setSpcQuota(const std::string& word);
    // The session id the next DIALOUT gets; later ones count up from it.
    void setNextDialoutId(uint32_t id);
    // A later state of a dial-out ("ANSWER", "CONFIRM", "BUSY", "CANCEL", ...) as NOTIFY-DIALOUT to the caller that
    // asked for it; false for an id no DIALOUT got. DIALOUT-DROP is answered and recorded, and the call's end comes
    // only on this word, as a bridge reports it once the phone line is down.
    bool dialoutState(uint32_t id, const std::string& word);
    // Once set, a BROADCAST-PROPOSAL answered with 0 is passed on to everyone as NOTIFY-BROADCAST-PROPOSAL with the
    // proposed id, the media word and the parameters as written, as a conference does, and a BROADCAST-REJECT as
    // NOTIFY-BROADCAST-REJECT with the id, the media word and the reason; unset, they are only answered.
    void passProposals(bool pass);

    std::vector<Line> lines() const;
    // The lines the client sent, and the keywords of the commands among them.
    std::vector<std::string> clientLines() const;
    bool clientSent(const std::string& prefix) const;
    // The caller's hello as the gateway saw it, its toNumber, and whether it was admitted as moderator.
    std::string lastToNumber() const;
    std::string lastHello() const;
    bool lastCallerIsModerator() const;
    // The connection id of the current (or last) call; 0 before any.
    uint32_t connectionId() const;
    // Admitted calls, on every gateway.
    int calls() const;

    // The state the caller last reported with P2P-STATUS for the media, and the peer-to-peer info text it last
    // reported with P2P-INFO; empty before.
    std::string p2pState(uint32_t caller, const std::string& media) const;
    std::string p2pInfo(uint32_t caller, const std::string& media) const;
    // The relay of relayPeerToPeer (null without it); its packets are tagged with the session id of the caller they
    // went to, the one whose candidate the relay stands for.
    const PeerToPeerRelay* peerToPeerRelay() const { return m_p2pRelay.get(); }

    // The line the bridge sends for one attendee.
    std::string joinLine(const Attendee& attendee, bool local) const;

    // Conference commands the bridge carries out: ATTRIBUTE-SET (answered by NOTIFY-ATTRIBUTES), CHAT-SEND
    // (delivered as CHAT-MSG), SUBCONFERENCE-ROOMS, APPDATA, BUNDLE-SAVE (the bundle as description) and
    // BUNDLE-RESTORE; and what virtual attendees do. Any thread.
    struct ChatDelivery {
        uint32_t from = 0;
        std::string to;  // the CHAT-SEND destination word
        std::string type;
        std::string text;  // decoded
    };
    std::vector<ChatDelivery> chatDeliveries() const;
    // A virtual attendee's message to the caller, as CHAT-MSG with the text in Base64.
    void attendeeChats(uint32_t id, const std::string& text, const std::string& type = "Private");
    // NOTIFY-SUBCONFERENCE-ENTER with the session id, the room and the room's sub-conference id (1000 + room).
    void attendeeEntersRoom(uint32_t id, int room);
    void attendeeLeavesRoom(uint32_t id);
    // The attendee's media gain the presenting screen, then NOTIFY-BROADCAST-START.
    void attendeePresents(uint32_t id);
    // The open rooms as NOTIFY-SUBCONFERENCE-ROOMS lists them ("-" for none).
    std::string rooms() const;
    // SET-TIMER sets a conference timer (the answer names it; NOTIFY-SET-TIMER to everyone) and DELETE-TIMER
    // deletes one (NOTIFY-DELETE-TIMER). The timers set and not yet gone, as their NOTIFY-SET-TIMER lines.
    std::vector<std::string> timers() const;
    // The timer runs out: NOTIFY-EXEC-TIMER to everyone. False when there is no such timer.
    bool fireTimer(uint64_t id);
    std::map<std::string, std::string> attributes() const;
    // The owner changed a setting of its conference between meetings: the value the next ATTRIBUTE-GET reports.
    // Nobody is told (in a meeting the host's own ATTRIBUTE-SET tells everyone).
    void setAttribute(const std::string& name, const std::string& value);
    std::string bundle() const;
    void setBundle(const std::string& bundle);
    static std::string base64Encode(const std::string& bytes);
    // Empty when the text is not Base64.
    static std::optional<std::string> base64Decode(const std::string& text);

    // Attendee commands the bridge carries out, each followed, when answered with 0, by the notifications of what
    // changed: MUTE-GROUP and HOLD-GROUP (NOTIFY-MUTE and NOTIFY-HOLD for every attendee of the role, the caller
    // included), HOLD-SELF (NOTIFY-HOLD), QA-MODE (NOTIFY-QA_MODE), QA-REQUEST, QA-TALK, QA-TALK-NEXT and
    // QA-CLEAR-QUEUE (NOTIFY-QA_STATUS for each attendee whose state changed), LOBBY-MODE (NOTIFY-LOBBY-MODE; refused
    // with 1 without a mode word), LOBBY-ADMIT and LOBBY-REJECT (NOTIFY-LOBBY-ADMIT, NOTIFY-LOBBY-REJECT; refused
    // with 1 for an id that is not waiting), SET-TELEMOJI (NOTIFY-TELEMOJI) and SET-CUSTOMNAME
    // (NOTIFY-SET_CUSTOMNAME), SUBCONFERENCE (Attach and Detach move a caller into a breakout room and out:
    // NOTIFY-SUBCONFERENCE-ENTER, NOTIFY-SUBCONFERENCE-LEAVE; closing the rooms with SUBCONFERENCE-ROOMS "-" brings
    // everyone back).
    // The session ids waiting to talk, in the order they asked.
    std::vector<uint32_t> qaQueue() const;

    // The caller's line: MUTE-SELF sets its own mute policy and MUTE (a moderator's) that of the attendee named;
    // each answered with 0 is followed by NOTIFY-MUTE with the attendee's policies and whether it is muted, and the
    // media bridge passes a muted caller's voice on to nobody (MUTE-GROUP likewise for every caller of the role). A
    // re-invitation that adds or drops the caller's voice is followed, once answered, by NOTIFY-SET_MEDIA for the
    // caller ("audio" or "-"); see joinWithOfferedMedia for video.

private:
    struct Caller {
        uint32_t id = 0;
        bool admitted = false;
        bool inCall = false;
        bool joined = false;
        bool moderator = false;
        bool inLobby = false;
        bool passwordPending = false;
        // Its answer is kept back (holdAnswer); what follows the answer waits for releaseAnswer.
        bool answerHeld = false;
        std::string name;
        std::string email;
        std::string guid;
        // The number its attendee row shows.
        std::string phone;
        int room = -1;
        // What its last invitation offered: voice, video ("", "video", "video:p") and the screen-sharing medium as
        // announced ("", "screensharing" or "screensharing:p"); what to tell it once that invitation is answered.
        bool voice = false;
        std::string video;
        std::string screen;
        // Set when its voice has just come with a re-invitation: the welcome follows the answer.
        bool welcomeDue = false;
        std::vector<std::string> afterAnswer;
    };
    // What a command makes the bridge send: lines for the caller that sent it, and lines for others.
    struct Outgoing {
        std::vector<std::string> toSender;
        std::vector<std::pair<size_t, std::string>> toOthers;  // gateway, line
    };

    FakeSignallingServer& gatewayAt(size_t gateway);
    const FakeSignallingServer& gatewayAt(size_t gateway) const;
    void serveGateway(size_t gateway, uint32_t connectionId);
    void onCommand(size_t gateway, const std::string& command);
    void afterCommand(size_t gateway, const std::string& command);
    void onClientLine(size_t gateway, const std::string& line);
    void answerClientLine(size_t gateway, const std::string& line);
    void sendVia(size_t gateway, const std::string& text);
    void deliver(const Outgoing& out, size_t sender);
    bool admit(size_t gateway, const std::string& hello);
    bool admitted(size_t gateway) const;
    void join(size_t gateway);
    // What follows a call's answer: the password request or the join script.
    void answered(size_t gateway);
    void leave(size_t gateway, const std::string& reason);
    bool decideLobby(uint32_t id, bool admit);
    void record(bool fromClient, uint32_t caller, const std::string& text);
    // Under m_lock: the lines go to the sender and, when they tell of the conference's shared state, to every
    // other caller in the conference.
    void shareLocked(size_t sender, const std::vector<std::string>& lines, Outgoing& out) const;
    std::vector<size_t> othersLocked(size_t gateway) const;
    Attendee attendeeOfLocked(const Caller& caller) const;
    // The media words of a caller as the bridge writes them.
    std::string mediaWordsLocked(const Caller& caller) const;
    // Under m_lock: carries out a conference command, may add a description to the response and lines to send.
    void conferenceCommand(Caller& caller, const std::vector<std::string>& tokens, std::string& response,
                           std::vector<std::string>& notices, Outgoing& out);
    // The description of the answer to a bridge command, and the lines that follow a successful one.
    std::string bridgeDescription(const std::vector<std::string>& tokens);
    std::vector<std::string> bridgeNotifications(Caller& caller, const std::vector<std::string>& tokens,
                                                 const std::string& line);
    // Under m_lock: the password and attendee commands, like conferenceCommand; `line` is the command as written.
    // Sets `joinNow` when the password opens the conference.
    void attendeeCommand(Caller& caller, const std::vector<std::string>& tokens, const std::string& line,
                         std::string& response, std::vector<std::string>& notices, bool& joinNow);
    // Under m_lock: MUTE-SELF and MUTE, like attendeeCommand.
    void muteCommand(const std::vector<std::string>& tokens, const std::string& response,
                     std::vector<std::string>& notices);
    // The peer-to-peer reports of a caller, relayed to the other one and answered with the conference's orders.
    void peerToPeerLine(size_t gateway, const std::vector<std::string>& tokens);
    // Under m_lock: the candidate text of the caller `owner` with its address replaced by the relay's port for it.
    std::string relayedCandidateLocked(uint32_t owner, const std::string& candidate);
    // Notes the media a caller's invitation offers; for a call that is up a change is told after the answer.
    void noteOffer(size_t gateway, const std::string& invite);
    // Under m_lock.
    std::vector<std::string> joinScriptLocked(size_t gateway);
    std::vector<std::string> qaStatusLocked(uint32_t id, bool request, bool talk);
    bool takeFromLobbyLocked(uint32_t id);

    Options m_options;
    mutable std::mutex m_lock;
    std::vector<Line> m_lines;
    std::vector<Attendee> m_attendees;
    std::map<std::string, int> m_codes;
    std::vector<std::pair<size_t, std::string>> m_held;  // gateway, response
    bool m_hold = false;
    // One per gateway.
    std::vector<Caller> m_callers;
    // The gateway of the caller admitted last, and of the last hello.
    size_t m_current = 0;
    size_t m_helloGateway = 0;
    std::string m_toNumber;
    std::string m_hello;
    std::string m_lobbyMode;
    uint32_t m_nextConnectionId = 0;
    int m_calls = 0;
    std::function<void(const std::vector<std::string>&)> m_commandHook;
    std::vector<ChatDelivery> m_chats;
    std::map<std::string, std::string> m_attributeValues;
    std::string m_rooms = "-";
    uint64_t m_lastTimerId = 500;
    std::map<uint64_t, std::string> m_timers;
    std::string m_bundle = "bundle-0";
    std::map<std::string, std::string> m_texts;
    bool m_recording = false;
    bool m_locked = false;
    bool m_qaMode = false;
    uint32_t m_nextDialoutId = 900;
    bool m_passProposals = false;
    // Dial-out session id -> the gateway of the caller that asked for it.
    std::map<uint32_t, size_t> m_dialouts;
    uint32_t m_playerDuration = 300;
    uint32_t m_playerPosition = 0;
    std::string m_spcQuota;
    // Attendees asking to talk, in order, and those allowed to.
    std::vector<uint32_t> m_qaRequests;
    std::vector<uint32_t> m_qaTalkers;
    // Session id -> its self and moderator mute policy words.
    std::map<uint32_t, std::pair<std::string, std::string>> m_mutes;
    // (gateway, media) -> the last P2P-STATUS state and P2P-INFO text; the media told to send the direct way.
    std::map<std::pair<size_t, std::string>, std::string> m_p2pStates;
    std::map<std::pair<size_t, std::string>, std::string> m_p2pInfos;
    std::vector<std::string> m_p2pStarted;
    std::unique_ptr<PeerToPeerRelay> m_p2pRelay;
    LoopbackMediaBridge m_bridge;
    LoopbackMediaBridge m_videoBridge;
    // The data server's threads make the proxies: the destructor closes the list first.
    std::mutex m_proxyLock;
    bool m_proxiesClosed = false;  // Guarded by m_proxyLock, like m_proxies.
    // The screen-sharing medium's server, with acceptScreenSharing.
    std::unique_ptr<FakeDataProtocolServer> m_screenData;
    // After the data server: they go before it does.
    std::vector<std::unique_ptr<FakeSystemProxyNode>> m_proxies;
    // Gateways 1 and up; the destructor unhooks every gateway before any of them goes.
    std::vector<std::unique_ptr<FakeSignallingServer>> m_moreGateways;
    FakeSignallingServer m_signalling;  // Last: its threads stop first.
};

}  // namespace cvn::testing
