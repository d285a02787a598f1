/*
 * Tests a single team chat: its call reports and the retry after a busy answer, the draft,
 * reactions, read statuses, member search, paging, and the choice of the message that may be
 * edited. Chats come from the client's list, or are made directly where a test has to end the
 * chat's life or needs one without members. A listener turns the chat's reports into text lines,
 * which the tests compare in order. The tests move the clock by hand and then let waiting work
 * run, so the ten-second retry is checked to the millisecond without a real wait.
 */
#include "Teamchat/TeamChat.h"

#include "TeamchatTesting.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace teamchat_testing {
namespace team_chat_test {

constexpr uint64_t kThird = 3003;
const UCP::ChatID kGroup(0x2000000000000001ull, 7);

// "<event> <detail>" for the chat reports a test looks at.
class ChatRecorder final : public Team::TeamClientListener {
public:
    void onTeamChatCallBusy(Team::TeamChat*, UCC::UI::ACallInfo*) override { events.push_back("busy"); }
    void onTeamChatStartCallFail(Team::TeamChat*, UCC::UI::ACallInfo*, unsigned int code,
                                 const std::string& text) override {
        // The quotes make an empty text visible, as in "fail 8388613 ''".
        events.push_back("fail " + std::to_string(code) + " '" + text + "'");
    }
    void onTeamChatCallStarted(Team::TeamChat*, UCC::UI::ACallInfo*, UCC::UI::AChat*) override {
        events.push_back("started");
    }
    void onTeamChatCallRestarted(Team::TeamChat*, UCC::UI::ACallInfo*) override { events.push_back("restarted"); }
    void onTeamChatCallDeclined(Team::TeamChat*, UCC::UI::ACallInfo*) override { events.push_back("declined"); }
    void onTeamChatDraftChanged(Team::TeamChat*) override { events.push_back("draft"); }
    void onTeamChatTitleChanged(Team::TeamChat*) override { events.push_back("title"); }
    void onTeamChatRecentMRSChanged(Team::TeamChat*, UCC::UI::AMember* m) override {
        // The member's uid is part of the line, so a test can see whose status moved ahead.
        events.push_back("recent mrs " + std::to_string(m->user->uid()));
    }
    std::vector<std::string> events;
};

class TeamChatTest : public TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        // Added after the base set-up, so the recorder sees nothing of the client's start.
        client->add(&recorder);
    }
    void TearDown() override {
        // The client must let go of the recorder while both still exist; the base fixture then
        // takes the client down.
        client->remove(&recorder);
        TeamClientFixture::TearDown();
    }
    // A call whose invitation carries the given details.
    static RefObj::Ptr<UCC::UI::TCCCallInfo> call(const std::string& details) {
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
        invite->callId = 9;
        invite->name = "call";
        invite->details = details;
        return RefObj::Ptr<UCC::UI::TCCCallInfo>(new UCC::UI::TCCCallInfo(invite.get()));
    }
    // Moving the clock only makes timers due. settle() lets the work they set off run, so its
    // reports are in before the test looks.
    void advance(uint32_t ms) {
        clock->advance(ms);
        settle();
    }
    Team::TeamChat* groupOfThree() { return listChat(kGroup, 2, {kMe, kPeer, kThird}); }

    ChatRecorder recorder;
};

// The two texts differ in the PIN alone, so it is the PIN that decides between waiting and
// restarting at once.
const char* const kNoPin = R"({"online_id":"o1","access_code":"123"})";
const char* const kFull = R"({"online_id":"o1","access_code":"123","pin":"42"})";

