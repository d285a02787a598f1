#include "cvn_common/Protocols/HTTP/MultipartFormData.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/FileRange.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using Protocols::HTTP::MultipartFormData;

namespace {

// Each draw repeats one letter, 'a' for the first boundary, 'b' for the second, and so on.
MultipartFormData::RandomText letterPerDraw() {
    return [draw = 0](std::string& out, uint32_t count) mutable { out.append(count, char('a' + draw++)); };
}

// The bytes of one read of the boundary scan; a boundary across two reads is found too.
constexpr size_t kScanRead = 256 * 1024;

std::string boundaryOf(char letter, size_t length) { return std::string(8, '-') + std::string(length - 8, letter); }

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/cvn_multipart_XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string write(const std::string& name, const std::string& content) const {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct Drained {
    std::string body;
    std::vector<uint32_t> sizes;
    bool endedByNull = false;
};

// Bounded: a body that never ends fails the test instead of hanging it.
Drained drain(MultipartFormData& body) {
    Drained result;
    for (int i = 0; i < 10000; ++i) {
        std::unique_ptr<Utils::Buffer> buffer = body.nextBuffer();
        if (!buffer) {
            result.endedByNull = true;
            return result;
        }
        result.sizes.push_back(buffer->bufferSize());
        result.body.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
    }
    return result;
}

std::string fileHeader(const std::string& boundary, const std::string& dispositionTail) {
    return "--" + boundary + "\r\nContent-Disposition: form-data" + dispositionTail +
           "\r\nContent-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

TEST(HTTPMultipartFormDataTest, WritesStringAndFileParts) {
    TempDir dir;
    const std::string path = dir.write("f.txt", "xyz");
    MultipartFormData body(letterPerDraw());
    body.insertString("1", "a", "");
    MultipartFormData::FilePart* file = body.addFile("file", path, "", "");
    EXPECT_EQ(file->getFileName(), "f.txt");
    EXPECT_EQ(file->getContentType(), "application/octet-stream");

    const int64_t length = body.prepareToSend();
    const std::string b = boundaryOf('a', 24);
    EXPECT_EQ(body.getBoundary(), b);
    const std::string expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + b +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.txt\"\r\n" +
                                 "Content-Type: application/octet-stream\r\n\r\nxyz\r\n--" + b + "--";
    const Drained drained = drain(body);
    EXPECT_EQ(drained.body, expected);
    EXPECT_EQ(length, int64_t(expected.size()));
    EXPECT_TRUE(drained.endedByNull);
    EXPECT_EQ(drained.sizes.size(), 2u);
    EXPECT_EQ(body.getFailedPart(), nullptr);
}

TEST(HTTPMultipartFormDataTest, OrdersPartsAndEscapesNames) {
    TempDir dir;
    const std::string first = dir.write("one", "1");
    const std::string second = dir.write("two", "22");
    MultipartFormData body(letterPerDraw());
    body.insertString("x", "first string", "text/plain; charset=utf-8");
    body.addFile("f1", first, "r\xC3\xA9sum\xC3\xA9 \"1\".txt", "image/png");
    body.insertString("{}", "json", "application/json");
    body.addFile("", second, "", "");
    body.insertString("", "", "");

    const int64_t length = body.prepareToSend();
    const std::string b = body.getBoundary();
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data\r\n\r\n\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"json\"\r\nContent-Type: application/json\r\n\r\n{}\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"first%20string\"\r\n" +
        "Content-Type: text/plain; charset=utf-8\r\n\r\nx\r\n" + "--" + b +
        "\r\nContent-Disposition: form-data; name=\"f1\"; filename=\"r%C3%A9sum%C3%A9%20%221%22.txt\"\r\n" +
        "Content-Type: image/png\r\n\r\n1\r\n" + "--" + b + "\r\nContent-Disposition: form-data; filename=\"two\"\r\n" +
        "Content-Type: application/octet-stream\r\n\r\n22\r\n--" + b + "--";
    EXPECT_EQ(drain(body).body, expected);
    EXPECT_EQ(length, int64_t(expected.size()));
}

TEST(HTTPMultipartFormDataTest, SendsLargeFilesInPiecesAndAgain) {
    TempDir dir;
    struct Case {
        size_t fileSize;
        size_t nameLength;
        std::vector<uint32_t> pieces;  // buffer sizes, closing delimiter included in the last
    };
    // Header: 128 bytes with a 1-byte name; closing delimiter: 30 bytes with the 24-byte boundary.
    const Case cases[] = {
        {0, 1, {128 + 30}},
        {31999, 1, {128 + 31999 + 30}},
        {32000, 1, {32000, 128 + 30}},
        {64000 - 128, 1, {32000, 32000, 30}},
        {70000, 1, {32000, 32000, 70000 - 63872 + 30}},
        // A header longer than a piece goes out whole before the file's bytes.
        {40000, 33000, {33127, 32000, 8000 + 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        std::string content(c.fileSize, '\0');
        for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 251);
        const std::string path = dir.write("big", content);
        const std::string name(c.nameLength, 'n');
        MultipartFormData body(letterPerDraw());
        body.addFile(name.c_str(), path, "big", "");
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            const int64_t length = body.prepareToSend();
            const std::string b = body.getBoundary();
            const std::string expected =
                fileHeader(b, "; name=\"" + name + "\"; filename=\"big\"") + content + "\r\n--" + b + "--";
            const Drained drained = drain(body);
            EXPECT_EQ(length, int64_t(expected.size()));
            EXPECT_TRUE(drained.body == expected);
            EXPECT_EQ(drained.sizes, c.pieces);
        }
    }
}

// As a stream does it: each piece goes back through destroyBuffer once it is written, and the file's next pieces
// reuse the same few buffers, each holding only its own bytes. Pieces still out when the body goes are freed then.
TEST(HTTPMultipartFormDataTest, PiecesHandedBackAreReusedAndOutliveTheirBody) {
    TempDir dir;
    std::string content(10 * 32000 + 123, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 13 + i / 997);
    const std::string path = dir.write("big", content);
    auto body = std::make_unique<MultipartFormData>(letterPerDraw());
    body->addFile("f", path, "big", "");
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_GT(body->prepareToSend(), 0);
        const std::string b = body->getBoundary();
        const std::string expected = fileHeader(b, "; name=\"f\"; filename=\"big\"") + content + "\r\n--" + b + "--";
        std::string sent;
        std::set<const Utils::Buffer*> pieces;
        for (int i = 0; i < 100; ++i) {
            Utils::Buffer* piece = body->nextBuffer().release();
            if (piece == nullptr) break;
            pieces.insert(piece);
            sent.append(reinterpret_cast<const char*>(piece->bufferData()), piece->bufferSize());
            piece->destroyBuffer();
        }
        EXPECT_TRUE(sent == expected);
        // The whole pieces share one buffer; the last, shorter one is a buffer of its own.
        EXPECT_LE(pieces.size(), 2u);
    }
    ASSERT_GT(body->prepareToSend(), 0);
    std::vector<Utils::Buffer*> out;
    for (int i = 0; i < 3; ++i) out.push_back(body->nextBuffer().release());
    ASSERT_TRUE(out.back() != nullptr);
    body.reset();
    for (Utils::Buffer* piece : out) piece->destroyBuffer();
}

TEST(HTTPMultipartFormDataTest, GrowsTheBoundaryWhileAPartContainsIt) {
    TempDir dir;
    struct Case {
        std::string fileContent;
        std::string stringValue;
        size_t boundaryLength;
    };
    const std::string a = boundaryOf('a', 24);
    const std::string b = boundaryOf('b', 28);
    const std::string c = boundaryOf('c', 32);
    // Across the edge of the first read.
    const std::string straddling = std::string(kScanRead - 10, 'x') + a + std::string(100, 'y');
    const Case cases[] = {
        {"plain", "plain", 24},
        {"head " + a + " tail", "", 28},
        {a, b, 32},
        {a + b, c, 36},
        {straddling, "", 28},
        // Each hyphen of the run starts a near miss before the boundary itself.
        {std::string(30, '-') + std::string(16, 'a'), "", 28},
        {std::string(30, '-') + std::string(15, 'a') + "b", "", 24},
        {std::string(a.begin(), a.end() - 1), "", 24},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.boundaryLength);
        const std::string path = dir.write("data", k.fileContent);
        MultipartFormData body(letterPerDraw());
        body.addFile("file", path, "", "");
        body.insertString(k.stringValue, "s", "");
        const int64_t length = body.prepareToSend();
        EXPECT_EQ(body.getBoundary().size(), k.boundaryLength);
        EXPECT_EQ(int64_t(drain(body).body.size()), length);
    }
}

// The file holds the first boundary once, anywhere: at its ends, on either side of a read's edge, at every place
// within a block of the scan. Around it lie many near misses: hyphens followed by the boundary's last letter.
TEST(HTTPMultipartFormDataTest, FindsTheBoundaryWhereverItLies) {
    TempDir dir;
    const std::string a = boundaryOf('a', 24);
    const size_t size = 3 * kScanRead + 100;
    std::string filler(size, 'a');
    for (size_t i = 0; i < size; i += 2) filler[i] = '-';
    std::vector<size_t> places = {0, size - a.size(), size - a.size() - 1};
    for (size_t edge : {kScanRead, 2 * kScanRead, 3 * kScanRead})
        for (size_t back = 0; back <= a.size(); ++back) places.push_back(edge - back);
    for (size_t at = 1000; at < 1000 + 70; ++at) places.push_back(at);
    for (size_t at : places) {
        SCOPED_TRACE(at);
        std::string content = filler;
        content.replace(at, a.size(), a);
        MultipartFormData body(letterPerDraw());
        body.addFile("file", dir.write("data", content), "", "");
        const int64_t length = body.prepareToSend();
        EXPECT_EQ(body.getBoundary().size(), 28u);
        EXPECT_EQ(int64_t(drain(body).body.size()), length);
    }
    // Near misses alone, of every length up to one short of the boundary, leave the first boundary free.
    for (size_t missing = 1; missing < a.size(); ++missing) {
        SCOPED_TRACE(missing);
        std::string content = filler;
        content.replace(kScanRead - 8, a.size() - missing + 1, a.substr(0, a.size() - missing) + "x");
        MultipartFormData body(letterPerDraw());
        body.addFile("file", dir.write("data", content), "", "");
        body.prepareToSend();
        EXPECT_EQ(body.getBoundary().size(), 24u);
    }
}

TEST(HTTPMultipartFormDataTest, GivesUpWhenNoBoundaryIsFree) {
    cvn::testing::LogCapture log;
    MultipartFormData body([](std::string& out, uint32_t count) { out.append(count, 'q'); });
    body.insertString(std::string(100, '-') + std::string(100, 'q'), "s", "");
    EXPECT_EQ(body.prepareToSend(), -1);
    ASSERT_NE(body.getFailedPart(), nullptr);
    EXPECT_EQ(body.getFailedPart()->getErrorText(), "No data boundary of up to 70 characters is free in part [s]");
    EXPECT_EQ(body.nextBuffer(), nullptr);
}

TEST(HTTPMultipartFormDataTest, ReportsFilesThatCannotBeRead) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {dir.path() + "/missing", "File [" + dir.path() + "/missing] open error: 2 'No such file or directory'"},
        {dir.path(), "File [" + dir.path() + "] file read error: 21 'Is a directory'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        cvn::testing::LogCapture log;
        MultipartFormData body(letterPerDraw());
        body.insertString("v", "s", "");
        MultipartFormData::FilePart* part = body.addFile("file", c.path, "x", "");
        EXPECT_EQ(body.prepareToSend(), -1);
        EXPECT_EQ(body.getFailedPart(), part);
        EXPECT_TRUE(part->isFailed());
        EXPECT_EQ(part->getErrorText(), c.error);
        EXPECT_TRUE(log.contains(Log::FLT, c.error));
        EXPECT_EQ(body.nextBuffer(), nullptr);
    }
}

