// The update server fake as an HTTPS client meets it, alone and as the local service runs it.
#include "cvn_local_service/LocalService.h"
#include "cvn_testing/FakeUpdateServer.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace update_server_test {

using cvn::testing::FakeUpdateServer;

// Carries what fetch read. A status of 0 means no HTTP answer was had: the connection, the
// handshake or the check of the certificate failed, or the bytes were no complete HTTP/1.1 header.
// Comparing the status with 200 or 404 therefore also catches those failures.
struct Answer {
    int status = 0;
    std::string headers;
    std::string body;
    // The connection ended with a close notification (not cut).
    bool cleanEnd = false;
};

// One GET over TLS that trusts only the test CA and checks the certificate's IP address; the whole answer is read
// until the server closes ("Connection: close").
Answer fetch(const std::string& base, const std::string& path) {
    Answer out;
    const std::string hostPort = base.substr(std::string("https://").size());
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    const std::string ca = FakeUpdateServer::caCertificatePem();
    // The memory BIO reads the string's bytes in place without copying them, so the string has to
    // outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new_mem_buf(ca.data(), int(ca.size())), BIO_free);
    X509* caCert = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), caCert);
    // The store took its own reference to the certificate, so this one is released here.
    X509_free(caCert);
    // Without this a client's handshake succeeds with any certificate, and the CA added above
    // would decide nothing.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    // The expected address has to be set before the connection is made from the context, because
    // an SSL object takes over the context's verify parameters when it is created.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_CTX_get0_param(ctx.get()), "127.0.0.1");
    std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new_ssl_connect(ctx.get()), BIO_free_all);
    BIO_set_conn_hostname(bio.get(), hostPort.c_str());
    if (BIO_do_connect(bio.get()) != 1 || BIO_do_handshake(bio.get()) != 1) return out;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
    BIO_write(bio.get(), request.data(), int(request.size()));
    std::string raw;
    char block[4096];
    // The bound keeps a connection that asks for retries again and again from hanging the test. A
    // body of 70000 bytes needs at least 18 rounds at 4096 bytes each.
    for (int rounds = 0; rounds < 100000; ++rounds) {
        const int got = BIO_read(bio.get(), block, sizeof block);
        if (got > 0) {
            raw.append(block, size_t(got));
            continue;
        }
        // Nothing was read: the end of the stream, an error or a wish to retry. Only a received
        // close notification gives SSL_ERROR_ZERO_RETURN, so a cut connection leaves cleanEnd
        // false.
        SSL* ssl = nullptr;
        BIO_get_ssl(bio.get(), &ssl);
        out.cleanEnd = ssl && SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN;
        if (!BIO_should_retry(bio.get())) break;
    }
    // The headers keep the status line, and the status is the number after the nine characters of
    // "HTTP/1.1 ". The body is everything after the blank line as it came, with no transfer
    // encoding undone and no length checked, so a shortened body shows as such.
    const size_t end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return out;
    out.status = std::atoi(raw.c_str() + 9);
    out.headers = raw.substr(0, end);
    out.body = raw.substr(end + 4);
    return out;
}

