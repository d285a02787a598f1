/*
 * Draws synthetic pictures that carry a counter and a mark, sends them through mediakit's
 * conversion, rotation and scaling, and checks that both numbers can still be read from the
 * result. The format test packs an I420 picture into a camera format and converts it back, so the
 * drawn picture serves as its own reference. A conversion reports success with 0 and refused input
 * with a negative value. The last test covers the scene generator itself, above all the face drawn
 * over the scene.
 */
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_mediakit/VideoFrame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using camera::synthetic::SyntheticScene;
using mediakit::I420Buffer;
using mediakit::VideoType;

// Mean absolute luma difference: a conversion that garbles the picture shows far above a few levels.
double lumaDistance(const I420Buffer& a, const I420Buffer& b) {
    // Both pictures must have the same size and not be empty, since only the size of a bounds the
    // loops and divides the sum. Each row is found through its own buffer's stride, as the two may
    // differ.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(int(a.DataY()[y * a.StrideY() + x]) - int(b.DataY()[y * b.StrideY() + x]));
    return sum / (double(a.width()) * a.height());
}

TEST(VideoConversionTest, CameraFormatsToI420) {
    struct Case {
        const char* name;
        VideoType type;
        std::vector<uint8_t> (*pack)(const I420Buffer&);
        double maxDistance;
    };
    // NV12 differs from I420 only in how chroma is stored, so its luma has to come back exactly.
    // JPEG is lossy and gets the widest margin. The lambdas capture nothing and therefore convert
    // to the plain function pointer.
    const Case cases[] = {
        {"YUYV", VideoType::kYUY2, [](const I420Buffer& p) { return SyntheticScene::ToYuyv(p); }, 1.0},
        {"UYVY", VideoType::kUYVY, [](const I420Buffer& p) { return SyntheticScene::ToUyvy(p); }, 1.0},
        {"NV12", VideoType::kNV12, SyntheticScene::ToNv12, 0.0},
        {"MJPEG", VideoType::kMJPEG, [](const I420Buffer& p) { return SyntheticScene::ToMjpeg(p); }, 4.0},
    };
    SyntheticScene scene(320, 240, 0xA5C3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = scene.Draw(1234);
        const std::vector<uint8_t> bytes = c.pack(*picture);
        const auto out = I420Buffer::Create(320, 240);
        ASSERT_EQ(mediakit::ConvertToI420(c.type, bytes.data(), 0, 0, 320, 240, bytes.size(),
                                          mediakit::kVideoRotation_0, out.get()),
                  0);
        EXPECT_EQ(SyntheticScene::ReadCounter(*out), 1234);
        EXPECT_EQ(SyntheticScene::ReadMark(*out), 0xA5C3);
        EXPECT_LE(lumaDistance(*picture, *out), c.maxDistance);
    }
}

TEST(VideoConversionTest, RotationTurnsThePicture) {
    SyntheticScene scene(320, 240, 0x0F0F);
    const auto picture = scene.Draw(77);
    const std::vector<uint8_t> yuyv = SyntheticScene::ToYuyv(*picture);
    // A quarter turn swaps the sides: the 320x240 source needs a 240x320 destination, while the
    // call is still given the size of the source.
    const auto turned = I420Buffer::Create(240, 320);
    ASSERT_EQ(mediakit::ConvertToI420(VideoType::kYUY2, yuyv.data(), 0, 0, 320, 240, yuyv.size(),
                                      mediakit::kVideoRotation_90, turned.get()),
              0);
    EXPECT_EQ(SyntheticScene::ReadCounter(*turned), -1);  // the marks now run down the right edge
    // 90 and 270 degrees add up to a full turn, so the picture stands upright again and its marks
    // can be read.
    const auto back = I420Buffer::Rotate(*turned, mediakit::kVideoRotation_270);
    ASSERT_EQ(back->width(), 320);
    EXPECT_EQ(SyntheticScene::ReadCounter(*back), 77);
    EXPECT_EQ(SyntheticScene::ReadMark(*back), 0x0F0F);
    // Without rotation a turned destination does not fit.
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kYUY2, yuyv.data(), 0, 0, 320, 240, yuyv.size(),
                                      mediakit::kVideoRotation_0, turned.get()),
              0);
}

