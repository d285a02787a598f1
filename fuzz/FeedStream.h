#pragma once

#include "cvn_common/ASIO/IOStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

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
            // A read that filled its region goes on into the spill named for it, as a socket's does.
            if (m_filled == m_size && m_spill) {
                const size_t more = std::min<size_t>(size - taken, m_spillSize);
                std::memcpy(m_spill, data + taken, more);
                taken += more;
                m_filled += unsigned(more);
            }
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
        m_spill = std::exchange(m_nextSpill, nullptr);
        m_spillSize = std::exchange(m_nextSpillSize, 0u);
    }
    void spillNextRead(void* spill, unsigned size) override {
        m_nextSpill = static_cast<char*>(spill);
        m_nextSpillSize = size;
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
    char* m_spill = nullptr;
    unsigned m_spillSize = 0;
    char* m_nextSpill = nullptr;
    unsigned m_nextSpillSize = 0;
};

}  // namespace cvn::testing
