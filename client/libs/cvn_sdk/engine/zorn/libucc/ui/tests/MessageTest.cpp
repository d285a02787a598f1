/*
 * Checks how an AMessage is built from a MessageInfo, be it a received record, a join or leave
 * event or a request composed here, and how reactions and sync change it afterwards. Other tests
 * cover the memory of message bursts, the chat identity, the names of meta types and quotes
 * written to and read from JSON. Time stamps keep the second in the upper 32 bits and a sequence
 * number or local index in the lower ones. Tests that use the main persona call init first, since
 * the user id given there decides who "me" is.
 */
#include "cvn_libucc_ui/UCC/UI/AMessage.h"

#include "UITesting.h"
#include "cvn_common/JSON/Writer.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMetaMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/QuoteMessage.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cvn::testing {
namespace message_test {

using UCC::UI::AMessage;
using UCC::UI::MessageInfo;

constexpr uint64_t kMe = 1001;

// Both time stamps are equal, as for a message never edited. Two records made here also share the
// same stamp, which lets the sync test pass the second one off as the same message.
RefObj::Ptr<UCC::ChatMessage> record(uint64_t sender, uint64_t to, bool toGuest) {
    RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage);
    m->sender = sender;
    m->to = to;
    m->toIsGuest = toGuest;
    m->text = "hello";
    m->timeStamp = (uint64_t(1700000000) << 32) | 2;
    m->modTimeStamp = m->timeStamp;
    return m;
}

// MessageInfo takes a non-const pointer, hence the cast. No chat is set, so the chat id of the
// result is empty.
RefObj::Ptr<AMessage> received(const UCC::ChatMessage& m) {
    MessageInfo info;
    info.type = MessageInfo::Text;
    info.time = m.timeStamp;
    info.message = const_cast<UCC::ChatMessage*>(&m);
    return RefObj::Ptr<AMessage>(new AMessage(info));
}

TEST(MessageTest, ReceivedTextsTakeTheirAddresseeFlags) {
    // The field "to" is read in two ways: with toGuest unset, 77 becomes receiverUid, and with it
    // set, 5 becomes the guest id while receiverUid stays 0. A zero means nobody in particular, so
    // no flag is set.
    struct Case {
        uint64_t to;
        bool toGuest;
        uint32_t flags;
        uint64_t receiverUid, receiverGuestId;
    } cases[] = {
        {0, false, 0, 0, 0},
        {77, false, AMessage::Private, 77, 0},
        {5, true, AMessage::Private | AMessage::ToGuest, 0, 5},
    };
    for (const auto& c : cases) {
        auto m = record(42, c.to, c.toGuest);
        auto message = received(*m);
        EXPECT_EQ(message->flags, c.flags) << c.to;
        EXPECT_EQ(message->receiverUid, c.receiverUid);
        EXPECT_EQ(message->receiverGuestId(), c.receiverGuestId);
        EXPECT_EQ(message->senderUid, 42u);
        EXPECT_EQ(message->ts, m->timeStamp);
        EXPECT_EQ(message->text, "hello");
    }
}

TEST(MessageTest, JoinAndLeaveRecordsNameActorAndMember) {
    MessageInfo join;
    join.type = MessageInfo::Join;
    join.time = 10;
    // Three different numbers, so that a mix-up of the roles shows.
    join.user1 = 1, join.user2 = 2, join.user3 = 3;
    RefObj::Ptr<AMessage> j(new AMessage(join));
    EXPECT_EQ(j->senderUid, 1u);
    EXPECT_EQ(j->receiverUid, 2u);
    EXPECT_EQ(j->replacedUid(), 3u);
    // Same users, other type: a join reads user1 as sender and user2 as receiver, a leave the
    // other way round.
    MessageInfo leave = join;
    leave.type = MessageInfo::Leave;
    RefObj::Ptr<AMessage> l(new AMessage(leave));
    EXPECT_EQ(l->receiverUid, 1u) << "who left";
    EXPECT_EQ(l->senderUid, 2u) << "who removed them";

    LogCapture log;
    MessageInfo odd = join;
    // An unknown type still gives a message that keeps its type number, but the user fields are
    // not read: the sender is 0 although user1 is 1.
    odd.type = 9;
    RefObj::Ptr<AMessage> o(new AMessage(odd));
    EXPECT_EQ(o->type, 9u);
    EXPECT_EQ(o->senderUid, 0u);
    EXPECT_TRUE(log.contains(Log::PNC, "Unsuported message type 9"));
}

