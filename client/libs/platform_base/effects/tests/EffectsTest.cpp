/*
 * Renders a synthetic frame through the background effects and judges the result pixel by pixel
 * against the person mask. The first test keeps one untouched copy of the frame and runs a table
 * of cases on fresh copies. Weight 255 counts as person and weight 0 as background, while the
 * feathered edge between them is left to the second test. The last test writes the generated
 * backgrounds to a temporary directory and loads them back at frame size.
 */
#include "cvn_platform_effects/Effects.h"

#include "cvn_platform_camera_synthetic/SyntheticScene.h"
#include "cvn_platform_effects_exchange/Exchange.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace cvn::effects {
namespace {

constexpr int kW = 640;
constexpr int kH = 360;

// Drops the stride padding by copying row by row, so that luma pixel (x, y) sits at y * width + x
// and frames compare by plain index. The chroma planes are half as large both ways, 320 by 180
// here; the integer halving expects even sizes.
std::vector<uint8_t> tightCopy(const mediakit::I420Buffer& p) {
    std::vector<uint8_t> out(PlanarView::bytes(p.width(), p.height()));
    PlanarView v{out.data(), p.width(), p.height()};
    for (int y = 0; y < p.height(); ++y) std::memcpy(v.y() + y * p.width(), p.DataY() + y * p.StrideY(), p.width());
    for (int y = 0; y < p.height() / 2; ++y) {
        std::memcpy(v.u() + y * (p.width() / 2), p.DataU() + y * p.StrideU(), p.width() / 2);
        std::memcpy(v.v() + y * (p.width() / 2), p.DataV() + y * p.StrideV(), p.width() / 2);
    }
    return out;
}

// A picture whose left half is red and right half blue, taller in aspect than the frames so that covering cuts it.
std::string writeTwoColourPng(const std::filesystem::path& dir) {
    // Three bytes a pixel, as there is no alpha. Covering 640 by 360 scales by 640 / 300, which
    // turns the 200 rows into about 427 and cuts some 67 of them, while the colour edge at x = 150
    // lands on 320, the middle of the frame.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 300, 200);
    guchar* px = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            guchar* p = px + y * stride + x * 3;
            p[0] = x < 150 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 150 ? 0 : 255;
        }
    const std::string path = (dir / "two.png").string();
    EXPECT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
    return path;
}

