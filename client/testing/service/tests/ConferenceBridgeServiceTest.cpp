// The local service's conference bridge as two callers meet it on the gateways' wire and the media bridge's UDP,
// with their own SRTP keys: each caller's number, the bridge's own muting, and the speech levels it marks.
#include "DataNode.h"
#include "ServiceSignIn.h"
#include "cvn_local_service/LocalService.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <opus.h>
#include <srtp2/srtp.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace conference_bridge_service_test {

using cvn::testing::FakeWsServer;
using cvn::testing::Millis;
using cvn::testing::TcpPeer;
using cvn::testing::UdpPeer;

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out(3 * (text.size() / 4) + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    out.resize(n < 0 ? 0 : size_t(n));
    // EVP_DecodeBlock counts the padding's bytes too.
    for (size_t pad = text.size(); pad > 0 && text[pad - 1] == '=' && !out.empty(); --pad) out.pop_back();
    return out;
}

// One SRTP direction with a 30-byte master key.
class Srtp {
public:
    Srtp(const std::string& key, bool outbound) {
        vz::srtpInitOnce();
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof(policy));
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
        srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
        policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
        policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(key.data()));
        policy.window_size = 1024;
        if (key.size() == 30) srtp_create(&m_session, &policy);
    }
    ~Srtp() {
        if (m_session) srtp_dealloc(m_session);
    }
    Srtp(const Srtp&) = delete;
    Srtp& operator=(const Srtp&) = delete;

    std::string protect(std::string rtp) {
        int length = int(rtp.size());
        rtp.resize(rtp.size() + SRTP_MAX_TRAILER_LEN);
        if (!m_session || srtp_protect(m_session, rtp.data(), &length) != srtp_err_status_ok) return {};
        rtp.resize(size_t(length));
        return rtp;
    }
    std::optional<std::string> unprotect(std::string srtp) {
        int length = int(srtp.size());
        if (!m_session || srtp_unprotect(m_session, srtp.data(), &length) != srtp_err_status_ok) return std::nullopt;
        srtp.resize(size_t(length));
        return srtp;
    }

private:
    srtp_t m_session = nullptr;
};

// G.711 mu-law compression (ITU-T G.711).
uint8_t muLaw(int16_t sample) {
    int s = sample;
    const int sign = s < 0 ? 0x80 : 0;
    if (sign) s = -s;
    s = std::min(s, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (s >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | exponent << 4 | mantissa));
}

// A caller on one gateway and the bridge's UDP: its hello, its offer with a key of its own, and its voice.
class Caller {
public:
    Caller(const service_sign_in::HandedOutGateway& gateway, uint16_t bridge)
        : m_tcp(std::make_unique<TcpPeer>(TcpPeer::connectTo(gateway.port))), m_bridge(bridge) {
        m_tcp->sendAll("GET " + gateway.path +
                       "ws2sip.new HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        upgraded = m_tcp->readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
        // A key of its own, as a client's is: the bridge takes a second call with a key it holds as the same call.
        m_clientKey.resize(30);
        RAND_bytes(reinterpret_cast<unsigned char*>(m_clientKey.data()), int(m_clientKey.size()));
        m_out = std::make_unique<Srtp>(m_clientKey, true);
    }
    void send(const std::string& element) {
        ++m_id;
        m_tcp->sendAll(FakeWsServer::encodeFrame(
            true, 1, "<frame id=\"" + std::to_string(m_id) + "\" ack=\"0\">" + element + "</frame>", true));
    }
    bool waitFor(const std::string& text, Millis bound = Millis(10000)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            m_tcp->readSomeInto(received, Millis(100));
        }
        return true;
    }
    // Calls with the host PIN (nobody waits in the lobby), offering one voice encoding; false when the call did
    // not come up with a session id and the bridge's key.
    bool call(const std::string& to, const std::string& hello, int payloadType, const std::string& rtpmap) {
        return callWith("<hello version=\"65544\" toNumber=\"" + to + "\" " + hello + "/>", payloadType, rtpmap);
    }
    // The same with a hello of its own: a caller without a number of its own writes the older form.
    bool callWith(const std::string& hello, int payloadType, const std::string& rtpmap) {
        send(hello);
        send("<invite>v=0\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/SAVP " + std::to_string(payloadType) +
             "\na=rtpmap:" + std::to_string(payloadType) + " " + rtpmap +
             "\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + base64(m_clientKey) + "\n</invite>");
        if (!waitFor("NOTIFY-ENDOFJOINING")) return false;
        const size_t id = received.find("i=connectionId:");
        const std::string inlineKey = "AES_CM_128_HMAC_SHA1_80 inline:";
        const size_t key = received.find(inlineKey);
        if (id == std::string::npos || key == std::string::npos) return false;
        sessionId = uint32_t(std::strtoul(received.c_str() + id + 15, nullptr, 10));
        // Without a bridge of its own, the one the answer names.
        if (const size_t media = received.find("m=audio "); m_bridge == 0 && media != std::string::npos)
            m_bridge = uint16_t(std::atoi(received.c_str() + media + 8));
        m_in = std::make_unique<Srtp>(unbase64(received.substr(key + inlineKey.size(), 40)), false);
        m_payloadType = payloadType;
        m_sid = attributeOf("sid");
        m_key = attributeOf("key");
        return sessionId != 0;
    }
    // Shares its screen: a re-invitation that offers the screen-sharing medium besides its voice; the port of the
    // data server the answer names, 0 when none came.
    uint16_t present() {
        send("<invite>v=0\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/SAVP " + std::to_string(m_payloadType) +
             "\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + base64(m_clientKey) +
             "\nm=viziano 9 TCP/DP 0\n</invite>");
        if (!waitFor("m=viziano ")) return 0;
        return uint16_t(std::atoi(received.c_str() + received.find("m=viziano ") + 10));
    }
    // Takes its call up again after the service's restart, as a client's reconnection does: a new connection to the
    // gateway's port that names the session and key of its welcome, and no hello; its frames are numbered on.
    bool reconnect(const service_sign_in::HandedOutGateway& gateway) {
        m_tcp = std::make_unique<TcpPeer>(TcpPeer::connectTo(gateway.port));
        m_tcp->sendAll("GET " + gateway.path + "ws2sip." + m_sid + "?key=" + m_key +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        received.clear();
        return m_tcp->readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) == 0;
    }
    // The highest id of the gateway's frames received so far, and the lowest.
    uint32_t frameId(bool highest) const {
        uint32_t found = highest ? 0 : UINT32_MAX;
        for (size_t at = received.find("<frame id=\""); at != std::string::npos;
             at = received.find("<frame id=\"", at + 1)) {
            const uint32_t id = uint32_t(std::strtoul(received.c_str() + at + 11, nullptr, 10));
            found = highest ? std::max(found, id) : std::min(found, id);
        }
        return found;
    }
    // Where its voice's sequence numbers go on from (a client starts them at random).
    void numberFrom(uint16_t sequence) { m_seq = sequence; }
    // Sends one 20 ms packet of voice, as RTP protected with the caller's key.
    void speak(const std::string& payload) {
        std::string rtp = {char(0x80), char(m_payloadType), char(m_seq >> 8), char(m_seq)};
        const uint32_t timestamp = uint32_t(m_seq) * 960;
        rtp += {char(timestamp >> 24), char(timestamp >> 16), char(timestamp >> 8), char(timestamp)};
        rtp += {char(sessionId >> 24), char(sessionId >> 16), char(sessionId >> 8), char(sessionId)};
        ++m_seq;
        m_rtp.sendTo(m_bridge, m_out->protect(rtp + payload));
    }
    // The next relayed voice (RTP with a payload), opened with the bridge's key, within the bound; with `anything`,
    // also the bridge's own packets of no sound.
    std::optional<std::string> hear(Millis bound, bool anything = false) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            const auto datagram = m_rtp.receive(Millis(50));
            if (!datagram || datagram->size() < 12) continue;
            auto plain = m_in->unprotect(*datagram);
            if (plain && (anything || plain->size() > 12 + 4 * size_t(uint8_t((*plain)[0]) & 0x0F))) return plain;
        }
        return std::nullopt;
    }

    bool upgraded = false;
    std::string received;
    uint32_t sessionId = 0;

