#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {

// The softphone service on 127.0.0.1 (plain, or TLS with a test certificate), for several devices at once.
// Each fresh connection that says HELLO opens a service session with its own sid and key, numbered frames and
// acks; a connection to "?sid=&key=" resumes it, and the service replays what the device has not acknowledged
// (404 for a session it does not know). It registers numbers, answers READY, routes calls between registered
// devices, serves history, voice-mail and recording pages and number lookups, and journals every command.
class FakeSoftphoneService {
public:
    struct Options {
        std::optional<TestCertificate> tls;
        // The port of 127.0.0.1 it listens on; 0 takes an ephemeral one.
        uint16_t port = 0;
        // WELCOME's time-outs; 0 leaves the attribute out.
        uint32_t ioTimeout = 16;
        uint32_t sessionWaitTime = 40;
        std::string sbc = "sbc.test:5061";
        // The border controller every call line to the device of a number (its digits) names, in place of sbc.
        std::map<std::string, std::string> sbcByPhone;
        // Border controllers handed out one to each service session, in the order the sessions open: its welcome
        // and the call lines to its device name it (sbcByPhone still wins). Sessions past the list get sbc.
        std::vector<std::string> sbcPool;
        std::string confDID = "18005550100";
        std::string myURL;
        // Every session's key; unset gives each one of its own.
        std::optional<std::string> key;
        // Each session's sid and key drawn from the random source, for a service other programs on the computer can
        // reach: a resume names both and nothing else. Off, they count ("sid1", "key1"), as tests name them.
        bool randomSessions = false;
        // A call started without a conference of its own (no destination, or "cconf:" alone) gets one named by the
        // call, "cconf:<call id>", in its lines: its parties then meet in a conference no other call shares.
        bool conferencePerCall = false;
        bool sendReady = true;
        // Acknowledge each frame at once (an ack document); off, only the frames the service sends carry acks.
        bool ackEachFrame = true;
        // Keep what came in (upgrade requests, frames, the journal of commands) for the test; a service that runs
        // for long keeps none.
        bool record = true;
        // Decides a device's hello by its subscription id and token: refused, the connection is closed (1008)
        // without a session. Unset takes every hello.
        std::function<bool(const std::string& subscriptionId, const std::string& subscriptionToken)> acceptHello;
        // Whether each call that ends goes into the call history of both numbers: the caller's outgoing, the
        // callee's incoming (new while it was not answered), each sent to that number's devices as a
        // history-item and listed by their history loads before the items of setHistory; deletes, clears and
        // marks of a device change its number's own.
        bool recordCalls = false;
        // How long a device's connection lives: a test's bound by default; a service a person uses by hand keeps
        // its devices connected far longer, so that no call straddles a drop.
        std::chrono::seconds lifetime{60};
        // Connections served at once, and of them at most connectionsPerPeer from one peer (TcpPeer::peerIdentity);
        // one past them is closed at once, unread. 0 leaves a bound out.
        size_t maxConnections = 0;
        size_t connectionsPerPeer = 0;
        // A connection closes when its upgrade request is not whole this long after it came, or when nothing more
        // arrives for this long (a device sends its acks well within its io time-out). 0: no such bound.
        Millis idleTimeout{0};
        // How long a device's calls outlive its connection: a device that has not resumed its session by then is
        // gone (its program ended without a word), and each of its calls ends for the other party with the reason
        // "peer-lost". Zero: the calls wait for the device however long it takes.
        std::chrono::milliseconds lostDeviceGrace{0};
    };
    // One call of a number's history, as the history-item the service sends of it.
    struct HistoryRecord {
        uint64_t id = 0;
        uint64_t mtime = 0;  // Milliseconds since 1970, unique across the service.
        bool isNew = false;
        std::string local;
        std::string remote;
        std::string dir;  // "in" or "out"
        int status = 0;   // 1 answered and finished, 2 not answered
        std::string destination;
        uint32_t startTime = 0;  // Seconds since 1970.
        int32_t answerMS = 0;    // Milliseconds after the start; 0 when not answered.
        int32_t stopMS = 0;

        std::string element() const;
    };
    // The call history, as a service started again takes it back: by number (its digits), newest first.
    struct KeptHistory {
        std::map<std::string, std::vector<HistoryRecord>> records;
        uint64_t lastCallId = 0;
        uint64_t lastMTime = 0;
    };
    // A received command with the session it came on.
    struct Command {
        std::string sid;
        std::string name;
        std::string text;
    };

