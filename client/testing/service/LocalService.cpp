#include "cvn_local_service/LocalService.h"

#include "cvn_local_service/KeptState.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/NCrypt/Hash.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/FakePopupService.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/FakeSystemProxyNode.h"
#include "cvn_testing/FakeUpdateServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/TestPki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <rapidjson/document.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace cvn::testing {

namespace {

constexpr uint64_t kLocalRosterGroup = 1;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTokenLifetime = 1h;
// The settings an account may keep: texts this long at most, and this many customizations or scopes.
constexpr size_t kMaxSettingText = 256;
constexpr size_t kMaxSettings = 64;
// A gateway handed out is kept for its caller this long, until its connection shows.
constexpr auto kGatewayHold = 20s;
// The conference that carries the softphone's calls: its number, outside the accounts' own, and its gateways, one for
// each device of the service (each gateway serves one device at a time).
constexpr char kPhoneCallsNumber[] = "8005559900";
constexpr unsigned kPhoneCallGateways = 8;
// The owner's chat policy and the conference attribute that carries it into its meetings (the same words).
constexpr char kChatPolicy[] = "chat";
constexpr char kChatStatusAttribute[] = "conference_chat_status";
// Who sees the attendee list ("all" or "host") and the attribute that carries it into the owner's meetings.
constexpr char kShowAttendeesPolicy[] = "display_al";
constexpr char kShowAttendeesAttribute[] = "conference_show_attendees";

// The meeting policies of a new account, as the hosted service starts them; the settings change them.
const std::map<std::string, std::string> kDefaultPolicies = {{"entry_and_exit_tone", "on"},
                                                             {"announce_caller_count", "on"},
                                                             {"ask_job_code", "off"},
                                                             {"wait_for_host", "off"},
                                                             {"continue_without_host", "on"},
                                                             {"conference_recording", "on"},
                                                             {"display_al", "all"},
                                                             {"conference_ss_policy", "all"},
                                                             {"conference_video_policy", "all"},
                                                             {"chat", "on"},
                                                             {"conference_chat_message_host", "on"},
                                                             {"conference_chat_message_private", "on"},
                                                             {"conference_chat_message_public", "on"},
                                                             {"conference_lobby", "wait"},
                                                             {"invite_show_international_numbers", "off"}};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

HttpResponse error(int status, int retcode, const std::string& name, const std::string& description) {
    return FakeRestService::json("{\"retcode\":" + std::to_string(retcode) + ",\"error\":" + quoted(name) +
                                     ",\"error_description\":" + quoted(description) + "}",
                                 status);
}

// The OAuth shape of a refused grant.
HttpResponse grantError(const std::string& name, const std::string& description) {
    return FakeRestService::json("{\"error\":" + quoted(name) + ",\"error_description\":" + quoted(description) + "}",
                                 400);
}

// A ten-digit number as people in its country write it ("(800) 555-0110"); others as they are.
std::string usFormat(const std::string& digits) {
    if (digits.size() != 10) return digits;
    return "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6);
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The part of a path between a prefix and a suffix that do not overlap; none when the path is not of that form.
std::optional<std::string> between(const std::string& path, const std::string& prefix, const std::string& suffix) {
    if (path.size() < prefix.size() + suffix.size() || !startsWith(path, prefix) ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

std::string idList(const std::vector<uint32_t>& ids) {
    std::string out;
    for (uint32_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out.empty() ? "-" : out;
}

constexpr auto kMeetingLength = std::chrono::hours(12);

// A fresh storage token per start: nothing built in lets another program on the machine into the files.
std::string storageToken() {
    std::random_device random;
    std::string out;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) out += hex[random() & 0xF];
    return out;
}

std::string displayNameOf(const LocalAccount& a) {
    return a.firstName.empty() ? a.email : a.firstName + (a.lastName.empty() ? "" : " " + a.lastName);
}

// Compared in full, so the time taken says nothing about where they differ.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The largest gateway frame: offers and in-call lines are a few kilobytes.
constexpr uint64_t kMaxGatewayFrame = 1 << 20;

// One roster group of every account: the chat client shows them as the signed-in user's contacts. Chat user ids
// count from 2001 in the accounts file's order; each account signs in as its own user (the service checks the
// login), so that two clients chat through the server.
FakeChatServer::Options chatOptions(const std::vector<LocalAccount>& accounts, const FakeStorageService& storage,
                                    const std::vector<std::string>& storageTokens, bool guests) {
    FakeChatServer::Options options;
    // No record of the packets: what the people write is kept only as their chats' history, below.
    options.recordPackets = false;
    // Attachments go to the local storage service.
    options.storage = true;
    options.storageUrl = storage.baseUrl();
    options.storageContainer = storage.containerSid();
    // Each account's sign-in gets the account's own storage token.
    options.storageTokenOf = [storageTokens](uint64_t uid) {
        return uid >= 2001 && uid - 2001 < storageTokens.size() ? storageTokens[size_t(uid - 2001)] : std::string();
    };
    options.relay = true;
    // One client's reading shows the other its message read; rooms started by the clients are kept and their
    // members told of every change.
    options.relayReadStatus = true;
    // Each one's status shows in the others' chats and contacts.
    options.relayPresence = true;
    options.rooms = true;
    // Recent-chat loads list each user's chats that went through the service (none to begin with), so that a
    // program started again finds them, and their history loads find the newest messages of each.
    options.recentChats.emplace();
    options.keptMessages = 1000;
    // Private chats open and are resolved with their two members; the sign-in names the user in its first answer.
    options.privateChatLoads = true;
    options.resolve = true;
    options.loginTwoSteps = true;
    // A meeting's attendee without an account chats in the meeting as its guest.
    options.guests = guests;
    // A client's keep-alive pings are answered, and a connection stays for as long as a person keeps a program
    // open: an idle chat is never dropped.
    options.answerPings = true;
    options.sessionLength = std::chrono::hours(24 * 7);
    // Calls started in a chat are numbered; call-history requests are answered (the history starts empty).
    options.firstCallId = 0x1000;
    options.callHistory = true;
    // A call placed in a private chat or a room is announced to its members with the caller's own meeting, which
    // they then join.
    options.roomCalls = true;
    std::map<uint64_t, std::string> meetings;
    for (size_t i = 0; i < accounts.size(); ++i) {
        const LocalAccount& a = accounts[i];
        meetings[2001 + i] = "{\"online_id\":" + quoted(a.meetingUrl) + ",\"access_code\":" + quoted(a.accessCode) +
                             ",\"pin\":" + quoted(a.hostPin) + "}";
    }
    options.callDetails = [meetings](uint64_t caller) {
        const auto it = meetings.find(caller);
        return it == meetings.end() ? std::string() : it->second;
    };
    chatwire::Body roster;
    roster.u64(76, kLocalRosterGroup).str(8, "Local accounts").mark();
    for (size_t i = 0; i < accounts.size(); ++i) {
        const LocalAccount& a = accounts[i];
        const std::string name = displayNameOf(a);
        roster.u64(4, 2001 + i).str(8, a.firstName).str(9, a.lastName).str(10, a.email);
        roster.str(3, name);
        roster.mark();
        options.directory.push_back({a.email, 2001 + i, name});
    }
    options.roster.push_back(roster.bytes());
    return options;
}

// Writes each CA as a "<subject hash>.0" file of the folder, the name OpenSSL looks it up by in a certificate
// directory; those of an earlier start go, since their keys went with it.
void writeTrustFolder(const std::filesystem::path& folder, const std::vector<std::string>& caPems) {
    using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
    using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) throw std::runtime_error("local service: cannot make " + folder.string() + ": " + failed.message());
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed))
        if (entry.path().extension() == ".0") std::filesystem::remove(entry.path(), failed);
    for (const std::string& pem : caPems) {
        BioPtr in(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
        X509Ptr ca(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
        if (!ca) throw std::runtime_error("local service: cannot read its own CA");
        char name[16];
        std::snprintf(name, sizeof name, "%08lx.0",
                      X509_NAME_hash_ex(X509_get_subject_name(ca.get()), nullptr, nullptr, nullptr));
        const std::filesystem::path file = folder / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << pem;
        out.close();
        if (!out) throw std::runtime_error("local service: cannot write " + file.string());
    }
}

// A new secret per start, owner-only like its folder, replacing the one before.
void writeOwnerSecret(const std::filesystem::path& folder, const std::string& secret) {
    const std::filesystem::path file = folder / "owner.secret";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, secret.data(), secret.size()) == ssize_t(secret.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!written) throw std::runtime_error("local service: cannot write " + file.string());
}

// A port of 127.0.0.1 held by a listener of its own until the peer that was on it at the last start takes it, so
// that the many ports this start takes before that peer never land on it.
class PortHold {
public:
    explicit PortHold(uint16_t port) {
        if (port == 0) return;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        if (m_fd >= 0) ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 &&
            (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 1) != 0))
            release();
    }
    ~PortHold() { release(); }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

}  // namespace

// What the service's own peers keep of the frames that reach them: nothing, and none larger than a gateway takes;
// with the service's connection shares and handshake time-out.
FakeWsServer::Options quietWebSocket(const LocalService::Options& service) {
    FakeWsServer::Options options;
    options.recordFrames = false;
    options.maxFramePayload = kMaxGatewayFrame;
    options.maxConnections = service.connectionsPerServer;
    options.connectionsPerPeer = service.connectionsPerPeer;
    options.handshakeTimeout = service.handshakeTimeout;
    return options;
}

