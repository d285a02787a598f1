/*
 * Drives the uploader and the downloader against a fake storage service and checks what reaches
 * the wire, the disk and the callbacks. Two subclasses record the callbacks, and a fixture owns
 * the io context, the service and a temporary folder. A typical test starts a transfer, runs the
 * io context until the loader reaches a final state, then compares the recordings with the
 * requests the service logged. Tests that need TLS, another token or a fresh log replace the
 * service first and take their settings from it afterwards.
 */
#include "cvn_cvn4d/CVN4D/SCDownloader.h"
#include "cvn_cvn4d/CVN4D/SCUploader.h"
#include "cvn_cvn4d/CVN4D/StorageClient.h"

#include "cvn_common/Exception.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace storage_client_test {

using cvn::testing::FakeStorageService;
using cvn::testing::StorageJsonValue;

// One recorded error callback. In these tests code is an errno value for local file errors, and
// the HTTP status or 0 for server answers.
struct Error {
    uint32_t kind;
    int32_t code;
    std::string text;
};

// Keeps the callbacks in the order they came, so that a test can compare whole sequences after the
// run.
class Uploader : public CVN4D::SCUploader {
public:
    using SCUploader::SCUploader;
    // Relies on the numbering of the states: Completed and Failed must both come after the states
    // of a running upload.
    bool finished() const { return uploadState() >= Completed; }
    std::vector<Error> errors;
    // Holds the state that was left, not the one entered. A successful run therefore gives
    // Started, Preparing, Uploading, and the final state has to be read from uploadState().
    std::vector<uint32_t> oldStates;
    std::vector<uint64_t> progress;
    // Runs after each progress report is recorded.
    std::function<void(uint64_t)> onProgress;

protected:
    void onUploadError(uint32_t kind, int32_t code, const std::string& text) override {
        errors.push_back({kind, code, text});
    }
    void onUploadStateChanged(uint32_t old) override { oldStates.push_back(old); }
    void onUploadProgress(uint64_t sent) override {
        progress.push_back(sent);
        // Calling an empty std::function throws, and most tests leave the hook unset.
        if (onProgress) onProgress(sent);
    }
};

// Counterpart of Uploader for downloads. It also opens the protected resume and size settings to
// the tests; these have to be set before the download starts.
class Downloader : public CVN4D::SCDownloader {
public:
    using SCDownloader::SCDownloader;
    bool finished() const { return downloadState() >= Completed; }
    // Also overwrites the expected size, with 0 by default. A test that needs both settings calls
    // bound() after this one, or its size would be lost.
    void resumeExisting(uint64_t expectedSize = 0) {
        m_resume = true;
        m_expectedSize = expectedSize;
    }
    // An expected size of 0 stands for an unknown size and leaves the limit as the only bound.
    void bound(uint64_t expectedSize, uint64_t limit) {
        m_expectedSize = expectedSize;
        m_sizeLimit = limit;
    }
    std::vector<Error> errors;
    // Unlike the uploader's list, this one holds the states entered, because the callback asks for
    // the current state. It ends with Completed or Failed.
    std::vector<uint32_t> states;
    std::vector<uint64_t> progress;

protected:
    void onDownloadError(uint32_t kind, int32_t code, const std::string& text) override {
        errors.push_back({kind, code, text});
    }
    void onDownloadStateChanged(uint32_t) override { states.push_back(downloadState()); }
    void onDownloadProgress(uint64_t bytes) override { progress.push_back(bytes); }
};

// A file that cannot be opened reads as an empty string, so absence is checked with exists()
// instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. Empty bytes still create the file, which the test of refused links
// uses.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Gives the same bytes on every run, so results can be compared by value. The i / 251 term shifts
// the sequence, which would otherwise repeat every 26 bytes and hide a piece written at the wrong
// offset: index 251 gives (1757 + 1) % 26 = 16, a 'q', where 7 * i alone would give a 'p'.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Made at the first call and kept until the process ends, so the TLS tests share one authority and
// it is registered as trusted only once.
const cvn::testing::TestPki& trustedPki() {
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    return *pki;
}

// gtest builds a new fixture for each test, so no requests, files or service settings carry over
// between tests. Rows of a table inside one test do share them.
class StorageClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer. The slash added below lets tests append bare file names to folder.
        std::string dir = ::testing::TempDir() + "cvn4d-XXXXXX";
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder = dir + "/";
    }
    void TearDown() override {
        // Checks the service held at the end of the test; one replaced earlier is no longer seen
        // here. The message is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(service->violations().empty()) << service->violations().front();
        // The quotes keep a temporary path with spaces in it as one shell argument.
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Describes the service held at the time of the call. A test that replaces the service has to
    // do so before calling this, or the loader would get the old address and token.
    CVN4D::StorageInfo info() const {
        CVN4D::StorageInfo i;
        i.baseAddress = service->baseUrl();
        i.containerId = service->containerSid();
        i.authKind = CVN4D::StorageInfo::Bearer;
        i.token = service->token();
        return i;
    }
    template <class Loader>
    RefObj::Ptr<Loader> make(const CVN4D::StorageInfo& settings) {
        return RefObj::Ptr<Loader>(new Loader(io, settings));
    }
    // Works for both recorders through finished(). The extra runReady lets handlers queued at the
    // moment of the final state run too, so late callbacks are recorded before the checks. Returns
    // what runUntil reported, for the test to assert on.
    template <class Loader>
    bool runToEnd(Loader& loader) {
        bool done = cvn::testing::runUntil(io, [&] { return loader.finished(); });
        cvn::testing::runReady(io);
        return done;
    }

    // Declared before the service and so destroyed after it. The tests' own references to loaders
    // are locals and are gone before either.
    boost::asio::io_context io;
    std::unique_ptr<FakeStorageService> service = std::make_unique<FakeStorageService>();
    std::string folder;
};

