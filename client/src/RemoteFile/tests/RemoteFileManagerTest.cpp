/*
 * Drives a RemoteFileManager against a fake REST service and local HTTP servers, covering avatars,
 * raw loads, link and file previews, attachments and the folders on disk. Time in the scheduler is
 * a test clock: beatUntil and beatFor advance it, and a repeating timer on the loop beats the
 * async tasks, while the servers answer in real time. A test usually sets its avatar addresses or
 * hook, calls makeManager, asks the manager for files and beats until the shared records change
 * state. Signals and avatar queries are recorded in the fixture's vectors, so order and number can
 * be checked as well as results.
 */
#include "RemoteFile/RemoteFileManager.h"

#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "Composition/Composition.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The manager against the service's avatars route and picture servers on 127.0.0.1, its scheduler on the test clock.
namespace {

namespace fs = std::filesystem;
using cvn::testing::FakeRestService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using cvn::testing::SdkEnvironment;
using RemoteFile::AvatarFile;
using RemoteFile::DownloadFile;
using RemoteFile::RemoteFileManager;

const UCP::ChatID kPreviewChat(7001, 2002);

// GoogleTest takes ownership of the environment, so nothing here deletes it. The pointer exists so
// that the registration runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const kSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as no text,
// so a missing download shows up as a mismatch with the expected body.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture server: the body names the path; "/text..." answers plain text, "/missing/..." 404, "/big/<n>" n bytes.
HttpResponse picture(const HttpRequest& request) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that doesn't scan the whole target.
    if (request.target.rfind("/missing/", 0) == 0) {
        HttpResponse missing;
        missing.status = 404;
        return missing;
    }
    if (request.target.rfind("/big/", 0) == 0) {
        // The prefix is five characters long, so "/big/4194304" leaves "4194304" and the answer is
        // that many bytes.
        const auto size = std::stoull(request.target.substr(5));
        return HttpResponse::ok(std::string(size, 'p'), "image/png");
    }
    // The query is cut off, so "/a/1006.png?cache=T3STTAG" answers "picture of /a/1006.png".
    // Without a '?' find gives npos and the whole target is kept.
    const std::string name = request.target.substr(0, request.target.find('?'));
    return HttpResponse::ok("picture of " + name, name.rfind("/text", 0) == 0 ? "text/plain" : "image/png");
}

