#pragma once

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A server certificate as the TLS transport saw it: a shared handle to a private copy of its DER bytes and
// its common name. Handles order by DER length, then bytes; two are the same certificate when the bytes are.
class SSLCertificate {
public:
    class Data : public RefObj {
    public:
        Data(const uint8_t* der, size_t length, std::string commonName)
            : der(der, der + length), commonName(std::move(commonName)) {}
        const std::vector<uint8_t> der;
        const std::string commonName;
    };

    SSLCertificate(const uint8_t* der, size_t length, const std::string& commonName);

    const uint8_t* data() const { return m_data->der.data(); }
    size_t length() const { return m_data->der.size(); }
    const std::string& commonName() const { return m_data->commonName; }

    bool operator<(const SSLCertificate& other) const;
    bool operator==(const SSLCertificate& other) const;

private:
    RefObj::Ptr<Data> m_data;
};

// Why a certificate failed: the transport's code (7 for a failed trust evaluation) and the expected peer name.
class SSLCertificateStatus {
public:
    using ErrorCode = int;
    static constexpr ErrorCode TrustEvaluationFailed = 7;

    SSLCertificateStatus(ErrorCode code, std::string text) : m_code(code), m_text(std::move(text)) {}

    ErrorCode code() const { return m_code; }
    const std::string& text() const { return m_text; }

private:
    ErrorCode m_code;
    std::string m_text;
};

// Decides about server certificates that failed the trust evaluation. Such a certificate is accepted only by an
// explicit positive mark for exactly that certificate; nothing else accepts it. Any thread.
class SSLCertificateManager {
public:
    // Asked once about each new bad certificate, synchronously on the io thread that found it, without the
    // manager's lock held; it may call addCertificateMark before it returns.
    class DecisionHandler {
    public:
        virtual ~DecisionHandler() = default;
        virtual void onBadCerificateFound(SSLCertificateManager& manager, const SSLCertificate& certificate,
                                          const SSLCertificateStatus& status) = 0;
    };

    SSLCertificateManager();
    ~SSLCertificateManager();
    SSLCertificateManager(const SSLCertificateManager&) = delete;
    SSLCertificateManager& operator=(const SSLCertificateManager&) = delete;

    // True when the certificate is to be accepted.
    bool onBadCerificateFound(const SSLCertificate& certificate, const SSLCertificateStatus& status);
    // Stores the decision (replacing an earlier one) and drops the certificate from the pending set.
    void addCertificateMark(const SSLCertificate& certificate, bool accept);
    // Null removes it. The system installs none.
    void setDecisionHandler(std::unique_ptr<DecisionHandler> handler);

private:
    Utils::Mutex m_lock;  // Guards the two containers; never held while logging or asking the handler.
    std::set<SSLCertificate> m_pending GUARDED_BY(m_lock);
    std::map<SSLCertificate, bool> m_marks GUARDED_BY(m_lock);
    std::unique_ptr<DecisionHandler> m_handler GUARDED_BY(m_lock);
};
