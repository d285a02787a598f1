// Feeds arbitrary bytes, in chunks chosen by the input, to the length-prefixed and line protocol bases.
#include "FeedStream.h"
#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/Protocols/TxtProtocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using cvn::testing::FeedStream;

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