// Owns the servers, the test clock and the manager of one test. Tests call makeManager themselves,
// because some need addresses, a storage address or a hook in place before the manager starts.
class RemoteFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = SdkEnvironment::services();
        ASSERT_TRUE(services);
        services->release();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        // Built when the SDK asks for it, so that the services are pointed at this test's own
        // server address.
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(rest.baseUrl()); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
        registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
        // Tasks progress as a test advances the loop; with no active task the beat is skipped.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        // Process id and test name keep runs in parallel apart. The remove_all that follows clears
        // what an earlier process with the same id may have left.
        dataFolder = fs::temp_directory_path() / ("cvn-rfm-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dataFolder);
        fs::create_directories(dataFolder);
        // The address is looked up when a query arrives, so setAvatar also works after the manager
        // has started.
        rest.serveSubscriptionsAvatars([this](const std::string& id) { return avatarOf(id); });
    }
    void TearDown() override {
        // The manager may already be gone if the test reset it. It is stopped and dropped before
        // the services are released and the SDK thread drained; the loop then runs what is still
        // queued while the fixture's members exist, and only after that are remaining tasks
        // cleared. The folder goes last, after the code that writes to it.
        if (manager) manager->stop();
        manager.reset();
        services->release();
        EXPECT_TRUE(SdkEnvironment::drainSdkThread());
        loop.runPending();
        async::force_clear();
        Application::resetForTesting();
        fs::remove_all(dataFolder);
    }

    // Avatars at the picture server under the id's own name, unless the test says otherwise.
    std::string avatarOf(const std::string& id) {
        // The fake service reaches this map through its callback while a test may be changing it
        // with setAvatar, hence the lock in both.
        std::lock_guard<std::mutex> guard(avatarsLock);
        const auto it = avatars.find(id);
        return it != avatars.end() ? it->second : pictures.url("/a/" + id + ".png");
    }
    void setAvatar(const std::string& id, const std::string& url) {
        std::lock_guard<std::mutex> guard(avatarsLock);
        avatars[id] = url;
    }

    // No chat here: attachments find no downloader; opening is recorded.
    RemoteFile::AttachmentLinks attachmentLinks{
        [](const UCP::ChatID&, uint64_t, uint32_t) -> UCC::UI::AttachmentDownloader* { return nullptr; },
        [](UCC::UI::AttachmentDownloader*, const std::string&, uint32_t, const std::string&) { return std::string(); },
        [this](const std::string& path) { opened.push_back(path); }};
    std::vector<std::string> opened;
    // The sids in the order their signals came; a test clears it to look at one call alone.
    std::vector<std::string> attachmentChanges;

    // Builds, connects and starts a manager, then waits for its folders. The signals are connected
    // before start, so changes raised during the start are recorded too.
    void makeManager(const std::string& storageBaseUrl = "") {
        RemoteFileManager::Settings settings;
        settings.dataFolder = dataFolder;
        settings.storageBaseUrl = storageBaseUrl;
        settings.avatarCacheTag = "T3STTAG";
        RemoteFileManager::Environment env;
        // Wraps the real service query, so requests still travel to the fake server while their
        // ids and times on the test clock are logged.
        env.queryAvatars = [this, query = RemoteFile::serviceAvatarQuery()](
                               const std::vector<std::string>& ids, RemoteFileManager::Environment::AvatarsDone done) {
            queries.push_back({ids, loop.nowMs(), 0});
            // The callback keeps an index and no reference, because a later push_back may move the
            // vector's elements.
            const size_t index = queries.size() - 1;
            query(ids, [this, index, done](int status, const auto* entries) {
                // The end is stamped before the answer is passed on, so it doesn't include what
                // the manager does in response.
                queries[index].endedAt = loop.nowMs();
                done(status, entries);
            });
        };
        // A plain pointer to the fixture's client, which outlives the manager because TearDown
        // resets the manager first.
        env.storage = &storage;
        env.attachments = attachmentLinks;
        manager = std::make_shared<RemoteFileManager>(settings, env);
        manager->initialize();
        manager->signals.avatarChanged.connect([this](uint64_t id) { avatarChanges.push_back(id); });
        manager->signals.linkPreviewChanged.connect([this](std::string url) { previewChanges.push_back(url); });
        manager->signals.filePreviewChanged.connect([this](std::string url) { previewChanges.push_back(url); });
        manager->signals.attachmentChanged.connect([this](std::string sid) { attachmentChanges.push_back(sid); });
        // The hook runs with the manager initialized and connected but not started, which is the
        // window for testing early requests.
        if (beforeStart) beforeStart();
        manager->start();
        // Readiness may need some beats after start, so waiting here lets the tests use the
        // folders at once.
        ASSERT_TRUE(beatUntil([this] { return manager->paths().ready; }));
    }

    // Beats the scheduler on the test clock until the condition holds; bounded in real time and in beats.
    bool beatUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(30)) {
        // The limit is in real time because the servers work in real time, however fast the test
        // clock runs.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // With at least 1 ms of sleep in each round, 200000 beats take 200 s or more, so the
        // default limit of 30 s is reached first; the count matters for longer bounds.
        for (int beat = 0; beat < 200000; ++beat) {
            // Queued work runs before the check, so a result that has already arrived is seen
            // without advancing the clock.
            loop.runPending();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            // The test clock moves without real time passing; this pause gives the server and
            // network threads a chance to answer between beats.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // Beats for a stretch of the test clock.
    void beatFor(std::chrono::milliseconds stretch) {
        // The clock moves in whole beats, so the stretch may be overshot by less than one beat.
        // Unlike beatUntil, this is used to show that nothing happens in the meantime.
        const uint64_t until = loop.nowMs() + stretch.count();
        while (loop.nowMs() < until) {
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    size_t avatarQueriesAtServer() const {
        size_t n = 0;
        // Each matching call adds 1, including those the server answered with an error.
        for (const auto& call : rest.calls()) n += call.path == "/api/v4/subscriptions/avatars";
        return n;
    }
    // Matching by prefix lets "/a/1001.png" find the request that carries a cache tag after the
    // '?'.
    std::vector<HttpRequest> pictureRequests(const std::string& prefix) const {
        std::vector<HttpRequest> out;
        for (const auto& r : pictures.requests())
            if (r.target.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }

    // One avatar query as the manager sent it. Times are milliseconds of the test clock, and
    // endedAt stays 0 until the answer arrives.
    struct Query {
        std::vector<std::string> ids;
        uint64_t startedAt;
        uint64_t endedAt;
    };

    // Starting at 1000000 keeps real timestamps away from 0, so an endedAt of 0 can only mean that
    // no answer has come.
    cvn::mainloop::TestMainLoop loop{1000000};
    FakeRestService rest;
    HttpTestServer pictures{picture};
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    cvn::testing::ScopedRegistry registry;
    FileStorage::FileStorageClient storage;
    fs::path dataFolder;
    std::mutex avatarsLock;
    std::map<std::string, std::string> avatars;  // Guarded by avatarsLock.
    // In the order the queries were started, which the tests on batches and gaps rely on.
    std::vector<Query> queries;
    std::vector<uint64_t> avatarChanges;
    std::vector<std::string> previewChanges;
    std::shared_ptr<RemoteFileManager> manager;
    // Left unset by most tests, in which case makeManager skips it.
    std::function<void()> beforeStart;
};

// Asks for 120 avatars at once and follows them through batching, spacing, download and retry of
// dropped downloads.
TEST_F(RemoteFileManagerTest, ManyAvatarsAreAskedForInQueriesOf49AtLeastASecondApartAndDownloadedOnce) {
    makeManager();
    EXPECT_EQ(manager->getAvatar(0), nullptr);
    std::vector<std::shared_ptr<AvatarFile>> files;
    for (uint64_t id = 1001; id <= 1120; ++id) files.push_back(manager->getAvatar(id));
    // A repeated id answers the same record, so every holder sees one state.
    EXPECT_EQ(manager->getAvatar(1001), files.front());
    auto settled = [&] {
        // Pending counts as settled because a dropped download returns there. It is also the state
        // before any query, so without the query count the condition would hold at the very start.
        for (const auto& f : files)
            if (f->state != AvatarFile::ready && f->state != AvatarFile::pending) return false;
        return queries.size() >= 3 && !manager->queryRunning();
    };
    ASSERT_TRUE(beatUntil(settled));
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(avatarQueriesAtServer(), 3u);
    std::vector<size_t> sizes;
    std::vector<std::string> asked;
    for (const auto& call : rest.calls()) {
        const auto ids = FakeRestService::avatarQueryIds(call);
        sizes.push_back(ids.size());
        asked.insert(asked.end(), ids.begin(), ids.end());
    }
    // 120 ids split into 49 + 49 + 22: full batches first and the rest in the last one.
    EXPECT_EQ(sizes, (std::vector<size_t>{49, 49, 22}));
    ASSERT_EQ(asked.size(), 120u);
    // Position i must hold 1001 + i, which shows that ids leave in the order they were asked for
    // and none is sent twice.
    for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], std::to_string(1001 + i));
    // The gap runs from the end of one query to the start of the next, so a slow answer pushes the
    // next query back.
    for (size_t i = 1; i < queries.size(); ++i) EXPECT_GE(queries[i].startedAt, queries[i - 1].endedAt + 1000) << i;

    // Each picture once, with the cache tag; a download the server dropped leaves its avatar pending for a later
    // query (the one that a new id starts), which asks for exactly those.
    std::set<std::string> dropped;
    for (const auto& f : files)
        if (f->state == AvatarFile::pending) dropped.insert(std::to_string(f->subscriptionId));
    const std::set<std::string> droppedFirst = dropped;
    std::set<std::string> extras;
    // Ids 2001 to 2008 give at most eight retries. If no download was dropped the loop body is
    // never entered and no extra query is made.
    for (uint64_t extra = 2001; !dropped.empty() && extra < 2009; ++extra) {
        const size_t before = queries.size();
        extras.insert(std::to_string(extra));
        manager->getAvatar(extra);
        // settled() already holds from the round before, so the condition also needs a query newer
        // than that round.
        ASSERT_TRUE(beatUntil([&] { return queries.size() > before && settled(); }));
        // An extra id can have its own download dropped and come back in a later query, so earlier
        // extras are allowed beside the dropped ids.
        for (size_t q = before; q < queries.size(); ++q)
            for (const auto& id : queries[q].ids) EXPECT_TRUE(dropped.count(id) || extras.count(id)) << id;
        // Collected afresh each round, since a retry may succeed for some ids and fail for others.
        dropped.clear();
        for (const auto& f : files)
            if (f->state == AvatarFile::pending) dropped.insert(std::to_string(f->subscriptionId));
    }
    for (const auto& f : files) {
        EXPECT_EQ(f->state, AvatarFile::ready) << f->subscriptionId;
        const std::string id = std::to_string(f->subscriptionId);
        // Ids dropped in the first round may have been requested more than once, so the count of
        // one is checked only for the others.
        if (!droppedFirst.count(id)) {
            EXPECT_EQ(pictureRequests("/a/" + id + ".png").size(), 1u) << id;
        }
    }
    for (const auto& r : pictures.requests()) EXPECT_NE(r.target.find("?cache=T3STTAG"), std::string::npos) << r.target;
    // Index 5 is id 1001 + 5 = 1006. The file takes its name from the address, without the cache
    // tag.
    EXPECT_EQ(files[5]->path, (manager->paths().avatars / "1006.png").string());
    EXPECT_EQ(readFile(files[5]->path), "picture of /a/1006.png");
    // The record keeps the address as the service gave it; the tag is added only to the request.
    EXPECT_EQ(files[5]->url, pictures.url("/a/1006.png"));

    // Known ids start nothing more.
    const size_t asks = avatarQueriesAtServer();
    manager->getAvatar(1050);
    // Three seconds is well beyond the one-second gap between queries, so a query caused by the
    // known id would have started by now.
    beatFor(std::chrono::milliseconds(3000));
    EXPECT_EQ(avatarQueriesAtServer(), asks);
}

TEST_F(RemoteFileManagerTest, AvatarsAskedForBeforeTheStartAreTheFirstQuerys) {
    std::shared_ptr<AvatarFile> early;
    // The record must exist at once, before the data folders are ready, so that callers can hold
    // it while the query waits for the start.
    beforeStart = [&] { early = manager->getAvatar(31); };
    makeManager();
    ASSERT_TRUE(early);
    ASSERT_TRUE(beatUntil([&] { return early->state == AvatarFile::ready; }));
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].ids, (std::vector<std::string>{"31"}));
}

