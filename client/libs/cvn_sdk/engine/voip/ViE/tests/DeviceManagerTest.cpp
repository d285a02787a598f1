#include "cvn_vie/DeviceManager.h"

#include "cvn_vie/Channel.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace device_manager_test {

using mediakit::VideoCaptureCapability;
using mediakit::VideoType;
using namespace vz::ViE;

struct FakeCamera {
    std::string id;
    std::string name;
    std::vector<VideoCaptureCapability> modes;
    bool nameFails = false;
};

// Scripted platform device information.
class FakeDeviceInfo final : public mediakit::VideoCaptureDeviceInfo {
public:
    explicit FakeDeviceInfo(std::vector<FakeCamera> cameras) : m_cameras(std::move(cameras)) {}

    uint32_t NumberOfDevices() override { return uint32_t(m_cameras.size()); }
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                          char*, uint32_t) override {
        if (index >= m_cameras.size() || m_cameras[index].nameFails) return -1;
        std::strncpy(name, m_cameras[index].name.c_str(), nameLength);
        std::strncpy(uniqueId, m_cameras[index].id.c_str(), uniqueIdLength);
        return 0;
    }
    int32_t NumberOfCapabilities(const char* uniqueId) override {
        const FakeCamera* c = find(uniqueId);
        return c ? int32_t(c->modes.size()) : -1;
    }
    int32_t GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) override {
        const FakeCamera* c = find(uniqueId);
        if (!c || index >= c->modes.size()) return -1;
        capability = c->modes[index];
        return 0;
    }
    int32_t GetOrientation(const char*, mediakit::VideoRotation& orientation) override {
        orientation = mediakit::kVideoRotation_0;
        return 0;
    }
    int32_t GetBestMatchedCapability(const char*, const VideoCaptureCapability&, VideoCaptureCapability&) override {
        return -1;
    }
    int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) override { return -1; }

private:
    const FakeCamera* find(const char* id) const {
        for (const FakeCamera& c : m_cameras)
            if (c.id == id) return &c;
        return nullptr;
    }
    std::vector<FakeCamera> m_cameras;
};

VideoCaptureCapability mode(int w, int h, int fps, VideoType type = VideoType::kI420) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.maxFPS = fps;
    c.videoType = type;
    return c;
}

class DeviceManagerTest : public ::testing::Test {
protected:
    void install(std::vector<FakeCamera> cameras) {
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker(
            [cameras] { return std::make_unique<FakeDeviceInfo>(cameras); });
    }
    void TearDown() override {
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker({});
        Engine::destroy();
    }
    static std::vector<std::string> usable(DeviceManager& m, const Device& d) {
        std::vector<std::string> out;
        for (uint32_t k = 0; k < m.numberOfDevCapabilities(d); ++k) {
            DevCapability c;
            EXPECT_TRUE(m.devCapability(k, d, c));
            out.push_back(c.toString());
        }
        return out;
    }
};

TEST_F(DeviceManagerTest, UsableListsTable) {
    struct Case {
        const char* name;
        std::vector<VideoCaptureCapability> modes;
        std::vector<std::string> usable;
    };
    const Case cases[] = {
        {"largest and fastest first",
         {mode(640, 480, 30), mode(1280, 720, 15), mode(1280, 720, 30)},
         {"(w=1280, h=720, fps=30, fmt=I420, rot=0)", "(w=1280, h=720, fps=15, fmt=I420, rot=0)",
          "(w=640, h=480, fps=30, fmt=I420, rot=0)"}},
        {"slow modes dropped", {mode(640, 480, 5), mode(320, 240, 9)}, {}},
        {"unset rate kept", {mode(640, 480, 0)}, {"(w=640, h=480, fps=0, fmt=I420, rot=0)"}},
        {"equal area counts once",
         {mode(640, 480, 30), mode(480, 640, 30)},
         {"(w=640, h=480, fps=30, fmt=I420, rot=0)"}},
        {"lower format first",
         {mode(640, 480, 30, VideoType::kMJPEG), mode(640, 480, 30, VideoType::kYUY2)},
         {"(w=640, h=480, fps=30, fmt=YUY2, rot=0)", "(w=640, h=480, fps=30, fmt=MJPEG, rot=0)"}},
    };
    for (const Case& c : cases) {
        install({FakeCamera{"usb-cam", "Cam", c.modes}});
        DeviceManager manager;
        EXPECT_EQ(usable(manager, Device("usb-cam", "Cam")), c.usable) << c.name;
    }
}

