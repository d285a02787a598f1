#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"

namespace Log {

class Logger;

// The logger's console commands: "log_list" and "log_setmask".
class DbgPlugin : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    explicit DbgPlugin(Logger& logger) : m_logger(&logger) {}
    ~DbgPlugin() override { unregisterPlugin(); }

    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

    // The reply of a command, or false when the command is not the logger's.
    bool runCommand(const Utils::EString& command, const Args& args, std::string& reply);

private:
    Logger* m_logger;  // Owns this plug-in.
};

}  // namespace Log