// Sends the same file once per row and checks the request as the service parsed it: a JSON part
// describing the file, then a part with its bytes. The rows differ only in the lifetime and the
// name.
TEST_F(StorageClientTest, UploadSendsTheObjectAndTheFileAndLearnsTheSid) {
    struct Case {
        const char* label;
        uint32_t ttl;
        const char* name;
        StorageJsonValue::Kind ttlKind;
        const char* ttlText;
        const char* sentName;
    };
    // A ttl of 0 stands for the default and goes out as a JSON string, other values as JSON
    // numbers. The unit is seconds, as the row for a year shows, so the default of 2592000 is 30
    // days (2592000 / 86400).
    const Case cases[] = {
        {"ttl 0 sends the default as a string", 0, "given name.txt", StorageJsonValue::Kind::String, "2592000",
         "given name.txt"},
        {"a year as a number", 31536000, "given name.txt", StorageJsonValue::Kind::Number, "31536000",
         "given name.txt"},
        {"empty name takes the file's", 31536000, "", StorageJsonValue::Kind::Number, "31536000", "local file.bin"},
        {"quotes and backslashes escaped", 60, "say \"hi\"\\.txt", StorageJsonValue::Kind::Number, "60",
         "say \"hi\"\\.txt"},
    };
    const std::string path = folder + "local file.bin";
    // The tail imitates the start of a multipart delimiter and adds a NUL and a non-ASCII byte, so
    // code that treats the file as text would damage it. The length 6 is needed because the string
    // would otherwise end at the NUL, after four bytes.
    const std::string bytes = pattern(5000) + std::string("\r\n--\0\xff", 6);
    writeFile(path, bytes);
    size_t row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CVN4D::StorageInfo settings = info();
        settings.ttl = c.ttl;
        auto up = make<Uploader>(settings);
        up->upload(Utils::EString(path), Utils::EString(c.name));
        ASSERT_TRUE(runToEnd(*up));
        ASSERT_EQ(up->uploadState(), Uploader::Completed) << (up->errors.empty() ? "" : up->errors[0].text);
        const auto uploads = service->uploads();
        // The service keeps its uploads over all rows, so the count grows by exactly one per row.
        // A duplicate request would show here.
        ASSERT_EQ(uploads.size(), ++row);
        const auto& got = uploads.back();
        EXPECT_EQ(got.authorization, "Bearer storage-token");
        ASSERT_EQ(got.parts.size(), 2u);
        EXPECT_EQ(got.parts[0].name, "file_object");
        EXPECT_FALSE(got.parts[0].fileName.has_value());
        EXPECT_EQ(got.parts[0].contentType, "application/json; charset=utf-8");
        EXPECT_EQ(got.parts[1].name, "data");
        EXPECT_EQ(got.parts[1].fileName.value_or("<none>"), c.sentName);
        EXPECT_EQ(got.parts[1].contentType, "application/octet-stream");
        EXPECT_EQ(got.parts[1].data, bytes);
        ASSERT_EQ(got.fileObject.size(), 4u);
        EXPECT_EQ(got.fileObject.at("name").text, c.sentName);
        EXPECT_EQ(got.fileObject.at("container_sid").text, "box-1");
        EXPECT_EQ(got.fileObject.at("lifecycle_action").text, "delete");
        EXPECT_EQ(got.fileObject.at("lifecycle_ttl").kind, c.ttlKind);
        EXPECT_EQ(got.fileObject.at("lifecycle_ttl").text, c.ttlText);
        // Keys in their fixed order, without spaces.
        EXPECT_EQ(got.parts[0].data.rfind("{\"name\":", 0), 0u) << got.parts[0].data;
        EXPECT_LT(got.parts[0].data.find("\"container_sid\""), got.parts[0].data.find("\"lifecycle_action\""));
        EXPECT_LT(got.parts[0].data.find("\"lifecycle_action\""), got.parts[0].data.find("\"lifecycle_ttl\""));
        EXPECT_EQ(up->fileSid(), got.sid);
        EXPECT_EQ(up->publishUri(), service->publishUrl(got.sid));
        EXPECT_EQ(up->oldStates, (std::vector<uint32_t>{Uploader::Started, Uploader::Preparing, Uploader::Uploading}));
        // Progress counts the whole body, framing included, up to what Content-Length announced.
        const auto requests = service->requests();
        ASSERT_FALSE(up->progress.empty());
        EXPECT_EQ(std::to_string(up->progress.back()), requests.back().header("Content-Length"));
        EXPECT_EQ(requests.back().target, "/storage/files");
        EXPECT_EQ(requests.back().header("Connection"), "close");
    }
}

// 100000 bytes make 100000 / 32000 = 3 full pieces and a rest of 4000, which gives five progress
// reports with the JSON part.
TEST_F(StorageClientTest, LargeFileStreamsInPiecesOfAtMost32000Bytes) {
    const std::string path = folder + "big.bin";
    const std::string bytes = pattern(100000);
    writeFile(path, bytes);
    auto up = make<Uploader>(info());
    up->upload(Utils::EString(path), Utils::EString(""));
    ASSERT_TRUE(runToEnd(*up));
    ASSERT_EQ(up->uploadState(), Uploader::Completed);
    EXPECT_EQ(*service->file(up->fileSid()), bytes);
    // The JSON part alone, then four file pieces (3 x 32000 + 4000), one at a time.
    ASSERT_EQ(up->progress.size(), 5u);
    for (size_t i = 1; i < up->progress.size(); ++i) {
        const uint64_t piece = up->progress[i] - up->progress[i - 1];
        // Progress counts framing too, so a piece may exceed its file bytes by the part's header
        // or the closing delimiter; 256 bytes allow for that. Pieces 1 to 3 carry at least 32000
        // bytes, piece 4 at least 4000.
        EXPECT_LE(piece, 32000u + 256u) << "piece " << i;
        EXPECT_GE(piece, i < 4 ? 32000u : 4000u) << "piece " << i;
    }
}