TEST(MessageTest, ComposedMessagesArePendingInSendingOrder) {
    UCC::UI::SendMessageRequest request;
    request.text = "to the guest";
    MessageInfo info;
    info.type = MessageInfo::Text;
    info.myUid = kMe;
    info.toGuestId = "4500000123";
    info.toName = "Guest";
    // A request in place of a record is what makes this a composed message: the text comes from
    // the request, and the sender and the Mine flag from myUid.
    info.request = &request;
    RefObj::Ptr<AMessage> first(new AMessage(info));
    EXPECT_EQ(first->flags, AMessage::Mine | AMessage::Private | AMessage::ToGuest);
    // The upper half is the pending mark, not a time, so the message sorts behind those the
    // service has stamped.
    EXPECT_EQ(first->ts >> 32, AMessage::kPendingHigh);
    EXPECT_EQ(first->modTs, first->ts);
    EXPECT_EQ(first->senderUid, kMe);
    EXPECT_EQ(first->text, "to the guest");
    EXPECT_EQ(first->peerName, "Guest");

    // Without a guest id the next message goes to the whole chat and loses both Private and
    // ToGuest.
    info.toGuestId.clear();
    request.addAttachment("/tmp/a.png", 2);
    EXPECT_EQ(request.attachments.at(0).name, "a.png");
    request.waitUpload = true;
    RefObj::Ptr<AMessage> second(new AMessage(info));
    EXPECT_EQ(second->flags, AMessage::Mine);
    // The lower half counts on by one, and bit 31 is added for a message that waits for its
    // uploads: after an index of 5 comes 0x80000006. The counter outlives a single message, so
    // nothing else may be composed between the two.
    EXPECT_EQ(uint32_t(second->ts), (uint32_t(first->ts) + 1) | 0x80000000u) << "files announced by upload notices";
}

// The user's call state is written from version 2 of the record on; from then an absent state is a missed call.
TEST(MessageTest, OnlyAMissedCallCountsAsUnread) {
    // User data that does not parse, such as "{bad", is treated like absent data and leaves a
    // version 2 call unread. A record without a version behaves like version 1, where even
    // "MISSING" stays silent.
    struct Case {
        const char* meta;
        const char* userData;
        bool silent;
    } cases[] = {
        {R"({"type":"TCC","version":2})", R"({"state":"MISSING"})", false},
        {R"({"type":"TCC","version":2})", R"({"state":"JOINED"})", true},
        {R"({"type":"TCC","version":2})", "", false},
        {R"({"type":"TCC","version":2})", "{bad", false},
        {R"({"type":"TCC","version":1})", R"({"state":"MISSING"})", true},
        {R"({"type":"TCC"})", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.meta) + " / " + c.userData);
        auto m = record(42, 0, false);
        m->metaJSON = c.meta;
        m->userData = c.userData;
        auto message = received(*m);
        EXPECT_EQ(message->metaType, UCC::UI::AMetaMessage::TCC);
        EXPECT_EQ((message->flags & AMessage::Silent) != 0, c.silent);
    }
}

TEST(MessageTest, ReactionsAreOnePerUser) {
    auto m = record(42, 0, false);
    auto message = received(*m);
    // The result tells whether the list changed. User 7 is added, repeated without effect, then
    // changes from code 100 to 200 in slot 0, so two entries remain after four calls.
    EXPECT_TRUE(message->setEmoji({7, 100}));
    EXPECT_FALSE(message->setEmoji({7, 100}));
    EXPECT_TRUE(message->setEmoji({8, 100}));
    EXPECT_TRUE(message->setEmoji({7, 200}));
    ASSERT_EQ(message->emojis.size(), 2u);
    EXPECT_EQ(message->emojis[0], (UCC::MsgEmoji{7, 200})) << "replaced in place";
}

