#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

namespace DP {

class SessionImpl;

// The session's commands on the engine's debug console: nodes, conferences and streams it knows, a test message
// to a node, closing a peer-to-peer connection, and its object counters. Runs on the console's thread.
class LibNodeDbg : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    explicit LibNodeDbg(SessionImpl* session) : m_session(session) {}
    ~LibNodeDbg() override;

    void appDbgOnMemStat(ASIO::IOStream* stream, const Args& args) override;
    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

private:
    SessionImpl* m_session;
};

}  // namespace DP
