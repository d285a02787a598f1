#include "cvn_voip/VoIPSession.h"

#include "Numbers.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/RTFilter.h"
#include "cvn_voip/SBCInfo.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPService.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace vz {

// Flags and maps that setters on other threads and the posted handlers share; `lock` keeps them consistent.
class VoIPSessionImpl {
public:
    explicit VoIPSessionImpl(VoIPSession* session) : sessionController(session) {}

    SessionController sessionController;
    RTFilter rtFilter;
    mutable std::mutex lock;
    bool speakerAnnounceEnabled = false;
    std::map<uint32_t, int32_t> lastActiveSpeakers;
    double qualityRatio = 0;
    std::map<VoIPClient::MediaType, std::string> testEndpoints;
    bool testCall = false;
    bool retainedFlag = false;
};

VoIPSession::VoIPSession() : m_impl(std::make_unique<VoIPSessionImpl>(this)), m_sbcInfo(new SBCInfo()) {
    LOGF(Log::EVT, " VoIPSession::VoIPSession - %p", static_cast<void*>(this));
}

VoIPSession::~VoIPSession() { LOGF(Log::EVT, " VoIPSession::~VoIPSession - %p", static_cast<void*>(this)); }

void VoIPSession::setAttr(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> guard(m_attributesLock);
    m_attributes[key] = value;
}

void VoIPSession::setAttr(const std::string& key, int value) { setAttr(key, detail::toDecimal(value)); }

void VoIPSession::setAttr(const std::string& key, unsigned value) { setAttr(key, detail::toDecimal(value)); }

std::string VoIPSession::attr(const std::string& key) const {
    {
        std::lock_guard<std::mutex> guard(m_attributesLock);
        const auto it = m_attributes.find(key);
        if (it != m_attributes.end()) return it->second;
    }
    LOGF(Log::PNC, "VoIPSession::attr(%s) - session attribute not found !", key.c_str());
    return std::string();
}

unsigned VoIPSession::attrUnsigned(const std::string& key) const { return detail::parseDecimal<unsigned>(attr(key)); }

SessionController& VoIPSession::controller() const { return m_impl->sessionController; }

RTFilter& VoIPSession::rtFilter() const { return m_impl->rtFilter; }

void VoIPSession::retain(bool retained) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        if (m_impl->retainedFlag == retained) return;
        m_impl->retainedFlag = retained;
    }
    LOGF(Log::EVT, "VoIPSession(%p) is %s", static_cast<void*>(this), retained ? "retained" : "resumed");
}

bool VoIPSession::isRetained() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->retainedFlag;
}

void VoIPSession::close() { SIPEngine::instance()->notify(SIPNotice(SIPNotice::HangUp, shared_from_this())); }

VoIPClient* VoIPSession::client() const {
    // A session that is not shared-owned was never registered.
    const std::shared_ptr<VoIPSession> self = std::const_pointer_cast<VoIPSession>(weak_from_this().lock());
    return self ? OLCManager::instance()->clientBySession(self) : nullptr;
}

template <class F>
void VoIPSession::post(F&& handler) {
    boost::asio::post(VoIPService::instance()->ioService(),
                      [self = shared_from_this(), handler = std::forward<F>(handler)]() mutable { handler(*self); });
}

namespace {

// The acknowledgement reports: delivered to the client unless the session is retained.
template <class Deliver>
auto ackHandler(Deliver deliver) {
    return [deliver](VoIPSession& session) {
        if (session.isRetained()) return;
        deliver(session);
    };
}

}  // namespace

void VoIPSession::callStarted(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onCallStarted(code);
    }));
}

void VoIPSession::callHungUp(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onCallHungUp(code);
    }));
}

void VoIPSession::callMuted(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onCallMuted(code);
    }));
}

void VoIPSession::callHeld(VoIPClient::ErrorCode code, bool) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onCallHeld(code);
    }));
}

void VoIPSession::messageSent(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onMessageSent(code);
    }));
}

void VoIPSession::chatMessageSent(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onChatMessageSent(code);
    }));
}

void VoIPSession::DTMFSent(VoIPClient::ErrorCode code) {
    post(ackHandler([code](VoIPSession& s) {
        if (VoIPClient* c = s.client()) c->onDTMFSent(code);
    }));
}

// The voice facade that receives the levels arrives with the voice engine; until then the handlers only find
// that there is no client.
void VoIPSession::announceSpeechLevels(uint32_t, uint32_t) {
    post(ackHandler([](VoIPSession& s) { (void)s.client(); }));
}

void VoIPSession::announceVolumeLevels(uint32_t, uint32_t) {
    post(ackHandler([](VoIPSession& s) { (void)s.client(); }));
}

void VoIPSession::announceKrispState(const VoE::KrispAudioState&) {
    post(ackHandler([](VoIPSession& s) { (void)s.client(); }));
}

void VoIPSession::announceActiveSpeaker(const std::map<uint32_t, int32_t>& levels) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        if (!m_impl->speakerAnnounceEnabled) return;
    }
    post([levels](VoIPSession& s) {
        std::lock_guard<std::mutex> guard(s.m_impl->lock);
        if (levels == s.m_impl->lastActiveSpeakers || s.m_impl->retainedFlag) return;
        if (s.client() == nullptr) return;
        s.m_impl->lastActiveSpeakers = levels;
    });
}

std::map<uint32_t, int32_t> VoIPSession::lastActiveSpeakersForTesting() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->lastActiveSpeakers;
}

void VoIPSession::enableActiveSpeakerAnnounce(bool enable) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->speakerAnnounceEnabled = enable;
}

void VoIPSession::markAsTestSession() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->testCall = true;
}

bool VoIPSession::isTestSession() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->testCall;
}

void VoIPSession::setTestQualityRatio(double ratio) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->qualityRatio = ratio;
}

double VoIPSession::testQualityRatio() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->qualityRatio;
}

std::string VoIPSession::testMediaEndpoint(VoIPClient::MediaType type) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    const auto it = m_impl->testEndpoints.find(type);
    return it == m_impl->testEndpoints.end() ? std::string() : it->second;
}

}  // namespace vz
