#include "cvn_platform_uikit/Graphics.h"

#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using cvn::testing::makePicture;

sciter::image decode(const std::vector<uint8_t>& bytes) {
    return sciter::image::load(aux::slice<unsigned char>{bytes.data(), bytes.size()});
}

struct Collect : sciter::writer {
    std::vector<uint8_t> bytes;
    bool write(aux::slice<unsigned char> data) override {
        bytes.assign(data.start, data.start + data.length);
        return true;
    }
};

struct ScaleInto : sciter::painter {
    explicit ScaleInto(const sciter::image& s) : source(s) {}
    void paint(sciter::graphics& gfx, unsigned width, unsigned height) override {
        drawn = gfx.draw_image(source, 0, 0, width, height);
    }
    const sciter::image& source;
    bool drawn = false;
};

// R, G, B, A of one pixel.
std::vector<int> pixelAt(const sciter::image& img, unsigned x, unsigned y) {
    unsigned w = 0, h = 0;
    img.dimensions(w, h);
    Collect raw;
    img.save(raw, IMAGE_ENCODING_RAW, 0);
    const uint8_t* p = &raw.bytes[(size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool near(const std::vector<int>& got, std::vector<int> want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (std::abs(got[i] - want[i]) > 24) return false;
    return true;
}

TEST(PictureTest, DecodesOnlyPngJpegGifAndWebp) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"/>";
    std::vector<uint8_t> truncated = makePicture("png", 40, 30);
    truncated.resize(40);
    std::vector<Case> cases = {
        {"png", makePicture("png", 40, 30), true},      {"jpeg", makePicture("jpeg", 40, 30), true},
        {"gif", makePicture("gif", 40, 30), true},      {"svg", {svg.begin(), svg.end()}, false},
        {"tiff", {'I', 'I', 42, 0, 8, 0, 0, 0}, false}, {"truncated png", truncated, false},
        {"text", {'h', 'e', 'l', 'l', 'o'}, false},
    };
    if (cvn::testing::canDecodePicture("webp")) cases.push_back({"webp", makePicture("webp", 40, 30), true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sciter::image img = decode(c.bytes);
        ASSERT_EQ(img.is_valid(), c.ok);
        if (!c.ok) continue;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(img.dimensions(w, h));
        EXPECT_EQ(w, 40u);
        EXPECT_EQ(h, 30u);
        EXPECT_TRUE(near(pixelAt(img, 2, 15), {255, 0, 0, 255}));
        EXPECT_TRUE(near(pixelAt(img, 37, 15), {0, 0, 255, 255}));
    }
}

TEST(PictureTest, HugeAnnouncedSizesAreRefusedWhileSmallOnesDecode) {
    for (const char* format : {"png", "jpeg", "gif"}) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(decode(cvn::testing::announcePictureSize(format, 8, 8)).is_valid());
        // 400 megapixels: 1.6 GB of pixels that must never be allocated.
        EXPECT_FALSE(decode(cvn::testing::announcePictureSize(format, 20000, 20000)).is_valid());
        EXPECT_FALSE(decode(cvn::testing::announcePictureSize(format, 10001, 10000)).is_valid());
    }
    // A whole file that would decode to 480 MB of pixels without the limit, and one that is allowed.
    EXPECT_FALSE(decode(cvn::testing::announcePictureSize("gif", 12000, 10000)).is_valid());
    const sciter::image canvas = decode(cvn::testing::announcePictureSize("gif", 2000, 1500));
    unsigned w = 0, h = 0;
    ASSERT_TRUE(canvas.dimensions(w, h));
    EXPECT_EQ(w, 2000u);
    EXPECT_EQ(h, 1500u);
}

TEST(PictureTest, ScaledDrawIntoAnEmptyPictureSurvivesJpegAtFullQuality) {
    const sciter::image source = decode(makePicture("jpeg", 4000, 3000));
    ASSERT_TRUE(source.is_valid());
    sciter::image target = sciter::image::create(1000, 750, false);
    ASSERT_TRUE(target.is_valid());
    bool alpha = true;
    imageGetInfo(target.handle(), nullptr, nullptr, &alpha);
    EXPECT_FALSE(alpha);
    EXPECT_TRUE(near(pixelAt(target, 500, 375), {0, 0, 0, 255}));

    ScaleInto painter(source);
    ASSERT_TRUE(target.paint(&painter));
    EXPECT_TRUE(painter.drawn);
    Collect jpeg;
    ASSERT_TRUE(target.save(jpeg, IMAGE_ENCODING_JPG, 100));
    ASSERT_GE(jpeg.bytes.size(), 3u);
    EXPECT_EQ(jpeg.bytes[0], 0xff);
    EXPECT_EQ(jpeg.bytes[1], 0xd8);

    const sciter::image back = decode(jpeg.bytes);
    unsigned w = 0, h = 0;
    ASSERT_TRUE(back.dimensions(w, h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 750u);
    EXPECT_TRUE(near(pixelAt(back, 100, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelAt(back, 900, 740), {0, 0, 255, 255}));
}

TEST(PictureTest, DrawingClipsToTheTargetAndRefusesAreasOutsideThePicture) {
    const sciter::image source = decode(makePicture("png", 20, 10));
    sciter::image target = sciter::image::create(10, 10, true);
    struct Painter : sciter::painter {
        const sciter::image* source;
        std::vector<bool> results;
        void paint(sciter::graphics& gfx, unsigned, unsigned) override {
            results.push_back(gfx.draw_image(*source, 5, 0, 20, 10));               // half outside: clipped
            results.push_back(gfx.draw_image(*source, 0, 0, 5, 5, 15, 0, 10, 10));  // source area too wide
            results.push_back(gfx.draw_image(*source, 0, 0, 0, 5));                 // empty destination
        }
    } painter;
    painter.source = &source;
    ASSERT_TRUE(target.paint(&painter));
    EXPECT_EQ(painter.results, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(near(pixelAt(target, 2, 5), {0, 0, 0, 0}));  // transparent: never drawn
    EXPECT_TRUE(near(pixelAt(target, 8, 5), {255, 0, 0, 255}));
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {70000u, 5u}}) EXPECT_FALSE(sciter::image::create(w, h, true));
}

TEST(PictureTest, CopiesShareOnePictureThatLivesUntilTheLastGoes) {
    sciter::image first = decode(makePicture("png", 4, 4));
    sciter::image copy = first;
    EXPECT_EQ(copy.handle(), first.handle());
    first.clear();
    unsigned w = 0, h = 0;
    EXPECT_TRUE(copy.dimensions(w, h));  // still alive: the sanitizer sees any use after free
    EXPECT_EQ(w, 4u);
}

}  // namespace

namespace {

TEST(PictureTest, ServedPicturesKeepTheirAddressWhileSomeoneHoldsThem) {
    sciter::image picture = decode(makePicture("png", 6, 4));
    std::string url, again, png;
    ASSERT_EQ(imageServe(picture.handle(), &url), GRAPHIN_OK);
    ASSERT_EQ(imageServe(picture.handle(), &again), GRAPHIN_OK);
    EXPECT_EQ(url, again);
    EXPECT_EQ(url.rfind("this://app/.uikit-picture/", 0), 0u) << url;
    ASSERT_TRUE(imageServedBytes(url, &png));
    const sciter::image back = sciter::image::load({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    EXPECT_TRUE(near(pixelAt(back, 0, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixelAt(back, 5, 3), {0, 0, 255, 255}));
    for (const char* bad : {"this://app/.uikit-picture/999999.png", "this://app/.uikit-picture/x", "other"})
        EXPECT_FALSE(imageServedBytes(bad, &png)) << bad;
    picture.clear();  // the kit's own reference does not keep it
    EXPECT_FALSE(imageServedBytes(url, &png));
}

}  // namespace
