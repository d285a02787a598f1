#include "cvn_common/Protocols/TxtProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdarg>
#include <cstring>

namespace Protocols {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

char otherEol(char c) { return c == CR ? LF : CR; }

}  // namespace

// ---- TxtProtocol

TxtProtocol::TxtProtocol(unsigned lineBufferSize) : m_lineBuffer(lineBufferSize) {
    if (lineBufferSize == 0) Exception::raise("TxtProtocol needs a line buffer");
    m_begin = reinterpret_cast<char*>(m_lineBuffer.mutableBufferData());
    m_end = m_begin + lineBufferSize;
    m_lineStart = m_begin;
}

void TxtProtocol::onConnected(ASIO::IOStream* stream) {
    IProtocol::onConnected(stream);
    m_lineStart = m_begin;
    m_pendingEol = 0;
    stream->setReadMode(ASIO::IOStream::ReadSome);
    stream->requestData(m_begin, unsigned(m_end - m_begin));
}

bool TxtProtocol::onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) {
    char* chunk = static_cast<char*>(data);
    char* dataEnd = chunk + size;
    char noted = 0;
    if (size > 0) {
        char last = dataEnd[-1];
        if ((last == CR || last == LF) && !(size >= 2 && dataEnd[-2] == otherEol(last))) noted = last;
    }
    for (char* q = chunk; q < dataEnd;) {
        char c = *q;
        if (c != CR && c != LF) {
            ++q;
            continue;
        }
        if (q == chunk && q == m_lineStart && m_pendingEol && m_pendingEol != c) {
            // The second half of a CR LF or LF CR that was split between two reads.
            m_lineStart = ++q;
            LOGF(Log::IO1, "%s[%p] colapse splitted EOL", stream ? stream->streamName() : "",
                 static_cast<void*>(stream));
            continue;
        }
        size_t terminator = (q + 1 < dataEnd && q[1] == otherEol(c)) ? 2 : 1;
        *q = '\0';
        if (applyLine(m_lineStart, int(q - m_lineStart))) {
            q += terminator;
            m_lineStart = q;
        } else {
            *q = c;
            q += terminator;
        }
    }
    if (size == 0) noted = m_pendingEol;
    if (m_lineStart == dataEnd) {
        m_pendingEol = noted;
        m_lineStart = m_begin;
        data = m_begin;
        size = size_t(m_end - m_begin);
        return true;
    }
    m_pendingEol = 0;
    if (dataEnd < m_end) {
        data = dataEnd;
        size = size_t(m_end - dataEnd);
        return true;
    }
    if (m_lineStart == m_begin) {
        raiseReadError("TxtProtocol::onDataReceive() - command to large (max size is: %u bytes)",
                       unsigned(m_end - m_begin));
        return false;
    }
    size_t partial = size_t(dataEnd - m_lineStart);
    std::memmove(m_begin, m_lineStart, partial);
    m_lineStart = m_begin;
    data = m_begin + partial;
    size = size_t(m_end - m_begin) - partial;
    return true;
}

void TxtProtocol::sendText(const char* text) {
    if (!m_stream) {
        LOGF(Log::PNC, "TxtProtocol[%p]::sendText(%s) - no connection fro this protocol", static_cast<void*>(this),
             text);
        return;
    }
    m_stream->sendRaw(text, unsigned(std::strlen(text)), 0);
}

void TxtProtocol::sendText(const std::string& text) {
    if (!m_stream) {
        LOGF(Log::PNC, "TxtProtocol[%p]::sendText(%s) - no connection fro this protocol", static_cast<void*>(this),
             text.c_str());
        return;
    }
    m_stream->sendBuffer(new Utils::StrBuffer(text));
}

void TxtProtocol::sendTextf(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(text, format, args);
    va_end(args);
    sendText(text);
}

// ---- CmdlProtocol

CmdlProtocol::CmdlProtocol(unsigned lineBufferSize) : TxtProtocol(lineBufferSize) {}

void CmdlProtocol::sendPrompt() {
    if (!prompt.empty()) sendText(prompt);
}

void CmdlProtocol::onConnected(ASIO::IOStream* stream) {
    TxtProtocol::onConnected(stream);
    sendPrompt();
}

void CmdlProtocol::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    if (m_quit) return;  // The peer closing after "BYE!" is expected.
    IProtocol::onError(stream, op, error);
}

bool CmdlProtocol::applyLine(char* line, int length) {
    if (m_pendingCmd) {
        m_pendingLines.emplace_back(line, size_t(length));
        return true;
    }
    LOGF(Log::DG2, "TxtProtocol::applyLine('%s', %i)", line, length);
    parseAndRunCommand(line, length);
    if (!m_pendingCmd) sendPrompt();
    return true;
}

void CmdlProtocol::parseAndRunCommand(char* line, int length) {
    m_lastCmdLine.assign(line, size_t(length));
    Utils::parseCommandLine(line, m_args);
    if (m_args.empty()) return;
    Utils::EString command = m_args[0];
    Utils::EVector<Utils::EString> args(m_args.data() + 1, m_args.size() - 1);
    LOGF(Log::DG2, "Run command '%.*s' +%i arguments ...", int(command.size()), command.data(), int(args.size()));
    try {
        runCommand(command, args);
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Command [%s] failed: %s", m_lastCmdLine.c_str(), e.what());
        sendTextf("ERROR: %s\r\n", e.what());
    } catch (...) {
        LOGF(Log::PNC, "Command [%s] failed: UNKNOWN", m_lastCmdLine.c_str());
        sendText("ERROR: UNKNOWN\r\n");
    }
}

