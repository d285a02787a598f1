/*
 * Checks a chat's release pool with real thumbnails: pictures are written to a temporary folder, a
 * file worker makes their thumbnails, and a hook passes each loaded one to its chat. Thumbnails
 * become ready and load asynchronously, so the tests pump the main loop until the state they wait
 * for is reached. Making a thumbnail does not put it in the pool; loading its picture does.
 */
#include "RemoteFile/Thumbnails/PictureThumbnail.h"
#include "RemoteFile/Thumbnails/impl/FileSystemWorker.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatTesting.h"

#include "cvn_testing/TestPictures.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace team_chat_pictures_test {

namespace fs = std::filesystem;
using RemoteFile::PictureThumbnail;

// Chat thumbnails that load their picture join their chat's pool, as the program's hook routes them.
class TeamChatPicturesTest : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        char pattern[] = "/tmp/cvn_chat_pictures_XXXXXX";
        dir = ::mkdtemp(pattern);
        worker.start();
        chat = privateChat();
        ASSERT_NE(chat, nullptr);
        // The hook is process-wide and gets the chat's id with each thumbnail, so those of other
        // chats are left out here.
        RemoteFile::setChatReleasePool([this](const UCP::ChatID& id, const std::shared_ptr<PictureThumbnail>& t) {
            if (id == chat->info()->id().cid) chat->addPictureThumbnailRef(t);
        });
    }
    void TearDown() override {
        // The hook goes first because it captures the fixture and uses its chat. The worker is
        // then stopped and waited for before the client is torn down and the folder it works in is
        // removed.
        RemoteFile::setChatReleasePool({});
        worker.stop(true);
        worker.wait();
        TeamClientFixture::TearDown();
        fs::remove_all(dir);
    }
    // Gives each sid its own folder with a 1600 by 1200 JPEG. The stream is a temporary and closes
    // the file before the thumbnail is initialized with it.
    std::shared_ptr<PictureThumbnail> thumbnailOf(const std::string& sid) {
        fs::create_directories(dir / sid);
        const auto bytes = cvn::testing::makePicture("jpeg", 1600, 1200);
        std::ofstream(dir / sid / "p.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        auto t = std::make_shared<PictureThumbnail>(worker, chat->info()->id().cid);
        t->initialize(sid, dir / sid, dir / sid / "p.jpg");
        return t;
    }

    fs::path dir;
    RemoteFile::FileSystemWorker worker{"VZMNGR-pool"};
    Team::TeamChat* chat = nullptr;
};

TEST_F(TeamChatPicturesTest, ThePageLetsEveryPooledPictureGoAtOnce) {
    auto first = thumbnailOf("one");
    auto second = thumbnailOf("two");
    ASSERT_TRUE(pumpUntil([&] {
        return first->getState().status == PictureThumbnail::Ready &&
               second->getState().status == PictureThumbnail::Ready;
    }));
    EXPECT_EQ(chat->pictureThumbnailCount(), 0u) << "made, not held";
    first->load();
    second->load();
    ASSERT_TRUE(pumpUntil([&] { return chat->pictureThumbnailCount() == 2; }));
    EXPECT_TRUE(first->getState().image);
    EXPECT_TRUE(second->getState().image);

    // The pool already holds this thumbnail and skips null, so neither call may change the count
    // of 2.
    chat->addPictureThumbnailRef(first);
    chat->addPictureThumbnailRef(nullptr);
    EXPECT_EQ(chat->pictureThumbnailCount(), 2u) << "one entry per thumbnail";

    chat->releasePictureThumbnails();
    EXPECT_EQ(chat->pictureThumbnailCount(), 0u);
    EXPECT_FALSE(first->getState().image);
    EXPECT_FALSE(second->getState().image);
    EXPECT_EQ(first->getState().status, PictureThumbnail::Ready) << "only the picture goes";

    // Loaded again on the page's request: the pool holds it anew.
    first->load();
    // Only the first thumbnail was loaded again, so the count comes to 1 and not 2.
    ASSERT_TRUE(pumpUntil([&] { return chat->pictureThumbnailCount() == 1; }));
    EXPECT_TRUE(first->getState().image);
}

}  // namespace team_chat_pictures_test
