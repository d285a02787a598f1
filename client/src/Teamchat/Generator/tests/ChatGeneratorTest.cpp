/*
 * Tests the chat generator from the outside: the command parser row by row, then whole batches
 * made for a real chat of the test client. The fixture hands each generator an environment built
 * on its own fields, so a test steers it through the develop switch and a temporary resources
 * folder and reads back which thumbnails it asked for. A batch is then fetched by the chat's id
 * and checked message by message. Ids are compared with each other and not with fixed numbers,
 * because the counter is shared by the whole process.
 */
#include "Teamchat/Generator/ChatGenerator.h"

#include "TeamchatTesting.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace chat_generator_test {

using Controllers::ChatGenerator;
using teamchat_testing::kMe;
using teamchat_testing::kPeer;

TEST(ChatGeneratorCommandTest, OnlyAnExactCommandWithCountsToMakeIsTaken) {
    // One command with what parsing must give. The counts are compared only when taken is true, so
    // rows for refused commands carry zeros that are not checked.
    struct Case {
        const char* command;
        bool taken;
        int texts, small, large;
        std::vector<const char*> logged;
    };
    // Several rows look alike but end differently. 5000 and 1001 read as numbers and are capped to
    // 1000, while 99999999999 does not read at all and counts as 0, with a log line. -1 refuses
    // the whole command even though 3 and 1 were fine, while "x" only loses its own count. In
    // "generatemessages: 3" the space spoils the only count, so the sum is 0 and the command is
    // refused. A fourth number, as in 1:2:3:9, is ignored.
    const Case cases[] = {
        {"generatemessages:3", true, 3, 0, 0, {}},
        {"generatemessages:0:2:1", true, 0, 2, 1, {}},
        {"generatemessages:1:2:3:9", true, 1, 2, 3, {}},
        {"generatemessages:5000:0:1001", true, 1000, 0, 1000, {}},
        {"generatemessages", false, 0, 0, 0, {}},
        {"generatemessages:0", false, 0, 0, 0, {}},
        {"generateMessages:5", false, 0, 0, 0, {}},
        {"x:generatemessages:3", false, 0, 0, 0, {}},
        {"generatemessages::2", true, 0, 2, 0, {"Invalid text message count"}},
        {"generatemessages:+4:x:1", true, 4, 0, 1, {"Invalid small image count"}},
        {"generatemessages:+-2:1", true, 0, 1, 0, {"Invalid text message count"}},
        {"generatemessages:3:1:-1", false, 0, 0, 0, {"Invalid large image count"}},
        {"generatemessages: 3", false, 0, 0, 0, {"Invalid text message count"}},
        {"generatemessages:1:0:99999999999", true, 1, 0, 0, {"Invalid large image count"}},
    };
    // Neighbouring rows log different lines: the logger folds a line that repeats the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh capture for each row, so that a line logged by an earlier row cannot satisfy
        // this one.
        cvn::testing::LogCapture log;
        ChatGenerator::GeneratorParams params;
        EXPECT_EQ(ChatGenerator::parseCommand(c.command, params), c.taken);
        if (c.taken) {
            EXPECT_EQ(params.textCount, c.texts);
            EXPECT_EQ(params.smallImageCount, c.small);
            EXPECT_EQ(params.largeImageCount, c.large);
        }
        for (const char* line : c.logged) EXPECT_TRUE(log.contains(Log::FLT, std::string("[chat generator] ") + line));
        // A row without expected lines must log nothing under the generator's prefix, even when
        // its command is refused.
        if (c.logged.empty()) {
            EXPECT_FALSE(log.contains(Log::FLT, "[chat generator]"));
        }
    }
}

// A chat of the team client with kMe and kPeer as members; the generator's process as a test sets it.
class ChatGeneratorTest : public teamchat_testing::TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/cvn_generator_XXXXXX";
        resources = ::mkdtemp(pattern);
    }
    void TearDown() override {
        std::filesystem::remove_all(resources);
        TeamClientFixture::TearDown();
    }
    // The functions capture the fixture and read its fields at each call, so a test can change
    // develop after the generator is made. The generator must not outlive the fixture.
    ChatGenerator make() {
        return ChatGenerator(ChatGenerator::Environment{
            [this] { return develop; },
            [this] { return resources.string(); },
            [this](const std::string& path) {
                // Only the path is noted. The empty pointer stands for a picture that has no
                // thumbnail, which must not keep its message out of the batch.
                thumbnailsAskedFor.push_back(path);
                return std::shared_ptr<RemoteFile::PictureThumbnail>();
            },
        });
    }
    Team::TeamChat* chat() { return privateChat(); }
    UCP::ChatID idOf(Team::TeamChat* c) { return c->info()->id().cid; }

    bool develop = true;
    std::filesystem::path resources;
    std::vector<std::string> thumbnailsAskedFor;
};

TEST_F(ChatGeneratorTest, OnlyADevelopersBuildListensToChatTitles) {
    ChatGenerator generator = make();
    Team::TeamChat* c = chat();
    ASSERT_NE(c, nullptr);
    // The same generator is asked twice with only the switch changed, which shows that the
    // environment is asked again for each command and not once at construction.
    develop = false;
    EXPECT_FALSE(generator.process(c, "generatemessages:3"));
    EXPECT_EQ(generator.chatMessages(idOf(c)), nullptr);
    develop = true;
    EXPECT_TRUE(generator.process(c, "generatemessages:3"));
    ASSERT_NE(generator.chatMessages(idOf(c)), nullptr);
    EXPECT_EQ(generator.chatMessages(idOf(c))->size(), 3u);
    EXPECT_FALSE(generator.process(nullptr, "generatemessages:3"));
}