TEST_F(RemoteFileManagerTest, AvatarAnswersTable) {
    // 1: no picture; 2 and 3: two addresses ending in one file name; 4: a picture that fails; 5: not http(s).
    setAvatar("1", "");
    setAvatar("2", pictures.url("/x/shared.png"));
    setAvatar("3", pictures.url("/y/shared.png"));
    setAvatar("4", pictures.url("/missing/4.png"));
    setAvatar("5", "file:///etc/passwd");
    makeManager();
    auto none = manager->getAvatar(1), first = manager->getAvatar(2), second = manager->getAvatar(3),
         failing = manager->getAvatar(4), local = manager->getAvatar(5);
    // Both downloads of the shared name end, each completing both files.
    auto changesOf = [&](uint64_t id) { return std::count(avatarChanges.begin(), avatarChanges.end(), id); };
    // State alone would not be enough. Avatars 2 and 3 turn ready after the first of their two
    // downloads, so two changes each show that both ended. Avatar 4 is pending from the beginning,
    // so its single change shows that the download was tried and failed.
    ASSERT_TRUE(beatUntil([&] {
        return none->state == AvatarFile::missing && changesOf(2) == 2 && changesOf(3) == 2 &&
               failing->state == AvatarFile::pending && changesOf(4) == 1 && local->state == AvatarFile::missing;
    }));
    EXPECT_EQ(first->state, AvatarFile::ready);
    EXPECT_EQ(second->state, AvatarFile::ready);
    // The local path depends on the file name, so /x/shared.png and /y/shared.png land in one
    // file, and whichever download is written last decides its content.
    EXPECT_EQ(first->path, second->path);
    const std::string shared = readFile(first->path);
    EXPECT_TRUE(shared == "picture of /x/shared.png" || shared == "picture of /y/shared.png") << shared;
    EXPECT_EQ(changesOf(1), 1);
    EXPECT_TRUE(pictureRequests("/etc").empty());

    // The failed picture waits for the next query, which a new id starts; the file name known from this run is
    // reused without a download.
    beatFor(std::chrono::milliseconds(3000));
    // The failed avatar 4 does not start a query by itself, even after three seconds.
    EXPECT_EQ(queries.size(), 1u);
    setAvatar("6", pictures.url("/z/shared.png"));
    auto reused = manager->getAvatar(6);
    ASSERT_TRUE(beatUntil([&] { return queries.size() == 2 && reused->state == AvatarFile::ready; }));
    // The avatar left over from the failure goes ahead of the newly asked one.
    EXPECT_EQ(queries[1].ids, (std::vector<std::string>{"4", "6"}));
    EXPECT_EQ(reused->path, first->path);
    EXPECT_TRUE(pictureRequests("/z/").empty());
}

