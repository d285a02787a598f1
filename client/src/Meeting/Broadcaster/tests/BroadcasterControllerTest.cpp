/*
 * Exercises the broadcaster against fakes: an account that schedules real web tasks, an HTTP
 * service with scripted answers, and a UI host that records the events meant for the pages. A test
 * calls the controller, pumps the loop until an event or a state shows that the answer has landed,
 * then compares events, notifications and service calls. Derived fixtures add playback, one over a
 * recording session and one over the real SDK session in a child process. Clearing the event log
 * before a wait keeps an earlier event from ending it too soon.
 */
#include "Meeting/Broadcaster/BroadcasterController.h"

#include "ServiceFixture.h"
#include "cvn_testing/app/RealMeetingSession.h"

#include "Account/IAccount.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"

#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/RecordingMeetingSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include <unistd.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::RestCall;
using Meeting::BroadcasterController;
using Note = Meeting::BroadcasterNotificationController::Notification;

// The path of the whole list; calls about one file add "/" and its id.
constexpr char kFilesPath[] = "/api/v4/storage/files";
constexpr char kUploadPath[] = "/api/v4/storage/upload";

// One stored file as the service sends it: fileJson("r1", 99) gives
// {"id":"r1","name":"name-r1","conversion_progress":99}. The extra text is put in just before the
// closing brace, so it has to begin with a comma.
std::string fileJson(const std::string& id, int progress, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","name":"name-)" + id + R"(","conversion_progress":)" + std::to_string(progress) +
           extra + "}";
}

// The account's storage calls as the account controller makes them: each task filled with the token, scheduled and
// stepped once, against the fake service.
class StorageAccount final : public Controllers::IAccount {
public:
    // Fixed answers that satisfy the interface; a login hands out no task, and a web address comes
    // back as the bare path it was asked with.
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return true; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return path; }
    // Hands out the shared object itself, so a test that edits the sizes through `storage` changes
    // what later callers read, with no need to set the account again.
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }

    std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path, const std::string& type,
                                                              UploadProgress progress) override {
        auto task = std::make_shared<WebAPI::TaskWSCall_uploadFile>();
        withToken(task->params);
        task->params.resource_type = type;
        task->params.file_path = path;
        // An empty callback is not assigned, so the task then keeps whatever `progress` it was
        // made with.
        if (progress) task->progress = std::move(progress);
        return started(task);
    }
    std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(const rz::web::FileResourceListParameters& p) override {
        auto task = std::make_shared<WebAPI::TaskWSCall_filesList>();
        // The caller's parameters go in before the token; assigned afterwards, they would
        // overwrite it.
        task->params = p;
        withToken(task->params);
        return started(task);
    }
    std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& id) override {
        auto task = std::make_shared<WebAPI::TaskWSCall_deleteFile>();
        withToken(task->params);
        task->params.id = id;
        return started(task);
    }
    std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& id) override {
        ++getFileCalls;
        auto task = std::make_shared<WebAPI::TaskWSCall_getFile>();
        withToken(task->params);
        task->params.id = id;
        return started(task);
    }
    std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& id,
                                                              const std::string& description) override {
        auto task = std::make_shared<WebAPI::TaskWSCall_updateFile>();
        withToken(task->params);
        task->params.id = id;
        task->params.description = description;
        return started(task);
    }

    PersonalNumberInfo personalNumber;
    std::shared_ptr<web::Subscription> subscription;
    // The reloads asked for, counted when asked rather than when the service sees them.
    size_t getFileCalls = 0;

private:
    // A template so that one function can fill the parameter type of each task; it needs only the
    // two fields set here.
    template <class P>
    static void withToken(P& params) {
        params.use_cache = true;
        params.access_token = "A0";
    }
    template <class T>
    static std::shared_ptr<T> started(std::shared_ptr<T> task) {
        // The task is handed to the scheduler and then stepped once at once, so its first step has
        // already run when the caller gets it back. Its later steps come from the scheduler as the
        // tests beat the loop.
        async::add_task(task);
        (*task)();
        return task;
    }
};

// The remote-file container's file previews: an address in `ready` is downloaded, any other is still on its way.
class PreviewContainer final : public RemoteFile::IRemoteFileContainer {
public:
    // Notes the address, then answers from `ready`; null means the download has not ended. A test
    // plays the end of a download by adding the address to `ready` and raising the container's
    // signal.
    std::shared_ptr<RemoteFile::DownloadFile> getFilePreview(const std::string& url) override {
        asked.push_back(url);
        const auto found = ready.find(url);
        return found == ready.end() ? nullptr : std::make_shared<RemoteFile::DownloadFile>(found->second, url);
    }
    bool load(std::shared_ptr<RemoteFile::RawRequest>) override { return false; }

    std::map<std::string, std::string> ready;
    std::vector<std::string> asked;
};

// The broadcaster over the account's storage calls, with a plan of 100 MB of which 99 are used, against the fake
// service; the pages' events are kept by a fake UI host.
class BroadcasterControllerTest : public cvn::testing::ServiceFixture {
protected:
    // The UI host and the account are in place before the broadcaster is made and started, so
    // nothing it sends or asks for on the way goes past the fakes. A derived fixture that needs a
    // meeting client sets it before calling this.
    void SetUp() override {
        ServiceFixture::SetUp();
        host = std::make_shared<cvn::testing::FakeUIHost>(hostLog);
        registry.set(&Application::Registry::uiHost, host);
        storage->subscription = std::make_shared<web::Subscription>();
        storage->subscription->max_storage_size = "100";
        storage->subscription->current_storage_size = "99";
        Application::setAccount(storage);
        broadcaster = std::make_shared<BroadcasterController>();
        broadcaster->start();
    }
    // Stops the broadcaster while the base fixture is still whole, and releases it before the
    // registry lets go of the fake UI host, so that host is registered for as long as the fixture
    // owns the broadcaster.
    void TearDown() override {
        broadcaster->stop();
        ServiceFixture::TearDown();
        broadcaster.reset();
        registry.restore();
        for (const auto& p : made) std::filesystem::remove(p);
    }

