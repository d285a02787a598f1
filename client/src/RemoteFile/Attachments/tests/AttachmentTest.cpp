/*
 * Runs attachments against real files on disk and a storage service that the tests fill with
 * putFile(). A test builds an item, makes an attachment from it and either reads the state at once
 * or waits in settlesAs() for a download to end. transfers, opened and status.lines show what the
 * attachment asked of its surroundings and reported to them. With transferStarts off, a started
 * download stays at its beginning, which gives the tests of states and timing something steady to
 * look at. The first two tests use no fixture and check name rules and download records.
 */
#include "RemoteFile/Attachments/Attachment.h"

#include "AttachmentTesting.h"
#include "RemoteFile/Files/DownloadFile.h"
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace attachment_test {

using namespace attachment_testing;

TEST(AttachmentNamesTest, NamesDecideWhatIsAPictureAndWhatIsUnsafe) {
    EXPECT_EQ(Attachment::allowedName("a:b/c?.txt"), "a_b_c_.txt");
    // Six characters in, six underscores out: each is replaced on its own, none is dropped or
    // merged.
    EXPECT_EQ(Attachment::allowedName(R"(\*"<>|)"), "______");
    EXPECT_EQ(Attachment::allowedName("plain name (1).txt"), "plain name (1).txt");
    struct Case {
        const char* name;
        bool picture;
        bool unsafe;
    };
    // Only the last extension counts: notes.sh.txt is neither kind, while archive.jar.png is a
    // picture. "jpg" has no dot and therefore no extension.
    const Case cases[] = {
        {"photo.JPG", true, false},
        {"scan.TIFF", true, false},
        {"a.webp", true, false},
        {"a.tar.gif", true, false},
        {"jpg", false, false},
        {"README", false, false},
        {".", false, false},
        {"..", false, false},
        {"setup.exe", false, true},
        {"setup.EXE", false, false},
        {"lib.so", false, true},
        {"lib.SO", false, false},
        {"x.desktop", false, true},
        {"x.DESKTOP", false, true},
        {"run.sh", false, true},
        {"run.Sh", false, true},
        {"a.run", false, true},
        {"tool.AppImage", false, true},
        {"tool.appimage", false, true},
        {"app.JAR", false, true},
        {"notes.sh.txt", false, false},
        {"archive.jar.png", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Attachment::isPictureName(c.name), c.picture);
        EXPECT_EQ(Attachment::isUnsafeName(c.name), c.unsafe);
    }
}

TEST(DownloadFileTest, AGivenPathIsReadyAtOnceAndAnAddressAloneWaits) {
    RemoteFile::DownloadFile stock("avatar:default", "");
    EXPECT_EQ(stock.state, RemoteFile::DownloadFile::ready);
    EXPECT_EQ(stock.fileUrl, "avatar:default");
    RemoteFile::LinkPreviewImage preview(kChat, 77, "https://img.example/a.png");
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::pending);
    EXPECT_EQ(preview.url, "https://img.example/a.png");
    EXPECT_TRUE(preview.fileUrl.empty());
    EXPECT_EQ(preview.chatId, kChat);
    EXPECT_EQ(preview.messageId, 77u);
    // From here one record passes through its states in turn: loading, back to pending after a
    // failure, missing, pending again through reschedule(), and at last ready.
    preview.startDownloading();
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::loading);
    preview.downloadComplete(false);
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::pending) << "asked for again later";
    preview.setMissing();
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::missing);
    preview.reschedule();
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::pending);
    preview.downloadComplete(true);
    EXPECT_EQ(preview.state, RemoteFile::DownloadFile::ready);
    // The name is the last part of the path, with its space kept.
    const RemoteFile::LocalFile local(fs::path("/home/ann/Pictures/a b.png"));
    EXPECT_EQ(local.name, "a b.png");
    EXPECT_EQ(local.path, fs::path("/home/ann/Pictures/a b.png"));
}

using AttachmentTest = AttachmentFixture;