TEST_F(DeviceManagerTest, DevicesBlockedFailedAndOutOfRange) {
    Engine::create({"Blocked Cam"});
    install({FakeCamera{"a", "Cam A", {mode(640, 480, 30)}}, FakeCamera{"b", "Blocked Cam", {mode(640, 480, 30)}},
             FakeCamera{"c", "Broken", {mode(640, 480, 30)}, true}});
    DeviceManager manager;
    EXPECT_EQ(manager.numberOfDevices(), 3u);
    Device d;
    EXPECT_TRUE(manager.device(0, d));
    EXPECT_EQ(d.uniqueId, "a");
    EXPECT_FALSE(manager.device(1, d));
    EXPECT_EQ(d.name, "Blocked Cam");  // written, but refused
    EXPECT_FALSE(manager.device(2, d));
    try {
        manager.device(3, d);
        FAIL();
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "ViE device number is out of range");
    }
    EXPECT_FALSE(manager.deviceExists(Device("b", "Blocked Cam")));
    EXPECT_EQ(manager.numberOfDevCapabilities(Device("b", "Blocked Cam")), 0u);
    EXPECT_TRUE(manager.deviceExists(Device("a", "other name")));
    // A record with another id but the same unique id and name is the same camera.
    Device alias("x", "Cam A");
    alias.uniqueId = "a";
    Device found;
    EXPECT_TRUE(manager.findDeviceByDeviceID(alias, found));
    EXPECT_EQ(found.id, "a");
}

TEST_F(DeviceManagerTest, ClosestCapabilityRaisesSlowRates) {
    install({FakeCamera{"a", "Cam", {mode(640, 480, 15), mode(640, 480, 30)}}});
    DeviceManager manager;
    const Device cam("a", "Cam");
    DevCapability wanted({640, 480}, 15, RawFormat::I420);
    EXPECT_EQ(manager.closestDevCapability(cam, wanted).maxFPS, 30u);
    wanted.maxFPS = 30;
    EXPECT_EQ(manager.closestDevCapability(cam, wanted), wanted);
    wanted = DevCapability({1920, 1080}, 15, RawFormat::I420);
    EXPECT_EQ(manager.closestDevCapability(cam, wanted), wanted);
}

TEST_F(DeviceManagerTest, NativeCapabilityExactAndAlternative) {
    install({FakeCamera{"a",
                        "Cam",
                        {mode(1280, 720, 30, VideoType::kMJPEG), mode(1280, 720, 10, VideoType::kYUY2),
                         mode(640, 480, 30, VideoType::kMJPEG), mode(640, 480, 30, VideoType::kYUY2)}}});
    DeviceManager manager;
    const Device cam("a", "Cam");
    const DevCapability wanted({1280, 720}, 30, RawFormat::MJPEG);
    auto exact = manager.deviceNativeCapability(cam, wanted, true);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, mode(1280, 720, 30, VideoType::kMJPEG));
    // The alternative is never the wanted size and format: the largest of another format.
    auto other = manager.deviceNativeCapability(cam, wanted, false);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, mode(1280, 720, 10, VideoType::kYUY2));
    EXPECT_EQ(*manager.deviceNativeCapability(cam, DevCapability({1280, 720}, 30, RawFormat::YUY2), false),
              mode(1280, 720, 30, VideoType::kMJPEG));
    EXPECT_FALSE(manager.deviceNativeCapability(cam, DevCapability({800, 600}, 30, RawFormat::MJPEG), true));
    EXPECT_FALSE(manager.deviceNativeCapability(Device("zz", "None"), wanted, true));
}