    // Beats before each look at the condition. Beats also move the scheduler's clock, so timers
    // may come due during this wait; a test that must not let a second tick in uses the next
    // helper instead.
    bool beatUntil(const std::function<bool()>& condition) {
        return pumpUntil([&] {
            beat();
            return condition();
        });
    }
    // Steps the scheduler without moving its clock: waits for the fake's answer with no timer coming due meanwhile.
    bool stepUntil(const std::function<bool()>& condition) {
        return pumpUntil([&] {
            async::heartbit();
            return condition();
        });
    }
    // The broadcaster's events as "name value" (other events, such as the notifications' change, left out).
    std::vector<std::string> events(const std::string& prefix = "broadcaster-") const {
        std::vector<std::string> out;
        for (const auto& [name, value] : host->events) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. A narrower prefix such as "broadcaster-player" picks out one family of events.
            if (name.rfind(prefix, 0) == 0 && name != "broadcaster-notifications-change")
                out.push_back(name + " " + value.to_json_literal());
        }
        return out;
    }
    // Reads the raw log, so unlike events() it also finds the notifications' change event.
    bool sawEvent(const std::string& name) const {
        for (const auto& e : host->events) {
            if (e.first == name) return true;
        }
        return false;
    }
    // Each notification as "id:type:progress", for example "r1:processing:99", in the order the
    // broadcaster hands them out.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& n : broadcaster->notifications()) {
            out.push_back(n.id + ":" + Meeting::toString(n.type) + ":" + std::to_string(n.progress));
        }
        return out;
    }
    size_t callCount(const std::string& method, const std::string& path) const {
        size_t n = 0;
        // The conditional takes the whole `&&` expression, so a call counts only when method and
        // path both match. The match is exact: a reload of one file does not count as a load of
        // the list.
        for (const auto& c : fake.calls()) n += c.method == method && c.path == path ? 1 : 0;
        return n;
    }
    // A file of the given size (sparse) in the temporary folder, removed after the test.
    std::string makeFile(const std::string& name, uintmax_t size) {
        // The process id keeps test processes running side by side from sharing files. The given
        // name stays last, so its extension survives: "talk.mov" in process 123 becomes
        // "cvn-bc-123-talk.mov". The same name used twice in a process means the same file.
        const auto path =
            std::filesystem::temp_directory_path() / ("cvn-bc-" + std::to_string(::getpid()) + "-" + name);
        { std::ofstream out(path, std::ios::binary); }
        // Resizing needs an existing file; the stream in the block above has created it and is
        // closed by now.
        std::filesystem::resize_file(path, size);
        made.push_back(path);
        return path.string();
    }
    // Scripts the list's answer, loads the broadcast files unfiltered and waits for
    // "broadcaster-change", which comes after the load's own event. Both events stay in the log,
    // so a test that compares later events clears it again. A failed assertion here leaves only
    // this helper, not the test that called it.
    void loadFiles(const std::string& body) {
        fake.on("GET", kFilesPath, FakeRestService::json(body));
        host->events.clear();
        broadcaster->loadResources(BroadcasterController::kFiles, "");
        ASSERT_TRUE(beatUntil([&] { return sawEvent("broadcaster-change"); }));
    }

    std::shared_ptr<StorageAccount> storage = std::make_shared<StorageAccount>();
    cvn::testing::CallLog hostLog;
    std::shared_ptr<cvn::testing::FakeUIHost> host;
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<BroadcasterController> broadcaster;
    // Filled by makeFile and deleted in TearDown, which googletest also runs after a failed
    // assertion.
    std::vector<std::filesystem::path> made;
};

// Follows one list from its request to the end of the conversion it contains. The file r1 arrives
// at 99 and is followed, its first reload still says 99, the second says 100, and the tick after
// that finds nothing left and ends the periodic task.
TEST_F(BroadcasterControllerTest, ListLoadKeepsTheListFollowsConversionsAndTellsThePages) {
    loadFiles(R"({"files":[)" + fileJson("r1", 99, R"(,"description":"Q&amp;A")") + "," + fileJson("r2", 100) +
              R"(],"meta":{"total":7}})");
    const auto listed = fake.calls();
    const auto call =
        std::find_if(listed.begin(), listed.end(), [](const RestCall& c) { return c.path == kFilesPath; });
    ASSERT_NE(call, listed.end());
    // The largest signed 32-bit value, so in practice the limit cuts nothing off the list.
    EXPECT_EQ(call->param("limit"), "2147483647");
    EXPECT_EQ(call->param("resource_type"), "broadcast_resource");
    // The order matters to loadFiles: it waits for the second of these, so the first is surely in
    // the log when it returns.
    EXPECT_EQ(events(),
              (std::vector<std::string>{R"(broadcaster-resources-load-success {"resource_type":"broadcast_resource"})",
                                        "broadcaster-change null"}));
    EXPECT_EQ(broadcaster->state().toScript().to_json_literal(),
              R"({"filesLoaded":true,"recordingsLoaded":false,"uploadingError":""})");
    ASSERT_TRUE(broadcaster->files());
    // The total is kept as the service sent it, not counted from the list, which here holds two
    // files.
    EXPECT_EQ(broadcaster->files()->meta.total, 7);
    // The service sends the text HTML-escaped, as "Q&amp;A", and the stored copy is already
    // unescaped.
    EXPECT_EQ(broadcaster->resourceByID("r1").description, "Q&A");
    EXPECT_EQ(broadcaster->resourceByID("nope").id, "");
    EXPECT_EQ(broadcaster->convertingIds(), (std::set<std::string>{"r1"})) << "99 % is followed, 100 % is not";
    EXPECT_EQ(notes(), (std::vector<std::string>{"r1:processing:99"}));

    // Every 5 s on the scheduler's clock, until the reload reports 100 %.
    fake.on("GET", std::string(kFilesPath) + "/r1",
            inTurn({FakeRestService::json(R"({"file":)" + fileJson("r1", 99) + "}"),
                    FakeRestService::json(R"({"file":)" + fileJson("r1", 100) + "}")}));
    // The clock stops at each tick, and the answer is awaited on a still clock: a slow answer cannot let a
    // second tick in.
    host->events.clear();
    // 4800 ms stays short of the 5000 ms period, so no reload may have been asked for yet. The
    // beats that follow carry the clock over the edge in small steps.
    loop.advance(cvn::mainloop::Duration(4800));
    EXPECT_EQ(storage->getFileCalls, 0u);
    ASSERT_TRUE(beatUntil([&] { return storage->getFileCalls == 1; }));
    ASSERT_TRUE(stepUntil([&] { return sawEvent("broadcaster-file-change"); }));
    EXPECT_EQ(callCount("GET", "/api/v4/storage/files/r1"), 1u);
    // A reload that still reports 99 leaves the id in the set, which is what makes the next tick
    // ask again.
    EXPECT_EQ(broadcaster->convertingIds().size(), 1u);
    loop.advance(cvn::mainloop::Duration(4800));
    EXPECT_EQ(storage->getFileCalls, 1u) << "not before the next 5 s";
    ASSERT_TRUE(beatUntil([&] { return storage->getFileCalls == 2; }));
    // Waits on the set rather than on "broadcaster-file-change", because the first reload has
    // already left that event in the log and the wait would end at once.
    ASSERT_TRUE(stepUntil([&] { return broadcaster->convertingIds().empty(); }));
    EXPECT_EQ(callCount("GET", "/api/v4/storage/files/r1"), 2u);
    EXPECT_EQ(notes(), (std::vector<std::string>{"r1:success:100"}));
    EXPECT_EQ(broadcaster->resourceByID("r1").conversion_progress, 100);
    // 5200 ms passes one more period, and the beats let that tick find the set empty. The 10000 ms
    // further down would hold two more periods, yet the service still counts two reloads.
    loop.advance(cvn::mainloop::Duration(5200));
    beats(2);
    EXPECT_FALSE(broadcaster->isFollowingConversions()) << "stops at the first tick with nothing left";
    loop.advance(cvn::mainloop::Duration(10000));
    beats(2);
    EXPECT_EQ(callCount("GET", "/api/v4/storage/files/r1"), 2u);
}