// An upload counts as done only when the answer is a success and has a non-empty sid at its top
// level. A missing publish address alone does not fail it.
TEST_F(StorageClientTest, UnusableAnswersFailAsServerAnswers) {
    using Answer = FakeStorageService::UploadAnswer;
    struct Case {
        const char* label;
        Answer answer;
        // Passed to the service with each answer; only the two Status rows give a value other than
        // 0.
        int status;
        uint32_t state;
        // The HTTP status when the service refused the upload, and 0 when the status was fine but
        // the body was of no use.
        int32_t code;
        const char* text;  // null: any text
    };
    const Case cases[] = {
        {"sid only nested", Answer::NestedSid, 0, Uploader::Failed, 0, "File SID not found in server response"},
        {"empty sid", Answer::EmptySid, 0, Uploader::Failed, 0, "File SID not found in server response"},
        {"no sid", Answer::NoSid, 0, Uploader::Failed, 0, "File SID not found in server response"},
        {"garbage", Answer::Garbage, 0, Uploader::Failed, 0, nullptr},
        {"client error", Answer::Status, 413, Uploader::Failed, 413, nullptr},
        {"server error", Answer::Status, 503, Uploader::Failed, 503, nullptr},
        {"no publish uri", Answer::NoPublishUri, 0, Uploader::Completed, 0, nullptr},
    };
    const std::string path = folder + "a.txt";
    writeFile(path, "attachment");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        service->setUploadAnswer(c.answer, c.status);
        auto up = make<Uploader>(info());
        up->upload(Utils::EString(path), Utils::EString(""));
        ASSERT_TRUE(runToEnd(*up));
        EXPECT_EQ(up->uploadState(), c.state);
        if (c.state == Uploader::Completed) {
            EXPECT_TRUE(up->errors.empty());
            EXPECT_FALSE(up->fileSid().empty());
            // The address stays empty rather than raising an error, since the sid alone identifies
            // the stored file.
            EXPECT_EQ(up->publishUri(), "");
            continue;
        }
        ASSERT_EQ(up->errors.size(), 1u);
        EXPECT_EQ(up->errors[0].kind, CVN4D::ErrorServerAnswer);
        EXPECT_EQ(up->errors[0].code, c.code);
        if (c.text) {
            EXPECT_EQ(up->errors[0].text, c.text);
        }
        // The last state left is Uploading, so the failure came from the answer and not from an
        // earlier step.
        EXPECT_EQ(up->oldStates.back(), Uploader::Uploading);
    }
}

