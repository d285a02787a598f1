#include "cvn_libucc_ui/UCC/UI/AttachmentMessage.h"

#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/UploaderAppData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace attachment_message_test {

using UCC::UI::AttachmentMessage;

RefObj::Ptr<UCC::UI::AMessage> messageWith(const std::string& meta, const std::string& text = "caption") {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<UCC::UI::AMessage> m(new UCC::UI::AMessage(info));
    m->meta = meta;
    m->text = text;
    return m;
}

AttachmentMessage::ItemInfo item(const std::string& name, const std::string& sid, uint32_t status) {
    AttachmentMessage::ItemInfo i;
    i.name = name;
    i.sid = sid;
    i.status = status;
    return i;
}

TEST(AttachmentMessageTest, WritesTheFirstItemInTheRootAndTheRestUnderItems) {
    AttachmentMessage one;
    one.type = AttachmentMessage::Image;
    one.device = "dev-\"1\"";
    AttachmentMessage::ItemInfo photo = item("photo.jpg", "s1", AttachmentMessage::Ready);
    photo.publishURI = "https://files.test/p/1";
    photo.size = 123456789012ull;
    photo.width = 640;
    photo.height = 480;
    photo.previewSid = "s0";
    photo.previewSize = 900;
    photo.previewWidth = 64;
    photo.previewHeight = 48;
    photo.localPath = "/home/ann/photo.jpg";  // never written
    one.items.push_back(photo);
    std::string out;
    one.serialize(out);
    EXPECT_EQ(out, R"({"type":"attachment","atype":"image","device":"dev-\"1\"","status":"ready","name":"photo.jpg",)"
                   R"("size":123456789012,"width":640,"height":480,"sid":"s1","publishURI":"https://files.test/p/1",)"
                   R"("preview":{"sid":"s0","size":900,"width":64,"height":48}})");

    AttachmentMessage three;
    three.type = 7;
    three.items = {item("a", "", AttachmentMessage::Pending), item("b", "", AttachmentMessage::Failed),
                   item("", "", 12)};
    out.clear();
    three.serialize(out);
    EXPECT_EQ(out, R"({"type":"attachment","atype":7,"status":"pending","name":"a",)"
                   R"("items":[{"status":"failed","name":"b"},{"status":12}]})");
}

TEST(AttachmentMessageTest, ReadsItemsWithTheSendersLocalPaths) {
    const std::string meta =
        R"({"type":"attachment","atype":"file","device":"d","status":"ready","sid":"s1","publishURI":"u1",)"
        R"("size":"10","preview":{"sid":"p1","publishURI":"pu","size":5,"width":2,"height":3},)"
        R"("items":[{"status":"pending","name":"two.txt"},7,{"name":"not an item"},{"sid":"s3","name":"three"}]})";
    auto message = messageWith(meta, "one.txt");
    auto appData = std::make_unique<UCC::UI::UploaderAppData>();
    appData->files = {{"/l/one", "/l/one-preview"}, {"/l/two", ""}};
    message->setAppData(std::move(appData));
    AttachmentMessage read(message.get());
    EXPECT_EQ(read.type, AttachmentMessage::File);
    EXPECT_EQ(read.device, "d");
    ASSERT_EQ(read.items.size(), 3u);
    EXPECT_EQ(read.items[0].name, "one.txt");  // the message's text stands in
    EXPECT_EQ(read.items[0].status, AttachmentMessage::Ready);
    EXPECT_EQ(read.items[0].size, 10u);
    EXPECT_EQ(read.items[0].previewSid, "p1");
    EXPECT_EQ(read.items[0].previewHeight, 3u);
    EXPECT_EQ(read.items[0].localPath, "/l/one");
    EXPECT_EQ(read.items[0].previewLocalPath, "/l/one-preview");
    EXPECT_EQ(read.items[1].status, AttachmentMessage::Pending);
    EXPECT_EQ(read.items[1].localPath, "/l/two");
    EXPECT_EQ(read.items[2].sid, "s3");
    EXPECT_EQ(read.items[2].status, AttachmentMessage::NoStatus);
    EXPECT_EQ(read.items[2].localPath, "");  // past the app data's list
}

TEST(AttachmentMessageTest, ReadsOddMetas) {
    struct Case {
        const char* label;
        const char* meta;
        uint32_t type;
        size_t items;
        const char* rewritten;  // null: not checked
    };
    const Case cases[] = {
        {"root is no item, items still read", R"({"type":"attachment","atype":"sound","items":[{"sid":"x"}]})",
         AttachmentMessage::Sound, 1, R"({"type":"attachment","atype":"sound","status":1,"sid":"x"})"},
        {"atype as text of a number", R"({"type":"attachment","atype":"7","status":"12","sid":"y"})", 7, 1,
         R"({"type":"attachment","atype":7,"status":12,"name":"caption","sid":"y"})"},
        {"no atype", R"({"status":"ready"})", 0, 1, nullptr},
        {"not json", "{\"status\":\"ready\",\"sid\":\"z\",", 0, 0, nullptr},
        {"empty", "", 0, 0, nullptr},
        {"array root", R"([{"sid":"a"}])", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto message = messageWith(c.meta);
        AttachmentMessage read(message.get());
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.items.size(), c.items);
        if (!c.rewritten) continue;
        std::string out;
        read.serialize(out);
        EXPECT_EQ(out, c.rewritten);
    }
}

}  // namespace attachment_message_test