// A converted resource's preview comes from the remote-file container: one downloaded already is taken with the
// list, one still on its way when its download ends, and the pages hear of that resource alone.
TEST_F(BroadcasterControllerTest, PreviewsComeFromTheRemoteFileContainer) {
    const std::string p1 = "https://cdn.example/p1.png", p2 = "https://cdn.example/p2.png",
                      p3 = "https://cdn.example/p3.png";
    PreviewContainer previews;
    // The container is set through a free function and is a local of this test, so the earlier one
    // is remembered here and put back before the test returns.
    auto* const before = RemoteFile::getContainer();
    RemoteFile::setContainer(&previews);
    // Started again now that the fake container is in place, since the second half of the test
    // depends on the broadcaster hearing this container's signal.
    broadcaster->start();
    previews.ready[p1] = "/tmp/p1.png";
    // Begins with a comma because it is passed as the extra text of fileJson.
    const auto preview = [](const std::string& url) { return R"(,"preview_url":")" + url + "\""; };
    loadFiles(R"({"files":[)" + fileJson("r1", 100, preview(p1)) + "," + fileJson("r2", 100, preview(p2)) + "," +
              fileJson("r3", 50, preview(p3)) + R"(],"meta":{"total":3}})");
    EXPECT_EQ(broadcaster->resourceByID("r1").local_url, "/tmp/p1.png");
    EXPECT_EQ(broadcaster->resourceByID("r2").local_url, "");
    EXPECT_EQ(previews.asked, (std::vector<std::string>{p1, p2})) << "nothing is asked for a file in conversion";

    host->events.clear();
    // The file is made ready before the signal is raised: on the signal the broadcaster asks the
    // container again, and an address not in `ready` would still answer null.
    previews.ready[p2] = "/tmp/p2.png";
    previews.signals.filePreviewChanged(p2);
    EXPECT_EQ(broadcaster->resourceByID("r2").local_url, "/tmp/p2.png");
    EXPECT_EQ(events(), std::vector<std::string>{R"(broadcaster-file-change {"id":"r2"})"});
    // A download of no stored resource's preview changes nothing.
    host->events.clear();
    previews.signals.filePreviewChanged("https://cdn.example/other.png");
    EXPECT_EQ(events(), std::vector<std::string>{});
    RemoteFile::setContainer(before);
}

