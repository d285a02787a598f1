/*
 * Runs the storage client against an in-process fake storage service and checks what its observers
 * hear, what lands on disk and which requests went out. A recorder turns the events that end a
 * transfer into text lines, and the tests wait for a number of lines before they look at files or
 * counters. One fixture drives downloads that the client makes itself by sid or publish link, on
 * its io thread. The other drives attachment downloaders of a team client, whose events need the
 * main loop pumped. Both use a fresh temporary folder for each test and check at the end that the
 * service recorded no violations.
 */
#include "Teamchat/FileStorage/FileStorageClient.h"

#include "TeamchatTesting.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AttachmentDownloader.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeStorageService.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace file_storage_client_test {

using cvn::testing::FakeStorageService;
using FileStorage::FileStorageClient;

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// bytes also proves that the file exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The client tells its observers first and cleans up after: true once the condition holds, within the bound.
bool eventually(const std::function<bool()>& condition) {
    return cvn::testing::eventually(condition, cvn::testing::kWaitBound);
}

// Equal size and seed give equal bytes, so a test can rebuild the expected content instead of
// keeping it. The i / 101 term matters: i * 13 alone repeats every 256 bytes, and a lost or
// doubled 256-byte block in the middle would be harder to notice.
std::string bytesOf(size_t size, char seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = char(seed + i * 13 + i / 101);
    return out;
}

// Every event as one line, in arrival order; the client raises on its io thread.
class Recorder final : public FileStorage::FileStorageNotifications {
public:
    // The pointer is printed as a decimal number and not dereferenced, which lets a test pass a
    // made-up address: 0x1000 becomes "upload progress 4096".
    void onUploadProgress(UCC::UI::AttachmentUploader* uploader) override {
        add("upload progress " + std::to_string(reinterpret_cast<uintptr_t>(uploader)));
    }
    void onUploadError(const std::string& id, uint32_t, int, const std::string&) override { add("upload error " + id); }
    void onUploadFinished(const std::string& id, const std::string&, const std::string&, const std::string&,
                          uint64_t) override {
        add("upload finished " + id);
    }
    // The line reads "error", id, code, sid. Tests that don't fix the code compare just the start
    // of the line up to the id.
    void onDownloadError(const std::string& id, uint32_t code, int, const std::string&,
                         const std::string& sid) override {
        add("error " + id + " " + std::to_string(code) + " " + sid);
    }
    // States and progress go into maps by id instead of lines, and wake no waiter. How many of
    // them come depends on how the data arrives, so counting them as lines would make the waits
    // unpredictable.
    void onDownloadStateChanged(const std::string& id, uint32_t, uint32_t current, const std::string&) override {
        std::lock_guard<std::mutex> guard(lock);
        states[id].push_back(current);
    }
    void onDownloadProgress(const std::string& id, uint64_t received, uint64_t total, const std::string&) override {
        std::lock_guard<std::mutex> guard(lock);
        // Each report overwrites the one before, so after the end this holds the last received and
        // total pair.
        lastProgress[id] = {received, total};
    }
    void onDownloadFinished(const std::string& id, uint64_t size, const std::string& sid) override {
        add("finished " + id + " " + std::to_string(size) + " " + sid);
    }

    // The first count ended lines, or what came before the bound ran out.
    std::vector<std::string> waitForLines(size_t count) {
        // The condition is checked under the lock before sleeping, so a line added before the call
        // is not missed. The result is a copy of everything recorded so far; on a timeout it is
        // shorter than count, so callers assert its size before they index into it.
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, cvn::testing::kWaitBound, [&] { return lines.size() >= count; });
        return lines;
    }
    // Doesn't wait, so it suits events raised during the call under test and conditions that are
    // polled.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }

    // Guards the three containers below. Tests that read the maps directly take it themselves, and
    // must not call waitForLines or snapshot while holding it, since the mutex is not recursive.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::map<std::string, std::vector<uint32_t>> states;
    std::map<std::string, std::pair<uint64_t, uint64_t>> lastProgress;

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
        changed.notify_all();
    }
};

class FileStorageClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string dir = ::testing::TempDir() + "filestorage-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, and the name is complete only after this call.
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        // The trailing slash lets path() build names by plain concatenation.
        folder = dir + "/";
        useService(*service);
        client->add(&recorder);
    }
    void TearDown() override {
        // The order matters: the recorder is taken off first, then the io thread is stopped and
        // waited for, then the client is destroyed. As members, the recorder would be destroyed
        // before the client, so leaving this to the destructors would let the client outlive its
        // observer.
        client->remove(&recorder);
        client->stop(true);
        client->wait();
        client.reset();
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(service->violations().empty()) << service->violations().front();
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // May be called again with another service; the new settings then apply to downloads asked for
    // afterwards.
    void useService(const FakeStorageService& s) {
        client->initialize(s.baseUrl().c_str(), s.token().c_str(), s.containerSid().c_str());
    }
    std::string path(const std::string& name) const { return folder + name; }

    // Declared before the client so that it is destroyed after it.
    std::unique_ptr<FakeStorageService> service = std::make_unique<FakeStorageService>("a-storage-token");
    std::unique_ptr<FileStorageClient> client = std::make_unique<FileStorageClient>();
    Recorder recorder;
    std::string folder;
};

TEST_F(FileStorageClientTest, DownloadsBySidOrPublishLinkIntoTheFileAndTellsTheObservers) {
    const std::string bytes = bytesOf(70000, 'a');
    const std::string sid = service->putFile(bytes);
    const std::string link = service->publishUrl(sid);
    ASSERT_FALSE(link.empty());
    struct Case {
        const char* name;
        std::string sid;
        std::string link;
        bool credentials;
    };
    // The third case pairs a sid the service doesn't hold with a valid link, so its success shows
    // that the link was the one used.
    const Case cases[] = {
        {"by sid, with the token", sid, "", true},
        {"by publish link, without credentials", "", link, false},
        {"both: the publish link wins", "not-a-stored-sid", link, false},
    };
    cvn::testing::LogCapture log;
    client->start();
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before each download, to show that one download costs exactly one request.
        const size_t before = service->requests().size();
        const std::string target = path(std::string("file-") + std::to_string(ended));
        const std::string id = client->downloadFile(Utils::EString(target), Utils::EString(c.sid),
                                                    Utils::EString(c.link), "id-" + std::to_string(ended), false);
        ASSERT_EQ(id, "id-" + std::to_string(ended));
        // The counter goes up here, after the file name and id were built from its old value: the
        // first round uses "id-0" and waits for 1 line, the second uses "id-1" and waits for 2.
        const auto lines = recorder.waitForLines(++ended);
        ASSERT_EQ(lines.size(), ended);
        // The sid is handed back as the caller gave it. In the link-only case it is empty, so the
        // expected line is "finished id-1 70000 " with a trailing space.
        EXPECT_EQ(lines.back(), "finished " + id + " 70000 " + c.sid);
        EXPECT_EQ(readFile(target), bytes);
        const auto requests = service->requests();
        ASSERT_EQ(requests.size(), before + 1);
        // The token goes out with the sid request; a publish link must be fetched without an
        // Authorization header.
        EXPECT_EQ(requests.back().header("Authorization").empty(), !c.credentials);
        // The io thread writes these maps, so they are read under the recorder's lock.
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.states[id].back(), 200u);
        EXPECT_EQ(recorder.lastProgress[id], std::make_pair(uint64_t(70000), uint64_t(70000)));
    }
    EXPECT_TRUE(eventually([&] { return client->storageDownloadsInFlight() == 0; }));
    // Covers everything logged since before the client started: the token must appear in no line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(service->token()), std::string::npos) << line.text;
}

