#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// The chat service's wire format, written apart from the client's codec so that the two check each other:
// a 16-byte little-endian header (length, flags, command, request id), a fixed part, then typed key-value
// entries (a 32-bit tag: key in bits 0-23, type in bits 24-31).
namespace chatwire {

enum Type : uint32_t { Mark = 0, ShortStr = 1, LongStr = 2, U32 = 3, S32 = 4, U64 = 5, Cid = 6, UDInfo = 7, S64 = 8 };
enum Flag : uint32_t { Response = 1, Last = 2, Removed = 4, History = 8, FromGuest = 0x10000 };

void putU16(std::string& out, uint16_t v);
void putU32(std::string& out, uint32_t v);
void putU64(std::string& out, uint64_t v);
uint16_t getU16(const std::string& in, size_t at);
uint32_t getU32(const std::string& in, size_t at);
uint64_t getU64(const std::string& in, size_t at);

// Appends key-value entries.
class Body {
public:
    Body& mark(uint32_t key = 0);
    Body& u32(uint32_t key, uint32_t v);
    Body& u64(uint32_t key, uint64_t v);
    Body& str(uint32_t key, const std::string& v);
    Body& cid(uint32_t key, uint64_t w0, uint64_t w1);
    Body& udInfo(uint32_t key, uint32_t kind, uint64_t value);
    // Bytes as they are: a broken entry, for one.
    Body& raw(const std::string& bytes);
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

struct Entry {
    uint32_t key = 0;
    uint32_t type = 0;
    std::string value;  // the bytes after the tag (and after a string's length)

    uint32_t asU32() const { return getU32(value, 0); }
    uint64_t asU64() const { return getU64(value, 0); }
};

// Splits a body into entries; stops at the first entry that does not fit.
std::vector<Entry> parseBody(const std::string& body);

struct Packet {
    uint32_t flags = 0;
    uint32_t command = 0;
    uint32_t requestId = 0;
    std::string fixed;  // the fixed part, zero-filled to its size
    std::string body;   // the key-value entries
    // On a received packet: the user its connection signed in as, 0 before the sign-in.
    uint64_t signedInAs = 0;