FakeGatewayTunnel::Options quietTunnel(const LocalService::Options& service) {
    FakeGatewayTunnel::Options options;
    options.ws = quietWebSocket(service);
    options.record = false;
    return options;
}

struct LocalService::Impl {
    struct Meeting {
        size_t account = 0;
        std::unique_ptr<FakeConferenceServer> conference;
        uint32_t conferenceId = 0;
        std::vector<Clock::time_point> handedOut;  // Guarded by Impl::lock.
        // The monitor thread's last view.
        std::vector<uint32_t> callers;
        std::vector<uint32_t> lobby;
        // The callers in the meeting's chat, by the chat user they are.
        std::map<uint32_t, uint64_t> chatMembers;
        // The callers without an account, each offered a guest's seat in the chat: the session identity its chat
        // gives to take it.
        std::map<uint32_t, std::string> chatGuests;
        // The second word of the chat of the meeting's running instance, 0 between instances. Each instance, from
        // its first caller to its last, has a chat of its own, so that what was written in one is never read in the
        // next; the words are drawn afresh at each start, as the kept chats outlive the service's restarts. A
        // meeting that goes on across a restart keeps the word of its instance.
        uint64_t chatWord1 = 0;
        uint32_t chatInstanceBase = 0;
        uint32_t chatInstances = 0;
    };
    struct Token {
        size_t account = 0;
        // On the wall clock: tokens outlive the service's restarts.
        std::chrono::system_clock::time_point expires;
        std::string wsToken;
    };
    // What an account's settings changed besides its policies.
    struct Settings {
        std::map<std::string, std::string> customizations;
        std::string resourcePassword;
        std::vector<std::string> resourcePasswordScope;
    };

    explicit Impl(Options o) : options(std::move(o)) {}

    void log(const std::string& line) const {
        if (options.log) options.log(line);
    }
    HttpResponse answer(const RestCall& call);
    HttpResponse route(const RestCall& call);
    HttpResponse grant(const RestCall& call);
    HttpResponse issueTokens(size_t account);
    // The chat's sign-in: the account's e-mail or subscription id with its password or the chat token its sign-ins
    // were given (or one of its access tokens).
    bool deviceHello(const std::string& subscriptionId, const std::string& token);
    std::optional<FakeChatServer::Options::User> chatLogin(const std::string& login, const std::string& password,
                                                           const std::string& accessToken);
    // The answer to the owner's check (tools/run): the secret of the data folder, the port it answers on and the
    // nonce, hashed; a program that relays the check from another port gets an answer that fails there.
    HttpResponse ownerProof(const RestCall& call) const;
    // The account of the call's access token (Bearer header or parameter), if it is valid.
    std::optional<Token> tokenOf(const RestCall& call);
    std::string plan(size_t account, const Token* owner);
    // The owner's changes of its meeting policies ({"audio_attrs":{...}}): the policies it names, as texts.
    void updatePolicies(size_t account, const std::string& body);
    // The other settings of such a change: the security code ("resource_password"), what it protects
    // ("resource_password_scope") and the customizations, each a short text.
    void updateSettings(size_t account, const rapidjson::Value& changes);
    std::optional<size_t> meetingByUrl(const std::string& url) const;
    std::optional<size_t> meetingByNumber(const std::string& number) const;
    HttpResponse equipment(size_t meeting);
    // A signed-in account's caller in the meeting (past the lobby) is a member of the meeting's chat, and told so on
    // its team chat; a caller the service cannot name, by its hello's e-mail, is left alone.
    void meetingChatMember(Meeting& meeting, uint32_t caller, bool present);
    // The chat of the meeting's running instance, begun at its first caller: kind 3 over the conference number, then
    // the conference id over the instance.
    std::pair<uint64_t, uint64_t> meetingChat(Meeting& meeting);
    void meetingChatGuest(Meeting& meeting, uint32_t caller, bool present);
    // A meeting that goes on after a restart goes on in the chat it had: its admitted callers are in it again and its
    // guests have their seats back (the chat keeps its members and messages, not the seats).
    void resumeMeetingChats(const KeptState& state);
    HttpResponse recording(const RestCall& call, const Token& token, const std::optional<std::string>& meetingUrl);
    // The web configuration the client asks for with the query action: the chat server's, the update check's and
    // the softphone's own; every other action gets the generic one.
    std::string webConfig(const std::string& action) const;
    // The softphone number bound to the account: one of its own, so that the accounts call each other.
    std::string personalNumber(size_t account) const;
    void monitor();
    // The account's index by its e-mail.
    std::optional<size_t> accountOf(const std::string& email) const;
    // Takes back the tokens, settings and chats of the state an earlier start kept (before any request).
    void restore(const KeptState& state);
    // Writes the state file when something it keeps changed since the last write (always with force); a failure is
    // one log line, and the next round tries again.
    void save(bool force);
    // Builds a peer on the port it had at the last start when that is free, else on a new one.
    template <class Make>
    auto onKeptPort(const KeptState* state, const std::string& name, Make make) {
        const auto kept = state ? state->ports.find(name) : std::map<std::string, uint16_t>::const_iterator();
        if (state && kept != state->ports.end() && kept->second != 0) {
            if (const auto hold = holds.find(name); hold != holds.end()) hold->second->release();
            try {
                return make(kept->second);
            } catch (const std::runtime_error&) {
                log("[service] the " + name + " port " + std::to_string(kept->second) +
                    " of the last start is taken; its clients find the new one at their next configuration");
            }
        }
        return make(uint16_t(0));
    }

    Options options;
    std::vector<LocalAccount> accounts;
    std::vector<AccountStore::Created> created;
    std::vector<Meeting> meetings;
    // (meeting, gateway) -> the path under which the gateway was last handed out: only a connection there opens a
    // session on it.
    std::map<std::pair<size_t, unsigned>, std::string> gatewayTickets GUARDED_BY(lock);

    Utils::Mutex lock;
    std::map<std::string, Token> accessTokens GUARDED_BY(lock);
    std::map<std::string, size_t> refreshTokens GUARDED_BY(lock);
    // Each account's chat and gateway token, made at its first sign-in of this start.
    std::map<size_t, std::string> wsTokens GUARDED_BY(lock);
    // Written into the owner-only data folder at start: only its user can prove the service is theirs.
    std::string ownerSecret;
    // Account -> creation time.
    std::map<size_t, int64_t> adHocCreated GUARDED_BY(lock);
    // Each account's meeting policies and other settings, as its settings change them.
    std::vector<std::map<std::string, std::string>> policies GUARDED_BY(lock);
    std::vector<Settings> settings GUARDED_BY(lock);
    // Grows with every change of what the state file keeps; the monitor writes the file when it (or the chat's)
    // moved since the last write.
    std::atomic<uint64_t> stateVersion{0};
    // The monitor's (and at the end the destructor's) own.
    uint64_t savedVersion = 0;
    uint64_t savedChatVersion = 0;
    uint64_t savedCallsVersion = 0;
    std::map<std::string, FakeConferenceServer::Kept> savedMeetings;
    std::map<std::string, uint64_t> savedMeetingChats;
    // The ports of this start's peers that the clients keep, and the chat server's CA: kept for the next start.
    std::map<std::string, uint16_t> keptPorts;
    // The kept ports, held from the start of the constructor until their peers take them.
    std::map<std::string, std::unique_ptr<PortHold>> holds;
    std::optional<TestCertificate> chatCa;
    // The conference ids recorded.
    std::vector<uint32_t> recordings GUARDED_BY(lock);
    // A short link's number -> its address.
    std::vector<std::string> shortened GUARDED_BY(lock);

    // The connection check's media path: its gateway hands out the tunnel and the screen-sharing data server.
    // Each conference of the screen-sharing data server gets its system proxy, which relays between the nodes.
    Utils::Mutex proxyLock;
    // Like proxies.
    bool proxiesClosed GUARDED_BY(proxyLock) = false;
    FakeDataProtocolServer::Options dataServerOptions() {
        FakeDataProtocolServer::Options options;
        options.dataServer = true;
        options.lifetime = kMeetingLength;
        // A node that speaks first (StartTLS, or Connect through a gateway) does so as it connects; the others wait
        // for Ready, which a longer quiet would only hold back from every share's start.
        options.readyQuiet = 20ms;
        options.maxConnections = this->options.connectionsPerServer;
        options.connectionsPerPeer = this->options.connectionsPerPeer;
        options.handshakeTimeout = this->options.handshakeTimeout;
        options.onConferenceOpened = [this](uint32_t conference) {
            Utils::LockGuard guard(proxyLock);
            if (proxiesClosed) return;
            proxies.push_back(std::make_unique<FakeSystemProxyNode>(dataServer, conference,
                                                                    FakeDataProtocolServer::kNetId, kMeetingLength));
            log("[data] conference " + std::to_string(conference) +
                " system proxy 127.0.0.1:" + std::to_string(proxies.back()->port()));
        };
        return options;
    }
    FakeDataProtocolServer dataServer{dataServerOptions()};
    // After the data server: they go before it does.
    std::vector<std::unique_ptr<FakeSystemProxyNode>> proxies;
    FakeGatewayTunnel tunnel{quietTunnel(options)};
    LoopbackMediaBridge checkBridge;
    std::unique_ptr<FakeSignallingServer> checkGateway;
    // A new CA per start; the chat server speaks TLS with a certificate it issued for 127.0.0.1.
    TestPki pki;
    std::filesystem::path trustFolder;
    // Before the chat server, whose sign-in answer points at it.
    std::unique_ptr<FakeStorageService> storage;
    std::unique_ptr<FakeChatServer> chat;
    // The conference that carries the softphone's calls, with a gateway for each device, before the service.
    std::unique_ptr<FakeConferenceServer> phoneCalls;
    std::unique_ptr<FakeSoftphoneService> softphone;
    std::unique_ptr<FakeUpdateServer> updates;
    // The configurations of the actions that have their own, as the update server answers them too.
    std::map<std::string, std::string> configs;