private:
    // An attribute of the welcome in what was received.
    std::string attributeOf(const std::string& name) const {
        const size_t welcome = received.find("<welcome ");
        const size_t at = welcome == std::string::npos ? welcome : received.find(" " + name + "=\"", welcome);
        if (at == std::string::npos) return {};
        const size_t start = at + name.size() + 3;
        return received.substr(start, received.find('"', start) - start);
    }

private:
    std::unique_ptr<TcpPeer> m_tcp;
    uint16_t m_bridge;  // 0: the one the answer names
    UdpPeer m_rtp;
    uint32_t m_id = 0;
    uint16_t m_seq = 1;
    int m_payloadType = 0;
    std::string m_sid;
    std::string m_key;
    std::string m_clientKey;
    std::unique_ptr<Srtp> m_out;
    std::unique_ptr<Srtp> m_in;
};

// A sine of 440 Hz at the amplitude, as one packet of the encoding: 20 ms of mu-law at 8 kHz, or of Opus at 48 kHz.
class Voice {
public:
    explicit Voice(bool opus) {
        int error = 0;
        if (opus) m_opus = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    }
    ~Voice() {
        if (m_opus) opus_encoder_destroy(m_opus);
    }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    std::string packet(double amplitude) {
        const int rate = m_opus ? 48000 : 8000;
        std::vector<int16_t> pcm(size_t(rate / 50));
        for (int16_t& sample : pcm) sample = int16_t(amplitude * std::sin(2 * M_PI * 440 * double(m_t++) / rate));
        if (!m_opus) {
            std::string out;
            for (const int16_t sample : pcm) out += char(muLaw(sample));
            return out;
        }
        std::string out(1500, '\0');
        const int n = opus_encode(m_opus, pcm.data(), int(pcm.size()), reinterpret_cast<unsigned char*>(out.data()),
                                  opus_int32(out.size()));
        out.resize(size_t(std::max(n, 0)));
        return out;
    }

private:
    OpusEncoder* m_opus = nullptr;
    uint64_t m_t = 0;
};

class ConferenceBridgeServiceTest : public ::testing::Test {
protected:
    ConferenceBridgeServiceTest()
        : folder(std::filesystem::temp_directory_path() / ("cvn-conference-bridge-" + std::to_string(::getpid()))) {
        start();
    }
    ~ConferenceBridgeServiceTest() override {
        ann.reset();
        bob.reset();
        service.reset();
        std::filesystem::remove_all(folder);
    }

    // A fresh service, its first meeting's gateways and media bridge.
    void start() {
        ann.reset();
        bob.reset();
        service.reset();
        gateways.clear();
        bridge = 0;
        std::filesystem::remove_all(folder);
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        service = std::make_unique<cvn::testing::LocalService>(options);
        for (const std::string& line : service->describe()) {
            if (line.rfind("meeting ", 0) != 0 || bridge) continue;
            const std::string marker = "media bridge udp 127.0.0.1:";
            bridge = uint16_t(std::atoi(line.c_str() + line.find(marker) + marker.size()));
        }
        const auto& account = service->accounts().at(0);
        to = account.dialInNumber + "_" + account.hostPin;
        gateways = service_sign_in::handOutGateways(*service, 2);
    }

