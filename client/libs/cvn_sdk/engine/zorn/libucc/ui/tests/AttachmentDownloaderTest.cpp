/*
 * Downloads attachments from a fake storage service into a temporary folder and checks the file on
 * disk, the callbacks, the downloader's state and the requests the service saw. Each test builds a
 * message whose metadata describes one file, gets a downloader for it from the client, starts it
 * with saveAS() and pumps until an error or the end is reported. Retries hang on the fixture's
 * clock, so tests advance it by the retry delays to prove that one happens, or that none does.
 * Other tests cover aborting, links to other hosts and bodies larger than claimed or allowed.
 */
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"

#include "UITesting.h"
#include "cvn_cvn4d/CVN4D/StorageClient.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace attachment_downloader_test {

using cvn::testing::FakeStorageService;
using UCC::UI::AttachmentDownloader;

// Keeps what the downloader reports so that tests can wait on it. The error text is dropped; the
// kind and the code are what the tests compare.
class DownloadClient : public cvn::testing::TestUIClient {
public:
    using TestUIClient::TestUIClient;
    void onDownloadError(AttachmentDownloader*, uint32_t kind, int code, const std::string&) override {
        errors.push_back({kind, code});
    }
    void onDownloadFinished(AttachmentDownloader*) override { ++finished; }
    void onDownloadProgress(AttachmentDownloader*, uint64_t bytes) override { progress.push_back(bytes); }
    // Counts and then passes on to the base class, which lets a test tell a newly made downloader
    // from one handed out again.
    AttachmentDownloader* createDownloader(UCC::UI::AMessage* message, int index) override {
        ++created;
        return TestUIClient::createDownloader(message, index);
    }
    std::vector<std::pair<uint32_t, int>> errors;
    std::vector<uint64_t> progress;
    int finished = 0;
    int created = 0;
};

// A missing file reads as an empty string, the same as an empty one; use exists() where the
// difference matters.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The i / 97 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is 2.
// A resume at a wrong offset therefore shows up in the comparison.
std::string bytesOf(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(i * 31 + i / 97);
    return out;
}

class AttachmentDownloaderTest : public cvn::testing::UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        // The stock client is replaced by the recording one first; the storage settings must go
        // into the new client, since those of the old one are lost with it.
        client->destroy();
        auto made = std::make_unique<DownloadClient>(team.ioService());
        ui = made.get();
        client = std::move(made);
        client->init(0, "", false);
        CVN4D::StorageInfo& storage = client->storageInfo();
        storage.baseAddress = service.baseUrl();
        storage.containerId = service.containerSid();
        storage.authKind = CVN4D::StorageInfo::Bearer;
        storage.token = service.token();
        std::string dir = ::testing::TempDir() + "attachments-XXXXXX";
        // mkdtemp() overwrites the XXXXXX in its argument with the name it chose, hence the
        // writable string, which is read again on the next line.
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder = dir + "/";
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        // The message calls front() without a check of its own because gtest evaluates it only
        // when the expectation fails, and then the list is not empty.
        EXPECT_TRUE(service.violations().empty()) << service.violations().front();
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
    // A received message whose one item is the stored file.
    RefObj::Ptr<UCC::UI::AMessage> message(const std::string& sid, size_t size, const std::string& publishURI = {}) {
        // The size written into the metadata is what the sender claims, and tests may pass one
        // that differs from the stored file. Without publishURI the field is left out altogether.
        UCC::UI::MessageInfo info;
        info.type = UCC::UI::MessageInfo::Text;
        RefObj::Ptr<UCC::UI::AMessage> m(new UCC::UI::AMessage(info));
        // The counter gives every message its own timestamp, so two messages for the same stored
        // file remain distinct.
        m->ts = 0x5F0000000000A000ull + ++made;
        // The name climbs out of its folder on purpose: files must land at the path given to
        // saveAS(), whatever the metadata calls them.
        m->meta = R"({"type":"attachment","atype":"image","status":"ready","name":"../../etc/x.png","size":)" +
                  std::to_string(size) + R"(,"sid":")" + sid + R"(")" +
                  (publishURI.empty() ? "" : R"(,"publishURI":")" + publishURI + R"(")") + "}";
        return m;
    }
    void advance(uint32_t ms) {
        clock.advance(ms);
        settle();
    }

    FakeStorageService service;
    DownloadClient* ui = nullptr;
    std::string folder;
    // Counts the messages made so far. SetUp() has a local variable of the same name that hides it
    // there.
    int made = 0;
};