    Utils::Mutex monitorLock;
    std::condition_variable monitorWake;
    bool stopping GUARDED_BY(monitorLock) = false;
    std::thread monitorThread;
    // Last: it stops taking requests before anything it answers from goes.
    std::unique_ptr<FakeRestService> rest;
    // The post-meeting popups' decision service ("/popups") and survey endpoint.
    FakePopupService popups;
};

LocalService::LocalService(Options options) : m_impl(std::make_unique<Impl>(std::move(options))) {
    Impl& impl = *m_impl;
    // The state first: a broken one stops the start before new accounts are made whose passwords nobody saw.
    const std::optional<KeptState> kept = KeptState::load(impl.options.dataFolder);
    impl.accounts = AccountStore::loadOrCreate(impl.options.dataFolder, impl.created);
    const KeptState* state = kept ? &*kept : nullptr;
    if (state)
        for (const auto& [name, port] : state->ports) impl.holds[name] = std::make_unique<PortHold>(port);
    impl.ownerSecret = AccountStore::randomText(32);
    for (const LocalAccount& account : impl.accounts) {
        std::map<std::string, std::string> p = kDefaultPolicies;
        p["conference_lobby"] = account.lobby;
        impl.policies.push_back(std::move(p));
        impl.settings.emplace_back();
    }
    if (state) impl.restore(*state);
    // The chat server's CA stays while it has days to run, so that a client started before this start still
    // trusts the chat server; else a new one.
    if (state && state->chatCa) {
        try {
            TestPki earlier = TestPki::withCa(*state->chatCa);
            if (earlier.caSecondsLeft() > 2 * 24 * 3600) impl.pki = earlier;
        } catch (const std::exception&) {
            impl.log("[service] the kept chat CA does not parse; a new one is made");
        }
    }
    impl.chatCa = impl.pki.ca();
    writeOwnerSecret(impl.options.dataFolder, impl.ownerSecret);
    for (size_t i = 0; i < impl.accounts.size(); ++i) {
        const LocalAccount& account = impl.accounts[i];
        FakeConferenceServer::Options conference;
        conference.number = account.dialInNumber;
        conference.hostPin = account.hostPin;
        conference.conferenceNumber = std::strtoull(account.dialInNumber.c_str(), nullptr, 10);
        conference.conferenceId = uint32_t(31337 + i);
        conference.firstConnectionId = uint32_t(100 * (i + 1) + 1);
        conference.gateways = std::max(1u, impl.options.gatewaysPerMeeting);
        conference.lobbyMode = account.lobby;
        conference.relayMedia = true;
        conference.acceptVideo = true;
        conference.acceptScreenSharing = true;
        conference.systemProxies = true;
        // A share or whiteboard a person keeps up is not ended by a test's bound.
        conference.shareLifetime = std::chrono::hours(12);
        conference.joinWithOfferedMedia = true;
        conference.playWelcome = true;
        // Hosts and participants may send video. The chat's status is the owner's "chat" policy, as the hosted
        // service starts its meetings with it: "on" lets everyone attach files, "text" allows only text. Who sees
        // the attendee list is the owner's list policy: a bridge that says nothing hides it from participants.
        conference.attributes = {{"conference_video_policy", "hp"},
                                 {kChatStatusAttribute, impl.policies[i].at(kChatPolicy)},
                                 {kShowAttendeesAttribute, impl.policies[i].at(kShowAttendeesPolicy)}};
        conference.peerToPeer = impl.options.peerToPeer;
        conference.relayPeerToPeer = !conference.peerToPeer.empty();
        conference.guardSessions = true;
        conference.helloDeadline = impl.options.gatewayHelloDeadline;
        conference.newSessionCheck = [&impl, i](unsigned gateway, const std::string& requestLine) {
            Utils::LockGuard guard(impl.lock);
            const auto ticket = impl.gatewayTickets.find({i, gateway});
            return ticket != impl.gatewayTickets.end() &&
                   requestLine.rfind("GET /" + ticket->second + "/ws2sip.new ", 0) == 0;
        };
        conference.record = false;
        // Each caller its own, unguessable and told to that caller alone: an admitted guest's seat in the meeting's
        // chat is claimed with it, which nobody else in the lobby or the meeting can do.
        conference.guidPerCaller = true;
        conference.maxFramePayload = kMaxGatewayFrame;
        conference.maxConnections = impl.options.connectionsPerServer;
        conference.connectionsPerPeer = impl.options.connectionsPerPeer;
        conference.handshakeTimeout = impl.options.handshakeTimeout;
        // A meeting's gateways and bridges keep their ports, as its calls keep them across a restart.
        const std::string portPrefix = "meeting " + account.meetingUrl + " ";
        const auto keptPort = [&](const std::string& peer) -> uint16_t {
            const auto found =
                state ? state->ports.find(portPrefix + peer) : std::map<std::string, uint16_t>::const_iterator();
            if (!state || found == state->ports.end()) return 0;
            if (const auto hold = impl.holds.find(portPrefix + peer); hold != impl.holds.end()) hold->second->release();
            return found->second;
        };
        for (unsigned g = 0; g < conference.gateways; ++g)
            conference.gatewayPorts.push_back(keptPort("gateway " + std::to_string(g)));
        conference.mediaPort = keptPort("media");
        conference.videoPort = keptPort("video");
        conference.screenSharingPort = keptPort("screen");
        Impl::Meeting meeting;
        meeting.account = i;
        meeting.conference = std::make_unique<FakeConferenceServer>(conference);
        for (unsigned g = 0; g < conference.gateways; ++g)
            impl.keptPorts[portPrefix + "gateway " + std::to_string(g)] = meeting.conference->signalling(g).port();
        impl.keptPorts[portPrefix + "media"] = meeting.conference->mediaBridge().port();
        impl.keptPorts[portPrefix + "video"] = meeting.conference->videoBridge().port();
        impl.keptPorts[portPrefix + "screen"] = meeting.conference->screenSharingDataPort();
        // The host's proposal of a presenter reaches the one proposed.
        meeting.conference->passProposals(true);
        // The 720p and 180p layers flow for every client that configures at the video bridge.
        meeting.conference->videoBridge().setFlowControlOnJoin({0x13, 0x1C});
        meeting.conferenceId = conference.conferenceId;
        meeting.chatInstanceBase = uint32_t(std::random_device()());
        meeting.handedOut.assign(conference.gateways, Clock::time_point());
        const std::string name = account.meetingUrl;
        const uint32_t recordingId = conference.conferenceId;
        meeting.conference->setCommandHook([&impl, name, recordingId](const std::vector<std::string>& tokens) {
            // The keyword only: arguments may carry names and chat text. A lock's word is neither.
            if (!tokens.empty())
                impl.log("[meeting] " + name + " command " + tokens[0] +
                         (tokens[0] == "SECURE" && tokens.size() >= 3 ? " " + tokens[2] : ""));
            // A recording the host starts from the meeting (its bridge names it by the conference's id) has its
            // address, as one its owner starts through the service.
            if (tokens.size() >= 3 && tokens[0] == "RECORDING" && tokens[2] == "True") {
                Utils::LockGuard guard(impl.lock);
                if (std::find(impl.recordings.begin(), impl.recordings.end(), recordingId) == impl.recordings.end())
                    impl.recordings.push_back(recordingId);
            }
        });
        // A client locking its view to a presenter tells the video bridge in its configuration.
        meeting.conference->videoBridge().setLockHook([&impl, name](const LoopbackMediaBridge::VideoClient& client) {
            std::string locks;
            for (const auto& slot : client.slots)
                if (slot.lockedSession != 0) locks += " " + std::to_string(slot.lockedSession);
            impl.log("[meeting] " + name + " video client " + std::to_string(client.sessionId) + " locks" +
                     (locks.empty() ? " nothing" : locks));
        });
        // A meeting that was on when the service stopped goes on: each call comes back when its caller's program
        // names its session again.
        if (const auto on = state ? state->meetings.find(name)
                                  : std::map<std::string, FakeConferenceServer::Kept>::const_iterator();
            state && on != state->meetings.end()) {
            meeting.conference->resume(on->second, [&impl, name](uint32_t caller) {
                impl.log("[meeting] " + name + " caller " + std::to_string(caller) + " back");
            });
            meeting.callers = meeting.conference->callers();
            meeting.lobby = meeting.conference->lobby();
            impl.log("[meeting] " + name + " goes on with callers " + idList(meeting.callers) +
                     (on->second.locked ? ", locked" : "") + (on->second.recording ? ", recording" : ""));
        }
        impl.meetings.push_back(std::move(meeting));
    }
    impl.checkGateway = std::make_unique<FakeSignallingServer>(quietWebSocket(impl.options));
    impl.checkGateway->setRecording(false);
    FakeSignallingServer::GatewayOptions check;
    check.sbcURL = "ws://127.0.0.1:" + std::to_string(impl.checkGateway->port()) + "/";
    check.gwURL = "ws://127.0.0.1:" + std::to_string(impl.tunnel.port()) + "/";
    check.screenSharingPort = impl.dataServer.port();
    impl.checkGateway->serveGateway(&impl.checkBridge, check);
    impl.checkBridge.setRecording(false);
    impl.storage = std::make_unique<FakeStorageService>(storageToken());
    // Each account's files are its own, and those it sent into a chat are its members' to read too.
    std::vector<std::string> storageTokens;
    std::map<std::string, std::string> accountOfToken;
    for (size_t i = 0; i < impl.accounts.size(); ++i) {
        storageTokens.push_back(storageToken());
        accountOfToken[storageTokens.back()] = std::to_string(2001 + i);
    }
    impl.storage->setAccountTokens(
        accountOfToken, [&impl](const std::string& owner, const std::string& reader, const std::string& sid) {
            return impl.chat && impl.chat->sentTo(std::strtoull(owner.c_str(), nullptr, 10),
                                                  std::strtoull(reader.c_str(), nullptr, 10), sid);
        });
    // The attachments are stored; nothing else of what is posted is kept.
    impl.storage->setRecording(false);
    impl.popups.setRecording(false);
    impl.trustFolder = impl.options.dataFolder / "trust";
    // The update server (the presence configuration's source) has a CA of its own.
    writeTrustFolder(impl.trustFolder, {impl.pki.ca().certificatePem, FakeUpdateServer::caCertificatePem()});
    FakeChatServer::Options chat = chatOptions(impl.accounts, *impl.storage, storageTokens, impl.options.guestChats);
    // Each sign-in is told the time it is signed in at, which its client dates its drafts and what it writes while
    // the service is away by; not the time the service started.
    chat.serverClock = [clock = impl.options.clock] {
        const int64_t now = clock ? clock() : int64_t(std::time(nullptr));
        return (uint64_t(std::max<int64_t>(now, 0)) << 32) | 1;
    };
    chat.certificate = impl.pki.issue({"127.0.0.1"});
    chat.maxConnections = impl.options.connectionsPerServer;
    chat.connectionsPerPeer = impl.options.connectionsPerPeer;
    chat.handshakeTimeout = impl.options.handshakeTimeout;
    chat.authenticate = [&impl](const std::string& login, const std::string& password, const std::string& token) {
        return impl.chatLogin(login, password, token);
    };
    impl.chat = impl.onKeptPort(state, "chat", [&](uint16_t port) {
        FakeChatServer::Options withPort = chat;
        withPort.port = port;
        return std::make_unique<FakeChatServer>(std::move(withPort));
    });
    if (state) {
        impl.chat->restore(state->chat);
        impl.resumeMeetingChats(*state);
    }
    impl.keptPorts["chat"] = impl.chat->port();
    // Each device's calls go to the calls' conference through a gateway of its own, as their meetings.
    FakeConferenceServer::Options calls;
    calls.number = kPhoneCallsNumber;
    calls.conferenceNumber = std::strtoull(kPhoneCallsNumber, nullptr, 10);
    calls.gateways = kPhoneCallGateways;
    calls.relayMedia = true;
    calls.playKeys = true;
    // Two calls at once are two conferences: neither hears the other.
    calls.separateCalls = true;
    calls.guardSessions = true;
    calls.helloDeadline = impl.options.gatewayHelloDeadline;
    calls.record = false;
    calls.maxFramePayload = kMaxGatewayFrame;
    calls.maxConnections = impl.options.connectionsPerServer;
    calls.connectionsPerPeer = impl.options.connectionsPerPeer;
    calls.handshakeTimeout = impl.options.handshakeTimeout;
    impl.phoneCalls = std::make_unique<FakeConferenceServer>(calls);
    FakeSoftphoneService::Options softphone;
    softphone.confDID = kPhoneCallsNumber;
    softphone.record = false;
    softphone.recordCalls = true;
    // A resume names its session and key alone: neither may be guessed by another program on the computer.
    softphone.randomSessions = true;
    // Each call a conference of its own at the calls' bridge, which keeps the calls apart.
    softphone.conferencePerCall = true;
    // A device stays connected while the person keeps the program open.
    softphone.lifetime = std::chrono::hours(12);
    softphone.maxConnections = impl.options.connectionsPerServer;
    softphone.connectionsPerPeer = impl.options.connectionsPerPeer;
    softphone.idleTimeout = impl.options.softphoneIdleTimeout;
    // A device that does not come back within seconds of its connection's end (its program was killed, its
    // computer went away) leaves its calls: the other party is not kept talking to nobody.
    softphone.lostDeviceGrace = impl.options.lostDeviceGrace;
    // A device speaks for an account only with the token the account's own sign-in was given.
    softphone.acceptHello = [&impl](const std::string& subscriptionId, const std::string& token) {
        return impl.deviceHello(subscriptionId, token);
    };
    for (unsigned i = 0; i < kPhoneCallGateways; ++i) softphone.sbcPool.push_back(impl.phoneCalls->wsURL(i));
    impl.softphone = impl.onKeptPort(state, "softphone", [&](uint16_t port) {
        FakeSoftphoneService::Options withPort = softphone;
        withPort.port = port;
        return std::make_unique<FakeSoftphoneService>(
            withPort, state ? std::optional(state->calls) : std::optional<FakeSoftphoneService::KeptHistory>());
    });
    impl.keptPorts["softphone"] = impl.softphone->port();
    // The update server answers that nothing is to be done, with a changelog for the settings' updates tab.
    impl.updates =
        impl.onKeptPort(state, "updates", [](uint16_t port) { return std::make_unique<FakeUpdateServer>(port); });
    impl.keptPorts["updates"] = impl.updates->port();
    impl.updates->setRecording(false);
    impl.updates->setMaxRequestBody(kMaxBody);
    impl.configs["check_update"] = R"({"action":"","changelog_dir":")" + impl.updates->baseUrl() + R"(/changelog"})";
    impl.updates->setChangelog("en", "#### Version 1.0.0\n- The local service's first release\n");
    // The team chat's configuration names the chat server, the softphone's its service.
    const std::string chatPort = std::to_string(impl.chat->port());
    impl.configs["presence"] = R"({"server":{"host":"127.0.0.1","port":)" + chatPort +
                               R"(,"ssl_domain":"","url":"wss://127.0.0.1:)" + chatPort + R"("}})";
    impl.configs["virtualphone"] = "{\"url\":" + quoted(impl.softphone->url()) + "}";
    for (const auto& [action, document] : impl.configs) impl.updates->setConfig(action, document);
    impl.rest = std::make_unique<FakeRestService>(impl.options.port);
    // Nothing posted is kept (sign-ins carry passwords), and a body too long is refused unread.
    impl.rest->setRecording(false);
    impl.rest->setConnectionLimits(impl.options.connectionsPerServer, impl.options.connectionsPerPeer,
                                   impl.options.requestReadTimeout);
    impl.rest->setMaxRequestBody(kMaxBody, [&impl](const RestCall& call) {
        const std::string length = call.http.header("Content-Length");
        impl.log("[rest] " + call.method + " " + call.path + " 413");
        return error(413, 413, "request_too_large",
                     "the body has " + length + " bytes, more than " + std::to_string(kMaxBody));
    });
    impl.rest->otherwise([&impl](const RestCall& call) { return impl.answer(call); });
    // The local accounts have no pictures: every asked avatar is answered, as none.
    impl.rest->serveSubscriptionsAvatars([](const std::string&) { return std::string(); });
    impl.holds.clear();
    // This start's ports and CA are in the file before the first client learns them.
    impl.save(true);
    impl.monitorThread = std::thread([&impl] { impl.monitor(); });
}

