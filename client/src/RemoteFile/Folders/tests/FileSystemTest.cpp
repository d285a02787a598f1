/*
 * Runs the folder set-up and the cache clean-up on a real temporary folder and checks the disk,
 * the stored paths and the log. Each test gets its own data folder, removed afterwards.
 * folderLines() reduces the captured log to labels that can be compared with kLabels, while
 * touch() and age() make entries of a chosen age. Where age matters, one fixed now serves both for
 * dating the files and for the call under test.
 */
#include "RemoteFile/Folders/FileSystem.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// In the order in which init_file_system() handles the folders. The tests compare whole lists, so
// a new or moved folder there needs the same change here.
const std::vector<std::string> kLabels = {"avatars directory",
                                          "addons directory",
                                          "video_effects directory",
                                          "virtual_backgrounds directory",
                                          "virtual_backgrounds/default directory",
                                          "downloads directory",
                                          "attachments directory",
                                          "voicemails directory",
                                          "link_preview_cache directory"};

class FileSystemTest : public ::testing::Test {
protected:
    FileSystemTest() {
        // A writable array, since mkdtemp puts the final name into it.
        char tmpl[] = "/tmp/cvn-data-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~FileSystemTest() override { fs::remove_all(dir); }

    // The folder lines of the log, INF ones as the label, WRN ones as "!" and the label.
    static std::vector<std::string> folderLines(const cvn::testing::LogCapture& log) {
        std::vector<std::string> out;
        for (const auto& line : log.lines()) {
            for (const auto& label : kLabels) {
                // The quotes around the label make the match exact, so "virtual_backgrounds
                // directory" does not match the line of its default subfolder.
                if (line.level == Log::INF &&
                    line.text.find("Directory \"" + label + "\" has been created") != std::string::npos)
                    out.push_back(label);
                if (line.level == Log::WRN &&
                    line.text.find("Failed to create directory \"" + label + "\": ") != std::string::npos)
                    out.push_back("!" + label);
            }
        }
        return out;
    }
    // An entry whose last write lies ageSeconds before now.
    static void age(const fs::path& p, std::time_t now, long ageSeconds) {
        // With ageSeconds 10 the write time becomes now - 10, in whole seconds, and is then
        // converted to the clock that last_write_time() takes.
        const auto when = std::chrono::sys_seconds(std::chrono::seconds(now - ageSeconds));
        fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
    }
    static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

    fs::path dir;
};

TEST_F(FileSystemTest, EveryStartMakesOrFindsTheFoldersAndLogsThemInOrder) {
    // The first pass makes the folders and the second finds them; both must log the same lines.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        // A new capture in each pass keeps the lines of the first start out of the second
        // comparison.
        cvn::testing::LogCapture log;
        Application::AppPaths paths;
        RemoteFile::init_file_system(dir, paths);
        EXPECT_EQ(folderLines(log), kLabels);
        for (const fs::path& p :
             {dir / "avatars", dir / "addons/video_effects", dir / "virtual_backgrounds/default",
              dir / "downloaded/attachments", dir / "downloaded/voicemail", dir / "downloaded/link_preview_cache"})
            EXPECT_TRUE(fs::is_directory(p)) << p;
        EXPECT_EQ(paths.avatars, dir / "avatars");
        EXPECT_EQ(paths.addons, dir / "addons");
        EXPECT_EQ(paths.videoEffects, dir / "addons/video_effects");
        EXPECT_EQ(paths.virtualBackgrounds, dir / "virtual_backgrounds");
        EXPECT_EQ(paths.downloads, dir / "downloaded");
        EXPECT_EQ(paths.attachments, dir / "downloaded/attachments");
        EXPECT_EQ(paths.voicemails, dir / "downloaded/voicemail");
        EXPECT_EQ(paths.linkPreviewCache, dir / "downloaded/link_preview_cache");
        EXPECT_TRUE(paths.resources.empty());
        EXPECT_TRUE(paths.sounds.empty());
        EXPECT_TRUE(paths.unused.empty());
        // init_file_system() leaves the flag alone; initializeFileSystem() sets it.
        EXPECT_FALSE(paths.ready);
    }
}

