/*
 * Runs a real team client against the fake service of the fixture and checks what its listeners,
 * chat lists and thread do. Reports enter in two ways: as packets sent by the service, which cross
 * the "TEAM" thread and need the main loop pumped before anything is checked, or as direct calls
 * of the client's listener methods, whose effect can be read at once. Listeners write tagged lines
 * into one shared log, so a single comparison covers content, count and order. The last test
 * builds its own loop and thread, because the order in which they end is what it checks.
 */
#include "Teamchat/Client/TeamClient.h"

#include "TeamchatTesting.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

namespace teamchat_testing {
namespace team_client_test {

// Writes what it hears into a log shared by the listeners of a test, with its own tag, and counts what it heard
// off the main thread.
class Recorder : public Team::TeamClientListener {
public:
    // The log is held by reference and must outlive the recorder.
    Recorder(std::string tag, std::vector<std::string>& log) : m_tag(std::move(tag)), m_log(log) {}

    void onTeamChatNewMessage(Team::TeamChat*, UCC::UI::AMessage* m, bool fromHistory) override {
        note("new " + m->text + (fromHistory ? " history" : ""));
    }
    void onTeamClientUnreadChatsChanged(unsigned int count) override { note("unread " + std::to_string(count)); }
    void onUploadProgress(UCC::UI::AttachmentUploader*, unsigned long long bytes) override {
        note("upload " + std::to_string(bytes));
    }
    void onDownloadFinished(UCC::UI::AttachmentDownloader*) override { note("downloaded"); }
    void onTeamClientWillRemove(Team::TeamClient* client) override {
        // Asks for the shared instance during the call itself, so the line shows whether the
        // client can still be found while its listeners are being told. The " null" suffix appears
        // only for a null pointer; a line without it also proves that the client was passed.
        note(std::string("will remove ") + (Team::TeamClientSharedInstance::get() ? "live" : "none") +
             (client ? "" : " null"));
    }
    void note(const std::string& what) {
        // The bool adds 1 for a call off the main thread and 0 otherwise, so a sum of 0 means that
        // no noted call strayed.
        offMain += !cvn::mainloop::isMainThread();
        m_log.push_back(m_tag + ": " + what);
    }

    int offMain = 0;

private:
    std::string m_tag;
    std::vector<std::string>& m_log;
};

// Shares the recorders' log under a fixed tag, which makes its place before or after them visible.
class Loader final : public Team::AttachmentLoaderListener {
public:
    explicit Loader(std::vector<std::string>& log) : m_log(log) {}
    void onUploadProgress(UCC::UI::AttachmentUploader*, unsigned long long bytes) override {
        m_log.push_back("loader: upload " + std::to_string(bytes));
    }
    void onDownloadFinished(UCC::UI::AttachmentDownloader*) override { m_log.push_back("loader: downloaded"); }

private:
    std::vector<std::string>& m_log;
};

class TeamClientTest : public TeamClientFixture {
protected:
    // Listeners hear in ascending address order: a and b of one array keep that order.
    std::vector<std::string> log;
    // Declared after log, since both elements bind a reference to it while they are constructed.
    Recorder pair[2] = {Recorder("a", log), Recorder("b", log)};
};

TEST_F(TeamClientTest, AMessageFromTheServiceReachesEachListenerOnceInOrderOnTheMainThread) {
    client->add(&pair[0]);
    client->add(&pair[1]);
    client->add(&pair[1]);
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    server->send(fromPeer(kPeer, at(100), "hi"));
    // The wait ends as soon as the history holds the message; settle then runs what is still
    // queued on both threads, so that a late or doubled report would be in the log too.
    ASSERT_TRUE(pumpUntil([&] { return chat->messages().history().findMessage(at(100)); }));
    settle();

    std::vector<std::string> heard;
    // Unread reports go into the same log and are left out here; only the message lines are
    // compared.
    for (const auto& line : log)
        if (line.find(": new ") != std::string::npos) heard.push_back(line);
    EXPECT_EQ(heard, (std::vector<std::string>{"a: new hi", "b: new hi"})) << "twice registered, heard once";
    EXPECT_EQ(pair[0].offMain + pair[1].offMain, 0);
    EXPECT_EQ(client->teamChatList()->unreadChatsCount(), 1u) << "a text off screen is unread";

    client->remove(&pair[0]);
    // Removing a listener that is already gone must do no harm, and must leave pair[1] registered,
    // as the next message shows.
    client->remove(&pair[0]);
    log.clear();
    server->send(fromPeer(kPeer, at(101), "again"));
    ASSERT_TRUE(pumpUntil([&] { return chat->messages().history().findMessage(at(101)); }));
    settle();
    EXPECT_EQ(log, (std::vector<std::string>{"b: new again"})) << "the count stays 1: no unread report";
    client->remove(&pair[1]);
}

// Reports the engine's user-interface side makes, straight into the client's listener part.
TEST_F(TeamClientTest, TheSMSFilterAndTheUnreadRecountDecideWhatIsHeard) {
    client->add(&pair[0]);
    Team::TeamChat* sms = privateChat(kPhonePeer);
    Team::TeamChat* plain = privateChat(kPeer);
    ASSERT_NE(sms, nullptr);
    ASSERT_NE(plain, nullptr);
    // Lets reports caused by creating the two chats arrive now, not in the middle of a case.
    settle();
    // A message of the peer put into the chat's history, as the model does before it reports it.
    auto put = [](Team::TeamChat* chat, uint64_t peer, uint64_t ts, uint32_t type) {
        UCC::UI::MessageInfo info;
        info.type = type;
        info.time = ts;
        RefObj::Ptr<UCC::UI::AMessage> m(new Team::TeamChatMessage(info));
        m->senderUid = peer;
        m->text = "t" + std::to_string(type);
        chat->messages().history().putMessage(m.get(), chat->messages().history().last, true);
        // Hands the reference to the caller, which keeps the message alive while its raw pointer
        // is reported.
        return m;
    };
    struct Case {
        const char* name;
        bool sms, smsOn, visible;
        // A text put into the history unreported before: only a recount shows it.
        bool textBefore;
        uint32_t type;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"SMS off: nothing at all", true, false, false, false, 3, {}},
        {"SMS on: counted and heard", true, true, false, false, 3, {"a: unread 1", "a: new t3"}},
        {"on screen: heard, not counted", false, false, true, false, 3, {"a: new t3"}},
        {"a join never recounts", false, false, false, true, 1, {"a: new t1"}},
        {"a call off screen recounts", false, false, false, true, 4, {"a: unread 1", "a: new t4"}},
    };
    // Raised before each use, so times stay distinct and ascending across the cases: the first
    // three take 201, 202 and 203, the join 204 and 205, the call 206 and 207.
    uint32_t second = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.smsOn) {
            client->enableSMS();
        } else {
            client->disableSMS();
        }
        Team::TeamChat* chat = c.sms ? sms : plain;
        chat->setChatVisible(c.visible);
        // The chats outlive a case, so the unread state is brought back to zero first. The log is
        // cleared only after settle, because the reset may itself be reported.
        chat->messages().updateMRS(0);
        client->teamChatList()->updateUnreadChats(nullptr, false);
        settle();
        ASSERT_EQ(client->teamChatList()->unreadChatsCount(), 0u);
        log.clear();
        if (c.textBefore) put(chat, kPeer, at(++second), 3);
        auto m = put(chat, c.sms ? kPhonePeer : kPeer, at(++second), c.type);
        // Called directly on the main thread, so the log is complete on return and needs no
        // settle.
        client->onTeamChatNewMessage(chat, m.get(), false);
        EXPECT_EQ(log, c.heard);
    }
    client->remove(&pair[0]);
}