    // Ann and Bob in the first account's meeting, each with its encoding; Bob has sent once, so that the bridge
    // knows where he listens.
    // The owner's sign-in as a request header line; empty when the sign-in failed.
    std::string ownerBearer() {
        const auto& created = service->createdAccounts().at(0);
        std::string email = created.email;
        email.replace(email.find('@'), 1, "%40");
        const std::string tokens = service_sign_in::restAnswer(
            service->port(), "POST /api/v4/token HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n",
            "grant_type=password&username=" + email + "&password=" + created.password);
        const std::string token = service_sign_in::member(tokens, "access_token");
        return token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n";
    }
    // The service stopped and started again on its data folder, its callers' connections lost with it.
    void restart(std::function<void(const std::string&)> log = [](const std::string&) {}) {
        service.reset();
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = std::move(log);
        service = std::make_unique<cvn::testing::LocalService>(options);
    }
    void meet(int payloadType, const std::string& rtpmap) {
        ASSERT_NE(gateways[1].port, 0);
        ann = std::make_unique<Caller>(gateways[0], bridge);
        bob = std::make_unique<Caller>(gateways[1], bridge);
        ASSERT_TRUE(ann->upgraded && bob->upgraded);
        ASSERT_TRUE(ann->call(to, "userName=\"Ann\" userNumber=\"5551234\"", payloadType, rtpmap)) << ann->received;
        ASSERT_TRUE(bob->call(to, "userName=\"Bob\"", payloadType, rtpmap)) << bob->received;
        bob->speak(std::string(160, char(0xFF)));
    }

    // What Bob hears of Ann's next packets: the relayed packets, plain.
    std::vector<std::string> bobHearsAnn(Voice& voice, double amplitude, int packets) {
        std::vector<std::string> heard;
        for (int i = 0; i < packets; ++i) {
            ann->speak(voice.packet(amplitude));
            if (auto p = bob->hear(Millis(300))) heard.push_back(*p);
        }
        return heard;
    }

    std::filesystem::path folder;
    std::unique_ptr<cvn::testing::LocalService> service;
    std::vector<service_sign_in::HandedOutGateway> gateways;
    uint16_t bridge = 0;
    std::string to;
    std::unique_ptr<Caller> ann;
    std::unique_ptr<Caller> bob;
};

// The gateway the softphone service hands a device signed in as the account: the port of its welcome's "sbc".
uint16_t deviceGateway(cvn::testing::LocalService& service, size_t account, std::vector<TcpPeer>& devices) {
    const std::string marker = "softphone service: ws://127.0.0.1:";
    uint16_t port = 0;
    for (const std::string& line : service.describe())
        if (line.find(marker) != std::string::npos)
            port = uint16_t(std::atoi(line.c_str() + line.find(marker) + marker.size()));
    TcpPeer& tcp = devices.emplace_back(TcpPeer::connectTo(port));
    tcp.sendAll(
        "GET /spc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    if (tcp.readUntil("\r\n\r\n").rfind("HTTP/1.1 101", 0) != 0) return 0;
    const auto login = service_sign_in::chatLoginOf(service, account);
    tcp.sendAll(FakeWsServer::encodeFrame(true, 1,
                                          "<frame id=\"1\" ack=\"0\"><hello version=\"65539\" subscriptionId=\"" +
                                              login.first + "\" subscriptionToken=\"" + login.second + "\"/></frame>",
                                          true));
    const std::string welcome = tcp.readUntil("/>");
    const std::string sbc = " sbc=\"ws://127.0.0.1:";
    const size_t at = welcome.find(sbc);
    return at == std::string::npos ? 0 : uint16_t(std::atoi(welcome.c_str() + at + sbc.size()));
}

// Each softphone call is a conference of its own at the calls' bridge: of two calls at once, each party hears the
// other party of its own call and nothing of the other call.
TEST_F(ConferenceBridgeServiceTest, TwoPhoneCallsAtOnceHearOnlyTheirOwn) {
    std::vector<TcpPeer> devices;
    std::vector<std::unique_ptr<Caller>> callers;
    const char* const numbers[] = {"8005559900_d1_host", "8005559900_d1", "8005559900_d2_host", "8005559900_d2"};
    for (size_t i = 0; i < 4; ++i) {
        const uint16_t gateway = deviceGateway(*service, i % 2, devices);
        ASSERT_NE(gateway, 0);
        callers.push_back(std::make_unique<Caller>(service_sign_in::HandedOutGateway{gateway, "/"}, 0));
        ASSERT_TRUE(callers.back()->upgraded);
        ASSERT_TRUE(callers.back()->call(numbers[i], "userName=\"Phone\"", 0, "PCMU/8000")) << callers.back()->received;
    }
    // Each has sent once, so that the bridge knows where it listens.
    for (auto& caller : callers) caller->speak(std::string(160, char(0xFF)));
    Voice voice(false);
    for (size_t speaker : {0u, 2u}) {
        SCOPED_TRACE(numbers[speaker]);
        // Drains what the first packets left behind.
        for (auto& caller : callers) caller->hear(Millis(100));
        size_t own = 0, other = 0;
        for (int i = 0; i < 5; ++i) {
            callers[speaker]->speak(voice.packet(12000));
            own += callers[speaker + 1]->hear(Millis(1000)).has_value();
            other += callers[speaker == 0 ? 3 : 1]->hear(Millis(50)).has_value();
        }
        EXPECT_GE(own, 4u);
        EXPECT_EQ(other, 0u);
    }
}

// Each caller is announced, to the others and to itself, with the name it gave and, as its calling number, what it
// gave of its own: its number, else the address its hello names; a caller with a name and neither is anonymous, and
// only one that gave nothing at all gets a number of the bridge's.
TEST_F(ConferenceBridgeServiceTest, EachCallerIsAnnouncedWithWhatItGave) {
    struct Case {
        const char* what;
        // The second caller's hello attributes after its version and conference; "@own" below: the bridge's number.
        std::string hello;
        std::string announced;
    };
    const Case cases[] = {
        {"a guest as the program writes it, with a name and an address",
         R"(fromName="Ben" fromNumber="ben@example.org")", R"( ben@example.org &quot;Ben&quot; )"},
        {"a guest with a name alone", R"(fromName="Ben" fromNumber="")", R"( Anonymous &quot;Ben&quot; )"},
        {"a caller with a number of its own", R"(userName="Bob" userNumber="5556789")", R"( 5556789 &quot;Bob&quot; )"},
        {"a caller that gave nothing", R"(fromName="" fromNumber="")", R"( @own &quot;Caller&quot; )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        ASSERT_NE(gateways[1].port, 0);
        ann = std::make_unique<Caller>(gateways[0], bridge);
        ASSERT_TRUE(ann->upgraded);
        ASSERT_TRUE(ann->call(to, R"(userName="Ann" userNumber="5551234")", 0, "PCMU/8000")) << ann->received;
        bob = std::make_unique<Caller>(gateways[1], bridge);
        ASSERT_TRUE(bob->upgraded);
        // The meeting's own number, as a guest following its address dials it: no host PIN.
        const std::string number = service->accounts().at(0).dialInNumber;
        const bool newer = c.hello.find("userNumber") != std::string::npos;
        const std::string hello = newer ? R"(<hello version="65545" toNumber=")" + number + "\" " + c.hello + "/>"
                                        : R"(<hello version="65543" to=")" + number + "\" " + c.hello + "/>";
        ASSERT_TRUE(bob->callWith(hello, 0, "PCMU/8000")) << bob->received;
        std::string announced = c.announced;
        if (const size_t own = announced.find("@own"); own != std::string::npos) {
            char digits[16];
            std::snprintf(digits, sizeof digits, "555%04u", bob->sessionId % 10000);
            announced.replace(own, 4, digits);
        }
        // His line as each of them has it, up to its end or its message's.
        const std::string bobs = "NOTIFY-JOIN " + std::to_string(bob->sessionId) + " ";
        const auto lineIn = [&bobs](const std::string& received) {
            const size_t at = received.find(bobs);
            return at == std::string::npos ? std::string()
                                           : received.substr(at, received.find_first_of("\n<", at) - at);
        };
        ASSERT_TRUE(ann->waitFor(bobs)) << ann->received;
        EXPECT_NE(lineIn(ann->received).find(announced), std::string::npos) << lineIn(ann->received);
        EXPECT_NE(lineIn(bob->received).find(announced), std::string::npos) << lineIn(bob->received);
        const size_t annsAt = bob->received.find("NOTIFY-JOIN " + std::to_string(ann->sessionId));
        ASSERT_NE(annsAt, std::string::npos) << bob->received;
        EXPECT_NE(bob->received.find(" 5551234 &quot;Ann&quot;", annsAt), std::string::npos) << bob->received;
        EXPECT_EQ(bob->received.find("5550100"), std::string::npos) << "nobody has the conference's default number";
    }
}