    // Header with the length of the whole.
    std::string encode() const;
    // The same, appended to out.
    void encodeTo(std::string& out) const;
    uint32_t channel() const { return flags >> 24; }
    // Fields of the fixed part at their packet offset (16 = its first byte).
    uint32_t u32At(size_t offset) const { return getU32(fixed, offset - 16); }
    uint64_t u64At(size_t offset) const { return getU64(fixed, offset - 16); }
    uint16_t u16At(size_t offset) const { return getU16(fixed, offset - 16); }
    // The first entry of the key, if any.
    std::optional<Entry> find(uint32_t key) const;
    std::vector<Entry> entries() const { return parseBody(body); }
};

// Appends a packet's header: its length is 16 and the rest's.
void encodeHeaderTo(std::string& out, uint32_t rest, uint32_t flags, uint32_t command, uint32_t requestId);

// A packet with a fixed part of `fixedSize` zero bytes.
Packet make(uint32_t command, size_t fixedSize, uint32_t flags = 0, uint32_t requestId = 0);
void setU16(Packet& p, size_t offset, uint16_t v);
void setU32(Packet& p, size_t offset, uint32_t v);
void setU64(Packet& p, size_t offset, uint64_t v);

}  // namespace chatwire

// A chat server on 127.0.0.1 (ephemeral port), plain or TLS, serving each connection on a thread of its own:
// it answers the WebSocket upgrade, then exchanges raw length-prefixed packets. It records every packet it
// receives, answers the login as scripted (from its directory, when it has one, so that several connections
// sign in as several users) and answers other requests through a handler; with relaying on it carries chat
// messages and notifications between the members' connections, and as asked read statuses and room changes.
// Every wait is bounded.
class FakeChatServer {
public:
    struct Options {
        // With a certificate the server speaks TLS.
        std::optional<TestCertificate> certificate;
        // The port of 127.0.0.1 it listens on; 0 takes an ephemeral one.
        uint16_t port = 0;
        // The upgrade answer, sent in these pieces; the default is one 101 answer.
        std::vector<std::string> upgradePieces{
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"};
        // The login answer: Ok carrying this contact, else an Error with this code and text.
        bool loginOk = true;
        // As the service signs in: first an Ok naming the user without the last flag, then the last Ok.
        bool loginTwoSteps = true;
        // With two steps: the first Ok, then the Error in place of the last Ok.
        bool loginRefusedAfterFirstStep = false;
        uint32_t loginErrorCode = 17;
        std::string loginErrorText = "bad password";
        uint64_t uid = 1001;
        std::string displayName = "Ann Example";
        uint64_t serverTime = 0x5F00000000000001ull;
        // When set, each login answer's server time is read from it instead (a service whose clients date what they
        // write while it is away by the time it told them). Called on the connection's thread.
        std::function<uint64_t()> serverClock;
        std::optional<uint32_t> sessionTimeout;  // key 29
        bool storage = false;                    // keys 84-87, and 88 when storageTtl is set
        std::string storageUrl = "https://storage.test/";
        std::string storageContainer = "box-1";
        std::string storageToken = "storage-token";
        // When set, each user's login answer carries the user's own token in place of storageToken.
        std::function<std::string(uint64_t uid)> storageTokenOf;
        std::optional<uint32_t> storageTtl;
        bool sessionReady = true;  // object info after the login
        // Bodies of roster packets (command 10) sent during the sign-in, before the last login answer.
        std::vector<std::string> roster;
        // When set, the roster bodies of the user signing in (each user's own contacts), in place of roster.
        // Called on the connection's thread.
        std::function<std::vector<std::string>(uint64_t uid)> rosterOf;
        // When not empty, a login name (key 6) signs in as its user; an unknown name gets the login error.
        struct User {
            std::string login;
            uint64_t uid = 0;
            std::string displayName;
        };
        std::vector<User> directory;
        // With a directory: a name not in it signs in as the default user above rather than failing.
        bool unknownLoginsAsDefault = false;
        // When set, it alone decides each login: given the login name (key 6), the password (key 7) and the access
        // token (key 131), the user it signs in as, or none for the login error. Called on the connection's thread.
        std::function<std::optional<User>(const std::string& login, const std::string& password,
                                          const std::string& accessToken)>
            authenticate;
        // Chat messages (command 18) and notifications (command 19) are taken here rather than by the handler: a
        // new message is answered Ok with a new time stamp (key 11), an edit or delete with its message's; both go,
        // with the sender (48), the stamp (56) and the change's stamp (64) set, to every other connection of the
        // chat's members (a private chat's two, a known room's), a notification with a recipient (40) to that
        // user's connections alone. A transaction (command 22) is answered as a message, and its first record (the
        // message as it is now) goes to the members as a message (command 18) would.
        bool relay = false;
        // Keeps every packet received for received() and the waits on it, every upgrade request for upgrades() and
        // every relayed packet for relayed(); a benchmark's peer and a long-running service keep none.
        bool recordPackets = true;
        // When set, chat messages (command 18) are answered here, ahead of relaying and the handler, each with one
        // Ok (the last answer) carrying these body bytes, and the first one received is kept for firstMessage(): a
        // benchmark's peer that answers without making anything per message.
        std::optional<std::string> messageAnswer;
        // Call-history requests (command 39, kinds 1 and 2) are answered here from the records the test adds,
        // rather than by the handler.
        bool callHistory = false;
        // Conference starts (command 20 without the removal flag) are answered here with an Ok carrying the next
        // call id (key 4), counting up from this; 0 leaves them to the handler. Ends and subscriptions (command
        // 21) are only recorded.
        uint64_t firstCallId = 0;
        // With numbered calls: a call started in a private chat is announced as the service does, to every
        // connection of its two members, the caller's included: an invitation (command 20) with the caller (48),
        // the call id (56), a start value (64), the start's uuid, name and text, and the caller's details (key 2,
        // the JSON text that names the call's meeting). The call's end (the removal flag; the reason word, key 45, is
        // only recorded) goes out the same way, ended. Called with the caller's user id on the caller's connection
        // thread; empty: calls are only numbered.
        std::function<std::string(uint64_t caller)> callDetails;
        // With callDetails: a call started in a room added with addRoom is announced the same way, to every
        // connection of the room's members.
        bool roomCalls = false;
        // Private-chat loads (command 12) are answered here with the chat's state: a launch packet naming the
        // private chat of the signed-in user and the asked peer (16), the chat's aid (48) and the asked value
        // (56) again, rather than by the handler.
        bool privateChatLoads = false;
        // Resolve requests (command 26) are answered here with one Ok: each private chat asked for (key 22) with
        // its two members (key 50), each user asked for (key 65) with its name from the directory.
        bool resolve = false;
        // Read statuses (command 25) go on as the service passes them: to every connection of the chat's members,
        // the reader's own included (that copy confirms the read), with the reader (40) and the time it was read
        // (64) set. The newest value of each reader is kept and is the reader's status wherever the chat's members
        // are listed (a private chat's load and resolve, a room's launch and resolve), also after a restart.
        bool relayReadStatus = false;
        // A signed-in user's own status (command 6) goes on to every other user's connections with the sender (16)
        // set, and the sender gets the latest status of each other user, as the service tells presence; when the
        // user's last connection closes, the others are told the user is off (command 7).
        bool relayPresence = false;
        // The rooms added with addRoom are kept here: a join (14), kick (15), leave (16) or title (17) request for
        // one is answered Ok, applied and pushed with the actor and the room's next version to every connection of
        // its members before and after the change; a request for an unknown room gets an Error. A load of a known
        // room (command 13) is answered with the room's state as a room launch, then an Ok. A room start (command
        // 13 for the unknown chat id) makes a room of the starter and the members it names (key 75), its ids
        // numbered from 1 (kRoomBase | n, n); the Ok names it (key 22) and its launch goes to every member's
        // connection. With resolve on, a room asked for is answered with its version, title, uuid and members.
        bool rooms = false;
        // When set, recent-chat loads (command 24, type 2) are answered here: the chats older than the anchor (key
        // 19; any for 0), newest first, at most the count (key 21), each as a record {11 time, 22 chat id}, then
        // the count (key 1) and the time of the last chat sent (key 11, the anchor when none). The chats are these
        // and, with relaying on, those the asking connection's user wrote or was written to in through this server,
        // at the stamp of their last message: a private chat of theirs, a room they are still a member of. Of those,
        // a load of the conference chats (key 60 = 4) lists the meetings' chats (type 3 in the id's top four bits)
        // alone, and any other load all but them.
        struct RecentChat {
            uint64_t word0 = 0, word1 = 0;
            uint64_t time = 0;
        };
        std::optional<std::vector<RecentChat>> recentChats;
        // When not 0, with relaying on, the chats' messages are kept as their members received them, the newest this
        // many of each chat (an edit or a delete takes its message's place), and history loads and catch-ups (command
        // 24, types 1 and 3) are answered here from them. A load (key 22 the chat, either way round for a private
        // one) sends at most the count (key 21) of the messages before the anchor (key 19; the newest for 0), newest
        // first, or with key 41 = 1 those after it, oldest first; a catch-up those after the time (key 19) of the one
        // chat named or of every chat of the user's, oldest first. Each goes as a chat message (command 18) answering
        // the request, marked history, then a final Ok carries the number sent (key 1) and the stamp of the last one
        // sent (key 11; the anchor or the time when none). A chat the asking user is not in (nor, for a guest, seated
        // in) gets an Error. A search (type 6: key 22 the chat, or none of its words for every chat of the user's; 15
        // the words; 16 the kind, "message", "url" or "file"; 59 a file's extension; 19 the anchor; 21 the count) is
        // answered the same way with the kept messages before the anchor, newest first, whose text holds the words
        // (in any letter case), with "url" only those that link somewhere, with "file" those carrying a file
        // (key 16's "files") whose name holds them and ends in the extension.
        size_t keptMessages = 0;
        // How long one connection is served before the service lets it go. Past any test's time limit: a shorter
        // length cut the chat of window tests that a loaded machine slowed past it, and their pages lost what they
        // showed.
        std::chrono::seconds sessionLength{std::chrono::minutes(15)};
        // A login without an account (no registered-user flag, no name, no password) is a meeting guest's: answered
        // Ok for user 0. Its session identity (command 9, key 37) seats it in the meeting chat that offered a seat
        // for that identity (setMeetingChatGuest); the chat's members and the guest itself are told the guest joined
        // (command 23), the guest that the chat is active for it. A seated guest loads and resolves its chat, and its
        // messages and notifications go to the chat's members and other guests marked as a guest's; any other
        // request of a guest is refused, anything else dropped. The guest leaves the chat when the seat is withdrawn
        // or its connection ends.
        bool guests = false;
        // A room load (command 13) that a guest sends before its session identity, as a client signing in again
        // does, waits for the identity (at most this long): the seat the identity holds answers it.
        std::chrono::seconds guestIdentityWait{10};
        // A ping that asks for an answer (answer flags 1) goes back as it came with the flags 2, as the service
        // keeps an idle connection alive; off, pings reach the handler.
        bool answerPings = false;
        // Connections served at once, and of them at most connectionsPerPeer from one peer (TcpPeer::peerIdentity);
        // one past them is closed at once, unread. 0 leaves a bound out.
        size_t maxConnections = 0;
        size_t connectionsPerPeer = 0;
        // How long a connection's TLS handshake and upgrade request may take together, from the moment it came;
        // a slower one is closed. 0: kWaitBound for each.
        Millis handshakeTimeout{0};
    };
    // A conference invitation as the service sends it (command 20).
    struct ConfInviteRecord {
        uint64_t chatWord0 = 0, chatWord1 = 0;
        uint64_t initiator = 0;                 // offset 48
        uint64_t callId = 0;                    // offset 56
        uint64_t startValue = 0;                // offset 64
        bool ended = false;                     // the removal flag
        bool alert = false;                     // the word at offset 36
        std::string uuid, name, details, text;  // keys 3, 14, 2, 15
        uint64_t messageId = 0;                 // key 44
    };
    // One call of the history kept for the call-history answers.
    struct CallRecord {
        uint64_t peer = 0;  // the user, or the group with group set
        bool group = false;
        uint64_t ts = 0;
        uint32_t kind = 1;   // key 122
        uint64_t value = 0;  // key 123
        std::string peerName;
        std::string localNumber;
    };
    // The entries of a record as the service writes them (without the nesting entry of a reply).
    static std::string callRecordBody(const CallRecord& record);
    // Answers one received request; the returned packets go out in order.
    using Handler = std::function<std::vector<chatwire::Packet>(const chatwire::Packet&)>;

