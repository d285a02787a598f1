// The chat server as the local service runs it, met over TLS with bytes written here.
#include "ServiceSignIn.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace chat_server_test {

using cvn::testing::Millis;
using cvn::testing::TcpPeer;
namespace cw = cvn::testing::chatwire;

// A TLS connection to 127.0.0.1 that trusts only the certificates of a certificate folder (as a client given it
// in SSL_CERT_DIR does) and checks the certificate's IP address. Reads are bounded in time.
class ChatTlsPeer {
public:
    ChatTlsPeer(uint16_t port, const std::filesystem::path& trust) {
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx || SSL_CTX_load_verify_locations(m_ctx, nullptr, trust.c_str()) != 1) return;
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(m_ctx), "127.0.0.1");
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{3, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        m_ready = SSL_connect(m_ssl) == 1;
    }
    ~ChatTlsPeer() {
        if (m_ssl) SSL_free(m_ssl);
        if (m_fd >= 0) ::close(m_fd);
        if (m_ctx) SSL_CTX_free(m_ctx);
    }
    ChatTlsPeer(const ChatTlsPeer&) = delete;
    ChatTlsPeer& operator=(const ChatTlsPeer&) = delete;

    // The handshake passed and the server's certificate verified.
    bool ready() const { return m_ready; }
    void sendAll(const std::string& bytes) {
        if (m_ready && !bytes.empty()) SSL_write(m_ssl, bytes.data(), int(bytes.size()));
    }
    std::string readExactly(size_t count, Millis bound = Millis(3000)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (m_buffer.size() < count && std::chrono::steady_clock::now() < end && fill()) {
        }
        const std::string out = m_buffer.substr(0, std::min(count, m_buffer.size()));
        m_buffer.erase(0, out.size());
        return out;
    }
    std::string readUntil(const std::string& marker, Millis bound = Millis(3000)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (m_buffer.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end && fill()) {
        }
        const size_t at = m_buffer.find(marker);
        const size_t take = at == std::string::npos ? m_buffer.size() : at + marker.size();
        const std::string out = m_buffer.substr(0, take);
        m_buffer.erase(0, take);
        return out;
    }

private:
    // One read (at most the socket's time-out); false once the connection ended or failed.
    bool fill() {
        if (!m_ready) return false;
        char block[4096];
        const int got = SSL_read(m_ssl, block, sizeof block);
        if (got <= 0) return false;
        m_buffer.append(block, size_t(got));
        return true;
    }

    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    bool m_ready = false;
    std::string m_buffer;
};

// The next whole packet of the connection; nullopt when none came within the bound.
std::optional<cw::Packet> nextChatPacket(ChatTlsPeer& tcp) {
    const std::string header = tcp.readExactly(16, Millis(3000));
    if (header.size() < 16) return std::nullopt;
    const uint32_t length = cw::getU32(header, 0);
    if (length < 16) return std::nullopt;
    const std::string rest = tcp.readExactly(length - 16, Millis(3000));
    if (rest.size() != length - 16) return std::nullopt;
    cw::Packet p;
    p.flags = cw::getU32(header, 4);
    p.command = cw::getU32(header, 8);
    p.requestId = cw::getU32(header, 12);
    // Roster packets have no fixed part.
    p.body = rest;
    return p;
}

// The login packet as the client writes it: a registered user's name (key 6) and its password or chat token (key 7).
cw::Packet loginPacket(const std::string& login, const std::string& secret) {
    cw::Packet packet = cw::make(5, 8, 0, 7);
    cw::setU32(packet, 16, 0x0001000D);
    cw::setU32(packet, 20, 1);
    packet.body = cw::Body().u32(77, 3).str(6, login).str(7, secret).bytes();
    return packet;
}

using service_sign_in::chatLoginOf;
using service_sign_in::member;
using service_sign_in::restAnswer;

// The local service on a data folder of its own for one case (named by the prefix and this process), which is
// removed before and after it.
struct ServiceCase {
    explicit ServiceCase(const std::string& prefix, bool guestChats = false, std::function<int64_t()> clock = {})
        : folder(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))),
          owned(std::make_unique<cvn::testing::LocalService>(optionsFor(folder, guestChats, lines, std::move(clock)))),
          service(*owned) {}
    ~ServiceCase() {
        owned.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The service's log lines, written from its threads.
    struct Lines {
        std::mutex lock;
        std::condition_variable added;
        std::vector<std::string> lines;
    };
    static cvn::testing::LocalService::Options optionsFor(const std::filesystem::path& folder, bool guestChats,
                                                          const std::shared_ptr<Lines>& lines,
                                                          std::function<int64_t()> clock) {
        std::filesystem::remove_all(folder);
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.guestChats = guestChats;
        options.clock = std::move(clock);
        options.log = [lines](const std::string& line) {
            std::lock_guard<std::mutex> guard(lines->lock);
            lines->lines.push_back(line);
            lines->added.notify_all();
        };
        return options;
    }
    // Whether the service logs a line holding the text within the bound.
    bool logged(const std::string& text, Millis bound) {
        std::unique_lock<std::mutex> guard(lines->lock);
        return lines->added.wait_for(guard, bound, [&] {
            return std::any_of(lines->lines.begin(), lines->lines.end(),
                               [&](const std::string& line) { return line.find(text) != std::string::npos; });
        });
    }

    const std::filesystem::path folder;
    const std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::unique_ptr<cvn::testing::LocalService> owned;
    cvn::testing::LocalService& service;
};

// The port of the local service's chat server, from the lines it describes itself with; 0 when none names it.
uint16_t chatPortOf(cvn::testing::LocalService& service) {
    const std::string marker = "chat server: wss://127.0.0.1:";
    for (const std::string& line : service.describe()) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return uint16_t(std::atoi(line.c_str() + at + marker.size()));
    }
    return 0;
}

TEST(ChatServer, TheLocalServiceSignsInWithARosterOfItsAccounts) {
    {
        const auto now = std::make_shared<std::atomic<int64_t>>(1'700'000'000);
        ServiceCase run("cvn-chat-server-", false, [now] { return now->load(); });
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_FALSE(service.accounts().empty());

        // The program refuses chat without TLS: a plain upgrade gets no answer of the server's.
        TcpPeer plain = TcpPeer::connectTo(port);
        plain.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        EXPECT_EQ(plain.readUntil("\r\n\r\n", Millis(500)).find("HTTP/1.1"), std::string::npos);
        // The trust folder also vouches for the update server, where the client reads the chat server's address.
        uint16_t updatePort = 0;
        const std::string updateMarker = "update server: https://127.0.0.1:";
        for (const std::string& line : service.describe()) {
            if (line.rfind(updateMarker, 0) == 0) updatePort = uint16_t(std::atoi(line.c_str() + updateMarker.size()));
        }
        ASSERT_NE(updatePort, 0);
        EXPECT_TRUE(ChatTlsPeer(updatePort, service.trustFolder()).ready());

        ChatTlsPeer tcp(port, service.trustFolder());
        ASSERT_TRUE(tcp.ready());
        tcp.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        ASSERT_NE(tcp.readUntil("\r\n\r\n").find(" 101 "), std::string::npos);
        const auto [login, token] = chatLoginOf(service, 0);
        ASSERT_FALSE(token.empty());
        // The service has run for a minute and a half when the user signs in.
        *now += 90;
        tcp.sendAll(loginPacket(login, token).encode());

        std::optional<cw::Packet> roster;
        std::optional<uint64_t> serverTime;
        for (int i = 0; i < 5 && !roster; ++i) {
            std::optional<cw::Packet> p = nextChatPacket(tcp);
            ASSERT_TRUE(p);
            if (p->command == 10) roster = p;
            if (p->command == 1)
                for (const auto& e : p->entries())
                    if (e.key == 11) serverTime = e.asU64();
            // The roster comes before the last answer to the sign-in.
            ASSERT_FALSE(p->command == 1 && (p->flags & cw::Last) && !roster);
        }
        ASSERT_TRUE(roster);
        // The service's time at the sign-in (in seconds in the upper half), which the client dates its drafts and
        // what it writes while the service is away by; not the time the service started.
        ASSERT_TRUE(serverTime);
        EXPECT_EQ(*serverTime >> 32, 1'700'000'090u);
        const auto entries = roster->entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0].key, 76u);
        EXPECT_EQ(entries[0].asU64(), 1u);
        size_t users = 0;
        bool firstEmail = false;
        for (const auto& e : entries) {
            users += e.key == 4;
            firstEmail |= e.key == 10 && e.value.find(service.accounts()[0].email) != std::string::npos;
        }
        EXPECT_EQ(users, service.accounts().size());
        EXPECT_TRUE(firstEmail);
    }
}

// A connection to the local chat server, upgraded and signed in by that login and secret; the signed-in user id or 0.
uint64_t signInTo(ChatTlsPeer& tcp, const std::string& login, const std::string& secret) {
    tcp.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").find(" 101 ") == std::string::npos) return 0;
    tcp.sendAll(loginPacket(login, secret).encode());
    for (int i = 0; i < 8; ++i) {
        std::optional<cw::Packet> p = nextChatPacket(tcp);
        if (!p) return 0;
        if (p->command == 2) return 0;  // the login error
        if (p->command != 1 || !(p->flags & cw::Last)) continue;
        for (const auto& e : p->entries())
            if (e.key == 4) return e.asU64();
        return 0;
    }
    return 0;
}

// The next packet of that command, skipping others; nullopt when none came.
std::optional<cw::Packet> nextOf(ChatTlsPeer& tcp, uint32_t command) {
    for (int i = 0; i < 8; ++i) {
        std::optional<cw::Packet> p = nextChatPacket(tcp);
        if (!p || p->command == command) return p;
    }
    return std::nullopt;
}

// The two accounts' chat logins as their clients give them: Ann (the first account) her subscription id with the
// chat token her sign-in at the REST interface was given, Ben (the second) his e-mail and password.
struct PairLogins {
    std::string annLogin, annToken, benLogin, benPassword;
};
PairLogins pairLoginsOf(const cvn::testing::LocalService& service) {
    auto [login, token] = chatLoginOf(service, 0);
    return {std::move(login), std::move(token), service.accounts().at(1).email,
            service.createdAccounts().at(1).password};
}

// Ann's and Ben's connections to the local chat server, each signed in with their login; an id is 0 where the
// connection or its sign-in failed.
struct SignedInPair {
    SignedInPair(cvn::testing::LocalService& service, const PairLogins& logins)
        : ann(chatPortOf(service), service.trustFolder()),
          ben(chatPortOf(service), service.trustFolder()),
          annId(ann.ready() ? signInTo(ann, logins.annLogin, logins.annToken) : 0),
          benId(ben.ready() ? signInTo(ben, logins.benLogin, logins.benPassword) : 0) {}
    ChatTlsPeer ann;
    ChatTlsPeer ben;
    const uint64_t annId;
    const uint64_t benId;
};

// A packet of the chat between the two users, as a client writes it: private chat id, then a text (key 15).
cw::Packet chatPacket(uint32_t command, uint64_t a, uint64_t b, const std::string& text, uint32_t requestId) {
    cw::Packet p = cw::make(command, 80, 0, requestId);
    cw::setU64(p, 16, std::min(a, b));
    cw::setU64(p, 24, std::max(a, b));
    p.body = cw::Body().str(15, text).bytes();
    return p;
}

