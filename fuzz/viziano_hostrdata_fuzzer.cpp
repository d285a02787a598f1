// Feeds arbitrary reliable data from viewers to a presenter's whiteboard stream: item records to merge,
// draw-information requests and unknown types, as a data stream hands them over.
// Input: records of a kind byte (its value modulo 3 picks type 1, type 2 or an unknown type; bit 2 picks one of two
// viewers), a 1-byte length and that many bytes.
#include "cvn_common/Exception.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Client.h"
#include "cvn_libviziano/Viziano/HostStream.h"
#include "cvn_libviziano/WhiteBoard/Painter.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <vector>

namespace {

class ViewerData final : public DP::Data {
public:
    ViewerData(uint32_t sid, uint32_t type, const uint8_t* bytes, size_t size)
        : m_sid(sid), m_type(type), m_bytes(bytes, bytes + size) {}
    uint32_t flags() override { return 0; }
    uint32_t size() override { return uint32_t(m_bytes.size()); }
    const uint8_t* data() override { return m_bytes.data(); }
    void openBlocks() override {}
    bool readBlock(BlockInfo*) override { return false; }
    uint32_t sid() override { return m_sid; }
    uint32_t rdataType() override { return m_type; }

private:
    uint32_t m_sid;
    uint32_t m_type;
    std::vector<uint8_t> m_bytes;
};

class Published final : public DP::VZStream {
public:
    Published() : VZStream(1, 7, 1) {}
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return true; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override {}
    void putBlock(int, const void*, unsigned) override {}
    bool flushScreen() override { return false; }
    void putRaw(const void*, unsigned length) override {
        if (length != 20) std::abort();
    }
    void putSingleRaw(const void*, unsigned, unsigned) override {}
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override { return nullptr; }
    DP::Data* nextRData() override {
        if (queued.empty()) return nullptr;
        DP::Data* next = queued.front();
        queued.pop_front();
        return next;
    }
    ~Published() override {
        for (DP::Data* d : queued) d->releaseRef();
    }

    std::deque<DP::Data*> queued;
};

class Board final : public Viziano::AHostStream {
public:
    explicit Board(Viziano::AClient* client) : AHostStream(client, "5", [] { return uint64_t{5000000}; }) {}
    void app_fixUpPainter() override {
        if (requestedPainter() != 0) app_createPainter(requestedPainter(), 64, 48, 0xFFFFFFFF);
    }
};

constexpr uint32_t kTypes[] = {1, 2, 5};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boost::asio::io_context io;
    RefObj::Ptr<Viziano::AClient> client(new Viziano::AClient(io));
    auto* board = new Board(client.get());
    auto* stream = new Published;
    board->attachVZStream(stream);
    board->app_requestPainter(0xFFFFFFFF);
    size_t pos = 0;
    for (int n = 0; n < 512 && size - pos >= 2; ++n) {
        const uint8_t kind = data[pos];
        const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
        stream->queued.push_back(new ViewerData(kind & 4 ? 78 : 77, kTypes[kind % 3], data + pos + 2, length));
        pos += 2 + length;
        // A notice for every few records, as reliable data arrives in bursts.
        if (kind & 8) continue;
        try {
            board->app_processRData();
        } catch (const std::exception&) {
            // The task queue logs it; the rest is read at the next notice.
        }
    }
    try {
        board->app_processRData();
    } catch (const std::exception&) {
    }
    board->attachVZStream(nullptr);
    board->releaseRef();
    io.poll();
    return 0;
}