void CmdlProtocol::runCommand(const Utils::EString& command, const Utils::EVector<Utils::EString>&) {
    if (command == Utils::EString("help")) {
        sendText("Supported commands: \r\n");
        showSupportedCommands();
    } else if (command == Utils::EString("quit")) {
        m_quit = true;
        if (m_stream) m_stream->sendRaw("BYE!\r\n", 6, ASIO::IOStream::CloseAfterSend);
    } else {
        sendTextf("ERROR: Unknown command '%.*s'. Try 'help'\r\n", int(command.size()), command.data());
    }
}

void CmdlProtocol::showSupportedCommands() {
    sendText("  help - show this message.\r\n");
    sendText("  quit - close connection.\r\n");
}

void CmdlProtocol::onPendingCmdFinished() {
    m_pendingCmd = false;
    while (!m_pendingLines.empty()) {
        std::string line = std::move(m_pendingLines.front());
        m_pendingLines.pop_front();
        parseAndRunCommand(line.data(), int(line.size()));
        if (m_pendingCmd) return;
    }
    sendPrompt();
}

void CmdlProtocol::onCmdResult(ASIO::IOStream* stream, const std::string& text) {
    boost::shared_ptr<ASIO::IOStream> shared = stream->shared_from_this();
    Utils::IBuffer* buffer = text.empty() ? nullptr : new Utils::StrBuffer(text);
    boost::asio::post(stream->ioService(), [shared, buffer] { iosCmdResult(shared, buffer); });
}

void iosCmdResult(boost::shared_ptr<ASIO::IOStream> stream, Utils::IBuffer* text) {
    uint32_t state = stream->streamState();
    if (state != ASIO::IOStream::Connected && state != ASIO::IOStream::Flushing) {
        if (text) text->destroyBuffer();
        return;
    }
    if (text) stream->sendBuffer(text);
    if (auto* shell = dynamic_cast<CmdlProtocol*>(stream->protocol())) shell->onPendingCmdFinished();
}

// ---- BufferedStream

BufferedStream::BufferedStream(unsigned initialCapacity, unsigned maxCapacity) : m_maxCapacity(maxCapacity) {
    if (initialCapacity) m_readBuffer.doPreAlloc(initialCapacity);
}

BufferedStream::~BufferedStream() = default;

void BufferedStream::onConnected(ASIO::IOStream* stream) {
    IProtocol::onConnected(stream);
    stream->setReadMode(ASIO::IOStream::ReadSome);
    stream->requestData(m_readBuffer.mutableBufferData(), m_readBuffer.capacity());
}

bool BufferedStream::onDataReceived(ASIO::IOStream*, void*& data, size_t& size) {
    uint32_t used = m_readBuffer.bufferSize() + uint32_t(size);
    if (used > m_readBuffer.capacity()) m_readBuffer.doPreAlloc(used);
    m_readBuffer.resizeMutableBuffer(used);

    uint32_t consumed = 0;
    while (used - consumed >= m_waitSize) {
        unsigned k = onNewData(m_readBuffer.bufferData() + consumed, used - consumed);
        consumed += k;
        used = m_readBuffer.bufferSize();
        if (consumed == used) {
            m_readBuffer.resizeMutableBuffer(0);
            data = m_readBuffer.mutableBufferData();
            size = m_readBuffer.capacity();
            return true;
        }
        if (consumed > used) {
            if (used == 0 || m_waitSize == kStopReading || !m_stream) {
                LOGF(Log::IO2, "Stop reading from stream %p", static_cast<void*>(m_stream));
                return false;
            }
            Exception::raisef("BSProtocol::onDataReceived() - process more bytes then read (%u of %u)", k, used);
        }
        if (k == 0) break;
    }
    m_readBuffer.lshift(consumed);
    used = m_readBuffer.bufferSize();
    if (m_waitSize == kStopReading) {
        LOGF(Log::IO2, "Stop reading from stream %p", static_cast<void*>(m_stream));
        return false;
    }
    uint32_t capacity = m_readBuffer.capacity();
    if (m_waitSize > capacity) {
        if (m_waitSize > m_maxCapacity)
            Exception::raisef("BufferedStream::onDataReceived() - waiting for %u bytes, but max allowed buffer is %u",
                              m_waitSize, m_maxCapacity);
        LOGF(Log::DBG, "Increase buffer to %u bytes", m_waitSize);
        m_readBuffer.doPreAlloc(m_waitSize);
    } else if (used == capacity) {
        if (capacity >= m_maxCapacity)
            Exception::raisef("BSProtocol::onDataReceived() - read buffer is full (%u bytes) (wait for %u bytes)",
                              capacity, m_waitSize);
        LOGF(Log::DBG, "Increase buffer on 25%% ...");
        m_readBuffer.doPreAlloc(capacity + std::max(capacity / 4, 1u));
    }
    data = m_readBuffer.mutableBufferData() + used;
    size = m_readBuffer.capacity() - used;
    return true;
}

void BufferedStream::onStreamDetached(ASIO::IOStream* stream) {
    if (stream != m_stream || !stream) {
        LOGF(Log::PNC, "BufferedStream[%p]::onStreamDetached(%p) have stream %p", static_cast<void*>(this),
             static_cast<void*>(stream), static_cast<void*>(m_stream));
        return;
    }
    m_readBuffer.swap(stream->streamBuffer());
    LOGF(Log::DBG, "BufferedStream[%p] swap buffer with stream %p (%p %u vs %p %u)", static_cast<void*>(this),
         static_cast<void*>(stream), static_cast<const void*>(m_readBuffer.bufferData()), m_readBuffer.bufferSize(),
         static_cast<const void*>(stream->streamBuffer().bufferData()), stream->streamBuffer().bufferSize());
    m_stream = nullptr;
}

}  // namespace Protocols