    explicit FakeChatServer(Options options);
    ~FakeChatServer();
    FakeChatServer(const FakeChatServer&) = delete;
    FakeChatServer& operator=(const FakeChatServer&) = delete;

    uint16_t port() const { return m_server.port(); }
    // Any thread; replaces the handler of non-login requests.
    void setHandler(Handler handler);

    // Sent on the current (latest) connection by its thread (queued until one is upgraded).
    void send(const chatwire::Packet& packet);
    void sendRaw(const std::string& bytes);
    // Closes the current connection.
    void drop();
    // Any thread: a call the history holds from now on; pushed also sends it at once as a call record
    // (command 39, kind 5) on the current connection.
    void addCallRecord(const CallRecord& record, bool pushed = false);
    // Sent on the current connection.
    void sendConfInvite(const ConfInviteRecord& invite);
    // A phone-call sub-command (command 40: the sub-command at 16, flags at 18, the call id at 24, two values at
    // 32 and 40, then the body) on the current connection, with that channel.
    void sendPhoneCall(uint16_t subCommand, uint64_t callId, uint64_t value1 = 0, uint64_t value2 = 0,
                       const std::string& body = {}, uint16_t callFlags = 0, uint32_t channel = 0);
    // Any thread: the server time of the next login answers.
    void setServerTime(uint64_t time) { m_serverTime = time; }
    // Any thread: from now on the history flush-time request (command 24, type 4) is answered here with an Ok
    // carrying this time (key 11); 0 leaves it to the handler.
    void setFlushTime(uint64_t time) { m_flushTime = time; }
    // Any thread: while set, a new connection is closed as soon as it is accepted.
    void setRefuseConnections(bool refuse) { m_refuse = refuse; }
    // Any thread: while set, a new connection's upgrade request is read and recorded but its answer waits, as at a
    // slow service, so the client stays connecting; clearing it lets the waiting answers go.
    void setHoldUpgrades(bool hold);