TEST_F(DeviceManagerTest, AlternativeOfTheSameFormatIsSmaller) {
    install({FakeCamera{"a", "Cam", {mode(1280, 720, 30, VideoType::kYUY2), mode(640, 480, 30, VideoType::kYUY2)}}});
    DeviceManager manager;
    const Device cam("a", "Cam");
    auto other = manager.deviceNativeCapability(cam, DevCapability({1280, 720}, 30, RawFormat::YUY2), false);
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, mode(640, 480, 30, VideoType::kYUY2));
    EXPECT_FALSE(manager.deviceNativeCapability(cam, DevCapability({640, 480}, 30, RawFormat::YUY2), false));
}

TEST_F(DeviceManagerTest, NoPlatformBackend) {
    DeviceManager manager;
    EXPECT_EQ(manager.numberOfDevices(), 0u);
    PlatformCaptureEngine next = PCE_Default;
    EXPECT_FALSE(Factory::nextPlatformCaptureEngine(next));
    EXPECT_EQ(Factory::createDeviceInfo()->DisplayCaptureSettingsDialogBox("", "", nullptr, 0, 0), -1);
    mediakit::VideoCaptureCapability c;
    EXPECT_EQ(Factory::createDeviceInfo()->GetCapability("a", 0, c), -1);
}

// Capture modules come from the platform's factory, for the device's id; the external one from the kit itself.
TEST_F(DeviceManagerTest, CaptureModulesFromThePlatformFactory) {
    install({{"cam", "Cam", {mode(640, 480, 30)}}});
    std::vector<std::string> asked;
    mediakit::VideoCaptureFactory::SetCaptureModuleMaker([&](const char* id) {
        asked.emplace_back(id);
        mediakit::VideoCaptureExternal* external = nullptr;
        return std::string(id) == "cam" ? mediakit::VideoCaptureFactory::Create(external) : nullptr;
    });
    DeviceManager manager;
    EXPECT_TRUE(manager.createCaptureModule(Device("cam", "Cam")));
    EXPECT_FALSE(manager.createCaptureModule(Device("gone", "Gone")));
    EXPECT_EQ(asked, (std::vector<std::string>{"cam", "gone"}));
    mediakit::VideoCaptureFactory::SetCaptureModuleMaker({});
    EXPECT_FALSE(manager.createCaptureModule(Device("cam", "Cam")));

    mediakit::VideoCaptureExternal* external = nullptr;
    const auto module = Factory::createExternalCaptureModule(external);
    ASSERT_TRUE(module);
    EXPECT_NE(external, nullptr);
    EXPECT_EQ(module->CurrentDeviceName(), nullptr);
}

TEST(DeviceTest, Equality) {
    struct Case {
        Device a, b;
        bool equal;
    };
    Device noUnique1;
    noUnique1.id = "1";
    noUnique1.name = "Cam";
    Device noUnique2 = noUnique1;
    noUnique2.id = "2";
    Device sameUnique("u", "Cam");
    sameUnique.id = "other";
    const Case cases[] = {{Device("a", "X"), Device("a", "Y"), true},
                          {noUnique1, noUnique2, true},
                          {Device("u", "Cam"), sameUnique, true},
                          {Device("u", "Cam"), Device("v", "Cam"), false},
                          {Device("u", "Cam"), Device("u2", "Other"), false}};
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.id << " " << c.b.id;
    EXPECT_TRUE(Device("a", "b").valid());
    EXPECT_FALSE(Device("a", "").valid());
    EXPECT_TRUE(Device("a", "z") < Device("b", "a"));
}

}  // namespace device_manager_test
