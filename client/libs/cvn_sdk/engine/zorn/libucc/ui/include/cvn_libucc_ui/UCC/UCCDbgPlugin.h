#pragma once

#include "cvn_common/Protocols/AppDebugPlugin.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <set>

namespace UCC {

namespace UI {
class NetClient;
}

// The debug console's chat commands: list the chat clients of the process, select one, and show or poke what
// its network side, resolvers, personas and chats hold. Commands run on the console's thread; those that read a
// client hop to its io thread and, where the UI model is read, on to the UI thread.
class UCCDbgPlugin final : public Protocols::AppDebugPlugins::IPlugin {
public:
    using Args = Protocols::AppDebugPlugins::Args;

    UCCDbgPlugin();
    ~UCCDbgPlugin() override;

    void appDbgShowSupportedCommands(ASIO::IOStream* stream) override;
    bool appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) override;

    // Any thread: a network side registers itself for its life.
    static void addClient(UI::NetClient* client);
    static void removeClient(UI::NetClient* client);

    static UCCDbgPlugin* s_instance;

private:
    void runOnClient(ASIO::IOStream* stream, const Utils::EString& command, const Args& args);

    std::set<UI::NetClient*> m_clients GUARDED_BY(m_mutex);
    mutable Utils::Mutex m_mutex;
};

}  // namespace UCC
