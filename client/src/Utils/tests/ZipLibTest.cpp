/*
 * Exercises extraction and gzip compression on real files. Each test gets a temporary folder,
 * builds its archive with minizip, calls ZipLib and then looks at the return value, the files on
 * disk and, for failures, the captured log. Entry names are also checked on their own, without any
 * archive. Loops that reuse the folder clear the destination and archive first, as leftovers from
 * one pass would falsify the next.
 */
#include "Utils/Zip/ZipLib.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The constructor makes only the root folder; archive and destination are just paths until a test
// or the extraction creates them.
class ZipLibTest : public ::testing::Test {
protected:
    ZipLibTest() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/cvn_ziplib_XXXXXX";
        root = ::mkdtemp(pattern);
        archive = root / "package.zip";
        destination = root / "out";
    }
    ~ZipLibTest() override { fs::remove_all(root); }

    // Folder entries end in "/" and carry no bytes.
    void makeArchive(const Entries& entries, const char* comment = nullptr) {
        // A fatal assertion in here returns from this helper only; the calling test runs on with
        // whatever archive there is.
        zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, bytes] : entries) {
            zip_fileinfo info{};
            ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                                  Z_DEFAULT_COMPRESSION));
            // An entry without bytes is still opened and closed, which is what puts folders and
            // empty files into the archive.
            if (!bytes.empty()) {
                ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())));
            }
            ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
        }
        ASSERT_EQ(ZIP_OK, zipClose(zip, comment));
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that it exists.
    static std::string read(const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Counts at any depth and ignores folders. The iterator throws when the folder does not exist.
    static size_t countFiles(const fs::path& folder) {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) n += entry.is_regular_file();
        return n;
    }

    fs::path root;
    fs::path archive;
    fs::path destination;
};

TEST_F(ZipLibTest, ExtractsFoldersAndFiles) {
    // The folder entry comes before the file inside it, since extraction does not create missing
    // parents. The "end" after 20000 equal bytes shows that the tail of a longer entry arrives
    // too.
    makeArchive({{"docs/", ""}, {"docs/a.txt", "alpha"}, {"b.bin", std::string(20000, '\x7f') + "end"}});
    ASSERT_TRUE(ZipLib::unzipFile(archive, destination));
    EXPECT_EQ(read(destination / "docs" / "a.txt"), "alpha");
    EXPECT_EQ(read(destination / "b.bin"), std::string(20000, '\x7f') + "end");
}

TEST_F(ZipLibTest, EmptyArchiveMakesOnlyTheDestination) {
    // The cast gives both list elements one type; a bare nullptr beside a string literal would not
    // compile here.
    for (const char* comment : {static_cast<const char*>(nullptr), "a comment"}) {
        SCOPED_TRACE(comment ? comment : "no comment");
        fs::remove_all(destination);
        fs::remove(archive);
        makeArchive({}, comment);
        EXPECT_TRUE(ZipLib::unzipFile(archive, destination));
        EXPECT_TRUE(fs::is_directory(destination));
        EXPECT_TRUE(fs::is_empty(destination));
    }
    // The end record with a length that does not match is no archive.
    std::ofstream(archive, std::ios::app) << "x";
    EXPECT_FALSE(ZipLib::unzipFile(archive, destination));
}

TEST_F(ZipLibTest, OverwritesAnExistingFileFromItsStart) {
    makeArchive({{"a.txt", "new"}});
    fs::create_directory(destination);
    // Longer than the new content, so a file that was not truncated would read "new and longer".
    std::ofstream(destination / "a.txt") << "old and longer";
    ASSERT_TRUE(ZipLib::unzipFile(archive, destination));
    EXPECT_EQ(read(destination / "a.txt"), "new");
}

TEST_F(ZipLibTest, FileEntryNeedsItsFolder) {
    makeArchive({{"missing/a.txt", "x"}});
    {
        // The inner scope ends the capture before the second attempt, which uses the same archive
        // and succeeds once the folder is there.
        cvn::testing::LogCapture log;
        EXPECT_FALSE(ZipLib::unzipFile(archive, destination));
        EXPECT_TRUE(log.contains(Log::FLT, "[ZipLib] could not open destination file: \""));
    }
    fs::create_directory(destination / "missing");
    EXPECT_TRUE(ZipLib::unzipFile(archive, destination));
    EXPECT_EQ(read(destination / "missing" / "a.txt"), "x");
}

TEST_F(ZipLibTest, RefusesNamesThatLeaveTheDestination) {
    // Both strings must live as long as the array below, which holds pointers into them.
    const std::string absolute = (root / "absolute.txt").native();
    const std::string longName(600, 'n');
    // "link/escaped.txt" is harmless as a name; it has to be refused because "link" is a symbolic
    // link out of the destination.
    const char* names[] = {"../escaped.txt",  "sub/../../escaped.txt", absolute.c_str(), longName.c_str(), "..",
                           "link/escaped.txt"};
    fs::create_directory(root / "elsewhere");
    for (const char* name : names) {
        SCOPED_TRACE(std::string(name).substr(0, 40));
        fs::remove_all(destination);
        // "sub" has to exist, or "sub/../../escaped.txt" could fail merely for want of a folder
        // instead of for its "..".
        fs::create_directories(destination / "sub");
        fs::create_directory_symlink(root / "elsewhere", destination / "link");
        fs::remove(archive);
        // The bad entry sits between two good ones: the first must be on disk afterwards and the
        // last must not, so extraction runs in order and stops at the refusal.
        makeArchive({{"first.txt", "1"}, {name, "evil"}, {"last.txt", "2"}});
        EXPECT_FALSE(ZipLib::unzipFile(archive, destination));
        EXPECT_TRUE(fs::exists(destination / "first.txt"));
        EXPECT_FALSE(fs::exists(destination / "last.txt"));
        EXPECT_FALSE(fs::exists(root / "escaped.txt"));
        EXPECT_FALSE(fs::exists(root / "absolute.txt"));
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    }
}

