#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_common/Utils/Vector.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace ASIO {
class IOStream;
}

namespace Utils {
class IBuffer;
}

namespace Protocols {

// The debug console's plug-in registry. It knows session streams only by pointer, so modules (the logger among
// them) register commands without depending on the stream library; the console installs a Transport to answer.
class AppDebugPlugins {
public:
    using Args = Utils::EVector<Utils::EString>;

    class IPlugin {
    public:
        // Adds itself at the end of the registry; the destructor removes it.
        IPlugin();
        IPlugin(const IPlugin&) = delete;
        IPlugin& operator=(const IPlugin&) = delete;
        virtual ~IPlugin();

        virtual void appDbgOnNewClient(ASIO::IOStream* stream);
        virtual void appDbgOnClientLeave(ASIO::IOStream* stream);
        virtual void appDbgOnMemStat(ASIO::IOStream* stream, const Args& args);
        virtual bool appDbgSelfTest(ASIO::IOStream* stream, const Args& args);
        virtual void appDbgShowSupportedCommands(ASIO::IOStream* stream);
        // True when the plug-in handled the command.
        virtual bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) = 0;

        static void sendText(ASIO::IOStream* stream, const char* text);
        static void sendText(ASIO::IOStream* stream, const std::string& text);
        static void sendTextf(ASIO::IOStream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
        // Moves a non-empty string into a buffer and sends it; the caller's string is left empty.
        static void sendString(ASIO::IOStream* stream, std::string& text);
        static void onDbgCmdStarted(ASIO::IOStream* stream);
        static void onDbgCmdResult(ASIO::IOStream* stream, const std::string& result);

    protected:
        // Removes the plug-in from the registry; waits for a console call in progress. Sessions call plug-ins on
        // their io threads, so a plug-in calls this first in its own destructor: by the time the base destructor
        // runs, the derived part is gone and a call would reach a half-destroyed object. Safe to call twice.
        void unregisterPlugin();
    };

    // How plug-in answers reach a session stream; installed by the console library.
    class Transport {
    public:
        virtual ~Transport();
        virtual void sendRaw(ASIO::IOStream* stream, const char* data, size_t length) = 0;
        virtual void sendBuffer(ASIO::IOStream* stream, Utils::IBuffer* buffer) = 0;
        virtual void cmdStarted(ASIO::IOStream* stream) = 0;
        virtual void cmdResult(ASIO::IOStream* stream, const std::string& result) = 0;
    };
    // The transport must outlive every session; null drops answers.
    static void setTransport(Transport* transport);

    // Registered plug-ins in registration order, guarded by pluginsMutex; created on first use so that plug-ins
    // made during static initialisation find them.
    static std::vector<IPlugin*>& plugins() REQUIRES(pluginsMutex());
    static Utils::Mutex& pluginsMutex();
};

}  // namespace Protocols