// A caller who joins later reads in the conference's first notice what the others were told as it happened: the
// lock, the recording and the Q&A mode.
TEST_F(ConferenceBridgeServiceTest, ALateCallerReadsTheLockTheRecordingAndQAInTheConferenceNotice) {
    ann = std::make_unique<Caller>(gateways[0], bridge);
    ASSERT_TRUE(ann->upgraded);
    ASSERT_TRUE(ann->call(to, "userName=\"Ann\" userNumber=\"5551234\"", 0, "PCMU/8000")) << ann->received;
    const auto noticeOf = [](const std::string& received) {
        const size_t at = received.find("NOTIFY-CONFERENCE ");
        if (at == std::string::npos) return std::vector<std::string>();
        std::istringstream words(received.substr(at, received.find('<', at) - at));
        return std::vector<std::string>(std::istream_iterator<std::string>(words), {});
    };
    ASSERT_TRUE(ann->waitFor("NOTIFY-CONFERENCE ")) << ann->received;
    const auto first = noticeOf(ann->received);
    ASSERT_GE(first.size(), 6u) << ann->received;
    EXPECT_EQ(std::vector<std::string>(first.begin() + 3, first.begin() + 6),
              (std::vector<std::string>{"False", "False", "False"}));
    ann->send("<message>SECURE 11 True</message>");
    ASSERT_TRUE(ann->waitFor("NOTIFY-LOCK True")) << ann->received;
    ann->send("<message>RECORDING 12 True</message>");
    ASSERT_TRUE(ann->waitFor("NOTIFY-RECORDING True")) << ann->received;
    ann->send("<message>QA-MODE 13 True</message>");
    ASSERT_TRUE(ann->waitFor("NOTIFY-QA_MODE True")) << ann->received;

    bob = std::make_unique<Caller>(gateways[1], bridge);
    ASSERT_TRUE(bob->upgraded);
    ASSERT_TRUE(bob->call(to, "userName=\"Bob\"", 0, "PCMU/8000")) << bob->received;
    ASSERT_TRUE(bob->waitFor("NOTIFY-CONFERENCE ")) << bob->received;
    const auto late = noticeOf(bob->received);
    ASSERT_GE(late.size(), 6u) << bob->received;
    EXPECT_EQ(std::vector<std::string>(late.begin() + 1, late.begin() + 3),
              std::vector<std::string>(first.begin() + 1, first.begin() + 3))
        << "the same conference";
    EXPECT_EQ(std::vector<std::string>(late.begin() + 3, late.begin() + 6),
              (std::vector<std::string>{"True", "True", "True"}))
        << bob->received;
}

