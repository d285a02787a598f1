/*
 * Checks the fake REST server that other tests rely on, so that a pass or failure there can be
 * trusted to come from the client. Requests go through the real HTTP client to the fake, which
 * records them; the recorded call is then handed to the fake's signature checks. Each check is
 * shown both a matching and a non-matching signature, since one that accepts everything would go
 * unnoticed.
 */
#include "cvn_webservices/SHA256.h"
#include "cvn_webservices/rz/HTTPRequest.h"

#include "TestSupport.h"

#include "cvn_common/NCrypt/Hash.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using cvn::testing::FakeRestService;
using rz::HTTPRequest;

// The fake's signature checks, fed by requests signed the way the REST clients sign them.
class FakeRestServiceTest : public ::testing::Test {
protected:
    // Sends one request and returns what the fake received. The last recorded call is the right
    // one only because requests run one at a time, each waited for until its end.
    cvn::testing::RestCall send(const std::string& method, const std::map<std::string, std::string>& params) {
        HTTPRequest::RequestParams p;
        p.url = fake.baseUrl() + "api/v4/phone_numbers/bind";
        p.method = method;
        p.params = params;
        auto request = HTTPRequest::RequestParams::start(p, io.io(), &recorder);
        EXPECT_TRUE(recorder.waitForEnd());
        EXPECT_TRUE(io.drain());
        recorder.successes = 0;
        return fake.calls().back();
    }

    // Members are destroyed in reverse order, so the I/O thread goes first, before the recorder
    // that its requests report to.
    cvn::testing::Recorder recorder;
    FakeRestService fake;
    cvn::testing::IoThread io;
};

// Refused ports are taken by no listener of this process or another afterwards, even one asking for the number.
TEST_F(FakeRestServiceTest, ARefusedPortStaysRefused) {
    const uint16_t port = FakeRestService::refusedPort();
    EXPECT_THROW(cvn::testing::TcpListener(16, port), std::runtime_error);
    EXPECT_FALSE(cvn::testing::TcpPeer::connectTo(port).valid());
    // The first port is still held, so a second request for one has to yield another number.
    EXPECT_NE(FakeRestService::refusedPort(), port);
}

TEST_F(FakeRestServiceTest, ChecksTheV4Signature) {
    fake.on("POST", "/api/v4/phone_numbers/bind", FakeRestService::json(R"({"retcode":0})"));
    // Both methods are needed because the parameters travel differently: in the form body for
    // POST, in the query for GET. The check has to find them in either place.
    fake.on("GET", "/api/v4/phone_numbers/bind", FakeRestService::json(R"({"retcode":0})"));
    const std::string t = "1700000000";
    // The digest covers client id, time stamp and secret in that order, so t must be the same
    // string that is sent as "_t". The "npa" parameter is not part of it.
    const std::string good = sha256(std::string(FakeRestService::kClientId) + t + FakeRestService::kClientSecret);
    const std::string bad = sha256(std::string(FakeRestService::kClientId) + t + "wrong-secret");
    struct Case {
        const char* method;
        std::string sig;
        bool valid;
    };
    const Case cases[] = {{"post", good, true}, {"get", good, true}, {"post", bad, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.valid ? " good" : " bad"));
        const auto call =
            send(c.method, {{"client_id", FakeRestService::kClientId}, {"_t", t}, {"sig", c.sig}, {"npa", "212"}});
        EXPECT_EQ(FakeRestService::v4SignatureValid(call), c.valid);
    }
}

TEST_F(FakeRestServiceTest, ChecksTheV3Signature) {
    fake.on("GET", "/api/v4/phone_numbers/bind", FakeRestService::json(R"({"retcode":0})"));
    // Sorted by bytes: the client id (a digit first), "10", "9", "AT"; the secret last.
    const std::string subscription = "9";
    // Chosen to expose a numeric sort, which would put 9 before 10; by bytes "10" comes first
    // because '1' is less than '9'.
    const std::string rand = "10";
    std::string digest;
    NCrypt::Hash<NCrypt::MD5Hash>::appendHex(
        std::string(FakeRestService::kClientId) + rand + subscription + "AT" + FakeRestService::kClientSecret, digest);
    const auto call =
        send("get",
             {{"client_app_id", FakeRestService::kClientId}, {"rand", rand}, {"access_token", "AT"}, {"sig", digest}});
    // The subscription is not among the parameters sent, so the check needs it from the caller.
    // With "8" in place of "9" the digest no longer matches.
    EXPECT_TRUE(FakeRestService::v3SignatureValid(call, subscription));
    EXPECT_FALSE(FakeRestService::v3SignatureValid(call, "8"));
}

}  // namespace
