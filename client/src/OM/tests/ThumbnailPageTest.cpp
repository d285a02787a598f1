// The thumbnail object from page script in WebKitGTK: the state reads with its keys, and the loaded picture is
// served by the app scheme to an img element of the page.
#include "WebKitFixture.h"

#include "OM/PictureThumbnail.h"
#include "RemoteFile/impl/FileSystemWorker.h"

#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char thumbnailPages[];
extern const size_t thumbnailPages_size;
}  // namespace cvn::testing

namespace thumbnail_page_test {

using namespace cvn::testing;
using sciter::value;
namespace fs = std::filesystem;

class ThumbnailRoot : public sciter::om::asset<ThumbnailRoot> {
public:
    explicit ThumbnailRoot(std::shared_ptr<RemoteFile::PictureThumbnail> t)
        : probe(new Probe()), thumbnail(new OM::PictureThumbnail(std::move(t))) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_thumbnail() { return value::wrap_asset(thumbnail.ptr()); }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {},
            {ro_property<&ThumbnailRoot::get_probe>("probe"), ro_property<&ThumbnailRoot::get_thumbnail>("thumbnail")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::PictureThumbnail> thumbnail;
};

class ThumbnailPageTest : public WebKitFixture {
protected:
    ThumbnailPageTest() : WebKitFixture(thumbnailPages, thumbnailPages_size) {}
};

TEST_F(ThumbnailPageTest, PageLoadsTheScaledPictureThroughTheAppScheme) {
    char pattern[] = "/tmp/cvn_thumb_page_XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const std::vector<uint8_t> bytes = makePicture("jpeg", 2000, 1000);
    std::ofstream(folder / "p.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    RemoteFile::FileSystemWorker worker;
    worker.start();
    auto made = std::make_shared<RemoteFile::PictureThumbnail>(worker, UCP::ChatID{0x1000000000000001ull, 3});
    made->initialize("sid", folder, folder / "p.jpg");
    ASSERT_TRUE(runUntil([&] { return made->getState().status == RemoteFile::PictureThumbnail::Ready; }, 60));
    // Made and remembered: a thumbnail of the next run starts from the info file, with no picture held.
    auto t = std::make_shared<RemoteFile::PictureThumbnail>(worker, UCP::ChatID{0x1000000000000001ull, 3});
    t->initialize("sid", folder, folder / "p.jpg");

    sciter::om::hasset<ThumbnailRoot> root(new ThumbnailRoot(t));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    const bool done = runUntil([&] { return probe.has("done") || probe.notes.size() > 8; }, kColourWaitSeconds);
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    EXPECT_TRUE(done) << all;
    for (const char* note : {"ok:keys", "size:1000x500", "left:red", "right:blue", "released:true"})
        EXPECT_TRUE(probe.has(note)) << note << "\n" << all;

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    worker.stop(true);
    worker.wait();
    fs::remove_all(folder);
}

}  // namespace thumbnail_page_test