TEST_F(FileStorageClientTest, EmptyIdGetsAFreshUuid) {
    // The fixed 4 and the [89ab] after it are the version and variant digits of a random UUID.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    // The client isn't started here: the id is made and returned by the call itself, for direct
    // and queued downloads alike.
    const std::string first =
        client->downloadFile(Utils::EString(path("a")), Utils::EString("sid"), Utils::EString(""), "", false);
    const std::string second =
        client->downloadFile(Utils::EString(path("b")), Utils::EString("sid"), Utils::EString(""), "", true);
    EXPECT_TRUE(std::regex_match(first, uuid)) << first;
    EXPECT_TRUE(std::regex_match(second, uuid)) << second;
    EXPECT_NE(first, second);
}

TEST_F(FileStorageClientTest, QueuedDownloadsRunOneAtATimeAndAFailureAdvancesTheQueue) {
    const std::string one = service->putFile(bytesOf(5000, 'x'));
    const std::string three = service->putFile(bytesOf(3000, 'z'));
    // Uses the id as the file name too, and passes true as the last argument to put the download
    // in the queue.
    auto queue = [&](const std::string& id, const std::string& sid) {
        EXPECT_EQ(client->downloadFile(Utils::EString(path(id)), Utils::EString(sid), Utils::EString(""), id, true),
                  id);
    };
    queue("q1", one);
    queue("q2", "missing-sid");
    queue("q3", three);
    // The head still counts as queued while it is in progress, hence 3 queued with 1 in flight.
    // Both numbers are certain because the io thread has not been started yet.
    EXPECT_EQ(client->queuedCount(), 3u);
    // Only the head was started: one downloader waits for the io thread.
    EXPECT_EQ(client->storageDownloadsInFlight(), 1u);
    client->start();
    const auto lines = recorder.waitForLines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "finished q1 5000 " + one);
    // rfind with position 0 can match only at the start of the string, so this is a "starts with"
    // test; the error code is left open.
    EXPECT_EQ(lines[1].rfind("error q2 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "finished q3 3000 " + three);
    EXPECT_TRUE(eventually([&] { return client->queuedCount() == 0 && client->storageDownloadsInFlight() == 0; }));
    EXPECT_EQ(readFile(path("q3")), bytesOf(3000, 'z'));
    // The requests came one after another, in queue order.
    const auto requests = service->requests();
    // The failed download in the middle costs one request as well, so it is neither skipped nor
    // repeated.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].target.find(one), std::string::npos);
    EXPECT_NE(requests[1].target.find("missing-sid"), std::string::npos);
    EXPECT_NE(requests[2].target.find(three), std::string::npos);
    // A download ending with an empty queue starts nothing.
    client->downloadFile(Utils::EString(path("alone")), Utils::EString(one), Utils::EString(""), "alone", false);
    ASSERT_EQ(recorder.waitForLines(4).size(), 4u);
    EXPECT_EQ(client->queuedCount(), 0u);
    EXPECT_EQ(service->requests().size(), 4u);
}

TEST_F(FileStorageClientTest, OnlyAFinishedDownloadKeepsItsFile) {
    const std::string sid = service->putFile(bytesOf(60000, 'p'));
    // The answer breaks off after 20000 of 60000 bytes, so part of the content has already arrived
    // when the download fails.
    service->setDataAnswer(FakeStorageService::DataAnswer::DropAfter, 20000);
    client->start();
    client->downloadFile(Utils::EString(path("cut")), Utils::EString(sid), Utils::EString(""), "cut", false);
    auto lines = recorder.waitForLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error cut ", 0), 0u) << lines[0];
    // The downloader goes once the io thread let go of it.
    EXPECT_TRUE(eventually([&] { return !exists(path("cut")); }));

    // The same sid is fetched again, showing that the failure came from the broken answer and that
    // the client still works after it.
    service->setDataAnswer(FakeStorageService::DataAnswer::Normal);
    client->downloadFile(Utils::EString(path("whole")), Utils::EString(sid), Utils::EString(""), "whole", false);
    lines = recorder.waitForLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(readFile(path("whole")), bytesOf(60000, 'p'));
}

// Whatever the answer announces (or when it announces nothing), a file stops at the limit: the download fails and
// leaves no file.
TEST_F(FileStorageClientTest, ADownloadPastTheLimitFailsAndLeavesNoFile) {
    // The fixture already added the recorder to its own client, so it is removed before that
    // client is replaced. The new client, limited to 50000 bytes, knows neither the service nor
    // the recorder, so both are set up again.
    client->remove(&recorder);
    client = std::make_unique<FileStorageClient>(50000);
    useService(*service);
    client->add(&recorder);
    client->start();
    struct Case {
        const char* name;
        size_t size;
        FakeStorageService::DataAnswer answer;
        bool kept;
    };
    // The limit is inclusive: 50000 bytes are kept, 50001 fail. The last two answers carry no
    // Content-Length, so their excess shows only while the received bytes are counted.
    const Case cases[] = {
        {"at the limit", 50000, FakeStorageService::DataAnswer::Normal, true},
        {"past it, announced", 50001, FakeStorageService::DataAnswer::Normal, false},
        {"past it, in chunks", 60000, FakeStorageService::DataAnswer::Chunked, false},
        {"past it, to the close", 60000, FakeStorageService::DataAnswer::CloseDelimited, false},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer mode stays in force until it is changed, so every round sets its own.
        service->setDataAnswer(c.answer);
        const std::string sid = service->putFile(bytesOf(c.size, 'l'));
        const std::string id = "limit-" + std::to_string(ended);
        client->downloadFile(Utils::EString(path(id)), Utils::EString(sid), Utils::EString(""), id, false);
        const auto lines = recorder.waitForLines(++ended);
        ASSERT_EQ(lines.size(), ended);
        EXPECT_EQ(lines.back().rfind(c.kept ? "finished " : "error ", 0), 0u) << lines.back();
        if (c.kept)
            EXPECT_EQ(readFile(path(id)), bytesOf(c.size, 'l'));
        else
            EXPECT_TRUE(eventually([&] { return !exists(path(id)); }));
    }
}

TEST_F(FileStorageClientTest, NewSettingsServeLaterDownloadsWhileEarlierOnesKeepTheirs) {
    FakeStorageService other("another-token");
    const std::string first = service->putFile("first service's file");
    const std::string second = other.putFile("second service's file");
    // Asked for before the client runs and before the settings change. It can succeed only if the
    // download took its settings when it was requested, not when the io thread got to it.
    client->downloadFile(Utils::EString(path("first")), Utils::EString(first), Utils::EString(""), "first", false);
    useService(other);
    client->downloadFile(Utils::EString(path("second")), Utils::EString(second), Utils::EString(""), "second", false);
    client->start();
    ASSERT_EQ(recorder.waitForLines(2).size(), 2u);
    EXPECT_EQ(readFile(path("first")), "first service's file");
    EXPECT_EQ(readFile(path("second")), "second service's file");
    // TearDown checks only the fixture's service, so the second one is checked here.
    EXPECT_TRUE(other.violations().empty()) << other.violations().front();
}

TEST_F(FileStorageClientTest, AttachmentEventsOfUnknownLoadersReachNoObserverButUploadProgressDoes) {
    // Only compared, never used.
    auto* uploader = reinterpret_cast<UCC::UI::AttachmentUploader*>(uintptr_t(0x1000));
    auto* downloader = reinterpret_cast<UCC::UI::AttachmentDownloader*>(uintptr_t(0x2000));
    // A second observer shows that an event goes to each one added. It is a local, so it is
    // removed again before it goes out of scope.
    Recorder second;
    client->add(&second);
    client->onUploadProgress(uploader, 10);
    client->onUploadError(uploader, 1, 2, "failed");
    client->onUploadFinished(uploader);
    client->onDownloadProgress(downloader, 10);
    client->onDownloadError(downloader, 1, 2, "failed");
    client->onDownloadFinished(downloader);
    client->remove(&second);
    // Errors and ends are reported by id, and these loaders were given none, so they are dropped.
    // Upload progress passes the pointer on and needs no id; 0x1000 is 4096.
    const std::vector<std::string> expected{"upload progress 4096"};
    EXPECT_EQ(recorder.snapshot(), expected);
    EXPECT_EQ(second.snapshot(), expected);
    // Without a downloader nothing starts.
    cvn::testing::LogCapture log;
    // A null downloader gives an empty id back, which is how the caller learns that nothing was
    // started; the log shows it as status -1.
    EXPECT_EQ(client->downloadFile(nullptr, Utils::EString(path("x")), 0, "id", false), "");
    EXPECT_TRUE(log.contains(Log::FLT, "FileStorageClient download error: downloader with status -1"));
}

TEST(FileStorageLoaderCollectionTest, DeletingALoaderForgetsEveryLoaderUnderItsId) {
    // The integers serve only as distinct addresses to use as keys; their values play no part.
    int a = 0, b = 0, c = 0;
    FileStorage::LoaderCollection<int> loaders;
    loaders.insert(&a, "shared");
    loaders.insert(&b, "shared");
    loaders.insert(&c, "own");
    EXPECT_EQ(loaders.deleteLoader(&a), 1u);
    // The entry for "shared" goes as a whole although only a was deleted, so after this b can't be
    // found by id.
    EXPECT_EQ(loaders.byId.count("shared"), 0u);
    // The other loader keeps its own entry and still finds its id.
    EXPECT_EQ(loaders.idOf(&b), "shared");
    EXPECT_EQ(loaders.idOf(&a), "");
    EXPECT_EQ(loaders.idOf(&c), "own");
    // Deleting a loader that is already gone is harmless and returns 0.
    EXPECT_EQ(loaders.deleteLoader(&a), 0u);
}

// Attachment downloads of the team client, told to the observers under the id they were started with.
class FileStorageAttachmentTest : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        // A reference into the team client: the assignments below configure the client itself. The
        // storage object gets no settings here, because attachment downloads go through the team
        // client's.
        CVN4D::StorageInfo& settings = client->storageInfo();
        settings.baseAddress = service.baseUrl();
        settings.containerId = service.containerSid();
        settings.authKind = CVN4D::StorageInfo::Bearer;
        settings.token = service.token();
        client->setAttachmentLoaderListener(&storage);
        storage.add(&recorder);
        std::string dir = ::testing::TempDir() + "filestorage-XXXXXX";
        ASSERT_NE(::mkdtemp(dir.data()), nullptr);
        folder = dir + "/";
    }
    void TearDown() override {
        // Downloaders go first, while the client and its listener are still in place. The listener
        // is then cleared before the base tears down, so nothing the client raises on its way down
        // reaches the storage object.
        for (auto* d : downloaders) d->destroy();
        storage.remove(&recorder);
        client->setAttachmentLoaderListener(nullptr);
        TeamClientFixture::TearDown();
        EXPECT_TRUE(service.violations().empty()) << service.violations().front();
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
    // The downloader of a received message whose one item is the stored file.
    UCC::UI::AttachmentDownloader* downloaderOf(const std::string& sid, size_t size) {
        UCC::UI::MessageInfo info;
        info.type = UCC::UI::MessageInfo::Text;
        RefObj::Ptr<UCC::UI::AMessage> m(new UCC::UI::AMessage(info));
        // The number of earlier messages is added, so each message of a test gets its own
        // timestamp.
        m->ts = 0x5F0000000000A000ull + messages.size();
        m->meta = R"({"type":"attachment","atype":"file","status":"ready","name":"a.bin","size":)" +
                  std::to_string(size) + R"(,"sid":")" + sid + R"("})";
        // Holds a reference, so the message lives on after this method returns, for as long as its
        // downloader may need it.
        messages.push_back(m);
        auto* d = client->getDownloader(m.get(), 0);
        // A null is returned but not kept, since TearDown calls destroy() on each entry.
        if (d) downloaders.push_back(d);
        return d;
    }
    // Pumps the main loop while it waits. Blocking in waitForLines would hold up the thread on
    // which the attachment events are delivered.
    bool linesReach(size_t count) {
        return pumpUntil([&] { return recorder.snapshot().size() >= count; });
    }

    FakeStorageService service;
    FileStorageClient storage;
    Recorder recorder;
    std::string folder;
    std::vector<RefObj::Ptr<UCC::UI::AMessage>> messages;
    std::vector<UCC::UI::AttachmentDownloader*> downloaders;
};