    // The first word of the rooms the service starts, less their number.
    static constexpr uint64_t kRoomBase = uint64_t(1) << 60;
    // Any thread: a room the service knows from now on (with rooms on); its id's first word has a non-zero type in
    // its top four bits.
    void addRoom(uint64_t word0, uint64_t word1, const std::string& title, const std::vector<uint64_t>& members);
    // Any thread: the user is in the meeting whose chat this is (a room, type 3 in its id's top four bits, made at the
    // first member) or has left it: the room's members change, and the user's connections are told with a chat
    // information (command 33) that the chat is active for them (1) or no longer (2); a connection that signs in
    // meanwhile is told it is active.
    void setMeetingChatMember(uint64_t word0, uint64_t word1, uint64_t uid, bool present);
    // Any thread: a seat in the meeting chat for a guest of the meeting (a room, made at the first seat or member):
    // the guest's chat connection that gives this session identity is seated as that guest id and name; without
    // present, the seat goes and a guest seated on it leaves the chat.
    void setMeetingChatGuest(uint64_t word0, uint64_t word1, uint64_t guestId, const std::string& identity,
                             const std::string& name, bool present);
    // Any thread: whether the text (a file's sid) reached the reader from the owner: in a kept message that the
    // owner, or somebody it reached so (a forward), sent into a chat the reader is in.
    bool sentTo(uint64_t owner, uint64_t reader, const std::string& text) const;
    // Any thread: the guests seated in the room now, by id.
    std::map<uint64_t, std::string> roomGuests(uint64_t word0, uint64_t word1) const;
    // Any thread: the room's members as the service has them now, ascending; empty for an unknown room.
    std::vector<uint64_t> roomMembers(uint64_t word0, uint64_t word1) const;
    // Any thread: while held, a room change (with rooms on) is recorded but waits, neither answered nor applied,
    // until released or the server stops.
    void setHoldRoomChanges(bool hold) { m_holdRoomChanges = hold; }