// A signed-in user's status reaches the others; once the user signs out (the chat's bye, its last connection
// closed), they are told the user is off, so that nobody shows an absent user as present.
TEST(ChatServer, TheOthersAreToldOfASignOut) {
    {
        ServiceCase run("cvn-chat-presence-");
        SignedInPair two(run.service, pairLoginsOf(run.service));
        ASSERT_EQ(two.annId, 2001u);
        ASSERT_EQ(two.benId, 2002u);
        cw::Packet active = cw::make(6, 28);
        cw::setU32(active, 32, 50);
        cw::setU32(active, 36, 1);
        two.ben.sendAll(active.encode());
        const std::optional<cw::Packet> status = nextOf(two.ann, 6);
        ASSERT_TRUE(status) << "Ben's status";
        EXPECT_EQ(cw::getU64(status->body, 0), two.benId);

        two.ben.sendAll(cw::make(8, 0).encode());
        const std::optional<cw::Packet> off = nextOf(two.ann, 7);
        ASSERT_TRUE(off) << "nothing told of Ben's sign-out";
        EXPECT_EQ(cw::getU64(off->body, 0), two.benId);
    }
}

TEST(ChatServer, TwoAccountsSignInAsTheirOwnUsersAndChatThroughTheLocalService) {
    {
        ServiceCase run("cvn-chat-two-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_GE(service.accounts().size(), 2u);

        // Ann as the client signs in, with the chat token of her sign-in; Ben with his e-mail and password.
        const PairLogins logins = pairLoginsOf(service);
        SignedInPair two(service, logins);
        ChatTlsPeer& ann = two.ann;
        ChatTlsPeer& bob = two.ben;
        const uint64_t annId = two.annId;
        const uint64_t bobId = two.benId;
        EXPECT_EQ(annId, 2001u);
        EXPECT_EQ(bobId, 2002u);

        // Another program on the computer has neither Ann's password nor her token: no sign-in as her, nor as
        // anyone, and what it sends unsigned goes nowhere.
        ChatTlsPeer stranger(port, service.trustFolder());
        ASSERT_TRUE(stranger.ready());
        stranger.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
        ASSERT_NE(stranger.readUntil("\r\n\r\n").find(" 101 "), std::string::npos);
        const struct {
            const char* name;
            std::string login, secret;
        } refused[] = {
            {"no login", "", ""},
            {"e-mail alone", service.accounts()[0].email, ""},
            {"wrong password", service.accounts()[0].email, "pw"},
            {"another account's password", service.accounts()[0].email, service.createdAccounts()[1].password},
            {"subscription id without token", logins.annLogin, ""},
            {"a made-up token", logins.annLogin, std::string(logins.annToken.size(), 'A')},
            {"unknown login with a real token", "mallory", logins.annToken},
        };
        for (const auto& row : refused) {
            SCOPED_TRACE(row.name);
            stranger.sendAll(loginPacket(row.login, row.secret).encode());
            const std::optional<cw::Packet> answer = nextOf(stranger, 2);
            ASSERT_TRUE(answer) << "the login error";
        }
        stranger.sendAll(chatPacket(18, annId, bobId, "from nobody", 43).encode());

        ann.sendAll(chatPacket(19, annId, bobId, R"({"type":"typing", "timeout":5})", 0).encode());
        std::optional<cw::Packet> typing = nextOf(bob, 19);
        ASSERT_TRUE(typing);
        EXPECT_EQ(cw::getU64(typing->body, 48 - 16), annId) << "the sender";
        EXPECT_NE(typing->body.find(R"({"type":"typing", "timeout":5})"), std::string::npos);

        ann.sendAll(chatPacket(18, annId, bobId, "hello", 41).encode());
        std::optional<cw::Packet> ok = nextOf(ann, 1);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->requestId, 41u);
        uint64_t stamp = 0;
        for (const auto& e : ok->entries())
            if (e.key == 11) stamp = e.asU64();
        EXPECT_NE(stamp, 0u);
        std::optional<cw::Packet> message = nextOf(bob, 18);
        ASSERT_TRUE(message);
        EXPECT_EQ(cw::getU64(message->body, 48 - 16), annId);
        EXPECT_EQ(cw::getU64(message->body, 56 - 16), stamp) << "the other side sees the stamp the sender was given";
        EXPECT_NE(message->body.find("hello"), std::string::npos);
        EXPECT_FALSE(nextOf(stranger, 18)) << "nobody outside the chat hears it";

        // Bob reads it: the service passes his read status on to Ann with him as the reader and confirms it to him.
        cw::Packet read = cw::make(25, 56);
        cw::setU64(read, 16, std::min(annId, bobId));
        cw::setU64(read, 24, std::max(annId, bobId));
        cw::setU32(read, 32, 0xFFFFFFFF);
        cw::setU64(read, 56, stamp);
        bob.sendAll(read.encode());
        for (ChatTlsPeer* side : {&ann, &bob}) {
            std::optional<cw::Packet> seen = nextOf(*side, 25);
            ASSERT_TRUE(seen);
            EXPECT_EQ(cw::getU64(seen->body, 40 - 16), bobId) << "the reader";
            EXPECT_EQ(cw::getU64(seen->body, 56 - 16), stamp);
        }

        // Ann starts a room naming Bob: she is told its id, and Bob gets its launch with both as members.
        cw::Packet start = cw::make(13, 48, 0, 42);
        cw::setU32(start, 32, 0xFFFFFFFF);
        std::string named;
        for (const uint64_t word : {bobId, uint64_t(0), uint64_t(0)}) cw::putU64(named, word);
        start.body = cw::Body().str(3, "Plans").str(75, named).bytes();
        ann.sendAll(start.encode());
        std::optional<cw::Packet> started = nextOf(ann, 1);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->requestId, 42u);
        std::optional<cw::Entry> room;
        for (const auto& e : started->entries())
            if (e.key == 22) room = e;
        ASSERT_TRUE(room);
        std::optional<cw::Packet> launch = nextOf(bob, 13);
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->body.substr(0, 16), room->value) << "the room's id";
        std::vector<uint64_t> members;
        for (const auto& e : cw::parseBody(launch->body.substr(48)))
            if (e.key == 50)
                for (size_t at = 0; at + 24 <= e.value.size(); at += 24) members.push_back(cw::getU64(e.value, at));
        EXPECT_EQ(members, (std::vector<uint64_t>{annId, bobId}));
    }
}

// One chat of a recent-chats answer.
struct RecentChat {
    uint64_t time = 0;
    uint64_t word0 = 0, word1 = 0;
    bool operator==(const RecentChat& o) const { return time == o.time && word0 == o.word0 && word1 == o.word1; }
};
std::ostream& operator<<(std::ostream& out, const RecentChat& chat) {
    return out << std::hex << chat.word0 << ':' << chat.word1 << '@' << chat.time << std::dec;
}

// A recent-chats load on the connection, as the client asks it: the chats before the anchor (0: the newest), at
// most count; empty and nothing in count when no answer came.
std::vector<RecentChat> loadRecentChats(ChatTlsPeer& tcp, uint64_t anchor, uint32_t count, uint32_t requestId,
                                        uint32_t* listed = nullptr, uint32_t type = 0) {
    cw::Packet load = cw::make(24, 16, 0, requestId);
    load.fixed[0] = 2;
    cw::Body body;
    body.u64(19, anchor).u32(21, count);
    if (type != 0) body.u32(60, type);
    load.body = body.bytes();
    tcp.sendAll(load.encode());
    const std::optional<cw::Packet> ok = nextOf(tcp, 1);
    if (!ok || ok->requestId != requestId) return {};
    // Records each ended by a mark, a mark where a record would begin, then the count.
    std::vector<RecentChat> out;
    RecentChat chat;
    bool inRecords = true;
    for (const cw::Entry& e : ok->entries()) {
        if (!inRecords) {
            if (e.key == 1 && listed) *listed = e.asU32();
            continue;
        }
        if (e.type == cw::Mark) {
            if (chat.time == 0 && chat.word0 == 0) inRecords = false;
            if (inRecords) out.push_back(chat);
            chat = {};
        } else if (e.key == 11) {
            chat.time = e.asU64();
        } else if (e.key == 22 && e.value.size() == 16) {
            chat.word0 = cw::getU64(e.value, 0);
            chat.word1 = cw::getU64(e.value, 8);
        }
    }
    return out;
}

// The text of a key in the entries of a packet's body past its fixed part.
std::string textOf(const cw::Packet& p, size_t fixed, uint32_t key) {
    for (const auto& e : cw::parseBody(p.body.substr(std::min(fixed, p.body.size()))))
        if (e.key == key) return e.value;
    return {};
}

// The stamp (key 11) of a message's Ok; 0 when none came.
uint64_t sentStamp(ChatTlsPeer& tcp, uint32_t requestId) {
    const std::optional<cw::Packet> ok = nextOf(tcp, 1);
    if (!ok || ok->requestId != requestId) return 0;
    for (const auto& e : ok->entries())
        if (e.key == 11) return e.asU64();
    return 0;
}

