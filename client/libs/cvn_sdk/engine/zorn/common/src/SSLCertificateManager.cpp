/*
 * Remembers accept or reject decisions about bad certificates and asks a handler about new ones.
 * onBadCerificateFound looks for a stored mark, then for a question still open in m_pending, and
 * calls the handler if it finds neither. addCertificateMark settles the question. m_lock guards
 * this state but is not held during logging or the handler call.
 */
#include "cvn_common/SSLCertificateManager.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstring>

SSLCertificate::SSLCertificate(const uint8_t* der, size_t length, const std::string& commonName)
    : m_data(new Data(der, length, commonName)) {}

// Length decides first, so memcmp compares equal sizes: 3 bytes sort before 4 whatever they hold.
bool SSLCertificate::operator<(const SSLCertificate& other) const {
    if (length() != other.length()) return length() < other.length();
    return length() != 0 && std::memcmp(data(), other.data(), length()) < 0;
}

bool SSLCertificate::operator==(const SSLCertificate& other) const {
    return length() == other.length() && (length() == 0 || std::memcmp(data(), other.data(), length()) == 0);
}

SSLCertificateManager::SSLCertificateManager() = default;
SSLCertificateManager::~SSLCertificateManager() = default;

bool SSLCertificateManager::onBadCerificateFound(const SSLCertificate& certificate,
                                                 const SSLCertificateStatus& status) {
    Utils::UniqueLock guard(m_lock);
    auto mark = m_marks.find(certificate);
    if (mark != m_marks.end()) {
        bool accept = mark->second;
        guard.unlock();
        LOGF(Log::INF, "Have %s mark for bad SSL certificate: %s", accept ? "positive" : "negative",
             status.text().c_str());
        return accept;
    }
    // The question was raised before and has no answer yet, so the certificate is refused without
    // asking again.
    if (m_pending.count(certificate) != 0) {
        guard.unlock();
        LOGF(Log::INF, "Have %s mark for bad SSL certificate: %s", "negative", status.text().c_str());
        return false;
    }
    m_pending.insert(certificate);
    DecisionHandler* handler = m_handler.get();
    guard.unlock();
    LOGF(Log::INF, "Found new bad SSL certificate: %s", status.text().c_str());
    if (!handler) return false;
    // Called unlocked, because the handler may answer at once through addCertificateMark, which
    // takes m_lock.
    handler->onBadCerificateFound(*this, certificate, status);
    guard.lock();
    mark = m_marks.find(certificate);
    return mark != m_marks.end() && mark->second;
}

void SSLCertificateManager::addCertificateMark(const SSLCertificate& certificate, bool accept) {
    Utils::LockGuard guard(m_lock);
    m_pending.erase(certificate);
    m_marks[certificate] = accept;
}

void SSLCertificateManager::setDecisionHandler(std::unique_ptr<DecisionHandler> handler) {
    Utils::LockGuard guard(m_lock);
    m_handler = std::move(handler);
}
