/*
 * Checks the functions that turn ids into text and back, and those that find a name to show for
 * chats, members and message senders. The id tests need no client and pass in texts directly, up
 * to the limit of 64 bits. The name tests build chats on the client fixture, write names into the
 * members' records and have each chat work its name out again. Names may also come from lookup
 * functions that stay set until they are reset, which the fixture does after every test. A derived
 * fixture repeats such cases with a German catalogue.
 */
#include "Teamchat/Chats/ChatUtils.h"

#include "I18n/II18nController.h"
#include "TeamchatTesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_testing/LogCapture.h"

#include <filesystem>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace teamchat_testing {
namespace chat_utils_test {

using namespace Team::ChatUtils;

TEST(ChatIdTextsTest, NumericIds) {
    // Padded to 20 digits, the length of the largest 64-bit number, so these texts sort in the
    // order of the numbers. UID_2_STR below does not pad.
    EXPECT_EQ(ID2STR(0), "00000000000000000000");
    EXPECT_EQ(ID2STR(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(ID2STR(42), "00000000000000000042");
    EXPECT_EQ(UID_2_STR(0), "0");
    EXPECT_EQ(UID_2_STR(1234567), "1234567");

    struct Case {
        const char* text;
        uint64_t id;
        bool logged;
    };
    // One sign is accepted, and "-1" wraps round to the largest value. One more than that value
    // does not fit and gives 0, as do blanks on either side, a lone sign and two signs. The empty
    // text also gives 0 but is not logged.
    const Case cases[] = {
        {"", 0, false},
        {"abc", 0, true},
        {"+42", 42, false},
        {"-1", 18446744073709551615ull, false},
        {"18446744073709551615", 18446744073709551615ull, false},
        {"18446744073709551616", 0, true},
        {" 42", 0, true},
        {"42 ", 0, true},
        {"-", 0, true},
        {"+-1", 0, true},
        {"007", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A capture of its own for each row, so that an entry from an earlier row cannot count for
        // this one.
        cvn::testing::LogCapture log;
        EXPECT_EQ(STR2ID(c.text), c.id);
        EXPECT_EQ(STR_2_UID(c.text), c.id);
        // 0 is a valid id and also the answer to a bad text; the log entry is what tells the two
        // apart.
        EXPECT_EQ(log.contains(Log::FLT, std::string("Invalid ID: ") + c.text), c.logged);
    }
}

TEST(ChatIdTextsTest, ChatIdsAndTheirKind) {
    EXPECT_EQ(CID_2_STR(UCP::ChatID()), "");
    EXPECT_TRUE(STR_2_CID("").isUnknown());
    // Bytes 0x00 to 0x0f in their stored order.
    const UCP::ChatID counting(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
    // Each word is written low byte first: 0x0706050403020100 gives "0001020304050607".
    EXPECT_EQ(CID_2_STR(counting), "000102030405060708090a0b0c0d0e0f");
    // Capital hex digits are read as well, though writing gives small ones.
    EXPECT_EQ(STR_2_CID("000102030405060708090A0B0C0D0E0F"), counting);
    EXPECT_EQ(STR_2_CID(CID_2_STR(counting)), counting);
    // An id is exactly 32 hex digits. One fewer or one more gives the unknown id, not a padded or
    // shortened one.
    EXPECT_TRUE(STR_2_CID(std::string(31, '1')).isUnknown());
    EXPECT_TRUE(STR_2_CID(std::string(33, '1')).isUnknown());

    // The top four bits of the first word decide, and 3 means a conference; the 5 in the low bits
    // has no effect. A private chat's id is made of the two user ids and is no conference either.
    EXPECT_TRUE(isConferenceChatId(UCP::ChatID(0x3000000000000005ull, 1)));
    EXPECT_FALSE(isConferenceChatId(UCP::ChatID(0x2000000000000005ull, 1)));
    EXPECT_FALSE(isConferenceChatId(UCP::ChatID(kMe, kPeer)));
    // Byte 7 of the stored id carries the same four bits.
    const UCP::ChatID conference(0x3000000000000005ull, 1);
    // Byte 7 starts at index 14, with two digits to a byte. Low byte first, it is the top byte of
    // the first word, here 0x30, so its first digit is the "3".
    EXPECT_EQ(CID_2_STR(conference).substr(14, 1), "3");
}

constexpr uint64_t kA = 3001, kB = 3002, kC = 3003, kD = 3004;

class ChatNamesTest : public TeamClientFixture {
protected:
    void TearDown() override {
        // The sources may hold references to a test's locals, as the one filling asked does. They
        // go before the client is taken down, so that nothing done while it closes can call them.
        resetNameSources();
        TeamClientFixture::TearDown();
    }
    // A room of the given members (kMe first) with names by uid; "" leaves a member unnamed.
    Team::TeamChat* room(uint64_t n, const std::vector<uint64_t>& others, const std::string& title = "") {
        std::vector<uint64_t> members{kMe};
        members.insert(members.end(), others.begin(), others.end());
        Team::TeamChat* chat = listChat(UCP::ChatID(0x2000000000000000ull, n), 2, members);
        // Null goes back to the test, which asserts on it before it reads a name.
        if (!chat) return nullptr;
        // Goes through the members the chat really has. The map's operator[] makes an empty name
        // for a uid it lacks, such as 4040, and that is the unnamed member of the cases.
        for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next)
            m->user->info()->info.displayName = names[m->user->uid()];
        if (!title.empty()) chat->info()->info.profile.title = title;
        // The names and the title were written straight into the records, so the chat has to be
        // told before name() follows them.
        chat->onTitleChanged();
        return chat;
    }
    std::map<uint64_t, std::string> names{{kMe, "Me"}, {kA, "A"}, {kB, "B"}, {kC, "C"}, {kD, "D"}};
};

TEST_F(ChatNamesTest, GroupChatsAreNamedByTitleOrByTheirFirstThreeOtherMembers) {
    struct Case {
        const char* name;
        std::vector<uint64_t> others;
        std::string title;
        std::string main, additional;
    };
    // The number of participants includes the user, who is not named. Of five members three are
    // named, and "2 more" is the fourth other member plus the user. A title replaces the main part
    // and leaves the additional one as it is.
    const Case cases[] = {
        {"five", {kA, kB, kC, kD}, "", "A, B, C, and 2 more", "5 participants"},
        {"two", {kA}, "", "A", "2 participants"},
        {"only me", {}, "", "Noname", "1 participant"},
        {"titled", {}, "Plans", "Plans", "1 participant"},
        {"an unnamed member", {kA, 4040}, "", "A, Noname", "3 participants"},
    };
    uint64_t n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // n goes up with each row, so every row gets a new chat and not an earlier one with other
        // members.
        Team::TeamChat* chat = room(n++, c.others, c.title);
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->name().main, c.main);
        EXPECT_EQ(chat->name().additional, c.additional);
    }
}

TEST_F(ChatNamesTest, PrivateSMSAndConferenceChats) {
    Team::TeamChat* unknown = privateChat(kA);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->name().main, "") << "a user missing from the users list: no fallback name";

    Team::TeamChat* sms = privateChat(kPhonePeer);
    ASSERT_NE(sms, nullptr);
    // How the number is written is left open. What counts is that it is the main name now and
    // moves to the additional part once a contact's name is known.
    const std::string number = sms->name().main;
    EXPECT_NE(number, "");
    EXPECT_EQ(sms->name().additional, "");
    NameSources contacts;
    contacts.phoneContactName = [](const std::string& n) {
        // Looks for the digits anywhere in the number, so a prefix in front of them does not
        // matter.
        return n.find("5551234567") != std::string::npos ? std::string("Dentist") : std::string();
    };
    setNameSources(contacts);
    // Makes the chat work its name out again, now with the contact source in place.
    sms->onTitleChanged();
    EXPECT_EQ(sms->name().main, "Dentist");
    EXPECT_EQ(sms->name().additional, number);
    UCC::UI::MessageInfo info;
    info.type = 3;
    Team::TeamChatMessage own{info};
    own.senderUid = kMe;
    own.flags |= UCC::UI::AMessage::Mine;
    EXPECT_EQ(senderName(&own, sms), "Dentist") << "every message of an SMS chat, the user's own too";

    RefObj::Ptr<UCC::UI::AChatInfo> record(
        new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x3000000000000001ull, 5), kMe}, 4));
    RefObj::Ptr<Team::TeamChat> meeting(
        new Team::TeamChat(client.get(), record.get(), client->mainPersona(), client.get()));
    // With no conference source set, a conference chat falls back to a fixed name.
    EXPECT_EQ(chatName(meeting.get()).main, "Chat");
    NameSources inMeeting;
    // Returning true says that there is a conference, and the text written to url is what the chat
    // name then shows as the meeting's id.
    inMeeting.conference = [](std::string& url) {
        url = "123456789";
        return true;
    };
    setNameSources(inMeeting);
    EXPECT_EQ(chatName(meeting.get()).main, "Meeting ID: 123456789");
}

