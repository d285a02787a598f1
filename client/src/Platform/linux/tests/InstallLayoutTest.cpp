// Where the program looks for what its package ships: an installed tree's shared folder, else the fallback of a
// client run from its build tree.
#include "Platform/linux/InstallLayout.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>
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
    const auto program = cvn::desktop::InstallLayout::runningProgram();
    const auto shipped = cvn::desktop::InstallLayout::shippedFilesFolder(program, root_ / "profile");
    ASSERT_EQ(shipped, root_ / "profile") << "the tests run from the build tree";
    const fs::path sounds = cvn::desktop::InstallLayout::soundsFolder(
        shipped / "resources", cvn::desktop::InstallLayout::buildTreeFolder(program, CVN_BUILD_SOUNDS_DIR));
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
    const fs::path model = cvn::desktop::InstallLayout::noiseModelFolder(
        root_ / "profile/resources", cvn::desktop::InstallLayout::buildTreeFolder(
                                         cvn::desktop::InstallLayout::runningProgram(), CVN_BUILD_NOISE_MODEL_DIR));
    EXPECT_TRUE(fs::is_regular_file(model / "c6.f.s.ced125.kw")) << model;
}

// The build names its folders relative to the tree, so that where it was built stays out of the programs.
TEST_F(InstallLayoutTest, ABuildTreesFolderIsFoundFromTheNearestTreeAboveTheProgram) {
    struct Case {
        const char* name;
        const char* caches;    // files made (';' between them), or folders when they end in '/'
        const char* program;   // below the root
        const char* relative;  // as the build names the folder
        const char* expected;  // below the root; nullptr: none
    };
    const Case cases[] = {
        {"the program deep in the tree", "build/CMakeCache.txt", "build/client/src/Platform/linux/corvana",
         "../resources/sounds", "resources/sounds"},
        {"a folder of the tree itself", "build/CMakeCache.txt", "build/client/src/Platform/linux/corvana", "webext",
         "build/webext"},
        {"the nearest of two nested trees", "build/CMakeCache.txt;build/inner/CMakeCache.txt",
         "build/inner/installer/cvn-installer", "webext", "build/inner/webext"},
        {"installed: no tree above", "", "usr/lib/corvana/corvana", "webext", nullptr},
        {"a folder named as the cache is no tree", "build/CMakeCache.txt/", "build/bin/corvana", "webext", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_);
        fs::create_directories(root_);
        std::string caches = c.caches;
        for (size_t start = 0; start < caches.size();) {
            const size_t end = std::min(caches.find(';', start), caches.size());
            const std::string made = caches.substr(start, end - start);
            if (made.back() == '/') {
                fs::create_directories(root_ / made);
            } else {
                touch(made);
            }
            start = end + 1;
        }
        touch(c.program);
        EXPECT_EQ(cvn::desktop::InstallLayout::buildTreeFolder(root_ / c.program, c.relative),
                  c.expected ? root_ / c.expected : fs::path());
    }
    // An absolute folder is the build's own word.
    EXPECT_EQ(cvn::desktop::InstallLayout::buildTreeFolder(root_ / "usr/lib/corvana/corvana", "/build/webext"),
              fs::path("/build/webext"));
    EXPECT_EQ(cvn::desktop::InstallLayout::buildTreeFolder(root_ / "usr/lib/corvana/corvana", ""), fs::path());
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
