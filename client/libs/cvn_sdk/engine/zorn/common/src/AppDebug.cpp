#include "cvn_common/Protocols/AppDebug.h"

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/CommandLine.h"
#include "cvn_common/Utils/IBuffer.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

namespace Protocols {
namespace {

// Plug-in answers go straight to the session stream on its io thread; late answers are posted to it.
class StreamTransport final : public AppDebugPlugins::Transport {
public:
    void sendRaw(ASIO::IOStream* stream, const char* data, size_t length) override {
        if (stream) stream->sendRaw(data, unsigned(length), 0);
    }
    void sendBuffer(ASIO::IOStream* stream, Utils::IBuffer* buffer) override {
        if (stream)
            stream->sendBuffer(buffer);
        else
            buffer->destroyBuffer();
    }
    void cmdStarted(ASIO::IOStream* stream) override {
        if (auto* session = stream ? dynamic_cast<AppDebug*>(stream->protocol()) : nullptr)
            session->onPendingCmdStarted();
    }
    void cmdResult(ASIO::IOStream* stream, const std::string& result) override {
        if (stream) CmdlProtocol::onCmdResult(stream, result);
    }
};

bool is(const Utils::EString& word, const char* name) { return word == Utils::EString(name); }

// A timer delay in milliseconds; repeats longer than the timer can count wait as long as it can.
uint32_t intervalMs(int seconds) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max() / 1000u;
    return uint32_t(seconds) > kMax ? kMax * 1000u : uint32_t(seconds) * 1000u;
}

}  // namespace

std::atomic<int32_t> AppDebug::s_sessionsCount{0};

void AppDebug::installTransport() {
    static StreamTransport transport;
    setTransport(&transport);
}

AppDebug::AppDebug(unsigned lineBufferSize) : CmdlProtocol(lineBufferSize) { installTransport(); }

AppDebug::~AppDebug() { dropRepeat(); }

void AppDebug::dropRepeat() {
    if (!m_repeat) return;
    m_repeat->stop();
    m_repeat.reset();
}

void AppDebug::onConnected(ASIO::IOStream* stream) {
    if (!m_counted) {
        m_counted = true;
        ++s_sessionsCount;
    }
    CmdlProtocol::onConnected(stream);
    if (m_token.empty()) admit(stream);
}

void AppDebug::admit(ASIO::IOStream* stream) {
    m_admitted = true;
    Utils::LockGuard guard(pluginsMutex());
    for (IPlugin* plugin : plugins()) plugin->appDbgOnNewClient(stream);
}

bool AppDebug::applyLine(char* line, int length) {
    if (m_admitted) return CmdlProtocol::applyLine(line, length);
    // Compared in full whatever differs first, so that timing tells nothing about the token.
    const std::string_view given(line, size_t(length));
    unsigned char difference = given.size() == m_token.size() ? 0 : 1;
    for (size_t i = 0; i < given.size() && i < m_token.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ m_token[i]);
    if (difference != 0) {
        LOGS(Log::WRN, "App debug session refused: its first line was not the console's token");
        if (m_stream) m_stream->sendRaw("ERROR: token required\r\n", 23, ASIO::IOStream::CloseAfterSend);
        return true;
    }
    admit(m_stream);
    sendPrompt();
    return true;
}

void AppDebug::onClose(ASIO::IOStream* stream) {
    // A stream may close without having connected; only a counted session lowers the count.
    if (m_counted) {
        m_counted = false;
        --s_sessionsCount;
    }
    dropRepeat();
    CmdlProtocol::onClose(stream);
    if (!std::exchange(m_admitted, false)) return;
    Utils::LockGuard guard(pluginsMutex());
    for (IPlugin* plugin : plugins()) plugin->appDbgOnClientLeave(stream);
}

void AppDebug::runCommand(const Utils::EString& command, const Args& args) {
    {
        Utils::LockGuard guard(pluginsMutex());
        for (IPlugin* plugin : plugins())
            if (plugin->appDbgRunCommand(m_stream, command, args)) return;
    }
    if (is(command, "repeat"))
        setupRepeatCommand(args);
    else if (is(command, "stop"))
        onStop(args);
    else if (is(command, "memstat"))
        onMemStat(args);
    else if (is(command, "set_api_mode")) {
        sendText("\r\n");
        prompt = "COMMAND_COMPLETED\r\n";
    } else if (is(command, "selftest"))
        onSelfTest(args);
    else
        CmdlProtocol::runCommand(command, args);
}

void AppDebug::showSupportedCommands() {
    sendText("  memstat - memory/objects usage info\r\n");
    sendText("  repeat <sec> <cmd> - repeat command <cmd> each <sec> seconds\r\n");
    sendText("  selftest - run a selftest\r\n");
    sendText("  stop - stop current repeat command\r\n");
    sendText("  set_api_mode - switch connection to API mode\r\n");
    CmdlProtocol::showSupportedCommands();
    Utils::LockGuard guard(pluginsMutex());
    for (IPlugin* plugin : plugins()) plugin->appDbgShowSupportedCommands(m_stream);
}