LocalService::~LocalService() {
    {
        Utils::LockGuard guard(m_impl->proxyLock);
        m_impl->proxiesClosed = true;
    }
    {
        Utils::LockGuard guard(m_impl->monitorLock);
        m_impl->stopping = true;
    }
    m_impl->monitorWake.notify_all();
    m_impl->monitorThread.join();
    m_impl->rest.reset();
    m_impl->save(false);
}

std::string LocalService::restUrl() const { return m_impl->rest->baseUrl(); }
uint16_t LocalService::port() const { return m_impl->rest->port(); }
std::filesystem::path LocalService::trustFolder() const { return m_impl->trustFolder; }
const std::vector<LocalAccount>& LocalService::accounts() const { return m_impl->accounts; }
const std::vector<AccountStore::Created>& LocalService::createdAccounts() const { return m_impl->created; }

std::vector<std::string> LocalService::describe() const {
    const Impl& impl = *m_impl;
    std::vector<std::string> lines;
    lines.push_back("REST interface and web configuration: " + restUrl());
    for (const Impl::Meeting& meeting : impl.meetings) {
        const LocalAccount& a = impl.accounts[meeting.account];
        std::string gateways;
        for (unsigned g = 0; g < meeting.handedOut.size(); ++g)
            gateways += (g ? " " : "") + meeting.conference->wsURL(g);
        // The access code and host PIN stay in the accounts file and the owner's plan.
        lines.push_back("meeting " + a.meetingUrl + " of " + a.email + ": number " + a.dialInNumber + ", lobby " +
                        a.lobby + ", gateways " + gateways +
                        ", media bridge udp 127.0.0.1:" + std::to_string(meeting.conference->mediaBridge().port()) +
                        ", video bridge udp 127.0.0.1:" + std::to_string(meeting.conference->videoBridge().port()));
    }
    if (!impl.options.peerToPeer.empty()) {
        std::string media;
        for (const std::string& m : impl.options.peerToPeer) media += (media.empty() ? "" : " and ") + m;
        lines.push_back("direct path: " + media + " of two-party meetings through a relay on 127.0.0.1");
    }
    lines.push_back("connection check: gateway ws://127.0.0.1:" + std::to_string(impl.checkGateway->port()) +
                    ", tunnel ws://127.0.0.1:" + std::to_string(impl.tunnel.port()) +
                    ", screen-sharing data server 127.0.0.1:" + std::to_string(impl.dataServer.port()));
    lines.push_back("chat server: wss://127.0.0.1:" + std::to_string(impl.chat->port()) +
                    " (each account as itself, with its own credentials or the chat token of its sign-in; its CA is "
                    "in " +
                    impl.trustFolder.string() + ")");
    lines.push_back("storage service: " + impl.storage->baseUrl() +
                    " (chat attachments; each account's own token goes with its chat sign-in)");
    std::string numbers;
    for (size_t i = 0; i < impl.accounts.size(); ++i)
        numbers += (i ? ", " : "") + impl.accounts[i].email + " " + impl.personalNumber(i);
    lines.push_back("softphone service: " + impl.softphone->url() +
                    " (calls routed between registered numbers: " + numbers + ")");
    lines.push_back("update server: " + impl.updates->baseUrl() + " (configuration and changelog)");
    lines.push_back("recordings: the owner's POST " + restUrl() +
                    "api/v4/meetings/<meeting>/recording records the running meeting; its address and short links "
                    "are served beside the REST interface");
    return lines;
}