    // What the people made here and a service keeps across its restarts: the rooms (without the seats of meeting
    // guests), each user's recent chats, the kept messages of each chat (as their members received them) and the
    // counters that number new rooms and stamps.
    struct Kept {
        struct KeptRoom {
            uint64_t word0 = 0, word1 = 0;
            std::string title, uuid;
            std::vector<uint64_t> members;
            uint64_t version = 0;
        };
        struct ChatOf {
            uint64_t uid = 0;
            uint64_t word0 = 0, word1 = 0;
            uint64_t stamp = 0;
        };
        struct Message {
            uint64_t word0 = 0, word1 = 0;
            uint64_t stamp = 0;
            // The message packet, encoded.
            std::string packet;
        };
        // A member's read status in a chat: the stamp of the last message read and when it was read.
        struct ReadStatus {
            uint64_t word0 = 0, word1 = 0;
            uint64_t uid = 0;
            uint64_t value = 0, ts = 0;
        };
        std::vector<KeptRoom> rooms;
        std::vector<ChatOf> chatsOf;
        std::vector<ReadStatus> readStatuses;
        std::vector<Message> messages;
        uint64_t lastStamp = 0;
        uint64_t roomsStarted = 0;
    };
    // Any thread: a copy of what is kept now.
    Kept kept() const;
    // Any thread, before the first connection: takes back what an earlier server kept. A message that does not decode
    // is left out; the newest keptMessages of each chat stay.
    void restore(const Kept& kept);
    // Any thread: grows with every change of what kept() gives.
    uint64_t keptVersion() const { return m_keptVersion.load(); }

