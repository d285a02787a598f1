// Feeds arbitrary screen-stream data to a viewer's stream: the presenter's META, BLOCKS, RAW, CURSORS and SINGLE
// RAW packets as a data stream hands them over, with a painter asked for so that the painter's path runs too.
// Input: records of a kind byte (its value modulo 7 picks META, BLOCKS, BLOCKS with the frame's end, RAW,
// CURSORS, SINGLE RAW or an unknown type), a 2-byte length and that many payload bytes.
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/Session.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_libviziano/Viziano/ParticipantStream.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace {

class FedStream final : public DP::VZStream {
public:
    FedStream() : VZStream(1, 7, 1) {}
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return false; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override {}
    void putBlock(int, const void*, unsigned) override {}
    bool flushScreen() override { return false; }
    void putRaw(const void*, unsigned) override {}
    void putSingleRaw(const void*, unsigned, unsigned) override {}
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override {
        if (queued.empty()) return nullptr;
        DP::Data* next = queued.front();
        queued.pop_front();
        return next;
    }
    DP::Data* nextRData() override { return nullptr; }

    std::deque<DP::Data*> queued;
};

class Viewer final : public Viziano::AParticipantStream {
public:
    explicit Viewer(Viziano::AClient* client) : AParticipantStream(client) {}
    void app_onNewImageReceived() override {
        const Viziano::Decoder::Image& image = decoder().image();
        if (!image.complete || image.pixels == nullptr || image.width <= 0 || image.height <= 0) std::abort();
        if (image.listed.size() != image.blockCount) std::abort();
        if (remoteWidth() != image.width || remoteHeight() != image.height) std::abort();
        RefObj::Ptr<WhiteBoard::Painter> p = painter();
        if (p && p->painterId != remotePainterId()) std::abort();
    }
};

constexpr uint16_t kTypes[] = {
    DP::kVZMeta, DP::kVZBlocks, DP::kVZBlocksEnd, DP::kVZRaw, DP::kVZCursors, DP::kVZSingleRaw, 77};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boost::asio::io_context io;
    DP::Session session(io);
    RefObj::Ptr<Viziano::AClient> client(new Viziano::AClient(io));
    auto* viewer = new Viewer(client.get());
    auto* stream = new FedStream;
    viewer->attachVZStream(stream);
    viewer->app_requestPainter(1);
    size_t pos = 0;
    while (size - pos >= 3) {
        const uint16_t type = kTypes[data[pos] % 7];
        const size_t length = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        auto* packet = new DP::Packets::P2PStrmData(uint32_t(length), data + pos + 3);
        packet->putU16(16, type);
        pos += 3 + length;
        stream->queued.push_back(new DP::StrmDataImpl(session, packet));
        viewer->onData();
    }
    viewer->attachVZStream(nullptr);
    viewer->releaseRef();
    io.poll();
    return 0;
}