TEST_F(StorageClientTest, UploadRunsAgainOnlyAfterAReset) {
    const std::string first = folder + "one.txt";
    const std::string second = folder + "two.txt";
    writeFile(first, "first file");
    writeFile(second, "second file");
    auto up = make<Uploader>(info());
    up->upload(Utils::EString(first), Utils::EString(""));
    try {
        // The io context has not run yet, so the first upload is still under way. The call must
        // throw without disturbing it, which the checks on the first file confirm further down.
        up->upload(Utils::EString(second), Utils::EString(""));
        ADD_FAILURE() << "a second upload was accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("already started"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(runToEnd(*up));
    ASSERT_EQ(up->uploadState(), Uploader::Completed);
    // Kept aside because the reset clears the loader's sid.
    const std::string firstSid = up->fileSid();
    // The reset must also drop the collected parts. Otherwise the second request would carry the
    // first file's parts as well, which the part count at the end would show.
    up->resetUploader();
    EXPECT_EQ(up->fileSid(), "");
    up->upload(Utils::EString(second), Utils::EString(""));
    ASSERT_TRUE(runToEnd(*up));
    ASSERT_EQ(up->uploadState(), Uploader::Completed);
    EXPECT_NE(up->fileSid(), firstSid);
    EXPECT_EQ(*service->file(firstSid), "first file");
    EXPECT_EQ(*service->file(up->fileSid()), "second file");
    const auto uploads = service->uploads();
    ASSERT_EQ(uploads.size(), 2u);
    ASSERT_EQ(uploads[1].parts.size(), 2u) << "parts of the first upload were sent again";
    EXPECT_EQ(uploads[1].parts[1].fileName.value_or(""), "two.txt");
}

// A missing file is reported through the error callback, not by an exception from upload(), and
// the service sees no request.
TEST_F(StorageClientTest, MissingLocalFileFailsBeforeAnyRequest) {
    auto up = make<Uploader>(info());
    up->upload(Utils::EString(folder + "absent.bin"), Utils::EString(""));
    ASSERT_TRUE(runToEnd(*up));
    EXPECT_EQ(up->uploadState(), Uploader::Failed);
    ASSERT_EQ(up->errors.size(), 1u);
    EXPECT_EQ(up->errors[0].kind, CVN4D::ErrorFileRead);
    EXPECT_EQ(up->errors[0].code, ENOENT);
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(StorageClientTest, UploadAndDownloadOverTls) {
    const cvn::testing::TestCertificate certificate = trustedPki().issue({"127.0.0.1"});
    // The token differs from the default one, so the Authorization check below proves that the
    // settings came from this service.
    service = std::make_unique<FakeStorageService>("tls-token", &certificate);
    const std::string path = folder + "secure.bin";
    const std::string bytes = pattern(70000);
    writeFile(path, bytes);
    auto up = make<Uploader>(info());
    up->upload(Utils::EString(path), Utils::EString(""));
    ASSERT_TRUE(runToEnd(*up));
    ASSERT_EQ(up->uploadState(), Uploader::Completed) << (up->errors.empty() ? "" : up->errors[0].text);
    EXPECT_EQ(service->uploads().back().authorization, "Bearer tls-token");
    auto down = make<Downloader>(info());
    down->download(Utils::EString(folder + "back.bin"), Utils::EString(up->fileSid()));
    ASSERT_TRUE(runToEnd(*down));
    ASSERT_EQ(down->downloadState(), Downloader::Completed) << (down->errors.empty() ? "" : down->errors[0].text);
    EXPECT_EQ(readFile(folder + "back.bin"), bytes);
}

// Over plain http the file's bytes go from the file to the socket; over TLS they are read. A file that changes
// under the upload, or a service that goes, ends it the same way on both, and never with a short body stored.
TEST_F(StorageClientTest, AFileChangingOrAServiceGoingDuringTheUploadEndsIt) {
    // Each value is one disturbance, applied once in the middle of an upload.
    enum class Change { Shrink, Empty, Grow, ServiceGoes };
    struct Case {
        const char* name;
        bool tls;
        Change change;
        uint32_t state;
        uint32_t kind;
        const char* text;  // null: any text
    };
    const size_t size = 24 << 20;  // more than the socket and the service take before the service goes
    // The plain rows check the full text, with the offset where the file ended: 40000 after the
    // cut, 0 when emptied. The total in it is 24 << 20 = 25165824, so a change of size has to be
    // carried into these texts. The TLS and network rows fix only the kind of error.
    const Case cases[] = {
        {"shrinks", false, Change::Shrink, Uploader::Failed, CVN4D::ErrorFileRead,
         "end of file at 40000 of 25165824 bytes"},
        {"shrinks to nothing", false, Change::Empty, Uploader::Failed, CVN4D::ErrorFileRead,
         "end of file at 0 of 25165824 bytes"},
        {"grows", false, Change::Grow, Uploader::Completed, 0, nullptr},
        {"service goes", false, Change::ServiceGoes, Uploader::Failed, CVN4D::ErrorNetwork, nullptr},
        {"shrinks over tls", true, Change::Shrink, Uploader::Failed, CVN4D::ErrorFileRead, nullptr},
        {"grows over tls", true, Change::Grow, Uploader::Completed, 0, nullptr},
    };
    const cvn::testing::TestCertificate certificate = trustedPki().issue({"127.0.0.1"});
    const std::string path = folder + "changing.bin";
    const std::string bytes = pattern(size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service = std::make_unique<FakeStorageService>("storage-token", c.tls ? &certificate : nullptr);
        // The limit covers the whole body, not just the file, so 4096 bytes are added for the JSON
        // part and the framing.
        service->keepNoRequestBodies(size + 4096);
        // Written again for each row, because the row before may have cut or extended the file.
        writeFile(path, bytes);
        auto up = make<Uploader>(info());
        // Makes the disturbance happen once, although progress is reported for every piece. The
        // check after the run proves that it happened at all.
        bool changed = false;
        // At the first piece queued: a run's pieces are all queued before any of them is sent.
        up->onProgress = [&](uint64_t sent) {
            if (changed || sent == 0) return;
            changed = true;
            if (c.change == Change::Shrink || c.change == Change::Empty) {
                // A failed ASSERT in a lambda leaves only the lambda; the test itself goes on.
                ASSERT_EQ(::truncate(path.c_str(), c.change == Change::Shrink ? 40000 : 0), 0);
            }
            // The temporary stream is closed at the end of this statement, so the added bytes are
            // in the file before the upload continues.
            if (c.change == Change::Grow) std::ofstream(path, std::ios::binary | std::ios::app) << "more bytes";
            // The new service is built before the old one is destroyed, so the pointer is never
            // null for the checks below and in TearDown. The loader still holds the old address,
            // where nobody answers any more.
            if (c.change == Change::ServiceGoes) service = std::make_unique<FakeStorageService>();
        };
        up->upload(Utils::EString(path), Utils::EString(""));
        ASSERT_TRUE(runToEnd(*up));
        EXPECT_TRUE(changed);
        EXPECT_EQ(up->uploadState(), c.state);
        if (c.state == Uploader::Completed) {
            EXPECT_TRUE(up->errors.empty());
            const std::optional<size_t> stored = service->dropFile(up->fileSid());
            // The body keeps to the length announced at the start, so the 10 bytes appended during
            // the run are not part of the stored file.
            EXPECT_EQ(stored.value_or(0), size);
            continue;
        }
        ASSERT_EQ(up->errors.size(), 1u);
        EXPECT_EQ(up->errors[0].kind, c.kind) << up->errors[0].text;
        if (c.text) {
            EXPECT_EQ(up->errors[0].text, "File [" + path + "] file read error: " + c.text);
            EXPECT_EQ(up->errors[0].code, EIO);
        }
        EXPECT_EQ(up->oldStates.back(), Uploader::Uploading);
        // An upload that was cut short may be listed, but an empty sid shows that no file was
        // stored for it.
        for (const auto& upload : service->uploads()) EXPECT_TRUE(upload.sid.empty());
    }
}

// The body goes to the connection a run of pieces at a time: a file of several runs still arrives whole, and
// progress steps one piece at a time up to the announced length.
TEST_F(StorageClientTest, AFileOfSeveralQueuedRunsArrivesWholeWithProgressPerPiece) {
    const std::string path = folder + "runs.bin";
    // 5 << 19 is 2621440, so the file has 2621563 bytes: 81 full pieces of 32000 and a rest of
    // 29563.
    const std::string bytes = pattern((5 << 19) + 123);
    writeFile(path, bytes);
    auto up = make<Uploader>(info());
    up->upload(Utils::EString(path), Utils::EString(""));
    ASSERT_TRUE(runToEnd(*up));
    ASSERT_EQ(up->uploadState(), Uploader::Completed) << (up->errors.empty() ? "" : up->errors[0].text);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of over 2 MB on a
    // mismatch.
    EXPECT_TRUE(*service->file(up->fileSid()) == bytes);
    // The JSON part, then full pieces of 32000 bytes (the first with the part's header), then the rest.
    ASSERT_GT(up->progress.size(), 3u);
    // Starts at 2 because step 1 also holds the part's header, and stops before the last report,
    // whose step is the shorter rest with the closing delimiter.
    for (size_t i = 2; i + 1 < up->progress.size(); ++i) EXPECT_EQ(up->progress[i] - up->progress[i - 1], 32000u);
    EXPECT_EQ(std::to_string(up->progress.back()), service->requests().back().header("Content-Length"));
}

// A service keeping no request bodies (as throughput runs use it) still stores and serves the file whole,
// over TLS too, and takes a body exactly up to its limit.
TEST_F(StorageClientTest, AServiceKeepingNoBodiesStoresWholeFilesUpToItsLimit) {
    const cvn::testing::TestCertificate certificate = trustedPki().issue({"127.0.0.1"});
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        service = std::make_unique<FakeStorageService>("storage-token", tls ? &certificate : nullptr);
        service->keepNoRequestBodies(size_t(1) << 20);
        const std::string path = folder + "large.bin";
        const std::string bytes = pattern(300000);
        writeFile(path, bytes);
        // Uses EXPECT inside, since an ASSERT cannot be used in a function that returns a value.
        // The loader is returned so that callers can check its state and sid.
        auto upload = [&] {
            auto up = make<Uploader>(info());
            up->upload(Utils::EString(path), Utils::EString(""));
            EXPECT_TRUE(runToEnd(*up));
            return up;
        };
        auto first = upload();
        ASSERT_EQ(first->uploadState(), Uploader::Completed) << (first->errors.empty() ? "" : first->errors[0].text);
        const auto request = service->requests().back();
        EXPECT_TRUE(request.body.empty());
        // The blank line ends the headers. Nothing may follow it in the recorded request, which
        // shows that the body was dropped there too.
        EXPECT_EQ(request.raw.find("\r\n\r\n") + 4, request.raw.size());
        EXPECT_TRUE(service->uploads().back().parts.at(1).data.empty());
        auto down = make<Downloader>(info());
        down->download(Utils::EString(folder + "back.bin"), Utils::EString(first->fileSid()));
        ASSERT_TRUE(runToEnd(*down));
        EXPECT_EQ(readFile(folder + "back.bin"), bytes);
        // Taking the file also removes it, so the lookup on the next line must find nothing.
        EXPECT_EQ(service->takeFile(first->fileSid()).value_or(""), bytes);
        EXPECT_FALSE(service->file(first->fileSid()).has_value());

        // The length counts the whole multipart body. Sending the same file under the same name
        // gives the same length again, so the limit can be set to it exactly: length passes,
        // length - 1 is refused.
        const size_t length = std::stoul(request.header("Content-Length"));
        service->keepNoRequestBodies(length);
        EXPECT_EQ(upload()->uploadState(), Uploader::Completed);
        service->keepNoRequestBodies(length - 1);
        auto refused = upload();
        EXPECT_EQ(refused->uploadState(), Uploader::Failed);
        EXPECT_TRUE(refused->fileSid().empty());
        // Checked in each round, because the next one replaces the service and TearDown sees only
        // the last.
        EXPECT_TRUE(service->violations().empty()) << service->violations().front();
    }
}

// The end of a body can be told by its length, by the last chunk or by the closing connection.
// Each way must give the same file, position and states, and an empty body must complete as well.
TEST_F(StorageClientTest, DownloadByIdWritesEveryFraming) {
    using Data = FakeStorageService::DataAnswer;
    struct Case {
        const char* label;
        Data answer;
        size_t size;
    };
    const Case cases[] = {
        {"length", Data::Normal, 100000},
        {"chunked", Data::Chunked, 70001},
        {"close-delimited", Data::CloseDelimited, 40000},
        {"empty", Data::Normal, 0},
        {"no content", Data::NoContent, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        service->setDataAnswer(c.answer);
        const std::string bytes = pattern(c.size);
        const std::string sid = service->putFile(bytes);
        // A separate target per row, so a file left by an earlier row cannot satisfy the
        // comparison.
        const std::string target = folder + "out-" + sid;
        auto down = make<Downloader>(info());
        down->download(Utils::EString(target), Utils::EString(sid));
        ASSERT_TRUE(runToEnd(*down));
        ASSERT_EQ(down->downloadState(), Downloader::Completed) << (down->errors.empty() ? "" : down->errors[0].text);
        EXPECT_EQ(readFile(target), bytes);
        EXPECT_EQ(down->position(), c.size);
        const auto request = service->requests().back();
        EXPECT_EQ(request.target, "/storage/files/" + sid + "/data");
        EXPECT_EQ(request.header("Authorization"), "Bearer storage-token");
        // A fresh download asks for the whole file; the header belongs to resumed ones only.
        EXPECT_EQ(request.headerCount("Range"), 0u);
        EXPECT_EQ(down->states,
                  (std::vector<uint32_t>{Downloader::Preparing, Downloader::Downloading, Downloader::Completed}));
    }
}

// The local side fails the download by its own kind: a target that cannot be opened before any request, a
// write that fails (a full disk) after it. Neither leaves a file behind.
TEST_F(StorageClientTest, LocalFileFailuresEndTheDownloadWithTheirKind) {
    const std::string sid = service->putFile(pattern(64000));
    const std::string full = folder + "full.bin";
    // On Linux /dev/full can be opened but fails each write with ENOSPC. The link gives it a path
    // in the test folder, so removing the target removes the link and not the device.
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    struct Case {
        const char* label;
        std::string target;
        uint32_t kind;
        int code;
        size_t requests;
        std::vector<uint32_t> states;
    };
    // A target that cannot be opened has the read kind, although it was to be written, and ends
    // before Downloading is entered. The full disk shows only once data has arrived, hence one
    // request and one more state.
    const Case cases[] = {
        {"no such folder",
         folder + "absent/out.bin",
         CVN4D::ErrorFileRead,
         ENOENT,
         0,
         {Downloader::Preparing, Downloader::Failed}},
        {"disk full",
         full,
         CVN4D::ErrorFileWrite,
         ENOSPC,
         1,
         {Downloader::Preparing, Downloader::Downloading, Downloader::Failed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both rows share one service, so requests are counted from here.
        const size_t before = service->requests().size();
        auto down = make<Downloader>(info());
        down->download(Utils::EString(c.target), Utils::EString(sid));
        ASSERT_TRUE(runToEnd(*down));
        EXPECT_EQ(down->downloadState(), Downloader::Failed);
        ASSERT_EQ(down->errors.size(), 1u);
        EXPECT_EQ(down->errors[0].kind, c.kind);
        EXPECT_EQ(down->errors[0].code, c.code);
        EXPECT_EQ(down->errors[0].text, std::strerror(c.code));
        EXPECT_EQ(service->requests().size() - before, c.requests);
        EXPECT_EQ(down->states, c.states);
        // access() follows links and the device exists, so for the second row this holds only if
        // the link itself is gone.
        EXPECT_FALSE(exists(c.target));
    }
}

TEST_F(StorageClientTest, SidTravelsAsOneEncodedSegment) {
    struct Case {
        const char* sid;
        const char* segment;  // null: refused before any request
    };
    // In the second row each dot becomes %2E, the percent sign %25 and the space %20, while
    // letters stay. A sid of only dots is refused even though it could be encoded, because URL
    // parsers may read %2E%2E as a step to the parent. An empty sid would leave an empty segment.
    const Case cases[] = {
        {"a/b?c#d", "a%2Fb%3Fc%23d"},
        {"x..%y z", "x%2E%2E%25y%20z"},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sid);
        const size_t before = service->requests().size();
        // Stored under the raw sid, so the download succeeds only if the service decodes the
        // segment back to exactly this text.
        if (c.segment) service->putFile("odd", c.sid);
        const std::string target = folder + "odd.bin";
        auto down = make<Downloader>(info());
        down->download(Utils::EString(target), Utils::EString(c.sid));
        ASSERT_TRUE(runToEnd(*down));
        if (!c.segment) {
            EXPECT_EQ(down->downloadState(), Downloader::Failed);
            ASSERT_EQ(down->errors.size(), 1u);
            // The refusal is local, yet it is reported with the kind of a server answer.
            EXPECT_EQ(down->errors[0].kind, CVN4D::ErrorServerAnswer);
            EXPECT_EQ(service->requests().size(), before);
            continue;
        }
        ASSERT_EQ(down->downloadState(), Downloader::Completed);
        EXPECT_EQ(readFile(target), "odd");
        EXPECT_EQ(service->requests().back().target, std::string("/storage/files/") + c.segment + "/data");
    }
}

TEST_F(StorageClientTest, ResumeAsksForTheRestAndCompleteFileNeedsNoRequest) {
    const std::string bytes = pattern(50000);
    const std::string sid = service->putFile(bytes);
    const std::string target = folder + "partial.bin";
    writeFile(target, bytes.substr(0, 12345));
    auto down = make<Downloader>(info());
    // Without an expected size the loader cannot tell that the file is incomplete, so it has to
    // ask for what follows the bytes on disk.
    down->resumeExisting();
    down->download(Utils::EString(target), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*down));
    ASSERT_EQ(down->downloadState(), Downloader::Completed);
    EXPECT_EQ(readFile(target), bytes);
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0].header("Range"), "bytes=12345-");
    // Progress starts from the bytes already present, not from 0.
    EXPECT_EQ(down->progress.front(), 12345u);
    // Range line before the credentials, both before the Connection line.
    const std::string raw = service->requests()[0].raw;
    EXPECT_LT(raw.find("Range:"), raw.find("Authorization:"));
    EXPECT_LT(raw.find("Authorization:"), raw.find("Connection:"));

    auto again = make<Downloader>(info());
    // With the expected size equal to the size on disk there is nothing to fetch. The loader
    // completes with a single progress report of 50000, and the request count stays at 1.
    again->resumeExisting(bytes.size());
    again->download(Utils::EString(target), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*again));
    EXPECT_EQ(again->downloadState(), Downloader::Completed);
    EXPECT_EQ(again->progress, (std::vector<uint64_t>{bytes.size()}));
    EXPECT_EQ(service->requests().size(), 1u);
}