TEST_F(AttachmentTest, StatusSizeAndNameDecideTheStateAndPicturesStartAtOnce) {
    transferStarts = false;
    struct Case {
        const char* name;
        uint64_t size;
        uint32_t status;
        Attachment::State state;
        bool transfer;
    };
    // The limit is inclusive: at kSizeLimit the pdf is Available, one byte more makes it TooLarge,
    // and the picture has the same bound. Status 7 matches no case of the switch and leaves None.
    const Case cases[] = {
        {"a.pdf", 10, kPending, Attachment::WaitingUpload, false},
        {"a.pdf", 10, kFailed, Attachment::Failed, false},
        {"a.pdf", 10, 7, Attachment::None, false},
        {"a.pdf", Attachment::kSizeLimit, kReady, Attachment::Available, false},
        {"a.pdf", Attachment::kSizeLimit + 1, kReady, Attachment::TooLarge, false},
        {"a.png", Attachment::kSizeLimit, kReady, Attachment::Downloading, true},
        {"a.png", Attachment::kSizeLimit + 1, kReady, Attachment::TooLarge, false},
        {"a.exe", 10, kReady, Attachment::Unsafe, false},
        {"a.AppImage", 10, kReady, Attachment::Unsafe, false},
        {"a.png", 10, kPending, Attachment::WaitingUpload, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size) + " status " + std::to_string(c.status));
        const int before = transfers;
        // Each row has a sid of its own, so it cannot find a file of an earlier row, which would
        // make it Ready whatever its status.
        Attachment& a = make(item("sid-" + std::to_string(n++), c.name, c.size, c.status));
        EXPECT_EQ(a.getState(), c.state);
        // Compared as a difference, because the counter runs on through all rows.
        EXPECT_EQ(transfers - before, c.transfer ? 1 : 0);
        // No row reaches Ready, and path() is empty in the other states, Downloading included.
        EXPECT_TRUE(a.path().empty());
    }
}

TEST_F(AttachmentTest, APictureDownloadsIntoItsFolderAndIsReportedOnce) {
    const std::string bytes = bytesOf(60000, 'p');
    service.putFile(bytes, "pic-sid");
    Attachment& a = make(item("pic-sid", "hol:iday?.png", bytes.size(), kReady));
    EXPECT_EQ(a.getState(), Attachment::Downloading);
    // A running download gives 0 or more; -1 would mean that none runs.
    EXPECT_GE(a.getDownloadProgress(), 0.0);
    // Asked for while the download that started by itself runs: served when it ends.
    EXPECT_FALSE(a.saveTo(root / "copy.png"));
    EXPECT_FALSE(a.launch());
    ASSERT_TRUE(settlesAs(a, Attachment::Ready));
    // The colon and the question mark each become an underscore, so the name on disk differs from
    // the one in the message.
    const fs::path file = folder / "pic-sid" / "hol_iday_.png";
    EXPECT_EQ(a.path(), file);
    EXPECT_TRUE(readFile(file) == bytes);
    EXPECT_EQ(a.getInfo().localPath, file.string());
    EXPECT_EQ(a.getDownloadProgress(), -1);
    EXPECT_EQ(status.lines.back(), "complete pic-sid ok");
    // Both requests made during the download were served by its end: the copy was written and the
    // file opened once.
    EXPECT_TRUE(readFile(root / "copy.png") == bytes);
    EXPECT_EQ(opened, std::vector<std::string>{file.string()});

    // Known on disk: a later update of the message starts nothing.
    a.update(item("pic-sid", "hol:iday?.png", bytes.size(), kReady));
    EXPECT_EQ(a.getState(), Attachment::Ready);
    // Leaves time for a second download to show itself before the count is read.
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(downloadsOf("pic-sid"), 1u);
}

