/*
 * Checks the authentication plug-ins, first as message builders and then inside real loads against
 * a local test server. The NTLM tests turn a generated challenge into an authenticate message
 * through type3 and compare it byte by byte, which works because fixedEnv replaces the random and
 * time inputs. The loader tests hand a plug-in to a RecordingLoader, run it on the fixture's
 * io_context, and then read both the loader's final state and the requests the server recorded.
 * The handshake test joins the two halves: the message sent over the wire must equal the one type3
 * builds.
 */
#include "HTTPLoaderTesting.h"

#include "cvn_common/Auth/AutoHTTP.h"
#include "cvn_common/Auth/BaseHTTP.h"
#include "cvn_common/Auth/BearerHTTP.h"
#include "cvn_common/Auth/NTLM.h"
#include "cvn_common/Auth/NTLM4HTTPLoader.h"
#include "cvn_common/Exception.h"
#include "cvn_testing/HttpTestServer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

namespace {

std::string fromHex(const std::string& hex) {
    std::string out;
    // Two digits make one byte, and the bound i + 1 < size drops an odd last digit instead of
    // reading a half pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned char, because a plain char may be negative from 0x80 up and
    // would then index before the digit table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

uint32_t le32(const std::string& m, size_t at) {
    // Each byte is made unsigned before it is widened, otherwise one from 0x80 up could spread its
    // sign over the higher bits. The bytes 06 82 88 00 give 0x00888206. The message must hold at
    // least four bytes from the given position.
    return uint32_t(uint8_t(m[at])) | uint32_t(uint8_t(m[at + 1])) << 8 | uint32_t(uint8_t(m[at + 2])) << 16 |
           uint32_t(uint8_t(m[at + 3])) << 24;
}
uint16_t le16(const std::string& m, size_t at) { return uint16_t(uint8_t(m[at]) | uint8_t(m[at + 1]) << 8); }

// The published example values: server challenge, client challenge, password "Password".
const std::string kServerChallenge = fromHex("0123456789abcdef");
// 72 hex digits, so 36 bytes; the layout test derives its offsets from this size.
const std::string kTargetInfo = fromHex("02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000");

// With the nonce and the time fixed, the same challenge and credentials give the same message on
// each run. The nonce bytes 0xaa can be found again in the expected values.
Auth::NTLM::MSG3Env fixedEnv() {
    Auth::NTLM::MSG3Env env;
    std::memset(env.nonce, 0xaa, sizeof(env.nonce));
    env.timestamp = 0;
    return env;
}

// The helper expects a whole header value, so the scheme name is put in front of the bare Base64
// text.
std::string ntlmBytes(const std::string& base64) { return cvn::testing::ntlmMessageBytes("NTLM " + base64); }

// The authenticate message for a challenge, as bytes.
std::string type3(uint32_t flags, const std::string& targetInfo, const char* user, const char* password) {
    std::string challenge = ntlmBytes(cvn::testing::ntlmChallengeBase64(flags, kServerChallenge, targetInfo));
    Auth::NTLM::Type2Msg parsed(challenge.data(), unsigned(challenge.size()));
    Auth::NTLM::MSG3Env env = fixedEnv();
    unsigned size = 0;
    void* message = Auth::NTLM::createType3Msg(&size, &parsed, user, password, "", &env);
    // The message is binary with zero bytes in it, so the copy takes its length from size. The
    // buffer came from createType3Msg and is released with free once it is copied.
    std::string out(static_cast<const char*>(message), size);
    std::free(message);
    return out;
}

TEST(NTLMTest, AuthenticateMessageMatchesThePublishedResponses) {
    struct Case {
        const char* name;
        uint32_t flags;
        std::string lmHex;
        std::string ntHex;
    };
    // The two rows differ in the flag 0x00080000. With it set, the LM field no longer holds a
    // response: it carries the 8 nonce bytes followed by 16 zeros, and the NT response changes
    // too.
    const Case cases[] = {
        {"NTLMv1", 0x00000202, "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13",
         "67c43011f30298a2ad35ece64f16331c44bdbed927841f94"},
        {"extended session security", 0x00080202, "aaaaaaaaaaaaaaaa00000000000000000000000000000000",
         "7537f803ae367128ca458204bde7caf81e97ed2683267232"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string m = type3(c.flags, "", "User", "Password");
        // A 64-byte header, 24 bytes of LM response, 24 bytes of NT response and the 4 letters of
        // the user name: 116 bytes. The responses therefore start at 64 and 88.
        ASSERT_EQ(m.size(), 88u + 24 + 4);
        // The length is given because the signature includes its closing zero byte, which a plain
        // literal comparison would lose.
        EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
        EXPECT_EQ(le32(m, 8), 3u);
        EXPECT_EQ(toHex(m.substr(64, 24)), c.lmHex);
        EXPECT_EQ(toHex(m.substr(88, 24)), c.ntHex);
        EXPECT_EQ(le32(m, 60), c.flags);
    }
}

TEST(NTLMTest, AuthenticateMessageLayoutWithTargetInformation) {
    std::string msg = type3(0x00888206, kTargetInfo, "User", "Password");
    const unsigned T = unsigned(kTargetInfo.size());
    // The NT response grows with the target information: 36 + 48 = 84 bytes here, which makes the
    // message 88 + 84 + 4 = 176 bytes long.
    const unsigned N = T + 48;
    ASSERT_EQ(msg.size(), 88 + N + 4);
    struct Field {
        const char* name;
        size_t at;
        uint16_t length;
        uint32_t offset;
    };
    // A descriptor takes 8 bytes: the length, the same length again, and the offset. The domain is
    // empty, so it shares offset 172 with the user name; the workstation is empty too and points
    // at 176, the end of the message. The absent session key has offset 0.
    const Field fields[] = {{"LM", 12, 24, 64},      {"NT", 20, uint16_t(N), 88},    {"domain", 28, 0, 88 + N},
                            {"user", 36, 4, 88 + N}, {"workstation", 44, 0, 92 + N}, {"session key", 52, 0, 0}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(le16(msg, f.at), f.length);
        EXPECT_EQ(le16(msg, f.at + 2), f.length);
        EXPECT_EQ(le32(msg, f.at + 4), f.offset);
    }
    // 36 + 136 = 172, the same place as 88 + N.
    EXPECT_EQ(msg.substr(T + 136, 4), "User");
    // NTLMv2 values worked out independently for this user, an empty domain and time 0.
    EXPECT_EQ(toHex(msg.substr(64, 24)), "b6c8a15e6bf5480e85b84d3a85db0cd5aaaaaaaaaaaaaaaa");
    EXPECT_EQ(toHex(msg.substr(88, 16)), "3931ef309dd2eeab04a6200c242d1759");
    // The NT response is a 16-byte proof at 88 followed by this blob of 32 + 36 = 68 bytes. The
    // blob has 28 fixed bytes, with the zero time and the nonce among them, then the target
    // information unchanged, then four zero bytes.
    const std::string blob = msg.substr(104, 32 + T);
    EXPECT_EQ(toHex(blob.substr(0, 28)),
              "0101000000000000"
              "0000000000000000"
              "aaaaaaaaaaaaaaaa"
              "00000000");
    EXPECT_EQ(blob.substr(28, T), kTargetInfo);
    EXPECT_EQ(blob.substr(28 + T), std::string(4, '\0'));
}

TEST(NTLMTest, LmHashUsesOnlyTheFirstFourteenCharacters) {
    // The first two passwords agree in their first 14 characters once case is ignored and differ
    // after that. The third differs in the 14th character, X instead of n, so its LM response must
    // change.
    std::string a = type3(0x00000202, "", "u", "abcdefghijklmnOP");
    std::string b = type3(0x00000202, "", "u", "ABCDEFGHIJKLMNxy");
    std::string c = type3(0x00000202, "", "u", "abcdefghijklmXyz");
    EXPECT_EQ(a.substr(64, 24), b.substr(64, 24));
    EXPECT_NE(a.substr(64, 24), c.substr(64, 24));
    EXPECT_NE(a.substr(88, 24), b.substr(88, 24));  // The NT hash sees the whole password.
}

TEST(NTLMTest, RefusedChallenges) {
    std::string good = ntlmBytes(cvn::testing::ntlmChallengeBase64(0x00000202, kServerChallenge, kTargetInfo));
    struct Case {
        const char* name;
        std::string message;
        const char* text;
    };
    std::string wrongType = good;
    // The message type is a little-endian number at offset 8, so its lowest byte alone turns the
    // challenge into type 3.
    wrongType[8] = 3;
    std::string badSignature = good;
    badSignature[0] = 'X';
    std::string outside = good;
    outside[44] = char(200);  // Target information offset beyond the end.
    // Only the lowest flag bit is set, the one that makes the code refuse the challenge as
    // Unicode.
    std::string unicode = ntlmBytes(cvn::testing::ntlmChallengeBase64(0x00000001, kServerChallenge, ""));
    // The NT response carries the target information plus 48 bytes in a 16-bit length field.
    std::string tooLong =
        ntlmBytes(cvn::testing::ntlmChallengeBase64(0x00000202, kServerChallenge, std::string(0xFFFF - 47, 'x')));
    // The first row stops at 31 bytes and is refused, while 40 bytes are accepted further down. In
    // the last row 65488 + 48 = 65536, one more than a 16-bit length can hold.
    const Case cases[] = {
        {"too short", good.substr(0, 31), "Malformed NTLM challenge"},
        {"wrong type", wrongType, "Malformed NTLM challenge"},
        {"bad signature", badSignature, "Malformed NTLM challenge"},
        {"target information outside", outside, "Malformed NTLM challenge"},
        {"unicode", unicode, "Unicode not supported in NTLM"},
        {"target information too long", tooLong, "NTLM target information too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Auth::NTLM::Type2Msg parsed(c.message.data(), unsigned(c.message.size()));
            Auth::NTLM::MSG3Env env = fixedEnv();
            unsigned size = 0;
            // Parsing and building share the try block, because a challenge may be refused at
            // either step. The result goes straight to free, so a message that is built against
            // expectation does not leak.
            std::free(Auth::NTLM::createType3Msg(&size, &parsed, "u", "p", "", &env));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    // Shorter than the target information fields: no target information, an NTLMv1 answer.
    std::string shortOne = good.substr(0, 40);
    // 40 bytes end right where the target information descriptor would begin; its offset part is
    // the one changed at 44 above.
    Auth::NTLM::Type2Msg parsed(shortOne.data(), unsigned(shortOne.size()));
    EXPECT_EQ(parsed.targetInfoLength(), 0u);

    // The longest target information that still fits is answered, its length field intact.
    const std::string longest = type3(0x00000202, std::string(0xFFFF - 48, 'x'), "u", "p");
    EXPECT_EQ(le16(longest, 20), 0xFFFFu);
    // 65487 + 48 = 65535 fills the length field, and the one-letter user name follows the
    // response.
    EXPECT_EQ(longest.size(), 88u + 0xFFFFu + 1u);
}

class HTTPAuthTest : public ::testing::Test {
protected:
    boost::asio::io_context io;
};

TEST_F(HTTPAuthTest, BasicAndBearerHeaderLines) {
    struct Case {
        const char* name;
        // A factory, so that a plug-in is made only when its case runs. The loader receives the
        // bare pointer and nothing here deletes it.
        std::function<ASIO::HTTPLoader::Plugin*()> plugin;
        std::string line;
    };
    const Case cases[] = {
        {"basic", [] { return new Auth::BaseHTTP("user", "pass"); }, "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"basic, empty password", [] { return new Auth::BaseHTTP("user", ""); }, "Authorization: Basic dXNlcjo=\r\n"},
        {"basic, colon in user name", [] { return new Auth::BaseHTTP("a:b", "c"); },
         "Authorization: Basic YTpiOmM=\r\n"},
        {"bearer", [] { return new Auth::BearerHTTP("eyJ0.x-y_z"); }, "Authorization: Bearer eyJ0.x-y_z\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("ok"); });
        RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, c.plugin()));
        loader->setURL(server.url("/r"));
        ASSERT_TRUE(runLoad(io, *loader));
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string raw = server.requests()[0].raw;
        // The plug-in's line comes right before the loader's Connection line.
        EXPECT_NE(raw.find("User-Agent: Zorn HTTP loader\r\n" + c.line + "Connection: close\r\n\r\n"),
                  std::string::npos)
            << raw;
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
    }
}

// 401 with the given challenges until credentials come; Basic and the NTLM exchange are accepted.
HttpTestServer::Handler challengingServer(std::vector<std::string> challenges, std::string ntlmChallenge) {
    // Both values are captured by copy, since the handler runs after this function has returned
    // and its parameters are gone.
    return [challenges, ntlmChallenge](const HttpRequest& r) {
        std::string authorization = r.header("Authorization");
        if (authorization.rfind("Basic ", 0) == 0) return HttpResponse::ok("basic ok");
        switch (cvn::testing::ntlmMessageType(authorization)) {
            case 1:
                return HttpResponse::challenge({"NTLM " + ntlmChallenge});
            case 3:
                return HttpResponse::ok("ntlm ok");
            default:
                // A request without an Authorization header lands here too, so the first request
                // of a load gets the full list of challenges.
                return HttpResponse::challenge(challenges);
        }
    };
}

TEST_F(HTTPAuthTest, AutoPicksNtlmOverBasicAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::vector<std::string> challenges;
        std::string body;  // Empty: the load fails with the 401.
    };
    const Case cases[] = {
        {"basic then ntlm", {"Basic realm=\"x\"", "NTLM"}, "ntlm ok"},
        {"ntlm then basic", {"NTLM", "basic realm=\"x\""}, "ntlm ok"},
        {"basic only", {"BASIC realm=\"x\""}, "basic ok"},
        {"negotiate only", {"Negotiate"}, ""},
        {"digest and bearer", {"Digest realm=\"x\"", "Bearer"}, ""},
        {"no challenge", {}, ""},
    };
    std::string challenge = cvn::testing::ntlmChallengeBase64(0x00088206, kServerChallenge, kTargetInfo);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server(challengingServer(c.challenges, challenge));
        RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, new Auth::AutoHTTP("user", "pass")));
        loader->setURL(server.url("/auto"));
        ASSERT_TRUE(runLoad(io, *loader));
        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        // The plug-in cannot know the scheme before the server names one, so the first request
        // must go out without credentials.
        EXPECT_EQ(requests[0].headerCount("Authorization"), 0u);
        if (c.body.empty()) {
            EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
            ASSERT_EQ(loader->failures.size(), 1u);
            EXPECT_EQ(loader->failures[0].text, "Bad HTTP response status 401 [Unauthorized]");
            EXPECT_EQ(requests.size(), 1u);
            continue;
        }
        EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone);
        EXPECT_EQ(loader->bodyText(), c.body);
        // The answer to the 401 goes out on a new connection, with NTLM as well: its handshake
        // starts there, not on the connection that brought the challenge.
        EXPECT_NE(requests[1].connection, requests[0].connection);
    }
}