TEST_F(RemoteFileManagerTest, AFailedQueryMakesItsAvatarsPendingForTheNextOne) {
    // Atomic because the handler is called by the fake service and not by the test itself.
    // fetch_add returns the old value, so only the first query gets status 500.
    std::atomic<int> answers{0};
    rest.on("POST", "/api/v4/subscriptions/avatars", [&](const cvn::testing::RestCall& call) {
        if (answers.fetch_add(1) == 0) return FakeRestService::json("{}", 500);
        std::string body = "{\"subscriptions\":[";
        for (const auto& id : FakeRestService::avatarQueryIds(call))
            body += (body.back() == '[' ? "" : ",") + std::string("{\"id\":\"") + id + "\",\"avatar\":\"\"}";
        return FakeRestService::json(body + "]}");
    });
    // Created before the manager so that the warning of the failed query is captured.
    cvn::testing::LogCapture log;
    makeManager();
    auto a = manager->getAvatar(7), b = manager->getAvatar(8);
    // Waits on the end of the query, because both avatars are pending before it as well as after
    // its failure.
    ASSERT_TRUE(beatUntil([&] { return queries.size() == 1 && queries[0].endedAt != 0; }));
    EXPECT_EQ(a->state, AvatarFile::pending);
    EXPECT_EQ(b->state, AvatarFile::pending);
    EXPECT_TRUE(log.contains(Log::WRN, "Failed to load avatars. Will be re-scheduled"));
    // Nothing else was waiting: no query until a new id is asked for.
    beatFor(std::chrono::milliseconds(5000));
    EXPECT_EQ(avatarQueriesAtServer(), 1u);
    auto c = manager->getAvatar(9);
    ASSERT_TRUE(beatUntil([&] { return c->state == AvatarFile::missing; }));
    // The two ids of the failed query are sent again, ahead of the id that triggered this one.
    EXPECT_EQ(queries[1].ids, (std::vector<std::string>{"7", "8", "9"}));
    EXPECT_EQ(a->state, AvatarFile::missing);
}