TEST_F(TeamClientTest, ALoadedHistoryIsRecountedEvenForAChatOnScreen) {
    client->add(&pair[0]);
    Team::TeamChat* chat = privateChat();
    ASSERT_NE(chat, nullptr);
    chat->setChatVisible(true);
    settle();
    UCC::UI::MessageInfo info;
    info.type = 3;
    info.time = at(300);
    RefObj::Ptr<UCC::UI::AMessage> older(new Team::TeamChatMessage(info));
    older->senderUid = kPeer;
    // Put in without a report, so only the recount made for the loaded history can find it. A new
    // text in a visible chat is not counted, yet this one gives "unread 1".
    chat->messages().history().putMessage(older.get(), chat->messages().history().last, true);
    log.clear();
    client->onTeamChatHistoryLoaded(chat, 1, true, true);
    EXPECT_EQ(log, std::vector<std::string>{"a: unread 1"});
    client->remove(&pair[0]);
}

TEST_F(TeamClientTest, AMeetingsChatIsHeldAndCountedByTheConferenceList) {
    Team::ConferenceChatList* conference = client->conferenceChatList();
    ASSERT_NE(conference, nullptr);
    const UCC::UserChatID id{UCP::ChatID(0x3000000000000009ull, 1), kMe};
    // The list is chosen from the id alone: no chat with this id has been placed yet.
    EXPECT_EQ(client->chatsList4(id), conference);
    RefObj::Ptr<UCC::UI::AChatInfo> record(new UCC::UI::AChatInfo(id, 4));
    record->info.members[kMe] = UCC::MRSInfo{};
    record->info.members[kPeer] = UCC::MRSInfo{};
    auto* chat = dynamic_cast<Team::TeamChat*>(conference->syncChatInfo(record.get()));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(client->findByUserChatID(id), chat);
    EXPECT_EQ(chat->messages().historyRequested(), 100u) << "a first placement loads the history";

    UCC::UI::MessageInfo info;
    info.type = 3;
    info.time = at(400);
    RefObj::Ptr<UCC::UI::AMessage> text(new Team::TeamChatMessage(info));
    text->senderUid = kPeer;
    chat->messages().history().putMessage(text.get(), chat->messages().history().last, true);
    // The same entry point serves both lists; the two counts below show that the text is counted
    // in one of them and not in the other.
    client->onTeamChatNewMessage(chat, text.get(), false);
    EXPECT_EQ(conference->unreadChatsCount(), 1u);
    EXPECT_EQ(client->teamChatList()->unreadChatsCount(), 0u);
}