    // Upgrade requests received, one per connection.
    std::vector<std::string> upgrades() const;
    std::vector<chatwire::Packet> received() const;
    // With messageAnswer: the first chat message received, as it came.
    std::optional<chatwire::Packet> firstMessage() const;
    // A relayed message or notification as it went to one member's connection (with relaying and recording on).
    struct Delivery {
        uint64_t to = 0;
        chatwire::Packet packet;
    };
    std::vector<Delivery> relayed() const;
    // Waits for a received packet of that command (the n-th, 1-based); nullopt when the bound ran out.
    std::optional<chatwire::Packet> waitFor(uint32_t command, size_t nth = 1, Millis bound = kWaitBound) const;
    int connections() const { return m_server.accepted(); }
    // The current connection is open.
    bool connectionOpen() const { return m_open.load(); }

private:
    struct Link;
    struct Connection {
        uint64_t uid = 0;
        bool open = true;
        // Set under the lock; read by the connection's thread, per packet, without it.
        std::atomic<bool> drop{false};
        std::deque<std::string> outgoing;
        // A meeting guest's connection: set at its login, under the lock. The identity it gave, and once seated the
        // guest it is and its chat (under the lock).
        bool guest = false;
        std::string guestIdentity;
        uint64_t guestId = 0;
        std::pair<uint64_t, uint64_t> guestChat{0, 0};
        // A guest's room loads that came before its identity, and until when they wait for it (under the lock).
        std::vector<chatwire::Packet> heldLoads;
        std::chrono::steady_clock::time_point heldUntil;
    };
    void serve(TcpPeer& peer);
    void answer(Link& link, Connection& connection, const chatwire::Packet& packet);
    void login(Link& link, Connection& connection, const chatwire::Packet& packet);
    void relay(Link& link, Connection& connection, const chatwire::Packet& packet);
    // Announces a call of a private chat, or of a known room with roomCalls, to its members' connections.
    void announceCall(const chatwire::Packet& request, uint64_t callId, bool ended);
    chatwire::Packet callHistoryAnswer(const chatwire::Packet& request);
    chatwire::Packet resolveAnswer(const chatwire::Packet& request) const;
    void relayReadStatus(Connection& connection, const chatwire::Packet& packet);
    void relayPresence(Connection& connection, const chatwire::Packet& packet);
    // Under the lock: once a user who told a status has no open connection left (signed out, or gone), every other
    // user's connections are told that the user is off (command 7).
    void userGoneLocked(uint64_t uid);
    // A guest connection's request; false when it goes on as a member's would.
    bool guestRequest(Link& link, Connection& connection, const chatwire::Packet& packet);
    // Under the lock: a guest's room load answered with its chat, or refused when it is not the guest's.
    void answerGuestLoadLocked(Link& link, Connection& connection, const chatwire::Packet& packet);
    // The held loads that waited too long for the identity: refused.
    void expireHeldLoads(Link& link, Connection& connection);
    // Under the lock: the connection takes the room's seat, or leaves its chat; the room hears of it.
    void seatGuestLocked(Connection& connection, uint64_t word0, uint64_t word1, uint64_t guestId,
                         const std::string& name);
    void unseatGuestLocked(Connection& connection);
    // Under the lock: to every open connection of the room's members and seated guests but one.
    void tellRoomLocked(uint64_t word0, uint64_t word1, const std::string& bytes, const Connection* except);
    void changeRoom(Link& link, Connection& connection, const chatwire::Packet& packet);
    void loadRoom(Link& link, const chatwire::Packet& packet);
    void startRoom(Link& link, const chatwire::Packet& packet);
    // Under the lock: the room's launch as its members receive it.
    chatwire::Packet roomLaunch(uint64_t word0, uint64_t word1, uint32_t channelFlags) const;
    chatwire::Packet recentChatsAnswer(const chatwire::Packet& request) const;
    // With kept messages: a history load or catch-up answered from them.
    void historyAnswer(Link& link, const Connection& connection, const chatwire::Packet& request);
    // With kept messages: a search answered from them.
    void searchAnswer(Link& link, const Connection& connection, const chatwire::Packet& request);
    // Under the lock: the connection's user is in the chat, or its guest is seated in it.
    bool mayReadLocked(const Connection& connection, uint64_t word0, uint64_t word1) const;
    // A chat information (command 33) for the chat: 1 active, 2 no longer.
    static chatwire::Packet chatInfo(uint64_t word0, uint64_t word1, uint16_t value);
    // Under the lock: the members' records as a launch or resolve lists them, each {user, value, ts} with the
    // user's kept read status in the chat.
    std::string memberRecordsLocked(uint64_t word0, uint64_t word1, const std::vector<uint64_t>& members) const;
    // Under the lock: the members of a private chat (its id's two words) or of a known room.
    std::vector<uint64_t> membersOf(uint64_t word0, uint64_t word1) const;
    // The server time a login answer tells.
    uint64_t serverTimeNow() const { return m_options.serverClock ? m_options.serverClock() : m_serverTime.load(); }
    // Under the lock: a stamp later than every one given before, seconds in the high word.
    uint64_t nextStamp();

