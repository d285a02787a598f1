// Where the program looks for what its package ships: an installed tree's shared folder, else the fallback of a
// client run from its build tree.
#include "Platform/linux/InstallLayout.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace install_layout_test {

namespace fs = std::filesystem;

class InstallLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cvn-install-layout-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    void touch(const fs::path& relative) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }
    fs::path root_;
};

TEST_F(InstallLayoutTest, AnInstalledProgramReadsThePackagesFilesAndElseTheFallback) {
    struct Case {
        const char* name;
        const char* program;
        const char* shipped;   // a file the package ships, or nullptr
        const char* expected;  // below the root; nullptr: the fallback
    };
    const Case cases[] = {
        {"installed", "usr/lib/corvana/corvana", "usr/share/corvana/resources/join.wav", "usr/share/corvana"},
        {"installed under another prefix", "opt/x/lib/corvana/corvana", "opt/x/share/corvana/resources/a.png",
         "opt/x/share/corvana"},
        {"installed without its files", "usr/lib/corvana/corvana", nullptr, nullptr},
        {"a build tree", "build/client/src/Platform/linux/corvana", "build/share/corvana/resources/a.wav", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        touch(c.program);
        if (c.shipped) touch(c.shipped);
        const fs::path fallback = "/home/ann/.local/share/corvana";
        EXPECT_EQ(cvn::desktop::InstallLayout::shippedFilesFolder(root_ / c.program, fallback),
                  c.expected ? root_ / c.expected : fallback);
    }
}

TEST_F(InstallLayoutTest, TheSoundsComeFromTheResourcesElseFromTheBuild) {
    struct Case {
        const char* name;
        const char* shipped;   // a file made below the resources, or nullptr
        bool buildHasThem;     // whether the build's folder of sounds is there
        const char* expected;  // below the root
    };
    const Case cases[] = {
        {"installed", "sounds/ringing.wav", false, "share/resources/sounds"},
        {"installed, and a build tree beside", "sounds/ringing.wav", true, "share/resources/sounds"},
        {"a build tree's run", nullptr, true, "src/sounds"},
        {"a file named sounds is no folder", "sounds", true, "src/sounds"},
        {"neither: the resources' place, to name in the error", nullptr, false, "share/resources/sounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "share/resources");
        if (c.shipped) touch(fs::path("share/resources") / c.shipped);
        if (c.buildHasThem) touch("src/sounds/ringing.wav");
        EXPECT_EQ(cvn::desktop::InstallLayout::soundsFolder(root_ / "share/resources", root_ / "src/sounds"),
                  root_ / c.expected);
    }
}

TEST_F(InstallLayoutTest, AProgramRunFromTheBuildTreeFindsItsTones) {
    // An application folder without sounds, as a fresh profile's is.
    const fs::path resources = root_ / "profile/resources";
    fs::create_directories(resources);
    const auto shipped = cvn::desktop::InstallLayout::shippedFilesFolder(cvn::desktop::InstallLayout::runningProgram(),
                                                                         root_ / "profile");
    ASSERT_EQ(shipped, root_ / "profile") << "the tests run from the build tree";
    const fs::path sounds = cvn::desktop::InstallLayout::soundsFolder(shipped / "resources", CVN_BUILD_SOUNDS_DIR);
    for (const char* file : {"ringing.wav", "ringback.wav", "end_talk.wav", "error.wav", "0.wav", "pound.wav"}) {
        EXPECT_TRUE(fs::is_regular_file(sounds / file)) << sounds / file;
    }
}

// The noise canceller's model: the package's among the resources, else the build's (a run from the build tree).
TEST_F(InstallLayoutTest, TheNoiseModelIsTheShippedOneElseTheBuildsOwn) {
    touch("src/krisp/c6.f.s.ced125.kw");
    EXPECT_EQ(cvn::desktop::InstallLayout::noiseModelFolder(root_ / "share/resources", root_ / "src/krisp"),
              root_ / "src/krisp");
    touch("share/resources/krisp/c6.f.s.ced125.kw");
    EXPECT_EQ(cvn::desktop::InstallLayout::noiseModelFolder(root_ / "share/resources", root_ / "src/krisp"),
              root_ / "share/resources/krisp");
    // This tree's own run finds the model file the engine loads.
    const fs::path model =
        cvn::desktop::InstallLayout::noiseModelFolder(root_ / "profile/resources", CVN_BUILD_NOISE_MODEL_DIR);
    EXPECT_TRUE(fs::is_regular_file(model / "c6.f.s.ced125.kw")) << model;
}

TEST_F(InstallLayoutTest, TheExtensionBesideTheProgramWinsOverTheBuildsFolder) {
    touch("usr/lib/corvana/corvana");
    const fs::path build = "/build/webext";
    EXPECT_EQ(cvn::desktop::InstallLayout::extensionFolder(root_ / "usr/lib/corvana/corvana", build), build);
    fs::create_directories(root_ / "usr/lib/corvana/webext");
    EXPECT_EQ(cvn::desktop::InstallLayout::extensionFolder(root_ / "usr/lib/corvana/corvana", build), build)
        << "an empty folder holds no extension";
    touch("usr/lib/corvana/webext/libcvn_uikit_webext.so");
    EXPECT_EQ(cvn::desktop::InstallLayout::extensionFolder(root_ / "usr/lib/corvana/corvana", build),
              root_ / "usr/lib/corvana/webext");
}

}  // namespace install_layout_test
