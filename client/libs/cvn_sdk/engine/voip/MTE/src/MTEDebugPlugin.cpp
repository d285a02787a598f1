#include "cvn_mte/MTEDebugPlugin.h"

namespace vz::MTE {

MTEDebugPlugin* MTEDebugPlugin::s_instance = nullptr;

MTEDebugPlugin::MTEDebugPlugin() = default;

MTEDebugPlugin::~MTEDebugPlugin() { unregisterPlugin(); }

void MTEDebugPlugin::addRTPStats(RTPStats* stats) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stats.insert(stats);
}

void MTEDebugPlugin::delRTPStats(RTPStats* stats) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stats.erase(stats);
}

void MTEDebugPlugin::addP2PTransport(P2P::DirectRTPTransport* transport) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_p2p.insert(transport);
}

void MTEDebugPlugin::delP2PTransport(P2P::DirectRTPTransport* transport) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_p2p.erase(transport);
}

void MTEDebugPlugin::addDualTransport(DualRTPTransport* transport) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dual.insert(transport);
}

void MTEDebugPlugin::delDualTransport(DualRTPTransport* transport) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dual.erase(transport);
}

void MTEDebugPlugin::appDbgShowSupportedCommands(ASIO::IOStream*) {}

bool MTEDebugPlugin::appDbgRunCommand(ASIO::IOStream*, const Utils::EString&, const Args&) { return false; }

}  // namespace vz::MTE