TEST_F(ZipLibTest, ReportsMissingAndBrokenInput) {
    // One capture spans the whole test, so each check looks for a message that belongs to its own
    // kind of failure.
    cvn::testing::LogCapture log;
    EXPECT_FALSE(ZipLib::unzipFile(root / "none.zip", destination));
    EXPECT_TRUE(log.contains(Log::FLT, "[ZipLib] package not found: "));
    // Starts with the signature of a local file header, but has no directory to read entries from.
    std::ofstream(archive) << "PK\x03\x04 not really a zip";
    EXPECT_FALSE(ZipLib::unzipFile(archive, destination));
    // A destination that is a file passes the folder check and fails at the first file.
    makeArchive({{"a.txt", "x"}});
    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(ZipLib::unzipFile(archive, root / "file"));
    // Only one folder level is made, so a destination whose parent is missing fails.
    EXPECT_FALSE(ZipLib::unzipFile(archive, root / "no" / "parents"));
    EXPECT_TRUE(log.contains(Log::FLT, "[ZipLib] Cannot create directory: "));
}

TEST_F(ZipLibTest, PackagesOverTheLimitsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        Entries entries;
        ZipLib::Limits limits;
        bool accepted;
        const char* logged;
    };
    Entries manyFiles;
    // The bound is inclusive: f0 to f512 are 513 entries, one above the default.
    for (int i = 0; i <= 512; ++i) manyFiles.push_back({"f" + std::to_string(i), "x"});
    // 4194305 zeros compress to a small archive, which shows that the limit counts uncompressed
    // bytes and not the archive's size.
    const std::string justOverFourMiB((size_t(4) << 20) + 1, '\0');
    // Limits are inclusive, and folders count as entries: "a", "b/" and "b/c" make 3 entries with
    // 5 + 0 + 5 = 10 bytes and pass at {3, 10}. With 5 + 6 = 11 bytes the third case is one over.
    const Case cases[] = {
        {"at both limits", {{"a", "12345"}, {"b/", ""}, {"b/c", "67890"}}, {3, 10}, true, nullptr},
        {"one entry too many",
         {{"a", "1"}, {"b", "2"}, {"c", "3"}},
         {2, 10},
         false,
         "[ZipLib] refused package: 3 entries, at most 2"},
        {"one byte too many",
         {{"a", "12345"}, {"b", "678901"}},
         {3, 10},
         false,
         "[ZipLib] refused package: more than 10 bytes uncompressed"},
        {"default: 513 entries", manyFiles, {}, false, "[ZipLib] refused package: 513 entries, at most 512"},
        {"default: a small archive of 4 MiB and one byte",
         {{"style.css", "s"}, {"zeros", justOverFourMiB}},
         {},
         false,
         "[ZipLib] refused package: more than 4194304 bytes uncompressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::remove(archive);
        makeArchive(c.entries);
        cvn::testing::LogCapture log;
        EXPECT_EQ(ZipLib::unzipFile(archive, destination, c.limits), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(read(destination / "b" / "c"), "67890");
        } else {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
            // Needs the destination to exist: even a refused package leaves the empty folder
            // behind.
            EXPECT_EQ(countFiles(destination), 0u);
        }
    }
}

TEST_F(ZipLibTest, GzipOutputInflatesToTheSource) {
    std::string big;
    // 7919 and 1000 have no common factor, so every 1000 steps run through all values from 0 to
    // 999 in a scattered order. That is 2890 digits a round and 144500 bytes in all, far more than
    // one read of the buffer below.
    for (int i = 0; i < 50000; ++i) big += std::to_string(i * 7919 % 1000);
    for (const std::string& bytes : {std::string(), std::string("a"), big}) {
        SCOPED_TRACE(bytes.size());
        std::ofstream(root / "source", std::ios::binary) << bytes;
        ASSERT_TRUE(ZipLib::zipFile(root / "source", root / "source.gz"));
        gzFile in = gzopen((root / "source.gz").c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string inflated;
        char buffer[4096];
        int n;
        while ((n = gzread(in, buffer, sizeof buffer)) > 0) inflated.append(buffer, static_cast<size_t>(n));
        // gzread ends with 0 at the end of the data and with -1 on an error, so this tells a
        // complete file from a damaged one.
        EXPECT_EQ(n, 0);
        EXPECT_EQ(gzclose(in), Z_OK);
        EXPECT_EQ(inflated, bytes);
    }
    cvn::testing::LogCapture log;
    EXPECT_FALSE(ZipLib::zipFile(root / "missing", root / "missing.gz"));
    EXPECT_TRUE(log.contains(Log::WRN, "[ZipLib] Failed to open file for reading: "));
    // The source is still there from the loop's last pass, so only the destination can fail.
    EXPECT_FALSE(ZipLib::zipFile(root / "source", root / "no" / "such" / "x.gz"));
    EXPECT_TRUE(log.contains(Log::WRN, "[ZipLib] Failed to compress to file: "));
}

TEST(ZipLibNameTest, EntryNamesThatStayBelowTheDestination) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Only a whole part ".." is refused, so "..a/b.." passes. "a/.." is refused although it would
    // not climb above the destination, and so is the empty name. 512 characters are the first
    // length that is too long.
    const Case cases[] = {
        {"style.css", true},
        {"img/logo.png", true},
        {"img/", true},
        {"a/./b", true},
        {"..a/b..", true},
        {"", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {std::string("a\0b", 3), false},
        {std::string(512, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZipLib::isSafeEntryName(c.name), c.safe);
    }
}

}  // namespace
