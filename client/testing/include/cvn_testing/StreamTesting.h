#pragma once

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Protocols/IProtocol.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// Runs the io context's handlers on this thread until the condition holds or the bound runs out.
bool runUntil(boost::asio::io_context& io, const std::function<bool()>& condition,
              std::chrono::milliseconds bound = std::chrono::milliseconds(5000));
// Runs whatever is ready now.
void runReady(boost::asio::io_context& io);

struct StreamError {
    unsigned op;
    int code;
    std::string opName;
    std::string message;
};

// A protocol that reads everything (ReadSome) and records what its stream tells it. The test keeps a plain
// pointer; the stream owns the protocol.
class RecordingProtocol : public Protocols::IProtocol {
public:
    struct Events {
        int connected = 0;
        int closed = 0;
        int allWritten = 0;
        std::string received;
        std::vector<StreamError> errors;
        std::vector<std::pair<int, int>> idleReports;
        bool destroyed = false;
    };

    // Events outlive the protocol, so a test can look at them after the stream destroyed it.
    explicit RecordingProtocol(std::shared_ptr<Events> events, size_t readSize = 4096)
        : m_events(std::move(events)), m_buffer(readSize) {}
    ~RecordingProtocol() override { m_events->destroyed = true; }

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onAllBuffersWriten(ASIO::IOStream*) override { ++m_events->allWritten; }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override;
    void onClose(ASIO::IOStream*) override { ++m_events->closed; }
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;

    // Answer of onIOIdle.
    bool keepAlive = false;
    // Called after the bytes are recorded, on the io thread.
    std::function<void(ASIO::IOStream*)> onData;

private:
    std::shared_ptr<Events> m_events;
    std::vector<char> m_buffer;
};

// A stream over memory: the test feeds received bytes in chunks of its choosing and reads what was sent.
class MemoryStream : public ASIO::BaseIOStream {
public:
    MemoryStream(boost::asio::io_context& io, Protocols::IProtocol* protocol);

    // Marks the stream connected; the protocol starts reading.
    void connect() { iosOnConnected(); }
    // Delivers the chunk as read completions into the outstanding requests; returns the bytes taken.
    size_t feed(const std::string& chunk);
    bool hasRequest() const { return m_request != nullptr; }

    std::string localName() override { return "memory"; }
    std::string remoteName() override { return "memory"; }
    void setNoDelay(bool) override {}
    void setSysSNDBuf(int) override {}
    int getSysSNDBuf() override { return 0; }
    void setSysRCVBuf(int) override {}
    int getSysRCVBuf() override { return 0; }
    void requestData(void* dst, unsigned size) override;
    // Takes the bytes at once; a CloseAfterSend buffer closes the stream.
    void sendBuffer(Utils::IBuffer* buffer) override;

    std::string sent;

private:
    char* m_request = nullptr;
    unsigned m_requestSize = 0;
    unsigned m_filled = 0;
};

}  // namespace cvn::testing