// What went through the service is what a program signing in again lists: each member gets the chats they were in,
// newest first from the anchor on, and nobody else's, and the history of only those.
TEST(ChatServer, ChatsWrittenThroughTheServiceAreTheirMembersRecentChats) {
    {
        ServiceCase run("cvn-chat-recent-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_GE(service.accounts().size(), 2u);
        const PairLogins logins = pairLoginsOf(service);
        uint64_t privateStamp = 0, roomStamp = 0;
        uint64_t annId = 0, benId = 0;
        std::pair<uint64_t, uint64_t> room;
        {
            SignedInPair two(service, logins);
            ChatTlsPeer& ann = two.ann;
            ChatTlsPeer& ben = two.ben;
            annId = two.annId;
            benId = two.benId;
            ASSERT_TRUE(annId != 0 && benId != 0);
            uint32_t none = 99;
            EXPECT_TRUE(loadRecentChats(ann, 0, 20, 60, &none).empty());
            EXPECT_EQ(none, 0u) << "nothing written yet";

            // Ann writes to Ben, naming the chat's members the other way round from the service's order.
            cw::Packet hello = chatPacket(18, annId, benId, "hello", 61);
            cw::setU64(hello, 16, annId > benId ? annId : benId);
            cw::setU64(hello, 24, annId > benId ? benId : annId);
            ann.sendAll(hello.encode());
            privateStamp = sentStamp(ann, 61);
            ASSERT_NE(privateStamp, 0u);
            ASSERT_TRUE(nextOf(ben, 18));

            // Then in a room of her own.
            cw::Packet start = cw::make(13, 48, 0, 62);
            cw::setU32(start, 32, 0xFFFFFFFF);
            start.body = cw::Body().str(3, "Notes").bytes();
            ann.sendAll(start.encode());
            const std::optional<cw::Packet> started = nextOf(ann, 1);
            ASSERT_TRUE(started);
            for (const auto& e : started->entries())
                if (e.key == 22 && e.value.size() == 16) room = {cw::getU64(e.value, 0), cw::getU64(e.value, 8)};
            ASSERT_NE(room.first, 0u);
            cw::Packet note = cw::make(18, 80, 0, 63);
            cw::setU64(note, 16, room.first);
            cw::setU64(note, 24, room.second);
            note.body = cw::Body().str(15, "to self").bytes();
            ann.sendAll(note.encode());
            roomStamp = sentStamp(ann, 63);
            ASSERT_GT(roomStamp, privateStamp);
        }

        // Each signs in afresh, as a program started again does.
        SignedInPair afresh(service, logins);
        ASSERT_EQ(afresh.annId, annId);
        ASSERT_EQ(afresh.benId, benId);
        ChatTlsPeer& annAgain = afresh.ann;
        ChatTlsPeer& benAgain = afresh.ben;
        const RecentChat privateChat{privateStamp, std::min(annId, benId), std::max(annId, benId)};
        const RecentChat roomChat{roomStamp, room.first, room.second};
        const struct {
            const char* name;
            ChatTlsPeer* who;
            uint64_t anchor;
            uint32_t count;
            std::vector<RecentChat> listed;
        } loads[] = {
            {"Ann's, newest first", &annAgain, 0, 20, {roomChat, privateChat}},
            {"Ann's first page", &annAgain, 0, 1, {roomChat}},
            {"Ann's next page", &annAgain, roomStamp, 20, {privateChat}},
            {"Ben's: not Ann's room", &benAgain, 0, 20, {privateChat}},
        };
        uint32_t requestId = 70;
        for (const auto& load : loads) {
            SCOPED_TRACE(load.name);
            uint32_t listed = 99;
            EXPECT_EQ(loadRecentChats(*load.who, load.anchor, load.count, ++requestId, &listed), load.listed);
            EXPECT_EQ(listed, load.listed.size());
        }

        // Ben's history of their chat loads with Ann's message; that of Ann's room, which he is not in, is refused.
        cw::Packet history = cw::make(24, 16, 0, 80);
        history.fixed[0] = 1;
        history.body = cw::Body().cid(22, privateChat.word0, privateChat.word1).u64(19, 0).u32(21, 30).bytes();
        benAgain.sendAll(history.encode());
        std::optional<cw::Packet> loaded;
        std::vector<std::string> texts;
        for (int i = 0; i < 8 && !loaded; ++i) {
            std::optional<cw::Packet> p = nextChatPacket(benAgain);
            ASSERT_TRUE(p);
            if (p->command == 18) texts.push_back(textOf(*p, 80, 15));
            if (p->command == 1) loaded = p;
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->requestId, 80u);
        EXPECT_TRUE(loaded->flags & cw::Last);
        EXPECT_EQ(texts, std::vector<std::string>{"hello"});
        std::optional<uint32_t> count;
        for (const auto& e : loaded->entries())
            if (e.key == 1) count = e.asU32();
        EXPECT_EQ(count, 1u);
        history.requestId = 81;
        history.body = cw::Body().cid(22, roomChat.word0, roomChat.word1).u64(19, 0).u32(21, 30).bytes();
        benAgain.sendAll(history.encode());
        const std::optional<cw::Packet> refused = nextChatPacket(benAgain);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->command, 2u) << "an Error, and no message of the room";
        EXPECT_EQ(refused->requestId, 81u);

        // Nor does he get in by adding himself to it: only its members change a room.
        cw::Packet join = cw::make(14, 96, 0, 82);
        cw::setU64(join, 16, roomChat.word0);
        cw::setU64(join, 24, roomChat.word1);
        cw::setU64(join, 40, benId);
        benAgain.sendAll(join.encode());
        const std::optional<cw::Packet> notJoined = nextChatPacket(benAgain);
        ASSERT_TRUE(notJoined);
        EXPECT_EQ(notJoined->command, 2u);
        EXPECT_EQ(notJoined->requestId, 82u);
        history.requestId = 83;
        benAgain.sendAll(history.encode());
        const std::optional<cw::Packet> stillRefused = nextChatPacket(benAgain);
        ASSERT_TRUE(stillRefused);
        EXPECT_EQ(stillRefused->command, 2u) << "an Error, and no message of the room";
        EXPECT_EQ(stillRefused->requestId, 83u);
    }
}

// A caller of the first account's meeting on one of its gateways: its hello (with the e-mail it gives) and its
// offer, with the host PIN so that nobody waits in the lobby unless asked otherwise; false when the join did not
// end within the bound. What the bridge said goes to heard.
bool joinMeeting(TcpPeer& tcp, const service_sign_in::HandedOutGateway& gateway, const cvn::testing::LocalAccount& host,
                 const std::string& email, const std::string& name = "Caller", bool withPin = true,
                 std::string* heard = nullptr) {
    tcp.sendAll("GET " + gateway.path +
                "ws2sip.new HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) != 0) return false;
    const std::string frames[] = {
        "<hello version=\"65544\" toNumber=\"" + host.dialInNumber + (withPin ? "_" + host.hostPin : "") +
            "\" userName=\"" + name + "\" userEmail=\"" + email + "\"/>",
        "<invite>v=0\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/SAVP 0\na=rtpmap:0 PCMU/8000\n"
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk\n</invite>"};
    int id = 0;
    for (const std::string& element : frames)
        tcp.sendAll(cvn::testing::FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"" + std::to_string(++id) + "\" ack=\"0\">" + element + "</frame>", true));
    std::string received;
    const auto end = std::chrono::steady_clock::now() + Millis(10000);
    while (received.find("NOTIFY-ENDOFJOINING") == std::string::npos && std::chrono::steady_clock::now() < end)
        tcp.readSomeInto(received, Millis(100));
    if (heard) *heard = received;
    return received.find("NOTIFY-ENDOFJOINING") != std::string::npos;
}

// The word after the marker in the text, up to a blank, a quote or a tag; empty when the marker is not there.
std::string wordAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return text.substr(start, text.find_first_of(" \"&<\r\n", start) - start);
}

// A chat connection signed in as a meeting's guest: no account, no name, no password.
bool signInAsGuest(ChatTlsPeer& tcp) {
    tcp.sendAll("GET /4g HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").find(" 101 ") == std::string::npos) return false;
    cw::Packet login = cw::make(5, 8, 0, 7);
    cw::setU32(login, 16, 0x0001000D);
    login.body = cw::Body().u32(77, 3).str(6, "").str(7, "").bytes();
    tcp.sendAll(login.encode());
    const std::optional<cw::Packet> ok = nextChatPacket(tcp);
    return ok && ok->command == 1 && (ok->flags & cw::Last);
}

// The guest's session identity as its team chat sends it (command 9, key 37).
cw::Packet guestIdentity(const std::string& text) {
    cw::Packet p = cw::make(9, 32);
    p.body = cw::Body().str(37, text).bytes();
    return p;
}

// A message to the whole chat of a room (command 18): the room's id, then the text.
cw::Packet roomMessage(uint64_t word0, uint64_t word1, const std::string& text, uint32_t requestId) {
    cw::Packet p = cw::make(18, 80, 0, requestId);
    cw::setU64(p, 16, word0);
    cw::setU64(p, 24, word1);
    p.body = cw::Body().str(15, text).bytes();
    return p;
}

// A signed-in account's caller in a meeting is in the meeting's chat: its team chat is told the chat (of the
// conference's number) is active, also when it connects later, and no longer once the caller hangs up; what it
// writes there is listed with its conference chats alone; another account's connection hears nothing, nor does
// anyone of a caller the service cannot name. The meeting's next instance has a chat of its own.
TEST(ChatServer, ACallerOfASignedInAccountIsInItsMeetingsChatUntilItLeaves) {
    {
        ServiceCase run("cvn-chat-meeting-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        const auto gateways = service_sign_in::handOutGateways(service, 2);
        ASSERT_NE(port, 0);
        ASSERT_NE(gateways[1].port, 0);
        ASSERT_GE(service.accounts().size(), 2u);
        const cvn::testing::LocalAccount& host = service.accounts()[0];

        const PairLogins logins = pairLoginsOf(service);
        SignedInPair two(service, logins);
        ASSERT_EQ(two.annId, 2001u);
        ASSERT_EQ(two.benId, 2002u);
        ChatTlsPeer& ann = two.ann;
        ChatTlsPeer& bob = two.ben;

        std::optional<TcpPeer> stranger(TcpPeer::connectTo(gateways[1].port));
        ASSERT_TRUE(joinMeeting(*stranger, gateways[1], host, "stranger@example.org"));
        std::optional<TcpPeer> caller(TcpPeer::connectTo(gateways[0].port));
        ASSERT_TRUE(joinMeeting(*caller, gateways[0], host, host.email));
        const uint64_t chatWord0 = uint64_t(3) << 60 | std::strtoull(host.dialInNumber.c_str(), nullptr, 10);
        std::optional<cw::Packet> active = nextOf(ann, 33);
        ASSERT_TRUE(active) << "the chat's information";
        EXPECT_EQ(cw::getU64(active->body, 0), chatWord0) << "the meeting's chat, by its conference's number";
        EXPECT_EQ(cw::getU16(active->body, 16), 1) << "active";
        // Her team chat connecting again meanwhile learns of it too.
        ChatTlsPeer annAgain(port, service.trustFolder());
        ASSERT_TRUE(annAgain.ready());
        ASSERT_EQ(signInTo(annAgain, logins.annLogin, logins.annToken), 2001u);
        std::optional<cw::Packet> again = nextOf(annAgain, 33);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->body.substr(0, 18), active->body.substr(0, 18));
        // What she writes there makes it one of her conference chats, not one of her chats.
        cw::Packet hello = cw::make(18, 80, 0, 44);
        cw::setU64(hello, 16, chatWord0);
        cw::setU64(hello, 24, cw::getU64(active->body, 8));
        hello.body = cw::Body().str(15, "hello everyone").bytes();
        ann.sendAll(hello.encode());
        const uint64_t stamp = sentStamp(ann, 44);
        ASSERT_NE(stamp, 0u);
        uint32_t listed = 99;
        EXPECT_TRUE(loadRecentChats(annAgain, 0, 20, 45, &listed).empty());
        EXPECT_EQ(listed, 0u);
        EXPECT_EQ(loadRecentChats(annAgain, 0, 20, 46, &listed, 4),
                  (std::vector<RecentChat>{{stamp, chatWord0, cw::getU64(active->body, 8)}}));
        EXPECT_EQ(listed, 1u);

        caller->sendAll(
            cvn::testing::FakeWsServer::encodeFrame(true, 1, "<frame id=\"3\" ack=\"0\"><stoped/></frame>", true));
        std::optional<cw::Packet> inactive = nextOf(ann, 33);
        ASSERT_TRUE(inactive);
        EXPECT_EQ(inactive->body.substr(0, 16), active->body.substr(0, 16));
        EXPECT_EQ(cw::getU16(inactive->body, 16), 2) << "no longer active";
        stranger->sendAll(
            cvn::testing::FakeWsServer::encodeFrame(true, 1, "<frame id=\"3\" ack=\"0\"><stoped/></frame>", true));
        stranger.reset();
        EXPECT_FALSE(nextOf(bob, 33)) << "nobody else is told";

        // With the last caller gone the meeting is over: her next meeting there has a chat of its own, of the same
        // conference, in which nothing of the last one is read.
        caller.reset();
        ASSERT_TRUE(run.logged("callers now -", Millis(10000)));
        const auto nextGateway = service_sign_in::handOutGateways(service, 1);
        ASSERT_NE(nextGateway[0].port, 0);
        std::optional<TcpPeer> next(TcpPeer::connectTo(nextGateway[0].port));
        ASSERT_TRUE(joinMeeting(*next, nextGateway[0], host, host.email));
        std::optional<cw::Packet> nextChat = nextOf(ann, 33);
        ASSERT_TRUE(nextChat);
        EXPECT_EQ(cw::getU16(nextChat->body, 16), 1) << "active";
        EXPECT_EQ(cw::getU64(nextChat->body, 0), chatWord0);
        EXPECT_NE(cw::getU64(nextChat->body, 8), cw::getU64(active->body, 8)) << "the last meeting's chat again";
        EXPECT_TRUE(loadRecentChats(annAgain, 0, 20, 47, &listed, 4).empty()) << "the last meeting's chat is listed";
    }
}

