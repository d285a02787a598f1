/*
 * Checks how DeviceInfoLinux turns camera descriptions into numbered modes, shortened names and a
 * best match for a request. Tests that need a camera plug it into a shared scripted system, build
 * the info object on that system and call Init, which fixes the modes later queries answer from.
 * The device count follows the live system instead, so a camera plugged after Init is counted but
 * has no modes.
 */
#include "cvn_platform_camera_synthetic/SyntheticCameras.h"

#include "cvn_platform_camera/DeviceInfoLinux.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using camera::CameraDescription;
using camera::CameraFormat;
using camera::DeviceInfoLinux;
using camera::PixelFormat;
using camera::synthetic::SyntheticCameraSystem;
using mediakit::VideoCaptureCapability;
using mediakit::VideoType;

constexpr uint32_t fcc(PixelFormat f) { return uint32_t(f); }
constexpr uint32_t kGrey = 0x59455247;  // 'GREY': no kit type

std::vector<VideoCaptureCapability> modes(DeviceInfoLinux& info, const char* id) {
    std::vector<VideoCaptureCapability> out;
    for (int32_t i = 0; i < info.NumberOfCapabilities(id); ++i) {
        VideoCaptureCapability c;
        // EXPECT, because gtest's ASSERT macros return without a value and so cannot be used in a
        // function that returns one.
        EXPECT_EQ(info.GetCapability(id, uint32_t(i), c), 0);
        out.push_back(c);
    }
    return out;
}

VideoCaptureCapability cap(int w, int h, int fps, VideoType t) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.maxFPS = fps;
    c.videoType = t;
    return c;
}

TEST(DeviceInfoLinuxTest, FormatsClassifiedAsDelivered) {
    struct Case {
        uint32_t fourcc;
        VideoType type;
    };
    const Case cases[] = {{fcc(PixelFormat::kYUYV), VideoType::kYUY2},
                          {fcc(PixelFormat::kUYVY), VideoType::kUYVY},
                          {fcc(PixelFormat::kNV12), VideoType::kNV12},
                          {fcc(PixelFormat::kMJPG), VideoType::kMJPEG},
                          {kGrey, VideoType::kUnknown}};
    for (const Case& c : cases) EXPECT_EQ(camera::classifyPixelFormat(c.fourcc), c.type) << c.fourcc;
}

TEST(DeviceInfoLinuxTest, ModesReadOnceByInit) {
    auto system = std::make_shared<SyntheticCameraSystem>();
    // A camera whose single format has no kit type still lists it, as kUnknown; the next two
    // cameras show such formats being left out when there is more than one.
    system->plug(CameraDescription{"one-unknown", "Grey", {CameraFormat{kGrey, 640, 480, {30.0}}}});
    system->plug(CameraDescription{
        "two-unknown", "Grey2", {CameraFormat{kGrey, 640, 480, {30.0}}, CameraFormat{kGrey, 320, 240, {30.0}}}});
    system->plug(CameraDescription{
        "rates",
        "Rates",
        {CameraFormat{fcc(PixelFormat::kYUYV), 640, 480, {30.0, 15.0, 29.97}}, CameraFormat{kGrey, 320, 240, {30.0}}}});
    DeviceInfoLinux info(system);
    ASSERT_EQ(info.Init(), 0);
    EXPECT_EQ(modes(info, "one-unknown"), std::vector{cap(640, 480, 30, VideoType::kUnknown)});
    EXPECT_TRUE(modes(info, "two-unknown").empty());
    // Modes keep the order of the rates, and a fractional rate is cut, not rounded: 29.97 becomes
    // 29. The grey format adds nothing here.
    EXPECT_EQ(modes(info, "rates"),
              (std::vector{cap(640, 480, 30, VideoType::kYUY2), cap(640, 480, 15, VideoType::kYUY2),
                           cap(640, 480, 29, VideoType::kYUY2)}));
    VideoCaptureCapability c;
    // The modes are numbered 0 to 2, so 3 is the first index past the end.
    EXPECT_EQ(info.GetCapability("rates", 3, c), -1);
    EXPECT_EQ(info.GetCapability("nobody", 0, c), -1);
    // An unknown camera counts as having zero modes, not as an error, which lets the loop in
    // modes() end at once.
    EXPECT_EQ(info.NumberOfCapabilities("nobody"), 0);

    // Plugged later: listed, but without modes until a new object is made.
    system->plug(SyntheticCameraSystem::standard("late", "Late", {fcc(PixelFormat::kMJPG)}));
    EXPECT_EQ(info.NumberOfDevices(), 4u);
    EXPECT_EQ(info.NumberOfCapabilities("late"), 0);
    DeviceInfoLinux fresh(system);
    fresh.Init();
    // One fourcc at two sizes and two rates makes four modes.
    EXPECT_EQ(fresh.NumberOfCapabilities("late"), 4);
}