TEST_F(AttachmentTest, ASentFileIsFoundThroughItsLinkUntilItIsGone) {
    const fs::path sent = root / "my report.pdf";
    writeFile(sent, "the report");
    Info info = item("sent-sid", "my report.pdf", 10, kReady);
    // A local path that exists makes the item Ready without a download; the constructor writes the
    // link on the way.
    info.localPath = sent.string();
    Attachment& a = make(info);
    EXPECT_EQ(a.getState(), Attachment::Ready);
    EXPECT_EQ(a.path(), sent);
    EXPECT_EQ(a.uploadedPath(), sent.string());
    EXPECT_EQ(readFile(a.uploadLinkPath()), sent.string()) << "no line end";

    // The message as the chat sends it back: no local path any more.
    info.localPath.clear();
    // Only the link written by the constructor can lead to the file now, as nothing was ever
    // downloaded into the item's folder.
    a.update(info);
    EXPECT_EQ(a.getState(), Attachment::Ready);
    EXPECT_EQ(a.path(), sent);

    // The attached file is deleted: the link goes, and the stored file waits for a request.
    fs::remove(sent);
    a.update(info);
    EXPECT_FALSE(fs::exists(a.uploadLinkPath()));
    // Available and not Downloading, because a pdf does not start by itself; a picture would have.
    EXPECT_EQ(a.getState(), Attachment::Available);
    EXPECT_TRUE(a.path().empty());
}

TEST_F(AttachmentTest, ASentFileNamedLikeItsSidKeepsItsOwnFileBesideTheLink) {
    const fs::path sent = root / "same";
    writeFile(sent, "sent bytes");
    // With sid and name alike the download lies at same/same inside the folder, so the link beside
    // it needs a name that differs from the file's.
    Info info = item("same", "same", 10, kReady);
    info.localPath = sent.string();
    Attachment& a = make(info);
    ASSERT_EQ(a.getState(), Attachment::Ready);
    EXPECT_NE(a.uploadLinkPath(), a.downloadPath());
    // A download of the file into its folder leaves the link alone, and the link the download.
    writeFile(a.downloadPath(), "downloaded");
    // Both files exist now. The link is checked first and still leads to a file, so neither is
    // written again.
    a.update(info);
    EXPECT_EQ(readFile(a.uploadLinkPath()), sent.string());
    EXPECT_EQ(readFile(a.downloadPath()), "downloaded");
}

TEST_F(AttachmentTest, LaunchAndSaveWaitForTheDownloadAndKeepTheFirstRequestOnly) {
    const std::string bytes = bytesOf(40000, 'd');
    service.putFile(bytes, "doc-sid");
    const fs::path first = root / "first.pdf";
    const fs::path second = root / "second.pdf";
    // A full file name as target is replaced, so these older bytes must be gone at the end.
    writeFile(first, "an older file at the target");
    Attachment& a = make(item("doc-sid", "doc.pdf", bytes.size(), kReady));
    ASSERT_EQ(a.getState(), Attachment::Available);

    EXPECT_FALSE(a.launch());
    EXPECT_EQ(a.getState(), Attachment::Downloading);
    EXPECT_FALSE(a.launch()) << "already asked for";
    // The open and the copy are remembered separately, so this one can wait beside the launch.
    // There is room for one target only, so the second is dropped.
    EXPECT_FALSE(a.saveTo(first));
    EXPECT_FALSE(a.saveTo(second));
    // Four requests share one transfer, since a running download takes them on.
    EXPECT_EQ(transfers, 1);
    ASSERT_TRUE(settlesAs(a, Attachment::Ready));
    const fs::path file = folder / "doc-sid" / "doc.pdf";
    EXPECT_EQ(opened, std::vector<std::string>{file.string()});
    EXPECT_TRUE(readFile(first) == bytes);
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(downloadsOf("doc-sid"), 1u);

    // On disk now: both act at once.
    EXPECT_TRUE(a.launch());
    EXPECT_TRUE(a.saveTo(second));
    // One open came from the finished download, the other from the direct launch just above.
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(readFile(second) == bytes);
    EXPECT_EQ(transfers, 1);
}