TEST_F(ChatNamesTest, MembersGuestsAndSendersTakeTheFirstNameFound) {
    Team::TeamChat* chat = room(20, {kA, kB});
    ASSERT_NE(chat, nullptr);
    // Keeps every session id that is looked up. A refused id and an unknown one both give an empty
    // name, so the result alone could not tell them apart.
    std::vector<std::string> asked;
    NameSources meeting;
    // Each source knows a single id, so a name in the results shows which source it came from.
    meeting.attendeeName = [&](uint64_t uid) { return uid == kB ? std::string("B in the meeting") : ""; };
    meeting.sessionAttendeeName = [&](uint64_t session) {
        asked.push_back(std::to_string(session));
        return session == 77 ? std::string("Guest 77") : "";
    };
    meeting.ownName = [](const std::string& uid) { return uid == "9999" ? std::string("My Profile") : ""; };
    setNameSources(meeting);
    struct Case {
        uint64_t uid;
        std::string name;
    };
    // kB is "B" in the chat, but the meeting's name comes first. The meeting does not know kA, so
    // the member's name is used. 9999 is no member and is found through the own name; nobody knows
    // 5555, and 0 is no user.
    for (const Case& c :
         {Case{0, ""}, Case{kA, "A"}, Case{kB, "B in the meeting"}, Case{9999, "My Profile"}, Case{5555, ""}}) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(memberName(c.uid, chat), c.name);
    }
    EXPECT_EQ(guestName("77", chat), "Guest 77");
    EXPECT_EQ(guestName("", chat), "");
    EXPECT_EQ(guestName("0", chat), "");
    EXPECT_EQ(guestName("x12", chat), "");
    EXPECT_EQ(asked, std::vector<std::string>{"77"}) << "ids of 0 or without digits are not looked up";

    UCC::UI::MessageInfo info;
    info.type = 3;
    Team::TeamChatMessage message{info};
    // Nobody has a name for 5555, so the one carried in the message is used. For kA below, the
    // member's name goes before the carried one.
    message.senderUid = 5555;
    message.peerName = "carried";
    EXPECT_EQ(senderName(&message, chat), "carried");
    message.senderUid = kA;
    EXPECT_EQ(senderName(&message, chat), "A");
    // From here on the guest id decides the sender's name, although senderUid is still kA.
    message.flags |= UCC::UI::AMessage::FromGuest;
    message.peerGuestId = "77";
    EXPECT_EQ(senderName(&message, chat), "Guest 77");
    // The receiver is looked up by its own uid in the same order as a member, and the guest flag
    // of the sender does not affect it.
    message.receiverUid = kB;
    EXPECT_EQ(receiverName(&message, chat), "B in the meeting");
    // Without a message there is no sender to name, and the answer is an empty text.
    EXPECT_EQ(senderName(nullptr, chat), "");
    EXPECT_EQ(quoteSenderName(nullptr, chat), "");
}