TEST_F(TeamClientTest, TheAttachmentLoaderHearsFirstAndTheClientsGoingIsToldWithGetAnsweringNone) {
    Loader loader(log);
    client->add(&pair[0]);
    // No loader is set yet, so only the recorder hears the 5; the 7 reaches both. A null uploader
    // will do, as the listeners here log just the byte count.
    client->onUploadProgress(nullptr, uint64_t(5));
    client->setAttachmentLoaderListener(&loader);
    client->onUploadProgress(nullptr, uint64_t(7));
    client->onDownloadFinished(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a: upload 5", "loader: upload 7", "a: upload 7", "loader: downloaded",
                                             "a: downloaded"}));

    log.clear();
    EXPECT_EQ(Team::TeamClientSharedInstance::get(), client.get());
    // Released here and not left to TearDown, because the loader is local to this test and the log
    // is read afterwards. TearDown's own call then finds no client and returns.
    releaseClient();
    EXPECT_EQ(log, (std::vector<std::string>{"a: will remove none"}));
    EXPECT_EQ(Team::TeamClientSharedInstance::get(), nullptr);
}

TEST_F(TeamClientTest, ADetachedDispatcherDropsWhatTheTeamThreadPosts) {
    std::atomic<int> ran{0};
    auto postFromTeam = [&] {
        std::promise<void> posted;
        boost::asio::post(thread->ioService(), [&] {
            client->ioPostUICall([&ran] { ++ran; });
            posted.set_value();
        });
        // Waits until the call has been handed over on the "TEAM" thread; one settle round then
        // runs whatever reached the main loop.
        posted.get_future().wait_for(std::chrono::seconds(5));
        settle(1);
    };
    postFromTeam();
    EXPECT_EQ(ran.load(), 1);
    client->setDispatcher(nullptr);
    postFromTeam();
    EXPECT_EQ(ran.load(), 1) << "dropped, neither run nor kept";
    client->setDispatcher(&dispatcher);
    postFromTeam();
    // 2 and not 3: the call posted while detached did not come back with the dispatcher.
    EXPECT_EQ(ran.load(), 2);
}

TEST_F(TeamClientTest, TheTimestampKeepsTheLow24BitsOfTheSequenceUnderTheServiceTime) {
    // Widened before the shift, so that the seconds land in the upper 32 bits.
    const uint64_t server = uint64_t(client->serverUnixTime()) << 32;
    struct Case {
        uint32_t sequence;
        uint64_t low;
    };
    // 0x1234567 loses its top digit and leaves 0x234567; with all bits set, 0xFFFFFF remains and
    // nothing spills into the seconds above.
    for (const Case& c : {Case{0, 0}, Case{0x1234567, 0x234567}, Case{0xFFFFFFFF, 0xFFFFFF}}) {
        SCOPED_TRACE(c.sequence);
        const uint64_t ts = client->getTimestamp(c.sequence);
        EXPECT_EQ(ts & 0xFFFFFFFFull, c.low);
        EXPECT_EQ(ts & ~0xFFFFFFFFull, server);
    }
}

TEST_F(TeamClientTest, TheThreadRunsUnderTheNameItWasMadeWith) {
    // Set after the thread was made: instance() still returns the same thread, and its name must
    // not follow.
    Team::TeamClientThread::setName("OTHER");
    EXPECT_EQ(Team::TeamClientThread::instance(), thread);
    std::promise<std::string> named;
    boost::asio::post(thread->ioService(), [&] {
        // Zeroed, so a failed call would give an empty name and not stray bytes.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named.set_value(name);
    });
    auto result = named.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), "TEAM");
    EXPECT_EQ(thread->name(), "TEAM");
}

// The program's end: the chat thread is released while the main queue still holds, unrun, a post carrying a timer
// of the thread's io context (a client's reconnect timer does). The loop's end drops that post, and so destroys the
// timer, after the release; the context must still be there (ASan reports a use after free otherwise).
TEST(TeamClientThreadTest, APostLeftOnTheMainQueueMayStillHoldATimerOfTheReleasedThread) {
    auto loop = cvn::mainloop::createGLibMainLoop();
    Team::TeamClientThread::setName("TEAM");
    Team::TeamClientThread* thread = Team::TeamClientThread::instance();
    thread->start();
    thread->wait4Run();
    RefObj::Ptr<ASIO::Timer> timer(new ASIO::Timer(thread->ioService()));
    post_to_main_thread([timer] { (void)timer; });
    // The copy captured by the queued post is now the last reference, so the timer lives exactly
    // as long as that post.
    timer = nullptr;
    thread->stop(true);
    Team::TeamClientThread::release();
    Team::TeamClientThread::setName("");
    // Must come after the release: dropping the post here destroys the timer, which still refers
    // to the thread's io context.
    loop.reset();
}

}  // namespace team_client_test
}  // namespace teamchat_testing