HttpResponse LocalService::Impl::answer(const RestCall& call) {
    HttpResponse response = route(call);
    // The path only: queries and bodies carry tokens and passwords.
    log("[rest] " + call.method + " " + call.path + " " + std::to_string(response.status));
    return response;
}

HttpResponse LocalService::Impl::route(const RestCall& call) {
    if (call.http.header("Content-Type").rfind("application/json", 0) == 0 && !call.http.body.empty()) {
        rapidjson::Document body;
        if (!JSON::parseDocument(call.http.body, body))
            return error(400, 400, "invalid_request", "the body is not JSON");
    }
    const std::string& path = call.path;
    if (call.method == "GET" && path == "/config") return FakeRestService::json(webConfig(call.param("query_action")));
    if (call.method == "GET" && path == "/local-service/owner") return ownerProof(call);
    if (call.method == "POST" && (path == "/api/v4/token" || path == "/api/v3/token")) return grant(call);
    if (call.method == "GET" && path == "/api/v4/country_code")
        return FakeRestService::json(R"({"country_code":"us"})");
    if (path == "/popups") {
        // A signed-in user with a plan (the query names its subscription) has an account: no sign-up is offered.
        HttpResponse answer = popups.answerDecision(call);
        if (answer.status == 200 && call.hasParam("subscription_id")) return FakeRestService::json(R"({"ads":[]})");
        return answer;
    }
    if (FakePopupService::pollPath(path)) return popups.answerPoll(call);

    if (call.method == "GET") {
        if (const auto url = between(path, "/api/v4/meeting_url/", "/subscription")) {
            const auto meeting = meetingByUrl(FakeRestService::decode(*url));
            if (!meeting) return error(200, 1, "not_found", "no meeting has this address");
            return FakeRestService::json(
                "{\"retcode\":0,\"subscription\":" + plan(meetings[*meeting].account, nullptr) + "}");
        }
        if (const auto number = between(path, "/api/v4/dial_in_number/", "/subscription")) {
            const auto meeting = meetingByNumber(FakeRestService::decode(*number));
            if (!meeting) return error(200, 1, "not_found", "no meeting has this number");
            return FakeRestService::json(
                "{\"retcode\":0,\"subscription\":" + plan(meetings[*meeting].account, nullptr) + "}");
        }
        if (const auto id = between(path, "/api/v4/phone_numbers/", "/equipment")) {
            for (size_t m = 0; m < meetings.size(); ++m)
                if (*id == "n" + std::to_string(m + 1)) return equipment(m);
            return error(404, 1, "not_found", "no number has this id");
        }
    }
    const std::string equipmentPrefix = "/api/v4/equipment/";
    if (call.method == "GET" && startsWith(path, equipmentPrefix)) {
        const auto meeting = meetingByNumber(FakeRestService::decode(path.substr(equipmentPrefix.size())));
        if (!meeting) return error(404, 1, "not_found", "no number has this id");
        return equipment(*meeting);
    }

    // Recordings: the owner records the running meeting (its bridge tells the callers), the recording's address
    // once it was recorded, and short links for any address.
    if (const auto url = between(path, "/api/v4/meetings/", "/recording");
        url || startsWith(path, "/api/v4/recordings/") || path == "/api/v4/short_urls") {
        const auto token = tokenOf(call);
        if (!token) return error(401, 3, "invalid_token", "the access token is not valid");
        return recording(call, *token, url);
    }

    // The account's personal number, bound to its own plan only.
    if (const auto id = between(path, "/api/v4/subscriptions/", "/phone_numbers/binding");
        id && call.method == "POST") {
        const auto token = tokenOf(call);
        if (!token) return error(401, 3, "invalid_token", "the access token is not valid");
        if (FakeRestService::decode(*id) != accounts[token->account].subscriptionId)
            return error(403, 403, "forbidden", "a number is bound to the token's own plan only");
        return FakeRestService::json("{\"redirect_did\":" + quoted(personalNumber(token->account)) + "}");
    }

    // The account's phone book: every other account of the team, by its name, with the number its softphone rings
    // at; the chats list the same people as contacts.
    if (path == "/api/v4/contacts" && call.method == "GET") {
        const auto token = tokenOf(call);
        if (!token) return error(401, 3, "invalid_token", "the access token is not valid");
        std::string contacts;
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (i == token->account) continue;
            const std::string name = accounts[i].firstName + " " + accounts[i].lastName;
            contacts += std::string(contacts.empty() ? "" : ",") + "{\"id\":" + std::to_string(i + 1) +
                        ",\"display_name\":" + quoted(name) +
                        ",\"contact_phone_numbers\":[{\"id\":1,\"primary\":true,\"phone_number\":" +
                        quoted("+" + personalNumber(i)) + "}]}";
        }
        return FakeRestService::json("{\"retcode\":0,\"version_hash\":\"team\",\"contacts\":[" + contacts + "]}");
    }

    // The account's own calls.
    const bool own =
        path == "/api/v4/subscription" || path == "/api/v4/user" || path == "/api/v4/subscription/ad_hoc_references";
    if (!own) return error(404, 404, "not_found", "the local service does not serve " + call.method + " " + path);
    const auto token = tokenOf(call);
    if (!token) return error(401, 3, "invalid_token", "the access token is not valid");
    const LocalAccount& account = accounts[token->account];
    if (path == "/api/v4/subscription" && (call.method == "PATCH" || call.method == "POST"))
        updatePolicies(token->account, call.http.body);
    if (path == "/api/v4/subscription" && (call.method == "GET" || call.method == "PATCH" || call.method == "POST"))
        return FakeRestService::json("{\"retcode\":0,\"subscription\":" + plan(token->account, &*token) + "}");
    // Every account has the free plan: no price plans to offer or enabled.
    if ((path == "/api/v4/subscription/rates" || path == "/api/v4/subscription/rates/enabled") && call.method == "GET")
        return FakeRestService::json(R"({"retcode":0,"rates":[]})");
    if (path == "/api/v4/user" && call.method == "GET")
        return FakeRestService::json("{\"retcode\":0,\"user\":{\"id\":" + quoted(account.userId) + ",\"first_name\":" +
                                     quoted(account.firstName) + ",\"last_name\":" + quoted(account.lastName) +
                                     ",\"email\":" + quoted(account.email) + ",\"enable_presence\":true}}");
    if (path == "/api/v4/subscription/ad_hoc_references" && (call.method == "GET" || call.method == "POST")) {
        int64_t createdAt = 0;
        {
            Utils::LockGuard guard(lock);
            auto& stored = adHocCreated[token->account];
            if (call.method == "POST" || stored == 0) stored = int64_t(std::time(nullptr));
            createdAt = stored;
        }
        const std::string reference = "{\"created_date\":" + std::to_string(createdAt) +
                                      ",\"expiration_date\":" + std::to_string(createdAt + 24 * 3600) +
                                      ",\"meeting_url\":" + quoted(account.meetingUrl) +
                                      ",\"subscription_id\":" + quoted(account.subscriptionId) + "}";
        if (call.method == "POST")
            return FakeRestService::json("{\"retcode\":0,\"ad_hoc_reference\":" + reference + "}");
        return FakeRestService::json("{\"retcode\":0,\"ad_hoc_references\":[" + reference + "]}");
    }
    return error(404, 404, "not_found", "the local service does not serve " + call.method + " " + path);
}

