#pragma once

#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Protocols/IProtocol.h"

#include <memory>
#include <string>
#include <vector>

namespace dptest {

// What a recording protocol heard; shared with the test since the stream owns and destroys the protocol.
struct Heard {
    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::string received;
    ASIO::IOStream* stream = nullptr;
    int connectedCount = 0;
    bool destroyed = false;
};

// Reads everything it is given and records its callbacks.
class RecordingProtocol : public Protocols::IProtocol {
public:
    explicit RecordingProtocol(std::shared_ptr<Heard> heard) : m_heard(std::move(heard)) {}
    ~RecordingProtocol() override { m_heard->destroyed = true; }

    void onConnected(ASIO::IOStream* stream) override {
        Protocols::IProtocol::onConnected(stream);
        m_heard->stream = stream;
        ++m_heard->connectedCount;
        m_heard->events.push_back(std::string("connected ") + stream->streamName());
        stream->setReadMode(ASIO::IOStream::ReadSome);
        stream->requestData(m_buffer, sizeof(m_buffer));
    }
    bool onDataReceived(ASIO::IOStream*, void*& data, size_t& size) override {
        m_heard->received.append(static_cast<const char*>(data), size);
        data = m_buffer;
        size = sizeof(m_buffer);
        return true;
    }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_heard->errors.push_back(std::string(stream ? stream->streamName() : "") + " " + std::to_string(op) + " " +
                                  error.message());
    }
    void onClose(ASIO::IOStream* stream) override {
        m_heard->events.push_back(std::string("closed ") + (stream ? stream->streamName() : ""));
    }

private:
    std::shared_ptr<Heard> m_heard;
    char m_buffer[4096];
};

}  // namespace dptest