// An attendee without an account, once admitted, chats in the meeting as its guest: its team chat signs in with no
// account and gives its meeting session (the conference's number and id, its session id and the GUID the bridge
// told it alone); it is told the meeting's chat, the members are told of the guest, and messages go both ways, the
// guest's marked as a guest's with its name. A session identity the meeting did not give seats nobody, nor one that a
// caller still in the lobby builds from what it was told; the guest leaves the chat when it hangs up.
TEST(ChatServer, AnAttendeeWithoutAnAccountChatsInTheMeetingAsItsGuest) {
    {
        ServiceCase run("cvn-chat-guest-", true);
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        const auto gateways = service_sign_in::handOutGateways(service, 3);
        ASSERT_NE(port, 0);
        ASSERT_NE(gateways[2].port, 0);
        const cvn::testing::LocalAccount& host = service.accounts()[0];

        ChatTlsPeer ann(port, service.trustFolder());
        ASSERT_TRUE(ann.ready());
        const auto [annLogin, annToken] = chatLoginOf(service, 0);
        ASSERT_EQ(signInTo(ann, annLogin, annToken), 2001u);
        TcpPeer annsCall(TcpPeer::connectTo(gateways[0].port));
        ASSERT_TRUE(joinMeeting(annsCall, gateways[0], host, host.email));
        const std::optional<cw::Packet> active = nextOf(ann, 33);
        ASSERT_TRUE(active);
        const uint64_t word0 = cw::getU64(active->body, 0), word1 = cw::getU64(active->body, 8);

        std::string heard;
        TcpPeer gusCall(TcpPeer::connectTo(gateways[1].port));
        ASSERT_TRUE(joinMeeting(gusCall, gateways[1], host, "", "Gus", false, &heard));
        const std::string session = wordAfter(heard, "i=connectionId:");
        const std::string guid = wordAfter(heard, "NOTIFY-GUID ");
        const std::string conferenceId = wordAfter(heard, "NOTIFY-CONFERENCE " + host.dialInNumber + " ");
        ASSERT_FALSE(session.empty() || guid.empty() || conferenceId.empty()) << heard;
        EXPECT_EQ(std::to_string(word1 >> 32), conferenceId)
            << "the chat is named by the conference, then its instance";
        // A caller still in the lobby is told the conference, a GUID and who the guest is, as every caller is.
        std::string larryHeard;
        TcpPeer larrysCall(TcpPeer::connectTo(gateways[2].port));
        ASSERT_TRUE(joinMeeting(larrysCall, gateways[2], host, "", "Larry", false, &larryHeard));
        const std::string larrysGuid = wordAfter(larryHeard, "NOTIFY-GUID ");
        ASSERT_FALSE(larrysGuid.empty()) << larryHeard;
        annsCall.sendAll(cvn::testing::FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"3\" ack=\"0\"><message>LOBBY-ADMIT 9 " + session + "</message></frame>", true));
        const std::string identity = host.dialInNumber + " " + conferenceId + " " + session + " " + guid;

        ChatTlsPeer stranger(port, service.trustFolder());
        ChatTlsPeer lobbyCaller(port, service.trustFolder());
        ChatTlsPeer gus(port, service.trustFolder());
        ASSERT_TRUE(stranger.ready() && lobbyCaller.ready() && gus.ready());
        ASSERT_TRUE(signInAsGuest(stranger));
        ASSERT_TRUE(signInAsGuest(lobbyCaller));
        ASSERT_TRUE(signInAsGuest(gus));
        // Another GUID: not this meeting's session. And the guest's session with what the lobby caller was told.
        stranger.sendAll(guestIdentity(host.dialInNumber + " " + conferenceId + " " + session + " x" + guid).encode());
        lobbyCaller.sendAll(
            guestIdentity(host.dialInNumber + " " + conferenceId + " " + session + " " + larrysGuid).encode());
        gus.sendAll(guestIdentity(identity).encode());
        // The guest waits in the lobby until the host's admission reaches the service, which checks twice a second.
        const std::optional<cw::Packet> itsChat = nextOf(gus, 33);
        ASSERT_TRUE(itsChat);
        EXPECT_EQ(itsChat->body.substr(0, 16), active->body.substr(0, 16)) << "the meeting's chat";
        EXPECT_EQ(cw::getU16(itsChat->body, 16), 1) << "active";
        for (ChatTlsPeer* peer : {&gus, &ann}) {
            const std::optional<cw::Packet> joined = nextOf(*peer, 23);
            ASSERT_TRUE(joined);
            EXPECT_EQ(joined->body.substr(0, 16), active->body.substr(0, 16));
            EXPECT_EQ(std::to_string(cw::getU64(joined->body, 24)), session) << "the guest id is its session";
            EXPECT_EQ(textOf(*joined, 48, 3), "Gus");
            EXPECT_FALSE(joined->flags & cw::Removed);
        }

        // Its chat loads with the guest among the room's guests.
        cw::Packet load = cw::make(13, 48, 0, 21);
        cw::setU64(load, 16, word0);
        cw::setU64(load, 24, word1);
        gus.sendAll(load.encode());
        const std::optional<cw::Packet> launch = nextOf(gus, 13);
        ASSERT_TRUE(launch);
        const auto entries = cw::parseBody(launch->body.substr(48));
        const auto guests =
            std::find_if(entries.begin(), entries.end(), [](const cw::Entry& e) { return e.key == 30; });
        ASSERT_NE(guests, entries.end());
        EXPECT_EQ(guests->asU32(), 1u);
        ASSERT_NE(guests + 1, entries.end());
        EXPECT_EQ(std::to_string((guests + 1)->asU64()), session);

        // Resolved, the chat names the guest among its guests too: a client takes the answer's list as the chat's.
        cw::Packet resolve = cw::make(26, 32, 0, 24);
        resolve.body = cw::Body().cid(22, word0, word1).mark().bytes();
        gus.sendAll(resolve.encode());
        // The load's own answer comes first.
        std::optional<cw::Packet> resolved = nextOf(gus, 1);
        for (int answers = 0; answers < 3 && resolved && resolved->requestId != 24; ++answers)
            resolved = nextOf(gus, 1);
        ASSERT_TRUE(resolved && resolved->requestId == 24u);
        const auto described = resolved->entries();
        const auto listed =
            std::find_if(described.begin(), described.end(), [](const cw::Entry& e) { return e.key == 30; });
        ASSERT_NE(listed, described.end());
        ASSERT_NE(listed + 1, described.end());
        EXPECT_EQ((listed + 1)->key, 4u);
        EXPECT_EQ(std::to_string((listed + 1)->asU64()), session);

        gus.sendAll(roomMessage(word0, word1, "hello from a guest", 22).encode());
        const std::optional<cw::Packet> fromGus = nextOf(ann, 18);
        ASSERT_TRUE(fromGus);
        EXPECT_TRUE(fromGus->flags & cw::FromGuest);
        EXPECT_EQ(std::to_string(cw::getU64(fromGus->body, 32)), session);
        EXPECT_EQ(textOf(*fromGus, 80, 15), "hello from a guest");
        EXPECT_EQ(textOf(*fromGus, 80, 31), session);
        EXPECT_EQ(textOf(*fromGus, 80, 32), "Gus");
        ann.sendAll(roomMessage(word0, word1, "welcome", 23).encode());
        const std::optional<cw::Packet> toGus = nextOf(gus, 18);
        ASSERT_TRUE(toGus);
        EXPECT_EQ(cw::getU64(toGus->body, 32), 2001u);
        EXPECT_EQ(textOf(*toGus, 80, 15), "welcome");
        // The guest has no contacts: the message names its sender.
        EXPECT_EQ(textOf(*toGus, 80, 32), host.firstName + " " + host.lastName);

        // Signed in again, as its client is after a lost connection, the guest loads its chat before it says who
        // it is: the seat is still the guest's, and the load is answered with the chat at once.
        {
            ChatTlsPeer again(port, service.trustFolder());
            ASSERT_TRUE(again.ready());
            ASSERT_TRUE(signInAsGuest(again));
            cw::Packet reload = cw::make(13, 48, 0, 31);
            cw::setU64(reload, 16, word0);
            cw::setU64(reload, 24, word1);
            again.sendAll(reload.encode() + guestIdentity(identity).encode());
            bool launched = false;
            std::optional<cw::Packet> answer = nextChatPacket(again);
            for (int i = 0; i < 8 && answer && answer->requestId != 31; ++i) {
                launched |= answer->command == 13;
                answer = nextChatPacket(again);
            }
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->command, 1u) << textOf(*answer, 0, 2);
            EXPECT_TRUE(launched);
        }

        // An idle connection's keep-alive: a ping that asks for an answer comes back marked as one, to a member and
        // to a guest alike; a ping that asks for none is not answered.
        for (ChatTlsPeer* peer : {&ann, &gus}) {
            SCOPED_TRACE(peer == &ann ? "member" : "guest");
            cw::Packet silent = cw::make(3, 32);
            cw::setU64(silent, 16, 7);
            cw::setU32(silent, 24, 2);
            cw::Packet asking = cw::make(3, 32);
            cw::setU64(asking, 16, 8);
            cw::setU32(asking, 24, 1);
            peer->sendAll(silent.encode() + asking.encode());
            const std::optional<cw::Packet> echo = nextOf(*peer, 3);
            ASSERT_TRUE(echo);
            EXPECT_EQ(cw::getU64(echo->body, 0), 8u) << "only the ping that asked";
            EXPECT_EQ(cw::getU32(echo->body, 8), 2u);
        }

        gusCall.sendAll(
            cvn::testing::FakeWsServer::encodeFrame(true, 1, "<frame id=\"3\" ack=\"0\"><stoped/></frame>", true));
        const std::optional<cw::Packet> left = nextOf(ann, 23);
        ASSERT_TRUE(left);
        EXPECT_TRUE(left->flags & cw::Removed);
        const std::optional<cw::Packet> gone = nextOf(gus, 33);
        ASSERT_TRUE(gone);
        EXPECT_EQ(cw::getU16(gone->body, 16), 2) << "no longer active";
        EXPECT_FALSE(nextChatPacket(stranger)) << "a session the meeting did not give has no seat";
        EXPECT_FALSE(nextChatPacket(lobbyCaller)) << "nor one built from what every caller is told";
    }
}