// The two rows differ in whether any data arrived before the connection broke, which decides both
// the retry delay and whether the next request resumes.
TEST_F(AttachmentDownloaderTest, NetworkFailureRetriesAndResumes) {
    struct Case {
        const char* label;
        size_t dropAfter;
        uint32_t delay;
    };
    const Case cases[] = {
        {"after some bytes", 20000, AttachmentDownloader::kRetryAfterDataMs},
        {"before any byte", 0, AttachmentDownloader::kRetryAfterNothingMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui->errors.clear();
        ui->io.clear();
        ui->finished = 0;
        const std::string bytes = bytesOf(64000);
        const std::string sid = service.putFile(bytes);
        // The service keeps its requests across rows, so counts are compared with the number seen
        // before this download.
        const size_t before = service.requests().size();
        service.setDataAnswer(FakeStorageService::DataAnswer::DropAfter, c.dropAfter);
        auto msg = message(sid, bytes.size());
        AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
        ASSERT_NE(d, nullptr);
        const std::string path = folder + "out-" + sid;
        d->saveAS(path, 0);
        ASSERT_TRUE(pumpUntil([&] { return !ui->errors.empty(); }));
        EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorNetwork);
        EXPECT_EQ(d->state(), AttachmentDownloader::WaitRetry);
        // The bytes received so far stay on disk while the downloader waits; they are what the
        // retry continues from.
        EXPECT_EQ(readFile(path), bytes.substr(0, c.dropAfter));
        service.setDataAnswer(FakeStorageService::DataAnswer::Normal);
        // The error reaches the main thread before the io thread has armed the retry: let it finish first.
        settle();
        // One millisecond short of the delay nothing may be sent; the single millisecond added
        // below must then release the retry, which pins the delay exactly.
        advance(c.delay - 1);
        EXPECT_EQ(service.requests().size(), before + 1) << "retried early";
        advance(1);
        ASSERT_TRUE(pumpUntil([&] { return ui->finished == 1; }));
        EXPECT_EQ(d->state(), AttachmentDownloader::Finished);
        EXPECT_EQ(readFile(path), bytes);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), before + 2);
        // After 20000 bytes the retry asks for "bytes=20000-". With nothing received it sends no
        // Range header and starts over.
        EXPECT_EQ(requests.back().header("Range"), c.dropAfter ? "bytes=" + std::to_string(c.dropAfter) + "-" : "");
        // The busy signal stays up through the wait: a single true and a single false cover both
        // requests.
        EXPECT_EQ(ui->io, (std::vector<bool>{true, false}));
        // Progress counts the whole file, so after the resume it ends at 64000 and not at the
        // 44000 bytes of the second answer.
        EXPECT_EQ(ui->progress.back(), bytes.size());
        d->destroy();
    }
}

TEST_F(AttachmentDownloaderTest, MissingFileFailsWithoutRetry) {
    // No file was stored under this id, so the service answers 404.
    auto msg = message("gone", 100);
    AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
    const std::string path = folder + "gone.bin";
    d->saveAS(path, 0);
    ASSERT_TRUE(pumpUntil([&] { return !ui->errors.empty(); }));
    EXPECT_EQ(ui->errors[0], (std::pair<uint32_t, int>{CVN4D::ErrorServerAnswer, 404}));
    EXPECT_EQ(d->state(), AttachmentDownloader::Failed);
    // This is the delay after which a network failure without data would be retried; a server's
    // refusal must leave the request count at one.
    advance(AttachmentDownloader::kRetryAfterNothingMs);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(ui->io, (std::vector<bool>{true, false}));
}

TEST_F(AttachmentDownloaderTest, AbortWhileWaitingDeletesThePartialFile) {
    const std::string bytes = bytesOf(50000);
    const std::string sid = service.putFile(bytes);
    service.setDataAnswer(FakeStorageService::DataAnswer::DropAfter, 10000);
    auto msg = message(sid, bytes.size());
    AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
    const std::string path = folder + "partial.bin";
    d->saveAS(path, 0);
    ASSERT_TRUE(pumpUntil([&] { return !ui->errors.empty(); }));
    // Seeing the partial file here makes its absence after the abort meaningful.
    ASSERT_TRUE(exists(path));
    // Called while the downloader waits between two attempts, so there is no transfer to break
    // off: the abort has to cancel the retry and remove the 10000 bytes already written.
    d->abort();
    settle();
    EXPECT_EQ(d->state(), AttachmentDownloader::Aborted);
    EXPECT_FALSE(exists(path));
    advance(AttachmentDownloader::kRetryAfterNothingMs);
    EXPECT_EQ(service.requests().size(), 1u);
    // The one error is the earlier network failure; the abort adds none of its own.
    EXPECT_EQ(ui->errors.size(), 1u);
    EXPECT_EQ(ui->io, (std::vector<bool>{true, false}));
}