void AppDebug::onMemStat(const Args& args) {
    std::string text;
    Utils::strcatf(text, "  ASIO::TCPAcceptor in use: %d\r\n", int(ASIO::TCPAcceptor::s_objectsCount.load()));
    Utils::strcatf(text, "  ASIO::Connections in use: %d\r\n", int(ASIO::Connection::s_connectionsCount.load()));
    Utils::strcatf(text, "  Utils::IBuffers   in use: %d\r\n", int(Utils::IBuffer::s_iBuffersCount.load()));
    Utils::strcatf(text, "  Utils::Buffers used size: %llu\r\n",
                   static_cast<unsigned long long>(Utils::Buffer::s_totalSize.load()));
    Utils::strcatf(text, "  AppDebug sessions in use: %d\r\n", int(s_sessionsCount.load()));
    sendText(text);
    Utils::LockGuard guard(pluginsMutex());
    for (IPlugin* plugin : plugins()) plugin->appDbgOnMemStat(m_stream, args);
}

void AppDebug::setupRepeatCommand(const Args& args) {
    if (args.size() < 2) {
        sendText("ERROR: too few arguments for 'repeat' command. Use: repeat <seconds> <command>\r\n");
        return;
    }
    int seconds = args[0].parseInt();
    if (seconds < 1) {
        sendText("ERROR: Seconds must be more then zero.\r\n");
        return;
    }
    if (is(args[1], "repeat")) {
        sendText("ERROR: You can't use 'repeat' into 'repeat'.\r\n");
        return;
    }
    dropRepeat();
    runCommand(args[1], Args(args.data() + 2, args.size() - 2));
    // The command may have closed the session ("quit"); a repeat would then keep the closed stream alive.
    if (!m_stream) return;
    uint32_t state = m_stream->streamState();
    if (state != ASIO::IOStream::Connected && state != ASIO::IOStream::Flushing) return;
    m_repeat = boost::shared_ptr<RepeatCMD>(new RepeatCMD(m_stream->shared_from_this(), seconds));
    m_repeat->start();
}

void AppDebug::onStop(const Args&) {
    if (!m_repeat || !m_repeat->isActive()) {
        sendText("ERROR: repeat command not found.\r\n");
        return;
    }
    dropRepeat();
    sendText("Repeat command stoped.\r\n");
}

void AppDebug::onSelfTest(const Args& args) {
    bool ok = true;
    {
        Utils::LockGuard guard(pluginsMutex());
        for (IPlugin* plugin : plugins())
            if (!plugin->appDbgSelfTest(m_stream, args)) ok = false;
    }
    sendText(ok ? "SUCCESS\r\n" : "FAILED\r\n");
}

void AppDebug::onRepeatCommand() {
    // The words of the last line are read from its kept copy: the line buffer they were cut in has been reused
    // for the bytes that arrived since.
    std::string line = m_lastCmdLine;
    Utils::CommandLineTokens words;
    Utils::parseCommandLine(line.data(), words);
    if (words.empty() || !is(words[0], "repeat")) {
        LOGF(Log::DBG, "Cancel repeat command ...");
        dropRepeat();
        return;
    }
    if (words.size() < 3) {
        LOGF(Log::PNC, "AppDebug::onRepeatCommand() - Icorrect ARGC: %i", int(words.size()));
        return;
    }
    const Utils::EString command = words[2];
    sendTextf("Repeat '%.*s' ...\r\n", int(command.size()), command.data());
    try {
        runCommand(command, Args(words.data() + 3, words.size() - 3));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Repeat command [%.*s] failed: %s", int(command.size()), command.data(), e.what());
        sendTextf("ERROR: %s\r\n", e.what());
    } catch (...) {
        LOGF(Log::FLT, "Repeat command [%.*s] failed: UNKNOWN", int(command.size()), command.data());
        sendText("ERROR: UNKNOWN\r\n");
    }
    if (!isCmdPending()) sendPrompt();
}

// ---- RepeatCMD

AppDebug::RepeatCMD::RepeatCMD(boost::shared_ptr<ASIO::IOStream> stream, int intervalSec)
    : m_stream(std::move(stream)), m_timer(new ASIO::Timer(m_stream->ioService())), m_interval(intervalSec) {}

AppDebug::RepeatCMD::~RepeatCMD() { m_timer->stop(); }

void AppDebug::RepeatCMD::start() {
    // The session owns the repeat; a wait that outlives it finds nothing to run.
    boost::weak_ptr<RepeatCMD> weak = shared_from_this();
    m_timer->oneShot(intervalMs(m_interval), [weak] {
        if (auto self = weak.lock()) self->onTimer();
    });
}

void AppDebug::RepeatCMD::stop() {
    m_active = false;
    m_timer->stop();
}

void AppDebug::RepeatCMD::onTimer() {
    if (!m_active) return;
    uint32_t state = m_stream->streamState();
    auto* session = dynamic_cast<AppDebug*>(m_stream->protocol());
    if ((state != ASIO::IOStream::Connected && state != ASIO::IOStream::Flushing) || !session) {
        m_active = false;
        return;
    }
    // Held for the tick: the session may drop this repeat while it runs.
    boost::shared_ptr<RepeatCMD> self = shared_from_this();
    session->onRepeatCommand();
    if (m_active) start();
}

}  // namespace Protocols
