#pragma once

#include "cvn_common/ASIO/IOStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace cvn::testing {

// A stream over memory for fuzz targets: delivers bytes into the protocol's outstanding read request (whole
// requests in ReadAll mode); what the protocol sends is dropped, a CloseAfterSend buffer closes the stream.
class FeedStream : public ASIO::BaseIOStream {
public:
    FeedStream(boost::asio::io_context& io, Protocols::IProtocol* protocol) : BaseIOStream(io, "Fuzz", protocol) {}
    void start() { iosOnConnected(); }
    void feed(const uint8_t* data, size_t size) {
        size_t taken = 0;
        for (int guard = 0; guard < 100000 && m_request && taken < size; ++guard) {
            size_t count = std::min<size_t>(size - taken, m_size - m_filled);
            std::memcpy(m_request + m_filled, data + taken, count);
            taken += count;
            m_filled += unsigned(count);
            if (readMode() == ReadAll && m_filled < m_size) continue;
            void* next = m_request;
            size_t length = m_filled;
            m_request = nullptr;
            if (iosOnDataReceived(next, length)) requestData(next, unsigned(length));
        }
    }
    std::string localName() override { return {}; }
    std::string remoteName() override { return {}; }
    void setNoDelay(bool) override {}
    void setSysSNDBuf(int) override {}
    int getSysSNDBuf() override { return 0; }
    void setSysRCVBuf(int) override {}
    int getSysRCVBuf() override { return 0; }
    void requestData(void* dst, unsigned size) override {
        m_request = static_cast<char*>(dst);
        m_size = size;
        m_filled = 0;
    }
    void sendBuffer(Utils::IBuffer* buffer) override {
        bool closeAfter = buffer->sendFlags() & CloseAfterSend;
        buffer->destroyBuffer();
        if (closeAfter) close();
    }

private:
    char* m_request = nullptr;
    unsigned m_size = 0;
    unsigned m_filled = 0;
};

}  // namespace cvn::testing
