#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

// The capture threads' debug console command "vzdct_stat": the process-wide capture statistics, as the last 30 s
// report gave them. One per process, made by the static object manager.
class VZDCT_DbgPlugin : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    // Null outside the static object manager's life.
    static VZDCT_DbgPlugin* s_instance;

    VZDCT_DbgPlugin();
    ~VZDCT_DbgPlugin() override;

    // Console's thread.
    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;
};
