/*
 * Checks how vz::ResourcesManager derives the ringtone and krisp folders from the resources
 * folder, and how it finds a ringtone file. The setters resolve relative names against the folder
 * given to init, so the tests call init first. One test creates real files in the temporary
 * directory, and the last covers the pair of process activity functions.
 */
#include "cvn_voip_core/ResourcesManager.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(ResourcesManagerTest, PathTable) {
    struct Case {
        const char* init;
        const char* ringtone;  // null: keep the folder init chose
        const char* resources;
        const char* sounds;
        const char* krisp;
    };
    // Folder paths come back with one trailing slash whether or not the input had it, but an empty
    // folder stays empty and does not turn into "/". An empty ringtone name selects the resources
    // folder itself.
    const Case cases[] = {
        {"/res", nullptr, "/res/", "/res/sounds/", "/res/krisp/"},
        {"/res/", nullptr, "/res/", "/res/sounds/", "/res/krisp/"},
        {"", nullptr, "", "", ""},
        {"/res", "", "/res/", "/res/", "/res/krisp/"},
        {"/res", "tones/", "/res/", "/res/tones/", "/res/krisp/"},
        {"/res", "tones", "/res/", "/res/tones/", "/res/krisp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.init) + " " + (c.ringtone ? c.ringtone : "-"));
        vz::ResourcesManager manager;
        manager.init(c.init);
        // Null skips the setter, while an empty string does call it; the two give /res/sounds/ and
        // /res/.
        if (c.ringtone) manager.setRingtoneDir(c.ringtone);
        EXPECT_EQ(manager.getResourcesPath(), c.resources);
        EXPECT_EQ(manager.getRingtoneDir(), c.sounds);
        EXPECT_EQ(manager.getKrispPath(), c.krisp);
    }
}

TEST(ResourcesManagerTest, EmptyInitKeepsFoldersAndLogs) {
    cvn::testing::LogCapture log;
    vz::ResourcesManager manager;
    manager.init("/res-keep");
    manager.setKrispDir("model");
    // A different line in between, so the logger's repeat suppression cannot hide the second one.
    vz::ResourcesManager fresh;
    fresh.init("");
    EXPECT_EQ(fresh.getResourcesPath(), "");
    // An empty path given to a manager that already has folders changes none of them, including
    // the krisp folder set after init.
    manager.init("");
    EXPECT_EQ(manager.getKrispPath(), "/res-keep/model/");
    // A folder given whole stays as given.
    manager.setKrispDir("/src/denoise/model");
    EXPECT_EQ(manager.getKrispPath(), "/src/denoise/model/");
    EXPECT_EQ(manager.getRingtoneDir(), "/res-keep/sounds/");

    std::vector<std::string> paths;
    // The text before the marker is cut off, so the comparison does not depend on how a line
    // starts.
    for (const auto& line : log.lines())
        if (line.level == Log::EVT && line.text.find(" - Resources path: ") != std::string::npos)
            paths.push_back(line.text.substr(line.text.find(" - Resources path: ")));
    // The second entry comes from the fresh manager. The third shows that an ignored init still
    // logs the path in force, not the empty argument.
    EXPECT_EQ(paths, (std::vector<std::string>{" - Resources path: /res-keep/",
                                               " - Resources path: ", " - Resources path: /res-keep/"}));
}

TEST(ResourcesManagerTest, RingtonePathFallsBackToTheResourcesFolder) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("cvn_res_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "sounds");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // lookups.
    std::ofstream(root / "sounds" / "busy_tone.wav") << "RIFF";

    vz::ResourcesManager manager;
    // Without init there is no folder to put in front, so the name comes back unchanged.
    EXPECT_EQ(manager.getRingtonePath("busy_tone.wav"), "busy_tone.wav");
    manager.init(root.string());
    EXPECT_EQ(manager.getRingtonePath("busy_tone.wav"), (root / "sounds" / "busy_tone.wav").string());
    // This file is in neither folder: the fallback path is returned without the file having to
    // exist there.
    EXPECT_EQ(manager.getRingtonePath("ringing_tone.wav"), root.string() + "/ringing_tone.wav");
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this cleanup.
    std::filesystem::remove_all(root);
}

TEST(ProcessActivityTest, TokenAndLines) {
    cvn::testing::LogCapture log;
    // The start call hands out a token, which goes back to the finish call.
    void* token = vz::startProcessActivity();
    EXPECT_NE(token, nullptr);
    vz::finishProcessActivity(token);
    EXPECT_TRUE(log.contains(Log::INF, "Start background process activity"));
    EXPECT_TRUE(log.contains(Log::INF, "End background process activity"));
}

}  // namespace
