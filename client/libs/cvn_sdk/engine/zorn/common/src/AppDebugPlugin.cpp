#include "cvn_common/Protocols/AppDebugPlugin.h"

#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Protocols {
namespace {

std::atomic<AppDebugPlugins::Transport*> s_transport{nullptr};

}  // namespace

std::vector<AppDebugPlugins::IPlugin*>& AppDebugPlugins::plugins() {
    static std::vector<IPlugin*> list;
    return list;
}

Utils::Mutex& AppDebugPlugins::pluginsMutex() {
    static Utils::Mutex mutex;
    return mutex;
}

void AppDebugPlugins::setTransport(Transport* transport) { s_transport.store(transport); }

AppDebugPlugins::Transport::~Transport() = default;

AppDebugPlugins::IPlugin::IPlugin() {
    Utils::LockGuard guard(pluginsMutex());
    plugins().push_back(this);
}

AppDebugPlugins::IPlugin::~IPlugin() { unregisterPlugin(); }

void AppDebugPlugins::IPlugin::unregisterPlugin() {
    Utils::LockGuard guard(pluginsMutex());
    auto& list = plugins();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) list.erase(it);
}

void AppDebugPlugins::IPlugin::appDbgOnNewClient(ASIO::IOStream*) {}
void AppDebugPlugins::IPlugin::appDbgOnClientLeave(ASIO::IOStream*) {}
void AppDebugPlugins::IPlugin::appDbgOnMemStat(ASIO::IOStream*, const Args&) {}
bool AppDebugPlugins::IPlugin::appDbgSelfTest(ASIO::IOStream*, const Args&) { return true; }
void AppDebugPlugins::IPlugin::appDbgShowSupportedCommands(ASIO::IOStream*) {}

void AppDebugPlugins::IPlugin::sendText(ASIO::IOStream* stream, const char* text) {
    if (Transport* transport = s_transport.load()) transport->sendRaw(stream, text, std::strlen(text));
}

void AppDebugPlugins::IPlugin::sendText(ASIO::IOStream* stream, const std::string& text) {
    Transport* transport = s_transport.load();
    if (!transport) return;
    transport->sendBuffer(stream, new Utils::StrBuffer(text));
}

void AppDebugPlugins::IPlugin::sendTextf(ASIO::IOStream* stream, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(text, format, args);
    va_end(args);
    sendString(stream, text);
}

void AppDebugPlugins::IPlugin::sendString(ASIO::IOStream* stream, std::string& text) {
    if (text.empty()) return;
    auto* buffer = new Utils::StrBuffer(std::move(text));
    text.clear();
    if (Transport* transport = s_transport.load())
        transport->sendBuffer(stream, buffer);
    else
        buffer->destroyBuffer();
}

void AppDebugPlugins::IPlugin::onDbgCmdStarted(ASIO::IOStream* stream) {
    if (Transport* transport = s_transport.load()) transport->cmdStarted(stream);
}

void AppDebugPlugins::IPlugin::onDbgCmdResult(ASIO::IOStream* stream, const std::string& result) {
    if (Transport* transport = s_transport.load()) transport->cmdResult(stream, result);
}

}  // namespace Protocols