// A save into a folder of the user's: the peer's name as a base name, and never over a file that is there.
TEST_F(AttachmentTest, SavingIntoAFolderNumbersTakenNamesAndReplacesNothing) {
    const std::string bytes = bytesOf(20000, 'e');
    service.putFile(bytes, "rep-sid");
    const fs::path downloads = root / "Downloads";
    fs::create_directories(downloads);
    writeFile(downloads / "report.pdf", "the user's own report");
    // A link where the next name would go: followed, it would write outside the folder.
    const fs::path victim = root / "victim.pdf";
    // The link's target does not exist, so following it would create victim.pdf; its absence is
    // checked below.
    fs::create_symlink(victim, downloads / "report (1).pdf");
    // The peer's name climbs two folders up. Reduced to a base name, only report.pdf is left of
    // it.
    Attachment& a = make(item("rep-sid", "../../report.pdf", bytes.size(), kReady));

    // Asked before the download: done when it ends.
    EXPECT_FALSE(a.saveTo(downloads.string() + "/"));
    ASSERT_TRUE(settlesAs(a, Attachment::Ready));
    // report.pdf is taken and "report (1).pdf" is the link, so number 2 is the first free name;
    // the next save gets number 3.
    EXPECT_TRUE(readFile(downloads / "report (2).pdf") == bytes);
    EXPECT_TRUE(a.saveTo(downloads));
    EXPECT_TRUE(readFile(downloads / "report (3).pdf") == bytes);
    EXPECT_EQ(readFile(downloads / "report.pdf"), "the user's own report");
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_TRUE(fs::is_symlink(downloads / "report (1).pdf"));
    EXPECT_FALSE(fs::exists(root / "report.pdf")) << "nothing above the folder";

    // A named target is the save dialog's: the user has agreed to replace it.
    const fs::path chosen = downloads / "chosen.pdf";
    writeFile(chosen, "old");
    EXPECT_TRUE(a.saveTo(chosen));
    EXPECT_TRUE(readFile(chosen) == bytes);

    cvn::testing::LogCapture log;
    // The slash makes this a folder target although no folder is there. The copy fails with
    // something other than a taken name, so the loop ends at once and the log shows the plain
    // name, without a number.
    EXPECT_FALSE(a.saveTo(root / "no-such-folder/"));
    EXPECT_TRUE(
        log.contains(Log::FLT, "Attachment saveTo " + (root / "no-such-folder" / "report.pdf").string() + " failed: "));
}

TEST_F(AttachmentTest, AFailedDownloadDropsItsRequestsAndALaterOneStartsAgain) {
    // Nothing is stored under this sid, so the transfer starts and then fails.
    Attachment& a = make(item("never-stored", "gone.pdf", 100, kReady));
    const fs::path target = root / "copy.pdf";
    EXPECT_FALSE(a.launch());
    EXPECT_FALSE(a.saveTo(target));
    ASSERT_TRUE(settlesAs(a, Attachment::Failed));
    EXPECT_EQ(status.lines.back(), "complete never-stored failed");
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(target));

    // The file reaches the storage later: a new request downloads it and opens it.
    service.putFile("late bytes", "never-stored");
    // Failed does not block a new start, so this launch leaves a fresh request. It returns false
    // because the file is not there yet.
    EXPECT_FALSE(a.launch());
    ASSERT_TRUE(settlesAs(a, Attachment::Ready));
    // One open, from the second request; the first was dropped with the failed download.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(fs::exists(target)) << "the failed download dropped the copy";
    EXPECT_EQ(readFile(a.path()), "late bytes");
}

