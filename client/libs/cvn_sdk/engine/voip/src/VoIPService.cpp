#include "cvn_voip/VoIPService.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/VoIPException.h"

#include <boost/asio/io_context.hpp>

#include <memory>

namespace vz {

namespace {

std::unique_ptr<VoIPService> g_pxVoIPService;

const Utils::Version m_xVersion(0, 4, 74);

}  // namespace

VoIPService* VoIPService::instance() {
    if (!g_pxVoIPService) g_pxVoIPService.reset(new VoIPService());
    return g_pxVoIPService.get();
}

void VoIPService::cleanup() { g_pxVoIPService.reset(); }

bool VoIPService::isRunning() { return g_pxVoIPService && g_pxVoIPService->m_running; }

Utils::Version VoIPService::version() { return m_xVersion; }

VoIPService::VoIPService()
    : m_appName("VoIP"),
      m_appVersion(std::to_string(m_xVersion.majorNumber()) + "." + std::to_string(m_xVersion.minorNumber()) + "." +
                   std::to_string(m_xVersion.buildNumber())),
      m_osName("MacOSX") {}

VoIPService::~VoIPService() = default;

boost::asio::io_context& VoIPService::ioService() const {
    if (!m_io) throw VoIPException("VoIP service has no io context");
    return *m_io;
}

std::vector<VoE::Codec> VoIPService::codecs() const {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    return engine ? engine->codecs() : std::vector<VoE::Codec>();
}

void VoIPService::safeRunOne() {
    if (!m_io) return;
    try {
        m_io->run_one();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Error in VOIP IOService: %s", e.what());
    }
}

}  // namespace vz