TEST_F(RemoteFileManagerTest, RawLoadsKeepTheBodyAsTextOrInTheirFile) {
    makeManager();
    std::vector<std::shared_ptr<RemoteFile::RawRequest>> ended;
    // Raised for failed requests as well as finished ones, so the size of this list tells when all
    // accepted loads are over.
    manager->signals.rawRequestCompleted.connect(
        [&](std::shared_ptr<RemoteFile::RawRequest> r) { ended.push_back(r); });
    auto text = std::make_shared<RemoteFile::RawRequest>();
    text->url = pictures.url("/text");
    auto file = std::make_shared<RemoteFile::RawRequest>();
    file->url = pictures.url("/file");
    // With a local path the body is written there and the request's own body stays empty.
    file->localPath = (dataFolder / "raw.bin").string();
    auto failing = std::make_shared<RemoteFile::RawRequest>();
    failing->url = pictures.url("/missing/raw");
    // A picture asked for as text is no text.
    auto notText = std::make_shared<RemoteFile::RawRequest>();
    notText->url = pictures.url("/picture.png");
    ASSERT_TRUE(manager->load(text));
    EXPECT_EQ(text->status, RemoteFile::RawRequest::loading);
    // A separate object with the same address. It is refused while the first is loading, so the
    // rule goes by address and not by request object.
    auto again = std::make_shared<RemoteFile::RawRequest>(*text);
    EXPECT_FALSE(manager->load(again));
    ASSERT_TRUE(manager->load(file));
    ASSERT_TRUE(manager->load(failing));
    ASSERT_TRUE(manager->load(notText));
    // Four accepted loads end; the refused copy raises nothing.
    ASSERT_TRUE(beatUntil([&] { return ended.size() == 4; }));
    EXPECT_EQ(text->status, RemoteFile::RawRequest::done);
    EXPECT_EQ(text->body, "picture of /text");
    EXPECT_EQ(file->status, RemoteFile::RawRequest::done);
    EXPECT_EQ(file->body, "");
    EXPECT_EQ(readFile(file->localPath), "picture of /file");
    EXPECT_EQ(failing->status, RemoteFile::RawRequest::failed);
    EXPECT_EQ(notText->status, RemoteFile::RawRequest::failed);
    EXPECT_EQ(notText->body, "");
    // Once ended, the same address loads again.
    EXPECT_TRUE(manager->load(again));
    ASSERT_TRUE(beatUntil([&] { return ended.size() == 5; }));
    EXPECT_EQ(again->body, "picture of /text");
}

