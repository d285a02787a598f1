/*
 * Checks what the pages read from a FetchAttachmentResult while its attachment waits, downloads,
 * finishes or is refused. Each test describes an attachment in an Info, has the fixture make it
 * and then reads the result's properties by name through Kit. The fixture's fake storage service
 * and transferStarts decide how a download goes, so they are set before the attachment is made.
 * Progress arrives through the main loop, so the tests pump it until a value appears.
 */
#include "OM/Chat/FetchAttachmentResult.h"

#include "AttachmentTesting.h"
#include "cvn_testing/TestPictures.h"

#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fetch_attachment_result_test {

using namespace attachment_testing;
using cvn::uikit::Kit;
using sciter::value;

class FetchAttachmentResultTest : public AttachmentFixture {
protected:
    // The result wraps attachments.back(), the one make() has just added, so make() has to run
    // first. The fixture's list stays an owner beside the returned object.
    sciter::om::hasset<OM::FetchAttachmentResult> resultOf(const Info& info) {
        make(info);
        return sciter::om::hasset<OM::FetchAttachmentResult>(new OM::FetchAttachmentResult(attachments.back()));
    }
    // Reading by name covers the published property as well as the getter behind it.
    static value read(const sciter::om::hasset<OM::FetchAttachmentResult>& r, const char* property) {
        return Kit::getProperty(r.ptr(), property);
    }
};

TEST_F(FetchAttachmentResultTest, StatusSizeAndPathReadAsTheAttachmentStands) {
    struct Case {
        const char* sid;
        const char* name;
        uint64_t size;
        uint32_t status;
        int readStatus;
        const char* sizeText;
    };
    // The size limit is inclusive: 314572800 bytes reads as status 1, one byte more as 6. Sizes
    // are compared as decimal text, and 5368709120 would not fit in 32 bits.
    const Case cases[] = {
        {"pending-sid", "report.pdf", 1000, kPending, 2, "1000"},
        {"limit-sid", "report.pdf", Attachment::kSizeLimit, kReady, 1, "314572800"},
        {"over-sid", "report.pdf", Attachment::kSizeLimit + 1, kReady, 6, "314572801"},
        {"huge-sid", "film.mkv", 5368709120ull, kReady, 6, "5368709120"},
        {"failed-sid", "report.pdf", 10, kFailed, 7, "10"},
        {"unsafe-sid", "tool.AppImage", 10, kReady, 5, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        Info info = item(c.sid, c.name, c.size, c.status);
        info.publishURI = std::string("https://files.example/p/") + c.sid;
        auto result = resultOf(info);
        EXPECT_EQ(read(result, "status"), value(c.readStatus));
        // A progress of -1 stands for no running download, which differs from 0.0, a download with
        // nothing received.
        EXPECT_EQ(read(result, "progress"), value(-1.0));
        EXPECT_EQ(read(result, "path"), value(""));
        EXPECT_EQ(read(result, "size"), value(c.sizeText));
        EXPECT_EQ(read(result, "name"), value(c.name));
        EXPECT_EQ(read(result, "sid"), value(c.sid));
        EXPECT_EQ(read(result, "url"), value(info.publishURI));
    }
    // Gives the loop time to send a request that making or reading the results might have queued;
    // checking at once could miss it.
    runFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(service.requests().empty()) << "nothing downloads by itself";
}

TEST_F(FetchAttachmentResultTest, ProgressAndPathFollowTheDownload) {
    // 250 of 1000 bytes arrived, and the rest never comes.
    service.putFile(bytesOf(1000, 'h'), "half-sid");
    // Set before the attachment is made, because the .png reads as downloading (4) straight after
    // that. Holding after 250 of 1000 bytes makes progress settle at 250 / 1000 = 0.25.
    service.setDataAnswer(FakeStorageService::DataAnswer::HoldAfter, 250);
    auto half = resultOf(item("half-sid", "half.png", 1000, kReady));
    EXPECT_EQ(read(half, "status"), value(4));
    ASSERT_TRUE(pumpUntil([&] { return read(half, "progress") == value(0.25); }))
        << read(half, "progress").get_double();
    EXPECT_EQ(read(half, "path"), value(""));

    // Started, with nothing known of the total yet.
    transferStarts = false;
    auto waiting = resultOf(item("wait-sid", "wait.png", 1000, kReady));
    EXPECT_EQ(read(waiting, "status"), value(4));
    EXPECT_EQ(read(waiting, "progress"), value(0.0));

    // The same object reads the finished file: nothing is copied at fetch time.
    transferStarts = true;
    service.setDataAnswer(FakeStorageService::DataAnswer::Normal);
    service.putFile(bytesOf(3000, 'w'), "whole-sid");
    auto whole = resultOf(item("whole-sid", "whole.png", 3000, kReady));
    ASSERT_TRUE(pumpUntil([&] { return read(whole, "status") == value(3); }));
    EXPECT_EQ(read(whole, "progress"), value(-1.0));
    // The file lies in a subfolder named after the sid, so equal file names of different
    // attachments do not collide.
    EXPECT_EQ(read(whole, "path"), value((folder / "whole-sid" / "whole.png").string()));
}

TEST_F(FetchAttachmentResultTest, EveryReadOfTheThumbnailGivesANewObject) {
    auto document = resultOf(item("doc-sid", "notes.txt", 10, kPending));
    // Even a text file gives an object, not undefined; only its getState is undefined.
    const value none = read(document, "thumbnail");
    ASSERT_TRUE(none.is_asset());
    EXPECT_TRUE(Kit::callMethod(none.get_asset(), "getState", {}).is_undefined());

    const auto png = cvn::testing::makePicture("png", 40, 30);
    const fs::path sent = root / "shot.png";
    writeFile(sent, std::string(png.begin(), png.end()));
    Info picture = item("shot-sid", "shot.png", png.size(), kReady);
    picture.localPath = sent.string();
    auto shot = resultOf(picture);
    const value first = read(shot, "thumbnail");
    const value second = read(shot, "thumbnail");
    ASSERT_TRUE(first.is_asset() && second.is_asset());
    // The pages cannot compare thumbnails by identity, since two reads give two objects.
    EXPECT_NE(first.get_asset(), second.get_asset());
    const value state = Kit::callMethod(first.get_asset(), "getState", {});
    EXPECT_EQ(state.get_item("sid"), value("shot-sid"));
}

TEST_F(FetchAttachmentResultTest, ReadOnlyPropertiesKeepTheAttachmentAlive) {
    auto result = resultOf(item("kept-sid", "kept.pdf", 10, kPending));
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(result.ptr(), &info));
    EXPECT_EQ(info.name, "FetchAttachmentResult");
    EXPECT_TRUE(info.methods.empty());
    // The comparison also fixes the order in which the properties are published.
    const std::vector<std::pair<std::string, bool>> properties{{"status", false}, {"progress", false}, {"path", false},
                                                               {"name", false},   {"size", false},     {"sid", false},
                                                               {"url", false},    {"thumbnail", false}};
    EXPECT_EQ(info.properties, properties);
    EXPECT_FALSE(Kit::setProperty(result.ptr(), "status", value(3)));

    // The manager lets the attachment go; the pages' object still reads it.
    std::weak_ptr<Attachment> watched = attachments.back();
    // Both lists are emptied so that the result is the owner left over.
    forwarder.attachments.clear();
    attachments.clear();
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(read(result, "sid"), value("kept-sid"));
    // Dropping the result frees the attachment, which shows that nothing else still held it.
    result = nullptr;
    EXPECT_TRUE(watched.expired());
}

}  // namespace fetch_attachment_result_test