HttpResponse LocalService::Impl::recording(const RestCall& call, const Token& token,
                                           const std::optional<std::string>& meetingUrl) {
    if (meetingUrl && call.method == "POST") {
        const auto meeting = meetingByUrl(FakeRestService::decode(*meetingUrl));
        if (!meeting) return error(404, 1, "not_found", "no meeting has this address");
        if (meetings[*meeting].account != token.account)
            return error(403, 403, "forbidden", "only the meeting's owner records it");
        const uint32_t id = meetings[*meeting].conferenceId;
        {
            Utils::LockGuard guard(lock);
            if (std::find(recordings.begin(), recordings.end(), id) == recordings.end()) recordings.push_back(id);
        }
        meetings[*meeting].conference->sendToAll("NOTIFY-RECORDING True " + std::to_string(id) + " 0");
        log("[meeting] " + accounts[meetings[*meeting].account].meetingUrl + " recording " + std::to_string(id));
        return FakeRestService::json("{\"retcode\":0,\"recording\":{\"id\":" + quoted(std::to_string(id)) + "}}");
    }
    const std::string recordingPrefix = "/api/v4/recordings/";
    if (call.method == "GET" && startsWith(call.path, recordingPrefix)) {
        const std::string id = FakeRestService::decode(call.path.substr(recordingPrefix.size()));
        bool known = false;
        {
            Utils::LockGuard guard(lock);
            for (const uint32_t r : recordings) known = known || std::to_string(r) == id;
        }
        if (!known) return error(404, 1, "not_found", "no recording has this id");
        return FakeRestService::json("{\"retcode\":0,\"recording\":{\"id\":" + quoted(id) +
                                     ",\"recording_url\":" + quoted(rest->baseUrl() + "recordings/" + id) + "}}");
    }
    if (call.method == "POST" && call.path == "/api/v4/short_urls") {
        std::string url = call.param("url");
        if (url.empty() && call.http.header("Content-Type").rfind("application/json", 0) == 0) {
            rapidjson::Document body;
            JSON::parseDocument(call.http.body, body);
            if (body.IsObject() && body.HasMember("url") && body["url"].IsString()) url = body["url"].GetString();
        }
        if (url.empty()) return error(400, 400, "invalid_request", "no address to shorten");
        size_t number = 0;
        {
            Utils::LockGuard guard(lock);
            const auto found = std::find(shortened.begin(), shortened.end(), url);
            number = size_t(found - shortened.begin());
            if (found == shortened.end()) shortened.push_back(url);
        }
        return FakeRestService::json(
            "{\"retcode\":0,\"short_url\":" + quoted(rest->baseUrl() + "s/" + std::to_string(number + 1)) + "}");
    }
    return error(404, 404, "not_found", "the local service does not serve " + call.method + " " + call.path);
}

HttpResponse LocalService::Impl::grant(const RestCall& call) {
    std::string type = call.param("grant_type");
    std::string username = call.param("username");
    std::string password = call.param("password");
    std::string refresh = call.param("refresh_token");
    if (call.http.header("Content-Type").rfind("application/json", 0) == 0) {
        rapidjson::Document body;
        JSON::parseDocument(call.http.body, body);
        auto field = [&](const char* name, std::string& out) {
            if (body.IsObject() && body.HasMember(name) && body[name].IsString()) out = body[name].GetString();
        };
        field("grant_type", type);
        field("username", username);
        field("password", password);
        field("refresh_token", refresh);
    }
    if (type == "password") {
        for (size_t i = 0; i < accounts.size(); ++i)
            if (accounts[i].email == username && accounts[i].passwordMatches(password)) {
                log("[account] " + username + " signed in");
                return issueTokens(i);
            }
        log("[account] sign-in refused for " + (username.empty() ? std::string("(no user name)") : username));
        return grantError("invalid_grant", "the user name or password is not right");
    }
    if (type == "refresh_token") {
        std::optional<size_t> account;
        {
            Utils::LockGuard guard(lock);
            const auto it = refreshTokens.find(refresh);
            if (it != refreshTokens.end()) {
                account = it->second;
                refreshTokens.erase(it);
                ++stateVersion;
            }
        }
        if (!account) return grantError("invalid_grant", "the refresh token is not valid");
        return issueTokens(*account);
    }
    return grantError("unsupported_grant_type", "the local service grants \"password\" and \"refresh_token\"");
}

HttpResponse LocalService::Impl::issueTokens(size_t account) {
    const std::string access = AccountStore::randomText(32);
    const std::string refresh = AccountStore::randomText(32);
    {
        Utils::LockGuard guard(lock);
        std::string& ws = wsTokens[account];
        if (ws.empty()) ws = AccountStore::randomText(24);
        accessTokens[access] = Token{account, std::chrono::system_clock::now() + kTokenLifetime, ws};
        refreshTokens[refresh] = account;
    }
    ++stateVersion;
    return FakeRestService::json("{\"access_token\":" + quoted(access) + ",\"refresh_token\":" + quoted(refresh) +
                                 ",\"expires_in\":" + std::to_string(std::chrono::seconds(kTokenLifetime).count()) +
                                 "}");
}

bool LocalService::Impl::deviceHello(const std::string& subscriptionId, const std::string& token) {
    std::optional<size_t> account;
    for (size_t i = 0; i < accounts.size() && !account; ++i)
        if (!subscriptionId.empty() && subscriptionId == accounts[i].subscriptionId) account = i;
    bool valid = false;
    if (account) {
        Utils::LockGuard guard(lock);
        const auto ws = wsTokens.find(*account);
        valid = ws != wsTokens.end() && !token.empty() && sameSecret(ws->second, token);
    }
    log("[phone] device " + (subscriptionId.empty() ? std::string("(no subscription)") : subscriptionId) +
        (valid ? " connected" : " refused"));
    return valid;
}

std::optional<FakeChatServer::Options::User> LocalService::Impl::chatLogin(const std::string& login,
                                                                           const std::string& password,
                                                                           const std::string& accessToken) {
    std::optional<size_t> account;
    for (size_t i = 0; i < accounts.size() && !account; ++i)
        if (!login.empty() && (login == accounts[i].email || login == accounts[i].subscriptionId)) account = i;
    bool valid = false;
    if (account) {
        {
            Utils::LockGuard guard(lock);
            const auto ws = wsTokens.find(*account);
            valid = ws != wsTokens.end() && !password.empty() && sameSecret(ws->second, password);
            const auto access = accessTokens.find(accessToken);
            valid =
                valid || (!accessToken.empty() && access != accessTokens.end() && access->second.account == *account &&
                          access->second.expires >= std::chrono::system_clock::now());
        }
        valid = valid || (!password.empty() && accounts[*account].passwordMatches(password));
    }
    log("[chat] " + (login.empty() ? std::string("(no login)") : login) + (valid ? " signed in" : " sign-in refused"));
    if (!valid) return std::nullopt;
    const LocalAccount& a = accounts[*account];
    return FakeChatServer::Options::User{login, 2001 + *account, displayNameOf(a)};
}

HttpResponse LocalService::Impl::ownerProof(const RestCall& call) const {
    const std::string nonce = call.param("nonce");
    const bool hex =
        nonce.size() >= 16 && nonce.size() <= 128 && nonce.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (!hex) return error(400, 400, "invalid_request", "the nonce is 16 to 128 lower-case hex digits");
    std::string proof;
    NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(ownerSecret + ":" + std::to_string(rest->port()) + ":" + nonce, proof);
    return HttpResponse::ok(proof);
}

std::optional<LocalService::Impl::Token> LocalService::Impl::tokenOf(const RestCall& call) {
    std::string token = call.param("access_token");
    const std::string authorization = call.http.header("Authorization");
    if (authorization.size() > 7 && strncasecmp(authorization.c_str(), "Bearer ", 7) == 0)
        token = authorization.substr(7);
    Utils::LockGuard guard(lock);
    const auto it = accessTokens.find(token);
    if (it == accessTokens.end()) return std::nullopt;
    if (it->second.expires < std::chrono::system_clock::now()) {
        accessTokens.erase(it);
        ++stateVersion;
        return std::nullopt;
    }
    return it->second;
}