TEST(DeviceInfoLinuxTest, NamesCutToTheirBuffers) {
    auto system = std::make_shared<SyntheticCameraSystem>();
    const std::string longId(1024, 'i');
    system->plug(CameraDescription{longId, "A camera with a long name", {}});
    DeviceInfoLinux info(system);
    info.Init();
    char name[8];
    char id[1024];
    // Filled beforehand so that the check below proves the call empties it.
    char product[4] = {'x', 'x', 'x', 0};
    // The id length passed is one less than the array, so 1022 characters and the terminator fit
    // from an id of 1024. The name keeps seven characters in its eight bytes.
    ASSERT_EQ(info.GetDeviceName(0, name, sizeof name, id, 1023, product, sizeof product), 0);
    EXPECT_STREQ(name, "A camer");
    EXPECT_EQ(std::string(id), std::string(1022, 'i'));
    EXPECT_EQ(product[0], '\0');
    EXPECT_EQ(info.GetDeviceName(1, name, sizeof name, id, 1023, nullptr, 0), -1);  // unplugged meanwhile
    // Starts at a value other than the expected one, so the result must have been written by the
    // call.
    mediakit::VideoRotation rotation = mediakit::kVideoRotation_90;
    info.GetOrientation("Front Camera", rotation);
    EXPECT_EQ(rotation, mediakit::kVideoRotation_0);
    EXPECT_EQ(info.DisplayCaptureSettingsDialogBox("", "", nullptr, 0, 0), -1);
}

TEST(DeviceInfoLinuxTest, BestMatchTable) {
    struct Case {
        const char* name;
        std::vector<CameraFormat> formats;
        VideoCaptureCapability requested;
        // The formats in this table have one rate each, so a mode's index equals its format's
        // place in the list; -1 means no match.
        int32_t index;
    };
    const uint32_t yuyv = fcc(PixelFormat::kYUYV);
    const uint32_t mjpg = fcc(PixelFormat::kMJPG);
    const Case cases[] = {
        {"exact size and rate",
         {{yuyv, 1280, 720, {30}}, {yuyv, 640, 480, {15}}, {yuyv, 640, 480, {30}}},
         cap(640, 480, 30, VideoType::kUnknown),
         2},
        {"nearest larger",
         {{yuyv, 1280, 720, {30}}, {yuyv, 1920, 1080, {30}}},
         cap(640, 480, 30, VideoType::kUnknown),
         0},
        {"only a smaller one", {{yuyv, 320, 240, {30}}}, cap(640, 480, 30, VideoType::kUnknown), 0},
        {"4K camera for 1080p",
         {{yuyv, 3840, 2160, {30}}, {yuyv, 1920, 1080, {30}}},
         cap(1920, 1080, 30, VideoType::kUnknown),
         1},
        {"wanted format preferred",
         {{mjpg, 1280, 720, {30}}, {yuyv, 1280, 720, {30}}},
         cap(1280, 720, 30, VideoType::kYUY2),
         1},
        {"empty list", {}, cap(640, 480, 30, VideoType::kUnknown), -1},
    };
    for (const Case& c : cases) {
        // A new system for each row keeps the modes of earlier rows out of the match.
        auto system = std::make_shared<SyntheticCameraSystem>();
        system->plug(CameraDescription{"cam", "Cam", c.formats});
        DeviceInfoLinux info(system);
        info.Init();
        // A recognisable value that no row offers: when nothing matches, the result must come back
        // unchanged.
        VideoCaptureCapability result = cap(1, 1, 1, VideoType::kBGRA);
        EXPECT_EQ(info.GetBestMatchedCapability("cam", c.requested, result), c.index) << c.name;
        if (c.index < 0) {
            EXPECT_EQ(result, cap(1, 1, 1, VideoType::kBGRA)) << c.name;
        }
    }
    // With no camera plugged and Init not called, a null id and an unknown one both give -1.
    auto system = std::make_shared<SyntheticCameraSystem>();
    DeviceInfoLinux info(system);
    VideoCaptureCapability result;
    EXPECT_EQ(info.GetBestMatchedCapability(nullptr, result, result), -1);
    EXPECT_EQ(info.GetBestMatchedCapability("unknown", result, result), -1);
}

}  // namespace