// A server may ignore the range and send everything. Appending that to the 1000 bytes on disk
// would give 31000 bytes, so the loader has to start the file over.
TEST_F(StorageClientTest, WholeFileAnsweredToARangeStartsTheFileOver) {
    service->setDataAnswer(FakeStorageService::DataAnswer::WholeFileToRange);
    const std::string bytes = pattern(30000);
    const std::string sid = service->putFile(bytes);
    const std::string target = folder + "over.bin";
    writeFile(target, bytes.substr(0, 1000));
    auto down = make<Downloader>(info());
    down->resumeExisting();
    down->download(Utils::EString(target), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*down));
    ASSERT_EQ(down->downloadState(), Downloader::Completed);
    EXPECT_EQ(service->requests().back().header("Range"), "bytes=1000-");
    EXPECT_EQ(readFile(target), bytes);
}

TEST_F(StorageClientTest, FailuresKeepOnlyBytesWritten) {
    const std::string bytes = pattern(64000);
    const std::string sid = service->putFile(bytes);

    // Before the first byte: the file goes.
    const std::string missing = folder + "missing.bin";
    auto notFound = make<Downloader>(info());
    // The service knows no such sid and answers 404, so no byte of the file is ever written.
    notFound->download(Utils::EString(missing), Utils::EString("no-such-sid"));
    ASSERT_TRUE(runToEnd(*notFound));
    EXPECT_EQ(notFound->downloadState(), Downloader::Failed);
    ASSERT_EQ(notFound->errors.size(), 1u);
    EXPECT_EQ(notFound->errors[0].kind, CVN4D::ErrorServerAnswer);
    EXPECT_EQ(notFound->errors[0].code, 404);
    EXPECT_FALSE(exists(missing));

    // After some bytes: they stay and a retry resumes after them.
    service->setDataAnswer(FakeStorageService::DataAnswer::DropAfter, 20000);
    const std::string target = folder + "dropped.bin";
    auto down = make<Downloader>(info());
    down->download(Utils::EString(target), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*down));
    EXPECT_EQ(down->downloadState(), Downloader::Failed);
    ASSERT_EQ(down->errors.size(), 1u);
    EXPECT_EQ(down->errors[0].kind, CVN4D::ErrorNetwork);
    EXPECT_EQ(down->errors[0].text, "Connection with server lost");
    EXPECT_EQ(readFile(target), bytes.substr(0, 20000));

    service->setDataAnswer(FakeStorageService::DataAnswer::Normal);
    down->retry();
    // Waits for Completed itself, because finished() is also true for Failed, the state the loader
    // may still show just after retry().
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return down->downloadState() == Downloader::Completed; }));
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(service->requests().back().header("Range"), "bytes=20000-");
    // The retry builds a new request, which must carry the credentials again.
    EXPECT_EQ(service->requests().back().header("Authorization"), "Bearer storage-token");
}