// No picture file is put into the resources folder, so this also shows that picture messages are
// made without one. The batch has 4 + 2 + 1 = 7 messages.
TEST_F(ChatGeneratorTest, ABatchHoldsEachKindItsCountWithDatesAndAuthors) {
    ChatGenerator generator = make();
    Team::TeamChat* c = chat();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(generator.process(c, "generatemessages:4:2:1"));
    const auto batch = generator.chatMessages(idOf(c));
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->size(), 7u);
    std::vector<std::string> texts;
    int small = 0, large = 0;
    for (size_t i = 0; i < batch->size(); ++i) {
        SCOPED_TRACE(i);
        const auto& m = *(*batch)[i];
        EXPECT_EQ(m.chatId, idOf(c));
        EXPECT_EQ(m.type, 3u);
        // The seconds sit in the upper half, so neighbours that are 1000 seconds apart differ by
        // 1000 only after the shift by 32.
        EXPECT_EQ(m.timestamp & 0xFFFFFFFFull, 0u);
        if (i > 0) {
            EXPECT_EQ((m.timestamp >> 32) - ((*batch)[i - 1]->timestamp >> 32), 1000u);
            EXPECT_EQ(m.id, (*batch)[i - 1]->id + 1);
        }
        // Either member may be the author, so the test accepts both and ties bit 0 of the flags to
        // the author it finds.
        EXPECT_TRUE(m.from == kMe || m.from == kPeer) << m.from;
        EXPECT_EQ(m.flags, m.from == kMe ? 1u : 0u);
        if (m.attachments.empty()) {
            EXPECT_EQ(m.contentKind, 0u);
            texts.push_back(m.text);
            continue;
        }
        ASSERT_EQ(m.attachments.size(), 1u);
        EXPECT_EQ(m.contentKind, 2u);
        EXPECT_TRUE(m.text.empty());
        const auto& picture = m.attachments[0];
        EXPECT_EQ(picture.status, uint32_t(UCC::UI::AttachmentMessage::Ready));
        // The tally after this check adds 1 only for the two known names. Any other name adds 0 to
        // large, so the totals at the end would fall short.
        EXPECT_EQ(picture.localPath, (resources / picture.name).string());
        (picture.name == "simage.png" ? small : large) += picture.name == "simage.png" || picture.name == "limage.png";
    }
    // Without a messages.txt in the folder the texts are the numbered ones, counted from 0.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Test Message 0", "Test Message 1", "Test Message 2", "Test Message 3"}));
    EXPECT_EQ(small, 2);
    EXPECT_EQ(large, 1);
    EXPECT_EQ(thumbnailsAskedFor.size(), 3u);
}

TEST_F(ChatGeneratorTest, TextsComeFromTheResourcesFileInTurn) {
    std::ofstream(resources / "messages.txt") << "first line\n\nlast line without end";
    ChatGenerator generator = make();
    Team::TeamChat* c = chat();
    ASSERT_TRUE(generator.process(c, "generatemessages:5"));
    std::vector<std::string> texts;
    for (const auto& m : *generator.chatMessages(idOf(c))) texts.push_back(m->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first line", "", "last line without end", "first line", ""}));
}

TEST_F(ChatGeneratorTest, ANewCommandReplacesTheBatchAndAnyOtherTitleRemovesIt) {
    ChatGenerator generator = make();
    Team::TeamChat* c = chat();
    ASSERT_TRUE(generator.process(c, "generatemessages:2"));
    // Read before the next command, which puts another batch in this one's place.
    const uint64_t lastId = generator.chatMessages(idOf(c))->back()->id;
    ASSERT_TRUE(generator.process(c, "generatemessages:0:1"));
    const auto second = generator.chatMessages(idOf(c));
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ(second->front()->id, lastId + 1) << "ids go on across batches";
    // A plain title only makes process return false. The batch is still there afterwards, which is
    // why the first deleteMessages returns true and the second false.
    EXPECT_FALSE(generator.process(c, "Team notes"));
    EXPECT_TRUE(generator.deleteMessages(idOf(c)));
    EXPECT_FALSE(generator.deleteMessages(idOf(c)));
    EXPECT_EQ(generator.chatMessages(idOf(c)), nullptr);
}

TEST_F(ChatGeneratorTest, AChatWithoutMembersGetsNothing) {
    ChatGenerator generator = make();
    Team::TeamChat* empty = listChat(UCP::ChatID(0x1000000000000009ull, 3), 2, {});
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(generator.process(empty, "generatemessages:3:1:1"));
    EXPECT_EQ(generator.chatMessages(idOf(empty)), nullptr);
    // Called directly as well, so that the check for members is tested without the command
    // handling in front of it.
    generator.generateMessages(empty, {3, 1, 1});
    EXPECT_EQ(generator.chatMessages(idOf(empty)), nullptr);
    EXPECT_TRUE(thumbnailsAskedFor.empty());
}

}  // namespace chat_generator_test