TEST_F(ConferenceBridgeServiceTest, AMutedCallersVoiceStopsAtTheBridgeUntilUnmuted) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    Voice voice(false);
    const std::string annId = std::to_string(ann->sessionId);
    const struct {
        const char* name;
        bool byHost;  // Bob sends the command, else Ann
        std::string id;
        std::string command;
        bool heard;
    } steps[] = {
        {"before anyone mutes", false, "", "", true},
        {"Ann mutes herself", false, "5", "MUTE-SELF 5 Strict " + annId, false},
        {"Ann unmutes", false, "6", "MUTE-SELF 6 False " + annId, true},
        {"the host mutes Ann", true, "7", "MUTE 7 Strict " + annId, false},
        {"the host lets her speak", true, "8", "MUTE 8 False " + annId, true},
        // Both called with the host PIN.
        {"the host mutes the moderators", true, "9", "MUTE-GROUP 9 Strict Moderator", false},
        {"and lets them speak", true, "10", "MUTE-GROUP 10 False Moderator", true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.command.empty()) {
            Caller& sender = step.byHost ? *bob : *ann;
            sender.send("<message>" + step.command + "</message>");
            ASSERT_TRUE(sender.waitFor("RESPONSE " + step.id + " 0")) << sender.received;
        }
        const size_t heard = bobHearsAnn(voice, 12000, 5).size();
        if (step.heard) {
            EXPECT_GE(heard, 4u);
        } else {
            EXPECT_EQ(heard, 0u);
        }
    }
}

// Hold cuts a caller off both ways at the bridge, whoever holds her, and taking her off hold gives both ways back.
TEST_F(ConferenceBridgeServiceTest, AHeldCallerNeitherSpeaksNorHearsUntilTakenOffHold) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    Voice annVoice(false);
    Voice bobVoice(false);
    const std::string annId = std::to_string(ann->sessionId);
    const struct {
        const char* name;
        bool byHost;  // Bob sends the command, else Ann
        std::string id;
        std::string command;
        bool heard;
    } steps[] = {
        {"before the hold", false, "", "", true},
        {"Ann holds herself", false, "5", "HOLD-SELF 5 True " + annId + " novoice", false},
        {"Ann takes herself off hold", false, "6", "HOLD-SELF 6 False " + annId + " novoice", true},
        {"the host holds Ann", true, "7", "HOLD 7 True " + annId, false},
        {"the host takes her off hold", true, "8", "HOLD 8 False " + annId, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.command.empty()) {
            Caller& sender = step.byHost ? *bob : *ann;
            sender.send("<message>" + step.command + "</message>");
            ASSERT_TRUE(sender.waitFor("RESPONSE " + step.id + " 0")) << sender.received;
        }
        const size_t bobHeard = bobHearsAnn(annVoice, 12000, 5).size();
        size_t annHeard = 0;
        for (int i = 0; i < 5; ++i) {
            bob->speak(bobVoice.packet(12000));
            if (ann->hear(Millis(300))) ++annHeard;
        }
        if (step.heard) {
            EXPECT_GE(bobHeard, 4u);
            EXPECT_GE(annHeard, 4u);
        } else {
            EXPECT_EQ(bobHeard, 0u);
            EXPECT_EQ(annHeard, 0u);
        }
    }
}

TEST_F(ConferenceBridgeServiceTest, RelayedVoiceIsMarkedWithItsSpeakersLevelWhileItSounds) {
    struct Case {
        const char* name;
        int payloadType;
        const char* rtpmap;
    };
    for (const Case& c : {Case{"mu-law", 0, "PCMU/8000"}, Case{"Opus", 120, "opus/48000/2"}}) {
        SCOPED_TRACE(c.name);
        start();
        ASSERT_NO_FATAL_FAILURE(meet(c.payloadType, c.rtpmap));
        Voice voice(c.payloadType == 120);
        // The marks of Ann in what Bob heard (-1: the packet names nobody).
        const auto marks = [&](double amplitude) {
            std::vector<int> out;
            for (const std::string& p : bobHearsAnn(voice, amplitude, 25)) {
                const unsigned count = uint8_t(p[0]) & 0x0F;
                if (count == 0) {
                    out.push_back(-1);
                    continue;
                }
                const uint32_t csrc = uint32_t(uint8_t(p[12])) << 24 | uint32_t(uint8_t(p[13])) << 16 |
                                      uint32_t(uint8_t(p[14])) << 8 | uint8_t(p[15]);
                EXPECT_EQ(csrc >> 4, ann->sessionId);
                out.push_back(int(csrc & 0x0F));
            }
            // The decoder's first frames settle.
            if (out.size() > 5) out.erase(out.begin(), out.begin() + 5);
            return out;
        };
        struct Sound {
            const char* name;
            double amplitude;
            int lowest;
            int highest;
        };
        // A sine's level: 20 log10(amplitude / sqrt 2 / 32768) dBov, one step a 4 dB above -60 dBov.
        for (const Sound& s : {Sound{"loud", 16000, 11, 13}, Sound{"quiet", 1000, 5, 7}, Sound{"silent", 0, -1, -1}}) {
            SCOPED_TRACE(s.name);
            const std::vector<int> got = marks(s.amplitude);
            ASSERT_GE(got.size(), 15u);
            std::string text;
            for (int m : got) text += std::to_string(m) + " ";
            size_t changes = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_GE(got[i], s.lowest) << text;
                EXPECT_LE(got[i], s.highest) << text;
                changes += i > 0 && got[i] != got[i - 1];
            }
            // A client takes a repeated mark for no news: while the sound holds, the mark moves every few packets.
            if (s.amplitude > 0) {
                EXPECT_GE(changes, got.size() / 5 - 1) << text;
            }
        }
    }
}