TEST_F(StorageClientTest, StalledDownloadEndsWithTheTimeOut) {
    // Takes the place of real time for the loader's timers, so the 30 seconds pass without
    // waiting.
    cvn::testing::ManualTimerQueue clock(io);
    service->setDataAnswer(FakeStorageService::DataAnswer::Stall);
    const std::string sid = service->putFile("never sent");
    auto down = make<Downloader>(info());
    down->download(Utils::EString(folder + "stall.bin"), Utils::EString(sid));
    // The clock may move only once the request has arrived. Time would otherwise pass while
    // connecting, and the test would measure something else.
    ASSERT_TRUE(cvn::testing::runUntil(io, [&] { return !service->requests().empty(); }));
    cvn::testing::runReady(io);
    // The time-out is checked in four steps of 7.5 s.
    for (int step = 0; step < 4; ++step) {
        // Checked before each step, that is at 0, 7.5, 15 and 22.5 seconds; only the step to 30
        // may end the download.
        EXPECT_FALSE(down->finished()) << "gave up after step " << step;
        clock.advance(7500);
        cvn::testing::runReady(io);
    }
    ASSERT_EQ(down->downloadState(), Downloader::Failed);
    ASSERT_EQ(down->errors.size(), 1u);
    EXPECT_EQ(down->errors[0].kind, CVN4D::ErrorNetwork);
    EXPECT_EQ(down->errors[0].code, 60);
    EXPECT_FALSE(exists(folder + "stall.bin"));
}