// The cases share one broadcaster and run in order, so the flags carry over. The first load sets
// recordingsLoaded. An empty list is a successful load but leaves filesLoaded false, and the two
// failures, a 503 and an unreadable body, leave both flags as they were.
TEST_F(BroadcasterControllerTest, ListLoadOutcomes) {
    struct Case {
        const char* type;
        cvn::testing::HttpResponse answer;
        const char* event;
        bool filesLoaded;
        bool recordingsLoaded;
    };
    const Case cases[] = {
        {"conference_recording", FakeRestService::json(R"({"files":[{"id":"c1","conversion_progress":100}]})"),
         R"(broadcaster-resources-load-success {"resource_type":"conference_recording"})", false, true},
        {"broadcast_resource", FakeRestService::json(R"({"files":[]})"),
         R"(broadcaster-resources-load-success {"resource_type":"broadcast_resource"})", false, true},
        {"broadcast_resource", FakeRestService::json("{}", 503),
         R"(broadcaster-resources-load-fail {"resource_type":"broadcast_resource"})", false, true},
        {"conference_recording", FakeRestService::json("not json"),
         R"(broadcaster-resources-load-fail {"resource_type":"conference_recording"})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        fake.on("GET", kFilesPath, c.answer);
        host->events.clear();
        broadcaster->loadResources(c.type, "");
        // Ends at the first event, whether it reports success or failure. The two beats after it
        // let the rest of the outcome land, which is why only the first event is compared.
        ASSERT_TRUE(beatUntil([&] { return !events().empty(); }));
        beats(2);
        EXPECT_EQ(events()[0], c.event);
        EXPECT_EQ(broadcaster->state().filesLoaded, c.filesLoaded);
        EXPECT_EQ(broadcaster->state().recordingsLoaded, c.recordingsLoaded);
    }
    ASSERT_TRUE(broadcaster->recordings());
    EXPECT_EQ(broadcaster->recordings()->files.size(), 1u) << "a failed load keeps the list";
}

// Three changes are asked for and only one may be reported. The service accepts "unknown", but no
// stored file has that id; it refuses r1 with a 500; r2 is both stored and accepted.
TEST_F(BroadcasterControllerTest, DescriptionChangeIsStoredUnescapedAndReportedOnlyOnSuccess) {
    loadFiles(R"({"files":[)" + fileJson("r1", 100) + "," + fileJson("r2", 100) + "]}");
    fake.on("PATCH", std::string(kFilesPath) + "/r2", FakeRestService::json("{}"));
    fake.on("PATCH", std::string(kFilesPath) + "/unknown", FakeRestService::json("{}"));
    fake.on("PATCH", std::string(kFilesPath) + "/r1", FakeRestService::json("{}", 500));
    host->events.clear();
    broadcaster->updateFile("unknown", "x");
    broadcaster->updateFile("r1", "x");
    broadcaster->updateFile("r2", "Tom &amp; Jerry");
    ASSERT_TRUE(beatUntil([&] { return sawEvent("broadcaster-file-change"); }));
    ASSERT_TRUE(fake.waitForCalls(fake.calls().size()));
    // The answers for the other two ids may land after the one for r2, so these beats give a wrong
    // event time to appear before the log is compared.
    beats(3);
    EXPECT_EQ(events(),
              (std::vector<std::string>{R"(broadcaster-file-change {"id":"r2","description":"Tom & Jerry"})"}));
    EXPECT_EQ(broadcaster->resourceByID("r2").description, "Tom & Jerry");
    EXPECT_EQ(broadcaster->resourceByID("r1").description, "") << "a refused change keeps the old text";
}

// The file r1 is at 50, so before the deletion it has a list entry, a followed id and a
// notification, and the end of the test checks that all three are gone. The id "gone" was never
// stored, yet counts as deleted because the service accepted the call. For r9 the service answers
// with a failing return code.
TEST_F(BroadcasterControllerTest, DeleteEventsPerOutcome) {
    loadFiles(R"({"files":[)" + fileJson("r1", 50) + "]}");
    struct Case {
        const char* id;
        cvn::testing::HttpResponse answer;
        const char* event;
    };
    const Case cases[] = {
        {"r1", FakeRestService::json("{}"), R"(broadcaster-file-delete-success {"id":"r1"})"},
        {"gone", FakeRestService::json("{}"), R"(broadcaster-file-delete-success {"id":"gone"})"},
        {"r9", FakeRestService::retcode(1), R"(broadcaster-file-delete-fail {"id":"r9"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        fake.on("DELETE", std::string(kFilesPath) + "/" + c.id, c.answer);
        host->events.clear();
        broadcaster->deleteFile(c.id);
        ASSERT_TRUE(beatUntil([&] { return !events().empty(); }));
        EXPECT_EQ(events(), (std::vector<std::string>{c.event}));
    }
    EXPECT_TRUE(broadcaster->files()->files.empty());
    EXPECT_TRUE(broadcaster->convertingIds().empty());
    EXPECT_TRUE(notes().empty()) << "the deleted resource's notification went with it";
}

TEST_F(BroadcasterControllerTest, UploadableExtensions) {
    for (const char* ext :
         {".wav", ".mp3",  ".m4a",  ".pdf",  ".pptx", ".pptm", ".ppt", ".ppsx", ".ppsm", ".pps",  ".potx", ".potm",
          ".pot", ".docx", ".docm", ".doc",  ".dotx", ".dotm", ".dot", ".xlsx", ".xlsm", ".xls",  ".xltx", ".xltm",
          ".xlt", ".xlsb", ".odt",  ".fodt", ".ods",  ".fods", ".odp", ".fodp", ".mp4",  ".mpeg", ".mpg",  ".mov"}) {
        EXPECT_TRUE(BroadcasterController::fileExtensionIsAvailable(std::string("/home/u/talk") + ext)) << ext;
    }
    // Each path misses for its own reason: upper case, no extension, a last extension that is not
    // in the list although an earlier one is, a dot that belongs to a directory name, an unlisted
    // type, and an empty path.
    for (const char* path :
         {"/home/u/talk.PPTX", "/home/u/talk", "/home/u/talk.pdf.exe", "/home/u/.pdf/talk", "/home/u/talk.txt", ""}) {
        EXPECT_FALSE(BroadcasterController::fileExtensionIsAvailable(path)) << path;
    }
}

// The cases pin a comparison in whole megabytes with the file's size rounded down. With 100
// allowed and 99 used, 1 is free: 2097151 bytes count as 1 and fit, 2097152 count as 2 and do not.
// With 100 used, 0 is free, so 1048575 bytes count as 0 and still fit, while 1048576 count as 1.
// With 101 used, even an empty file is refused.
TEST_F(BroadcasterControllerTest, StorageBoundary) {
    struct Case {
        const char* max;
        const char* current;
        uintmax_t bytes;
        bool fits;
    };
    const Case cases[] = {
        {"100", "99", 0, true},        {"100", "99", 1048575, true},  {"100", "99", 2097151, true},
        {"100", "99", 2097152, false}, {"100", "100", 1048575, true}, {"100", "100", 1048576, false},
        {"100", "101", 0, false},  // more used than allowed: nothing fits
    };
    for (const auto& c : cases) {
        storage->subscription->max_storage_size = c.max;
        storage->subscription->current_storage_size = c.current;
        const std::string path = makeFile(std::to_string(c.bytes) + ".pdf", c.bytes);
        EXPECT_EQ(BroadcasterController::isResourceFitToStorage(path), c.fits)
            << c.max << "/" << c.current << " " << c.bytes;
    }
    storage->subscription->current_storage_size = "99";
    // With an account and a plan present, a size that cannot be read comes out as an exception and
    // is not turned into false; a caller has to be ready for it.
    EXPECT_THROW(BroadcasterController::isResourceFitToStorage("/nonexistent/cvn/talk.pdf"),
                 std::filesystem::filesystem_error);
    const std::string small = makeFile("small.pdf", 10);
    Application::setAccount(nullptr);
    EXPECT_FALSE(BroadcasterController::isResourceFitToStorage(small)) << "no account";
    // The base fixture's account, which has no subscription, in contrast to the fixture's
    // `storage`.
    Application::setAccount(account);
    EXPECT_FALSE(BroadcasterController::isResourceFitToStorage(small)) << "an account without subscription";
    Application::setAccount(storage);
}

// One file for each outcome of the checks: an upper-case extension that is not in the list,
// 2097152 bytes that count as 2 MB against 1 MB free, and 10 bytes that pass both checks and are
// held back only by an error left from before.
TEST_F(BroadcasterControllerTest, RefusedUploadsKeepTheirErrorUntilReset) {
    const std::string upper = makeFile("talk.PPTX", 10);
    const std::string big = makeFile("big.pdf", 2097152);
    const std::string fine = makeFile("fine.pdf", 10);
    struct Case {
        std::string path;
        const char* error;
    };
    // A file that fits fails with the earlier error; each refusal sets the error it finds.
    for (const auto& c : {Case{upper, "unsupported_file_type"}, Case{fine, "unsupported_file_type"},
                          Case{big, "not_enough_space"}, Case{fine, "not_enough_space"}}) {
        host->events.clear();
        broadcaster->uploadFile(c.path);
        // A refusal is reported once, at once and without a path. It is the error text that tells
        // it from a failed transfer, whose event names the path and an error code.
        EXPECT_EQ(events(), (std::vector<std::string>{
                                std::string(R"(broadcaster-file-upload-fail {"uploadingError":")") + c.error + "\"}"}))
            << c.path;
    }
    host->events.clear();
    broadcaster->resetUploadingError();
    EXPECT_EQ(events(), (std::vector<std::string>{"broadcaster-change null"}));
    host->events.clear();
    // After the reset the same large file is judged afresh and sets its error again. The call
    // count shows that in the whole run so far nothing went out to the service.
    broadcaster->uploadFile(big);
    EXPECT_EQ(broadcaster->state().uploadingError, "not_enough_space");
    EXPECT_FALSE(broadcaster->isUploading());
    EXPECT_EQ(callCount("POST", kUploadPath), 0u);

    // A size that cannot be read: the scripts hear of it, nothing starts, nothing is thrown.
    broadcaster->resetUploadingError();
    host->events.clear();
    EXPECT_NO_THROW(broadcaster->uploadFile("/nonexistent/cvn/talk.pdf"));
    EXPECT_EQ(events(), (std::vector<std::string>{
                            R"(broadcaster-file-upload-fail {"path":"/nonexistent/cvn/talk.pdf","errorCode":-1})"}));
    EXPECT_FALSE(broadcaster->isUploading());
    // An unreadable size is reported through its event alone. It leaves no stored error, so it
    // does not block the next upload the way a refusal does.
    EXPECT_TRUE(broadcaster->state().uploadingError.empty());
}

// The notification is keyed by the local path until the list is reloaded, then by the id the
// service gave, here "up1". The list's answer is scripted before the upload because the finished
// upload asks for the list by itself.
TEST_F(BroadcasterControllerTest, SuccessfulUploadReportsProgressAndReloadsTheFiles) {
    const std::string path = makeFile("talk.mov", 300000);
    fake.on("POST", kUploadPath, FakeRestService::json(R"({"file":{"id":"up1","name":"talk.mov"}})"));
    fake.on("GET", kFilesPath, FakeRestService::json(R"({"files":[)" + fileJson("up1", 0) + "]}"));
    broadcaster->uploadFile(path);
    // Asked for a second time while the first is still running; the call count below shows that it
    // starts nothing.
    broadcaster->uploadFile(path);
    EXPECT_TRUE(broadcaster->isUploading());
    // Checked before the loop has turned, so the entry has to come from the call itself and not
    // from a progress report.
    EXPECT_EQ(notes(), (std::vector<std::string>{path + ":uploading:0"})) << "shown at 0 % at once";
    ASSERT_TRUE(beatUntil([&] { return sawEvent("broadcaster-resources-load-success"); }));
    EXPECT_EQ(callCount("POST", kUploadPath), 1u) << "one upload per path";
    EXPECT_FALSE(broadcaster->isUploading());

    const auto all = events("broadcaster-file-upload");
    // How many reports arrive between the start and the end depends on how the request is sent. So
    // only the first event, the last event and the presence of a report at 1.0 are fixed, which
    // makes three the least possible.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front(), "broadcaster-file-upload-progress {\"path\":\"" + path + "\",\"progress\":0.0}");
    EXPECT_EQ(all.back(), "broadcaster-file-upload-success {\"path\":\"" + path + "\",\"errorCode\":0}");
    EXPECT_NE(std::find(all.begin(), all.end(),
                        "broadcaster-file-upload-progress {\"path\":\"" + path + "\",\"progress\":1.0}"),
              all.end());
    EXPECT_EQ(notes(), (std::vector<std::string>{"up1:processing:0"})) << "the reload replaced the path's notification";
    // The path of the finished upload is no longer held once the reloaded list has taken over its
    // notification.
    EXPECT_TRUE(broadcaster->lastUploadedPath().empty());
}

// The code in the event is not the one the service sent: return code 6 comes out as errorCode 7,
// and a plain 500 as errorCode 3. Only the first case also names an uploadingError and keeps it in
// the state.
TEST_F(BroadcasterControllerTest, FailedUploads) {
    struct Case {
        const char* what;
        cvn::testing::HttpResponse answer;
        std::string tail;
        const char* error;
    };
    const Case cases[] = {
        {"no storage left", FakeRestService::retcode(6), R"("errorCode":7,"uploadingError":"not_enough_space"})",
         "not_enough_space"},
        {"server error", FakeRestService::json("{}", 500), R"("errorCode":3})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves "not_enough_space" behind. Without the reset the second upload
        // would be refused before it started, and its expected empty error would not hold.
        broadcaster->resetUploadingError();
        // The error text goes into the name so that the two cases use different paths, the second
        // being just "f.pdf" after the prefix.
        const std::string path = makeFile(std::string(c.error) + "f.pdf", 1000);
        fake.on("POST", kUploadPath, c.answer);
        host->events.clear();
        broadcaster->uploadFile(path);
        ASSERT_TRUE(beatUntil([&] { return !broadcaster->isUploading(); }));
        const auto all = events("broadcaster-file-upload-fail");
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0], "broadcaster-file-upload-fail {\"path\":\"" + path + "\"," + c.tail);
        EXPECT_EQ(broadcaster->state().uploadingError, c.error);
        // The failed entry of the first case is still in the list during the second, so only the
        // newest, at the front, is compared.
        EXPECT_EQ(notes().front(), path + ":fail:0");
    }
}

// A cancellation has two stages. The upload's event, notification and entry are dealt with first,
// while the path stays marked as being cancelled until the request reports progress once more and
// is aborted there.
TEST_F(BroadcasterControllerTest, CancelEndsTheUploadAndAbortsItsRequestAtTheNextReport) {
    // One byte less than 8 MiB, a body large enough to be sent in many pieces. The plan is raised
    // to 1000 below, which leaves 901 MB free against 99 used.
    const std::string path = makeFile("long.mp4", 8 * 1048576 - 1);
    // The answer is held back for three seconds, so the upload cannot finish by itself before the
    // test cancels it.
    fake.on("POST", kUploadPath, FakeRestService::late(std::chrono::milliseconds(3000)));
    // Set the plan's free space high enough for 8 MiB.
    storage->subscription->max_storage_size = "1000";
    broadcaster->uploadFile(path);
    ASSERT_TRUE(broadcaster->isUploading());
    broadcaster->cancelUpload("/not/uploading.pdf");
    EXPECT_TRUE(broadcaster->cancelingUploadPath().empty()) << "other paths are ignored";
    // Drops the report at 0 % that starting the upload raised, so that the cancellation has to be
    // the only upload event in the log.
    host->events.clear();
    broadcaster->cancelUpload(path);
    EXPECT_EQ(broadcaster->cancelingUploadPath(), path);
    ASSERT_TRUE(beatUntil([&] { return sawEvent("broadcaster-file-upload-canceled"); }));
    EXPECT_EQ(
        events("broadcaster-file-upload"),
        (std::vector<std::string>{"broadcaster-file-upload-canceled {\"path\":\"" + path + "\",\"errorCode\":0}"}));
    EXPECT_TRUE(notes().empty());
    EXPECT_FALSE(broadcaster->isUploading());
    // The request's next progress report aborts it and shows nothing.
    ASSERT_TRUE(beatUntil([&] { return broadcaster->cancelingUploadPath().empty(); }));
    EXPECT_TRUE(events("broadcaster-file-upload-progress").empty());
    EXPECT_TRUE(notes().empty());
}

// The file r1 is at 10 and therefore followed, which gives stop() a running periodic task to end
// as well as the lists, flags and notifications to drop.
TEST_F(BroadcasterControllerTest, StopForgetsTheMeetingsState) {
    loadFiles(R"({"files":[)" + fileJson("r1", 10) + "]}");
    ASSERT_TRUE(broadcaster->isFollowingConversions());
    broadcaster->stop();
    EXPECT_FALSE(broadcaster->isFollowingConversions());
    // The list pointer itself is null after a stop, which differs from an empty list that was
    // loaded.
    EXPECT_FALSE(broadcaster->files());
    EXPECT_FALSE(broadcaster->state().filesLoaded);
    EXPECT_TRUE(broadcaster->convertingIds().empty());
    EXPECT_TRUE(notes().empty());
    // 6000 ms is more than one 5000 ms period, so a task that had outlived the stop would have
    // asked for r1 by now.
    loop.advance(cvn::mainloop::Duration(6000));
    beats(2);
    EXPECT_EQ(callCount("GET", "/api/v4/storage/files/r1"), 0u);
}

// The search is for the plain text "id=" and knows nothing of parameter names, so "pid=5" yields
// "5". It takes the first match, so "?id=7&id=8" yields "7", and an equals sign inside an earlier
// value does no harm. The function is static and needs no fixture.
TEST(BroadcasterExtractId, TakesTheTextAfterTheFirstIdKey) {
    const struct {
        std::string url;
        std::string id;
    } cases[] = {
        {"https://media.test/doc.pdf?id=42&t=1", "42"},
        {"https://media.test/doc.pdf?id=42", "42"},
        {"https://media.test/rec.g722?pswd=cHc=&id=r1", "r1"},
        {"https://media.test/doc.pdf", ""},
        {"https://media.test/doc.pdf?id=", ""},
        {"https://media.test/doc.pdf?id=&t=1", ""},
        {"https://media.test/x?pid=5", "5"},
        {"?id=7&id=8", "7"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BroadcasterController::extractId(c.url), c.id) << c.url;
}

// The address as stored; the SDK's reports carry it with "?id=d1" added, and it is that id which
// leads back to the stored file.
constexpr char kDocUrl[] = "https://media.test/deck.pdf";

// A three-page document d1.
std::string documentJson() {
    // Each page has an index and an internal image address. The SDK names the shown page by that
    // address, so "pg/1" has to be looked up in this list to get index 1.
    return fileJson("d1", 100,
                    R"(,"url":")" + std::string(kDocUrl) +
                        R"(","media":{"document":true},"pages":[)"
                        R"({"idx":0,"image_url_internal":"pg/0"},{"idx":1,"image_url_internal":"pg/1"},)"
                        R"({"idx":2,"image_url_internal":"pg/2"}])");
}

// The document d1 and a screen-video recording r1 in the stored lists.
std::string playbackFiles() {
    // The file d1 is marked as a document and r1 is not, and that decides whether the broadcaster
    // starts a presentation or a recording.
    return R"({"files":[)" + documentJson() + "," +
           fileJson("r1", 100, R"(,"url":"https://media.test/rec","password":"pw","media":{"screen_sharing":true})") +
           "]}";
}

// The broadcaster with a running meeting: the SDK holder hands out a session whose broadcast feature records the
// commands.
class BroadcasterPlaybackTest : public BroadcasterControllerTest {
protected:
    // The session and the client are in place before the base SetUp, because that one already
    // starts the broadcaster. The signal is connected after it, because the broadcaster does not
    // exist earlier. States are kept as plain integers so that they compare and print easily.
    void SetUp() override {
        client->session = session;
        meetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        BroadcasterControllerTest::SetUp();
        broadcaster->playerStateChanged.connect(
            [this](rz::types::BroadcasterState s) { playerStates.push_back(static_cast<int>(s)); });
    }
    rz::meeting::MeetingBroadcastFeature& feature() { return session->broadcastFeature; }
    std::vector<std::string> broadcastCalls() const {
        std::vector<std::string> out;
        for (const auto& call : sdkLog.calls())
            if (call.rfind("broadcast.", 0) == 0) out.push_back(call);
        return out;
    }
    // d1 presented; its reload (answered with the same record) has landed and refreshed the current resource.
    void presentDocument() {
        // The lists come first, since the report carries only an address with an id and the
        // broadcaster takes the resource from what it has stored. The answer for d1 is scripted
        // before the report because the report itself sets off a reload.
        loadFiles(playbackFiles());
        fake.on("GET", std::string(kFilesPath) + "/d1", FakeRestService::json(R"({"file":)" + documentJson() + "}"));
        broadcaster->onPresentationChanged(std::string(kDocUrl) + "?id=d1");
        // The player state is signalled when the reload has refreshed the current resource, so a
        // first entry here means that both steps are over. The logs are then cleared, and a test
        // sees only what it causes itself.
        ASSERT_TRUE(beatUntil([&] { return !playerStates.empty(); }));
        // The report's change, then the refresh's.
        ASSERT_EQ(events("broadcaster-player"),
                  (std::vector<std::string>{R"(broadcaster-player-resource-change {"id":"d1"})",
                                            R"(broadcaster-player-resource-change {"id":"d1"})"}));
        host->events.clear();
        playerStates.clear();
    }

    // Declared before the session and the client because both are built with it, and members are
    // initialised in the order of their declaration.
    cvn::testing::CallLog sdkLog;
    boost::shared_ptr<cvn::testing::RecordingMeetingSession> session =
        boost::make_shared<cvn::testing::RecordingMeetingSession>(sdkLog);
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(sdkLog);
    std::vector<int> playerStates;
};

// The same commands run twice, first with an inactive session and then with an active one. The
// feature's values are set before the first round, so the zeros and the idle state show that an
// inactive session is not consulted at all.
TEST_F(BroadcasterPlaybackTest, CommandsReachTheFeatureOnlyWhileTheMeetingIsActive) {
    loadFiles(playbackFiles());
    const auto doc = broadcaster->resourceByID("d1");
    const auto rec = broadcaster->resourceByID("r1");
    session->broadcastFeature.duration = 300;
    session->broadcastFeature.progress = 12;
    session->broadcastFeature.state = rz::types::BroadcasterState::Playing;

    session->active = false;
    broadcaster->startBroadcasting(doc);
    broadcaster->startBroadcasting(rec);
    broadcaster->playBroadcasting();
    broadcaster->pauseBroadcasting();
    broadcaster->seekBroadcasting(3);
    broadcaster->stopBroadcasting();
    EXPECT_TRUE(broadcastCalls().empty());
    EXPECT_EQ(broadcaster->broadcastingProgress(), 0u);
    EXPECT_EQ(broadcaster->broadcastingDuration(), 0u);
    EXPECT_EQ(broadcaster->broadcastingState(), rz::types::BroadcasterState::Idle);

    session->active = true;
    broadcaster->startBroadcasting(doc);
    broadcaster->startBroadcasting(rec);
    broadcaster->playBroadcasting();
    broadcaster->pauseBroadcasting();
    // No report has come from the SDK, so no resource is current and the number counts as a
    // recording position, although a document was started above. For the same reason progress and
    // duration below are the feature's 12 and 300 and not a page index and a page count.
    broadcaster->seekBroadcasting(3);
    broadcaster->stopBroadcasting();
    EXPECT_EQ(broadcastCalls(), (std::vector<std::string>{"broadcast.startPresentation https://media.test/deck.pdf d1",
                                                          "broadcast.startRecording https://media.test/rec 1 pw r1",
                                                          "broadcast.playRecording", "broadcast.pauseRecording",
                                                          "broadcast.seekRecording 3", "broadcast.stop"}));
    EXPECT_EQ(broadcaster->current().id, "") << "the current resource follows the SDK's reports only";
    EXPECT_EQ(broadcaster->broadcastingProgress(), 12u);
    EXPECT_EQ(broadcaster->broadcastingDuration(), 300u);
    EXPECT_EQ(broadcaster->broadcastingState(), rz::types::BroadcasterState::Playing);
}

// Page reports move the index and seeks only send commands: seeking to page 2 leaves no progress
// event here, because no report follows it. A document's progress and duration are its page index
// and page count, here 1 and 3.
TEST_F(BroadcasterPlaybackTest, DocumentRunFollowsTheShownPagesAndSeeksWithinThem) {
    presentDocument();
    ASSERT_NO_FATAL_FAILURE();
    EXPECT_EQ(broadcaster->current().id, "d1");
    EXPECT_EQ(broadcaster->current().media_url, "https://media.test/deck.pdf?id=d1");
    EXPECT_EQ(broadcaster->current().pages.size(), 3u);
    EXPECT_EQ(callCount("GET", "/api/v4/storage/files/d1"), 1u);

    broadcaster->onPresentationPageChanged("pg/1");
    EXPECT_EQ(broadcaster->current().currentPage, 1u);
    // Still reported to the pages, with the unknown address and the old index.
    broadcaster->onPresentationPageChanged("pg/unknown");
    EXPECT_EQ(broadcaster->current().currentPage, 1u) << "an unknown page keeps the index";
    EXPECT_EQ(broadcaster->broadcastingProgress(), 1u);
    EXPECT_EQ(broadcaster->broadcastingDuration(), 3u);

    // Ready again: back on the page it showed; then the state is passed on.
    broadcaster->onStateChanged(rz::types::BroadcasterState::Paused);
    broadcaster->seekBroadcasting(2);
    broadcaster->seekBroadcasting(3);
    broadcaster->onPresentationError("conversion failed");
    broadcaster->onStateChanged(rz::types::BroadcasterState::Error);
    EXPECT_EQ(broadcastCalls(),
              (std::vector<std::string>{"broadcast.showPresentationPage pg/1", "broadcast.showPresentationPage pg/2"}))
        << "a seek to page 3 of three does nothing";
    // The numeric values of the paused and error states, in the order they were reported.
    EXPECT_EQ(playerStates, (std::vector<int>{3, 5}));
    EXPECT_EQ(
        events("broadcaster-player"),
        (std::vector<std::string>{
            R"(broadcaster-player-progress {"page_url":"pg/1","progress":1})",
            R"(broadcaster-player-progress {"page_url":"pg/unknown","progress":1})", "broadcaster-player-change null",
            R"(broadcaster-player-error {"error":"conversion failed"})", "broadcaster-player-change null"}));
}

// The reloaded record differs from the stored one in two ways: it has a description and it lacks
// the address. The first has to reach the current resource, while the address the SDK reported has
// to survive.
TEST_F(BroadcasterPlaybackTest, ReloadOfThePresentedDocumentKeepsItsPageFromTheSdk) {
    loadFiles(playbackFiles());
    const std::string reloaded = fileJson("d1", 100,
                                          R"(,"description":"new","media":{"document":true},"pages":[)"
                                          R"({"idx":0,"image_url_internal":"pg/0"},)"
                                          R"({"idx":1,"image_url_internal":"pg/1"},)"
                                          R"({"idx":2,"image_url_internal":"pg/2"}])");
    fake.on("GET", std::string(kFilesPath) + "/d1", FakeRestService::json(R"({"file":)" + reloaded + "}"));
    // The page the SDK is showing. After the reload the index is found again from this address,
    // which is third in the list and so gives 2.
    session->broadcastFeature.pageUrl = "pg/2";
    session->broadcastFeature.state = rz::types::BroadcasterState::Playing;
    broadcaster->onPresentationChanged(std::string(kDocUrl) + "?id=d1");
    // The report has already raised its own resource change; with that removed, the wait can end
    // only at the one raised by the refresh.
    host->events.clear();
    ASSERT_TRUE(beatUntil([&] { return sawEvent("broadcaster-player-resource-change"); }));
    EXPECT_EQ(broadcaster->current().description, "new");
    EXPECT_EQ(broadcaster->current().currentPage, 2u);
    EXPECT_EQ(broadcaster->current().media_url, "https://media.test/deck.pdf?id=d1") << "the reported URL stays";
    // The refresh passes on the state read from the feature, which was set to playing above,
    // without any state report from the SDK.
    EXPECT_EQ(playerStates, (std::vector<int>{2}));
    EXPECT_EQ(events("broadcaster-player"),
              (std::vector<std::string>{R"(broadcaster-player-resource-change {"id":"d1"})"}));
    EXPECT_TRUE(notes().empty()) << "the played resource gets no notification";
}

// Each resource report raises one change event, even when the id stays the same, so the four
// reports here give four events. A resource without a known id is still current, with its
// addresses but with an empty id.
TEST_F(BroadcasterPlaybackTest, RecordingRunReportsResourceAndProgressAndEndsEmpty) {
    loadFiles(playbackFiles());
    broadcaster->onPlaybackResourceChanged("", "https://media.test/rec.viz?id=r1");
    EXPECT_EQ(broadcaster->current().id, "r1") << "the screen-video URL serves when there is no audio URL";
    broadcaster->onPlaybackResourceChanged("https://media.test/rec.g722?pswd=cHc=&id=r1",
                                           "https://media.test/rec.viz?id=r1");
    EXPECT_EQ(broadcaster->current().id, "r1");
    // The stored address is kept apart from the stream addresses the SDK reports, which go into
    // fields of their own.
    EXPECT_EQ(broadcaster->current().url, "https://media.test/rec");
    EXPECT_EQ(broadcaster->current().audio_url, "https://media.test/rec.g722?pswd=cHc=&id=r1");
    EXPECT_EQ(broadcaster->current().screensharing_url, "https://media.test/rec.viz?id=r1");
    broadcaster->onPlaybackParamsChanged(300000, 0);
    // Too large for a signed 32-bit integer, so the values reach the pages as 4000000000.0, while
    // 300000 goes out as an integer. They must not wrap to negative numbers.
    broadcaster->onPlaybackParamsChanged(4000000000u, 4000000000u);
    broadcaster->onStateChanged(rz::types::BroadcasterState::Paused);
    EXPECT_TRUE(broadcastCalls().empty()) << "a recording has no page to show again";
    // No "id=" in the address, so no stored resource matches; the reported audio address is kept
    // all the same.
    broadcaster->onPlaybackResourceChanged("https://media.test/other.g722", "");
    EXPECT_EQ(broadcaster->current().id, "");
    EXPECT_EQ(broadcaster->current().audio_url, "https://media.test/other.g722");
    // Two empty addresses mark the end of the playback and leave an empty current resource.
    broadcaster->onPlaybackResourceChanged("", "");
    EXPECT_EQ(broadcaster->current().audio_url, "");
    EXPECT_EQ(broadcaster->current().name, "");
    EXPECT_EQ(
        events("broadcaster-player"),
        (std::vector<std::string>{R"(broadcaster-player-resource-change {"id":"r1"})",
                                  R"(broadcaster-player-resource-change {"id":"r1"})",
                                  R"(broadcaster-player-progress {"duration":300000,"progress":0})",
                                  R"(broadcaster-player-progress {"duration":4000000000.0,"progress":4000000000.0})",
                                  "broadcaster-player-change null", R"(broadcaster-player-resource-change {"id":""})",
                                  R"(broadcaster-player-resource-change {"id":""})"}));
}

// The reports reach the broadcaster apart from the session. The current resource and the state
// signal therefore still move, but the feature cannot be asked, so the index stays 0 although it
// would name "pg/2", and no page is shown again.
TEST_F(BroadcasterPlaybackTest, WithoutAMeetingTheReportsStillMoveTheCurrentResource) {
    loadFiles(playbackFiles());
    session->active = false;
    session->broadcastFeature.pageUrl = "pg/2";
    broadcaster->onPresentationChanged(std::string(kDocUrl) + "?id=d1");
    broadcaster->onStateChanged(rz::types::BroadcasterState::Paused);
    EXPECT_EQ(broadcaster->current().id, "d1");
    EXPECT_EQ(broadcaster->current().currentPage, 0u);
    EXPECT_TRUE(broadcastCalls().empty());
    EXPECT_EQ(playerStates, (std::vector<int>{3}));
}

// The broadcaster through the real SDK session against the fake bridge: the player's lines reach the bridge with
// the resource's id, and the bridge's reports come back through the application's adaptors. The SDK starts once per
// process, so the meeting runs in a child.
class BroadcasterSessionDeathTest : public BroadcasterControllerTest {
protected:
    void SetUp() override {
        // A function and not the client itself, since the SDK is started only later, inside the
        // child.
        meetingClient = [] { return rz::meeting::getMeetingClient(); };
        BroadcasterControllerTest::SetUp();
    }

    // The lines the caller sent that start with the keyword, without their request id.
    static std::vector<std::string> sent(const cvn::testing::FakeConferenceServer& bridge, const std::string& keyword) {
        std::vector<std::string> out;
        for (const std::string& line : bridge.clientLines()) {
            if (line.rfind(keyword + " ", 0) != 0) continue;
            // The search starts just past the keyword and its space, so it finds the end of the
            // request id: "PP_SHOW 12 pg/0" becomes "PP_SHOW pg/0". A line with nothing after the
            // id comes out as the bare keyword. The space in the test above keeps a longer keyword
            // with the same beginning out.
            const size_t id = line.find(' ', keyword.size() + 1);
            out.push_back(keyword + (id == std::string::npos ? "" : line.substr(id)));
        }
        return out;
    }

    void runAgainstTheBridge() {
        // Declared before the session, so it is destroyed after it and the session has its peer to
        // the end.
        cvn::testing::FakeConferenceServer bridge;
        cvn::testing::RealMeetingSession sdk;
        CVN_CHILD_CHECK(sdk.init(false, false));
        CVN_CHILD_CHECK(sdk.join(bridge, loop, true));
        // Adds the broadcaster as a listener to the SDK's notification adaptors. The other
        // fixtures call the report methods by hand and do without it, but here no report would
        // arrive.
        broadcaster->startup();
        std::vector<int> states;
        broadcaster->playerStateChanged.connect([&](rz::types::BroadcasterState s) { states.push_back(int(s)); });
        loadFiles(playbackFiles());
        // A failed assertion inside loadFiles only returns from it, so it is turned into a failure
        // of the child here.
        CVN_CHILD_CHECK(!HasFatalFailure());
        fake.on("GET", std::string(kFilesPath) + "/d1", FakeRestService::json(R"({"file":)" + documentJson() + "}"));
        host->events.clear();

        // The document opens with its id; once ready it is put on its first page, whose report moves the progress.
        broadcaster->startBroadcasting(broadcaster->resourceByID("d1"));
        // The page index is 0 from the start, so it is the progress event that really ends this
        // wait.
        CVN_CHILD_CHECK(beatUntil(
            [&] { return broadcaster->current().currentPage == 0 && sawEvent("broadcaster-player-progress"); }));
        CVN_CHILD_CHECK(sent(bridge, "PP_OPEN") ==
                        std::vector<std::string>{"PP_OPEN https://media.test/deck.pdf?id=d1"});
        CVN_CHILD_CHECK(broadcaster->current().id == "d1");
        CVN_CHILD_CHECK(broadcaster->current().media_url == "https://media.test/deck.pdf?id=d1");
        CVN_CHILD_CHECK(sent(bridge, "PP_SHOW") == std::vector<std::string>{"PP_SHOW pg/0"});
        CVN_CHILD_CHECK(broadcaster->broadcastingState() == rz::types::BroadcasterState::Playing);
        CVN_CHILD_CHECK(broadcaster->broadcastingDuration() == 3u);

        // A seek within the pages shows that page; one past the last sends nothing.
        broadcaster->seekBroadcasting(3);
        broadcaster->seekBroadcasting(2);
        // The index moves only when the bridge's report has come back, so this covers the whole
        // way out and back. The seek past the end was sent first and would show up in the lines
        // compared next.
        CVN_CHILD_CHECK(pumpUntil([&] { return broadcaster->current().currentPage == 2; }));
        CVN_CHILD_CHECK(sent(bridge, "PP_SHOW") == (std::vector<std::string>{"PP_SHOW pg/0", "PP_SHOW pg/2"}));
        CVN_CHILD_CHECK(broadcaster->broadcastingProgress() == 2u);

        // A reload whose pages came back in another order finds the shown page by the URL the SDK reports.
        fake.on("GET", std::string(kFilesPath) + "/d1",
                FakeRestService::json(R"({"file":)" +
                                      fileJson("d1", 100,
                                               R"(,"url":")" + std::string(kDocUrl) +
                                                   R"(","media":{"document":true},"pages":[)"
                                                   R"({"idx":0,"image_url_internal":"pg/2"},)"
                                                   R"({"idx":1,"image_url_internal":"pg/0"}])") +
                                      "}"));
        host->events.clear();
        // The page shown was index 2 and is "pg/2", which the new answer lists first. So the index
        // has to become 0, found by address and not kept by number.
        broadcaster->loadFile("d1");
        CVN_CHILD_CHECK(beatUntil([&] { return sawEvent("broadcaster-player-resource-change"); }));
        CVN_CHILD_CHECK(broadcaster->current().currentPage == 0u);
        CVN_CHILD_CHECK(broadcaster->current().pages.size() == 2u);
        CVN_CHILD_CHECK(events("broadcaster-player-resource") ==
                        std::vector<std::string>{R"(broadcaster-player-resource-change {"id":"d1"})"});

        // A recording opens its audio and screen-video streams with the password and the id; the bridge's report
        // makes it the current resource with its length.
        host->events.clear();
        broadcaster->startBroadcasting(broadcaster->resourceByID("r1"));
        // Both conditions are needed: the report names the resource, and the progress event brings
        // its length.
        CVN_CHILD_CHECK(
            pumpUntil([&] { return broadcaster->current().id == "r1" && sawEvent("broadcaster-player-progress"); }));
        CVN_CHILD_CHECK(sent(bridge, "RP_OPEN") ==
                        std::vector<std::string>{"RP_OPEN http://media.test/rec.g722?pswd=cHc=&id=r1 "
                                                 "http://media.test/rec.vz?pswd=cHc=&id=r1"});
        CVN_CHILD_CHECK(broadcaster->current().audio_url == "http://media.test/rec.g722?pswd=cHc=&id=r1");
        CVN_CHILD_CHECK(broadcaster->current().screensharing_url == "http://media.test/rec.vz?pswd=cHc=&id=r1");
        CVN_CHILD_CHECK(events("broadcaster-player-progress") ==
                        std::vector<std::string>{R"(broadcaster-player-progress {"duration":300,"progress":0})"});
        CVN_CHILD_CHECK(!states.empty());

        // The broadcaster stops and leaves the adaptors while the SDK is still up; only then is
        // the SDK released.
        broadcaster->shutdown();
        CVN_CHILD_CHECK(sdk.release(loop));
    }
};

// The child reaches the exit with code 0 only if no check ended it earlier, so the exit code
// carries the result back to the parent. Googletest runs suites whose names end in DeathTest
// before the others.
TEST_F(BroadcasterSessionDeathTest, PlaybackLinesCarryTheIdAndTheBridgesReportsMoveThePlayer) {
    EXPECT_EXIT(
        {
            runAgainstTheBridge();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
