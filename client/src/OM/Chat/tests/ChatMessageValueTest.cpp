/*
 * Checks the script value that OM::ChatUtils::toValue builds from a chat and a
 * Controllers::ChatMessage. The fixture runs an AClient on its own team thread without connecting
 * it, builds chats on that client's main persona and registers a name source that knows just
 * kPeer. A test takes a message from textMessage, changes the fields it is about, converts it and
 * compares the value key by key. The chats and the name source depend on the client and the known
 * user, so the teardown removes them before the client and its thread.
 */
#include "OM/Chat/UIChatUtils.h"

#include "OM/Chat/PictureThumbnail.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "Teamchat/TeamChat.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace chat_message_value_test {

using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// With bit 56 set, this user makes a chat of type 1 an SMS chat in the status test; the same kind
// of chat with kPeer is an ordinary one.
constexpr uint64_t kPhoneUser = (uint64_t(1) << 56) | 15550100ull;
// The upper 32 bits are Unix seconds and the lower 32 a small number. The date key must come out
// as the 1700000000 of the upper half.
constexpr uint64_t kSent = (uint64_t(1700000000) << 32) | 3;
constexpr uint64_t kLater = (uint64_t(1700000095) << 32) | 3;

class ValueClient final : public UCC::UI::AClient {
public:
    explicit ValueClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    // Calls meant for the UI wait in the main thread's queue, which the fixture empties at the end
    // of its teardown.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

std::vector<std::string> keysOf(const value& v) {
    std::vector<std::string> keys;
    // A value without map items gives an empty list, so a wrong kind of value fails the comparison
    // of keys instead of crashing here.
    if (const auto* items = v.map_items())
        for (const auto& [key, item] : *items) keys.push_back(key);
    return keys;
}

// Generated messages of chats of a UI client that never connects; names come from one known user.
class ChatMessageValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        team.start();
        // The client is built on the io service of the team processor, so the processor has to be
        // running first.
        team.wait4Run();
        client = std::make_unique<ValueClient>(team.ioService());
        client->init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(kPeer));
        info->info.displayName = "Peer Name";
        peer = new UCC::UI::AUser(info.get(), nullptr, kMe);
        Team::ChatUtils::NameSources sources;
        // Reads peer through the fixture at each lookup. Any uid but kPeer gets null, that is, no
        // known user.
        sources.findUser = [this](uint64_t uid) -> UCC::UI::AUser* { return uid == kPeer ? peer.get() : nullptr; };
        Team::ChatUtils::setNameSources(std::move(sources));
    }
    void TearDown() override {
        // The name source hands out peer, so it is reset before peer is dropped. The chats were
        // built on the client's main persona and go before the client. Pending calls run last,
        // once the team processor has stopped.
        Team::ChatUtils::resetNameSources();
        chats.clear();
        peer = nullptr;
        client->destroy();
        client.reset();
        team.stop(true);
        loop.runPending();
    }
    // The fixture's vector keeps a reference, so the returned pointer is good until TearDown. Type
    // 1 reads as a chat of two and type 2 as a group.
    Team::TeamChat* chat(uint32_t type, const UCP::ChatID& id) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        chats.emplace_back(new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr));
        return chats.back().get();
    }
    static Controllers::ChatMessage textMessage(const std::string& text) {
        Controllers::ChatMessage m;
        m.id = 42;
        m.timestamp = kSent;
        // Equal send and edit stamps mean that the message was never edited; a test that wants an
        // edit moves this one to kLater.
        m.editTimestamp = kSent;
        m.type = 3;
        m.from = kPeer;
        m.text = text;
        return m;
    }

    cvn::mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<ValueClient> client;
    RefObj::Ptr<UCC::UI::AUser> peer;
    std::vector<RefObj::Ptr<Team::TeamChat>> chats;
};