TEST(MessageTest, SyncTakesANewerRecordOfTheSameSenderOnly) {
    auto m = record(42, 0, false);
    m->userData = "kept";
    m->reactions = {{7, 1}, {8, 1}};
    auto message = received(*m);

    // A separate object with equal content and equal stamps, so the first sync has nothing to take
    // and must return false.
    auto same = record(42, 0, false);
    same->userData = "kept";
    same->reactions = {{7, 1}, {8, 1}};
    MessageInfo info;
    info.type = MessageInfo::Text;
    info.time = same->timeStamp;
    info.message = same.get();
    EXPECT_FALSE(message->sync(info));

    // Neither time stamp moves and the list keeps its length of two, so the change from 1 to 2
    // shows only when the entries themselves are compared.
    same->reactions = {{7, 1}, {8, 2}};
    same->userData.clear();
    EXPECT_TRUE(message->sync(info)) << "one code changed in a list of the same length";
    EXPECT_EQ(message->emojis[1].code, 2u);
    EXPECT_EQ(message->userData, "kept") << "an empty user data never clears it";

    // Has the same time stamp but another sender. Sync must refuse the whole record, its text
    // included, and log both ids.
    auto other = record(43, 0, false);
    other->text = "forged";
    info.message = other.get();
    LogCapture log;
    EXPECT_FALSE(message->sync(info));
    EXPECT_EQ(message->text, "hello");
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI message modified by different user (43 vs 42)"));
}

TEST(MessageTest, ACopyIsANewObjectWithoutReactionsOrChat) {
    auto m = record(42, 0, false);
    m->reactions = {{7, 1}};
    m->userData = "ud";
    auto message = received(*m);
    // Set by hand because a message made by received has no chat; otherwise the 0 expected of the
    // copy would prove nothing.
    message->chatId.uid = kMe;
    RefObj::Ptr<AMessage> copy(message->clone());
    EXPECT_NE(copy->objectId, message->objectId);
    EXPECT_TRUE(copy->emojis.empty());
    EXPECT_TRUE(copy->userData.empty());
    EXPECT_EQ(copy->chatId.uid, 0u);
    EXPECT_EQ(copy->text, message->text);
    EXPECT_EQ(copy->ts, message->ts);
}

// Messages of a burst share chunks of memory: each keeps its own bytes whatever is freed around it, on this thread
// or another, a larger kind of message among them, and each object is aligned as the heap aligns.
TEST(MessageTest, MessagesOfABurstKeepTheirOwnBytesWhereverTheOthersAreFreed) {
    // Adds 300 bytes to the base object so that blocks of two sizes are allocated in one burst.
    struct Larger final : AMessage {
        explicit Larger(const MessageInfo& info) : AMessage(info) {}
        char tail[300] = {};
    };
    const int before = AMessage::s_objectsCount;
    std::vector<RefObj::Ptr<AMessage>> burst;
    for (int i = 0; i < 400; ++i) {
        MessageInfo info;
        info.type = MessageInfo::Text;
        info.text = "message " + std::to_string(i);
        AMessage* made = i % 7 == 3 ? new Larger(info) : new AMessage(info);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % alignof(std::max_align_t), 0u);
        // A fixed pattern over the whole tail shows whether a neighbour's allocation or release
        // wrote into it.
        if (i % 7 == 3) std::memset(static_cast<Larger*>(made)->tail, 0x5a, sizeof(Larger::tail));
        burst.emplace_back(made);
    }
    // The burst is freed in three parts: even indexes here, then 1, 5, 9 and so on from another
    // thread, while 3, 7, 11 and so on survive to be checked. The thread is joined before the
    // check, so nothing is freed while the survivors are read.
    for (size_t i = 0; i < burst.size(); i += 2) burst[i].reset();
    std::thread([&] {
        for (size_t i = 1; i < burst.size(); i += 4) burst[i].reset();
    }).join();
    for (size_t i = 3; i < burst.size(); i += 4) {
        EXPECT_EQ(burst[i]->text, "message " + std::to_string(i));
        // Survivors of the larger kind do occur, at 3, 31, 59 and every 28th index from there.
        if (auto* larger = dynamic_cast<Larger*>(burst[i].get())) {
            EXPECT_EQ(std::string(larger->tail, sizeof(larger->tail)), std::string(sizeof(Larger::tail), 0x5a));
        }
    }
    burst.clear();
    // Counts the larger kind too, as each of those is also an AMessage.
    EXPECT_EQ(AMessage::s_objectsCount, before);
}

