/*
 * Runs thumbnails through their whole life against real picture files in a temporary folder: made
 * on a worker thread, saved as a JPEG with an info file beside the attachment, read back from that
 * info file, loaded into memory and released again. The worker does the slow part and the test
 * thread pumps the main loop, so a result is awaited with settle and not read straight after the
 * call. Two hooks show what happened: one records the announced sids, the other the thumbnails
 * handed to the chat's pool. Tests that need to see an intermediate state block the worker first.
 */
#include "RemoteFile/Thumbnails/impl/PictureThumbnail.h"

#include "RemoteFile/IRemoteFileContainer.h"
#include "RemoteFile/Thumbnails/impl/FileNames.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPictures.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RemoteFile::PictureThumbnail;
using Dim = PictureThumbnail::Dimension;

const UCP::ChatID kChat{0x1000000000000001ull, 7};

// Keeps the sids in order of arrival, duplicates included, so a test can tell one announcement
// from two. Reports with ok false leave no trace here.
struct Reports final : RemoteFile::IDownloadStatus {
    std::vector<std::string> completed;
    void onDownloadComplete(std::string const& id, bool ok) override {
        if (ok) completed.push_back(id);
    }
    void onDownloadProgress(std::string const&, double) override {}
};

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a thumbnail is told to read it.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
Dim sizeOf(const sciter::image& img) {
    Dim d;
    img.dimensions(d.width, d.height);
    return d;
}

// Owns the loop, the worker and the folder of one test, and installs the two process-wide hooks
// for as long as the test lives.
class PictureThumbnailTest : public ::testing::Test {
protected:
    PictureThumbnailTest() {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/cvn-thumbs-XXXXXX";
        dir = mkdtemp(tmpl);
        worker.start();
        RemoteFile::setDownloadStatus(&reports);
        RemoteFile::setChatReleasePool([this](const UCP::ChatID& chat, const std::shared_ptr<PictureThumbnail>& t) {
            // Keeps a shared pointer, as a pool would, so a pooled thumbnail stays alive after the
            // test drops its own.
            pooled.emplace_back(chat, t);
        });
    }
    ~PictureThumbnailTest() override {
        // The order matters. The worker ends first so that it posts nothing more, then the loop
        // delivers what is left while the hooks still point at living members. Only then are the
        // hooks cleared and the folder removed.
        worker.stop(true);
        worker.wait();
        loop.runPending();
        RemoteFile::setChatReleasePool({});
        RemoteFile::setDownloadStatus(nullptr);
        fs::remove_all(dir);
    }

    // Pumps the main loop until the condition holds; false after the bound.
    bool settle(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound * 4;
        // The condition is checked before the deadline, so one that already holds succeeds without
        // waiting.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Delivers what was queued by the time the condition came true, so that the checks that
        // follow see it as well.
        loop.runPending();
        return true;
    }
    // Waits for the end of the work, not for success: both Ready and None satisfy it.
    bool settleStatus(const PictureThumbnail& t) {
        return settle([&] { return t.getState().status != PictureThumbnail::Creating; });
    }
    std::shared_ptr<PictureThumbnail> made(const std::string& sid, const fs::path& folder, const fs::path& picture) {
        // Made, and its one announcement delivered.
        const size_t before = reports.completed.size();
        // The count was taken before initialize, so an announcement cannot slip by unnoticed. A
        // picture that cannot be read is announced with ok true as well, which is why this also
        // serves the tests that end in None.
        auto t = std::make_shared<PictureThumbnail>(worker, kChat);
        t->initialize(sid, folder, picture);
        EXPECT_TRUE(settle([&] { return reports.completed.size() > before; }));
        EXPECT_NE(t->getState().status, PictureThumbnail::Creating);
        return t;
    }
    // Keeps the worker busy until the returned function runs, so that the test sees what is queued.
    std::function<void()> holdWorker() {
        // The promise is shared because std::function needs a copyable callable. The wait is
        // bounded so that a test that fails before it resumes the worker does not hang in the
        // destructor. The returned function may run once: a second set_value throws.
        auto gate = std::make_shared<std::promise<void>>();
        worker.post([open = gate->get_future().share()] { open.wait_for(cvn::testing::kWaitBound * 4); });
        return [gate] { gate->set_value(); };
    }
    fs::path attachmentFolder(const std::string& sid) {
        fs::create_directories(dir / sid);
        return dir / sid;
    }