TEST(ChatServer, TheLocalServiceOpensAPrivateChatAnnouncesItsCallAndAnswersTheCallHistory) {
    {
        ServiceCase run("cvn-chat-calls-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_GE(service.accounts().size(), 2u);
        ChatTlsPeer ann(port, service.trustFolder());
        ASSERT_TRUE(ann.ready());
        const auto [annLogin, annToken] = chatLoginOf(service, 0);
        const uint64_t annId = signInTo(ann, annLogin, annToken);
        ASSERT_NE(annId, 0u);

        // The private chat with the second account opens with its state and resolves with both members.
        cw::Packet load = cw::make(12, 48, 0, 49);
        cw::setU64(load, 16, 2002);
        cw::setU32(load, 24, 0xFFFFFFFF);
        cw::setU32(load, 48, 0xFFFFFFFF);
        cw::setU64(load, 56, 77);
        ann.sendAll(load.encode());
        std::optional<cw::Packet> state = nextOf(ann, 12);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->requestId, 49u);
        EXPECT_TRUE(state->flags & cw::Last);
        EXPECT_EQ(cw::getU64(state->body, 32 - 16), annId);
        EXPECT_EQ(cw::getU64(state->body, 40 - 16), 2002u);
        EXPECT_EQ(cw::getU64(state->body, 56 - 16), 77u);
        cw::Packet resolve = cw::make(26, 32, 0, 50);
        resolve.body = cw::Body().cid(22, annId, 2002).mark().bytes();
        ann.sendAll(resolve.encode());
        std::optional<cw::Packet> resolved = nextOf(ann, 1);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->requestId, 50u);
        std::string members;
        for (const auto& e : resolved->entries())
            if (e.key == 50) members = e.value;
        ASSERT_EQ(members.size(), 48u) << "two records of user, value and stamp";
        EXPECT_EQ(cw::getU64(members, 0), annId);
        EXPECT_EQ(cw::getU64(members, 24), 2002u);

        cw::Packet start = chatPacket(20, annId, 2002, "", 51);
        start.body = cw::Body().str(3, "call-uuid").bytes();
        ann.sendAll(start.encode());
        std::optional<cw::Packet> ok = nextOf(ann, 1);
        ASSERT_TRUE(ok);
        EXPECT_EQ(ok->requestId, 51u);
        uint64_t callId = 0;
        for (const auto& e : ok->entries())
            if (e.key == 4) callId = e.asU64();
        EXPECT_EQ(callId, 0x1000u);
        // The call is announced to its members, the caller too, with the caller's own meeting to join.
        std::optional<cw::Packet> announced = nextOf(ann, 20);
        ASSERT_TRUE(announced);
        ASSERT_GT(announced->body.size(), 80u);
        EXPECT_EQ(cw::getU64(announced->body, 56 - 16), callId);
        EXPECT_EQ(cw::getU64(announced->body, 48 - 16), annId);
        std::string details;
        for (const auto& e : cw::parseBody(announced->body.substr(80)))
            if (e.key == 2) details = e.value;
        const auto& host = service.accounts()[0];
        EXPECT_NE(details.find("\"online_id\":\"" + host.meetingUrl + "\""), std::string::npos) << details;
        EXPECT_NE(details.find("\"access_code\":\"" + host.accessCode + "\""), std::string::npos) << details;

        cw::Packet recent = cw::make(39, 48, 0, 52);
        cw::setU16(recent, 16, 1);
        cw::setU16(recent, 22, 20);
        ann.sendAll(recent.encode());
        std::optional<cw::Packet> reply = nextOf(ann, 39);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->requestId, 52u);
        EXPECT_EQ(cw::getU16(reply->body, 0), 3u) << "a recent-calls reply";
        EXPECT_EQ(cw::getU16(reply->body, 22 - 16), 0u) << "no calls yet";
    }
}

namespace chat_server_storage_test {

// One HTTP/1.1 exchange on a fresh connection that the request asks to close; the whole answer.
std::string httpExchange(uint16_t port, const std::string& request) {
    TcpPeer tcp = TcpPeer::connectTo(port);
    tcp.sendAll(request);
    std::string answer = tcp.readUntil("\r\n\r\n");
    const size_t head = answer.find("\r\n\r\n");
    const size_t at = answer.find("Content-Length: ");
    if (head == std::string::npos || at == std::string::npos) return answer;
    const size_t length = std::strtoull(answer.c_str() + at + 16, nullptr, 10);
    const size_t have = answer.size() - head - 4;
    if (have < length) answer += tcp.readExactly(length - have);
    return answer;
}

// The storage settings a sign-in's answer carries (keys 85 to 87 after 84).
struct StorageSettings {
    std::string url, container, token;
};
StorageSettings storageOfSignIn(ChatTlsPeer& tcp, const std::string& login, const std::string& password) {
    StorageSettings settings;
    tcp.sendAll("GET /4u HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").find(" 101 ") == std::string::npos) return settings;
    tcp.sendAll(loginPacket(login, password).encode());
    bool inStorage = false;
    for (int i = 0; i < 8 && settings.url.empty(); ++i) {
        std::optional<cw::Packet> p = nextChatPacket(tcp);
        if (!p) break;
        if (p->command != 1) continue;
        for (const auto& e : p->entries()) {
            if (e.key == 84) inStorage = true;
            if (!inStorage) continue;
            if (e.key == 85) settings.url = e.value;
            if (e.key == 86) settings.container = e.value;
            if (e.key == 87) settings.token = e.value;
        }
    }
    return settings;
}

}  // namespace chat_server_storage_test