// A message made for a chat carries the chat's identity, whatever its kind; one made without a chat has none.
class MessageOfAChatTest : public UIClientFixture {};

TEST_F(MessageOfAChatTest, TakesItsChatsIdentity) {
    client->init(kMe, "", false);
    const UCC::UserChatID id{UCP::ChatID(kMe, 2002), kMe};
    RefObj::Ptr<UCC::UI::AChatInfo> chatInfo(new UCC::UI::AChatInfo(id, 1));
    RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(chatInfo.get(), client->mainPersona()));
    const auto m = record(42, 0, false);
    // A text is built from a record and a join without one, so both ways through the constructor
    // have to set the chat id.
    for (const uint32_t type : {uint32_t(MessageInfo::Text), uint32_t(MessageInfo::Join)}) {
        SCOPED_TRACE(type);
        MessageInfo info;
        info.chat = chat.get();
        info.type = type;
        info.time = m->timeStamp;
        if (type == MessageInfo::Text) info.message = m.get();
        RefObj::Ptr<AMessage> message(new AMessage(info));
        EXPECT_EQ(message->chatId, id);
        // The same info with only the chat taken away; the id must then equal a default one.
        info.chat = nullptr;
        RefObj::Ptr<AMessage> loose(new AMessage(info));
        EXPECT_EQ(loose->chatId, UCC::UserChatID{});
    }
}

TEST(MessageTest, MetaKindsByTheirExactTypeName) {
    // Names are matched by case, so "Quote" is unknown. An empty meta also gives 0 but is no error
    // and logs nothing, unlike a name or text that cannot be understood.
    struct Case {
        const char* meta;
        uint32_t kind;
        bool logged;
    } cases[] = {
        {"", 0, false},
        {R"({"type":"quote"})", 3, false},
        {R"({"type":"Quote"})", 0, true},
        {R"({"type":"ConfRecording"})", 5, false},
        {"not json", 0, true},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(UCC::UI::AMetaMessage::decodeType(c.meta), c.kind) << c.meta;
        EXPECT_EQ(log.contains(Log::PNC, "UCC::UI unknown meta type"), c.logged) << c.meta;
    }

    std::string first, second;
    {
        // The block ends the writer's life before the string is compared, as the expected text is
        // a closed object.
        JSON::ObjectWriter w(first);
        UCC::UI::AMetaMessage::writeMessageType(2, w);
    }
    {
        JSON::ObjectWriter w(second);
        w.addU64(Utils::EString("version"), 1);
        // Kind 2 is written by its name and kind 7 as a bare number; the type follows whatever
        // members the object already has.
        UCC::UI::AMetaMessage::writeMessageType(7, w);
    }
    EXPECT_EQ(first, R"({"type":"attachment"})");
    EXPECT_EQ(second, R"({"version":1,"type":7})");
}

// A quote of this user's own message names this user as the persona knows it, whatever name the message carries.
class QuoteOfMyOwnMessageTest : public UIClientFixture {};

TEST_F(QuoteOfMyOwnMessageTest, CarriesMyUidAndMyOwnName) {
    client->init(kMe, "", false);
    auto* users = client->mainPersona()->usersList();
    ASSERT_NE(users->me(), nullptr);
    RefObj::Ptr<UCC::UI::AUserInfo> mine(new UCC::UI::AUserInfo(kMe));
    // The quotation marks in the name must come out escaped in the JSON below.
    mine->info.displayName = "Ann \"Me\"";
    users->syncUserInfo(mine.get());
    MessageInfo info;
    info.type = MessageInfo::Join;
    // Second 50 with sequence 7: 50 times 4294967296 plus 7 is the 214748364807 expected in the
    // output.
    info.time = (uint64_t(50) << 32) | 7;
    RefObj::Ptr<AMessage> quoted(new AMessage(info));
    // A join info with no users set does not make an own message, so the flag and the sender are
    // put in by hand.
    quoted->flags = AMessage::Mine;
    quoted->senderUid = kMe;
    quoted->peerName = "not me";
    std::string out;
    UCC::UI::QuoteMessage::serialize(out, quoted.get(), client->mainPersona());
    EXPECT_EQ(out, R"({"type":"quote","sentTS":214748364807,"fromUID":1001,"fromName":"Ann \"Me\""})");
}

