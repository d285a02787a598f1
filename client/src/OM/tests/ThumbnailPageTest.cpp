// The thumbnail object from page script in WebKitGTK: the state reads with its keys, and the loaded picture is
// served by the app scheme to an img element of the page.
#include "WebKitFixture.h"

#include "OM/Chat/FetchAttachmentResult.h"
#include "OM/Chat/PictureThumbnail.h"
#include "RemoteFile/Attachments/Attachment.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"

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

// Puts the C++ thumbnail behind its script object and keeps it next to the probe, so the page
// reads the picture and reports on it through one global object. The root shares ownership of the
// thumbnail with the test.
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
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal. Each run gets its own folder.
    char pattern[] = "/tmp/cvn_thumb_page_XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    // Twice the expected size in both directions: the page must report 1000x500, which shows that
    // it got the scaled picture with its 2:1 shape kept, not the original.
    const std::vector<uint8_t> bytes = makePicture("jpeg", 2000, 1000);
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the worker is started.
    std::ofstream(folder / "p.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    RemoteFile::FileSystemWorker worker;
    worker.start();
    auto made = std::make_shared<RemoteFile::PictureThumbnail>(worker, UCP::ChatID{0x1000000000000001ull, 3});
    made->initialize("sid", folder, folder / "p.jpg");
    // Ready is set before the info file is written: wait for both.
    ASSERT_TRUE(runUntil(
        [&] {
            std::error_code ec;
            // Both conditions are needed. While the file is missing, file_size() returns the
            // largest uintmax_t value, which passes "> 0", and only the error code shows that
            // there is no file. An existing but still empty file gives 0 and keeps the wait going.
            return made->getState().status == RemoteFile::PictureThumbnail::Ready &&
                   fs::file_size(folder / ":thumbnail.info", ec) > 0 && !ec;
        },
        60));
    // Made and remembered: a thumbnail of the next run starts from the info file, with no picture held.
    auto t = std::make_shared<RemoteFile::PictureThumbnail>(worker, UCP::ChatID{0x1000000000000001ull, 3});
    // The same chat, folder and picture as the first run, so this second object looks where the
    // first one left its info file.
    t->initialize("sid", folder, folder / "p.jpg");

    sciter::om::hasset<ThumbnailRoot> root(new ThumbnailRoot(t));
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/index.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *root->probe;

    // The wait also ends once more than eight notes have arrived, so a page that keeps reporting
    // without reaching "done" does not use up the full time. The named notes below then decide the
    // result.
    const bool done = runUntil([&] { return probe.has("done") || probe.notes.size() > 8; }, kColourWaitSeconds);
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    EXPECT_TRUE(done) << all;
    for (const char* note : {"ok:keys", "size:1000x500", "left:red", "right:blue", "released:true"})
        EXPECT_TRUE(probe.has(note)) << note << "\n" << all;

    // The window closes first, then the global asset and the root are released, so the page is
    // gone before its objects. The worker is stopped and waited for before the folder is removed,
    // so that it is not still working on files there.
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(root.ptr());
    root = nullptr;
    worker.stop(true);
    worker.wait();
    fs::remove_all(folder);
}

// Two fetched attachments: one the storage still receives, one this computer sent and still holds.
class AttachmentRoot : public sciter::om::asset<AttachmentRoot> {
public:
    // The parameters share their names with the members. Inside the initialisers the plain name
    // means the parameter, so std::move takes from the argument and not from a member that is not
    // yet built.
    AttachmentRoot(std::shared_ptr<RemoteFile::Attachment> pending, std::shared_ptr<RemoteFile::Attachment> sent,
                   std::string sentPath)
        : probe(new Probe()),
          pending(new OM::FetchAttachmentResult(std::move(pending))),
          sent(new OM::FetchAttachmentResult(std::move(sent))),
          sentPath(std::move(sentPath)) {}
    value get_probe() { return value::wrap_asset(probe.ptr()); }
    value get_pending() { return value::wrap_asset(pending.ptr()); }
    value get_sent() { return value::wrap_asset(sent.ptr()); }
    // The folder name differs on each run, so the page cannot have the path written into it and
    // gets the value from here.
    std::string get_sentPath() { return sentPath; }
    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        static passport_def def(
            "ScriptOM", {},
            {ro_property<&AttachmentRoot::get_probe>("probe"), ro_property<&AttachmentRoot::get_pending>("pending"),
             ro_property<&AttachmentRoot::get_sent>("sent"), ro_property<&AttachmentRoot::get_sentPath>("sentPath")});
        return def.get();
    }
    sciter::om::hasset<Probe> probe;
    sciter::om::hasset<OM::FetchAttachmentResult> pending;
    sciter::om::hasset<OM::FetchAttachmentResult> sent;
    std::string sentPath;
};

