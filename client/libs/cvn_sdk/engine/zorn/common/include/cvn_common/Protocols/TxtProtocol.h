#pragma once

#include "cvn_common/Protocols/IProtocol.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/CommandLine.h"

#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

namespace Utils {
class IBuffer;
}

namespace Protocols {

// Text split into lines (CR, LF, CR LF or LF CR) in one fixed buffer that bounds the length of a line.
class TxtProtocol : public IProtocol {
public:
    explicit TxtProtocol(unsigned lineBufferSize);

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    // The line ends in a NUL that replaced its terminator; true means the line was consumed.
    virtual bool applyLine(char* line, int length) = 0;

    void sendText(const char* text);
    void sendText(const std::string& text);
    void sendTextf(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    Utils::Buffer m_lineBuffer;
    char* m_begin;
    char* m_end;
    char* m_lineStart;
    char m_pendingEol = 0;
};

// A line-oriented command shell with a prompt, "help", "quit" and commands that answer later.
class CmdlProtocol : public TxtProtocol {
public:
    explicit CmdlProtocol(unsigned lineBufferSize);

    void onConnected(ASIO::IOStream* stream) override;
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override;
    bool applyLine(char* line, int length) override;
    virtual void runCommand(const Utils::EString& command, const Utils::EVector<Utils::EString>& args);
    virtual void parseAndRunCommand(char* line, int length);
    virtual void showSupportedCommands();

    void onPendingCmdStarted() { m_pendingCmd = true; }
    void onPendingCmdFinished();
    bool isCmdPending() const { return m_pendingCmd; }
    // The command line being run, as it was received.
    const std::string& lastCommandLine() const { return m_lastCmdLine; }

    // Any thread: delivers the late answer of a pending command on the stream's io thread. Throws
    // boost::bad_weak_ptr when no shared pointer owns the stream any more.
    static void onCmdResult(ASIO::IOStream* stream, const std::string& text);

    std::string prompt = "cmd> ";

protected:
    void sendPrompt();

    std::string m_lastCmdLine;
    Utils::CommandLineTokens m_args;
    bool m_quit = false;
    bool m_pendingCmd = false;
    std::list<std::string> m_pendingLines;
};

// On the stream's io thread: sends a late command answer and lets the shell go on.
void iosCmdResult(boost::shared_ptr<ASIO::IOStream> stream, Utils::IBuffer* text);

// An accumulating read buffer that hands every unprocessed byte to the subclass and grows on demand.
class BufferedStream : public virtual IProtocol {
public:
    static constexpr uint32_t kStopReading = 0xFFFFFFFFu;

    BufferedStream(unsigned initialCapacity, unsigned maxCapacity);
    ~BufferedStream() override;

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onStreamDetached(ASIO::IOStream* stream) override;

    // Given every unprocessed byte; returns how many it consumed.
    virtual unsigned onNewData(const uint8_t* data, unsigned size) = 0;

protected:
    Utils::Buffer m_readBuffer;
    uint32_t m_maxCapacity;
    // Buffered bytes needed before onNewData runs again; kStopReading ends reading.
    uint32_t m_waitSize = 0;
};

}  // namespace Protocols