    const Options m_options;
    std::atomic<uint64_t> m_serverTime;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_refuse{false};
    bool m_holdUpgrades = false;  // under m_lock
    std::atomic<uint64_t> m_flushTime{0};
    std::atomic<uint64_t> m_nextCallId{0};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Handler m_handler;
    // Counts the handlers set, so that a connection's thread copies the handler only when it changed.
    std::atomic<uint64_t> m_handlerVersion{0};
    // For the next connection, while none is current.
    std::deque<std::string> m_outgoing;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::shared_ptr<Connection> m_current;
    uint64_t m_lastStamp = 0;
    std::vector<std::string> m_upgrades;
    std::vector<chatwire::Packet> m_received;
    std::optional<chatwire::Packet> m_firstMessage;
    std::vector<Delivery> m_relayed;
    std::vector<CallRecord> m_callRecords;
    // The announced calls by id: the caller and the start's texts, for the announcement of the end.
    struct AnnouncedCall {
        uint64_t initiator = 0;
        uint64_t startValue = 0;
        std::string uuid, name, details, text;
    };
    std::map<uint64_t, AnnouncedCall> m_calls;
    // Each user's latest status as the others receive it, encoded.
    std::map<uint64_t, std::string> m_presence;
    struct Room {
        std::string title;
        std::string uuid;
        std::set<uint64_t> members;
        uint64_t version = 0;
        // The seats offered to the meeting's guests, by the session identity a guest's chat gives: its id and name.
        std::map<std::string, std::pair<uint64_t, std::string>> seats;
        // The guests seated, by id: their names.
        std::map<uint64_t, std::string> guests;
    };
    std::map<std::pair<uint64_t, uint64_t>, Room> m_rooms;
    // For recent-chat loads: by user, the chats whose messages passed through here, each at its last message's stamp.
    std::map<uint64_t, std::map<std::pair<uint64_t, uint64_t>, uint64_t>> m_chatsOf;
    // With kept messages: by chat (a private one's two words in order), its messages by stamp as they were relayed.
    std::map<std::pair<uint64_t, uint64_t>, std::map<uint64_t, chatwire::Packet>> m_history;
    // By chat (a private one's two words in order), each reader's read status: value and when it was read.
    std::map<std::pair<uint64_t, uint64_t>, std::map<uint64_t, std::pair<uint64_t, uint64_t>>> m_readStatus;
    uint64_t m_roomsStarted = 0;
    std::atomic<uint64_t> m_keptVersion{0};
    std::atomic<bool> m_holdRoomChanges{false};
    // Last: its threads stop before the members they use go.
    LoopbackServer m_server;
};

}  // namespace cvn::testing
