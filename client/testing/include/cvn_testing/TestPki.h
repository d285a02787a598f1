#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// A certificate with its private key, both PEM, as a TLS server loads them.
struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;

    // The certificate's DER bytes: what a TLS client sees as the server's leaf.
    std::vector<uint8_t> der() const;
};

// A test certificate authority made at test time (P-256 keys, nothing read from or written to files). Each
// instance is a new CA. Certificates name their first entry as common name and carry every entry as a subject
// alternative name: entries that parse as an IPv4 or IPv6 address become IP addresses, the others DNS names.
class TestPki {
public:
    enum class Validity {
        Current,  // valid from an hour ago until tomorrow
        Expired,  // ran out yesterday
    };

    TestPki();
    // A CA made earlier (by an instance of this class, kept by its owner): it issues as it did then.
    static TestPki withCa(TestCertificate ca) { return TestPki(std::move(ca)); }
    // Seconds until the CA's certificate runs out (negative once it has); throws for a certificate that does not
    // parse.
    long caSecondsLeft() const;

    const TestCertificate& ca() const { return m_ca; }

    // A server certificate issued by this CA.
    TestCertificate issue(const std::vector<std::string>& names, Validity validity = Validity::Current) const;
    // A server certificate that signs itself; no CA vouches for it.
    static TestCertificate selfSigned(const std::vector<std::string>& names);

    // Makes the TLS engine of this process trust this CA from now on, for the rest of the process.
    void trustForTesting() const;
    // Writes the CA into folder (made if missing) under the name OpenSSL looks it up by in a certificate directory,
    // so that another process given the folder in SSL_CERT_DIR trusts it. Returns the folder.
    const std::filesystem::path& writeTrustFolder(const std::filesystem::path& folder) const;

    // A CA whose certificate this one issued: what it issues verifies only for a client that also has the
    // intermediate (a server that leaves it out of its chain is refused).
    TestPki intermediate() const;

private:
    explicit TestPki(TestCertificate ca) : m_ca(std::move(ca)) {}

    TestCertificate m_ca;
};

}  // namespace cvn::testing