// A persona that knows no user of its own (no user id yet) leaves the name out and says so.
TEST_F(QuoteOfMyOwnMessageTest, WithoutAnOwnUserLeavesTheNameOut) {
    // With user id 0 the users list has no entry for "me", which the next line makes sure of.
    client->init(0, "", false);
    ASSERT_EQ(client->mainPersona()->usersList()->me(), nullptr);
    MessageInfo info;
    info.type = MessageInfo::Join;
    info.time = (uint64_t(50) << 32) | 7;
    RefObj::Ptr<AMessage> quoted(new AMessage(info));
    quoted->flags = AMessage::Mine;
    quoted->senderUid = kMe;
    quoted->peerName = "not me";
    LogCapture log;
    std::string out;
    UCC::UI::QuoteMessage::serialize(out, quoted.get(), client->mainPersona());
    // The uid is still written, since 1001 is the message's sender and does not depend on the
    // persona.
    EXPECT_EQ(out, R"({"type":"quote","sentTS":214748364807,"fromUID":1001})");
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI:: self user not found"));
}

// A quote read back for display: the named members of the meta and the quoting message's alternative text; a
// meta that does not parse gives nothing, text included, and is not logged.
TEST(MessageTest, AQuoteIsReadBackFromItsMetaOrNotAtAll) {
    struct Case {
        const char* meta;
        uint64_t sentTS;
        uint64_t fromUID;
        const char* fromGID;
        const char* fromName;
        const char* text;
    };
    // Members not known to the reader, such as the nested "extra", are passed over. In the broken
    // row sentTS is expected to be 0 although a complete "sentTS":5 stands before the break, so a
    // partial result is not kept.
    const Case cases[] = {
        {R"({"type":"quote","sentTS":214748364807,"fromUID":2002,"fromName":"Bo"})", 214748364807u, 2002, "", "Bo",
         "quoted"},
        {R"({"type":"quote","sentTS":5,"fromGID":"g-7","fromName":"Gia","extra":{"a":[1]}})", 5, 0, "g-7", "Gia",
         "quoted"},
        {R"({"type":"quote"})", 0, 0, "", "", "quoted"},
        {R"({"type":"quote","sentTS":5,"fromName":"secret)", 0, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta);
        MessageInfo info;
        // The join is only a carrier that needs no record; the meta and the alternative text are
        // assigned directly.
        info.type = MessageInfo::Join;
        RefObj::Ptr<AMessage> message(new AMessage(info));
        message->meta = c.meta;
        message->altText = "quoted";
        LogCapture log;
        UCC::UI::QuoteMessage quote(message.get());
        // Holds for the broken row as well: the kind does not depend on the meta being readable.
        EXPECT_EQ(quote.metaType, uint32_t(UCC::UI::AMetaMessage::Quote));
        EXPECT_EQ(quote.sentTS, c.sentTS);
        EXPECT_EQ(quote.fromUID, c.fromUID);
        EXPECT_EQ(quote.fromGID, c.fromGID);
        EXPECT_EQ(quote.fromName, c.fromName);
        EXPECT_EQ(quote.text, c.text);
        // The word stands inside the broken meta, so a log line that quoted the meta would be
        // caught here.
        EXPECT_FALSE(log.contains(Log::PNC, "secret"));
        // The failure itself is logged, without the content. An empty expected text marks the one
        // row where parsing fails.
        EXPECT_EQ(log.contains(Log::PNC, "Fail parse message meta"), *c.text == 0);
    }
}

}  // namespace message_test
}  // namespace cvn::testing
