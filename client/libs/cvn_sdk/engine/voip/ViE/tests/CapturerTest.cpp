#include "cvn_vie/Capturer.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace capturer_test {

using namespace std::chrono_literals;
using vz::ViE::Capturer;
using vz::ViE::Size;

// Records what the capturer hands over; can hold the queue thread inside OnFrame to play a busy encoder.
class Owner final : public Capturer::Owner {
public:
    void onSourceFrameCaptured(const Size& source, const Size& output) override {
        std::lock_guard lock(m_mutex);
        reports.emplace_back(source, output);
    }
    void OnFrame(const mediakit::VideoFrame& frame) override {
        std::unique_lock lock(m_mutex);
        delivered.push_back({frame.timestamp_us, Size(uint32_t(frame.width()), uint32_t(frame.height()))});
        m_changed.notify_all();
        m_changed.wait_for(lock, 5s, [this] { return !hold; });
    }
    // Waits (bounded) until n pictures were delivered.
    bool waitDelivered(size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return delivered.size() >= n; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        hold = false;
        m_changed.notify_all();
    }
    std::vector<std::pair<int64_t, Size>> deliveredCopy() {
        std::lock_guard lock(m_mutex);
        return delivered;
    }
    std::vector<std::pair<Size, Size>> reportsCopy() {
        std::lock_guard lock(m_mutex);
        return reports;
    }

    bool hold = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<int64_t, Size>> delivered;
    std::vector<std::pair<Size, Size>> reports;
};

mediakit::VideoFrame picture(int width, int height, int64_t timeUs) {
    mediakit::VideoFrame frame;
    frame.buffer = mediakit::I420Buffer::Create(width, height);
    frame.timestamp_us = timeUs;
    return frame;
}

TEST(CapturerTest, ScaleFactors) {
    struct Case {
        float factor;
        int w, h;
        Size queued, reported;
    };
    const Case cases[] = {{0.5f, 1280, 720, Size(640, 360), Size(640, 360)},
                          {0.75f, 1278, 718, Size(958, 538), Size(958, 538)},
                          {1.0f, 1280, 720, Size(1280, 720), Size(0, 0)}};
    for (const Case& c : cases) {
        Owner owner;
        Capturer capturer(&owner);
        capturer.setScaleFactor(c.factor);
        capturer.start();
        capturer.OnFrame(picture(c.w, c.h, 1000));
        ASSERT_TRUE(owner.waitDelivered(1));
        capturer.stop();
        EXPECT_EQ(owner.deliveredCopy()[0].second, c.queued) << c.factor;
        ASSERT_EQ(owner.reportsCopy().size(), 1u);
        EXPECT_EQ(owner.reportsCopy()[0].first, Size(uint32_t(c.w), uint32_t(c.h)));
        EXPECT_EQ(owner.reportsCopy()[0].second, c.reported) << c.factor;
    }
}

TEST(CapturerTest, BusyEncoderKeepsTheTwoNewest) {
    Owner owner;
    owner.hold = true;
    Capturer capturer(&owner);
    capturer.start();
    capturer.OnFrame(picture(64, 64, 1));
    ASSERT_TRUE(owner.waitDelivered(1));  // the queue thread is now busy with it
    for (int64_t t : {2, 3, 4}) capturer.OnFrame(picture(64, 64, t));
    EXPECT_EQ(capturer.queued(), 2u);
    owner.release();
    ASSERT_TRUE(owner.waitDelivered(3));
    capturer.stop();
    const auto delivered = owner.deliveredCopy();
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[1].first, 3);
    EXPECT_EQ(delivered[2].first, 4);
    EXPECT_EQ(owner.reportsCopy().size(), 4u);  // every queued picture is counted, the pushed-out one too
}

TEST(CapturerTest, StaleAndStoppedPicturesAreDropped) {
    Owner owner;
    Capturer capturer(&owner);
    capturer.stop();  // never started: nothing happens
    capturer.OnFrame(picture(32, 32, 5));
    EXPECT_EQ(capturer.queued(), 0u);
    capturer.start();
    EXPECT_THROW(capturer.start(), vz::VoIPException);
    capturer.OnFrame(picture(32, 32, 10));
    capturer.OnFrame(picture(32, 32, 10));  // same capture time
    capturer.OnFrame(picture(32, 32, 9));
    ASSERT_TRUE(owner.waitDelivered(1));
    capturer.stop();
    EXPECT_EQ(owner.deliveredCopy().size(), 1u);
    EXPECT_EQ(owner.reportsCopy().size(), 1u);
    // Restarted, pictures must still be newer than the last one queued before the stop.
    capturer.start();
    capturer.OnFrame(picture(32, 32, 10));
    capturer.OnFrame(picture(32, 32, 11));
    ASSERT_TRUE(owner.waitDelivered(2));
    capturer.stop();
    EXPECT_EQ(owner.deliveredCopy().back().first, 11);
}

// A restarted capture (here at another size) hands over only its own pictures, none that the stop left queued.
TEST(CapturerTest, ARestartHandsOverNoPictureLeftFromTheCaptureBefore) {
    Owner owner;
    owner.hold = true;
    Capturer capturer(&owner);
    capturer.start();
    capturer.OnFrame(picture(1280, 720, 1));
    ASSERT_TRUE(owner.waitDelivered(1));  // held inside the owner, so that the next ones stay queued
    int64_t time = 2;
    for (; time <= 3; ++time) capturer.OnFrame(picture(1280, 720, time));
    ASSERT_EQ(capturer.queued(), 2u);
    std::thread stopping([&] { capturer.stop(); });
    // A picture that is not reported any more tells that the stop has begun; the queue thread is still held.
    for (int round = 0; round < 5000; ++round) {
        const size_t before = owner.reportsCopy().size();
        capturer.OnFrame(picture(1280, 720, time++));
        if (owner.reportsCopy().size() == before) break;
        std::this_thread::sleep_for(1ms);
    }
    owner.release();
    stopping.join();
    ASSERT_EQ(capturer.queued(), 2u) << "the stop keeps what was queued";

    capturer.start();
    capturer.OnFrame(picture(640, 480, time + 100));
    ASSERT_TRUE(owner.waitDelivered(2));
    capturer.stop();
    const auto delivered = owner.deliveredCopy();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1], std::make_pair(time + 100, Size(640, 480)));
}

TEST(CapturerTest, StopRightAfterStartEnds) {
    for (int i = 0; i < 50; ++i) {
        Owner owner;
        Capturer capturer(&owner);
        capturer.start();
        capturer.stop();
    }
}

}  // namespace capturer_test