TEST_F(AttachmentDownloaderTest, SavesOnceAndNeverWithoutAPath) {
    cvn::testing::LogCapture log;
    const std::string sid = service.putFile("content");
    auto msg = message(sid, 7);
    AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
    // Asking again for the same message and index returns the same downloader, so the factory has
    // run once.
    EXPECT_EQ(client->getDownloader(msg.get(), 0), d);
    EXPECT_EQ(ui->created, 1) << "made once, through the client's factory";
    d->saveAS(folder + "first.bin", 0);
    // The second call changes nothing but the log: the first path is kept, and neither a second
    // file nor a second request appears.
    d->saveAS(folder + "second.bin", 0);
    EXPECT_TRUE(log.contains(Log::PNC, "downloader already in state 2"));
    ASSERT_TRUE(pumpUntil([&] { return ui->finished == 1; }));
    EXPECT_EQ(readFile(folder + "first.bin"), "content");
    EXPECT_FALSE(exists(folder + "second.bin"));
    EXPECT_EQ(service.requests().size(), 1u);

    // The item's name never becomes a path of its own.
    auto other = message(sid, 7);
    // The same stored file in another message gets a downloader of its own, which is still unused
    // and can accept a path.
    AttachmentDownloader* noPath = client->getDownloader(other.get(), 0);
    EXPECT_EQ(ui->created, 2);
    // An empty path fails as a file error before anything is sent, so the request count stays at
    // the one from the first download.
    noPath->saveAS("", 0);
    settle();
    EXPECT_EQ(noPath->state(), AttachmentDownloader::Failed);
    ASSERT_EQ(ui->errors.size(), 1u);
    EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorFileWrite);
    EXPECT_EQ(service.requests().size(), 1u);
}

// The sender names the address of a picture; only the storage service's own is fetched.
TEST_F(AttachmentDownloaderTest, LinkOnAnotherHostIsNotFetched) {
    const std::string bytes = bytesOf(3000);
    const std::string sid = service.putFile(bytes);
    struct Case {
        const char* label;
        std::string link;
        bool fetched;
    };
    // The id and size are valid in both rows, so the link's host is the difference. The refused
    // row must not fall back to fetching the file by its id either, which the unchanged request
    // count shows.
    const Case cases[] = {
        {"another host", service.secondHostUrl("/p/x.png"), false},
        {"the storage host", service.publishUrl(sid), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui->errors.clear();
        ui->finished = 0;
        const size_t before = service.requests().size();
        auto msg = message(sid, bytes.size(), c.link);
        AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
        const std::string path = folder + "picture-" + c.label + ".png";
        d->saveAS(path, 0);
        ASSERT_TRUE(pumpUntil([&] { return ui->finished == 1 || !ui->errors.empty(); }));
        if (!c.fetched) {
            ASSERT_EQ(ui->errors.size(), 1u);
            EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorServerAnswer);
            EXPECT_EQ(d->state(), AttachmentDownloader::Failed);
            // Waiting out the delay shows that the refusal is final; both the storage host and the
            // other one must have seen no request.
            advance(AttachmentDownloader::kRetryAfterNothingMs);
            EXPECT_EQ(service.requests().size(), before);
            EXPECT_TRUE(service.secondHostRequests().empty());
            EXPECT_FALSE(exists(path));
        } else {
            EXPECT_EQ(d->state(), AttachmentDownloader::Finished);
            EXPECT_EQ(readFile(path), bytes);
            ASSERT_EQ(service.requests().size(), before + 1);
            // A published address is fetched without the storage token, even though the fixture
            // has set one up.
            EXPECT_EQ(service.requests().back().headerCount("Authorization"), 0u);
        }
        d->destroy();
    }
}