TEST_F(StorageClientTest, PublicLinkGoesWithoutCredentials) {
    const std::string bytes = pattern(9000);
    const std::string sid = service->putFile(bytes);
    // The same object fetched by id before: its credentials must not carry over.
    auto down = make<Downloader>(info());
    down->download(Utils::EString(folder + "by-id.bin"), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*down));
    ASSERT_EQ(down->downloadState(), Downloader::Completed);
    // The reset runs as a handler of the io context, and runReady completes it before the same
    // loader is used again. Without the reset the second start would be rejected as already
    // started.
    boost::asio::post(io, [&] { down->resetSCDownloader(); });
    cvn::testing::runReady(io);
    down->downloadByPublishURL(Utils::EString(folder + "public.bin"), Utils::EString(service->publishUrl(sid)));
    ASSERT_TRUE(runToEnd(*down));
    ASSERT_EQ(down->downloadState(), Downloader::Completed);
    EXPECT_EQ(readFile(folder + "public.bin"), bytes);
    EXPECT_EQ(service->requests().back().headerCount("Authorization"), 0u);

    // Only the storage service's own host: not another one, nor one that a user part makes look like it.
    const std::string own = service->publishUrl(sid);
    const std::string refused[] = {
        "file:///etc/passwd",
        "ftp://127.0.0.1/x",
        "",
        service->secondHostUrl("/p/x"),
        "http://evil.example/p/x",
        "http://" + own.substr(own.find("://") + 3, own.find("/p/") - own.find("://") - 3) + "@evil.example/p/x"};
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        const size_t before = service->requests().size();
        const std::string target = folder + "kept.bin";
        // Placed before the download. A refused link must leave it alone, unlike a failed
        // transfer, which removes a target it has written nothing to.
        writeFile(target, "");
        auto link = make<Downloader>(info());
        link->downloadByPublishURL(Utils::EString(target), Utils::EString(url));
        ASSERT_TRUE(runToEnd(*link));
        EXPECT_EQ(link->downloadState(), Downloader::Failed);
        ASSERT_EQ(link->errors.size(), 1u);
        EXPECT_EQ(link->errors[0].kind, CVN4D::ErrorServerAnswer);
        EXPECT_EQ(service->requests().size(), before);
        EXPECT_TRUE(exists(target)) << "a refused link removed what lay at the path";
    }
}

// An answer longer than the file it should be is no copy of it: cut where it passes the bound, and nothing kept.
TEST_F(StorageClientTest, BodyPastTheExpectedSizeIsRefusedAndRemoved) {
    using Data = FakeStorageService::DataAnswer;
    struct Case {
        const char* label;
        Data answer;
        uint64_t expected;
        uint64_t limit;
        size_t already;  // bytes of an earlier attempt in the file
    };
    // Each row bounds a body of 200000 bytes, by the expected size or by the limit. The limit
    // matters where no size is known. In the last row 400 bytes are on disk and the rest would run
    // far past 1000.
    const Case cases[] = {
        {"length past the expected size", Data::Normal, 1000, 0, 0},
        {"chunked past the expected size", Data::Chunked, 1000, 0, 0},
        {"close-delimited past the expected size", Data::CloseDelimited, 1000, 0, 0},
        {"chunked past the limit, no size expected", Data::Chunked, 0, 5000, 0},
        {"length past the limit, no size expected", Data::Normal, 0, 5000, 0},
        {"resumed rest past the expected size", Data::Normal, 1000, 0, 400},
    };
    const std::string bytes = pattern(200000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        service->setDataAnswer(c.answer);
        const std::string sid = service->putFile(bytes);
        const std::string target = folder + "long-" + sid;
        if (c.already) writeFile(target, bytes.substr(0, c.already));
        auto down = make<Downloader>(info());
        if (c.already) down->resumeExisting();
        // Has to follow resumeExisting(), which sets the expected size back to 0.
        down->bound(c.expected, c.limit);
        down->download(Utils::EString(target), Utils::EString(sid));
        ASSERT_TRUE(runToEnd(*down));
        EXPECT_EQ(down->downloadState(), Downloader::Failed);
        ASSERT_EQ(down->errors.size(), 1u);
        EXPECT_EQ(down->errors[0].kind, CVN4D::ErrorServerAnswer);
        // This includes the row with earlier bytes: they are removed too, not kept for another
        // attempt.
        EXPECT_FALSE(exists(target));
        const uint64_t bound = c.expected ? c.expected : c.limit;
        // Bytes past the bound must not be reported either, so no progress value may exceed it.
        for (uint64_t p : down->progress) EXPECT_LE(p, bound);
    }

    // A body of exactly the expected size is the file.
    const std::string exact = pattern(1000);
    const std::string sid = service->putFile(exact);
    service->setDataAnswer(Data::Chunked);
    auto down = make<Downloader>(info());
    // Both bounds equal the body's size, which shows that they are inclusive.
    down->bound(exact.size(), exact.size());
    down->download(Utils::EString(folder + "exact.bin"), Utils::EString(sid));
    ASSERT_TRUE(runToEnd(*down));
    EXPECT_EQ(down->downloadState(), Downloader::Completed);
    EXPECT_EQ(readFile(folder + "exact.bin"), exact);
}

