/*
 * Builds X.509 test certificates with OpenSSL: root CAs, intermediates, and server certificates
 * signed by a CA or by themselves. Certificates and keys are kept as PEM text between calls, so an
 * operation that needs them parses them again and the OpenSSL objects live only within that call.
 * Both makers take the same path: a fresh key, subject and validity from newCertificate, then
 * issuer name, extensions and signature, and last the PEM pair. A failed check throws
 * std::runtime_error naming the step.
 */
#include "cvn_testing/TestPki.h"

#include "cvn_platform_tls/TlsSession.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace cvn::testing {
namespace {

using cholders::BioPtr;
using cholders::X509Ptr;
using PKeyPtr = cholders::EvpPkeyPtr;
using ExtPtr = cholders::X509ExtensionPtr;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("test PKI: ") + what); }

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool isIpAddress(const std::string& name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

PKeyPtr newKey() {
    PKeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text must be copied before the caller's
    // BioPtr frees it.
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, size_t(size));
}

std::string certificatePem(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate PEM");
    return bioText(bio.get());
}

std::string keyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no password: the key is written unencrypted, which lets parseKeyPem read it
    // back without a prompt.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return bioText(bio.get());
}

X509Ptr parsePem(const std::string& pem) {
    // The BIO reads pem's bytes in place without copying them, so pem has to outlive it.
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(certificate != nullptr, "certificate parse");
    return certificate;
}

PKeyPtr parseKeyPem(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    PKeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(key != nullptr, "key parse");
    return key;
}

// The value is in OpenSSL's configuration syntax. The context supplies the keys behind "hash" and
// "keyid", so the certificate's public key must already be set. X509_add_ext stores a copy, and
// the local extension is still freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    ExtPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

// Subject and validity of a new certificate; the caller adds extensions and signs.
X509Ptr newCertificate(const std::string& commonName, EVP_PKEY* key, long notBeforeSec, long notAfterSec) {
    X509Ptr certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509_set_version(certificate.get(), X509_VERSION_3);
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof(serial)) == 1, "serial");
    // With the top bit clear the serial stays below 2^63 and fits eight DER bytes as a positive
    // number; a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7F;
    uint64_t serialNumber = 0;
    for (unsigned char byte : serial) serialNumber = (serialNumber << 8) | byte;
    // Setting the lowest bit rules out a serial of zero.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serialNumber | 1);
    // Both offsets count from now, so a negative one lies in the past.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), notBeforeSec);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), notAfterSec);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Corvana tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    check(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    return certificate;
}

std::string subjectAltNames(const std::vector<std::string>& names) {
    std::string value;
    for (const auto& name : names) {
        if (!value.empty()) value += ",";
        value += (isIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    return value;
}

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

// The issuer and its key go together: pass both, or null for both to get a self-signed
// certificate.
TestCertificate makeServerCertificate(const std::vector<std::string>& names, TestPki::Validity validity, X509* issuer,
                                      EVP_PKEY* issuerKey) {
    check(!names.empty(), "a certificate needs at least one name");
    PKeyPtr key = newKey();
    bool expired = validity == TestPki::Validity::Expired;
    // Expired runs from two days ago to one day ago, Current from an hour ago to a day ahead. The
    // hour's head start tolerates a verifier whose clock is slightly behind.
    X509Ptr certificate =
        newCertificate(names.front(), key.get(), expired ? -2 * kDay : -kHour, expired ? -kDay : kDay);
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    // "always" fails unless the issuer carries a subject key identifier, which makeCa adds to its
    // certificates.
    if (issuer) addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate.get(), signer, NID_subject_alt_name, subjectAltNames(names));
    // Signing comes last because the signature covers the names, dates and extensions set above.
    // X509_sign returns the signature's size, hence the test for more than zero.
    check(X509_sign(certificate.get(), issuerKey ? issuerKey : key.get(), EVP_sha256()) > 0, "signature");
    return {certificatePem(certificate.get()), keyPem(key.get())};
}

}  // namespace

std::vector<uint8_t> TestCertificate::der() const {
    X509Ptr certificate = parsePem(certificatePem);
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself; the caller must release it with
    // OpenSSL's free, which owned does after the copy is made.
    int size = i2d_X509(certificate.get(), &bytes);
    check(size > 0, "DER encoding");
    cholders::OpenSslMemPtr<unsigned char> owned(bytes);
    return std::vector<uint8_t>(bytes, bytes + size);
}

namespace {

// A CA certificate, signed by the issuer or by itself when there is none.
TestCertificate makeCa(const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey) {
    PKeyPtr key = newKey();
    X509Ptr certificate = newCertificate(commonName, key.get(), -kHour, 7 * kDay);
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    // No path length is set, so a CA made here may sign further CAs, as intermediate() needs.
    addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(certificate.get(), issuerKey ? issuerKey : key.get(), EVP_sha256()) > 0, "CA signature");
    return {certificatePem(certificate.get()), keyPem(key.get())};
}

// Shared by roots and intermediates so that CA subjects differ within the process: a first root
// gets 1 and an intermediate made next gets 2. Atomic, as PKIs may be created on several threads.
std::atomic<int> s_caSerial{0};

}  // namespace

TestPki::TestPki() : m_ca(makeCa("Corvana Test CA " + std::to_string(++s_caSerial), nullptr, nullptr)) {}

// The result holds only the intermediate's own certificate and key; its issue() signs with those,
// and the root is not carried along.
TestPki TestPki::intermediate() const {
    X509Ptr issuer = parsePem(m_ca.certificatePem);
    PKeyPtr issuerKey = parseKeyPem(m_ca.privateKeyPem);
    return TestPki(
        makeCa("Corvana Test Intermediate CA " + std::to_string(++s_caSerial), issuer.get(), issuerKey.get()));
}

long TestPki::caSecondsLeft() const {
    X509Ptr ca = parsePem(m_ca.certificatePem);
    int days = 0;
    int seconds = 0;
    // A null start means now. Days and seconds share a sign, so the sum turns negative after
    // expiry; 6 days and 86399 seconds give 604799.
    check(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(ca.get())) == 1, "CA validity");
    return long(days) * kDay + seconds;
}

TestCertificate TestPki::issue(const std::vector<std::string>& names, Validity validity) const {
    X509Ptr issuer = parsePem(m_ca.certificatePem);
    PKeyPtr issuerKey = parseKeyPem(m_ca.privateKeyPem);
    return makeServerCertificate(names, validity, issuer.get(), issuerKey.get());
}

TestCertificate TestPki::selfSigned(const std::vector<std::string>& names) {
    return makeServerCertificate(names, Validity::Current, nullptr, nullptr);
}

void TestPki::trustForTesting() const {
    std::vector<uint8_t> der = m_ca.der();
    check(cvn::tls::addTrustAnchorForTesting(der.data(), der.size()), "trust anchor");
}

// Uses the layout OpenSSL looks up in a certificate directory: the subject hash as eight hex
// digits, then ".0", so 0x1a2b3c gives "001a2b3c.0". An existing file of that name is overwritten.
// The returned reference is the caller's own argument and lasts no longer than it.
const std::filesystem::path& TestPki::writeTrustFolder(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    const X509Ptr ca = parsePem(m_ca.certificatePem);
    char name[16];
    std::snprintf(name, sizeof name, "%08lx.0",
                  X509_NAME_hash_ex(X509_get_subject_name(ca.get()), nullptr, nullptr, nullptr));
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out << m_ca.certificatePem;
    // Closing first flushes the text, so a late write error shows in the stream state checked
    // next.
    out.close();
    check(bool(out), "trust folder");
    return folder;
}

}  // namespace cvn::testing
