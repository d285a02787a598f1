#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <map>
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

    // io: the context of the transport that owns the record, on which listings read it.
    void addRTPStats(RTPStats* stats, boost::asio::io_context* io = nullptr);
    void delRTPStats(RTPStats* stats);
    void addP2PTransport(P2P::DirectRTPTransport* transport);
    void delP2PTransport(P2P::DirectRTPTransport* transport);
    void addDualTransport(DualRTPTransport* transport);
    void delDualTransport(DualRTPTransport* transport);

    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

    // The console's texts for a command; false when it is none of ours. Raises the console's error texts.
    bool runCommand(const Utils::EString& command, const Args& args, std::vector<std::string>& out);

private:
    Utils::Mutex m_lock;
    std::map<RTPStats*, boost::asio::io_context*> m_stats GUARDED_BY(m_lock);
    std::set<P2P::DirectRTPTransport*> m_p2p GUARDED_BY(m_lock);
    std::set<DualRTPTransport*> m_dual GUARDED_BY(m_lock);
};

}  // namespace vz::MTE