// Each account's sign-in gets a storage token of its own: a file uploaded with it is read by its sid with that token
// alone, or with the token of a member of a chat its owner sent it into; a public link opens it without any.
TEST(ChatServer, SignInPointsAtTheLocalStorageServiceWhichKeepsAttachments) {
    using namespace chat_server_storage_test;
    {
        ServiceCase run("cvn-chat-storage-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ChatTlsPeer tcp(port, service.trustFolder());
        ChatTlsPeer bens(port, service.trustFolder());
        ASSERT_TRUE(tcp.ready() && bens.ready());
        const StorageSettings ann =
            storageOfSignIn(tcp, service.accounts()[0].email, service.createdAccounts()[0].password);
        const StorageSettings ben =
            storageOfSignIn(bens, service.accounts()[1].email, service.createdAccounts()[1].password);
        const std::string& url = ann.url;
        const std::string& token = ann.token;
        const std::string prefix = "http://127.0.0.1:";
        ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
        ASSERT_EQ(ben.url, url);
        ASSERT_FALSE(token.empty());
        ASSERT_FALSE(ben.token.empty());
        EXPECT_NE(ben.token, token) << "a token of each account's own";
        const uint16_t storagePort = uint16_t(std::atoi(url.c_str() + prefix.size()));
        const std::string base = url.substr(url.find('/', prefix.size()));

        const std::string boundary = "local-boundary-1";
        const std::string body = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"file_object\"\r\nContent-Type: "
                                 "application/json; charset=utf-8\r\n\r\n{\"name\":\"n.txt\",\"container_sid\":\"" +
                                 ann.container + "\",\"lifecycle_action\":\"delete\",\"lifecycle_ttl\":60}\r\n--" +
                                 boundary +
                                 "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"n.txt\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\nkept bytes\r\n--" +
                                 boundary + "--\r\n";
        const std::string stored =
            httpExchange(storagePort, "POST " + base + "/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                          token + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                          "\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body);
        ASSERT_EQ(stored.rfind("HTTP/1.1 200", 0), 0u) << stored;
        const std::string json = stored.substr(stored.find("\r\n\r\n") + 4);
        const std::string sid = member(json, "file_sid");
        const std::string link = member(json, "publish_uri");
        ASSERT_FALSE(sid.empty()) << json;
        ASSERT_EQ(link.rfind(prefix, 0), 0u) << json;

        auto byIdWith = [&](const std::string& authorization) {
            return httpExchange(storagePort, "GET " + base + "/files/" + sid + "/data HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                 authorization + "Connection: close\r\n\r\n");
        };
        const std::string byId = byIdWith("Authorization: Bearer " + token + "\r\n");
        EXPECT_EQ(byId.substr(byId.find("\r\n\r\n") + 4), "kept bytes") << byId;
        struct Refusal {
            const char* name;
            std::string authorization;
            const char* status;
        };
        const Refusal refusals[] = {
            {"no token", "", "HTTP/1.1 401"},
            {"another account's token", "Authorization: Bearer " + ben.token + "\r\n", "HTTP/1.1 404"},
        };
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.name);
            const std::string refused = byIdWith(r.authorization);
            EXPECT_EQ(refused.rfind(r.status, 0), 0u) << refused;
            EXPECT_EQ(refused.find("kept bytes"), std::string::npos) << refused;
        }
        // Ben naming her file to her shares nothing; her sending it to him does.
        const std::string meta = "{\"files\":[{\"sid\":\"" + sid + "\",\"name\":\"n.txt\",\"size\":10}]}";
        auto attachment = [&](uint32_t requestId) {
            cw::Packet message = cw::make(18, 80, 0, requestId);
            cw::setU64(message, 16, 2001);
            cw::setU64(message, 24, 2002);
            message.body = cw::Body().str(15, "n.txt").str(16, meta).bytes();
            return message.encode();
        };
        // The sign-ins' own answers may still be ahead of the message's.
        auto stampOf = [](ChatTlsPeer& peer, uint32_t requestId) {
            uint64_t stamp = 0;
            for (int answers = 0; answers < 4 && stamp == 0; ++answers) stamp = sentStamp(peer, requestId);
            return stamp;
        };
        bens.sendAll(attachment(71));
        ASSERT_NE(stampOf(bens, 71), 0u);
        const std::string stillRefused = byIdWith("Authorization: Bearer " + ben.token + "\r\n");
        EXPECT_EQ(stillRefused.find("kept bytes"), std::string::npos) << stillRefused;
        tcp.sendAll(attachment(72));
        ASSERT_NE(stampOf(tcp, 72), 0u);
        const std::string shared = byIdWith("Authorization: Bearer " + ben.token + "\r\n");
        EXPECT_EQ(shared.substr(shared.find("\r\n\r\n") + 4), "kept bytes") << shared;

        const std::string path = link.substr(link.find('/', prefix.size()));
        const std::string open =
            httpExchange(storagePort, "GET " + path +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=5-\r\nConnection: "
                                          "close\r\n\r\n");
        EXPECT_EQ(open.rfind("HTTP/1.1 206", 0), 0u) << open;
        EXPECT_EQ(open.substr(open.find("\r\n\r\n") + 4), "bytes") << open;
        // The public link is the file's only key without the token: no other link or sid leads to it.
        for (const std::string& guess : {std::string("/p/k15838"), std::string("/p/k7919"), std::string("/p/k1x"),
                                         base + "/files/sid-1/data", base + "/files/sid-2/data"}) {
            SCOPED_TRACE(guess);
            const std::string answer =
                httpExchange(storagePort, "GET " + guess + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            EXPECT_EQ(answer.find("kept bytes"), std::string::npos) << answer;
            EXPECT_EQ(answer.rfind("HTTP/1.1 4", 0), 0u) << answer;
        }
        EXPECT_GE(path.size(), 32u) << path;
    }
}

// A history request (type 1 a load, 3 a catch-up) on the connection and what answered it: the messages in the order
// they came, then the final Ok's count (key 1) and time (key 11), or an Error.
struct HistoryAnswer {
    std::vector<cw::Packet> messages;
    bool answered = false;
    bool refused = false;
    std::optional<uint32_t> count;
    uint64_t time = 0;
};
struct HistoryAsk {
    uint8_t type = 1;
    std::optional<std::pair<uint64_t, uint64_t>> chat;
    uint64_t anchor = 0;
    uint32_t count = 0;
    bool later = false;
};
HistoryAnswer askHistory(ChatTlsPeer& tcp, const HistoryAsk& ask, uint32_t requestId) {
    cw::Packet request = cw::make(24, 16, 0, requestId);
    request.fixed[0] = char(ask.type);
    cw::Body body;
    if (ask.chat) body.cid(22, ask.chat->first, ask.chat->second);
    body.u64(19, ask.anchor);
    if (ask.type == 1) body.u32(21, ask.count);
    if (ask.later) body.u32(41, 1);
    request.body = body.bytes();
    tcp.sendAll(request.encode());
    HistoryAnswer out;
    for (int i = 0; i < 2000; ++i) {
        std::optional<cw::Packet> p = nextChatPacket(tcp);
        if (!p) break;
        if (p->requestId != requestId || !(p->flags & cw::Response)) continue;
        if (p->command == 18) {
            out.messages.push_back(*p);
            continue;
        }
        out.answered = (p->flags & cw::Last) != 0;
        out.refused = p->command == 2;
        for (const auto& e : p->entries()) {
            if (e.key == 1 && e.type == cw::U32) out.count = e.asU32();
            if (e.key == 11 && e.type == cw::U64) out.time = e.asU64();
        }
        break;
    }
    return out;
}

// What a kept message says: its text (key 15), sender (offset 48) and stamp (offset 56).
struct Said {
    std::string text;
    uint64_t sender = 0;
    uint64_t stamp = 0;
    bool operator==(const Said& o) const { return text == o.text && sender == o.sender && stamp == o.stamp; }
};
std::ostream& operator<<(std::ostream& out, const Said& said) {
    return out << '"' << said.text << "\" from " << said.sender << " at " << std::hex << said.stamp << std::dec;
}
std::vector<Said> saidIn(const std::vector<cw::Packet>& messages) {
    std::vector<Said> out;
    for (const cw::Packet& p : messages)
        out.push_back({textOf(p, 80, 15), cw::getU64(p.body, 48 - 16), cw::getU64(p.body, 56 - 16)});
    return out;
}

// A program started again finds its chats as they were: what the two wrote each way, an edit in its message's place
// and an attachment's description with it, loads from a new connection of either, newest first, marked as history
// and answering the load, whichever way round the chat's id is written; a chat the asker is not in is refused.
TEST(ChatServer, AChatsMessagesBothWaysLoadAsItsHistoryOnANewConnection) {
    {
        ServiceCase run("cvn-chat-history-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_GE(service.accounts().size(), 2u);
        const PairLogins logins = pairLoginsOf(service);
        const std::string picture = R"({"files":[{"name":"halves.png","size":312,"type":"image/png"}]})";
        uint64_t annId = 0, benId = 0;
        std::vector<Said> written;
        {
            SignedInPair two(service, logins);
            ChatTlsPeer& ann = two.ann;
            ChatTlsPeer& ben = two.ben;
            annId = two.annId;
            benId = two.benId;
            ASSERT_TRUE(annId != 0 && benId != 0);
            struct Line {
                bool fromAnn;
                const char* text;
                bool reversed;  // the chat's id written the other way round
            };
            uint32_t requestId = 100;
            for (const Line& line : {Line{true, "Hello Ben", false}, Line{false, "Hello Ann", true},
                                     Line{true, "a picture", true}, Line{false, "got it", false}}) {
                ChatTlsPeer& from = line.fromAnn ? ann : ben;
                cw::Packet p = chatPacket(18, annId, benId, line.text, ++requestId);
                if (line.reversed) {
                    cw::setU64(p, 16, std::max(annId, benId));
                    cw::setU64(p, 24, std::min(annId, benId));
                }
                if (std::string(line.text) == "a picture")
                    p.body = cw::Body().str(15, line.text).str(16, picture).bytes();
                from.sendAll(p.encode());
                const uint64_t stamp = sentStamp(from, requestId);
                ASSERT_NE(stamp, 0u) << line.text;
                ASSERT_TRUE(nextOf(line.fromAnn ? ben : ann, 18)) << line.text;
                written.push_back({line.text, line.fromAnn ? annId : benId, stamp});
            }
            // Ben corrects his last message: it keeps its place and stamp.
            cw::Packet edit = chatPacket(18, annId, benId, "got it, thanks", ++requestId);
            cw::setU64(edit, 56, written.back().stamp);
            ben.sendAll(edit.encode());
            ASSERT_EQ(sentStamp(ben, requestId), written.back().stamp);
            written.back().text = "got it, thanks";
        }
        const std::vector<Said> newestFirst(written.rbegin(), written.rend());

        SignedInPair afresh(service, logins);
        ASSERT_EQ(afresh.annId, annId);
        ASSERT_EQ(afresh.benId, benId);
        ChatTlsPeer& annAgain = afresh.ann;
        ChatTlsPeer& benAgain = afresh.ben;
        const std::pair<uint64_t, uint64_t> inOrder{std::min(annId, benId), std::max(annId, benId)};
        const std::pair<uint64_t, uint64_t> reversed{inOrder.second, inOrder.first};
        uint32_t requestId = 200;
        for (ChatTlsPeer* who : {&annAgain, &benAgain}) {
            for (const auto& chat : {inOrder, reversed}) {
                SCOPED_TRACE(who == &annAgain ? "Ann" : "Ben");
                SCOPED_TRACE(chat == inOrder ? "in order" : "reversed");
                const HistoryAnswer loaded = askHistory(*who, {1, chat, 0, 100, false}, ++requestId);
                ASSERT_TRUE(loaded.answered);
                EXPECT_FALSE(loaded.refused);
                EXPECT_EQ(saidIn(loaded.messages), newestFirst);
                EXPECT_EQ(loaded.count, written.size());
                EXPECT_EQ(loaded.time, written.front().stamp) << "the oldest sent, where the next page starts";
                for (const cw::Packet& p : loaded.messages) {
                    EXPECT_TRUE(p.flags & cw::History) << "marked as history";
                    EXPECT_FALSE(p.flags & cw::Last) << "the Ok ends the answer";
                    EXPECT_EQ(cw::getU64(p.body, 16 - 16), inOrder.first) << "the chat as the service names it";
                    EXPECT_EQ(cw::getU64(p.body, 24 - 16), inOrder.second);
                }
                ASSERT_EQ(loaded.messages.size(), 4u);
                EXPECT_EQ(textOf(loaded.messages[1], 80, 16), picture) << "the attachment's description";
                EXPECT_GT(cw::getU64(loaded.messages[0].body, 64 - 16), written.back().stamp) << "the edit's stamp";
            }
        }
        // Ben's chat with somebody else is not Ann's to read.
        const HistoryAnswer notHers =
            askHistory(annAgain, {1, std::pair{benId, benId + 100}, 0, 100, false}, ++requestId);
        EXPECT_TRUE(notHers.answered && notHers.refused);
        EXPECT_TRUE(notHers.messages.empty());
    }
}

// A chat's history pages from an anchor as the load asks, back or on, and a catch-up brings what came after a time,
// of one chat or of all the user's; the service keeps the newest thousand of a chat.
TEST(ChatServer, AChatsHistoryPagesFromItsAnchorBackOrOn) {
    {
        ServiceCase run("cvn-chat-pages-");
        cvn::testing::LocalService& service = run.service;
        const uint16_t port = chatPortOf(service);
        ASSERT_NE(port, 0);
        ASSERT_GE(service.accounts().size(), 2u);
        const auto [annLogin, annToken] = chatLoginOf(service, 0);
        ChatTlsPeer ann(port, service.trustFolder());
        ASSERT_TRUE(ann.ready());
        const uint64_t annId = signInTo(ann, annLogin, annToken);
        ASSERT_NE(annId, 0u);
        // Ben stays away: his chat with Ann gets 1003 messages, written at once and then their answers read.
        const uint64_t benId = 2002;
        const std::pair<uint64_t, uint64_t> chat{std::min(annId, benId), std::max(annId, benId)};
        std::string burst;
        for (uint32_t n = 1; n <= 1003; ++n) chatPacket(18, annId, benId, "m" + std::to_string(n), n).encodeTo(burst);
        ann.sendAll(burst);
        std::vector<uint64_t> stamp(1004, 0);
        for (uint32_t n = 1; n <= 1003; ++n) stamp[n] = sentStamp(ann, n);
        ASSERT_NE(stamp[1003], 0u);
        // And one in a room of her own, after them.
        cw::Packet start = cw::make(13, 48, 0, 2000);
        cw::setU32(start, 32, 0xFFFFFFFF);
        start.body = cw::Body().str(3, "Notes").bytes();
        ann.sendAll(start.encode());
        std::optional<cw::Packet> started = nextOf(ann, 1);
        ASSERT_TRUE(started);
        std::pair<uint64_t, uint64_t> room;
        for (const auto& e : started->entries())
            if (e.key == 22 && e.value.size() == 16) room = {cw::getU64(e.value, 0), cw::getU64(e.value, 8)};
        ann.sendAll(roomMessage(room.first, room.second, "note", 2001).encode());
        const uint64_t noteStamp = sentStamp(ann, 2001);
        ASSERT_GT(noteStamp, stamp[1003]);

        const auto texts = [](const HistoryAnswer& answer) {
            std::vector<std::string> out;
            for (const Said& said : saidIn(answer.messages)) out.push_back(said.text);
            return out;
        };
        const auto named = [](std::initializer_list<int> ns) {
            std::vector<std::string> out;
            for (const int n : ns) out.push_back("m" + std::to_string(n));
            return out;
        };
        const struct {
            const char* name;
            HistoryAsk ask;
            std::vector<std::string> texts;
            uint64_t time;
        } pages[] = {
            {"the newest", {1, chat, 0, 2, false}, named({1003, 1002}), stamp[1002]},
            {"the page before", {1, chat, stamp[1002], 3, false}, named({1001, 1000, 999}), stamp[999]},
            {"back to the oldest kept", {1, chat, stamp[6], 10, false}, named({5, 4}), stamp[4]},
            {"nothing before the oldest kept", {1, chat, stamp[4], 10, false}, {}, stamp[4]},
            {"on from an anchor", {1, chat, stamp[500], 2, true}, named({501, 502}), stamp[502]},
            {"on to the newest", {1, chat, stamp[1001], 10, true}, named({1002, 1003}), stamp[1003]},
            {"nothing after the newest", {1, chat, stamp[1003], 10, true}, {}, stamp[1003]},
            {"a count of none", {1, chat, 0, 0, false}, {}, 0},
            {"a catch-up of the chat", {3, chat, stamp[1001], 0, false}, named({1002, 1003}), stamp[1003]},
            {"a catch-up of all her chats", {3, std::nullopt, stamp[1002], 0, false}, {"m1003", "note"}, noteStamp},
            {"the room's", {1, room, 0, 10, false}, {"note"}, noteStamp},
        };
        uint32_t requestId = 3000;
        for (const auto& page : pages) {
            SCOPED_TRACE(page.name);
            const HistoryAnswer answer = askHistory(ann, page.ask, ++requestId);
            ASSERT_TRUE(answer.answered);
            EXPECT_FALSE(answer.refused);
            EXPECT_EQ(texts(answer), page.texts);
            EXPECT_EQ(answer.count, page.texts.size());
            EXPECT_EQ(answer.time, page.time);
        }
        const HistoryAnswer everything = askHistory(ann, {1, chat, 0, 5000, false}, ++requestId);
        EXPECT_EQ(everything.messages.size(), 1000u) << "the newest thousand";
    }
}

// A search of the kept messages: the words in any letter case, newest first, pages from the anchor the last page
// ended at, one chat or every chat of the asker's; links and files by their own kinds; another's chat is refused.
TEST(ChatServer, ASearchFindsTheKeptMessagesThatHoldItsWords) {
    ServiceCase run("cvn-chat-search-");
    cvn::testing::LocalService& service = run.service;
    const PairLogins logins = pairLoginsOf(service);
    SignedInPair two(service, logins);
    ASSERT_TRUE(two.annId != 0 && two.benId != 0);
    const uint64_t annId = two.annId, benId = two.benId;
    const char* const lines[] = {"Hello there", "read https://corvana.example/hello", "the plan", "nothing else",
                                 "HELLO again"};
    std::vector<uint64_t> stamps;
    uint32_t requestId = 300;
    for (const char* line : lines) {
        cw::Packet p = chatPacket(18, annId, benId, line, ++requestId);
        if (std::string(line) == "the plan")
            p.body = cw::Body().str(15, line).str(16, R"({"files":[{"name":"Hello-plan.png","size":3}]})").bytes();
        two.ann.sendAll(p.encode());
        stamps.push_back(sentStamp(two.ann, requestId));
        ASSERT_NE(stamps.back(), 0u) << line;
    }
    const std::pair<uint64_t, uint64_t> chat{std::min(annId, benId), std::max(annId, benId)};
    struct Case {
        const char* name;
        const char* kind;
        const char* words;
        const char* extension;
        std::pair<uint64_t, uint64_t> chat;
        uint64_t anchor;
        uint32_t count;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"words",
         "message",
         "hello",
         "",
         chat,
         0,
         10,
         {"HELLO again", "read https://corvana.example/hello", "Hello there"}},
        {"first page", "message", "hello", "", chat, 0, 1, {"HELLO again"}},
        {"next page",
         "message",
         "hello",
         "",
         chat,
         stamps[4],
         5,
         {"read https://corvana.example/hello", "Hello there"}},
        {"every chat",
         "message",
         "HeLLo",
         "",
         {0, 0},
         0,
         10,
         {"HELLO again", "read https://corvana.example/hello", "Hello there"}},
        {"links", "url", "hello", "", chat, 0, 10, {"read https://corvana.example/hello"}},
        {"files", "file", "hello", "png", chat, 0, 10, {"the plan"}},
        {"other extension", "file", "hello", "pdf", chat, 0, 10, {}},
        {"no such words", "message", "goodbye", "", chat, 0, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cw::Packet request = cw::make(24, 16, 0, ++requestId);
        request.fixed[0] = 6;
        cw::Body body;
        body.cid(22, c.chat.first, c.chat.second).str(15, c.words).str(59, c.extension).str(16, c.kind);
        if (c.anchor != 0) body.u64(19, c.anchor);
        request.body = body.u32(21, c.count).bytes();
        two.ann.sendAll(request.encode());
        std::vector<std::string> found;
        std::optional<cw::Packet> end;
        for (int i = 0; i < 20 && !end; ++i) {
            std::optional<cw::Packet> p = nextChatPacket(two.ann);
            ASSERT_TRUE(p);
            if (p->requestId != requestId) continue;
            if (p->command == 18) {
                EXPECT_TRUE(p->flags & cw::History);
                found.push_back(textOf(*p, 80, 15));
            } else {
                end = p;
            }
        }
        ASSERT_TRUE(end);
        EXPECT_EQ(end->command, 1u);
        EXPECT_TRUE(end->flags & cw::Last);
        EXPECT_EQ(found, c.found);
        std::optional<uint32_t> count;
        for (const auto& e : end->entries())
            if (e.key == 1) count = e.asU32();
        EXPECT_EQ(count, found.size());
    }
    // Ben's chat with somebody else is not Ann's to search.
    cw::Packet foreign = cw::make(24, 16, 0, ++requestId);
    foreign.fixed[0] = 6;
    foreign.body =
        cw::Body().cid(22, benId, benId + 100).str(15, "hello").str(59, "").str(16, "message").u32(21, 5).bytes();
    two.ann.sendAll(foreign.encode());
    std::optional<cw::Packet> refused = nextOf(two.ann, 2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->requestId, requestId);
}

// The port after a line's marker in what the service describes; 0 when no line has it.
uint16_t describedPort(cvn::testing::LocalService& service, const std::string& marker) {
    for (const std::string& line : service.describe()) {
        const size_t at = line.find(marker);
        if (at != std::string::npos) return uint16_t(std::atoi(line.c_str() + at + marker.size()));
    }
    return 0;
}

// A request of the REST interface with the account's access token: the status line's code and the body.
// A service on the data folder that logs nothing, as a restart on the same folder finds it.
std::unique_ptr<cvn::testing::LocalService> quietServiceOn(const std::filesystem::path& folder) {
    cvn::testing::LocalService::Options options;
    options.dataFolder = folder;
    options.log = [](const std::string&) {};
    return std::make_unique<cvn::testing::LocalService>(options);
}

std::pair<int, std::string> withToken(uint16_t port, const std::string& method, const std::string& path,
                                      const std::string& token, const std::string& body = "") {
    TcpPeer peer = TcpPeer::connectTo(port);
    peer.sendAll(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                 "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = peer.readAvailable(Millis(3000));
    const size_t end = answer.find("\r\n\r\n");
    const int status = answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
    return {status, end == std::string::npos ? std::string() : answer.substr(end + 4)};
}

// The service stopped and started again on its data folder keeps what its people made: the tokens of their sign-ins
// (the access token, the refresh token and the chat token all still work), their settings (a policy and the security
// code), their chats with the messages written, and the ports and the CA its clients know; the folder and its state
// file stay the owner's alone.
TEST(ChatServer, ARestartOnTheSameDataFolderKeepsTokensSettingsChatsAndPorts) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-service-restart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto start = [&] { return quietServiceOn(folder); };
    auto service = start();
    ASSERT_GE(service->accounts().size(), 2u);
    const std::vector<cvn::testing::AccountStore::Created> created = service->createdAccounts();
    ASSERT_EQ(created.size(), service->accounts().size());
    std::string email = created[0].email;
    email.replace(email.find('@'), 1, "%40");
    const std::string tokens = restAnswer(service->port(),
                                          "POST /api/v4/token HTTP/1.1\r\nContent-Type: "
                                          "application/x-www-form-urlencoded\r\n",
                                          "grant_type=password&username=" + email + "&password=" + created[0].password);
    const std::string access = member(tokens, "access_token");
    const std::string refresh = member(tokens, "refresh_token");
    ASSERT_FALSE(access.empty());
    const auto changed =
        withToken(service->port(), "PATCH", "/api/v4/subscription", access,
                  R"({"resource_password":"4711","resource_password_scope":["meeting"],"audio_attrs":{"chat":"text"},)"
                  R"("customizations":{"softphone_ringing":"off"}})");
    ASSERT_EQ(changed.first, 200);
    const std::string subscriptionId = member(changed.second, "id");
    const std::string wsToken = member(changed.second, "ws_token");
    ASSERT_FALSE(wsToken.empty());
    const uint16_t chatPort = chatPortOf(*service);
    const uint16_t phonePort = describedPort(*service, "softphone service: ws://127.0.0.1:");
    const uint16_t updatePort = describedPort(*service, "update server: https://127.0.0.1:");
    ASSERT_TRUE(chatPort != 0 && phonePort != 0 && updatePort != 0);
    uint64_t annId = 0, benId = 0;
    uint64_t stamp = 0;
    {
        ChatTlsPeer ann(chatPort, service->trustFolder());
        ChatTlsPeer ben(chatPort, service->trustFolder());
        annId = signInTo(ann, subscriptionId, wsToken);
        benId = signInTo(ben, service->accounts()[1].email, created[1].password);
        ASSERT_TRUE(annId != 0 && benId != 0);
        // The subscription's id is the chat user id the sign-in gives: the program knows its own record by it.
        EXPECT_EQ(subscriptionId, std::to_string(annId));
        EXPECT_EQ(service->accounts()[1].subscriptionId, std::to_string(benId));
        ann.sendAll(chatPacket(18, annId, benId, "before the restart", 31).encode());
        stamp = sentStamp(ann, 31);
        ASSERT_NE(stamp, 0u);
        ASSERT_TRUE(nextOf(ben, 18));
        // Ben reads it; his read status is confirmed before the service stops.
        cw::Packet read = cw::make(25, 56);
        cw::setU64(read, 16, std::min(annId, benId));
        cw::setU64(read, 24, std::max(annId, benId));
        cw::setU32(read, 32, 0xFFFFFFFF);
        cw::setU64(read, 56, stamp);
        ben.sendAll(read.encode());
        ASSERT_TRUE(nextOf(ben, 25));
    }
    service.reset();

    struct stat folderMode {};
    struct stat fileMode {};
    ASSERT_EQ(::stat(folder.c_str(), &folderMode), 0);
    ASSERT_EQ(::stat((folder / "state.json").c_str(), &fileMode), 0);
    EXPECT_EQ(folderMode.st_mode & 0777, 0700u);
    EXPECT_EQ(fileMode.st_mode & 0777, 0600u);

    service = start();
    EXPECT_TRUE(service->createdAccounts().empty());
    EXPECT_EQ(chatPortOf(*service), chatPort);
    EXPECT_EQ(describedPort(*service, "softphone service: ws://127.0.0.1:"), phonePort);
    EXPECT_EQ(describedPort(*service, "update server: https://127.0.0.1:"), updatePort);
    const auto plan = withToken(service->port(), "GET", "/api/v4/subscription", access);
    ASSERT_EQ(plan.first, 200) << "the access token of the last start";
    EXPECT_EQ(member(plan.second, "ws_token"), wsToken);
    EXPECT_EQ(member(plan.second, "resource_password"), "4711");
    EXPECT_NE(plan.second.find(R"("resource_password_scope":["meeting"])"), std::string::npos) << plan.second;
    EXPECT_EQ(member(plan.second, "chat"), "text");
    EXPECT_EQ(member(plan.second, "softphone_ringing"), "off");
    {
        // The trust folder a client was given before the restart still vouches for the chat server.
        ChatTlsPeer ann(chatPort, folder / "trust");
        ASSERT_TRUE(ann.ready());
        ASSERT_EQ(signInTo(ann, subscriptionId, wsToken), annId) << "the chat token of the last start";
        const HistoryAnswer loaded =
            askHistory(ann, {1, std::pair{std::min(annId, benId), std::max(annId, benId)}, 0, 100, false}, 40);
        ASSERT_TRUE(loaded.answered);
        ASSERT_EQ(loaded.messages.size(), 1u);
        EXPECT_EQ(saidIn(loaded.messages)[0], (Said{"before the restart", annId, stamp}));
        // Ben's read status is the service's still: a client started again does not count the chat unread.
        cw::Packet resolve = cw::make(26, 32, 0, 42);
        resolve.body = cw::Body().cid(22, annId, benId).mark().bytes();
        ann.sendAll(resolve.encode());
        std::optional<cw::Packet> resolved = nextOf(ann, 1);
        ASSERT_TRUE(resolved && resolved->requestId == 42u);
        std::map<uint64_t, uint64_t> readUpTo;
        for (const auto& e : resolved->entries())
            if (e.key == 50)
                for (size_t at = 0; at + 24 <= e.value.size(); at += 24)
                    readUpTo[cw::getU64(e.value, at)] = cw::getU64(e.value, at + 8);
        EXPECT_EQ(readUpTo, (std::map<uint64_t, uint64_t>{{annId, 0}, {benId, stamp}}));
        // A message of the new start comes after the kept one.
        ann.sendAll(chatPacket(18, annId, benId, "after the restart", 41).encode());
        EXPECT_GT(sentStamp(ann, 41), stamp);
    }
    const std::string renewed = restAnswer(service->port(),
                                           "POST /api/v4/token HTTP/1.1\r\nContent-Type: "
                                           "application/x-www-form-urlencoded\r\n",
                                           "grant_type=refresh_token&refresh_token=" + refresh);
    EXPECT_FALSE(member(renewed, "access_token").empty()) << "the refresh token of the last start: " << renewed;
    service.reset();
    std::filesystem::remove_all(folder);
}

// A caller's call taken up again at its gateway after the service's restart, as its program's reconnection does: a new
// connection naming the session and key of the welcome it heard; none when the gateway refused it.
std::optional<TcpPeer> reconnectCall(const service_sign_in::HandedOutGateway& gateway, const std::string& heard) {
    const size_t welcome = heard.find("<welcome ");
    if (welcome == std::string::npos) return std::nullopt;
    const std::string sid = wordAfter(heard.substr(welcome), " sid=\"");
    const std::string key = wordAfter(heard.substr(welcome), " key=\"");
    if (sid.empty() || key.empty()) return std::nullopt;
    std::optional<TcpPeer> tcp(TcpPeer::connectTo(gateway.port));
    tcp->sendAll("GET " + gateway.path + "ws2sip." + sid + "?key=" + key +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (tcp->readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) != 0) return std::nullopt;
    return tcp;
}

// A caller's frame, numbered as its program numbers them.
std::string callFrame(int id, const std::string& element) {
    return cvn::testing::FakeWsServer::encodeFrame(
        true, 1, "<frame id=\"" + std::to_string(id) + "\" ack=\"0\">" + element + "</frame>", true);
}

// A meeting that goes on through the service's restart goes on in its chat: the host's team chat, signed in again, is
// told the same chat is active and loads what was written before; the guest's seat is its own again; an attendee
// who joins after the restart is in that chat and reads it too. Once the last caller has left, the host is told the
// chat is over and the next meeting has a chat of its own.
TEST(ChatServer, AMeetingsChatGoesOnThroughTheServicesRestart) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-chat-meeting-restart-" + std::to_string(::getpid()));
    const auto lines = std::make_shared<ServiceCase::Lines>();
    // Guests chat; the folder is removed once, before the first start.
    const cvn::testing::LocalService::Options options = ServiceCase::optionsFor(folder, true, lines, {});
    auto start = [&] { return std::make_unique<cvn::testing::LocalService>(options); };
    auto service = start();
    const cvn::testing::LocalAccount host = service->accounts().at(0);
    const auto gateways = service_sign_in::handOutGateways(*service, 2);
    ASSERT_NE(gateways[1].port, 0);
    const uint16_t port = chatPortOf(*service);
    const PairLogins logins = pairLoginsOf(*service);

    std::optional<ChatTlsPeer> ann(std::in_place, port, service->trustFolder());
    ASSERT_EQ(signInTo(*ann, logins.annLogin, logins.annToken), 2001u);
    std::string annHeard, gusHeard;
    TcpPeer annsCall(TcpPeer::connectTo(gateways[0].port));
    ASSERT_TRUE(joinMeeting(annsCall, gateways[0], host, host.email, "Ann", true, &annHeard));
    const std::optional<cw::Packet> active = nextOf(*ann, 33);
    ASSERT_TRUE(active);
    const uint64_t word0 = cw::getU64(active->body, 0), word1 = cw::getU64(active->body, 8);
    TcpPeer gusCall(TcpPeer::connectTo(gateways[1].port));
    ASSERT_TRUE(joinMeeting(gusCall, gateways[1], host, "", "Gus", false, &gusHeard));
    const std::string session = wordAfter(gusHeard, "i=connectionId:");
    const std::string identity = host.dialInNumber + " " +
                                 wordAfter(gusHeard, "NOTIFY-CONFERENCE " + host.dialInNumber + " ") + " " + session +
                                 " " + wordAfter(gusHeard, "NOTIFY-GUID ");
    annsCall.sendAll(callFrame(3, "<message>LOBBY-ADMIT 9 " + session + "</message>"));
    std::optional<ChatTlsPeer> gus(std::in_place, port, service->trustFolder());
    ASSERT_TRUE(signInAsGuest(*gus));
    gus->sendAll(guestIdentity(identity).encode());
    ASSERT_TRUE(nextOf(*gus, 33)) << "the guest is seated";
    ann->sendAll(roomMessage(word0, word1, "before the restart", 40).encode());
    const uint64_t stamp = sentStamp(*ann, 40);
    ASSERT_NE(stamp, 0u);
    ASSERT_TRUE(nextOf(*gus, 18));

    ann.reset();
    gus.reset();
    service.reset();
    service = start();
    ASSERT_EQ(chatPortOf(*service), port);

    ChatTlsPeer annAgain(port, service->trustFolder());
    ASSERT_EQ(signInTo(annAgain, logins.annLogin, logins.annToken), 2001u);
    const std::optional<cw::Packet> still = nextOf(annAgain, 33);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->body.substr(0, 18), active->body.substr(0, 18)) << "the meeting's chat, active";
    const HistoryAnswer before = askHistory(annAgain, {1, std::pair{word0, word1}, 0, 20, false}, 41);
    ASSERT_TRUE(before.answered);
    EXPECT_EQ(saidIn(before.messages), (std::vector<Said>{{"before the restart", 2001, stamp}}));

    ChatTlsPeer gusAgain(port, service->trustFolder());
    ASSERT_TRUE(signInAsGuest(gusAgain));
    gusAgain.sendAll(guestIdentity(identity).encode());
    const std::optional<cw::Packet> seated = nextOf(gusAgain, 33);
    EXPECT_TRUE(seated && seated->body.substr(0, 18) == active->body.substr(0, 18)) << "the guest's seat is gone";

    ChatTlsPeer ben(port, service->trustFolder());
    ASSERT_EQ(signInTo(ben, logins.benLogin, logins.benPassword), 2002u);
    const auto late = service_sign_in::handOutGateway(service->port(), host.dialInNumber);
    ASSERT_NE(late.port, 0);
    TcpPeer bensCall(TcpPeer::connectTo(late.port));
    ASSERT_TRUE(joinMeeting(bensCall, late, host, service->accounts().at(1).email, "Ben"));
    const std::optional<cw::Packet> bens = nextOf(ben, 33);
    ASSERT_TRUE(bens);
    EXPECT_EQ(bens->body.substr(0, 18), active->body.substr(0, 18)) << "a chat of its own after the restart";
    const HistoryAnswer read = askHistory(ben, {1, std::pair{word0, word1}, 0, 20, false}, 42);
    EXPECT_EQ(saidIn(read.messages), (std::vector<Said>{{"before the restart", 2001, stamp}}));

    // Everyone leaves, the two kept calls by their sessions taken up again.
    std::optional<TcpPeer> annBack = reconnectCall(gateways[0], annHeard);
    std::optional<TcpPeer> gusBack = reconnectCall(gateways[1], gusHeard);
    ASSERT_TRUE(annBack && gusBack);
    annBack->sendAll(callFrame(4, "<stoped/>"));
    gusBack->sendAll(callFrame(3, "<stoped/>"));
    bensCall.sendAll(callFrame(3, "<stoped/>"));
    const std::optional<cw::Packet> over = nextOf(annAgain, 33);
    ASSERT_TRUE(over) << "the host is still in the chat of a meeting that is over";
    EXPECT_EQ(over->body.substr(0, 16), active->body.substr(0, 16));
    EXPECT_EQ(cw::getU16(over->body, 16), 2) << "no longer active";
    {
        std::unique_lock<std::mutex> guard(lines->lock);
        ASSERT_TRUE(lines->added.wait_for(guard, Millis(10000), [&] {
            return std::any_of(lines->lines.begin(), lines->lines.end(),
                               [](const std::string& line) { return line.find("callers now -") != std::string::npos; });
        }));
    }
    const auto next = service_sign_in::handOutGateway(service->port(), host.dialInNumber);
    TcpPeer nextCall(TcpPeer::connectTo(next.port));
    ASSERT_TRUE(joinMeeting(nextCall, next, host, host.email));
    const std::optional<cw::Packet> nextChat = nextOf(annAgain, 33);
    ASSERT_TRUE(nextChat);
    EXPECT_EQ(cw::getU16(nextChat->body, 16), 1);
    EXPECT_NE(cw::getU64(nextChat->body, 8), word1) << "the last meeting's chat again";
    service.reset();
    std::filesystem::remove_all(folder);
}