    // Members are destroyed in reverse order: the pooled thumbnails go before the worker they were
    // made with, and the loop goes last.
    cvn::mainloop::TestMainLoop loop;
    RemoteFile::FileSystemWorker worker;
    Reports reports;
    std::vector<std::pair<UCP::ChatID, std::shared_ptr<PictureThumbnail>>> pooled;
    fs::path dir;
};

TEST(PictureThumbnailScaleTest, FitsThePictureIntoTheCropTruncatingSides) {
    struct Case {
        Dim in, out;
    };
    // The smaller of 1000/width and 800/height scales both sides. For 3000 x 2000 that is 1/3
    // against 0.4, so the height becomes 666.67 and is cut to 666. For 100000 x 2 the height would
    // be 0.02 and is raised to 1. Pictures that already fit are not enlarged.
    const Case cases[] = {
        {{1000, 600}, {1000, 600}},  {{999, 800}, {999, 800}},   {{1000, 800}, {1000, 800}},
        {{2000, 1000}, {1000, 500}}, {{1000, 2000}, {400, 800}}, {{4000, 3000}, {1000, 750}},
        {{3000, 2000}, {1000, 666}}, {{1200, 1600}, {600, 800}}, {{100000, 2}, {1000, 1}},  // never a side of 0
        {{2, 100000}, {1, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in.width) + "x" + std::to_string(c.in.height));
        EXPECT_EQ(RemoteFile::scaledSize(c.in.width, c.in.height), c.out);
    }
}

TEST_F(PictureThumbnailTest, LargePicturesAreScaledToJpegAndRememberedBesideTheAttachment) {
    struct Case {
        std::string format, name;
        Dim original, scaled;
        bool scaledFile;
    };
    // A JPEG is written as soon as one side reaches the crop: 1000 x 600 gets one although its
    // size does not change, while 999 x 799 is shown from its own file. The GIF and the WebP keep
    // their file and size even above the crop.
    std::vector<Case> cases = {
        {"jpeg", "photo.jpg", {4000, 3000}, {1000, 750}, true}, {"png", "tall.png", {1200, 1600}, {600, 800}, true},
        {"png", "edge.png", {1000, 600}, {1000, 600}, true},    {"png", "small.png", {999, 799}, {999, 799}, false},
        {"gif", "anim.GIF", {1200, 900}, {1200, 900}, false},
    };
    // Decoding WebP depends on the platform, so the case is added where it works.
    if (cvn::testing::canDecodePicture("webp"))
        cases.push_back({"webp", "wide.webp", {2000, 1000}, {2000, 1000}, false});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sid = "sid" + std::to_string(++n);
        const fs::path folder = attachmentFolder(sid);
        const fs::path picture = folder / c.name;
        writeFile(picture, cvn::testing::makePicture(c.format, c.original.width, c.original.height));

        // Without the hold the worker could finish before the state is read, and Creating would be
        // seen only by chance.
        auto resume = holdWorker();
        auto t = std::make_shared<PictureThumbnail>(worker, kChat);
        t->initialize(sid, folder, picture);
        EXPECT_EQ(t->getState().status, PictureThumbnail::Creating);
        resume();
        ASSERT_TRUE(settleStatus(*t));
        // Ready comes before the announcement, and the info file is written between the two.
        // Waiting for the announcement makes it certain that the file read below is complete.
        ASSERT_TRUE(settle([&] { return !reports.completed.empty(); }));
        EXPECT_EQ(reports.completed, std::vector<std::string>{sid});
        reports.completed.clear();

        const PictureThumbnail::State s = t->getState();
        EXPECT_EQ(s.status, PictureThumbnail::Ready);
        EXPECT_EQ(s.sid, sid);
        EXPECT_EQ(s.info.crop, (Dim{1000, 800}));
        EXPECT_EQ(s.info.original, c.original);
        EXPECT_EQ(s.info.scaled, c.scaled);
        EXPECT_EQ(s.info.path, c.scaledFile ? folder / RemoteFile::kThumbnailFileName : picture);
        EXPECT_EQ(fs::exists(folder / RemoteFile::kThumbnailFileName), c.scaledFile);
        if (c.scaledFile) {
            std::ifstream in(folder / RemoteFile::kThumbnailFileName, std::ios::binary);
            const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            ASSERT_GE(jpeg.size(), 2u);
            // A JPEG stream starts with the bytes FF D8, whatever the format of the source was.
            EXPECT_EQ(jpeg[0], 0xff);
            EXPECT_EQ(jpeg[1], 0xd8);
            EXPECT_EQ(sizeOf(sciter::image::load({jpeg.data(), jpeg.size()})), c.scaled);
        }
        PictureThumbnail::Info info;
        ASSERT_TRUE(RemoteFile::fromJSON(readText(folder / RemoteFile::kThumbnailInfoFileName), info));
        EXPECT_EQ(info.scaled, c.scaled);
        EXPECT_EQ(info.path, s.info.path);

        // The next run reads the info file: ready at once, nothing decoded, no picture held.
        auto again = std::make_shared<PictureThumbnail>(worker, kChat);
        again->initialize(sid, folder, picture);
        // Read with no wait and no pumping, so initialize has to have taken in the info file by
        // the time it returns.
        const PictureThumbnail::State r = again->getState();
        EXPECT_EQ(r.status, PictureThumbnail::Ready);
        EXPECT_EQ(r.info.original, c.original);
        EXPECT_EQ(r.info.scaled, c.scaled);
        EXPECT_FALSE(r.image.is_valid());
    }
}