// The names of chats with the small German test catalogue installed.
class ChatNamesTranslatedTest : public ChatNamesTest {
protected:
    // The language is set before the team client's threads start and reset after they end: setting it resets the
    // C library's time zone, which the logging threads read.
    void SetUp() override {
        I18n::I18nEnvironment env;
        env.resourcesDir = [] { return std::filesystem::path(CVN_TEAMCHAT_TEST_RESOURCES); };
        language = I18n::makeI18nController(env);
        language->setLanguage("de", false);
        ChatNamesTest::SetUp();
    }
    void TearDown() override {
        ChatNamesTest::TearDown();
        // The global locale belongs to the whole process. Putting the classic one back keeps the
        // German texts out of tests that run later.
        std::locale::global(std::locale::classic());
        language.reset();
    }
    std::shared_ptr<I18n::II18nController> language;
};

TEST_F(ChatNamesTranslatedTest, NamesComeThroughTheCatalogue) {
    struct Case {
        const char* name;
        std::vector<uint64_t> others;
        std::string title;
        std::string main, additional;
    };
    // The form of the word follows the number: one "Teilnehmer", several "Teilnehmende". In the
    // row with four members, three are named and the 1 left over is the user. A title is shown as
    // it is, without translation.
    const Case cases[] = {
        // The translation puts its arguments in the other order.
        {"five", {kA, kB, kC, kD}, "", "2 weitere neben A, B, C", "5 Teilnehmende"},
        {"four", {kA, kB, kC}, "", "1 weitere neben A, B, C", "4 Teilnehmende"},
        {"two", {kA}, "", "A", "2 Teilnehmende"},
        {"only me", {}, "", "Namenlos", "1 Teilnehmer"},
        {"an unnamed member", {kA, 4040}, "", "A, Namenlos", "3 Teilnehmende"},
        {"titled", {kA}, "Plans", "Plans", "2 Teilnehmende"},
    };
    uint64_t n = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Team::TeamChat* chat = room(n++, c.others, c.title);
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->name().main, c.main);
        EXPECT_EQ(chat->name().additional, c.additional);
    }

    RefObj::Ptr<UCC::UI::AChatInfo> record(
        new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x3000000000000001ull, 6), kMe}, 4));
    RefObj::Ptr<Team::TeamChat> meeting(
        new Team::TeamChat(client.get(), record.get(), client->mainPersona(), client.get()));
    // The fixed name of a conference chat goes through the catalogue too, and so does the text
    // around the meeting's id below.
    EXPECT_EQ(chatName(meeting.get()).main, "Unterhaltung");
    NameSources inMeeting;
    inMeeting.conference = [](std::string& url) {
        url = "123456789";
        return true;
    };
    setNameSources(inMeeting);
    EXPECT_EQ(chatName(meeting.get()).main, "Meeting-Nr. 123456789");
}