TEST_F(TeamChatTest, ABusyAnswerRestartsAtOnceWithFullDetailsOrFailsAfterTenSeconds) {
    struct Case {
        const char* name;
        const char* details;
        std::vector<std::string> atOnce, after10s;
    };
    // Without the PIN the chat stays busy and gives up when the time is over. With it the restart
    // follows directly, and nothing more is told even after ten seconds.
    const Case cases[] = {
        {"without a PIN", kNoPin, {"busy"}, {"busy", "fail 8388613 ''"}},
        {"with every detail", kFull, {"busy", "restarted"}, {"busy", "restarted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Team::TeamChat* chat = privateChat();
        ASSERT_NE(chat, nullptr);
        auto info = call(c.details);
        chat->assignCallInfo(info.get());
        // Cleared after the call is assigned, so that the lines start with the busy answer.
        recorder.events.clear();
        // The busy code leads to "busy" and not to "fail". The text given here is not kept: the
        // failure told after the wait has an empty one.
        chat->onStartCallFail(info.get(), Team::TeamChat::kBusyCode, "busy now");
        settle();
        EXPECT_EQ(recorder.events, c.atOnce);
        // Stops one millisecond short and then adds the last one, 9999 + 1, so a retry that ends
        // too early and one that ends too late both show.
        advance(Team::TeamChat::kBusyRetryMs - 1);
        EXPECT_EQ(recorder.events, c.atOnce) << "not before 10 s";
        advance(1);
        EXPECT_EQ(recorder.events, c.after10s);
        // Both outcomes must end the busy state, or the next call of the chat would begin in it.
        EXPECT_FALSE(chat->callBusy());
        // Each row asks for the same private chat, so the call is taken off it before the next
        // row.
        chat->assignCallInfo(nullptr);
    }
}

TEST_F(TeamChatTest, ACallStartDuringTheBusyRetryIsARestartAndTheRetryNeverFires) {
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    auto info = call(kNoPin);
    chat->assignCallInfo(info.get());
    chat->onStartCallFail(info.get(), Team::TeamChat::kBusyCode, "");
    ASSERT_TRUE(chat->callBusy());
    // The chat is still busy at this point, which is why the start is told as "restarted" and not
    // as "started".
    chat->onCallStarted(info.get(), chat);
    // Twice the waiting time passes without a "fail" line, so the start has ended the retry and
    // not just delayed it.
    advance(Team::TeamChat::kBusyRetryMs * 2);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"busy", "restarted"}));

    recorder.events.clear();
    // A code other than the busy one is passed on with its number and its text.
    chat->onStartCallFail(info.get(), 5, "refused");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"fail 5 'refused'"})) << "other codes fail at once";
    chat->assignCallInfo(nullptr);
}

// The chat goes while its retry waits: the retry's tick finds no chat.
TEST_F(TeamChatTest, ABusyRetryStopsWithItsChat) {
    // The chat is made directly and not through the list, so that the test's own reference is what
    // keeps it and reset() below ends it.
    RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, 4004), kMe}, 1));
    RefObj::Ptr<Team::TeamChat> chat(
        new Team::TeamChat(client.get(), record.get(), client->mainPersona(), client.get()));
    auto info = call(kNoPin);
    chat->onCallBusy(info.get());
    ASSERT_TRUE(chat->callBusy());
    chat.reset();
    // The whole waiting time passes after the chat has gone. The single "busy" shows that no
    // failure is reported for it and that the tick does not touch it.
    advance(Team::TeamChat::kBusyRetryMs);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"busy"}));
}

TEST_F(TeamChatTest, TheCallIsDeclinedWhenAllOtherMembersDeclined) {
    Team::TeamChat* chat = groupOfThree();
    ASSERT_NE(chat, nullptr);
    struct Step {
        uint64_t uid;
        UCC::UserCallState state;
        bool declined;
    };
    // The user is a member too but has no state here, so only the others count. The third member's
    // JOINED and MISSING are not declines; the call is declined once the last of the two has
    // declined as well.
    const Step steps[] = {
        {kPeer, UCC::DECLINED, false},
        {kThird, UCC::JOINED, false},
        {kThird, UCC::MISSING, false},
        {kThird, UCC::DECLINED, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.uid) + " " + std::to_string(s.state));
        // Cleared on each step, so a report counts for the step that raised it.
        recorder.events.clear();
        chat->onUserCallState(s.uid, s.state);
        EXPECT_EQ(!recorder.events.empty(), s.declined);
    }
    // The end of the call empties the states; otherwise declines from this call would count in the
    // next one. The test passes no call info.
    chat->onCallFinished(nullptr);
    EXPECT_TRUE(chat->userCallStates().empty());
}

