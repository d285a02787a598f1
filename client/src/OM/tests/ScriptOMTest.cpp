#include "OM/ScriptOM.h"

#include "Platform/linux/Composition.h"
#include "Screen/ScreenController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

class ScriptOMTest : public ::testing::Test {
protected:
    ScriptOMTest() {
        controller = std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
        ScriptOM::screenController = [this] { return controller; };
        root = new ScriptOM();
        dir = std::filesystem::temp_directory_path() / ("cvn-om-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~ScriptOMTest() override {
        root = nullptr;
        ScriptOM::screenController = [] { return Screen::getScreen(); };
        std::filesystem::remove_all(dir);
        Application::resetForTesting();
    }
    std::string sizedFile(const char* name, std::uintmax_t size) {
        const auto path = dir / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);  // sparse: no disk is used
        return path.string();
    }

    cvn::mainloop::TestMainLoop loop;
    std::shared_ptr<Screen::ScreenController> controller;
    sciter::om::hasset<ScriptOM> root;
    std::filesystem::path dir;
};

TEST_F(ScriptOMTest, ChildrenAreMadeOnceAndMapsAfreshOnEveryRead) {
    const value first = Kit::getProperty(root.ptr(), "screen");
    ASSERT_TRUE(first.is_asset());
    EXPECT_EQ(first.get_asset(), Kit::getProperty(root.ptr(), "screen").get_asset());
    EXPECT_EQ(Kit::callMethod(first.get_asset(), "getState", {}).get_item("currentScreen"), value("home"));

    const value url = Kit::getProperty(root.ptr(), "url");
    EXPECT_EQ(url, Kit::getProperty(root.ptr(), "url"));
    EXPECT_EQ(url.get_item("app_store"), value(""));
    EXPECT_EQ(Kit::getProperty(root.ptr(), "appName"), value("Corvana"));
    EXPECT_EQ(Kit::getProperty(root.ptr(), "appTag"), value("plenaro"));

    // Without a screen controller there is no screen object.
    ScriptOM::screenController = nullptr;
    sciter::om::hasset<ScriptOM> bare(new ScriptOM());
    EXPECT_TRUE(Kit::getProperty(bare.ptr(), "screen").is_undefined());
}

TEST_F(ScriptOMTest, FileSizesBelowTwoGigabytesOnlyAndAMissingFileIsAnError) {
    struct Case {
        const char* name;
        std::uintmax_t size;
        value expected;
    };
    for (const Case& c : {Case{"empty", 0, value(0)}, Case{"largest", 2147483647u, value(2147483647)},
                          Case{"too-large", 2147483648u, value(-1)}, Case{"huge", 3ull << 30, value(-1)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kit::callMethod(root.ptr(), "getFileSize", {value(sizedFile(c.name, c.size))}), c.expected);
    }
    const value missing = Kit::callMethod(root.ptr(), "getFileSize", {value((dir / "nothere").string())});
    EXPECT_TRUE(missing.is_error_string());
    EXPECT_NE(missing.get_chars().find("nothere"), std::string::npos);
}

TEST_F(ScriptOMTest, GuidsAreRandomVersionFourInLowerCase) {
    const std::string a = Kit::callMethod(root.ptr(), "generateGUID", {}).get_chars();
    const std::string b = Kit::callMethod(root.ptr(), "generateGUID", {}).get_chars();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

TEST_F(ScriptOMTest, FetchDataKnowsNoRemoteFileWithoutAContainer) {
    value request = value::make_map();
    request.set_item("type_id", value("avatar"));
    request.set_item("object_id", value("42"));
    EXPECT_TRUE(Kit::callMethod(root.ptr(), "fetchData", {request}).is_undefined());
}

TEST_F(ScriptOMTest, ChildrenOutsideThisBuildAreUndefinedAndMapsAreBuiltOnEveryRead) {
    for (const char* name : {"meeting", "chats", "settings", "audioDevices", "videoDevices", "virtualBackground",
                             "reportIssue", "phone", "contacts", "checkConnection"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Kit::getProperty(root.ptr(), name).is_undefined());
    }
    const value account = Kit::getProperty(root.ptr(), "account");
    ASSERT_TRUE(account.is_asset());
    EXPECT_EQ(account.get_asset(), Kit::getProperty(root.ptr(), "account").get_asset());

    // No application object: every folder empty and not ready, keys in their published order.
    const value paths = Kit::getProperty(root.ptr(), "appPaths");
    std::vector<std::string> keys;
    for (const auto& [key, v] : *paths.map_items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"downloads", "avatars", "voicemails", "resources", "ringtones",
                                              "attachments", "ready"}));
    EXPECT_EQ(paths.get_item("ready"), value(false));
    EXPECT_EQ(paths, Kit::getProperty(root.ptr(), "appPaths"));
}

}  // namespace
