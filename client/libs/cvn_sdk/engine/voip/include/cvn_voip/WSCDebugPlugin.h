#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>
#include <set>

namespace vz {

class WSChannel;

// The signalling channels' debug console commands: "wsc_list" and "wsc_rt". One per process, made by the static
// object manager; channels enter and leave its list themselves.
class WSCDebugPlugin : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    // Null outside the static object manager's life.
    static WSCDebugPlugin* s_instance;

    WSCDebugPlugin();
    ~WSCDebugPlugin() override;

    // Signalling engine's thread; a channel listed twice or removed twice changes nothing.
    void addChannel(WSChannel* channel);
    void delChannel(WSChannel* channel);

    // Console's thread.
    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

    void wscList(ASIO::IOStream* stream, const Args& args);
    // The message is the console's command line after its first `offset` characters, trimmed.
    void wscRT(ASIO::IOStream* stream, unsigned offset);

private:
    std::set<WSChannel*> m_channels GUARDED_BY(m_lock);
    Utils::Mutex m_lock;
};

}  // namespace vz
