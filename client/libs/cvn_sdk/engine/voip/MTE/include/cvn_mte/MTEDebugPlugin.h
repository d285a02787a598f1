#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

#include <mutex>
#include <set>
#include <string>

namespace vz::MTE {

class DualRTPTransport;
class RTPStats;
namespace P2P {
class DirectRTPTransport;
}

// The media transports' debug console commands and the registries they list. One per process, made by the static
// object manager; the transports keep their own entries.
class MTEDebugPlugin : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    // Null outside the static object manager's life.
    static MTEDebugPlugin* s_instance;

    MTEDebugPlugin();
    ~MTEDebugPlugin() override;

    void addRTPStats(RTPStats* stats);
    void delRTPStats(RTPStats* stats);
    void addP2PTransport(P2P::DirectRTPTransport* transport);
    void delP2PTransport(P2P::DirectRTPTransport* transport);
    void addDualTransport(DualRTPTransport* transport);
    void delDualTransport(DualRTPTransport* transport);

    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

private:
    std::mutex m_lock;
    std::set<RTPStats*> m_stats;
    std::set<P2P::DirectRTPTransport*> m_p2p;
    std::set<DualRTPTransport*> m_dual;
};

}  // namespace vz::MTE