// The accounts file is the owner's: a lobby changed in it while the service was away holds over the lobby policy the
// service kept.
TEST(ChatServer, ALobbyEditedInTheAccountsFileHoldsAfterARestart) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-service-lobby-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto start = [&] { return quietServiceOn(folder); };
    auto service = start();
    const auto created = service->createdAccounts();
    ASSERT_FALSE(created.empty());
    std::string email = created[0].email;
    email.replace(email.find('@'), 1, "%40");
    const std::string access =
        member(restAnswer(service->port(),
                          "POST /api/v4/token HTTP/1.1\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\n",
                          "grant_type=password&username=" + email + "&password=" + created[0].password),
               "access_token");
    ASSERT_FALSE(access.empty());
    EXPECT_EQ(member(withToken(service->port(), "GET", "/api/v4/subscription", access).second, "conference_lobby"),
              "wait");
    service.reset();
    const std::string accounts = (folder / "accounts.json").string();
    std::string text = cvn::testing::readFile(accounts);
    const size_t lobby = text.find("\"wait\"");
    ASSERT_NE(lobby, std::string::npos) << text;
    text.replace(lobby, 6, "\"off\"");
    std::ofstream(accounts, std::ios::trunc) << text;
    service = start();
    const auto plan = withToken(service->port(), "GET", "/api/v4/subscription", access);
    ASSERT_EQ(plan.first, 200) << plan.second;
    EXPECT_EQ(member(plan.second, "conference_lobby"), "off");
    service.reset();
    std::filesystem::remove_all(folder);
}

}  // namespace chat_server_test