TEST_F(FileStorageAttachmentTest, AnAttachmentDownloadEndsUnderItsIdAndItsDownloaderCannotStartAgain) {
    const std::string bytes = bytesOf(50000, 'm');
    const std::string sid = service.putFile(bytes);
    auto* d = downloaderOf(sid, bytes.size());
    ASSERT_NE(d, nullptr);
    // The sid doubles as the id, so it appears twice in the expected line.
    EXPECT_EQ(storage.downloadFile(d, Utils::EString(folder + "got.bin"), 0, sid, false), sid);
    ASSERT_TRUE(linesReach(1));
    EXPECT_EQ(recorder.snapshot(), std::vector<std::string>{"finished " + sid + " 50000 " + sid});
    EXPECT_EQ(readFile(folder + "got.bin"), bytes);
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.lastProgress[sid], std::make_pair(uint64_t(50000), uint64_t(50000)));
    }
    cvn::testing::LogCapture log;
    // A downloader serves one download: once it has finished, a further start is refused with an
    // empty id and its status is logged.
    EXPECT_EQ(storage.downloadFile(d, Utils::EString(folder + "again.bin"), 0, "again", false), "");
    EXPECT_TRUE(log.contains(Log::FLT, "FileStorageClient download error: downloader with status 3"));
    // The finished download was forgotten: its downloader's later events reach nobody.
    storage.onDownloadFinished(d);
    // Still the one line from the real end, so the event was not reported twice.
    EXPECT_EQ(recorder.snapshot().size(), 1u);
}