TEST_F(PictureThumbnailTest, InfoFileIsWrittenInMemberOrder) {
    const fs::path folder = attachmentFolder("s");
    writeFile(folder / "p.png", cvn::testing::makePicture("png", 3000, 2000));
    made("s", folder, folder / "p.png");
    const std::string text = readText(folder / RemoteFile::kThumbnailInfoFileName);
    const auto crop = text.find("\"crop\""), original = text.find("\"original\""), scaled = text.find("\"scaled\""),
               path = text.find("\"path\"");
    // find returns npos, the largest value, for a missing key. With path known to be present, the
    // ascending chain below also proves that the other three were found.
    ASSERT_NE(path, std::string::npos) << text;
    EXPECT_LT(crop, original);
    EXPECT_LT(original, scaled);
    EXPECT_LT(scaled, path);
    // 3000 x 2000 scales to 1000 x 666, and the text has no spaces between its tokens.
    EXPECT_NE(text.find("\"width\":1000,\"height\":666"), std::string::npos) << text;
}

TEST_F(PictureThumbnailTest, InfoFilesThatDoNotFitAreDeletedAndTheThumbnailMadeAgain) {
    const fs::path folder = attachmentFolder("s");
    const fs::path picture = folder / "p.png";
    writeFile(picture, cvn::testing::makePicture("png", 2000, 1000));
    // Names a file that exists, so each case that uses it is refused for its own defect and not
    // for a missing picture.
    const std::string existing = (folder / "p.png").string();
    auto info = [&](const std::string& crop, const std::string& scaled, const std::string& path) {
        return "{\"crop\":" + crop + ",\"original\":{\"width\":2000,\"height\":1000},\"scaled\":" + scaled +
               ",\"path\":\"" + path + "\"}";
    };
    const std::string good = "{\"width\":1000,\"height\":500}";
    struct Case {
        const char* name;
        std::string text;
        const char* logged;
    };
    // The first three parse well but do not fit: a crop other than 1000 x 800, a side of 0, a
    // picture that is gone. They are dropped without a message to look for, while broken JSON and
    // a wrong type each have their own.
    const Case cases[] = {
        {"other crop", info("{\"width\":800,\"height\":600}", good, existing), nullptr},
        {"zero size", info("{\"width\":1000,\"height\":800}", "{\"width\":0,\"height\":500}", existing), nullptr},
        {"missing picture", info("{\"width\":1000,\"height\":800}", good, (folder / "gone.jpg").string()), nullptr},
        {"not json", "{\"crop\":", "[PictureThumbnail] JSON parse error: "},
        {"wrong type", info("{\"width\":\"wide\",\"height\":800}", good, existing),
         "[PictureThumbnail]: JSON converting error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case made, so that finding the file at the end proves it was
        // made anew.
        fs::remove(folder / RemoteFile::kThumbnailFileName);
        writeFile(folder / RemoteFile::kThumbnailInfoFileName, c.text);
        cvn::testing::LogCapture log;
        auto resume = holdWorker();
        auto t = std::make_shared<PictureThumbnail>(worker, kChat);
        t->initialize("s", folder, picture);
        EXPECT_EQ(t->getState().status, PictureThumbnail::Creating);
        // The worker is still held here, so the deletion has to happen inside initialize.
        EXPECT_FALSE(fs::exists(folder / RemoteFile::kThumbnailInfoFileName));
        // Counted before the worker may go on, or the announcement could already be included and
        // the wait would run out.
        const size_t announced = reports.completed.size();
        resume();
        // The worker writes the info file after the state turns ready and announces the thumbnail after that: a
        // case that went on at "ready" met the last case's info file arriving.
        ASSERT_TRUE(settle([&] { return reports.completed.size() > announced; }));
        EXPECT_NE(t->getState().status, PictureThumbnail::Creating);
        // Logged by the worker before it makes the thumbnail again.
        if (c.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        }
        EXPECT_EQ(t->getState().info.scaled, (Dim{1000, 500}));
        EXPECT_TRUE(fs::exists(folder / RemoteFile::kThumbnailFileName));
        // Compared with the refused text, since a file of the same name exists again by now.
        EXPECT_NE(readText(folder / RemoteFile::kThumbnailInfoFileName), c.text);
    }
}

TEST_F(PictureThumbnailTest, UnreadablePicturesEndWithAnEmptyState) {
    const fs::path folder = attachmentFolder("s");
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"3000\"/>";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    // An empty file already fails at loading. The SVG, in spite of its .png name, and the PNG
    // whose header announces 20000 x 20000 are read and then fail when the image is created.
    const Case cases[] = {
        {"empty", {}, "[PictureThumbnail] failed to load data from '"},
        {"svg", {svg.begin(), svg.end()}, "[PictureThumbnail] failed to create image from '"},
        {"huge header", cvn::testing::announcePictureSize("png", 20000, 20000),
         "[PictureThumbnail] failed to create image from '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path picture = folder / (std::string(c.name) + ".png");
        writeFile(picture, c.bytes);
        cvn::testing::LogCapture log;
        auto t = made("s", folder, picture);
        const PictureThumbnail::State s = t->getState();
        // The whole state is reset, sid and sizes included, so nothing of the failed attempt can
        // be taken for a usable thumbnail.
        EXPECT_EQ(s.status, PictureThumbnail::None);
        EXPECT_EQ(s.sid, "");
        EXPECT_EQ(s.info.path, fs::path());
        EXPECT_EQ(s.info.original, Dim{});
        EXPECT_TRUE(log.contains(Log::FLT, c.logged));
        EXPECT_FALSE(fs::exists(folder / RemoteFile::kThumbnailInfoFileName));
        t->load();  // ignored: nothing to load
        loop.runPending();
        EXPECT_FALSE(t->getState().image.is_valid());
    }
    EXPECT_TRUE(pooled.empty());
}

TEST_F(PictureThumbnailTest, LoadedPicturesJoinTheChatsPoolUntilReleased) {
    const fs::path folder = attachmentFolder("s");
    writeFile(folder / "p.jpg", cvn::testing::makePicture("jpeg", 2000, 1000));
    // This first thumbnail is dropped at once; what counts is the JPEG and the info file it leaves
    // for the next one.
    made("s", folder, folder / "p.jpg");
    auto t = std::make_shared<PictureThumbnail>(worker, kChat);
    t->initialize("s", folder, folder / "p.jpg");  // from the info file: no picture held
    ASSERT_FALSE(t->getState().image.is_valid());
    // Forgets the announcement of the first thumbnail, so that the check further down counts the
    // load alone.
    reports.completed.clear();

    auto resume = holdWorker();
    // Both calls come while the worker is held. The second must not queue another load, which the
    // single pool entry and the single report confirm below.
    t->load();
    t->load();
    t->release();  // while the load is queued: the load still completes
    EXPECT_FALSE(t->getState().image.is_valid());
    resume();
    ASSERT_TRUE(settle([&] { return !pooled.empty(); }));
    // One load ran: the worker is idle once a marker queued after it has run.
    std::promise<void> idle;
    // Tasks run in the order they were posted, so a second load would have finished before this
    // marker and its result would be delivered by the pump that follows.
    worker.post([&] { idle.set_value(); });
    ASSERT_EQ(idle.get_future().wait_for(cvn::testing::kWaitBound), std::future_status::ready);
    loop.runPending();
    EXPECT_EQ(sizeOf(t->getState().image), (Dim{1000, 500}));
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0].first, kChat);
    EXPECT_EQ(pooled[0].second, t);
    EXPECT_EQ(reports.completed, std::vector<std::string>{"s"});

    // A picture in memory makes load a no-op. Had it joined the pool again, the load after the
    // release would bring the count to 3 and not to the 2 awaited below.
    t->load();  // already held
    loop.runPending();
    t->release();
    EXPECT_FALSE(t->getState().image.is_valid());
    t->load();
    ASSERT_TRUE(settle([&] { return pooled.size() == 2; }));
    EXPECT_TRUE(t->getState().image.is_valid());
}