    // With history, the service goes on from that call history (recordCalls keeps adding to it).
    explicit FakeSoftphoneService(Options options, std::optional<KeptHistory> history = std::nullopt);
    FakeSoftphoneService() : FakeSoftphoneService(Options{}) {}
    ~FakeSoftphoneService();
    FakeSoftphoneService(const FakeSoftphoneService&) = delete;
    FakeSoftphoneService& operator=(const FakeSoftphoneService&) = delete;

    uint16_t port() const;
    std::string url(const std::string& path = "/spc") const;

    // Any thread.
    std::vector<Command> journal() const;
    // The command texts of one name, in order ("" for every one).
    std::vector<std::string> received(const std::string& name) const;
    // The frame contents that came in, in order: commands written together arrive in one frame.
    std::vector<std::string> frames() const;
    std::vector<std::string> upgradeRequests() const;
    std::vector<std::string> sessions() const;
    // The sid of the session that registered the number; empty when none did.
    std::string sessionOf(const std::string& phone) const;
    int connections() const { return m_connections.load(); }
    // True once pred holds, checked every few milliseconds up to the bound.
    bool waitFor(const std::function<bool()>& pred, Millis bound = kWaitBound) const;

    // A frame of commands to the session (the newest when sid is empty); queued while it has no connection.
    void send(const std::string& content, const std::string& sid = std::string());
    // Closes the session's TCP connection without a close handshake.
    void dropConnection(const std::string& sid = std::string());
    // The session stops reading and sending (no acks, no answers) until set back.
    void setSilent(bool silent, const std::string& sid = std::string());
    // Resumes of the session are answered 404 from now on.
    void forget(const std::string& sid = std::string());
    // Called on the serving thread for each command before the service's own answer, which true skips. It may
    // call the service (send, drop the connection or fall silent at that very point).
    void setCommandHook(std::function<bool(const Command&)> hook);

    // History-load answers these items (then a history-load-status), voice-mail and recording loads these.
    void setHistory(std::vector<std::string> items);
    void setVoiceMails(std::vector<std::string> items);
    void setRecordings(std::vector<std::string> items);
    // Recent-chat loads answer one "chat" per number with its last time; a chat-history load of a number answers its
    // sms elements. A send-sms is stored as an outgoing message of its number and echoed with a fresh id.
    void setChats(std::vector<std::pair<std::string, uint32_t>> chats);
    void setChatHistory(const std::string& remote, std::vector<std::string> messages);
    // A lookup of `request` is answered with these attributes (besides id and request).
    void setLookupAnswer(const std::string& request, std::vector<std::pair<std::string, std::string>> attrs);

    // Any thread: the call history now, and a count that changes with each change of it.
    KeptHistory keptHistory() const;
    uint64_t historyVersion() const { return m_historyVersion.load(); }

    static std::string attribute(const std::string& element, const std::string& name);
    static std::string element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attrs);
    static std::string unescape(const std::string& text);

private:
    struct Session;
    struct Call;
    // With m_lock held: the call's history records, sent to each number's devices.
    void recordLocked(const Call& call);
    class Connection;
    void serve(TcpPeer& peer);
    std::shared_ptr<Session> sessionLocked(const std::string& sid);
    void onCommand(const std::shared_ptr<Session>& session, const std::string& name, const std::string& text);
    void sendLocked(Session& session, const std::string& content);
    // With m_lock held: the call ends for both parties with the reason.
    void finishLocked(const Call& call, const std::string& reason);
    // Ends the calls of devices gone for longer than the grace, until the service stops.
    void watchLostDevices();

    const Options m_options;
    // Recursive: a command hook may call the service (send, drop or silence at that point).
    mutable std::recursive_mutex m_lock;
    std::vector<Command> m_journal;
    std::vector<std::string> m_frames;
    std::vector<std::string> m_requests;
    std::vector<std::shared_ptr<Session>> m_sessions;
    std::map<uint64_t, std::shared_ptr<Call>> m_calls;
    uint64_t m_nextCallId = 0x1000;
    std::vector<std::string> m_history;
    // A number's digits -> the calls it made and took, newest first.
    std::map<std::string, std::vector<HistoryRecord>> m_records;
    uint64_t m_lastMTime = 0;
    std::vector<std::string> m_voiceMails;
    std::vector<std::string> m_recordings;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_lookups;
    std::vector<std::pair<std::string, uint32_t>> m_chats;
    std::map<std::string, std::vector<std::string>> m_chatHistory;
    uint32_t m_nextSmsId = 0;
    std::function<bool(const Command&)> m_hook;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_historyVersion{0};
    std::thread m_lostWatch;
    std::unique_ptr<LoopbackServer> m_server;  // Last: its threads stop first.
};

}  // namespace cvn::testing