TEST(EffectsTest, EachEffectChangesThePictureOutsideThePersonOnly) {
    const auto dir = std::filesystem::temp_directory_path() / ("cvn-effects-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string png = writeTwoColourPng(dir);
    std::FILE* junk = std::fopen((dir / "junk.png").c_str(), "wb");
    std::fputs("not a picture", junk);
    std::fclose(junk);

    camera::synthetic::SyntheticScene scene(kW, kH, 0x1234);
    scene.setFace(camera::synthetic::SyntheticScene::Face{320, 150, 120});
    const auto original = tightCopy(*scene.Draw(7));
    // The same centre and size as the face set in the scene, so the mask lies over the drawn face.
    const Region region = PersonRegion::shapeFor(320, 150, 120);
    const auto mask = renderMask(region, kW, kH);

    enum class Outside { Smoothed, LeftRedRightBlue, White, Black, Unchanged };
    struct Case {
        const char* name;
        uint32_t effect;
        std::string path;
        // What apply must return. A picture that cannot be loaded gives false and leaves the frame
        // alone, whereas no effect at all counts as applied.
        bool applied;
        int insideY;  // -1: the original's
        Outside outside;
    };
    const Case cases[] = {
        {"blur", ipc::kEffectBlur, "", true, -1, Outside::Smoothed},
        {"image", ipc::kEffectImage, png, true, -1, Outside::LeftRedRightBlue},
        {"mask_fr", ipc::kEffectMaskFr, "", true, 255, Outside::Black},
        {"mask_bg", ipc::kEffectMaskBg, "", true, 0, Outside::White},
        {"unreadable image", ipc::kEffectImage, (dir / "junk.png").string(), false, -1, Outside::Unchanged},
        {"missing image", ipc::kEffectImage, (dir / "none.png").string(), false, -1, Outside::Unchanged},
        {"none", ipc::kEffectNone, "", true, -1, Outside::Unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = original;
        PlanarView picture{data.data(), kW, kH};
        // A new renderer for each case, so that a picture loaded for an earlier one cannot stand
        // in when a load fails.
        EffectRenderer renderer;
        EXPECT_EQ(renderer.apply(picture, region, c.effect, c.path), c.applied);
        int insideWrong = 0, outsideCount = 0, outsideChanged = 0, outsideWrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const size_t i = size_t(y) * kW + x;
                const int got = data[i];
                if (mask[i] == 255) {
                    const int want = c.insideY < 0 ? original[i] : c.insideY;
                    insideWrong += got != want;
                } else if (mask[i] == 0) {
                    ++outsideCount;
                    outsideChanged += got != original[i];
                    switch (c.outside) {
                        case Outside::LeftRedRightBlue: {
                            // BT.601 luma of pure red and pure blue.
                            const int want = x < kW / 2 - 4 ? 82 : x > kW / 2 + 4 ? 41 : got;
                            // In video range red is 16 + 65.5, about 82, and blue 16 + 25 = 41.
                            // Columns 316 to 324 take the value they got as the wanted one, so the
                            // blended seam passes; elsewhere 3 levels are left for rounding.
                            outsideWrong += std::abs(got - want) > 3;
                            break;
                        }
                        case Outside::White:
                            outsideWrong += got != 255;
                            break;
                        case Outside::Black:
                            outsideWrong += got != 0;
                            break;
                        case Outside::Unchanged:
                            outsideWrong += got != original[i];
                            break;
                        case Outside::Smoothed:
                            break;
                    }
                }
            }
        EXPECT_EQ(insideWrong, 0);
        EXPECT_EQ(outsideWrong, 0);
        // More than 76800 of the 230400 pixels must be background, or the checks above could pass
        // with hardly anything looked at.
        ASSERT_GT(outsideCount, kW * kH / 3);
        if (c.outside == Outside::Smoothed) {
            // Blurring a flat area can give back the same value, so 80 percent is asked for, not
            // all.
            EXPECT_GT(outsideChanged, outsideCount * 8 / 10);
        }
        // Chroma follows the same region: untouched under the person for the picture effects.
        if (c.insideY < 0) {
            const PlanarView before{const_cast<uint8_t*>(original.data()), kW, kH};
            int chromaWrong = 0;
            for (int y = 0; y < kH / 2; ++y)
                for (int x = 0; x < kW / 2; ++x)
                    if (mask[size_t(2 * y) * kW + 2 * x] == 255) {
                        // Chroma sample (160, 75) is judged by the mask at luma (320, 150), index
                        // 96320, and sits at index 24160 of its own plane.
                        const size_t j = size_t(y) * (kW / 2) + x;
                        chromaWrong += picture.u()[j] != before.u()[j] || picture.v()[j] != before.v()[j];
                    }
            EXPECT_EQ(chromaWrong, 0);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(EffectsTest, MaskIsFeatheredNotCut) {
    const Region region = PersonRegion::shapeFor(320, 150, 120);
    const auto mask = renderMask(region, kW, kH);
    // Along a row through the head, from outside to inside, the weight rises through several in-between values.
    const int y = 150;
    int between = 0;
    int last = -1;
    bool monotonic = true;
    for (int x = 0; x <= 320; ++x) {
        const int m = mask[size_t(y) * kW + x];
        between += m > 0 && m < 255;
        monotonic = monotonic && m >= last;
        last = m;
    }
    EXPECT_TRUE(monotonic);
    EXPECT_GE(between, 5);
    // The two ends pin the range: a row of one constant weight would also count as monotonic.
    EXPECT_EQ(mask[size_t(y) * kW + 320], 255);
    EXPECT_EQ(mask[size_t(y) * kW + 0], 0);
}

}  // namespace
}  // namespace cvn::effects

namespace cvn::effects {

TEST(GeneratedBackgroundsTest, EachPictureServesAsABackground) {
    const auto dir = std::filesystem::temp_directory_path() / ("cvn-generated-bg-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(writeGeneratedBackgrounds(dir.string()));
    size_t pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        ++pictures;
        BackgroundImage image;
        // Asked for at 640 by 360, so a luma row is 640 bytes and the last one starts at 359 *
        // 640.
        ASSERT_TRUE(image.prepare(entry.path().string(), 640, 360));
        // A gradient from top to bottom: the first and last rows differ, each row is even.
        const auto& y = image.picture();
        EXPECT_NE(y[0], y[size_t(359) * 640]);
        EXPECT_EQ(y[0], y[639]);
    }
    // Without the count an empty directory would pass, as the loop would check nothing.
    EXPECT_EQ(pictures, 3u);
    EXPECT_FALSE(writeGeneratedBackgrounds((dir / "absent").string()));
    std::filesystem::remove_all(dir);
}

}  // namespace cvn::effects