TEST_F(FileStorageAttachmentTest, QueuedAttachmentsRunOneAfterAnotherAndAFailureAdvancesTheQueue) {
    const std::string first = service.putFile(bytesOf(4000, 'f'));
    const std::string last = service.putFile(bytesOf(3000, 'l'));
    auto* a = downloaderOf(first, 4000);
    // This sid isn't stored at the service, so the middle download fails; 10 is just the size its
    // message announces.
    auto* b = downloaderOf("never-stored", 10);
    auto* c = downloaderOf(last, 3000);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(storage.downloadFile(a, Utils::EString(folder + "a"), 0, "a", true), "a");
    EXPECT_EQ(storage.downloadFile(b, Utils::EString(folder + "b"), 0, "b", true), "b");
    EXPECT_EQ(storage.downloadFile(c, Utils::EString(folder + "c"), 0, "c", true), "c");
    EXPECT_EQ(b->state(), UCC::UI::AttachmentDownloader::Idle) << "waits its turn";
    ASSERT_TRUE(linesReach(3));
    const auto lines = recorder.snapshot();
    EXPECT_EQ(lines[0], "finished a 4000 " + first);
    EXPECT_EQ(lines[1].rfind("error b ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" never-stored"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "finished c 3000 " + last);
    EXPECT_EQ(storage.queuedCount(), 0u);
    EXPECT_EQ(readFile(folder + "c"), bytesOf(3000, 'l'));
}

TEST_F(FileStorageAttachmentTest, AQueuedAttachmentThatCannotStartInItsTurnLetsTheNextOneRun) {
    const std::string sid = service.putFile(bytesOf(2000, 'q'));
    auto* first = downloaderOf(sid, 2000);
    auto* busy = downloaderOf(sid, 2000);
    auto* last = downloaderOf(sid, 2000);
    ASSERT_TRUE(first && busy && last);
    storage.downloadFile(first, Utils::EString(folder + "first"), 0, "first", true);
    storage.downloadFile(busy, Utils::EString(folder + "busy"), 0, "busy", true);
    storage.downloadFile(last, Utils::EString(folder + "last"), 0, "last", true);
    // Started by someone else while it waited: no longer idle when its turn comes.
    busy->saveAS(folder + "elsewhere", 0);
    // Two lines for three queued downloads: the busy one is passed over without a finish or an
    // error under its id.
    ASSERT_TRUE(linesReach(2));
    EXPECT_EQ(recorder.snapshot(),
              (std::vector<std::string>{"finished first 2000 " + sid, "finished last 2000 " + sid}));
    EXPECT_EQ(storage.queuedCount(), 0u);
    EXPECT_EQ(readFile(folder + "last"), bytesOf(2000, 'q'));
}

// Events of the client's own downloads come on its io thread; the relay's target hears them on the main thread.
class MainThreadRecorder final : public FileStorage::FileStorageNotifications {
public:
    void onDownloadProgress(const std::string&, uint64_t, uint64_t, const std::string&) override { note("progress"); }
    void onDownloadError(const std::string& id, uint32_t, int, const std::string&, const std::string&) override {
        note("error " + id);
    }
    void onDownloadFinished(const std::string& id, uint64_t, const std::string&) override { note("finished " + id); }
    // Has no lock, unlike Recorder: the relay is expected to call on the main thread, where the
    // test also reads.
    std::vector<std::string> lines;
    int offMainThread = 0;

private:
    void note(const std::string& line) {
        if (!cvn::mainloop::isMainThread()) ++offMainThread;
        // Equal neighbours are merged, because the number of progress events varies from run to
        // run. Five progress events and an end become "progress", "finished one".
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
};

TEST_F(FileStorageAttachmentTest, TheRelayHandsIoThreadEventsToTheMainThreadUntilDetached) {
    const std::string sid = service.putFile(bytesOf(40000, 'r'));
    MainThreadRecorder target;
    auto relay = std::make_unique<FileStorage::MainThreadRelay>(&target);
    storage.add(relay.get());
    // Needed here because this test also downloads by sid, which uses the storage object's own
    // settings and io thread.
    storage.initialize(service.baseUrl().c_str(), service.token().c_str(), service.containerSid().c_str());
    storage.start();
    storage.downloadFile(Utils::EString(folder + "one"), Utils::EString(sid), Utils::EString(""), "one", false);
    ASSERT_TRUE(pumpUntil([&] { return target.lines.size() >= 2; }));
    EXPECT_EQ(target.lines, (std::vector<std::string>{"progress", "finished one"}));
    // An error of the attachment form is raised on the main thread and handed on at once.
    auto* d = downloaderOf("never-stored", 10);
    ASSERT_NE(d, nullptr);
    storage.downloadFile(d, Utils::EString(folder + "two"), 0, "two", false);
    ASSERT_TRUE(pumpUntil([&] { return target.lines.back() == "error two"; }));
    // The count before the detach; it must not grow afterwards.
    const size_t heard = target.lines.size();

    // Raised before or while the relay detaches, run after it: dropped.
    storage.downloadFile(Utils::EString(folder + "three"), Utils::EString(sid), Utils::EString(""), "three", false);
    // Polls without pumping the main loop. The plain recorder hears the end on the io thread,
    // while whatever the relay handed to the main thread stays pending until settle().
    ASSERT_TRUE(eventually([&] {
        auto lines = recorder.snapshot();
        return !lines.empty() && lines.back() == "finished three 40000 " + sid;
    }));
    relay->detach();
    settle();
    // Removed while the relay still exists; it is a local and goes at the end of the test.
    storage.remove(relay.get());
    EXPECT_EQ(target.lines.size(), heard);
    EXPECT_EQ(target.offMainThread, 0);
    // The fixture's TearDown doesn't stop the storage object, so the test that started it also
    // stops it and waits.
    storage.stop(true);
    storage.wait();
}

}  // namespace file_storage_client_test