// Three pictures cover the cases: one exactly at the size limit, one a byte over it, and one on
// another host that waits for a click.
TEST_F(RemoteFileManagerTest, LinkPreviewsComeOnceOnlyFromTheStorageHostCappedAndWithoutCredentials) {
    // Another server stands for any host but the storage service's.
    HttpTestServer elsewhere{picture};
    makeManager(pictures.url("/core/v2/storage"));
    // 4 << 20 is 4194304 bytes.
    const uint64_t cap = 4u << 20;
    // Builds the message's JSON with one entry per image. Right after the opening bracket no comma
    // is added, so any number of images gives a valid list.
    auto meta = [](std::vector<std::string> images) {
        std::string text = "{\"urls\":[";
        for (const auto& img : images)
            text += (text.back() == '[' ? "" : ",") + std::string("{\"url\":\"https://page.example/\",\"img\":\"") +
                    img + "\"}";
        return text + "]}";
    };
    const std::string fits = pictures.url("/big/" + std::to_string(cap));
    const std::string over = pictures.url("/big/" + std::to_string(cap + 1));
    const std::string other = elsewhere.url("/p/other.png");
    manager->onTeamChatMessage(kPreviewChat, 1, meta({fits, over, other}));
    // The second message repeats a picture already known, which must neither download it again nor
    // change the message it belongs to.
    manager->onTeamChatMessage(kPreviewChat, 2, meta({fits}));
    ASSERT_TRUE(beatUntil([&] { return previewChanges.size() == 2; }));
    auto big = manager->getLinkPreviewFile(fits), tooBig = manager->getLinkPreviewFile(over),
         waiting = manager->getLinkPreviewFile(other);
    ASSERT_TRUE(big && tooBig && waiting);
    EXPECT_EQ(big->state, DownloadFile::ready);
    EXPECT_EQ(big->chatId, kPreviewChat);
    // The limit is inclusive: 4194304 bytes are kept, while 4194305 fail and leave no file behind.
    EXPECT_EQ(fs::file_size(big->path), cap);
    EXPECT_EQ(big->messageId, 1u);
    EXPECT_EQ(tooBig->state, DownloadFile::pending);
    EXPECT_FALSE(fs::exists(tooBig->path));
    // Pending covers both a failed download and one never tried, so the empty request list of the
    // other server is what proves that nothing was fetched.
    EXPECT_EQ(waiting->state, DownloadFile::pending);
    EXPECT_TRUE(elsewhere.requests().empty());
    // The prefix "/big/4194304" does not match "/big/4194305", so only requests for the fitting
    // picture are counted.
    EXPECT_EQ(pictureRequests("/big/" + std::to_string(cap)).size(), 1u);
    // A failed preview is not fetched again for a later message.
    manager->onTeamChatMessage(kPreviewChat, 3, meta({over}));
    beatFor(std::chrono::milliseconds(500));
    EXPECT_EQ(pictureRequests("/big/" + std::to_string(cap + 1)).size(), 1u);

    // The user's click fetches the other host's picture.
    EXPECT_TRUE(manager->fetchLinkPreview(other));
    ASSERT_TRUE(beatUntil([&] { return waiting->state == DownloadFile::ready; }));
    EXPECT_EQ(readFile(waiting->path), "picture of /p/other.png");
    EXPECT_FALSE(manager->fetchLinkPreview(other));
    for (const auto& r : pictures.requests()) {
        EXPECT_EQ(r.headerCount("Authorization"), 0u) << r.target;
        EXPECT_EQ(r.headerCount("Cookie"), 0u) << r.target;
    }
}