// A host who records from the meeting (the RECORDING command, not the owner's request to the service) gets the
// recording's address from the service under the id the bridge named it by; before that, there is none.
// What reaches a speaker while its voice sounds names it too, with its level, as a mixing bridge names every speaker
// in what it sends: a client lights its own speech level from it. While no other voice reaches the speaker (the
// others muted), the bridge sends it packets of no sound that name it. Silent, it is named no more.
TEST_F(ConferenceBridgeServiceTest, WhatReachesASpeakerNamesItsOwnVoiceWhileItSounds) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    Voice annVoice(false), bobVoice(false);
    // Ann's marks in what reached her (-1: the packet does not name her), while Bob sends silence or nothing.
    const auto ownMarks = [&](double amplitude, bool bobSends) {
        std::vector<int> out;
        for (int i = 0; i < 25; ++i) {
            // The bridge tells a speaker no more often than every 100 ms.
            if (!bobSends) std::this_thread::sleep_for(Millis(110));
            ann->speak(annVoice.packet(amplitude));
            if (bobSends) bob->speak(bobVoice.packet(0));
            const auto p = ann->hear(Millis(300), true);
            if (!p) continue;
            int mark = -1;
            const unsigned count = uint8_t((*p)[0]) & 0x0F;
            for (unsigned c = 0; c < count && p->size() >= 16 + 4 * c; ++c) {
                const auto* b = reinterpret_cast<const uint8_t*>(p->data()) + 12 + 4 * c;
                const uint32_t csrc = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
                if (csrc >> 4 == ann->sessionId) mark = int(csrc & 0x0F);
            }
            out.push_back(mark);
        }
        // The meter's first frames, and a mark that ages out, settle.
        if (out.size() > 5) out.erase(out.begin(), out.begin() + 5);
        return out;
    };
    struct Case {
        const char* name;
        double amplitude;
        bool bobSends;
        size_t heard;  // at least
        int lowest;
        int highest;
    };
    for (const Case& c : {Case{"loud, Bob silent", 16000, true, 15, 11, 13},
                          Case{"loud, Bob sending nothing", 16000, false, 15, 11, 13},
                          Case{"silent, Bob silent", 0, true, 15, -1, -1}}) {
        SCOPED_TRACE(c.name);
        const std::vector<int> got = ownMarks(c.amplitude, c.bobSends);
        ASSERT_GE(got.size(), c.heard);
        std::string text;
        for (int m : got) text += std::to_string(m) + " ";
        for (int m : got) {
            EXPECT_GE(m, c.lowest) << text;
            EXPECT_LE(m, c.highest) << text;
        }
    }
}

// The service stops under a meeting and starts again on its data folder: the meeting goes on. Each caller takes its
// call up again at its gateway's port by naming its session, without a hello, and the gateway's frames go on from
// where they were (a client drops a frame whose id it has had); the bridge keeps its port and each call's keys, so
// that Bob hears Ann again; the host's lock is the conference's still, and what Ann does reaches Bob.
TEST_F(ConferenceBridgeServiceTest, AMeetingGoesOnAcrossTheServicesRestart) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    ann->send("<message>SECURE 11 True</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-LOCK True")) << bob->received;
    const uint32_t annBefore = ann->frameId(true);
    const uint32_t bobBefore = bob->frameId(true);

    std::mutex lock;
    std::vector<std::string> lines;
    restart([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    const auto logged = [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("goes on with callers " + std::to_string(ann->sessionId) + "," + std::to_string(bob->sessionId) +
                       ", locked"))
        << [&] {
               std::lock_guard<std::mutex> guard(lock);
               std::string all;
               for (const std::string& line : lines) all += line + "\n";
               return all;
           }();

    // Until its caller is back, a kept call's gateway is not another caller's.
    const auto other = service_sign_in::handOutGateway(service->port(), service->accounts().at(0).dialInNumber);
    EXPECT_NE(other.port, 0);
    EXPECT_NE(other.port, gateways[0].port);
    EXPECT_NE(other.port, gateways[1].port);

    ASSERT_TRUE(ann->reconnect(gateways[0]));
    ASSERT_TRUE(bob->reconnect(gateways[1]));
    bob->send("<message>ATTRIBUTE-GET 13 conference_lobby</message>");
    ASSERT_TRUE(bob->waitFor("RESPONSE 13 ")) << bob->received;
    ann->send("<message>SECURE 12 False</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-LOCK False")) << bob->received;
    ASSERT_TRUE(ann->waitFor("RESPONSE 12 ")) << ann->received;
    EXPECT_GT(ann->frameId(false), annBefore) << ann->received;
    EXPECT_GT(bob->frameId(false), bobBefore) << bob->received;
    EXPECT_TRUE(cvn::testing::eventually([&] { return logged("caller " + std::to_string(bob->sessionId) + " back"); },
                                         Millis(10000)));

    Voice voice(false);
    bob->speak(std::string(160, char(0xFF)));
    EXPECT_FALSE(bobHearsAnn(voice, 8000, 10).empty()) << "Bob hears nothing of Ann after the restart";
}

// A stream whose sequence numbers wrapped before the restart goes on after it: the bridge opens Ann's packets at the
// rollover count they had, and protects what it relays to Bob at the count his end has, each way.
TEST_F(ConferenceBridgeServiceTest, VoiceWhoseSequenceWrappedGoesOnAfterTheServicesRestart) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    ann->numberFrom(65520);
    Voice voice(false);
    EXPECT_EQ(bobHearsAnn(voice, 8000, 40).size(), 40u) << "Bob does not hear Ann across her wrap";
    const auto annHearsBob = [&](Voice& bobVoice, int packets) {
        size_t heard = 0;
        for (int i = 0; i < packets; ++i) {
            bob->speak(bobVoice.packet(8000));
            heard += ann->hear(Millis(300)).has_value();
        }
        return heard;
    };
    Voice bobVoice(false);
    bob->numberFrom(65530);
    EXPECT_EQ(annHearsBob(bobVoice, 20), 20u) << "Ann does not hear Bob across his wrap";

    restart();
    ASSERT_TRUE(ann->reconnect(gateways[0]));
    ASSERT_TRUE(bob->reconnect(gateways[1]));
    bob->speak(std::string(160, char(0xFF)));
    EXPECT_GE(bobHearsAnn(voice, 8000, 20).size(), 15u) << "Bob hears nothing of Ann after the restart";
    EXPECT_GE(annHearsBob(bobVoice, 20), 15u) << "Ann hears nothing of Bob after the restart";
}

