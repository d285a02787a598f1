#include "cvn_vie/Channel.h"
#include "cvn_vie/ViETypes.h"
#include "cvn_vie/VideoEngine.h"

#include "cvn_common/Log/Logger.h"

#include <stdexcept>

namespace vz::ViE {

namespace {

std::shared_ptr<Engine> g_instance;

}  // namespace

CaptureCallback::~CaptureCallback() = default;

const char* Codec::plName() const {
    switch (m_number) {
        case 0:
            return "VP8";
        case 1:
            return "VP9";
        case 2:
            return "H264";
        default:
            return "UNKNOWN";
    }
}

Channel::Channel(uint32_t id) : MediaEngine(8), m_id(id) {}

Channel::~Channel() = default;

void Channel::participantUpdated(uint32_t participantId) { m_updated.push_back(participantId); }

void Channel::setup(const Config& config) {
    m_config = config;
    ++m_setups;
}

void Channel::renderFrames(std::map<uint32_t, std::shared_ptr<Frame>>&, unsigned&) {}

void Channel::onVideoFramesAnnounced() {}

void Engine::create() {
    if (!g_instance) g_instance = std::make_shared<Engine>();
}

void Engine::destroy() { g_instance.reset(); }

std::shared_ptr<Engine> Engine::instance() { return g_instance; }

Engine::Engine() = default;

Engine::~Engine() = default;

std::shared_ptr<Channel> Engine::createChannel() {
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        if (m_fail) throw std::runtime_error("video engine refused the channel");
        return std::make_shared<Channel>(++m_channelCounter);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to create a channel: %s", e.what());
        return nullptr;
    }
}

}  // namespace vz::ViE

namespace vz {

VideoEngine::Agent::~Agent() = default;

bool VideoEngine::Agent::isAttendeeAllowed(uint32_t) { return true; }

VideoEngine::VideoEngine(std::shared_ptr<VoIPSession> session) : m_session(std::move(session)) {}

VideoEngine::~VideoEngine() = default;

}  // namespace vz