TEST(ChatSearchContentTypeTest, WordsAndNumbersBothWays) {
    using Type = UCC::UI::ASearchRequest::SearchContentType;
    struct Pair {
        const char* word;
        int number;
    };
    for (const Pair& p : {Pair{"any", 0}, Pair{"message", 1}, Pair{"file", 2}, Pair{"url", 3}}) {
        SCOPED_TRACE(p.word);
        // The second argument is what comes back for a word that is not known. With -1 it differs
        // from all four numbers, so the result must come from the word.
        EXPECT_EQ(getChatSearchContentType(p.word, -1), p.number);
        EXPECT_EQ(getChatSearchContentType(Type(p.number)), p.word);
    }
    // A word has to match exactly: a capital, a plural or a blank in front makes it unknown.
    for (const char* word : {"File", "files", "", " url", "MESSAGE"}) {
        SCOPED_TRACE(word);
        // Asked with 0 and then with -1, which shows that the caller's own value comes back and
        // not a fixed one.
        EXPECT_EQ(getChatSearchContentType(word, 0), 0);
        EXPECT_EQ(getChatSearchContentType(word, -1), -1);
    }
    // This direction takes no fallback, so numbers outside 0 to 3 become "any".
    for (int number : {-1, 4, 1000}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(getChatSearchContentType(Type(number)), "any");
    }
}

}  // namespace chat_utils_test
}  // namespace teamchat_testing