TEST_F(AttachmentTest, StartAndCancelActOnlyInTheirStates) {
    transferStarts = false;
    Attachment& waiting = make(item("w-sid", "w.pdf", 10, kPending));
    // An item still waiting for its upload refuses a start even on request.
    EXPECT_FALSE(waiting.startDownload());
    EXPECT_FALSE(waiting.cancelDownload());
    EXPECT_EQ(waiting.getDownloadProgress(), -1);
    EXPECT_EQ(waiting.getState(), Attachment::WaitingUpload);

    // TooLarge, Unsafe and Failed hold back the automatic start only; from each of them an
    // explicit one goes through.
    for (const char* name : {"big.pdf", "bad.exe", "failed.pdf"}) {
        SCOPED_TRACE(name);
        const bool failed = std::string(name) == "failed.pdf";
        // big.pdf and bad.exe are both one byte over the limit. bad.exe is Unsafe all the same,
        // because the name is judged before the size.
        Attachment& a = make(item(std::string(name) + "-sid", name, failed ? 10 : Attachment::kSizeLimit + 1,
                                  failed ? kFailed : kReady));
        if (std::string(name) == "bad.exe") {
            EXPECT_EQ(a.getState(), Attachment::Unsafe);
        }
        EXPECT_TRUE(a.startDownload());
        EXPECT_EQ(a.getState(), Attachment::Downloading);
        EXPECT_FALSE(a.startDownload()) << "already running";
        EXPECT_EQ(a.getDownloadProgress(), 0.0) << "nothing known of the total yet";
        EXPECT_TRUE(a.cancelDownload());
        // Cancelling leads to Available whatever the state was before the start, so Unsafe or
        // TooLarge does not come back here.
        EXPECT_EQ(a.getState(), Attachment::Available);
        EXPECT_FALSE(a.cancelDownload());
        EXPECT_EQ(a.getDownloadProgress(), -1);
    }

    // No downloader for a message of another chat: nothing starts, nothing is recorded.
    auto l = links();
    l.downloaderFor = [](const UCP::ChatID&, uint64_t, uint32_t) { return nullptr; };
    // Built directly because it needs its own links; the null downloader makes startDownload()
    // fail before it changes the state, so neither request is kept.
    Attachment orphan(item("o-sid", "o.pdf", 10, kReady), kChat, 1, 0, folder, worker, l);
    EXPECT_FALSE(orphan.launch());
    EXPECT_FALSE(orphan.saveTo(root / "o.pdf"));
    EXPECT_EQ(orphan.getState(), Attachment::Available);
}

TEST_F(AttachmentTest, ABurstOfProgressGivesOneReportAtTheEndOfItsWindow) {
    transferStarts = false;
    Attachment& a = make(item("slow-sid", "slow.pdf", 1000, kReady));
    ASSERT_TRUE(a.startDownload());
    const uint64_t first = cvn::mainloop::nowMs();
    // Ten calls about 10 ms apart fall well inside one period of 500 ms, so together they may give
    // one report.
    for (int i = 0; i < 10; ++i) {
        a.onDownloadProgress(uint64_t(i) * 10, 1000);
        runFor(std::chrono::milliseconds(10));
    }
    // Runs past the end of the window and leaves time for an unwanted second report to arrive.
    runFor(std::chrono::milliseconds(900));
    ASSERT_EQ(status.progressTimes.size(), 1u);
    // The report comes when the period ends, not with the first call.
    EXPECT_GE(status.progressTimes[0], first + Attachment::kProgressPeriodMs);
    // Zero although counts were passed in: the fraction is read from the downloader, whose
    // expected total is still 0.
    EXPECT_EQ(status.lines[0], "progress slow-sid 0.000000");

    // A cancelled download reports no more, though its window had opened.
    a.onDownloadProgress(20, 1000);
    ASSERT_TRUE(a.cancelDownload());
    // Longer than a period, so a task that outlived the cancelling would have reported by now.
    runFor(std::chrono::milliseconds(700));
    EXPECT_EQ(status.progressTimes.size(), 1u);
}

