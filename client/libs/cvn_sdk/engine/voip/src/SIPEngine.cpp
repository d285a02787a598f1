#include "cvn_voip/SIPEngine.h"

#include "cvn_common/Log/Logger.h"

namespace vz {

std::shared_ptr<SIPEngine> SIPEngine::s_instance;

std::shared_ptr<SIPEngine> SIPEngine::instance() {
    if (!s_instance) s_instance = std::make_shared<SIPEngine>();
    return s_instance;
}

void SIPEngine::release() { s_instance.reset(); }

SIPEngine::SIPEngine() { LOGF(Log::MA1, "SIPEngine::SIPEngine()"); }

SIPEngine::~SIPEngine() { LOGF(Log::MA1, "SIPEngine::~SIPEngine()"); }

void SIPEngine::notify(const SIPNotice& notice) {
    // Throws bad_weak_ptr when the engine is not shared-owned, as posting to its thread will need.
    const std::shared_ptr<SIPEngine> self = shared_from_this();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(notice);
    }
    LOGF(Log::DBG, "SIPEngine::notify [%i]", notice.type());
}

std::vector<SIPNotice> SIPEngine::takeNoticesForTesting() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    std::vector<SIPNotice> out(m_queue.begin(), m_queue.end());
    m_queue.clear();
    return out;
}

}  // namespace vz