TEST(VideoConversionTest, BadInputIsRefused) {
    SyntheticScene scene(256, 32, 1);
    const auto picture = scene.Draw(1);
    const std::vector<uint8_t> yuyv = SyntheticScene::ToYuyv(*picture);
    std::vector<uint8_t> jpeg = SyntheticScene::ToMjpeg(*picture);
    const auto out = I420Buffer::Create(256, 32);
    const auto r0 = mediakit::kVideoRotation_0;
    // 256 x 32 pixels at two bytes each make 16384 bytes; a buffer said to hold 16383 must be
    // refused.
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kYUY2, yuyv.data(), 0, 0, 256, 32, yuyv.size() - 1, r0, out.get()), 0);
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kUnknown, yuyv.data(), 0, 0, 256, 32, yuyv.size(), r0, out.get()), 0);
    // A JPEG of another size than the camera announced.
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kMJPEG, jpeg.data(), 0, 0, 128, 32, jpeg.size(), r0, out.get()), 0);
    // Garbage and a truncated JPEG.
    const std::vector<uint8_t> garbage(4000, 0x5A);
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kMJPEG, garbage.data(), 0, 0, 256, 32, garbage.size(), r0, out.get()),
              0);
    // Only the length is cut, to 20 bytes, so the data starts as a real JPEG but stops before any
    // image data.
    EXPECT_LT(mediakit::ConvertToI420(VideoType::kMJPEG, jpeg.data(), 0, 0, 256, 32, 20, r0, out.get()), 0);
}

TEST(VideoConversionTest, BufferSizes) {
    struct Case {
        VideoType type;
        int w, h;
        size_t size;
    };
    // I420 rounds odd chroma sides up: 3x3 takes 9 luma bytes plus two planes of 2x2, 17 in all.
    // MJPEG gives 0 because the size of compressed data does not follow from the dimensions, and a
    // zero side gives 0 too.
    const Case cases[] = {{VideoType::kI420, 640, 480, 460800}, {VideoType::kI420, 3, 3, 17},
                          {VideoType::kYUY2, 640, 480, 614400}, {VideoType::kNV12, 1280, 720, 1382400},
                          {VideoType::kRGB24, 2, 2, 12},        {VideoType::kARGB, 2, 2, 16},
                          {VideoType::kMJPEG, 640, 480, 0},     {VideoType::kI420, 0, 480, 0}};
    for (const Case& c : cases) EXPECT_EQ(mediakit::CalcBufferSize(c.type, c.w, c.h), c.size) << int(c.type);
}

TEST(VideoConversionTest, ScaleKeepsTheMarks) {
    SyntheticScene scene(640, 360, 0x1234);
    const auto picture = scene.Draw(9);
    const auto half = I420Buffer::Create(320, 180);
    // Halving and enlarging again loses fine detail for good, so this passes only while the marks
    // are coarse enough to outlive a 2:1 reduction.
    half->ScaleFrom(*picture);
    const auto up = I420Buffer::Create(640, 360);
    up->ScaleFrom(*half);
    EXPECT_EQ(SyntheticScene::ReadCounter(*up), 9);
    EXPECT_EQ(SyntheticScene::ReadMark(*up), 0x1234);
}

}  // namespace

namespace {

int lumaAt(const I420Buffer& p, int x, int y) { return p.DataY()[y * p.StrideY() + x]; }

}  // namespace

TEST(SyntheticSceneTest, ADrawnFaceShowsWhereItWasPlacedAndCutsOffAtTheEdges) {
    SyntheticScene scene(640, 360, 0x1234);
    const auto bare = scene.Draw(5);
    struct Case {
        const char* name;
        SyntheticScene::Face face;
    };
    // A face is given by its centre and its size. The later rows reach past the borders or miss
    // the picture altogether, so drawing has to clip.
    const Case cases[] = {
        {"centred", {320, 200, 180}},
        {"past the right edge", {620, 200, 160}},
        {"far outside", {-5000, 90000, 400}},
        {"larger than the picture", {320, 180, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.setFace(c.face);
        const auto picture = scene.Draw(5);
        // The marks must stay readable even under the face of size 2000, which is larger than the
        // whole picture.
        EXPECT_EQ(SyntheticScene::ReadCounter(*picture), 5);
        EXPECT_EQ(SyntheticScene::ReadMark(*picture), 0x1234);
    }
    scene.setFace(SyntheticScene::Face{320, 200, 180});
    const auto face = scene.Draw(5);
    // The cheek is light skin, the eyes and the mouth dark, the scene far from the face untouched.
    EXPECT_EQ(lumaAt(*face, 320 - 45, 200 + 20), 200);
    // Chroma planes have half the resolution each way, so the face's centre at (320, 200) is found
    // at (160, 100).
    EXPECT_EQ(face->DataU()[(200 / 2) * face->StrideU() + 160], 110);
    EXPECT_EQ(face->DataV()[(200 / 2) * face->StrideV() + 160], 150);
    EXPECT_EQ(lumaAt(*face, 320 - 32, 200 - 18), 30);
    EXPECT_EQ(lumaAt(*face, 320 + 32, 200 - 18), 30);
    EXPECT_EQ(lumaAt(*face, 320, 200 + 45), 60);
    EXPECT_LE(std::abs(lumaAt(*face, 600, 340) - lumaAt(*bare, 600, 340)), 8);  // sensor noise only
    // A face stays in force for later draws until it is replaced; nullopt takes it away, and the
    // cheek's position shows the scene again.
    scene.setFace(std::nullopt);
    const auto again = scene.Draw(5);
    EXPECT_NE(lumaAt(*again, 320 - 45, 200 + 20), 200);
}
