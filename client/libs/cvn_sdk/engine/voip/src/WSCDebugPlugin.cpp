/*
 * Adds two commands to the debug shell: one lists the live WebSocket channels, the other feeds a
 * made-up RT message into one of them. Channels enter and remove themselves, and the set holds raw
 * pointers guarded by m_lock. The simulated message is posted to the SIP engine's io_context and
 * goes through the channel's onMessage().
 */
#include "cvn_voip/WSCDebugPlugin.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/TxtProtocol.h"
#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/WSChannel.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstring>
#include <memory>
#include <string>

namespace vz {

WSCDebugPlugin* WSCDebugPlugin::s_instance =
    Utils::registerStaticObject<WSCDebugPlugin>(&WSCDebugPlugin::s_instance, 99);

namespace {

// Exact and case-sensitive. The length is compared first, so memcmp() never reads past the command
// and "wsc_rtx" does not match "wsc_rt".
bool isCommand(const Utils::EString& command, const char* name) {
    const size_t length = std::strlen(name);
    return command.size() == length && std::memcmp(command.data(), name, length) == 0;
}

}  // namespace

WSCDebugPlugin::WSCDebugPlugin() = default;

WSCDebugPlugin::~WSCDebugPlugin() { unregisterPlugin(); }

void WSCDebugPlugin::addChannel(WSChannel* channel) {
    Utils::LockGuard guard(m_lock);
    m_channels.insert(channel);
}

// Erasing an absent channel does nothing, which matters because a channel removes itself on close,
// on termination and again in its destructor.
void WSCDebugPlugin::delChannel(WSChannel* channel) {
    Utils::LockGuard guard(m_lock);
    m_channels.erase(channel);
}

void WSCDebugPlugin::appDbgShowSupportedCommands(ASIO::IOStream* stream) {
    sendText(stream,
             "  --- WSC plugin commands ---\r\n"
             "  wsc_list - list all WS Channels\r\n"
             "  wsc_rt <message> - simulate incoming RT message from bridge\r\n");
}

bool WSCDebugPlugin::appDbgRunCommand(ASIO::IOStream* stream, const Utils::EString& command, const Args& args) {
    if (isCommand(command, "wsc_list")) {
        wscList(stream, args);
        return true;
    }
    if (isCommand(command, "wsc_rt")) {
        // 6 is the length of "wsc_rt", the part of the line to skip.
        wscRT(stream, 6);
        return true;
    }
    return false;
}

void WSCDebugPlugin::wscList(ASIO::IOStream* stream, const Args&) {
    // Held across dumpInfo(), which takes the channel's own locks. Code that holds one of those
    // must therefore not call addChannel() or delChannel().
    Utils::LockGuard guard(m_lock);
    for (WSChannel* channel : m_channels) {
        std::string line;
        channel->dumpInfo(line);
        line += "\r\n";
        sendText(stream, line);
    }
}

// Takes the message from the raw command line, not from parsed arguments, so spaces inside it
// survive: "wsc_rt a  b" leaves " a  b", trimmed to "a  b". Without a command-line protocol on the
// stream the line stays empty and the command raises.
void WSCDebugPlugin::wscRT(ASIO::IOStream* stream, unsigned offset) {
    Utils::LockGuard guard(m_lock);
    if (m_channels.empty()) Exception::raise("WS Channel not found");
    WSChannel* channel = *m_channels.begin();
    std::string line;
    if (stream)
        if (auto* shell = dynamic_cast<Protocols::CmdlProtocol*>(stream->protocol())) line = shell->lastCommandLine();
    Utils::EString message;
    if (line.size() > offset) message = Utils::EString(line.data() + offset, uint32_t(line.size() - offset));
    message.ltrim();
    message.rtrim();
    if (message.size() == 0) Exception::raise("RT message is empty");
    LOGF(Log::DBG, "Simulate RT message [%.*s]", int(message.size()), message.data());
    // The handler owns a copy of the text and a shared pointer to the channel, since `message` and
    // the lock are gone when it runs.
    boost::asio::post(SIPEngine::instance()->ioService(),
                      [self = channel->shared_from_this(), text = std::string(message.data(), message.size())] {
                          self->onMessage(text);
                      });
}

}  // namespace vz