// Checks a raw signature over the SHA-256 digest of the bytes; a PEM text that holds no public key
// gives false.
bool verifies(const std::string& pem, const std::string& bytes, const std::string& signature) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), int(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(in.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The comparison with 1 matters: OpenSSL can answer a malformed signature with a negative
    // number, which would count as true by itself.
    return key && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

TEST(UpdateServer, ServesConfigurationsChangelogsAndSignedPackages) {
    FakeUpdateServer server;
    server.setConfig("check_update", R"({"action":"update"})");
    server.setChangelog("de", "#### Version 2.0.0\nneu\n");
    // Larger than one TLS record can hold (16384 bytes), so the body arrives in several pieces.
    const std::string package(70000, 'p');
    server.addPackage("client.deb", package);

    const Answer config = fetch(server.baseUrl(), "/config?system_platform=linux&query_action=check_update");
    EXPECT_EQ(config.status, 200);
    EXPECT_EQ(config.body, R"({"action":"update"})");
    EXPECT_EQ(fetch(server.baseUrl(), "/config?query_action=virtualphone").status, 404);
    EXPECT_EQ(fetch(server.baseUrl(), "/changelog/changelog.de.txt").body, "#### Version 2.0.0\nneu\n");
    EXPECT_EQ(fetch(server.baseUrl(), "/changelog/changelog.fr.txt").status, 404);
    // The query answered with 404 is recorded too, while the changelog requests are not.
    ASSERT_EQ(server.configQueries().size(), 2u);
    EXPECT_EQ(server.configQueries()[0].target, "/config?system_platform=linux&query_action=check_update");

    const Answer body = fetch(server.baseUrl(), "/files/client.deb");
    const Answer signature = fetch(server.baseUrl(), "/files/client.deb.sig");
    EXPECT_EQ(body.body, package);
    EXPECT_TRUE(verifies(server.publicKeyPem(), package, signature.body));
    // A signature that does not belong to the server's key must fail, which also shows that the
    // helper can say no.
    EXPECT_FALSE(verifies(server.publicKeyPem(), package, FakeUpdateServer::foreignSignature(package)));
    EXPECT_EQ(FakeUpdateServer::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(UpdateServer, DeliversBodiesAsAskedAndSignaturesAsSet) {
    FakeUpdateServer server;
    const std::string package(8000, 'q');
    server.addPackage("p.bin", package);
    struct Case {
        FakeUpdateServer::Delivery delivery;
        int status;
        bool whole;
        bool lengthAnnounced;
    };
    // Without a length, only the end of the connection marks the end of the body. A cut body still
    // announces its length, so a client can tell that bytes are lacking.
    const Case cases[] = {
        {FakeUpdateServer::Delivery::Whole, 200, true, true},
        {FakeUpdateServer::Delivery::UnknownLength, 200, true, false},
        {FakeUpdateServer::Delivery::Cut, 200, false, true},
        {FakeUpdateServer::Delivery::Missing, 404, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.delivery));
        server.setDelivery("p.bin", c.delivery);
        const Answer a = fetch(server.baseUrl(), "/files/p.bin");
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body == package, c.whole);
        EXPECT_EQ(a.headers.find("Content-Length") != std::string::npos, c.lengthAnnounced);
        if (c.delivery == FakeUpdateServer::Delivery::Cut) {
            // About half arrives, then the connection ends without a close notification.
            EXPECT_GT(a.body.size(), package.size() / 4);
            // For the 8000 bytes here the two bounds accept 2001 to 7999.
            EXPECT_LT(a.body.size(), package.size());
            EXPECT_FALSE(a.cleanEnd);
        }
    }
    // The loop left the package itself set to Missing, yet its signature is still served: the
    // delivery applies to the package alone.
    server.setSignature("p.bin", "not a signature");
    EXPECT_EQ(fetch(server.baseUrl(), "/files/p.bin.sig").body, "not a signature");
    server.removeSignature("p.bin");
    EXPECT_EQ(fetch(server.baseUrl(), "/files/p.bin.sig").status, 404);
    // A plain file has no signature at all.
    server.addFile("vb_images.zip", FakeUpdateServer::zipOf({{"a.jpg", "x"}}));
    // Zip archives begin with the letters "PK".
    EXPECT_EQ(fetch(server.baseUrl(), "/files/vb_images.zip").body.compare(0, 2, "PK"), 0);
    EXPECT_EQ(fetch(server.baseUrl(), "/files/vb_images.zip.sig").status, 404);
}

TEST(UpdateServer, TheLocalServiceRunsOneForTheUpdatesTab) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cvn-update-server-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so the service starts on no
    // old data.
    std::filesystem::remove_all(folder);
    {
        cvn::testing::LocalService::Options options;
        options.dataFolder = folder;
        options.log = [](const std::string&) {};
        cvn::testing::LocalService service(options);
        std::string base;
        const std::string marker = "update server: ";
        for (const std::string& line : service.describe()) {
            if (line.compare(0, marker.size(), marker) == 0)
                base = line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
        }
        // With no such line the base is still empty, and the test stops here instead of fetching
        // from nowhere.
        ASSERT_EQ(base.compare(0, 8, "https://"), 0) << base;
        const Answer config = fetch(base, "/config?query_action=check_update");
        EXPECT_EQ(config.status, 200);
        // The changelog address has to carry the very base the service described, port included.
        EXPECT_NE(config.body.find("\"changelog_dir\":\"" + base + "/changelog\""), std::string::npos) << config.body;
        EXPECT_EQ(fetch(base, "/changelog/changelog.txt").body.compare(0, 18, "#### Version 1.0.0"), 0);
        // The team chat's configuration points at the service's chat server.
        std::string chat;
        const std::string chatMarker = "chat server: ";
        for (const std::string& line : service.describe()) {
            if (line.compare(0, chatMarker.size(), chatMarker) == 0)
                chat = line.substr(chatMarker.size(), line.find(' ', chatMarker.size()) - chatMarker.size());
        }
        ASSERT_EQ(chat.compare(0, 6, "wss://"), 0) << chat;
        const Answer presence = fetch(base, "/config?query_action=presence");
        EXPECT_EQ(presence.status, 200);
        EXPECT_NE(presence.body.find("\"url\":\"" + chat + "\""), std::string::npos) << presence.body;
    }
    // The service went out of scope above, so it no longer uses the folder when it is removed.
    std::filesystem::remove_all(folder);
}

}  // namespace update_server_test