// The service answers with a redirect to its second host. The HTTP loader follows it, but the
// token belongs to the first host only.
TEST_F(StorageClientTest, RedirectToAnotherHostDropsTheToken) {
    service->setDataAnswer(FakeStorageService::DataAnswer::RedirectToSecondHost);
    const std::string bytes = pattern(12000);
    const std::string sid = service->putFile(bytes, "moved sid");
    for (bool publish : {false, true}) {
        SCOPED_TRACE(publish ? "public link" : "by id");
        const std::string target = folder + (publish ? "p.bin" : "i.bin");
        auto down = make<Downloader>(info());
        if (publish)
            down->downloadByPublishURL(Utils::EString(target), Utils::EString(service->publishUrl(sid)));
        else
            down->download(Utils::EString(target), Utils::EString(sid));
        ASSERT_TRUE(runToEnd(*down));
        ASSERT_EQ(down->downloadState(), Downloader::Completed);
        EXPECT_EQ(readFile(target), bytes);
        const auto second = service->secondHostRequests();
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second.back().headerCount("Authorization"), 0u);
    }
    // The first request of the test comes from the round by id, which has to run before the public
    // link for this check to hold.
    EXPECT_EQ(service->requests().front().header("Authorization"), "Bearer storage-token");
}

// The io context does not run between the calls, so the first download is still under way. Both
// ways to start one must throw, whichever was used first.
TEST_F(StorageClientTest, SecondDownloadWhileStartedRaises) {
    const std::string sid = service->putFile("x");
    auto down = make<Downloader>(info());
    down->download(Utils::EString(folder + "a.bin"), Utils::EString(sid));
    for (bool publish : {false, true}) {
        try {
            if (publish)
                down->downloadByPublishURL(Utils::EString(folder + "b.bin"), Utils::EString(service->publishUrl(sid)));
            else
                down->download(Utils::EString(folder + "b.bin"), Utils::EString(sid));
            ADD_FAILURE() << "a second download was accepted";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("already started"), std::string::npos) << e.what();
        }
    }
    ASSERT_TRUE(runToEnd(*down));
    EXPECT_EQ(down->downloadState(), Downloader::Completed);
    // A rejected call must not even create its target, and the first download must finish
    // untouched.
    EXPECT_FALSE(exists(folder + "b.bin"));
}

// The plug-in's line, as a request through it shows it.
TEST_F(StorageClientTest, AuthenticationFromTheSettings) {
    struct Case {
        uint32_t kind;
        const char* text;
        const char* line;  // empty: no line
    };
    // Kind 2 is bearer and 1 is basic; 0 and 7 fall to the default and give no plugin. A text
    // without a usable pair becomes the user with an empty password: in "user:" the colon is the
    // last character, so colon + 1 is not below the size, and the header encodes "user:" followed
    // by the joining colon.
    const Case cases[] = {
        {2, "tok en", "Bearer tok en"},
        {1, "user:pa:ss", "Basic dXNlcjpwYTpzcw=="},  // user:pa:ss
        {1, "::user:pass", "Basic dXNlcjpwYXNz"},     // leading colons skipped
        {1, "nocolon", "Basic bm9jb2xvbjo="},         // nocolon:
        {1, "user:", "Basic dXNlcjo6"},               // "user:" as the user
        {1, ":", "Basic Ojo="},                       // ":" as the user
        {0, "ignored", ""},
        {7, "ignored", ""},
    };
    // An empty token makes the service expect no credentials. It still answers, so the header can
    // be read from the log.
    service = std::make_unique<FakeStorageService>("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CVN4D::StorageInfo settings = info();
        settings.authKind = c.kind;
        settings.token = c.text;
        // The unique_ptr takes over the raw pointer that createAuthPlugin returns. This instance
        // only checks for null; the download below gets just the settings.
        std::unique_ptr<ASIO::HTTPLoader::Plugin> plugin(CVN4D::createAuthPlugin(settings));
        EXPECT_EQ(plugin == nullptr, std::string(c.line).empty());
        const std::string sid = service->putFile("auth");
        auto down = make<Downloader>(settings);
        down->download(Utils::EString(folder + "auth.bin"), Utils::EString(sid));
        ASSERT_TRUE(runToEnd(*down));
        // A missing header reads as an empty string, which matches the rows without a line.
        EXPECT_EQ(service->requests().back().header("Authorization"), c.line);
    }
    // The fake expects no credentials: the rows with a line were recorded as violations.
    EXPECT_EQ(service->violations().size(), 6u);
    // Replaces the service whose violations were expected, so that TearDown finds an empty list.
    service = std::make_unique<FakeStorageService>();
}

}  // namespace storage_client_test