class AttachmentPageTest : public WebKitFixture {
protected:
    AttachmentPageTest() : WebKitFixture(thumbnailPages, thumbnailPages_size) {}
};

TEST_F(AttachmentPageTest, PageReadsFetchedAttachmentsAsTheyStand) {
    char pattern[] = "/tmp/cvn_attachment_page_XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    fs::create_directories(root / "attachments");
    // The same bytes are written to disk and counted for the item's size, so the sent attachment's
    // stated size agrees with its file.
    const std::vector<uint8_t> bytes = makePicture("png", 40, 30);
    const fs::path sentFile = root / "shot.png";
    std::ofstream(sentFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    RemoteFile::FileSystemWorker worker;
    worker.start();
    const UCP::ChatID chat{0x1000000000000001ull, 4};
    // The attachment still being received: its status is Pending and no local path is set, so
    // there is no file on this computer to point to.
    UCC::UI::AttachmentMessage::ItemInfo big;
    big.sid = "big";
    big.name = "film.mkv";
    // This is 5 * 1024^3, above the 32-bit limit of 4294967296, so a size cut to 32 bits on its
    // way to script would come out as 1073741824.
    big.size = 5368709120ull;
    big.status = UCC::UI::AttachmentMessage::Pending;
    big.publishURI = "https://files.example/p/big";
    UCC::UI::AttachmentMessage::ItemInfo shot;
    shot.sid = "shot-sid";
    shot.name = "shot.png";
    shot.size = bytes.size();
    shot.status = UCC::UI::AttachmentMessage::Ready;
    // Points at the original file, which lies beside the attachments folder and not inside it.
    shot.localPath = sentFile.string();
    auto pending = std::make_shared<RemoteFile::Attachment>(big, chat, 1, 0, root / "attachments", worker,
                                                            RemoteFile::AttachmentLinks{});
    auto sent = std::make_shared<RemoteFile::Attachment>(shot, chat, 2, 0, root / "attachments", worker,
                                                         RemoteFile::AttachmentLinks{});

    // The root gets copies of the shared pointers, so the test still holds both attachments until
    // it resets them at the end.
    sciter::om::hasset<AttachmentRoot> page(new AttachmentRoot(pending, sent, sentFile.string()));
    ASSERT_TRUE(SciterSetGlobalAsset(page.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/attachment.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    Probe& probe = *page->probe;
    const bool done = runUntil([&] { return probe.has("done"); }, kColourWaitSeconds);
    std::string all;
    for (const auto& n : probe.notes) all += n + "\n";
    EXPECT_TRUE(done) << all;
    // rfind from position 0 returns 0 only for a note that begins with "fail:", so failures the
    // page reports are shown in their own words.
    for (const auto& n : probe.notes) EXPECT_NE(n.rfind("fail:", 0), 0u) << n;
    // Each check must have left its own "ok:" note, so a page script that skips one is caught even
    // if it still reaches "done".
    for (const char* name :
         {"pending-status", "pending-progress", "pending-path", "pending-size", "pending-url", "pending-thumbnail",
          "sent-status", "sent-path", "sent-name", "sent-thumbnail", "two-thumbnails"})
        EXPECT_TRUE(probe.has(std::string("ok:") + name)) << name << "\n" << all;

    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    SciterReleaseGlobalAsset(page.ptr());
    page = nullptr;
    // With the page object gone, the test gives up its own handles here, while the worker that
    // both attachments were built with is still running. Only then is the worker stopped and
    // waited for, and the folder removed.
    pending.reset();
    sent.reset();
    worker.stop(true);
    worker.wait();
    fs::remove_all(root);
}

}  // namespace thumbnail_page_test
