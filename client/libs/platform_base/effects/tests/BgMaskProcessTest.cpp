/*
 * Runs the add-on as a child process and plays the client's part over its shared memory. BgMask
 * starts the program, hands it frames and copies the results back; the mask effect makes the
 * otherwise hidden person region visible, and headOf() measures it. The tests cover the segments'
 * access rights, leftover segments at start, following a drawn face, and blur around a person.
 * ready() has to succeed before the segments are opened, because the add-on prints its line only
 * once they exist.
 */
#include "cvn_platform_camera_synthetic/SyntheticScene.h"
#include "cvn_platform_effects_exchange/Exchange.h"
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace {

namespace bip = boost::interprocess;
using namespace std::chrono_literals;
using camera::synthetic::SyntheticScene;

// The process id separates test runs going on at the same time, the counter the tests within one
// run.
std::string uniqueName() {
    static int n = 0;
    return "cvn-bgmask-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds bound) {
    return cvn::testing::eventually([&] { return cvn::testing::readFile(path).find(text) != std::string::npos; }, bound,
                                    10ms);
}

// The stand-in run as the client runs it, driven over its segments the way the client's exchange does.
class BgMask {
public:
    explicit BgMask(std::string name, std::vector<std::string> extra = {"--create"})
        : m_name(std::move(name)), m_out(cvn::testing::tempPath("bg_mask-out")) {
        std::vector<std::string> argv{CVN_BG_MASK, "--shm_name=" + m_name};
        argv.insert(argv.end(), extra.begin(), extra.end());
        m_started = m_child.start(argv, m_out);
    }
    // Drops this side's mapping first. SIGTERM lets the add-on leave its loop and remove its
    // segments itself.
    ~BgMask() {
        m_segment.reset();
        m_child.stop(SIGTERM);
        std::remove(m_out.c_str());
    }

    bool ready() { return m_started && waitForText(m_out, "ready\n", 20s); }
    // For runs that are expected to refuse: waits for the child to end by itself.
    int exitStatus() { return m_child.wait(20s); }
    std::string output() { return cvn::testing::readFile(m_out); }

    uint32_t version() {
        // Opened read-only and just for this call; 0 stands for a missing version object.
        ipc::ManagedSegment info(bip::open_read_only, (m_name + ipc::kInfoSuffix).c_str());
        auto found = info.find<ipc::IPCInformation>(ipc::kVersionObject);
        return found.first ? found.first->version : 0;
    }

    // Mapped at the first call and kept, so the reference holds until the destructor.
    ipc::ExchangeBuffer& buffer() {
        if (!m_segment) {
            m_segment = std::make_unique<ipc::ManagedSegment>(bip::open_only, (m_name + ipc::kExchangeSuffix).c_str());
            m_buffer = m_segment->find<ipc::ExchangeBuffer>(ipc::kExchangeObject).first;
        }
        return *m_buffer;
    }

    void setEffect(uint32_t effect) {
        auto& b = buffer();
        b.effect = effect;
        b.bg_url[0] = 0;
        // Release order makes the effect visible before the flag. The add-on looks at it only when
        // it takes a frame, so the change shows from the next exchange on.
        std::atomic_ref<uint8_t>(b.effect_updated).store(1, std::memory_order_release);
    }

    // One frame there and back; false when no result came within the bound.
    bool exchange(std::vector<uint8_t>& picture, int width, int height) {
        auto& b = buffer();
        // Size and pixels have to be in place before frame_filled is raised, as the add-on may
        // start at once. The picture must hold width * height * 3 / 2 bytes and fit the frame
        // area.
        b.original_width = uint32_t(width);
        b.original_height = uint32_t(height);
        std::memcpy(b.frame.data, picture.data(), picture.size());
        std::atomic_ref<uint8_t>(b.frame_filled).store(1, std::memory_order_release);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::atomic_ref<uint8_t>(b.result_filled).load(std::memory_order_acquire) != 1) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        // Cleared here, or the next call would take this old result for its own.
        std::atomic_ref<uint8_t>(b.result_filled).store(0, std::memory_order_relaxed);
        std::memcpy(picture.data(), b.frame.data, picture.size());
        return true;
    }

private:
    std::string m_name;
    std::string m_out;
    cvn::testing::ChildProcess m_child;
    bool m_started = false;
    std::unique_ptr<ipc::ManagedSegment> m_segment;
    ipc::ExchangeBuffer* m_buffer = nullptr;
};

