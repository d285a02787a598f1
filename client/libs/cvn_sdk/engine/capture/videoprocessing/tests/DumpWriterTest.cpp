/*
 * Writes generated I420 pictures through a DumpWriter into a folder of the test's own and compares
 * the files byte by byte. A file is a 140-byte header followed by the packed planes of its frames;
 * the header is written with the first frame, and a new picture size opens a further numbered
 * part. The calls run in the order configure, start, write, stop, and files are read after stop so
 * that their contents are complete.
 */
#include "cvn_videoprocessing/DumpWriter.h"

#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace dump_writer_test {

namespace fs = std::filesystem;
using Frame = rz::VideoProcessing::I420FrameBuffer;

struct Picture {
    std::vector<uint8_t> bytes;
    Frame view;
    Picture(int w, int h) : bytes(size_t(w) * h * 3 / 2) {
        // The values step by 7 and repeat after 256 bytes, so data shifted by a few bytes does not
        // compare equal.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
        view = {bytes.data(), bytes.data() + w * h, bytes.data() + w * h * 5 / 4, w, w / 2, w / 2, w, h};
    }
};

// A file that cannot be opened reads as empty, just like an empty one.
std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> dumps(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path());
    // Directory order is unspecified. Sorted, the first part precedes its successors, because '.'
    // comes before '_'.
    std::sort(found.begin(), found.end());
    return found;
}

class DumpWriterTest : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs apart, and a folder left by an earlier run is
    // emptied first, since the tests count the files.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("cvn-dump-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_writer.configure({m_dir.string(), ""});
    }
    void TearDown() override {
        // Closes a dump that a failed assertion left running before its folder goes.
        m_writer.stop();
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    DumpWriter m_writer;
};

TEST_F(DumpWriterTest, OneFrameIsTheHeaderAndThreePlanes) {
    ASSERT_TRUE(m_writer.start());
    Picture picture(640, 480);
    ASSERT_TRUE(m_writer.write(picture.view));
    m_writer.stop();

    const auto files = dumps(m_dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(bg_\d{14}\.vdump)")))
        << files[0].filename();
    const auto bytes = readAll(files[0]);
    // The 140 bytes of the header plus 640 x 480 x 3 / 2 = 460,800 of picture.
    ASSERT_EQ(bytes.size(), 460940u);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 9);
    // Width and height are stored low byte first: 0x80, 0x02 is 0x0280 = 640 and 0xE0, 0x01 is
    // 0x01E0 = 480.
    EXPECT_EQ(header, (std::vector<uint8_t>{0x0F, 0xCC, 0, 0, 0x80, 0x02, 0xE0, 0x01, 2}));
    EXPECT_TRUE(std::equal(picture.bytes.begin(), picture.bytes.end(), bytes.begin() + 140));
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    // Only the owner may read or write a dump.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DumpWriterTest, SizeChangeContinuesInTheNextPart) {
    ASSERT_TRUE(m_writer.start());
    Picture small(640, 480);
    Picture large(1280, 720);
    ASSERT_TRUE(m_writer.write(small.view));
    ASSERT_TRUE(m_writer.write(large.view));
    // The same size again stays in the same part and adds no second header, hence 140 + 2 x
    // 1,382,400 bytes below.
    ASSERT_TRUE(m_writer.write(large.view));
    Picture other(320, 240);
    ASSERT_TRUE(m_writer.write(other.view));
    m_writer.stop();

    const auto files = dumps(m_dir);
    ASSERT_EQ(files.size(), 3u);
    const std::string base = files[0].stem().string();
    EXPECT_EQ(files[1].filename().string(), base + "_1.vdump");
    EXPECT_EQ(files[2].filename().string(), base + "_2.vdump");
    EXPECT_EQ(readAll(files[0]).size(), 140u + 460800u);
    const auto second = readAll(files[1]);
    ASSERT_EQ(second.size(), 140u + 2u * 1382400u);
    // Each part carries its own size: 0x0500 is 1280 and 0x02D0 is 720.
    EXPECT_EQ(std::vector<uint8_t>(second.begin() + 4, second.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x05, 0xD0, 0x02}));
    EXPECT_EQ(readAll(files[2]).size(), 140u + 115200u);
}

TEST_F(DumpWriterTest, MetadataOfAtMost128Bytes) {
    struct Step {
        std::string text;
        std::string area;  // the first bytes of the area afterwards
    };
    const std::string full(128, 'm');
    // The order matters: all steps use one writer, whose metadata area lasts from one dump to the
    // next, so the second and third expect what the first left there.
    const Step steps[] = {
        {full, full},                         // fills the area, no terminating NUL
        {std::string(129, 'x'), full},        // ignored
        {"short", "short" + full.substr(5)},  // the tail of the longer text stays behind
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text.size());
        m_writer.setMetadata(s.text);
        ASSERT_TRUE(m_writer.start());
        Picture picture(16, 16);
        ASSERT_TRUE(m_writer.write(picture.view));
        m_writer.stop();
        const auto bytes = readAll(dumps(m_dir).back());
        // The area takes bytes 9 to 136, and three zero bytes fill up to the picture at 140.
        EXPECT_EQ(std::string(bytes.begin() + 9, bytes.begin() + 9 + 128), s.area);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 137, bytes.begin() + 140), std::vector<uint8_t>(3, 0));
        // Leaves the folder empty, so that the next step finds just its own file.
        fs::remove(dumps(m_dir).back());
    }
}

TEST_F(DumpWriterTest, WritesOnlyWhileStarted) {
    Picture picture(16, 16);
    EXPECT_FALSE(m_writer.write(picture.view));
    // A refused write does not create a file either.
    EXPECT_TRUE(dumps(m_dir).empty());
    ASSERT_TRUE(m_writer.start());
    m_writer.stop();
    EXPECT_FALSE(m_writer.write(picture.view));
    // An empty dump is an empty file: the header comes with the first frame.
    EXPECT_EQ(readAll(dumps(m_dir).front()).size(), 0u);
}

TEST_F(DumpWriterTest, StartWhileRunningBeginsANewFile) {
    m_writer.configure({m_dir.string(), "first_"});
    ASSERT_TRUE(m_writer.start());
    Picture picture(16, 16);
    ASSERT_TRUE(m_writer.write(picture.view));
    // The new prefix applies from the next start; the two prefixes also fix the sorted order of
    // the files.
    m_writer.configure({m_dir.string(), "second_"});
    ASSERT_TRUE(m_writer.start());
    ASSERT_TRUE(m_writer.write(picture.view));
    m_writer.stop();
    const auto files = dumps(m_dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename().string().rfind("first_", 0), 0u);
    EXPECT_EQ(files[1].filename().string().rfind("second_", 0), 0u);
    // One 16x16 picture has 384 bytes, so the second write did not end up in the first file.
    EXPECT_EQ(readAll(files[0]).size(), 140u + 384u) << "the running dump was closed whole";
}

TEST_F(DumpWriterTest, MissingFolderFailsTheStart) {
    // The start does not create the folder, and after its failure the writer refuses frames as if
    // it had never been started.
    m_writer.configure({(m_dir / "absent").string(), ""});
    EXPECT_FALSE(m_writer.start());
    Picture picture(16, 16);
    EXPECT_FALSE(m_writer.write(picture.view));
}

}  // namespace dump_writer_test
