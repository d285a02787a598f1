/*
 * Follows downloads from a fake storage service through the storage client and the
 * RemoteFileManager to the attachment with the same sid. The fixture builds a started manager on
 * the storage client of its base class and records the manager's two signals, so the tests can
 * check both an attachment's own state and what listeners are told. Several attachments are
 * followed at once, because the point is that progress, completion or failure touches one of them
 * and leaves the others alone.
 */
#include "RemoteFile/RemoteFileManager.h"

#include "AttachmentTesting.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The storage client's reports reach the manager's attachments by their sid: files of messages in a chat of the
// team client at the fake chat service, downloaded from the fake storage service.
namespace remote_file_manager_storage_test {

using namespace attachment_testing;
using RemoteFile::RemoteFileManager;

class RemoteFileManagerStorageTest : public AttachmentFixture {
protected:
    void SetUp() override {
        AttachmentFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before its service is used.
        if (HasFatalFailure()) return;
        RemoteFileManager::Settings settings;
        settings.storageBaseUrl = service.baseUrl();
        settings.storageToken = service.token();
        settings.storageContainerId = service.containerSid();
        settings.dataFolder = root / "data";
        fs::create_directories(settings.dataFolder);
        RemoteFileManager::Environment env;
        env.storage = &storage;
        env.attachments = links();
        manager = std::make_shared<RemoteFileManager>(std::move(settings), std::move(env));
        manager->initialize();
        // The pages hear of the attachments through the manager, as in the program.
        RemoteFile::setDownloadStatus(manager.get());
        // Connected before start, so no signal from the start on is missed.
        manager->signals.attachmentChanged.connect([this](std::string sid) { changes.push_back(sid); });
        manager->signals.attachmentProgress.connect(
            [this](std::string sid, double progress) { reports.emplace_back(sid, progress); });
        manager->start();
        // Attachments are followed only once the manager reports its paths as ready.
        ASSERT_TRUE(settlesWith([&] { return manager->paths().ready; }));
    }
    void TearDown() override {
        // SetUp may have stopped before the manager was made. The status hook is a plain pointer,
        // so it is cleared before the manager is released, and the base class goes last because
        // the manager was given the address of its storage client.
        if (manager) manager->stop();
        RemoteFile::setDownloadStatus(nullptr);
        manager.reset();
        AttachmentFixture::TearDown();
    }

    // A received message in the chat with this one file, followed by the manager.
    std::shared_ptr<Attachment> follow(const Info& info) {
        // messageMeta grows by one with each new message, so the ids run on from ...C000 to
        // ...C001 and do not collide.
        const uint64_t messageId = 0x5F0000000000C000ull + messageMeta.size();
        messageMeta[messageId] = info;
        UCC::UI::AttachmentMessage message;
        message.items = {info};
        manager->updateAttachments(kChat, messageId, message);
        return manager->getAttachment(info.sid);
    }
    bool settlesWith(const std::function<bool()>& condition) {
        // Calls async::heartbit before each check, so tasks that wait for it move on while the
        // test waits.
        return pumpUntil([&] {
            async::heartbit();
            return condition();
        });
    }

    std::shared_ptr<RemoteFileManager> manager;
    std::vector<std::string> changes;
    std::vector<std::pair<std::string, double>> reports;
};

TEST_F(RemoteFileManagerStorageTest, ProgressAndTheEndOfADownloadReachTheAttachmentOfItsSidOnly) {
    const std::string whole = bytesOf(60000, 'w');
    service.putFile(whole, "whole-sid");
    service.putFile(bytesOf(1000, 'h'), "held-sid");
    const auto done = follow(item("whole-sid", "report.pdf", whole.size(), kReady));
    const auto held = follow(item("held-sid", "slides.pdf", 1000, kReady));
    // Followed but not downloaded, and its file is not put into the service: it shows that reports
    // for others do not reach it.
    const auto idle = follow(item("idle-sid", "notes.pdf", 1000, kReady));
    ASSERT_TRUE(done && held && idle);
    ASSERT_EQ(done->getState(), Attachment::Available);

    // Drops what following the files may have signalled, so the list holds the download's changes
    // alone.
    changes.clear();
    ASSERT_TRUE(done->startDownload());
    ASSERT_TRUE(settlesWith([&] { return done->getState() == Attachment::Ready; }));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 60000 bytes.
    EXPECT_TRUE(readFile(done->path()) == whole);
    // One entry: the end of the download is signalled as a change, its start is not.
    EXPECT_EQ(changes, std::vector<std::string>{"whole-sid"});

    // A quarter arrives and the rest waits: the report comes after the throttle window, for that sid alone.
    service.setDataAnswer(FakeStorageService::DataAnswer::HoldAfter, 250);
    reports.clear();
    ASSERT_TRUE(held->startDownload());
    // 250 of 1000 bytes is 0.25, which a double holds exactly, so == is fine here.
    ASSERT_TRUE(settlesWith([&] { return held->getDownloadProgress() == 0.25; }));
    ASSERT_TRUE(settlesWith([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), std::make_pair(std::string("held-sid"), 0.25));
    for (const auto& [sid, share] : reports) EXPECT_EQ(sid, "held-sid");
    EXPECT_EQ(held->getState(), Attachment::Downloading);
    EXPECT_EQ(idle->getState(), Attachment::Available);
    // -1 stands for no download in progress, as distinct from 0.
    EXPECT_EQ(idle->getDownloadProgress(), -1);
    EXPECT_EQ(done->getState(), Attachment::Ready);
    EXPECT_EQ(changes, std::vector<std::string>{"whole-sid"});
}

TEST_F(RemoteFileManagerStorageTest, AFailedDownloadIsLoggedWithItsFileAndSidAndFailsOnlyItsAttachment) {
    const std::string bytes = bytesOf(5000, 'k');
    service.putFile(bytes, "kept-sid");
    // This sid is unknown to the service, so its download must fail. The ':' in the name becomes
    // '_' in the logged name.
    const auto gone = follow(item("never-stored", "gone:file.pdf", 100, kReady));
    const auto kept = follow(item("kept-sid", "kept.pdf", bytes.size(), kReady));
    ASSERT_TRUE(gone && kept);
    changes.clear();
    cvn::testing::LogCapture log;
    ASSERT_TRUE(gone->startDownload());
    ASSERT_TRUE(settlesWith([&] { return gone->getState() == Attachment::Failed; }));
    // On a mismatch the whole captured log is printed.
    EXPECT_TRUE(log.contains(Log::WRN, "Failed to download gone_file.pdf sid: never-stored message: ")) << [&] {
        std::string all;
        for (const auto& line : log.lines()) all += line.text + "\n";
        return all;
    }();
    EXPECT_EQ(changes, std::vector<std::string>{"never-stored"});
    EXPECT_EQ(kept->getState(), Attachment::Available);

    // The failure leaves nothing behind that stops the next file.
    ASSERT_TRUE(kept->startDownload());
    ASSERT_TRUE(settlesWith([&] { return kept->getState() == Attachment::Ready; }));
    EXPECT_TRUE(readFile(kept->path()) == bytes);
}

}  // namespace remote_file_manager_storage_test