// The sid is the key of an attachment: message ids 9 and 10 below lead to the same record.
TEST_F(RemoteFileManagerTest, AMessagesFileItemsAreFollowedUnderTheirSidsAndUpdatedInPlace) {
    makeManager();
    using Item = UCC::UI::AttachmentMessage::ItemInfo;
    const auto item = [](std::string sid, std::string name, uint32_t status) {
        Item i;
        i.sid = std::move(sid);
        i.name = std::move(name);
        i.size = 10;
        i.status = status;
        return i;
    };
    UCC::UI::AttachmentMessage message;
    message.items = {item("", "no-sid.pdf", UCC::UI::AttachmentMessage::Ready),
                     item("sid-a", "a.pdf", UCC::UI::AttachmentMessage::Ready),
                     item("sid-b", "b.exe", UCC::UI::AttachmentMessage::Ready),
                     item("sid-c", "c.pdf", UCC::UI::AttachmentMessage::Pending)};
    manager->updateAttachments(kPreviewChat, 9, message);
    // One change for each item with a sid, in the order of the message.
    EXPECT_EQ(attachmentChanges, (std::vector<std::string>{"sid-a", "sid-b", "sid-c"}));
    EXPECT_EQ(manager->getAttachment(""), nullptr);
    const auto a = manager->getAttachment("sid-a"), b = manager->getAttachment("sid-b"),
               c = manager->getAttachment("sid-c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->getState(), RemoteFile::Attachment::Available);
    // The status is the same as for a.pdf, so it is the .exe name that makes the difference.
    EXPECT_EQ(b->getState(), RemoteFile::Attachment::Unsafe);
    EXPECT_EQ(c->getState(), RemoteFile::Attachment::WaitingUpload);
    // The target path is already fixed under the attachments folder while the upload is still
    // pending.
    EXPECT_TRUE(c->downloadPath().string().rfind(manager->paths().attachments.string(), 0) == 0) << c->downloadPath();

    // The upload ended: the same record moves on, and another message naming the sid changes nothing else.
    message.items = {item("sid-c", "c.pdf", UCC::UI::AttachmentMessage::Ready)};
    attachmentChanges.clear();
    manager->updateAttachments(kPreviewChat, 10, message);
    EXPECT_EQ(attachmentChanges, (std::vector<std::string>{"sid-c"}));
    // Compares pointers: whoever holds the record from the first message sees the new state
    // without asking again.
    EXPECT_EQ(manager->getAttachment("sid-c"), c);
    EXPECT_EQ(c->getState(), RemoteFile::Attachment::Available);

    manager->clearAttachments();
    EXPECT_EQ(manager->getAttachment("sid-a"), nullptr);
}

TEST_F(RemoteFileManagerTest, TheFirstFilePreviewCallStartsTheDownloadAndLaterOnesAnswerTheFile) {
    makeManager();
    const std::string url = pictures.url("/doc/preview.png");
    // The first call has no file to hand out yet, but it registers the address and starts the
    // download, so the next call gets a record to wait on.
    EXPECT_EQ(manager->getFilePreview(url), nullptr);
    auto file = manager->getFilePreview(url);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(beatUntil([&] { return file->state == DownloadFile::ready; }));
    EXPECT_EQ(previewChanges, (std::vector<std::string>{url}));
    EXPECT_EQ(readFile(file->path), "picture of /doc/preview.png");
    // Two calls, one request: the second call joins the download already begun.
    EXPECT_EQ(pictureRequests("/doc/").size(), 1u);
}

TEST_F(RemoteFileManagerTest, WithoutADataFolderNothingIsDownloadedAndNothingLandsInTheWorkingFolder) {
    // With no data folder set, a relative path would resolve against the working folder, so the
    // test moves into an empty one where a stray file would be noticed.
    const fs::path work = dataFolder / "work";
    fs::create_directories(work);
    // The working folder belongs to the whole process, so it is put back at the end; TearDown also
    // deletes the folder the test is standing in.
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    RemoteFileManager::Environment env;
    env.queryAvatars = RemoteFile::serviceAvatarQuery();
    // makeManager is not used here because it waits for the paths to become ready, which does not
    // happen without a data folder.
    manager = std::make_shared<RemoteFileManager>(RemoteFileManager::Settings{}, env);
    manager->initialize();
    manager->start();
    auto avatar = manager->getAvatar(5);
    manager->onTeamChatMessage(kPreviewChat, 1,
                               R"({"urls":[{"url":"https://a.example/","img":")" + pictures.url("/p.png") + R"("}]})");
    EXPECT_EQ(manager->getFilePreview(pictures.url("/doc.png")), nullptr);
    // Longer than the gap between queries, so an avatar query would have had time to start.
    beatFor(std::chrono::milliseconds(2500));
    EXPECT_FALSE(manager->paths().ready);
    EXPECT_EQ(avatar->state, AvatarFile::pending);
    EXPECT_EQ(avatarQueriesAtServer(), 0u);
    EXPECT_TRUE(pictures.requests().empty());
    EXPECT_EQ(manager->getLinkPreviewFile(pictures.url("/p.png")), nullptr);
    UCC::UI::AttachmentMessage message;
    message.items.resize(1);
    message.items[0].sid = "sid-a";
    message.items[0].name = "a.pdf";
    message.items[0].status = UCC::UI::AttachmentMessage::Ready;
    manager->updateAttachments(kPreviewChat, 1, message);
    // Attachments are not recorded either, although the item has a sid and is ready.
    EXPECT_EQ(manager->getAttachment("sid-a"), nullptr);
    EXPECT_TRUE(fs::is_empty(work));
    fs::current_path(previous);
}

// The step is a twentieth of the size: for 1000 bytes, 48 and 998 both lie 48 into a step of 50
// and raise, while 50 and 1000 lie 0 into one and don't. For 4000000000 bytes the step is
// 200000000, and 199999999 is one byte short of it. Below 20 bytes a twentieth is less than one
// byte, and no progress is raised.
TEST(RemoteFileUploadStepsTest, AnItemRaisesItsProgressAtTwentyStepsAndASmallItemNever) {
    struct Case {
        uint64_t size;
        uint64_t sent;
        bool raised;
    };
    // 1000 bytes: a step of 50, raised beyond 47 into it.
    for (const Case& c : std::initializer_list<Case>{{1000, 47, false},
                                                     {1000, 48, true},
                                                     {1000, 49, true},
                                                     {1000, 50, false},
                                                     {1000, 998, true},
                                                     {1000, 1000, false},
                                                     {19, 18, false},
                                                     {19, 0, false},
                                                     {20, 0, false},
                                                     {40, 1, false},
                                                     {4000000000ull, 199999999, true}}) {
        // All cases share one expectation, so the trace names the size and sent count of the one
        // that failed.
        SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.sent));
        EXPECT_EQ(RemoteFile::uploadStepReached(c.size, c.sent), c.raised);
    }
    // Tries every sent count of a 19-byte item, from 0 to complete.
    size_t raised = 0;
    for (uint64_t sent = 0; sent <= 19; ++sent) raised += RemoteFile::uploadStepReached(19, sent);
    EXPECT_EQ(raised, 0u);
}

TEST_F(RemoteFileManagerTest, StartLaysOutTheDataFoldersAndRunsTheStorageClientUntilStop) {
    makeManager();
    const auto& paths = manager->paths();
    for (const auto& folder : {paths.avatars, paths.attachments, paths.linkPreviewCache})
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(paths.avatars.string().rfind(dataFolder.string(), 0), 0u) << paths.avatars;
    // The storage client's io thread runs its work now.
    std::promise<bool> ran;
    // The question is asked on the io thread itself, and the promise carries the answer back to
    // the test thread.
    boost::asio::post(storage.ioService(), [&] { ran.set_value(storage.onOwnThread()); });
    auto future = ran.get_future();
    // A bounded wait turns an io thread that isn't running into a failure and not a hang.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    manager->stop();
    std::atomic<bool> after{false};
    boost::asio::post(storage.ioService(), [&] { after = true; });
    // A real sleep, since the io thread does not follow the test clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(after.load());
    manager.reset();
}

}  // namespace