TEST_F(ChatMessageValueTest, ATextMessageHasItsKeysInOrderAndItsParties) {
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    auto m = textMessage("hello");
    m.userData = R"({"k":1})";
    m.altText = "shown instead";
    const value v = OM::ChatUtils::toValue(pair, &m);
    EXPECT_EQ(keysOf(v),
              (std::vector<std::string>{"chatId", "id",      "text",      "userData",  "from",     "receiver",
                                        "mine",   "loaded",  "date",      "editDate",  "private",  "guest",
                                        "group",  "type",    "hasUnread", "timestamp", "alt_text", "status",
                                        "isSMS",  "mdsCode", "mdsInfo",   "read",      "sender",   "file"}));
    EXPECT_EQ(v.get_item("chatId"), value(Team::ChatUtils::CID_2_STR(UCP::ChatID(kMe, kPeer))));
    // The id is padded to 20 digits, as many as the largest 64-bit number has, so ids compared as
    // text keep their numeric order.
    EXPECT_EQ(v.get_item("id"), value("00000000000000000042"));
    EXPECT_EQ(v.get_item("timestamp"), value(Team::ChatUtils::ID2STR(kSent)));
    EXPECT_EQ(v.get_item("from"), value("2002"));
    EXPECT_EQ(v.get_item("sender").get_item("id"), value("2002"));
    EXPECT_EQ(v.get_item("sender").get_item("name"), value("Peer Name"));
    EXPECT_EQ(v.get_item("receiver").get_item("id"), value(""));
    EXPECT_EQ(v.get_item("receiver").get_item("type"), value(""));
    EXPECT_EQ(v.get_item("guest"), value(false));
    EXPECT_EQ(v.get_item("group"), value(false));
    EXPECT_EQ(v.get_item("loaded"), value(true));
    EXPECT_EQ(v.get_item("type"), value("text"));
    EXPECT_EQ(v.get_item("status"), value(""));
    EXPECT_EQ(v.get_item("alt_text"), value("shown instead"));
    EXPECT_EQ(v.get_item("date"), value::make_date_from_unix(1700000000));
    // A message type outside the table reads as unknown.
    m.type = 77;
    EXPECT_EQ(OM::ChatUtils::toValue(pair, &m).get_item("type"), value("unknown"));
}

TEST_F(ChatMessageValueTest, GuestFlagsNameTheGuestForTheirParty) {
    Team::TeamChat* room = chat(2, UCP::ChatID(5, 6));
    auto m = textMessage("hi");
    m.guestId = "77001";
    m.receiverUID = kPeer;
    // Bit 2 gives the guest id to the sender: 77001 stands in for kPeer there, while the receiver
    // is still looked up from receiverUID.
    m.flags = 1u << 2;
    value v = OM::ChatUtils::toValue(room, &m);
    EXPECT_EQ(v.get_item("sender").get_item("id"), value("77001"));
    EXPECT_EQ(v.get_item("sender").get_item("guest"), value(true));
    EXPECT_EQ(v.get_item("receiver").get_item("id"), value("2002"));
    EXPECT_EQ(v.get_item("receiver").get_item("name"), value("Peer Name"));
    EXPECT_EQ(v.get_item("guest"), value(true));
    EXPECT_EQ(v.get_item("group"), value(true));
    // Bit 3 gives the guest id to the receiver instead. It wins over the receiverUID still set on
    // m, and the sender is kPeer again. Bits 0 and 1 together turn on mine and private.
    m.flags = (1u << 3) | 1u | (1u << 1);
    v = OM::ChatUtils::toValue(room, &m);
    EXPECT_EQ(v.get_item("receiver").get_item("id"), value("77001"));
    EXPECT_EQ(v.get_item("sender").get_item("id"), value("2002"));
    EXPECT_EQ(v.get_item("mine"), value(true));
    EXPECT_EQ(v.get_item("private"), value(true));
}