TEST_F(PictureThumbnailTest, PersistentThumbnailIsMadeAtOnceInMemoryAndAnnouncesNothing) {
    const fs::path picture = dir / "local.png";
    writeFile(picture, cvn::testing::makePicture("png", 3000, 2000));
    const fs::path cwd = fs::current_path();
    // With an empty folder the thumbnail's path is a bare file name, relative to the current
    // directory. Moving into the temporary folder means a file written by mistake would land where
    // the checks below look for it.
    fs::current_path(dir);
    auto t = std::make_shared<PictureThumbnail>(worker, UCP::UNKNOWN_CID);
    t->initialize("", "", picture);
    // Taken right after initialize: without a chat and a sid there is no later announcement to
    // wait for, so the work has to be complete on return.
    const PictureThumbnail::State s = t->getState();
    // The directory belongs to the whole process and the temporary one is deleted after the test,
    // so it is put back before the checks.
    fs::current_path(cwd);
    EXPECT_EQ(s.status, PictureThumbnail::Ready);
    EXPECT_EQ(s.info.scaled, (Dim{1000, 666}));
    // The path is set although no such file exists; the picture lives in the state's image alone.
    EXPECT_EQ(s.info.path, fs::path(RemoteFile::kThumbnailFileName));
    EXPECT_EQ(sizeOf(s.image), (Dim{1000, 666}));
    EXPECT_FALSE(fs::exists(dir / RemoteFile::kThumbnailFileName));
    EXPECT_FALSE(fs::exists(dir / RemoteFile::kThumbnailInfoFileName));
    t->release();
    loop.runPending();
    EXPECT_TRUE(reports.completed.empty());
    EXPECT_TRUE(pooled.empty());
}

TEST_F(PictureThumbnailTest, UnwritableFolderShowsThePictureItselfAndSavesNoInfo) {
    const fs::path picture = dir / "p.png";
    writeFile(picture, cvn::testing::makePicture("png", 2000, 1000));
    cvn::testing::LogCapture log;
    // The missing folder is not created on the way, so writing the JPEG fails. The thumbnail then
    // falls back to the original file with its full size of 2000 x 1000 and still ends as Ready.
    auto t = made("s", dir / "no-such-folder", picture);
    const PictureThumbnail::State s = t->getState();
    EXPECT_EQ(s.status, PictureThumbnail::Ready);
    EXPECT_EQ(s.info.scaled, (Dim{2000, 1000}));
    EXPECT_EQ(s.info.path, picture);
    EXPECT_TRUE(log.contains(Log::FLT, "[ImageWriter] failed to create '"));
    EXPECT_TRUE(log.contains(Log::FLT, "[PictureThumbnail] failed to save image to '"));
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

}  // namespace