TEST_F(HTTPAuthTest, NtlmHandshakeRunsOnOneKeptOpenConnection) {
    const std::string challenge = cvn::testing::ntlmChallengeBase64(0x00088206, kServerChallenge, kTargetInfo);
    HttpTestServer server(cvn::testing::ntlmHandler(challenge, HttpResponse::ok("welcome")));
    auto* plugin = new Auth::NTLM4HTTPLoader("User", "Password");
    // Must happen before the load, because the message is built during it and is compared with
    // type3 below, which uses the same fixed values. The pointer is kept to ask for the step
    // afterwards, while the loader is still alive.
    plugin->setEnvForTesting(fixedEnv());
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, plugin));
    loader->setURL(server.url("/ntlm"));
    loader->requestType = Protocols::HTTP::POST;
    loader->body = "data";
    ASSERT_TRUE(runLoad(io, *loader));
    ASSERT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateDone)
        << (loader->failures.empty() ? "" : loader->failures[0].text);
    EXPECT_EQ(loader->bodyText(), "welcome");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Negotiate: no body, no Connection line, so the connection stays open.
    EXPECT_EQ(requests[0].header("Authorization"), "NTLM TlRMTVNTUAABAAAABoIIAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_EQ(requests[0].header("Content-Length"), "0");
    EXPECT_EQ(requests[0].headerCount("Connection"), 0u);
    EXPECT_EQ(requests[0].body, "");
    // Authenticate, on the same connection, with the request's body.
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    // The second request on this connection has sequence 1, so the server counts from 0.
    EXPECT_EQ(requests[1].sequence, 1);
    EXPECT_EQ(requests[1].body, "data");
    EXPECT_EQ(requests[1].header("Connection"), "close");
    std::string message = cvn::testing::ntlmMessageBytes(requests[1].header("Authorization"));
    EXPECT_EQ(message, type3(0x00088206, kTargetInfo, "User", "Password"));
    EXPECT_EQ(plugin->step(), 4);
}

