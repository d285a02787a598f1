#pragma once

#include "cvn_testing/HttpTestServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// The configuration and update server on 127.0.0.1 over HTTPS (a certificate of a test CA that this process
// trusts): "GET /config?...&query_action=<action>" answers the document set for that action (404 when none),
// "GET /changelog/changelog.<lang>.txt" the changelog of that language ("changelog.txt" for "en"), "GET /files/<name>"
// a file and
// "/files/<name>.sig" its detached signature (ECDSA P-256 over SHA-256, DER) by a key made when the server starts.
// Every request is journaled.
class FakeUpdateServer {
public:
    // How a file's body travels.
    enum class Delivery {
        Whole,          // with its length
        Cut,            // the connection closes about halfway through the body
        UnknownLength,  // no length: the body ends with the connection
        Missing,        // 404
        Held,           // half the body, then the rest only once releaseHeld() is called
    };

    // Port 0: an ephemeral one.
    explicit FakeUpdateServer(uint16_t port = 0);
    ~FakeUpdateServer();
    FakeUpdateServer(const FakeUpdateServer&) = delete;
    FakeUpdateServer& operator=(const FakeUpdateServer&) = delete;

    uint16_t port() const;
    // "https://127.0.0.1:<port>", without a trailing slash.
    std::string baseUrl() const;
    // The address of a served file.
    std::string fileUrl(const std::string& name) const;
    // PEM of the key the packages are signed with, and of the CA behind the server's certificate.
    std::string publicKeyPem() const;
    static std::string caCertificatePem();

    void setConfig(const std::string& action, std::string document);
    // Every configuration answer comes this late (a check that stays visible).
    void setConfigDelay(Millis delay);
    void setChangelog(const std::string& lang, std::string text);
    // A package and its signature by the server's key.
    void addPackage(const std::string& name, std::string bytes);
    // A file without a signature (the default backgrounds' archive).
    void addFile(const std::string& name, std::string bytes);
    // Replaces a file's signature bytes (a bad one); removeSignature leaves none (404).
    void setSignature(const std::string& name, std::string bytes);
    void removeSignature(const std::string& name);
    // A signature of the bytes by a key other than the server's.
    static std::string foreignSignature(const std::string& bytes);
    void setDelivery(const std::string& name, Delivery delivery);
    // Whether a Held answer stands at its half-way point; releaseHeld lets every held answer, now and later, go on.
    bool holding() const;
    void releaseHeld();

    // 32 lower-case hexadecimal characters of the bytes' MD5.
    static std::string md5Hex(const std::string& bytes);
    // A zip archive (deflated entries) holding the named files, as minizip writes it.
    static std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries);

    std::vector<HttpRequest> requests() const;
    // Off, any thread: from now on no request is recorded (a service that runs for long).
    void setRecording(bool record);
    // Longer request bodies are refused unread (64 MiB by default). Any thread.
    void setMaxRequestBody(size_t bytes);
    // The configuration queries alone, in arrival order.
    std::vector<HttpRequest> configQueries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
