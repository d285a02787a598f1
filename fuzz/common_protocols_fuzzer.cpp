// Feeds arbitrary bytes, in chunks chosen by the input, to the length-prefixed and line protocol bases.
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/Protocols/TxtProtocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Delivers bytes into the protocol's outstanding read request; what the protocol sends is dropped.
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

class Packets : public Protocols::LPProtocol {
public:
    Packets() : LPProtocol(8) { m_maxPacketSize = 1 << 16; }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        if (packet->bufferSize() < 8 || packet->bufferSize() > (1u << 16)) __builtin_trap();
        return true;
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

class Shell : public Protocols::CmdlProtocol {
public:
    Shell() : CmdlProtocol(256) {}
    void runCommand(const Utils::EString& command, const Utils::EVector<Utils::EString>& args) override {
        if (command == Utils::EString("later")) return onPendingCmdStarted();
        if (command == Utils::EString("done")) return onPendingCmdFinished();
        CmdlProtocol::runCommand(command, args);
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

template <class Protocol>
void run(const uint8_t* data, size_t size, size_t split) {
    boost::asio::io_context io;
    auto stream = boost::make_shared<FeedStream>(io, new Protocol());
    stream->start();
    stream->feed(data, split);
    stream->feed(data + split, size - split);
    io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t split = data[0] % size;
    run<Packets>(data + 1, size - 1, split > 0 ? split - 1 : 0);
    run<Shell>(data + 1, size - 1, split > 0 ? split - 1 : 0);
    return 0;
}
