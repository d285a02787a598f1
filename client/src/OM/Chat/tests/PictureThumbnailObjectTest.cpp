/*
 * Checks the script object OM::PictureThumbnail, a thin handle over a shared
 * RemoteFile::PictureThumbnail. The worker makes and loads pictures in the background and the test
 * loop delivers the outcome, so tests wait with settle() before they read a finished state.
 * Several handles can share one thumbnail, and what one of them loads or releases shows in the
 * others.
 */
#include "OM/Chat/PictureThumbnail.h"

#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPictures.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cvn::uikit::Kit;
using sciter::value;
using Thumb = RemoteFile::PictureThumbnail;

const UCP::ChatID kChat{0x1000000000000001ull, 9};

// Keeps the map's own order, so the tests also fix the order of the keys. A value that is no map
// gives an empty list.
std::vector<std::string> keysOf(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    return keys;
}

class PictureThumbnailObjectTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the template must be a writable array; each
    // test gets its own folder.
    PictureThumbnailObjectTest() {
        char tmpl[] = "/tmp/cvn-thumbobj-XXXXXX";
        dir = mkdtemp(tmpl);
        worker.start();
    }
    // The worker is stopped and waited for first, then the tasks left on the loop run, and the
    // folder goes last, so no job is still using its files.
    ~PictureThumbnailObjectTest() override {
        worker.stop(true);
        worker.wait();
        loop.runPending();
        fs::remove_all(dir);
    }
    // Runs the loop while it polls, because blocking this thread would hold back the results it
    // waits for. Gives false once the deadline has passed.
    bool settle(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound * 4;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The temporary stream closes at the end of its statement, so the file is complete before
    // initialize() gets its path. Each call overwrites p.jpg.
    std::shared_ptr<Thumb> thumbnailOf(const std::vector<uint8_t>& bytes) {
        const fs::path picture = dir / "p.jpg";
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        auto t = std::make_shared<Thumb>(worker, kChat);
        t->initialize("sid7", dir, picture);
        return t;
    }
    static value call(const sciter::om::hasset<OM::PictureThumbnail>& o, const char* method) {
        return Kit::callMethod(o.ptr(), method, {});
    }

    // Declared before the worker, so the loop is destroyed after it.
    cvn::mainloop::TestMainLoop loop;
    RemoteFile::FileSystemWorker worker;
    fs::path dir;
};

TEST_F(PictureThumbnailObjectTest, WithoutAThumbnailStateIsUndefinedAndCallsDoNothing) {
    // A handle over no thumbnail still answers each call, with undefined.
    sciter::om::hasset<OM::PictureThumbnail> object(new OM::PictureThumbnail(nullptr));
    EXPECT_TRUE(call(object, "getState").is_undefined());
    EXPECT_TRUE(call(object, "load").is_undefined());
    EXPECT_TRUE(call(object, "release").is_undefined());
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(object.ptr(), &info));
    EXPECT_EQ(info.name, "PictureThumbnail");
    EXPECT_EQ(info.methods, (std::vector<std::string>{"getState", "load", "release"}));
    EXPECT_TRUE(info.properties.empty());
}

TEST_F(PictureThumbnailObjectTest, StatusReadsAsNoneProcessingOrReady) {
    std::promise<void> gate;
    // Occupies the worker so that the thumbnail cannot be finished before "processing" is read.
    // The wait has a bound, so the job ends even if the gate stays shut.
    worker.post([open = gate.get_future().share()] { open.wait_for(cvn::testing::kWaitBound * 4); });
    auto making = thumbnailOf(cvn::testing::makePicture("jpeg", 2000, 1000));
    sciter::om::hasset<OM::PictureThumbnail> object(new OM::PictureThumbnail(making));
    EXPECT_EQ(call(object, "getState").get_item("status"), value("processing"));
    gate.set_value();
    ASSERT_TRUE(settle([&] { return making->getState().status != Thumb::Creating; }));
    EXPECT_EQ(call(object, "getState").get_item("status"), value("ready"));

    // The next thumbnail has the same sid and folder, so files left from the first could be taken
    // for its own.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());  // no info file left
    // Two bytes are no picture, so making fails: the status is "none" and the sid is empty,
    // although initialize() was given "sid7".
    auto broken = thumbnailOf({'n', 'o'});
    ASSERT_TRUE(settle([&] { return broken->getState().status != Thumb::Creating; }));
    sciter::om::hasset<OM::PictureThumbnail> none(new OM::PictureThumbnail(broken));
    const value state = call(none, "getState");
    EXPECT_EQ(state.get_item("status"), value("none"));
    EXPECT_EQ(state.get_item("sid"), value(""));
    EXPECT_TRUE(state.get_item("image").is_undefined());
}

TEST_F(PictureThumbnailObjectTest, LoadedPictureIsServedUntilAnyObjectOfItsThumbnailReleasesIt) {
    auto t = thumbnailOf(cvn::testing::makePicture("jpeg", 2000, 1000));
    ASSERT_TRUE(settle([&] { return t->getState().status != Thumb::Creating; }));
    t->release();  // the picture decoded while making is dropped: the pages load it on demand
    sciter::om::hasset<OM::PictureThumbnail> first(new OM::PictureThumbnail(t));
    sciter::om::hasset<OM::PictureThumbnail> second(new OM::PictureThumbnail(t));

    value state = call(first, "getState");
    EXPECT_EQ(keysOf(state), (std::vector<std::string>{"status", "sid", "info", "image"}));
    const value info = state.get_item("info");
    EXPECT_EQ(keysOf(info), (std::vector<std::string>{"crop", "original", "scaled", "path"}));
    EXPECT_EQ(keysOf(info.get_item("crop")), (std::vector<std::string>{"width", "height"}));
    // The 2000x1000 picture is halved to 1000x500, keeping its proportions.
    EXPECT_EQ(info.get_item("scaled").get_item("width"), value(1000));
    EXPECT_EQ(info.get_item("scaled").get_item("height"), value(500));
    EXPECT_EQ(info.get_item("original").get_item("width"), value(2000));
    EXPECT_EQ(info.get_item("path"), value(t->getState().info.path.string()));
    EXPECT_EQ(t->getState().info.path.parent_path(), dir);
    EXPECT_NE(t->getState().info.path, dir / "p.jpg");  // the scaled copy
    EXPECT_EQ(state.get_item("sid"), value("sid7"));
    EXPECT_TRUE(state.get_item("image").is_undefined());

    call(first, "load");
    // The load is asked for through one handle and seen through the other, because the picture
    // belongs to the shared thumbnail. It arrives later, hence the wait.
    ASSERT_TRUE(settle([&] { return call(second, "getState").get_item("image").is_string(); }));
    const std::string url = call(second, "getState").get_item("image").get_chars();
    EXPECT_EQ(call(first, "getState").get_item("image").get_chars(), url);  // one picture, one address
    std::string png;
    ASSERT_TRUE(imageServedBytes(url, &png));
    // Decoding the served bytes shows that the address gives the 1000x500 copy and not the
    // original.
    const sciter::image served = sciter::image::load({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
    unsigned w = 0, h = 0;
    ASSERT_TRUE(served.dimensions(w, h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 500u);

    // A release through one handle ends the picture for both, and its address stops serving bytes.
    call(second, "release");
    EXPECT_TRUE(call(first, "getState").get_item("image").is_undefined());
    EXPECT_FALSE(imageServedBytes(url, &png));
}

}  // namespace
