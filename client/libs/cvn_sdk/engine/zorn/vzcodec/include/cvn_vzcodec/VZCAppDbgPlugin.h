#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

namespace vz {

// The screen codec's debug console commands: switch and show the encoder's change test, fill the decoder's
// screen once. One per process, made by the static object manager.
class VZCAppDbgPlugin : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    // Null outside the static object manager's life.
    static VZCAppDbgPlugin* s_instance;

    VZCAppDbgPlugin();
    ~VZCAppDbgPlugin() override;

    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;
};

}  // namespace vz
