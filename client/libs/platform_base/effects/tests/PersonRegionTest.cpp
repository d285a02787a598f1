#include "cvn_platform_effects/PersonRegion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cvn::effects {
namespace {

using namespace std::chrono_literals;
using Clock = PersonRegion::Clock;

constexpr int kRegionW = 1280;
constexpr int kRegionH = 720;
constexpr auto kFrame = 33ms;

FaceBox faceAt(int cx, int cy, int size) { return {cx - size / 3, cy - size / 2, size * 2 / 3, size}; }

// Runs frames of 33 ms with a search every fifth frame; returns the largest step of the face centre between frames.
double feed(PersonRegion& r, Clock::time_point& t, int frames, const std::optional<FaceBox>& face) {
    double largest = 0;
    for (int i = 0; i < frames; ++i) {
        const double x = r.faceX(), y = r.faceY();
        t += kFrame;
        if (i % 5 == 0) {
            r.update(t, face);
        } else {
            r.advance(t);
        }
        largest = std::max(largest, std::hypot(r.faceX() - x, r.faceY() - y));
    }
    return largest;
}

TEST(PersonRegionTest, FollowsAMovingFaceWithoutJumps) {
    PersonRegion r(kRegionW, kRegionH);
    Clock::time_point t{};
    // The face appears far from the default place, then walks across the picture.
    double largest = feed(r, t, 30, faceAt(300, 300, 200));
    EXPECT_NEAR(r.faceX(), 300, 3);
    EXPECT_NEAR(r.faceY(), 300, 3);
    EXPECT_NEAR(r.faceSize(), 200, 3);
    for (int x = 300; x <= 900; x += 20) largest = std::max(largest, feed(r, t, 1, faceAt(x, 300, 200)));
    largest = std::max(largest, feed(r, t, 30, faceAt(900, 300, 200)));
    EXPECT_NEAR(r.faceX(), 900, 3);
    // The first placement moves 340 px; no single frame takes a third of it.
    EXPECT_LT(largest, 110);
    EXPECT_GT(largest, 0);
}

TEST(PersonRegionTest, HoldsOneSecondThenEasesBackToTheSeatedDefault) {
    PersonRegion r(kRegionW, kRegionH);
    Clock::time_point t{};
    const PersonRegion fresh(kRegionW, kRegionH);
    feed(r, t, 40, faceAt(250, 250, 180));
    const double heldX = r.faceX();
    ASSERT_NEAR(heldX, 250, 3);
    struct Case {
        std::chrono::milliseconds after;
        bool held;
        bool atDefault;
    };
    // Times since the face was last seen.
    const Case cases[] = {{500ms, true, false}, {990ms, true, false}, {1300ms, false, false}, {4000ms, false, true}};
    t += kFrame;
    r.update(t, faceAt(250, 250, 180));  // the last sighting
    const auto lost = t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        while (t < lost + c.after) feed(r, t, 1, std::nullopt);
        EXPECT_EQ(std::abs(r.faceX() - heldX) < 0.5, c.held);
        const bool atDefault = std::abs(r.faceX() - fresh.faceX()) < 3 && std::abs(r.faceY() - fresh.faceY()) < 3 &&
                               std::abs(r.faceSize() - fresh.faceSize()) < 3;
        EXPECT_EQ(atDefault, c.atDefault);
    }
    // Frames slower than the searches do not lose the face: only a search that misses does.
    PersonRegion slow(kRegionW, kRegionH);
    Clock::time_point ts{};
    feed(slow, ts, 40, faceAt(250, 250, 180));
    slow.update(ts += kFrame, faceAt(250, 250, 180));
    for (int i = 0; i < 4; ++i) slow.advance(ts += 700ms);
    EXPECT_NEAR(slow.faceX(), 250, 1);
    slow.update(ts += 700ms, std::nullopt);
    slow.advance(ts += 2s);
    EXPECT_GT(slow.faceX(), 500);

    // Easing is gradual too.
    PersonRegion again(kRegionW, kRegionH);
    Clock::time_point t2{};
    feed(again, t2, 40, faceAt(250, 250, 180));
    feed(again, t2, 31, std::nullopt);
    EXPECT_LT(feed(again, t2, 60, std::nullopt), 60);
}

TEST(PersonRegionTest, ShapeCoversTheFaceAndShouldersBelowIt) {
    const Region r = PersonRegion::shapeFor(640, 300, 200);
    auto inside = [](const Ellipse& e, double x, double y) {
        return std::pow((x - e.cx) / e.rx, 2) + std::pow((y - e.cy) / e.ry, 2) <= 1;
    };
    // The face box's corners, the chin, and a point at each shoulder.
    for (auto [x, y] : {std::pair{575.0, 205.0}, {705.0, 205.0}, {575.0, 395.0}, {705.0, 395.0}})
        EXPECT_TRUE(inside(r.head, x, y) || inside(r.shoulders, x, y)) << x << "," << y;
    EXPECT_TRUE(inside(r.shoulders, 400, 700));
    EXPECT_TRUE(inside(r.shoulders, 880, 700));
    EXPECT_FALSE(inside(r.head, 640, 60) || inside(r.shoulders, 640, 60));  // well above the head
    EXPECT_FALSE(inside(r.head, 100, 300) || inside(r.shoulders, 100, 300));
}

}  // namespace
}  // namespace cvn::effects
