// A real X11 capture through the presenter's screen stream: a window on a private X server is captured by the
// capture thread, encoded onto the data stream, and decoded back to what the X server shows.
#include "VizianoTesting.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_libnode/DP/VZStream.h"
#include "cvn_libviziano/Viziano/Decoder.h"
#include "cvn_libviziano/Viziano/DesktopCaptureStream.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace desktop_capture_stream_xvfb_test {

// Keeps the META and the blocks of the first whole frame put on it.
class FrameVZStream final : public DP::VZStream {
public:
    FrameVZStream() : VZStream(1, 9, 1) {}
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return true; }
    bool isHaveMeta() override { return false; }
    // A new META before the first whole frame throws away the blocks gathered so far, since they
    // belong to the image it replaces. After that frame it is ignored.
    void putMeta(const void* data, unsigned length) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_done) return;
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_meta.assign(bytes, bytes + length);
        m_blocks.clear();
    }
    // The bytes are copied, because the test decodes them long after this call has returned.
    void putBlock(int id, const void* data, unsigned length) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_done) return;
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_blocks.emplace_back(id, std::vector<unsigned char>(bytes, bytes + length));
    }
    // A flush closes the frame only if both a META and at least one block are there; an earlier
    // one leaves the stream collecting. From then on the put calls change nothing, though the
    // capture goes on.
    bool flushScreen() override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_meta.empty() && !m_blocks.empty()) m_done = true;
        return true;
    }
    void putRaw(const void*, unsigned) override {}
    void putSingleRaw(const void*, unsigned, unsigned) override {}
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned, unsigned, const void*, unsigned, bool) override {}
    void rewindData() override {}
    DP::Data* nextData() override { return nullptr; }
    DP::Data* nextRData() override { return nullptr; }

    // Seeing true under the lock also makes the META and the blocks written before it visible to
    // the calling thread, which is what allows meta() and blocks() to be read without the lock
    // afterwards.
    bool done() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_done;
    }
    // Once done, nothing changes them any more.
    const std::vector<unsigned char>& meta() const { return m_meta; }
    const std::vector<std::pair<int, std::vector<unsigned char>>>& blocks() const { return m_blocks; }

private:
    std::mutex m_lock;
    bool m_done = false;
    std::vector<unsigned char> m_meta;
    std::vector<std::pair<int, std::vector<unsigned char>>> m_blocks;
};

// The presenter's encoder keeps five bits a channel.
constexpr int kCodecLoss = 8;

// Sets a flag when the last reference goes, so the test can wait for that moment before it stops
// the capture thread.
class ScreenStream final : public Viziano::DesktopCaptureStream {
public:
    ScreenStream(Viziano::AClient* client, std::atomic<bool>* deleted)
        : DesktopCaptureStream(client, "5"), m_deleted(deleted) {}
    ~ScreenStream() override { *m_deleted = true; }

private:
    std::atomic<bool>* m_deleted;
};

// The largest difference in one of the three low bytes; the top byte is left out, as the X
// server's pixels need not carry an alpha. 0x3366CC against 0x3060C8 differs by 3, 6 and 4 and
// gives 6. The casts to int keep a negative difference from wrapping.
int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