TEST_F(FileSystemTest, FoldersThatCannotBeMadeAreLoggedAndTheOthersStillMade) {
    // A file where the downloads folder belongs: kept, and nothing can be made inside it.
    touch(dir / "downloaded");
    // A link that points at itself: its status cannot be read at all.
    fs::create_symlink(dir / "avatars", dir / "avatars");
    cvn::testing::LogCapture log;
    Application::AppPaths paths;
    bool handedOver = false;
    // Stores the flag as seen inside the callback, so true proves both that the call happened and
    // that the set was ready by then.
    RemoteFile::initializeFileSystem(dir, paths, [&](const Application::AppPaths& p) { handedOver = p.ready; });
    // "downloads directory" has no "!" because a file at that path counts as found. The three
    // folders below it fail, as a file cannot hold them. The clean-ups fail too, but their
    // warnings have another text and are not collected.
    EXPECT_EQ(folderLines(log),
              (std::vector<std::string>{"!avatars directory", "addons directory", "video_effects directory",
                                        "virtual_backgrounds directory", "virtual_backgrounds/default directory",
                                        "downloads directory", "!attachments directory", "!voicemails directory",
                                        "!link_preview_cache directory"}));
    EXPECT_TRUE(fs::is_regular_file(dir / "downloaded"));
    EXPECT_TRUE(fs::is_directory(dir / "addons/video_effects"));
    EXPECT_EQ(paths.attachments, dir / "downloaded/attachments");
    EXPECT_EQ(paths.avatars, dir / "avatars");
    EXPECT_TRUE(paths.ready);
    EXPECT_TRUE(handedOver);
}

TEST_F(FileSystemTest, StartRemovesCachedEntriesOlderThanThirtyDaysOnly) {
    const std::time_t now = std::time(nullptr);
    Application::AppPaths first;
    // Makes the folders beforehand, so that the files below have somewhere to go.
    RemoteFile::init_file_system(dir, first);
    struct Case {
        fs::path path;
        long age;
        bool kept;
    };
    const fs::path attachments = dir / "downloaded/attachments";
    const fs::path previews = dir / "downloaded/link_preview_cache";
    // The two files around the limit differ by one second: 2592001 goes, 2592000 stays. 40 * 86400
    // is 3456000 seconds, well past the limit, yet the avatar and the voicemail stay because their
    // folders are not cleaned.
    const Case cases[] = {
        {attachments / "old.bin", 2592001, false},   {attachments / "boundary.bin", 2592000, true},
        {attachments / "fresh.bin", 10, true},       {previews / "old.png", 40 * 86400, false},
        {dir / "avatars/old.jpg", 40 * 86400, true}, {dir / "downloaded/voicemail/old.wav", 40 * 86400, true},
    };
    for (const auto& c : cases) {
        touch(c.path);
        // Must follow touch(), since writing the file sets its time to the present.
        age(c.path, now, c.age);
    }
    // An old attachment folder goes with its newer content.
    fs::create_directory(attachments / "sid1");
    touch(attachments / "sid1/new.jpg");
    // Must come after the file inside is made, because adding an entry renews the folder's own
    // write time.
    age(attachments / "sid1", now, 2592001);

    Application::AppPaths paths;
    Application::AppPaths handed;
    // Passing the same now keeps the boundary file at exactly 2592000 seconds, however long the
    // test takes.
    RemoteFile::initializeFileSystem(
        dir, paths, [&](const Application::AppPaths& p) { handed = p; }, now);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), c.kept) << c.path;
    EXPECT_FALSE(fs::exists(attachments / "sid1"));
    // handed is a copy taken during the callback, so it shows what the receiver got and not what
    // paths became later.
    EXPECT_TRUE(handed.ready);
    EXPECT_EQ(handed.attachments, attachments);
}

TEST_F(FileSystemTest, AFailedCleanUpOfAttachmentsStillCleansLinkPreviews) {
    const std::time_t now = std::time(nullptr);
    // Also makes "downloaded", which the file in the next line needs as its parent.
    fs::create_directories(dir / "downloaded/link_preview_cache");
    touch(dir / "downloaded/attachments");  // a file: its entries cannot be listed
    touch(dir / "downloaded/link_preview_cache/old.png");
    age(dir / "downloaded/link_preview_cache/old.png", now, 2592001);
    Application::AppPaths paths;
    // Called directly, the clean-up lets the exception out; the start sequence below has to catch
    // it.
    EXPECT_THROW(RemoteFile::clearOldItems(dir / "downloaded/attachments", RemoteFile::kCacheMaxAgeSeconds, now),
                 fs::filesystem_error);
    // The empty callback covers a start with nobody to hand the paths to.
    RemoteFile::initializeFileSystem(dir, paths, {}, now);
    // Link previews are cleaned after attachments, so the missing file proves that the sequence
    // went on past the failure.
    EXPECT_FALSE(fs::exists(dir / "downloaded/link_preview_cache/old.png"));
    EXPECT_TRUE(fs::is_regular_file(dir / "downloaded/attachments"));
    EXPECT_TRUE(paths.ready);
}

}  // namespace