// Copies row by row because the buffer's strides may be wider than its rows, while the exchange
// expects planes without gaps. Width and height must be even.
std::vector<uint8_t> tight(const mediakit::I420Buffer& p) {
    const int w = p.width(), h = p.height();
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * w], p.DataY() + y * p.StrideY(), w);
    uint8_t* u = out.data() + size_t(w) * h;
    uint8_t* v = u + size_t(w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y) {
        std::memcpy(u + y * (w / 2), p.DataU() + y * p.StrideU(), w / 2);
        std::memcpy(v + y * (w / 2), p.DataV() + y * p.StrideV(), w / 2);
    }
    return out;
}

// The person region the stand-in returns as "mask_fr": the centre of the white area above the shoulders.
struct HeadSpot {
    double x = 0;
    double top = 0;
};
// Rows are read from the top, so top is fixed by the first white row, and only the 60 rows from
// there count towards x; that keeps the wide shoulders out of the mean. A mask without white gives
// x = -1 and top = h.
HeadSpot headOf(const std::vector<uint8_t>& mask, int w, int h) {
    double sum = 0, count = 0;
    int top = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask[size_t(y) * w + x] > 128) {
                top = std::min(top, y);
                if (y < top + 60) {
                    sum += x;
                    ++count;
                }
            }
    return {count > 0 ? sum / count : -1, double(top)};
}

constexpr int kW = 1280;
constexpr int kH = 720;