void LocalService::Impl::updatePolicies(size_t account, const std::string& body) {
    rapidjson::Document document;
    if (!JSON::parseDocument(body, document) || !document.IsObject()) return;
    updateSettings(account, document);
    if (!document.HasMember("audio_attrs") || !document["audio_attrs"].IsObject()) return;
    std::string chat;
    std::string shown;
    {
        Utils::LockGuard guard(lock);
        ++stateVersion;
        auto& own = policies[account];
        const rapidjson::Value& changes = document["audio_attrs"];
        for (auto member = changes.MemberBegin(); !(member == changes.MemberEnd()); ++member) {
            const std::string name = member->name.GetString();
            // Only the policies an account has, each a short word.
            if (own.count(name) && member->value.IsString() && member->value.GetStringLength() <= 16)
                own[name] = member->value.GetString();
        }
        chat = own.at(kChatPolicy);
        shown = own.at(kShowAttendeesPolicy);
    }
    // The account's next meeting starts with them; in a meeting the host's client sets the attributes itself. A
    // word the bridge does not know is not passed on.
    const bool chatKnown = chat == "on" || chat == "text" || chat == "off";
    const bool shownKnown = shown == "all" || shown == "host";
    for (Meeting& meeting : meetings) {
        if (meeting.account != account) continue;
        if (chatKnown) meeting.conference->setAttribute(kChatStatusAttribute, chat);
        if (shownKnown) meeting.conference->setAttribute(kShowAttendeesAttribute, shown);
    }
}

void LocalService::Impl::updateSettings(size_t account, const rapidjson::Value& changes) {
    auto shortText = [](const rapidjson::Value& value, size_t limit) {
        return value.IsString() && value.GetStringLength() <= limit;
    };
    Utils::LockGuard guard(lock);
    Settings& own = settings[account];
    if (const auto code = changes.FindMember("resource_password");
        code != changes.MemberEnd() && shortText(code->value, kMaxSettingText)) {
        own.resourcePassword = code->value.GetString();
        ++stateVersion;
    }
    if (const auto scope = changes.FindMember("resource_password_scope");
        scope != changes.MemberEnd() && scope->value.IsArray() && scope->value.Size() <= kMaxSettings) {
        std::vector<std::string> scopes;
        for (const auto& each : scope->value.GetArray())
            if (shortText(each, kMaxSettingText)) scopes.push_back(each.GetString());
        own.resourcePasswordScope = std::move(scopes);
        ++stateVersion;
    }
    if (const auto custom = changes.FindMember("customizations");
        custom != changes.MemberEnd() && custom->value.IsObject()) {
        for (auto m = custom->value.MemberBegin(); m != custom->value.MemberEnd(); ++m) {
            const std::string name = m->name.GetString();
            const bool known = own.customizations.count(name) != 0;
            if (!shortText(m->value, kMaxSettingText) || name.size() > kMaxSettingText ||
                (!known && own.customizations.size() >= kMaxSettings))
                continue;
            own.customizations[name] = m->value.GetString();
        }
        ++stateVersion;
    }
}

std::string LocalService::Impl::plan(size_t index, const Token* owner) {
    const LocalAccount& a = accounts[index];
    std::string out = "{\"id\":" + quoted(a.subscriptionId) +
                      ",\"status\":\"active\",\"first_name\":" + quoted(a.firstName) +
                      ",\"last_name\":" + quoted(a.lastName) + ",\"meeting_url\":" + quoted(a.meetingUrl) +
                      ",\"access_code\":" + quoted(a.accessCode);
    // Only the owner learns the host PIN, the e-mail and the WebSocket token.
    if (owner)
        out += ",\"email\":" + quoted(a.email) + ",\"user_id\":" + quoted(a.userId) +
               ",\"subscriber_pin\":" + quoted(a.hostPin) + ",\"ws_token\":" + quoted(owner->wsToken);
    std::string policyText;
    Settings own;
    {
        Utils::LockGuard guard(lock);
        for (const auto& [name, value] : policies[index])
            policyText += (policyText.empty() ? "" : ",") + quoted(name) + ":" + quoted(value);
        own = settings[index];
    }
    out += ",\"audio_attrs\":{" + policyText + "}";
    // The security code is the owner's alone.
    if (owner) {
        std::string scopes;
        for (const std::string& scope : own.resourcePasswordScope)
            scopes += (scopes.empty() ? "" : ",") + quoted(scope);
        const std::string& code = own.resourcePassword;
        out += ",\"resource_password\":" + quoted(code) + ",\"resource_password_scope\":[" + scopes + "]";
    }
    // A team of the accounts, each with the softphone (its own number rings at its own device) and the team chat;
    // their meetings carry video and screen sharing, so that the host can make presenters and lock views. The
    // softphone's domestic plan: a device rings from the first sign-in, as a paying account's does (a plan without
    // a rate rings only once the user turns ringing on).
    std::map<std::string, std::string> customizations = {
        {"softphone_enabled", "on"}, {"softphone_ringing", "on"}, {"softphone", "domestic"}};
    for (const auto& [name, value] : own.customizations) customizations[name] = value;
    std::string customizationText;
    for (const auto& [name, value] : customizations)
        customizationText += (customizationText.empty() ? "" : ",") + quoted(name) + ":" + quoted(value);
    out += ",\"managed\":true,\"products\":[\"softphone\",\"screen_sharing\",\"video\"],\"customizations\":{" +
           customizationText + "}";
    out +=
        ",\"toll_numbers\":[{\"id\":\"n" + std::to_string(index + 1) +
        "\",\"country_code\":\"us\",\"country_name\":\"United States\",\"dial_in_number\":" + quoted(a.dialInNumber) +
        ",\"in_country_format\":" + quoted(usFormat(a.dialInNumber)) +
        ",\"international_format\":" + quoted("+1 " + usFormat(a.dialInNumber)) + "}]}";
    return out;
}

std::optional<size_t> LocalService::Impl::meetingByUrl(const std::string& url) const {
    for (size_t m = 0; m < meetings.size(); ++m)
        if (accounts[meetings[m].account].meetingUrl == url) return m;
    return std::nullopt;
}

std::optional<size_t> LocalService::Impl::meetingByNumber(const std::string& number) const {
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.empty()) return std::nullopt;
    for (size_t m = 0; m < meetings.size(); ++m) {
        const LocalAccount& a = accounts[meetings[m].account];
        if (a.dialInNumber == digits || a.accessCode == digits) return m;
    }
    return std::nullopt;
}

HttpResponse LocalService::Impl::equipment(size_t index) {
    Meeting& meeting = meetings[index];
    const auto now = Clock::now();
    size_t chosen = 0;
    std::string ticket;
    {
        Utils::LockGuard guard(lock);
        // A gateway without a caller's session that was not just handed out; else one without a session. A
        // connection without a welcomed hello holds no gateway past its deadline; a gateway that carries a call is
        // never handed out, as it would not welcome its new caller.
        auto idle = [&](size_t g) { return !meeting.conference->signalling(unsigned(g)).sessionTaken(); };
        const size_t count = meeting.handedOut.size();
        std::optional<size_t> pick;
        for (size_t g = 0; g < count && !pick; ++g)
            if (idle(g) && now - meeting.handedOut[g] > kGatewayHold) pick = g;
        for (size_t g = 0; g < count && !pick; ++g)
            if (idle(g)) pick = g;
        if (!pick) {
            log("[meeting] " + accounts[meeting.account].meetingUrl + " has no free gateway");
            return error(200, 1, "no_free_gateway", "every gateway of the meeting carries a call");
        }
        chosen = *pick;
        meeting.handedOut[chosen] = now;
        // The gateway's new sessions are its new caller's: the path it is handed out under, which nobody else
        // learns, replaces the one before.
        ticket = AccountStore::randomText(24);
        gatewayTickets[{index, unsigned(chosen)}] = ticket;
    }
    const std::string url = meeting.conference->wsURL(unsigned(chosen)) + "/" + ticket + "/";
    log("[meeting] " + accounts[meeting.account].meetingUrl + " gateway " + std::to_string(chosen) + " handed out");
    return FakeRestService::json("{\"retcode\":0,\"equipment\":{\"sbc_url\":" + quoted(url) + "}}");
}

void LocalService::Impl::meetingChatMember(Meeting& meeting, uint32_t caller, bool present) {
    uint64_t uid = 0;
    std::string email;
    if (present) {
        email = meeting.conference->emailOf(caller);
        for (size_t i = 0; i < accounts.size() && uid == 0; ++i)
            if (!email.empty() && accounts[i].email == email) uid = 2001 + i;
        // Nobody the service can name is the chat's guest.
        if (uid == 0) {
            if (options.guestChats) meetingChatGuest(meeting, caller, true);
            return;
        }
        meeting.chatMembers[caller] = uid;
    } else {
        if (meeting.chatGuests.count(caller)) meetingChatGuest(meeting, caller, false);
        const auto member = meeting.chatMembers.find(caller);
        if (member == meeting.chatMembers.end()) return;
        uid = member->second;
        email = accounts[uid - 2001].email;
        meeting.chatMembers.erase(member);
    }
    const auto [word0, word1] = meetingChat(meeting);
    chat->setMeetingChatMember(word0, word1, uid, present);
    log("[chat] " + email + (present ? " in the chat of " : " out of the chat of ") +
        accounts[meeting.account].meetingUrl);
}