TEST(HTTPMultipartFormDataTest, FileThatShrinksWhileSendingFailsThePart) {
    TempDir dir;
    const std::string path = dir.write("shrinks", std::string(50000, 'z'));
    MultipartFormData body(letterPerDraw());
    MultipartFormData::FilePart* part = body.addFile("file", path, "", "");
    ASSERT_GT(body.prepareToSend(), 50000);
    ASSERT_EQ(truncate(path.c_str(), 40000), 0);
    const Drained drained = drain(body);
    EXPECT_TRUE(drained.endedByNull);
    EXPECT_EQ(drained.sizes.size(), 1u);  // the first piece; the second finds the file short
    EXPECT_EQ(body.getFailedPart(), part);
    EXPECT_EQ(part->getErrorText(), "File [" + path + "] file read error: end of file at 40000 of 50000 bytes");

    // A new attempt sees the failure again instead of sending a short body.
    EXPECT_EQ(body.prepareToSend(), -1);
    EXPECT_EQ(body.getFailedPart(), part);
}

// A stream that sends file ranges gets the same body in the same pieces, with every byte of a file as a range of it.
TEST(HTTPMultipartFormDataTest, PiecesWithFileRangesHoldTheBytesOfBuffers) {
    struct Case {
        const char* name;
        std::vector<size_t> files;
        bool withString;
    };
    const Case cases[] = {
        {"no parts", {}, false},
        {"a string alone", {}, true},
        {"an empty file", {0}, true},
        {"a small file", {100}, false},
        {"a file of one piece", {32000}, true},
        {"a file of several pieces and a short one", {100001, 5}, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultipartFormData buffers(letterPerDraw());
        MultipartFormData ranges(letterPerDraw());
        uint64_t fileBytes = 0;
        for (MultipartFormData* body : {&buffers, &ranges}) {
            if (c.withString) body->insertString("{\"name\":\"x\"}", "file_object", "application/json");
            for (size_t i = 0; i < c.files.size(); ++i) {
                std::string content(c.files[i], '\0');
                for (size_t j = 0; j < content.size(); ++j) content[j] = char('a' + (j * 7 + i) % 26);
                body->addFile("data", dir.write(std::to_string(i), content), "", "");
                if (body == &ranges) fileBytes += content.size();
            }
        }
        const int64_t length = buffers.prepareToSend();
        ASSERT_EQ(ranges.prepareToSend(), length);
        const Drained expected = drain(buffers);
        ASSERT_TRUE(expected.endedByNull);
        std::string body;
        std::vector<uint32_t> sizes;
        uint64_t rangeBytes = 0;
        MultipartFormData::Piece piece;
        for (int i = 0; i < 10000 && ranges.nextPiece(piece); ++i) {
            const size_t before = body.size();
            if (piece.head)
                body.append(reinterpret_cast<const char*>(piece.head->bufferData()), piece.head->bufferSize());
            if (piece.range) {
                EXPECT_EQ(piece.range->bufferData(), nullptr);
                EXPECT_TRUE(piece.range->sendFlags() & ASIO::IOStream::FileRangeSend);
                std::string bytes(piece.range->bufferSize(), '\0');
                ASSERT_EQ(::pread(piece.range->source().fd(), bytes.data(), bytes.size(), off_t(piece.range->offset())),
                          ssize_t(bytes.size()));
                body += bytes;
                rangeBytes += bytes.size();
            }
            if (piece.tail)
                body.append(reinterpret_cast<const char*>(piece.tail->bufferData()), piece.tail->bufferSize());
            EXPECT_EQ(piece.size(), body.size() - before);
            sizes.push_back(uint32_t(body.size() - before));
        }
        EXPECT_EQ(ranges.getFailedPart(), nullptr);
        EXPECT_EQ(sizes, expected.sizes);
        EXPECT_TRUE(body == expected.body);
        EXPECT_EQ(int64_t(body.size()), length);
        EXPECT_EQ(rangeBytes, fileBytes);
    }
}

TEST(HTTPMultipartFormDataTest, EmptyBodyIsTheClosingDelimiter) {
    MultipartFormData body(letterPerDraw());
    EXPECT_EQ(body.nextBuffer(), nullptr);  // not prepared
    const int64_t length = body.prepareToSend();
    const Drained drained = drain(body);
    EXPECT_EQ(drained.body, "--" + boundaryOf('a', 24) + "--");
    EXPECT_EQ(length, int64_t(drained.body.size()));
}

TEST(HTTPMultipartFormDataTest, ResetDropsPartsAndBoundary) {
    MultipartFormData body(letterPerDraw());
    body.insertString("v", "s", "");
    body.addFile("file", "/nonexistent/x", "", "");
    EXPECT_EQ(body.prepareToSend(), -1);
    body.reset();
    EXPECT_EQ(body.getFailedPart(), nullptr);
    EXPECT_TRUE(body.getBoundary().empty());
    body.insertString("w", "t", "");
    EXPECT_GT(body.prepareToSend(), 0);
    EXPECT_NE(drain(body).body.find("\r\n\r\nw\r\n"), std::string::npos);
}

TEST(HTTPMultipartFormDataTest, DefaultBoundaryIsRandomLettersAndDigits) {
    MultipartFormData body;
    body.insertString("v", "s", "");
    ASSERT_GT(body.prepareToSend(), 0);
    const std::string& boundary = body.getBoundary();
    ASSERT_EQ(boundary.size(), 24u);
    EXPECT_EQ(boundary.substr(0, 8), "--------");
    for (char c : boundary.substr(8)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

TEST(HTTPMultipartFormDataTest, OpeningAnOpenFileIsAnError) {
    TempDir dir;
    const std::string path = dir.write("f", "data");
    MultipartFormData body(letterPerDraw());
    MultipartFormData::FilePart* part = body.addFile("file", path, "", "");
    ASSERT_GT(body.prepareToSend(), 0);
    try {
        part->open();
        ADD_FAILURE() << "opened twice";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "MultipartFormData::FilePart::open() file [" + path + "] already opened");
    }
}