TEST_F(TeamChatTest, ADraftChangeIsToldOnlyWhenItsTextOrReplyChanges) {
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    chat->clearDraft();
    EXPECT_TRUE(recorder.events.empty()) << "no draft to clear";
    Team::TeamChat::DraftInfo draft{"hello", 1, "quoted", 77};
    chat->updateDraft(draft);
    ASSERT_NE(chat->draft(), nullptr);
    EXPECT_EQ(chat->draft()->timestamp, client->getTimestamp(0)) << "the service's time, not the caller's";
    struct Case {
        const char* name;
        Team::TeamChat::DraftInfo draft;
        bool told;
    };
    // Each row is compared with the draft the rows before it left, and changes one thing. The
    // first and the last differ from it only in the time, which is not compared, so nothing is
    // told.
    const Case cases[] = {
        {"only the time differs", {"hello", 999, "quoted", 77}, false},
        {"the text", {"hello!", 1, "quoted", 77}, true},
        {"the fragment", {"hello!", 1, "other", 77}, true},
        {"the reply id", {"hello!", 1, "other", 78}, true},
        {"the same again", {"hello!", 5, "other", 78}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.events.clear();
        chat->updateDraft(c.draft);
        EXPECT_EQ(recorder.events.size(), c.told ? 1u : 0u);
    }
    recorder.events.clear();
    // There is a draft to drop this time, so clearing it is told, once.
    chat->clearDraft();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"draft"});
    EXPECT_EQ(chat->draft(), nullptr);
}

TEST_F(TeamChatTest, ReactionsGroupByCodeAndAWithdrawnOneStillCountsAsApplied) {
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    using Map = std::map<uint32_t, std::set<uint64_t>>;
    struct Case {
        const char* name;
        std::vector<UCC::MsgEmoji> emojis;
        Map grouped;
        bool applied;
    };
    // Code 0 stands for a withdrawn reaction: it forms no group, yet the message still counts as
    // one with reactions. The groups are ordered by code, so 0x2764 stands before 0x1F600 although
    // it was given later.
    const Case cases[] = {
        {"none", {}, {}, false},
        {"withdrawn only", {{kPeer, 0}}, {}, true},
        {"grouped, codes ascending",
         {{kPeer, 0x1F600}, {kMe, 0x2764}, {kThird, 0x1F600}, {4004, 0}},
         {{0x2764, {kMe}}, {0x1F600, {kPeer, kThird}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Team::TeamChatMessage message{UCC::UI::MessageInfo{}};
        message.emojis = c.emojis;
        EXPECT_EQ(chat->reactionsForMessage(&message), c.grouped);
        EXPECT_EQ(chat->reactionsApplied(&message), c.applied);
    }
    // No message means no reactions, not an error.
    EXPECT_FALSE(chat->reactionsApplied(nullptr));
}

TEST_F(TeamChatTest, TheMostAdvancedReadStatusOfTheOthersIsKeptAndAnAdvanceIsTold) {
    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{kGroup, kMe}, 2));
    // The user's own status is far ahead in time, 900 against 50, so it would win if it were not
    // left out.
    info->info.members[kMe] = UCC::MRSInfo{at(900), 1};
    info->info.members[kPeer] = UCC::MRSInfo{at(50), 9};
    info->info.members[kThird] = UCC::MRSInfo{at(50), 4};
    auto* chat = dynamic_cast<Team::TeamChat*>(client->teamChatList()->syncChatInfo(info.get()));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->recentMRS(), (UCC::MRSInfo{at(50), 4})) << "equal first words: the smaller second word; not mine";

    UCC::UI::AMember* peer = chat->findMember(kPeer);
    ASSERT_NE(peer, nullptr);
    recorder.events.clear();
    // The status is written to the member first, because onMRSChanged() reads it from there. Time
    // 40 is behind the kept 50, and the smaller second word would matter only if the times were
    // equal.
    peer->mrs = UCC::MRSInfo{at(40), 1};
    chat->onMRSChanged(peer);
    EXPECT_TRUE(recorder.events.empty()) << "behind the kept one";
    // 60 is past the kept 50, so this status replaces it and the report names the member it
    // belongs to.
    peer->mrs = UCC::MRSInfo{at(60), 1};
    chat->onMRSChanged(peer);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"recent mrs 2002"});
    EXPECT_EQ(chat->recentMRS(), peer->mrs);
}