void LocalService::Impl::meetingChatGuest(Meeting& meeting, uint32_t caller, bool present) {
    const uint64_t number = std::strtoull(accounts[meeting.account].dialInNumber.c_str(), nullptr, 10);
    std::string identity;
    if (present) {
        // The guest's chat names its meeting session as its client has it from the bridge: the conference's number
        // and id, the caller's session id and the GUID the bridge told that caller alone. Its guest id is the
        // session id.
        const std::string guid = meeting.conference->guidOf(caller);
        if (guid.empty() || meeting.chatGuests.count(caller)) return;
        identity = std::to_string(number) + " " + std::to_string(meeting.conferenceId) + " " + std::to_string(caller) +
                   " " + guid;
        meeting.chatGuests[caller] = identity;
    } else {
        const auto guest = meeting.chatGuests.find(caller);
        if (guest == meeting.chatGuests.end()) return;
        identity = guest->second;
        meeting.chatGuests.erase(guest);
    }
    const auto [word0, word1] = meetingChat(meeting);
    chat->setMeetingChatGuest(word0, word1, caller, identity,
                              present ? meeting.conference->nameOf(caller) : std::string(), present);
    log("[chat] caller " + std::to_string(caller) + (present ? " may join the chat of " : " out of the chat of ") +
        accounts[meeting.account].meetingUrl + " as a guest");
}

std::pair<uint64_t, uint64_t> LocalService::Impl::meetingChat(Meeting& meeting) {
    if (meeting.chatWord1 == 0)
        meeting.chatWord1 =
            uint64_t(meeting.conferenceId) << 32 | uint32_t(meeting.chatInstanceBase + ++meeting.chatInstances);
    const uint64_t number = std::strtoull(accounts[meeting.account].dialInNumber.c_str(), nullptr, 10);
    return {uint64_t(3) << 60 | number, meeting.chatWord1};
}

void LocalService::Impl::resumeMeetingChats(const KeptState& state) {
    for (Meeting& meeting : meetings) {
        const auto kept = state.meetingChats.find(accounts[meeting.account].meetingUrl);
        if (kept == state.meetingChats.end() || meeting.callers.empty()) continue;
        meeting.chatWord1 = kept->second;
        for (const uint32_t caller : meeting.callers)
            if (std::find(meeting.lobby.begin(), meeting.lobby.end(), caller) == meeting.lobby.end())
                meetingChatMember(meeting, caller, true);
    }
}

std::string LocalService::Impl::personalNumber(size_t account) const {
    // Outside the meetings' numbers (800...) and the calls' conference.
    return "1555010" + std::to_string(1001 + account);
}

std::string LocalService::Impl::webConfig(const std::string& action) const {
    const auto own = configs.find(action);
    if (own != configs.end()) return own->second;
    return "{\"action\":\"\",\"quorvex_url\":" +
           quoted("http://127.0.0.1:" + std::to_string(rest->port()) + "/popups") + ",\"voip\":{\"baseURLs\":[" +
           quoted("ws://127.0.0.1:" + std::to_string(checkGateway->port())) + "],\"gateway\":[]}}";
}

std::optional<size_t> LocalService::Impl::accountOf(const std::string& email) const {
    for (size_t i = 0; i < accounts.size(); ++i)
        if (accounts[i].email == email) return i;
    return std::nullopt;
}

void LocalService::Impl::restore(const KeptState& state) {
    const auto now = std::chrono::system_clock::now();
    Utils::LockGuard guard(lock);
    for (const KeptState::Account& kept : state.accounts) {
        const auto account = accountOf(kept.email);
        if (!account) continue;
        if (!kept.wsToken.empty()) wsTokens[*account] = kept.wsToken;
        // Only the policies an account has.
        for (const auto& [name, value] : kept.policies)
            if (policies[*account].count(name)) policies[*account][name] = value;
        // The owner edited the account's lobby in the accounts file while the service was away.
        if (kept.fileLobby != accounts[*account].lobby)
            policies[*account]["conference_lobby"] = accounts[*account].lobby;
        settings[*account] = {kept.customizations, kept.resourcePassword, kept.resourcePasswordScope};
    }
    for (const KeptState::AccessToken& kept : state.accessTokens) {
        const auto account = accountOf(kept.email);
        const auto expires = std::chrono::system_clock::time_point(std::chrono::seconds(kept.expires));
        if (!account || kept.token.empty() || expires < now) continue;
        accessTokens[kept.token] = Token{*account, expires, wsTokens[*account]};
    }
    for (const KeptState::RefreshToken& kept : state.refreshTokens)
        if (const auto account = accountOf(kept.email); account && !kept.token.empty())
            refreshTokens[kept.token] = *account;
}

void LocalService::Impl::save(bool force) {
    const uint64_t version = stateVersion.load();
    const uint64_t chatVersion = chat ? chat->keptVersion() : 0;
    const uint64_t callsVersion = softphone ? softphone->historyVersion() : 0;
    KeptState state;
    state.ports = keptPorts;
    state.chatCa = chatCa;
    {
        Utils::LockGuard guard(lock);
        const auto now = std::chrono::system_clock::now();
        for (const auto& [token, t] : accessTokens)
            if (t.expires >= now)
                state.accessTokens.push_back(
                    {token, accounts[t.account].email,
                     std::chrono::duration_cast<std::chrono::seconds>(t.expires.time_since_epoch()).count()});
        for (const auto& [token, account] : refreshTokens)
            state.refreshTokens.push_back({token, accounts[account].email});
        for (size_t i = 0; i < accounts.size(); ++i) {
            KeptState::Account a;
            a.email = accounts[i].email;
            if (const auto ws = wsTokens.find(i); ws != wsTokens.end()) a.wsToken = ws->second;
            a.policies = policies[i];
            a.customizations = settings[i].customizations;
            a.resourcePassword = settings[i].resourcePassword;
            a.resourcePasswordScope = settings[i].resourcePasswordScope;
            a.fileLobby = accounts[i].lobby;
            state.accounts.push_back(std::move(a));
        }
    }
    for (const Meeting& meeting : meetings)
        if (FakeConferenceServer::Kept on = meeting.conference->kept(); !on.calls.empty()) {
            const std::string& address = accounts[meeting.account].meetingUrl;
            state.meetings[address] = std::move(on);
            if (meeting.chatWord1 != 0) state.meetingChats[address] = meeting.chatWord1;
        }
    if (!force && version == savedVersion && chatVersion == savedChatVersion && callsVersion == savedCallsVersion &&
        state.meetings == savedMeetings && state.meetingChats == savedMeetingChats)
        return;
    if (chat) state.chat = chat->kept();
    if (softphone) state.calls = softphone->keptHistory();
    try {
        state.save(options.dataFolder);
        savedVersion = version;
        savedChatVersion = chatVersion;
        savedCallsVersion = callsVersion;
        savedMeetings = std::move(state.meetings);
        savedMeetingChats = std::move(state.meetingChats);
    } catch (const std::exception& e) {
        log(std::string("[service] the state was not kept: ") + e.what());
    }
}

void LocalService::Impl::monitor() {
    Utils::UniqueLock guard(monitorLock);
    for (unsigned round = 1; !guard.waitUntil(monitorWake, std::chrono::steady_clock::now() + 200ms,
                                              [this]() REQUIRES(monitorLock) { return stopping; });
         ++round) {
        // What the people changed is on disk within a second.
        if (round % 5 == 0) save(false);
        for (Meeting& meeting : meetings) {
            // A call's client gives up on a gateway that stays silent for 12 s: an idle gateway acks, as the
            // client itself does.
            if (round % 20 == 0)
                for (unsigned g = 0; g < meeting.handedOut.size(); ++g) {
                    FakeSignallingServer& gateway = meeting.conference->signalling(g);
                    if (gateway.ws().openConnections() > 0) gateway.sendAck();
                }
            const std::string& name = accounts[meeting.account].meetingUrl;
            const std::vector<uint32_t> callers = meeting.conference->callers();
            const std::vector<uint32_t> lobby = meeting.conference->lobby();
            auto has = [](const std::vector<uint32_t>& ids, uint32_t id) {
                return std::find(ids.begin(), ids.end(), id) != ids.end();
            };
            for (uint32_t id : callers)
                if (!has(meeting.callers, id))
                    log("[meeting] " + name + " caller " + std::to_string(id) + " joined" +
                        (has(lobby, id) ? " (in the lobby)" : ""));
            for (uint32_t id : meeting.callers)
                if (!has(callers, id)) log("[meeting] " + name + " caller " + std::to_string(id) + " left");
            for (uint32_t id : meeting.lobby)
                if (!has(lobby, id) && has(callers, id))
                    log("[meeting] " + name + " caller " + std::to_string(id) + " admitted from the lobby");
            for (uint32_t id : callers) {
                const bool inNow = !has(lobby, id);
                const bool inBefore = has(meeting.callers, id) && !has(meeting.lobby, id);
                if (inNow != inBefore) meetingChatMember(meeting, id, inNow);
            }
            for (uint32_t id : meeting.callers)
                if (!has(callers, id) && !has(meeting.lobby, id)) meetingChatMember(meeting, id, false);
            if (callers != meeting.callers) log("[meeting] " + name + " callers now " + idList(callers));
            // The last caller gone ends the instance: the next caller begins the next, with a chat of its own.
            if (callers.empty()) meeting.chatWord1 = 0;
            meeting.callers = callers;
            meeting.lobby = lobby;
        }
    }
}

}  // namespace cvn::testing