// The question-and-answer queue and the breakout rooms are the conference's still after the service's restart: the
// host's "next" lets the one who asked before the restart talk, the room's chat reaches the caller who was sent into
// it before, and a caller who joins after the restart reads the mode in its conference notice. Closing the rooms
// brings everyone back, so that the room's chat reaches nobody.
TEST_F(ConferenceBridgeServiceTest, QAAndTheBreakoutRoomsGoOnThroughTheServicesRestart) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    const std::string bobId = std::to_string(bob->sessionId);
    ann->send("<message>QA-MODE 11 True</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-QA_MODE True")) << bob->received;
    bob->send("<message>QA-REQUEST 12 " + bobId + " True</message>");
    ASSERT_TRUE(ann->waitFor("NOTIFY-QA_STATUS " + bobId + " True False")) << ann->received;
    ann->send("<message>SUBCONFERENCE-ROOMS 13 +2</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-SUBCONFERENCE-ROOMS 12")) << bob->received;
    ann->send("<message>SUBCONFERENCE 14 " + bobId + " Attach 2</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-SUBCONFERENCE-ENTER " + bobId + " 2")) << bob->received;

    restart();
    ASSERT_TRUE(ann->reconnect(gateways[0]));
    ASSERT_TRUE(bob->reconnect(gateways[1]));
    ann->send("<message>QA-TALK-NEXT 15</message>");
    EXPECT_TRUE(bob->waitFor("NOTIFY-QA_STATUS " + bobId + " False True")) << "the queue is empty: " << bob->received;
    const std::string toRoom = base64("to the second room");
    ann->send("<message>CHAT-SEND 16 SC:2 " + toRoom + "</message>");
    EXPECT_TRUE(bob->waitFor("CHAT-MSG " + std::to_string(ann->sessionId) + " BroadcastSC " + toRoom))
        << "Bob is in no room: " << bob->received;

    const auto late = service_sign_in::handOutGateway(service->port(), service->accounts().at(0).dialInNumber);
    Caller carl(late, bridge);
    ASSERT_TRUE(carl.upgraded);
    ASSERT_TRUE(carl.call(to, "userName=\"Carl\"", 0, "PCMU/8000")) << carl.received;
    const size_t notice = carl.received.find("NOTIFY-CONFERENCE ");
    ASSERT_NE(notice, std::string::npos);
    std::istringstream words(carl.received.substr(notice, carl.received.find('<', notice) - notice));
    const std::vector<std::string> fields{std::istream_iterator<std::string>(words), {}};
    ASSERT_GE(fields.size(), 6u) << carl.received;
    EXPECT_EQ(fields[5], "True") << "the Q&A mode";

    ann->send("<message>SUBCONFERENCE-ROOMS 17 -</message>");
    ASSERT_TRUE(bob->waitFor("NOTIFY-SUBCONFERENCE-ROOMS -")) << bob->received;
    bob->received.clear();
    ann->send("<message>CHAT-SEND 18 SC:2 " + base64("anyone there?") + "</message>");
    ASSERT_TRUE(ann->waitFor("RESPONSE 18 ")) << ann->received;
    EXPECT_FALSE(bob->waitFor("CHAT-MSG", Millis(500))) << bob->received;
}

// A share goes on through the service's restart: the meeting's data server is back on the port the presenter's
// answer named, so that the presenter's node and the viewer's, reconnecting there by themselves, join the meeting's
// share again and the viewer learns of the presenter's stream once it starts again; and the conference still has the
// presenter as such, so that a caller who joins after the restart is told who presents.
TEST_F(ConferenceBridgeServiceTest, AShareGoesOnThroughTheServicesRestart) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    const std::string annId = std::to_string(ann->sessionId);
    const uint16_t share = ann->present();
    ASSERT_NE(share, 0) << ann->received;
    ASSERT_TRUE(bob->waitFor("NOTIFY-BROADCAST-START " + annId + " screensharing")) << bob->received;
    const std::string conference = "VOIP_" + std::to_string(31337);
    // The presenter's node and the viewer's in the meeting's share; the viewer hears of the stream.
    const auto shareOn = [&](data_node::Peer& presenter, data_node::Peer& viewer) {
        namespace dw = cvn::testing::datawire;
        if (!presenter.admit(annId + ":ann") || !viewer.admit(std::to_string(bob->sessionId) + ":bob")) return false;
        const uint32_t id = presenter.join(conference);
        if (id == 0 || viewer.join(conference) != id) return false;
        presenter.send(dw::Writer().u32(id).u32(2).text(annId).packet(dw::StrmStart));
        const std::string started = viewer.expect(dw::StrmStarted);
        return started.size() > 24 && dw::textAt(started, 24) == annId;
    };
    {
        data_node::Peer presenter(share), viewer(share);
        ASSERT_TRUE(shareOn(presenter, viewer));
        restart();
    }
    data_node::Peer presenter(share), viewer(share);
    EXPECT_TRUE(shareOn(presenter, viewer)) << "no share server on the port the presenter has";

    ASSERT_TRUE(ann->reconnect(gateways[0]));
    ASSERT_TRUE(bob->reconnect(gateways[1]));
    const auto late = service_sign_in::handOutGateway(service->port(), service->accounts().at(0).dialInNumber);
    Caller carl(late, bridge);
    ASSERT_TRUE(carl.upgraded);
    ASSERT_TRUE(carl.call(to, "userName=\"Carl\"", 0, "PCMU/8000")) << carl.received;
    EXPECT_NE(carl.received.find("NOTIFY-JOIN " + annId + " audio,screensharing:p "), std::string::npos)
        << "the late caller is not told who presents: " << carl.received;
}

