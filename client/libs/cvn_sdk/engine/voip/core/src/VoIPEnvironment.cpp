/*
 * Keeps one process-wide object, built on first access, destroyed on request and built again by a
 * later access.
 */
#include "cvn_voip_core/VoIPEnvironment.h"

#include "cvn_voip_core/VoIPException.h"

#include <memory>

namespace vz {

namespace {

std::unique_ptr<VoIPEnvironment> g_environment;

}  // namespace

VoIPEnvironment& VoIPEnvironment::instance() {
    if (!g_environment) g_environment.reset(new VoIPEnvironment());
    return *g_environment;
}

// References from earlier instance() calls dangle after this.
void VoIPEnvironment::cleanup() { g_environment.reset(); }

boost::asio::io_context& VoIPEnvironment::ioService() const {
    if (!m_io) throw VoIPException("VoIP service has no io context");
    return *m_io;
}

}  // namespace vz