TEST_F(ChatMessageValueTest, TheStatusFollowsContentEditsAndDeliveryInATextMessageChat) {
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    Team::TeamChat* sms = chat(1, UCP::ChatID(kMe, kPhoneUser));
    UCC::UI::AttachmentMessage::ItemInfo item;
    item.name = "a.png";
    struct Case {
        const char* name;
        Team::TeamChat* chat;
        std::string text, secondText;
        bool withItem;
        uint32_t kind;
        uint64_t edited;
        std::string code;
        const char* status;
    };
    // The rows also fix which status wins. Nothing left beats a later edit, and so does a blocked
    // delivery (text t, kLater, X-BLOCKED-Y gives delivery-failure). The failure code has to match
    // as a whole, since FAILED:SENT2 gives no status, whereas BLOCKED may stand anywhere in the
    // code but needs its capitals.
    const Case cases[] = {
        {"nothing left: deleted even when edited later", pair, "", "", false, 0, kLater, "", "deleted"},
        {"a second text keeps it", pair, "", "x", false, 0, kSent, "", ""},
        {"edited text", pair, "t", "", false, 0, kLater, "", "edited"},
        {"a file message is never edited", pair, "t", "", true, 2, kLater, "", ""},
        {"failed send in an SMS chat", sms, "t", "", false, 0, kSent, "FAILED:SENT", "delivery-failure"},
        {"blocked anywhere in the code", sms, "t", "", false, 0, kLater, "X-BLOCKED-Y", "delivery-failure"},
        {"only the exact failure code", sms, "t", "", false, 0, kSent, "FAILED:SENT2", ""},
        {"case counts", sms, "t", "", false, 0, kSent, "blocked", ""},
        {"not outside SMS chats", pair, "t", "", false, 0, kSent, "FAILED:SENT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = textMessage(c.text);
        m.secondText = c.secondText;
        if (c.withItem) m.addAttachment(item);
        m.contentKind = c.kind;
        m.editTimestamp = c.edited;
        m.deliveryCode = c.code;
        const value v = OM::ChatUtils::toValue(c.chat, &m);
        EXPECT_EQ(v.get_item("status"), value(c.status));
        EXPECT_EQ(v.get_item("mdsCode"), value(c.code));
        EXPECT_EQ(v.get_item("file"), value(c.kind == 2));
        EXPECT_EQ(v.get_item("isSMS"), value(c.chat == sms));
        // The sender is kPeer in every row, so the phone type comes from the chat and not from the
        // sender's uid.
        EXPECT_EQ(v.get_item("sender").get_item("type"), value(c.chat == sms ? "phone" : ""));
    }
}

TEST_F(ChatMessageValueTest, AttachmentsOfAFileMessageCarryTypeStatusAndTheirOwnThumbnail) {
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer));
    struct Item {
        const char* name;
        const char* url;
        uint32_t state;
        const char* type;
        int status;
    };
    // The type is the lower-cased extension of the name, or of the url when the name has none:
    // Photo.JPG gives jpg although its url ends in .bin, noext with file.PDF gives pdf, and noext
    // with a url without a dot gives an empty type. The states 3, 4, 5, 6 and 1 come out as 2, 1,
    // 0, 7 and 0.
    const Item items[] = {
        {"Photo.JPG", "https://s.example/x.bin", 3, "jpg", 2},
        {"noext", "https://s.example/file.PDF", 4, "pdf", 1},
        {"noext", "urn:no-dot", 5, "", 0},
        {"a/b:c.txt", "", 6, "txt", 7},
        {"x.zip", "", 1, "zip", 0},
    };
    auto m = textMessage("");
    m.contentKind = 2;
    for (const Item& i : items) {
        UCC::UI::AttachmentMessage::ItemInfo item;
        item.name = i.name;
        item.publishURI = i.url;
        item.status = i.state;
        item.sid = "sid";
        // The value is 2^32 + 5, and the size key is expected to hold its lower 32 bits, 5.
        item.size = (uint64_t(1) << 32) | 5;
        m.addAttachment(item);
    }
    const value v = OM::ChatUtils::toValue(pair, &m);
    // The text is empty as in the deleted case, but attachments count as content.
    EXPECT_EQ(v.get_item("status"), value(""));
    const value list = v.get_item("attachments");
    ASSERT_EQ(list.length(), std::size(items));
    for (size_t n = 0; n < std::size(items); ++n) {
        SCOPED_TRACE(items[n].name);
        const value a = list.get_item(n);
        EXPECT_EQ(keysOf(a), (std::vector<std::string>{"name", "url", "size", "sid", "path", "progress", "thumbnail",
                                                       "type", "status"}));
        EXPECT_EQ(a.get_item("type"), value(items[n].type));
        EXPECT_EQ(a.get_item("status"), value(items[n].status));
        EXPECT_EQ(a.get_item("size"), value(5));
        EXPECT_EQ(a.get_item("progress"), value(-1));
        EXPECT_TRUE(a.get_item("thumbnail").is_asset());
    }
    // The slash and the colon both turn into underscores, so the name can no longer be read as a
    // path.
    EXPECT_EQ(list.get_item(size_t(3)).get_item("name"), value("a_b_c.txt"));
    // Each item has an object of its own.
    EXPECT_NE(list.get_item(size_t(0)).get_item("thumbnail"), list.get_item(size_t(1)).get_item("thumbnail"));
    // A message that is no file message lists none.
    m.contentKind = 0;
    // The five items are still on m, so it is the content kind that switches the list off.
    EXPECT_TRUE(OM::ChatUtils::toValue(pair, &m).get_item("attachments").is_undefined());
}

}  // namespace chat_message_value_test