// A share whose data server cannot have its port again (another program took it while the service was away) cannot
// go on, and it ends for everyone: the presenter and the viewer, each once back, are told the presenter stopped, as
// a presenter's own stop is told, so that neither goes on showing a share; a caller who joins later is told of none.
TEST_F(ConferenceBridgeServiceTest, AShareThatCannotGoOnEndsForEveryoneAfterTheServicesRestart) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    const std::string annId = std::to_string(ann->sessionId);
    const uint16_t share = ann->present();
    ASSERT_NE(share, 0) << ann->received;
    ASSERT_TRUE(bob->waitFor("NOTIFY-BROADCAST-START " + annId + " screensharing")) << bob->received;
    service.reset();
    const cvn::testing::TcpListener taken(16, share);
    restart();

    ASSERT_TRUE(ann->reconnect(gateways[0]));
    ASSERT_TRUE(bob->reconnect(gateways[1]));
    for (Caller* caller : {ann.get(), bob.get()}) {
        SCOPED_TRACE(caller == ann.get() ? "the presenter" : "the viewer");
        // The gateway takes the session back at its first frame, as at a program that sends its next command.
        caller->send("<message>ATTRIBUTE-GET 31 conference_lobby</message>");
        EXPECT_TRUE(caller->waitFor("NOTIFY-BROADCAST-REJECT " + annId + " screensharing Normal")) << caller->received;
    }
    const auto late = service_sign_in::handOutGateway(service->port(), service->accounts().at(0).dialInNumber);
    Caller carl(late, bridge);
    ASSERT_TRUE(carl.upgraded);
    ASSERT_TRUE(carl.call(to, "userName=\"Carl\"", 0, "PCMU/8000")) << carl.received;
    EXPECT_NE(carl.received.find("NOTIFY-JOIN " + annId + " audio "), std::string::npos) << carl.received;
}

TEST_F(ConferenceBridgeServiceTest, ARecordingStartedInTheMeetingHasItsAddress) {
    ASSERT_NO_FATAL_FAILURE(meet(0, "PCMU/8000"));
    const std::string bearer = ownerBearer();
    ASSERT_FALSE(bearer.empty());
    const auto recordingOf = [&](const std::string& id) {
        return service_sign_in::restAnswer(service->port(), "GET /api/v4/recordings/" + id + " HTTP/1.1\r\n" + bearer);
    };
    // The bridge names the recording by an id; one that ends recording nothing has no address.
    const auto command = [&](const std::string& id, const std::string& on) {
        bob->received.clear();
        bob->send("<message>RECORDING " + id + " " + on + "</message>");
        const std::string notice = "NOTIFY-RECORDING " + on + " ";
        if (!bob->waitFor(notice)) return std::string();
        const size_t at = bob->received.find(notice) + notice.size();
        return bob->received.substr(at, bob->received.find(' ', at) - at);
    };
    const std::string id = command("11", "False");
    ASSERT_FALSE(id.empty()) << bob->received;
    EXPECT_EQ(recordingOf(id).find("recording_url"), std::string::npos);
    ASSERT_EQ(command("12", "True"), id) << bob->received;
    const std::string answer = recordingOf(id);
    EXPECT_NE(answer.find("\"recording_url\":\"" + service->restUrl() + "recordings/" + id + "\""), std::string::npos)
        << answer;
}

// The meeting's chat status is its owner's chat policy, and who sees its attendee list its owner's list policy: an
// attendee's client asks for both as it joins (its editor offers attachments only while the status reads "on", its
// list hides the others unless the list reads "all"), and after the owner changes a policy the next ask reads the
// new word; a word that is none of the attribute's leaves it as it was.
TEST_F(ConferenceBridgeServiceTest, AnAttendeeReadsTheChatStatusAndTheAttendeeListOfTheOwnersPolicies) {
    ASSERT_NE(gateways[1].port, 0);
    ann = std::make_unique<Caller>(gateways[0], bridge);
    bob = std::make_unique<Caller>(gateways[1], bridge);
    ASSERT_TRUE(ann->upgraded && bob->upgraded);
    ASSERT_TRUE(ann->call(to, "userName=\"Ann\"", 0, "PCMU/8000")) << ann->received;
    // Bob has no host PIN: an attendee, waiting in the lobby.
    ASSERT_TRUE(bob->call(service->accounts().at(0).dialInNumber, "userName=\"Bob\"", 0, "PCMU/8000")) << bob->received;
    const std::string bearer = ownerBearer();
    ASSERT_FALSE(bearer.empty());
    const struct {
        const char* change;  // the owner's change of its policies first, if any
        const char* status;
        const char* shown;
    } cases[] = {{nullptr, "on", "all"},
                 {R"("chat":"text")", "text", "all"},
                 {R"("chat":"off")", "off", "all"},
                 {R"("chat":"on")", "on", "all"},
                 {R"("chat":"a,b=c")", "on", "all"},
                 {R"("display_al":"host")", "on", "host"},
                 {R"("display_al":"a,b=c")", "on", "host"},
                 {R"("display_al":"all")", "on", "all"}};
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change ? c.change : "as the account starts");
        if (c.change)
            service_sign_in::restAnswer(
                service->port(), "PATCH /api/v4/subscription HTTP/1.1\r\nContent-Type: application/json\r\n" + bearer,
                std::string(R"({"audio_attrs":{)") + c.change + "}}");
        bob->received.clear();
        // The names a client asks for at the end of its joining.
        bob->send("<message>ATTRIBUTE-GET " + std::to_string(++id) +
                  " call_announceparticipantcount,conference_entrytones,conference_chat_status,"
                  "conference_show_attendees</message>");
        ASSERT_TRUE(bob->waitFor("NOTIFY-CONFERENCE-ATTRIBUTES")) << bob->received;
        for (const std::string& value :
             {"conference_chat_status=" + std::string(c.status), "conference_show_attendees=" + std::string(c.shown)}) {
            ASSERT_TRUE(bob->waitFor(value, Millis(3000))) << bob->received;
            const size_t end = bob->received.find(value) + value.size();
            EXPECT_FALSE(end < bob->received.size() && std::isalpha(static_cast<unsigned char>(bob->received[end])))
                << bob->received;
        }
    }
}

}  // namespace conference_bridge_service_test