// A message that claims a small picture cannot bring a large body, whichever framing the answer takes.
TEST_F(AttachmentDownloaderTest, BodyLongerThanClaimedIsCutAndRemoved) {
    using Data = FakeStorageService::DataAnswer;
    const std::string bytes = bytesOf(400000);
    const size_t claimed = 1000;
    // A chunked or close-delimited answer does not give its length beforehand, so there the excess
    // can be noticed only by counting the bytes as they come in.
    for (Data answer : {Data::Normal, Data::Chunked, Data::CloseDelimited}) {
        SCOPED_TRACE(int(answer));
        ui->errors.clear();
        ui->progress.clear();
        ui->io.clear();
        service.setDataAnswer(answer);
        const std::string sid = service.putFile(bytes);
        const size_t before = service.requests().size();
        auto msg = message(sid, claimed);
        AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
        const std::string path = folder + "claimed-" + sid + ".png";
        d->saveAS(path, 0);
        ASSERT_TRUE(pumpUntil([&] { return !ui->errors.empty(); }));
        EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorServerAnswer);
        EXPECT_EQ(d->state(), AttachmentDownloader::Failed);
        EXPECT_EQ(ui->finished, 0);
        // Progress must never pass the claimed 1000, even though 400000 bytes are on offer.
        for (uint64_t p : ui->progress) EXPECT_LE(p, claimed);
        // The error may reach the main thread before the io side has removed the file, so the
        // check for the file waits for that work.
        settle();
        EXPECT_FALSE(exists(path));
        advance(AttachmentDownloader::kRetryAfterNothingMs);
        EXPECT_EQ(service.requests().size(), before + 1) << "retried";
        EXPECT_EQ(ui->io, (std::vector<bool>{true, false}));
        d->destroy();
    }
}

// Whatever size the sender's message claims, no answer brings more than the attachments' limit: a storage that
// announces more is refused before a byte is written. The limit itself is allowed.
TEST_F(AttachmentDownloaderTest, NoClaimRaisesTheLimit) {
    struct Case {
        const char* label;
        uint64_t claimed;
        uint64_t announced;
        bool refused;
    };
    const uint64_t limit = AttachmentDownloader::kSizeLimit;
    // Sizes are widened before the shift because 10 << 30 does not fit in an int. The rows set
    // limit + 1 against limit to fix the boundary, and the third claims exactly the limit so that
    // a claim within bounds is covered too.
    const Case cases[] = {
        {"claims 10 GiB, announces one byte past the limit", uint64_t(10) << 30, limit + 1, true},
        {"claims 10 GiB, announces 10 GiB", uint64_t(10) << 30, uint64_t(10) << 30, true},
        {"claims the limit, announces one byte more", limit, limit + 1, true},
        {"claims 10 GiB, announces the limit", uint64_t(10) << 30, limit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ui->errors.clear();
        // The storage announces the length and sends a few bytes of it before it closes.
        cvn::testing::HttpTestServer storage([&c](cvn::testing::HttpRequest&) {
            cvn::testing::HttpResponse r;
            r.headers.emplace_back("Content-Type", "application/octet-stream");
            // The length is set by hand and does not match the ten-byte body, so a huge file can
            // be announced without being sent.
            r.headers.emplace_back("Content-Length", std::to_string(c.announced));
            r.body = "0123456789";
            r.close = true;
            return r;
        });
        // Points the client at this round's server; the address is put back after the loop.
        client->storageInfo().baseAddress = storage.url("/storage");
        auto msg = message("sid-large", c.claimed);
        AttachmentDownloader* d = client->getDownloader(msg.get(), 0);
        const std::string path = folder + "large-" + std::to_string(c.announced) + ".png";
        d->saveAS(path, 0);
        // Every row ends in an error, so the kind and the state tell a refused size from an
        // accepted one whose transfer broke off.
        ASSERT_TRUE(pumpUntil([&] { return !ui->errors.empty(); }));
        EXPECT_EQ(storage.requests().size(), 1u);
        if (c.refused) {
            EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorServerAnswer);
            EXPECT_EQ(d->state(), AttachmentDownloader::Failed);
            settle();
            EXPECT_FALSE(exists(path));
        } else {
            // Taken until the storage closes early: a network failure, retried later.
            EXPECT_EQ(ui->errors[0].first, CVN4D::ErrorNetwork);
            EXPECT_EQ(d->state(), AttachmentDownloader::WaitRetry);
        }
        // In the accepted row a retry is still pending, so the downloader is destroyed and the
        // work settled before this round's server goes out of scope.
        d->destroy();
        settle();
    }
    client->storageInfo().baseAddress = service.baseUrl();
}

}  // namespace attachment_downloader_test