TEST_F(TeamChatTest, FindUsersMatchesMembersByNameOrEMail) {
    Team::TeamChat* chat = groupOfThree();
    ASSERT_NE(chat, nullptr);
    // An ASSERT in a lambda leaves the lambda only. A missing member fails the test, but the lines
    // after the call still run.
    auto name = [&](uint64_t uid, const char* display, const char* email) {
        UCC::UI::AMember* m = chat->findMember(uid);
        ASSERT_NE(m, nullptr);
        m->user->info()->info.displayName = display;
        m->user->info()->info.email = email;
    };
    name(kMe, "Ann Lee", "ann@corp.test");
    name(kPeer, "Bob Stone", "bob@corp.test");
    name(kThird, "Cy Annis", "cy@else.test");
    struct Case {
        const char* text;
        bool caseSensitive, matchEmail;
        std::vector<uint64_t> found;
    };
    // "ann" is in "Ann Lee" and in "Cy Annis". With case kept, "Ann" still finds both, while
    // "annis" finds nobody. "corp" is in two e-mails and in no name, so it needs matchEmail.
    const Case cases[] = {
        {"", false, false, {kMe, kPeer, kThird}},
        {"ann", false, false, {kMe, kThird}},
        {"Ann", true, false, {kMe, kThird}},
        {"annis", true, false, {}},
        {"corp", false, false, {}},
        {"corp", false, true, {kMe, kPeer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<UCC::UI::AUser*> out;
        chat->findUsers(c.text, out, c.caseSensitive, c.matchEmail, false);
        std::vector<uint64_t> uids;
        for (auto* u : out) uids.push_back(u->uid());
        // The order in which members are found is not part of the check. Sorting makes the ids
        // comparable with the rows, which list them in rising order.
        std::sort(uids.begin(), uids.end());
        EXPECT_EQ(uids, c.found);
    }
    // The record has no members. The empty text, which matches every member elsewhere, must then
    // find no one.
    RefObj::Ptr<UCC::UI::AChatInfo> empty(new UCC::UI::AChatInfo(UCC::UserChatID{kGroup, kMe}, 2));
    RefObj::Ptr<Team::TeamChat> alone(
        new Team::TeamChat(client.get(), empty.get(), client->mainPersona(), client.get()));
    std::vector<UCC::UI::AUser*> out;
    alone->findUsers("", out, false, false, true);
    EXPECT_TRUE(out.empty());
}

TEST_F(TeamChatTest, LeavingTheChatDropsTheDraftAndTheEditAndARefusedTitleIsStillTold) {
    Team::TeamChat* chat = groupOfThree();
    ASSERT_NE(chat, nullptr);
    chat->updateDraft(Team::TeamChat::DraftInfo{"unsent", 0, "", 0});
    Team::TeamChatMessage editing{UCC::UI::MessageInfo{}};
    // The message is a local of the test, so the chat must have given up its reference before the
    // test ends; leaving the chat does that below.
    chat->editingMessage = RefObj::Ptr<UCC::UI::AMessage>(&editing, true);
    recorder.events.clear();
    // The peer leaves, not the user, so the draft and the edit have to stay.
    chat->onMemberRemoved(chat->findMember(kPeer));
    EXPECT_TRUE(recorder.events.empty()) << "another member's leaving keeps both";
    EXPECT_EQ(chat->editingMessage.get(), &editing);
    // Now the user's own membership ends. The single line is for the draft; giving up the edit
    // raises none.
    chat->onMemberRemoved(chat->findMember(kMe));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"draft"});
    EXPECT_EQ(chat->draft(), nullptr);
    EXPECT_EQ(chat->editingMessage.get(), nullptr) << "no message waits for the service";

    Team::TeamChat* pair = privateChat();
    ASSERT_NE(pair, nullptr);
    recorder.events.clear();
    // A private chat does not take a title. The report goes out all the same, and a listener that
    // reads the title again finds the old, empty one.
    pair->setTitle("Not for a private chat");
    EXPECT_EQ(recorder.events, std::vector<std::string>{"title"});
    EXPECT_EQ(pair->info()->info.profile.title, "");
}