TEST(DesktopCaptureStreamXvfbTest, AWindowOnTheXServerReachesTheDecodedImage) {
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(display);
    XSetWindowAttributes attrs{};
    // The server fills the window with this colour by itself when it is mapped, so the test needs
    // no drawing and no expose handling.
    attrs.background_pixel = 0x3366CC;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 100, 120, 300, 200, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixel, &attrs);
    XMapRaised(display, window);
    // Waits until the server has carried out the requests, so the window is on the screen before
    // the first capture.
    XSync(display, False);

    const std::string name = xvfb.display();
    // The name is captured by value because the source may be opened on the capture thread, at a
    // time of its choosing.
    VZDesktopCapture::setSourceFactoryForTesting([name] {
        std::string reason;
        return cvn::screencapture::ScreenSource::openX11(name, &reason);
    });
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
    VZDesktopCaptureThread::setGlobalCaptureThread(thread);
    thread->startDCT();

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    RefObj::Ptr<viziano_testing::RecordingClient> client(new viziano_testing::RecordingClient(io, clock, 42));
    std::atomic<bool> deleted{false};
    RefObj::Ptr<ScreenStream> stream(new ScreenStream(client.get(), &deleted));
    auto* data = new FrameVZStream;
    stream->startCapture();
    stream->attachVZStream(data);
    // The result is kept instead of asserted, so that a timeout still goes through the shutdown
    // below.
    const bool framed = cvn::testing::runUntil(
        io, [&] { return data->done(); }, std::chrono::seconds(10));
    stream->stopCapture();
    if (framed) {
        // Decoded while the data stream is still attached: a detach deletes it.
        DP::Session session{io};
        Viziano::Decoder decoder;
        // The decoder takes packets as a viewer gets them, so the recorded bytes are wrapped
        // again. META goes first, since the blocks can be placed only in an image of known size.
        RefObj::Ptr<DP::Data> meta(
            new DP::StrmDataImpl(session, DP::vzNewMetaPacket(data->meta().data(), uint32_t(data->meta().size()))));
        decoder.onDataPacket(meta.get());
        DP::VZBlocksWriter writer;
        for (const auto& [id, bytes] : data->blocks()) {
            // The packet keeps the low 16 bits of the block's id.
            writer.addBlock(uint32_t(id) & 0xFFFF, uint32_t(bytes.size()), bytes.data());
        }
        DP::Packets::P2PStrmData* packet = writer.closePacket(false);
        // All blocks of the frame went into this one packet, so the end mark is written into it as
        // well, before the packet is handed over as data.
        packet->putU16(16, DP::kVZBlocksEnd);
        RefObj::Ptr<DP::Data> blocks(new DP::StrmDataImpl(session, packet));
        EXPECT_TRUE(decoder.onDataPacket(blocks.get()));

        const Viziano::Decoder::Image& image = decoder.image();
        const int width = DisplayWidth(display, DefaultScreen(display));
        const int height = DisplayHeight(display, DefaultScreen(display));
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        // Read after the capture, which is fine only because nothing on this private server
        // changes in between.
        XImage* root =
            XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        ASSERT_TRUE(root);
        int worst = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint32_t got = 0;
                // Rows are stepped by stride, which may be more than four bytes times the width.
                std::memcpy(&got, image.pixels + size_t(y) * size_t(image.stride) + size_t(x) * 4, 4);
                worst = std::max(worst, channelDistance(got, uint32_t(XGetPixel(root, x, y))));
            }
        }
        uint32_t inside = 0;
        // The point (250, 200) lies inside the window, which covers 100 to 399 across and 120 to
        // 319 down. Comparing it with the known colour is needed because two pictures of an empty
        // screen would also agree with each other.
        std::memcpy(&inside, image.pixels + size_t(200) * size_t(image.stride) + size_t(250) * 4, 4);
        XDestroyImage(root);
        EXPECT_LE(channelDistance(inside, 0x3366CC), kCodecLoss) << "the window's colour";
        // Dropping the low three bits changes a channel by at most 7, as 0xFF becoming 0xF8, so
        // each pixel of the screen has to stay within the limit.
        EXPECT_LE(worst, kCodecLoss);
    }
    // Deletes the data stream, so the frame must have been decoded by now.
    stream->attachVZStream(nullptr);
    stream = nullptr;
    // The detach runs on the capture thread; the thread ends only after it.
    EXPECT_TRUE(cvn::testing::runUntil(
        io, [&] { return deleted.load(); }, std::chrono::seconds(5)));
    // The thread ends first, then it leaves the global place, and only then is it destroyed.
    thread->stopDCT();
    VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
    VZDesktopCaptureThread::destroyInstance(thread);
    VZDesktopCapture::setSourceFactoryForTesting({});
    XCloseDisplay(display);
    EXPECT_TRUE(framed) << "no whole frame within 10 s";
}

}  // namespace desktop_capture_stream_xvfb_test