TEST_F(HTTPAuthTest, UnicodeChallengeFailsTheLoad) {
    // Differs from the flags of the handshake test in the lowest bit alone, the Unicode one.
    const std::string challenge = cvn::testing::ntlmChallengeBase64(0x00088207, kServerChallenge, "");
    HttpTestServer server(cvn::testing::ntlmHandler(challenge, HttpResponse::ok("never")));
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, new Auth::NTLM4HTTPLoader("u", "p")));
    loader->setURL(server.url("/"));
    ASSERT_TRUE(runLoad(io, *loader));
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
    ASSERT_EQ(loader->failures.size(), 1u);
    EXPECT_EQ(loader->failures[0].text, "Unicode not supported in NTLM");
    // The negotiate message is the single request; the refused challenge gets no authenticate
    // message.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HTTPAuthTest, SecondUnauthorizedAfterBasicFailsTheLoad) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::challenge({"Basic realm=\"x\""}); });
    RefObj::Ptr<RecordingLoader> loader(new RecordingLoader(io, new Auth::AutoHTTP("user", "wrong")));
    loader->setURL(server.url("/"));
    ASSERT_TRUE(runLoad(io, *loader));
    EXPECT_EQ(loader->getState(), ASIO::BaseHTTPLoader::StateFailed);
    // One try without credentials and one with them. A plug-in that answered each 401 again would
    // loop against this server, which accepts nothing.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Basic dXNlcjp3cm9uZw==");
    ASSERT_EQ(loader->failures.size(), 1u);
    EXPECT_EQ(loader->failures[0].text, "Bad HTTP response status 401 [Unauthorized]");
}

}  // namespace
