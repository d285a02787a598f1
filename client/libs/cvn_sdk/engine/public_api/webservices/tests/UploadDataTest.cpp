#include "cvn_webservices/UploadData.h"

#include "cvn_common/Utils/Buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class UploadSourceFile {
public:
    explicit UploadSourceFile(const std::string& content) {
        m_path = (std::filesystem::temp_directory_path() /
                  ("cvn_upload_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++)))
                     .string();
        std::ofstream out(m_path, std::ios::binary);
        out << content;
    }
    ~UploadSourceFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    static inline int s_counter = 0;
    std::string m_path;
};

std::string uploadPattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

TEST(UploadDataTest, NameFromPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {{"dir/sub/file.txt", "file.txt"},
                          {"C:\\dir\\file.txt", "file.txt"},
                          {"file.txt", "file.txt"},
                          {"dir/", "dir/"},
                          {"/", "/"},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UploadData::nameFromPath(Utils::EString(c.path)).toString(), c.name);
    }
}

TEST(UploadDataTest, ReadsInBuffersOf32KiB) {
    struct Case {
        size_t size;
        std::vector<uint32_t> buffers;
    };
    const Case cases[] = {{0, {0}}, {32768, {32768, 0}}, {70000, {32768, 32768, 4464, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string content = uploadPattern(c.size);
        UploadSourceFile file(content);
        UploadData data;
        data.path = file.path();
        ASSERT_TRUE(data.open());
        ASSERT_TRUE(data.init());
        EXPECT_EQ(data.totalSize(), c.size);
        std::string read;
        for (uint32_t expected : c.buffers) {
            auto buffer = data.nextBuffer();
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(buffer->bufferSize(), expected);
            read.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
        }
        EXPECT_EQ(read, content);
        EXPECT_EQ(data.total, c.size);
        EXPECT_FALSE(data.error);
    }
}

TEST(UploadDataTest, InitRestartsThePass) {
    const std::string content = uploadPattern(40000);
    UploadSourceFile file(content);
    UploadData data;
    data.path = file.path();
    ASSERT_TRUE(data.open());
    data.init();
    ASSERT_NE(data.nextBuffer(), nullptr);
    data.init();
    EXPECT_EQ(data.total, 0u);
    auto buffer = data.nextBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize()),
              content.substr(0, 32768));
}

TEST(UploadDataTest, MissingFileDoesNotOpen) {
    UploadData data;
    data.path = "/nonexistent/dir/file.bin";
    EXPECT_FALSE(data.open());
    EXPECT_EQ(data.totalSize(), 0u);
}

TEST(UploadDataTest, ReadFailureGivesNoBuffer) {
    // A directory opens for reading on Linux but every read fails.
    UploadData data;
    data.path = std::filesystem::temp_directory_path().string();
    if (data.open()) {
        data.size = 100;
        data.init();
        EXPECT_EQ(data.nextBuffer(), nullptr);
        EXPECT_TRUE(data.error);
    }
}

}  // namespace