TEST_F(AttachmentTest, OnlyAReadyPictureHasAThumbnail) {
    const auto png = cvn::testing::makePicture("png", 40, 30);
    const fs::path sent = root / "shot.png";
    writeFile(sent, std::string(png.begin(), png.end()));
    Info picture = item("shot-sid", "shot.png", png.size(), kReady);
    // Makes the picture Ready from the local file, so the test needs no download.
    picture.localPath = sent.string();
    Attachment& ready = make(picture);
    auto thumbnail = ready.getThumbnail();
    ASSERT_NE(thumbnail, nullptr);
    // The same object again: it is made once and kept.
    EXPECT_EQ(ready.getThumbnail(), thumbnail);
    EXPECT_EQ(thumbnail->getChatId(), kChat);

    Attachment& waiting = make(item("wait-sid", "wait.png", 10, kPending));
    EXPECT_EQ(waiting.getThumbnail(), nullptr);
    const fs::path text = root / "notes.txt";
    writeFile(text, "notes");
    Info notes = item("notes-sid", "notes.txt", 5, kReady);
    notes.localPath = text.string();
    Attachment& other = make(notes);
    ASSERT_EQ(other.getState(), Attachment::Ready);
    // Being Ready is not enough; the name must be that of a picture as well.
    EXPECT_EQ(other.getThumbnail(), nullptr);
}

TEST_F(AttachmentTest, ASidOrNameThatIsNotOneEntryNeverTouchesTheDisk) {
    transferStarts = false;
    const fs::path sent = root / "sent.png";
    writeFile(sent, "bytes");
    // None of these names a single entry: they are empty, mean the folder itself or its parent, or
    // contain a separator.
    for (const char* sid : {"", ".", "..", "a/b", "../x"}) {
        SCOPED_TRACE(std::string("sid '") + sid + "'");
        Info info = item(sid, "sent.png", 5, kReady);
        info.localPath = sent.string();
        Attachment& a = make(info);
        EXPECT_TRUE(a.attachmentPath().empty());
        EXPECT_TRUE(a.downloadPath().empty());
        EXPECT_TRUE(a.uploadLinkPath().empty());
        EXPECT_TRUE(a.path().empty());
        // The item is a small picture with a ready status, which would otherwise start downloading
        // by itself.
        EXPECT_NE(a.getState(), Attachment::Downloading);
    }
    for (const char* name : {".", ".."}) {
        // The sids "n." and "n.." are ordinary folder names; here it is the file name that is
        // refused. startDownload() makes the item's folder before it looks at the name, which is
        // why the two folders are counted below.
        Attachment& a = make(item(std::string("n") + name, name, 5, kReady));
        EXPECT_TRUE(a.downloadPath().empty()) << name;
        EXPECT_FALSE(a.startDownload()) << name;
    }
    EXPECT_EQ(transfers, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "n. and n.. only";
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
}

TEST_F(AttachmentTest, AFailedCopyIsLoggedAndAFailedQueryCountsAsNoFile) {
    const fs::path sent = root / "a.pdf";
    writeFile(sent, "bytes");
    Info info = item("copy-sid", "a.pdf", 5, kReady);
    info.localPath = sent.string();
    Attachment& a = make(info);
    cvn::testing::LogCapture log;
    // The copy does not create missing parent folders, so it fails and the error is logged with
    // the target.
    const fs::path target = root / "missing-folder" / "a.pdf";
    EXPECT_FALSE(a.saveTo(target));
    EXPECT_TRUE(log.contains(Log::FLT, "Attachment saveTo " + target.string() + " failed: "));
    // A failed copy says nothing about the source, so the item remains Ready.
    EXPECT_EQ(a.getState(), Attachment::Ready);

    const fs::path loop = root / "loop";
    // A link to itself cannot be resolved. That error is not one of the two that mean a missing
    // file, so it is logged and not passed over quietly.
    fs::create_symlink(loop, loop);
    EXPECT_FALSE(a.isFileReady(loop));
    EXPECT_TRUE(log.contains(Log::FLT, "[attachment] isFileReady exception: "));
    // The log line ends with the error value, and 40 is that of ELOOP on Linux.
    EXPECT_TRUE(log.contains(Log::FLT, ":40")) << "ELOOP";
    EXPECT_FALSE(a.isFileReady(root / "nothing"));
    // A folder counts as well: the check asks whether an entry exists, not what kind it is.
    EXPECT_TRUE(a.isFileReady(root));
}

}  // namespace attachment_test