TEST(BgMaskProcessTest, CreatesOwnerOnlySegmentsWithTheProtocolVersion) {
    const std::string name = uniqueName();
    BgMask addon(name);
    ASSERT_TRUE(addon.ready()) << addon.output();
    EXPECT_EQ(addon.version(), ipc::kProtocolVersion);
    for (const char* suffix : {ipc::kInfoSuffix, ipc::kExchangeSuffix}) {
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm/" + name + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << suffix;
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    // A frame too large for the area comes back unchanged.
    std::vector<uint8_t> small(size_t(64) * 64 * 3 / 2, 77);
    addon.setEffect(ipc::kEffectMaskFr);
    auto& b = addon.buffer();
    // Driven by hand, since exchange() would need a real picture of the claimed size, 25,165,824
    // bytes. Only the start of the area is filled and compared.
    b.original_width = 4096;
    b.original_height = 4096;
    std::memset(b.frame.data, 77, 1024);
    std::atomic_ref<uint8_t>(b.frame_filled).store(1, std::memory_order_release);
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::atomic_ref<uint8_t>(b.result_filled).load() != 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // The wait above also ends on time-out, so the flag itself is checked.
    EXPECT_EQ(std::atomic_ref<uint8_t>(b.result_filled).load(), 1);
    EXPECT_EQ(b.frame.data[0], 77);
    std::atomic_ref<uint8_t>(b.result_filled).store(0);
    // A fitting one gets the effect.
    EXPECT_TRUE(addon.exchange(small, 64, 64));
    // The effect was taken up with the oversized frame and still holds. The corner lies outside
    // the region, so its 77 is replaced by the weight 0.
    EXPECT_NE(small[0], 77);
}

TEST(BgMaskProcessTest, ExistingSegmentsDecideWhetherItStarts) {
    struct Case {
        const char* name;
        bool create;
        bool otherOwner;
        bool ready;
    };
    const Case cases[] = {
        {"stale own segment removed with --create", true, false, true},
        {"own segment kept without --create", false, false, false},
        {"another user's segment", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0) continue;  // only root can hand a file to another user
        const std::string name = uniqueName();
        // A plain file here is enough, because the add-on finds existing segments by calling stat
        // on this path.
        const std::string stale = "/dev/shm/" + name + ipc::kInfoSuffix;
        { std::ofstream(stale) << "stale"; }
        if (c.otherOwner) {
            ASSERT_EQ(::chown(stale.c_str(), 65534, 65534), 0);
        }
        {
            // The inner scope ends the add-on before the leftover file is unlinked.
            BgMask addon(name, c.create ? std::vector<std::string>{"--create"} : std::vector<std::string>{});
            if (c.ready) {
                EXPECT_TRUE(addon.ready()) << addon.output();
            } else {
                // 1 is the status for a failed open(); bad arguments would give 2.
                EXPECT_EQ(addon.exitStatus(), 1);
                EXPECT_EQ(addon.output().find("ready"), std::string::npos);
                EXPECT_EQ(cvn::testing::readFile(stale), "stale");  // someone else's file is left alone
            }
        }
        ::unlink(stale.c_str());
    }
}

TEST(BgMaskProcessTest, RegionFollowsTheDrawnFaceWithoutJumps) {
    BgMask addon(uniqueName());
    ASSERT_TRUE(addon.ready()) << addon.output();
    addon.setEffect(ipc::kEffectMaskFr);
    SyntheticScene scene(kW, kH, 0x5a5a);
    // No face at first; then one left of the default place, which moves right by 16 px a frame.
    int faceX = 420;
    HeadSpot previous{};
    double largestStep = 0;
    for (int frame = 0; frame < 85; ++frame) {
        // From 420 to 820 takes 25 frames, 40 to 64, which leaves 20 more for the shape to settle.
        if (frame >= 40 && faceX < 820) faceX += 16;
        if (frame < 10) {
            scene.setFace(std::nullopt);
        } else {
            scene.setFace(SyntheticScene::Face{faceX, 300, 200});
        }
        auto picture = tight(*scene.Draw(uint32_t(frame)));
        ASSERT_TRUE(addon.exchange(picture, kW, kH));
        const HeadSpot head = headOf(picture, kW, kH);
        // The first frame has no predecessor. A shape that goes 0.3 of the way per frame moves 0.3
        // * 220 = 66 pixels at first, which is under the limit of 75 below.
        if (frame > 0) largestStep = std::max(largestStep, std::abs(head.x - previous.x));
        previous = head;
        // The searches at frames 0 and 5 have found nothing by now, so the head is still at the
        // default centre, x = 640.
        if (frame == 9) {
            EXPECT_NEAR(head.x, kW / 2, 2) << "no face found in the bare scene";
        }
        // The face appears at frame 10, itself a search frame, so the shape has had 30 steps
        // towards it.
        if (frame == 39) {
            EXPECT_NEAR(head.x, 420, 25) << "settled on the still face";
        }
    }
    EXPECT_NEAR(previous.x, 820, 25) << "followed the face";
    // The head reaches above the face's top (hair), not far above.
    EXPECT_LT(previous.top, 300 - 100);
    // For exactly the drawn face, the head's top would be 300 - 16 - 156 = 128, between the two
    // limits of 80 and 200.
    EXPECT_GT(previous.top, 300 - 100 - 120);
    // The largest step is the first move from the default place, 220 px away: the shape never leaps.
    EXPECT_LT(largestStep, 75);
}

TEST(BgMaskProcessTest, BlurLeavesTheFoundPersonSharp) {
    BgMask addon(uniqueName());
    ASSERT_TRUE(addon.ready()) << addon.output();
    SyntheticScene scene(kW, kH, 0x5a5a);
    scene.setFace(SyntheticScene::Face{400, 300, 200});
    addon.setEffect(ipc::kEffectMaskFr);
    // Gives the region time to reach the face: with 0.7 of the distance left after each step,
    // hardly anything remains after 25.
    for (int frame = 0; frame < 25; ++frame) {
        auto picture = tight(*scene.Draw(uint32_t(frame)));
        ASSERT_TRUE(addon.exchange(picture, kW, kH));
    }
    // Changing the effect doesn't reset the region, so the blur starts with the settled shape.
    addon.setEffect(ipc::kEffectBlur);
    const auto original = tight(*scene.Draw(25));
    auto blurred = original;
    ASSERT_TRUE(addon.exchange(blurred, kW, kH));
    // The share of brightness samples that differ in a rectangle; chroma isn't compared.
    auto changed = [&](int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += blurred[size_t(y) * kW + x] != original[size_t(y) * kW + x];
        return double(n) / (w * h);
    };
    // Exactly zero can be asked for, because the blend returns a pixel of weight 255 unchanged and
    // this block lies well inside the head ellipse.
    EXPECT_EQ(changed(400 - 60, 300 - 80, 120, 160), 0.0) << "the face";
    // Not all pixels need differ: where the scene is flat, blurring can give the same value again.
    EXPECT_GT(changed(1000, 100, 200, 200), 0.8) << "the background right of the person";
    EXPECT_GT(changed(20, 60, 150, 100), 0.8) << "the background top left";
}

}  // namespace