TEST_F(TeamChatTest, PagingWithoutASearchIsTheChatsOwnHistory) {
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    // Without a search there is nothing newer to page to, since the chat's history already ends
    // with its latest message.
    EXPECT_FALSE(chat->mayHaveRecordsAfter());
    EXPECT_FALSE(chat->hasPendingAfterRequest());
    // Asking for more anyway starts no request, so nothing is left pending that no answer would
    // clear.
    chat->loadRecordsAfter(10);
    EXPECT_FALSE(chat->hasPendingAfterRequest());
    // An id that is not in the history is answered with false, or with null by the search below,
    // and changes nothing.
    EXPECT_FALSE(chat->deleteMessage(at(12345))) << "an id the history lacks";
    EXPECT_FALSE(chat->editMessage(at(12345), "x"));
    EXPECT_EQ(chat->findMessageEx(at(12345)), nullptr);
}

// The newest of the user's own text messages that may still be edited: one with a meta part other than a quote,
// a deleted one, or one with nothing to show is passed over for the older plain one.
TEST_F(TeamChatTest, TheRecentEditableMessageIsTheNewestOwnTextWithNothingButAQuote) {
    struct Case {
        const char* what;
        uint64_t sender;
        uint8_t type;
        const char* text;
        const char* meta;
        uint8_t metaType;
        bool deleted;
        bool editable;
    };
    // The tested message is the newer of two. A quote may stand beside the text or alone, since it
    // is something to show; a message with neither text nor meta part is passed over, and so is
    // one with attachments.
    const Case cases[] = {
        {"own text", kMe, UCC::UI::AMessage::Text, "newer", "", 0, false, true},
        {"someone else's", kPeer, UCC::UI::AMessage::Text, "newer", "", 0, false, false},
        {"own call record", kMe, UCC::UI::AMessage::Call, "newer", "", 0, false, false},
        {"own, deleted", kMe, UCC::UI::AMessage::Text, "newer", "", 0, true, false},
        {"own with a quote", kMe, UCC::UI::AMessage::Text, "newer", R"({"type":"quote"})", 3, false, true},
        {"own quote without text", kMe, UCC::UI::AMessage::Text, "", R"({"type":"quote"})", 3, false, true},
        {"own with attachments", kMe, UCC::UI::AMessage::Text, "newer", R"({"type":"attachment"})", 2, false, false},
        {"own with nothing", kMe, UCC::UI::AMessage::Text, "", "", 0, false, false},
    };
    // Gives each message a later time than the one before. It moves on by two in each row, so
    // kPeer + second is also a new peer, and with it a new chat: 100, then 102, then 104.
    uint32_t second = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A chat of its own per row: the history only grows.
        Team::TeamChat* chat = listChat(UCP::ChatID(kMe, kPeer + second), 1, {kMe, kPeer + second});
        ASSERT_NE(chat, nullptr);
        auto message = [&](uint64_t sender, uint8_t type, const char* text) {
            UCC::UI::MessageInfo info;
            info.type = UCC::UI::MessageInfo::Text;
            RefObj::Ptr<Team::TeamChatMessage> m(new Team::TeamChatMessage(info));
            m->ts = at(second++, 1);
            m->type = type;
            m->senderUid = sender;
            // The flag follows the sender, so the peer's message differs from an own one in both.
            m->flags = sender == kMe ? uint16_t(UCC::UI::AMessage::Mine) : uint16_t(0);
            m->text = text;
            auto& history = chat->messages().history();
            // Put behind the message that is last at the time of the call, so the order of the two
            // calls below makes the tested message the newest.
            history.putMessage(m.get(), history.last, false);
            return m;
        };
        // An own plain text that may be edited in every row. It is the answer whenever the newer
        // one is passed over, so the search has to go on and not stop at the newest.
        auto older = message(kMe, UCC::UI::AMessage::Text, "older");
        auto newer = message(c.sender, c.type, c.text);
        // Set after the message went into the history. That works because the chat looks at the
        // messages only when it is asked, in the last line of the loop.
        newer->meta = std::string(c.meta);
        newer->metaType = c.metaType;
        newer->deleted = c.deleted;
        // Compares pointers, so it must be that very message and not one with the same text.
        EXPECT_EQ(chat->recentEditableMessage(), c.editable ? newer.get() : older.get());
    }
}

}  // namespace team_chat_test
}  // namespace teamchat_testing
