/*
 * Runs real clients against a FakeSoftphoneService and checks how their call, voice-mail,
 * recording and chat lists follow what the service sends. Helper functions build the service's
 * elements, and the client's factory methods supply a history and a chat list that write their
 * notifications down as text. A test acts through a list or sends a frame, lets ui run the
 * interface-thread work until the expected number of lines is there, then compares the lines and
 * the requests the service received. Lists change when the service's elements arrive, so a check
 * made without that wait would see the old state.
 */
#include "SpcTesting.h"
#include "cvn_radivo/SPC/Chats.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace spc_lists_test {

using cvn::testing::FakeSoftphoneService;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// Only id, mtime and the new flag vary, the fields that decide place and change events; the rest
// is filler that the tests don't check.
std::string historyItem(uint64_t id, uint64_t mtime, bool isNew) {
    return FakeSoftphoneService::element("history-item", {{"id", std::to_string(id)},
                                                          {"mtime", std::to_string(mtime)},
                                                          {"new", isNew ? "yes" : "no"},
                                                          {"dir", "in"},
                                                          {"status", "4"},
                                                          {"local", "1001"},
                                                          {"remote", "2002"},
                                                          {"remoteName", "Bob"},
                                                          {"destination", ""},
                                                          {"startTime", "1"},
                                                          {"answerMS", "2"},
                                                          {"stopMS", "3"}});
}

std::string voiceMail(const std::string& id, uint32_t callTime, bool isNew, const std::string& transcript = "none") {
    return FakeSoftphoneService::element("voice-mail", {{"id", id},
                                                        {"callTime", std::to_string(callTime)},
                                                        {"duration", "20"},
                                                        {"new", isNew ? "yes" : "no"},
                                                        {"url", "https://vm.test/" + id},
                                                        {"callId", "1"},
                                                        {"caller", "2002"},
                                                        {"callerName", "Bob"},
                                                        {"transcriptStatus", transcript}});
}

std::string recording(const std::string& id, uint32_t startTime) {
    return FakeSoftphoneService::element("recording", {{"id", id},
                                                       {"url", "https://rec.test/" + id},
                                                       {"callId", "1"},
                                                       {"remote", "2002"},
                                                       {"remoteName", "Bob"},
                                                       {"startTime", std::to_string(startTime)},
                                                       {"duration", "20"}});
}

// The defaults give an ordinary incoming message. Tests pass status 5 or 6 to have one removed,
// and an empty text with an empty local to get an element that makes no message.
std::string sms(const std::string& id, const std::string& remote, uint32_t time, int status = 2,
                const std::string& text = "hi", const std::string& local = "1001") {
    return FakeSoftphoneService::element("sms", {{"id", id},
                                                 {"local", local},
                                                 {"remote", remote},
                                                 {"dir", "in"},
                                                 {"status", std::to_string(status)},
                                                 {"startTime", std::to_string(time)},
                                                 {"stopTime", "0"},
                                                 {"text", text}});
}

// Every notification of the lists as one line: "<what> <id> <index>".
class RecordingHistory : public SPC::AHistory {
public:
    using AHistory::AHistory;
    // The suffix tells entries of the first page, which come without it, from those that arrive
    // once the call history has been loaded.
    void onItemAdded(SPC::AHistoryItem* item, unsigned index, bool loaded) override {
        log("call+ " + std::to_string(item->record.id) + " " + std::to_string(index) + (loaded ? " loaded" : ""));
    }
    void onItemChanged(SPC::AHistoryItem* item, unsigned index) override {
        // The suffix shows the flag after the change, so "call~ 1 0" means the call has become old
        // and "call~ 2 3 new" that it has become new again.
        log("call~ " + std::to_string(item->record.id) + " " + std::to_string(index) +
            (item->record.isNew ? " new" : ""));
    }
    void onItemRemoved(SPC::AHistoryItem* item, unsigned index) override {
        log("call- " + std::to_string(item->record.id) + " " + std::to_string(index));
    }
    void onItemsLoaded(unsigned count) override { log("calls " + std::to_string(count)); }
    void onVoiceMailAdded(SPC::AVoiceMail* item, unsigned index, bool) override {
        log("vm+ " + item->record.id + " " + std::to_string(index));
    }
    void onVoiceMailChanged(SPC::AVoiceMail* item, unsigned index) override {
        // The transcript status is logged because it can change while the new flag stays the same,
        // as when v2 goes from none to done.
        log("vm~ " + item->record.id + " " + std::to_string(index) + " " + item->record.transcriptStatus);
    }
    void onVoiceMailRemoved(SPC::AVoiceMail* item, unsigned index) override {
        log("vm- " + item->record.id + " " + std::to_string(index));
    }
    void onRecordingAdded(SPC::ARecording* item, unsigned index, bool) override {
        log("rec+ " + item->record.id + " " + std::to_string(index));
    }
    void onRecordingRemoved(SPC::ARecording* item, unsigned index) override {
        log("rec- " + item->record.id + " " + std::to_string(index));
    }
    void log(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Chat lines carry the chat's number and, for messages, the message id, but no index; the order of
// messages is checked through messageIds() instead.
class RecordingChats : public SPC::AChatList {
public:
    using AChatList::AChatList;
    void onNewChatAdded(SPC::AChat* chat) override { lines.push_back("chat+ " + chat->number()); }
    void onChatUpdated(SPC::AChat* chat) override { lines.push_back("chat~ " + chat->number()); }
    void onChatRemoved(SPC::AChat* chat) override { lines.push_back("chat- " + chat->number()); }
    void onRecentLoaded(unsigned count) override { lines.push_back("recent " + std::to_string(count)); }
    void onNewChatMessage(SPC::AChat* chat, SPC::AChat::Message* m) override {
        lines.push_back("sms+ " + chat->number() + " " + m->record.id);
    }
    void onChatMessageUpdated(SPC::AChat* chat, SPC::AChat::Message* m) override {
        lines.push_back("sms~ " + chat->number() + " " + m->record.id);
    }
    void onChatMessageRemoved(SPC::AChat* chat, SPC::AChat::Message* m) override {
        lines.push_back("sms- " + chat->number() + " " + m->record.id);
    }
    std::vector<std::string> lines;
};

class ListsClient : public spc_testing::RecordingClient {
public:
    // init() runs here and not in the base constructor, where virtual calls would not reach the
    // create methods below. By now the two pointers have also had their null initial values, which
    // would otherwise overwrite what init() stores in them.
    ListsClient(boost::asio::io_context& io, spc_testing::UiQueue& ui) : RecordingClient(io, ui, false) { init(); }
    // Keeps a second pointer of the derived type, so that tests can read the recorded lines
    // without a cast.
    SPC::AHistory* createHistory(SPC::NetClient* client) override { return history = new RecordingHistory(client); }
    SPC::AChatList* createChatList(SPC::NetClient* client) override { return chats = new RecordingChats(client); }
    RecordingHistory* history = nullptr;
    RecordingChats* chats = nullptr;
};

class SpcListsTest : public spc_testing::SpcFixture {
protected:
    ListsClient& connected(FakeSoftphoneService& service) {
        clients.push_back(std::make_unique<ListsClient>(io(), ui));
        auto& client = static_cast<ListsClient&>(*clients.back());
        client.connect(info(service.url(), "1001"), true);
        // EXPECT and not ASSERT: ASSERT returns without a value on failure, which a function
        // returning a reference can't do.
        EXPECT_TRUE(reach(client, SPC::Ready));
        return client;
    }
    template <class T>
    std::vector<std::string> ids(const SPC::EntryList<T>& list) {
        std::vector<std::string> out;
        for (const T* e = list.first; e; e = static_cast<const T*>(e->next)) {
            // Call ids are numbers and the others strings, and to_string takes no string, so the
            // branch must be chosen at compile time. decltype of the plain member access gives the
            // declared type, without the const of e.
            if constexpr (std::is_same_v<decltype(e->record.id), uint64_t>)
                out.push_back(std::to_string(e->record.id));
            else
                out.push_back(e->record.id);
        }
        return out;
    }
    static std::vector<std::string> messageIds(const SPC::AChat* chat) {
        std::vector<std::string> out;
        // Goes from the oldest message to the newest, the reverse of the call list.
        for (auto* m = chat->firstMessage(); m; m = m->next)
            out.push_back(m->record.id + "@" + std::to_string(m->record.startTime));
        return out;
    }
};

TEST_F(SpcListsTest, HistoryPagesMergeNewestFirstAndLoseWhatTheServiceForgot) {
    FakeSoftphoneService service;
    service.setHistory(
        {historyItem(1, 300, true), historyItem(2, 100, false), historyItem(3, 200, true), historyItem(4, 200, false)});
    service.setVoiceMails({voiceMail("v1", 10, true), voiceMail("v2", 30, false)});
    service.setRecordings({recording("r1", 5), recording("r2", 7)});
    ListsClient& client = connected(service);
    RecordingHistory& h = *client.history;
    // The three lists load separately, so all three flags must be up before anything is compared.
    ASSERT_TRUE(ui.runUntil([&] { return h.callsLoaded() && h.voiceMailsLoaded() && h.recordingsLoaded(); }));
    EXPECT_EQ(service.received("history-load").at(0), "<history-load from=\"0\" limit=\"50\"/>");
    EXPECT_EQ(ids(h.calls()), (std::vector<std::string>{"1", "3", "4", "2"}));  // an equal mtime goes after
    EXPECT_EQ(ids(h.voiceMails()), (std::vector<std::string>{"v2", "v1"}));
    EXPECT_EQ(ids(h.recordings()), (std::vector<std::string>{"r2", "r1"}));
    // The voice-mail and recording pages are asked for first; the call history once the client is ready.
    EXPECT_EQ(h.lines, (std::vector<std::string>{"vm+ v1 0", "vm+ v2 0", "rec+ r1 0", "rec+ r2 0", "call+ 1 0",
                                                 "call+ 2 1", "call+ 3 1", "call+ 4 2", "calls 4"}));

    // Marking all as seen goes in one frame; the entries change only when the service's echoes arrive.
    h.lines.clear();
    h.markOldAllCalls();
    // Only calls 1 and 3 are new, so two echoes are expected; 4 and 2 give none.
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == 2; }));
    EXPECT_EQ(h.lines, (std::vector<std::string>{"call~ 1 0", "call~ 3 1"}));
    EXPECT_EQ(service.frames().back(), "<chi-mark-old callId=\"1\"/><chi-mark-old callId=\"3\"/>");
    h.lines.clear();
    h.markOldAllCalls();  // nothing new: nothing sent
    h.deleteCall(4);
    h.markVMAll();
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == 2; }));
    EXPECT_EQ(h.lines, (std::vector<std::string>{"call- 4 2", "vm~ v1 1 none"}));
    // Still the two from the first round. The requests made after the second markOldAllCalls()
    // have been answered by now, so another mark would have had time to show.
    EXPECT_EQ(service.received("chi-mark-old").size(), 2u);

    // A record already listed further down updates that entry; a second page drops what it no longer lists.
    h.lines.clear();
    // The list is 1, 3, 2 at this point. Call 9 goes to the front, which puts the known call 2 at
    // index 3, where it turns new. The end of the page then drops 1 and 3, both from index 1.
    service.setHistory({historyItem(9, 500, true), historyItem(2, 100, true)});
    service.setVoiceMails({voiceMail("v2", 30, false, "done")});
    h.loadCalls(50);
    h.loadVoiceMails(50);
    // Seven lines: four entry events and the count for the calls, two events for the voice mails.
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == 7; }));
    EXPECT_EQ(h.lines, (std::vector<std::string>{"call+ 9 0 loaded", "call~ 2 3 new", "call- 1 1", "call- 3 1",
                                                 "calls 2", "vm~ v2 0 done", "vm- v1 1"}));
    EXPECT_EQ(ids(h.calls()), (std::vector<std::string>{"9", "2"}));

    // Clearing removes what is as old as the newest entry or older.
    h.lines.clear();
    h.deleteAllCalls();
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == 2; }));
    // The time sent is that of the newest entry, call 9 at 500, so the clear covers the whole
    // list.
    EXPECT_EQ(service.received("chi-clear").at(0), "<chi-clear mtime=\"500\"/>");
    EXPECT_EQ(h.calls().first, nullptr);
    cvn::testing::LogCapture log;
    // With no newest entry there is no time to send; the call ends in a log line.
    h.deleteAllCalls();
    EXPECT_TRUE(log.contains(Log::FLT, "SPC::AHistory::deleteAllCalls - call history is empty"));
}

TEST_F(SpcListsTest, CallHistoryLoadsOneAtATime) {
    FakeSoftphoneService service;
    // Returning true keeps the service from answering history-load itself, so the request stays
    // pending until the test sends the end of the page by hand.
    service.setCommandHook([](const FakeSoftphoneService::Command& c) { return c.name == "history-load"; });
    clients.push_back(std::make_unique<ListsClient>(io(), ui));
    auto& client = static_cast<ListsClient&>(*clients.back());
    RecordingHistory& h = *client.history;
    h.loadCalls(20);  // before the connection: kept for the ready client, the larger page wins
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    ASSERT_TRUE(ui.runUntil([&] { return service.received("history-load").size() == 1; }));
    // Takes the load requests out of the journal in their order of arrival, across all three
    // kinds; received() gives one kind at a time and could not show that order.
    const auto loads = [&] {
        std::vector<std::string> out;
        for (const auto& c : service.journal())
            if (c.name.find("load") != std::string::npos) out.push_back(c.text);
        return out;
    };
    EXPECT_EQ(loads(), (std::vector<std::string>{"<vmail-load limit=\"50\"/>", "<rec-load limit=\"50\"/>",
                                                 "<history-load from=\"0\" limit=\"50\"/>"}));
    cvn::testing::LogCapture log;
    // Refused while the first request is unanswered: it is logged and not kept for later, as the
    // second request below has limit 10, not 50.
    h.loadCalls(50);
    EXPECT_TRUE(log.contains(Log::PNC, "SPC:: try call History::loadCalls with pending request"));
    // The end of an empty page. It is what marks the history as loaded and lets the next
    // loadCalls() through.
    service.send(FakeSoftphoneService::element("history-load-status", {{"count", "0"}, {"lastMTime", "0"}}));
    ASSERT_TRUE(ui.runUntil([&] { return h.callsLoaded(); }));
    h.loadCalls(10);
    ASSERT_TRUE(ui.runUntil([&] { return service.received("history-load").size() == 2; }));
    EXPECT_EQ(service.received("history-load")[1], "<history-load from=\"0\" limit=\"10\"/>");
    // Deleting all voice mails goes out even with none listed.
    h.deleteAllVoiceMails();
    ASSERT_TRUE(ui.runUntil([&] { return service.received("vm-delete-all").size() == 1; }));
}

// Counts the hand-offs to the interface thread; its history notes which of them carried each added call.
class HandOffClient : public spc_testing::RecordingClient {
public:
    class History : public RecordingHistory {
    public:
        History(SPC::NetClient* client, std::shared_ptr<int> handOffs)
            : RecordingHistory(client), m_handOffs(std::move(handOffs)) {}
        // Runs inside a hand-off, when the counter holds that hand-off's number. The set keeps
        // each number once, so its size is the number of hand-offs that brought calls.
        void onItemAdded(SPC::AHistoryItem* item, unsigned index, bool loaded) override {
            RecordingHistory::onItemAdded(item, index, loaded);
            carriedBy.insert(*m_handOffs);
        }
        std::set<int> carriedBy;

    private:
        std::shared_ptr<int> m_handOffs;
    };

    // createHistory() passes handOffs on, so init() must wait until the members below are set; in
    // the constructor body they are.
    HandOffClient(boost::asio::io_context& io, spc_testing::UiQueue& ui) : RecordingClient(io, ui, false) { init(); }
    SPC::AHistory* createHistory(SPC::NetClient* client) override { return history = new History(client, handOffs); }
    void io_postUICall(std::function<void()> fn) override {
        // The count, not the client: a hand-off may run after the client has gone.
        RecordingClient::io_postUICall([count = handOffs, fn = std::move(fn)] {
            // Raised before fn() runs, so all the calls that fn() adds see the same number, and
            // the next hand-off a higher one.
            ++*count;
            fn();
        });
    }
    // Shared by the client, its history and the hand-offs still queued, so the last of them to go
    // frees it.
    std::shared_ptr<int> handOffs = std::make_shared<int>(0);
    History* history = nullptr;
};

TEST_F(SpcListsTest, AHistoryPageCrossesToTheInterfaceThreadInRunsThatKeepTheOrderOfEveryEvent) {
    FakeSoftphoneService service;
    clients.push_back(std::make_unique<HandOffClient>(io(), ui));
    auto& client = static_cast<HandOffClient&>(*clients.back());
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    HandOffClient::History& h = *client.history;
    // Lets the first page finish before the records are cleared; otherwise its end would be mixed
    // into the lines compared below, and the new calls would come without the loaded suffix.
    ASSERT_TRUE(ui.runUntil([&] { return h.callsLoaded(); }));
    h.lines.clear();
    h.carriedBy.clear();

    // One frame: 40 calls newest first, the deletion of one of them, 10 older calls and the end of the page.
    std::string frame;
    std::vector<std::string> expected;
    for (uint64_t id = 1; id <= 50; ++id) {
        frame += historyItem(id, 1000 - id, false);
        // Times fall from 999 to 950, so each call goes to the end. Call 40 gets index 39. Call 7
        // then leaves from index 6, so 39 entries remain and call 41 gets index 39 again, which is
        // id - 2.
        expected.push_back("call+ " + std::to_string(id) + " " + std::to_string(id <= 40 ? id - 1 : id - 2));
        if (id == 40) {
            frame += FakeSoftphoneService::element("chi-delete", {{"callId", "7"}});
            expected.push_back("call- 7 6");
        }
    }
    frame += FakeSoftphoneService::element("history-load-status", {{"count", "50"}, {"lastMTime", "950"}});
    expected.push_back("calls 50");
    // Only added calls carry the suffix; the deletion and the page count must keep their plain
    // text.
    for (std::string& line : expected)
        if (line.rfind("call+", 0) == 0) line += " loaded";
    // Sent as one frame, because separate ones could reach the client in different turns and add
    // hand-offs of their own.
    service.send(frame);
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == expected.size(); }));
    EXPECT_EQ(h.lines, expected);
    // Fifty calls less the deleted one; the end of the page must not remove anything else.
    EXPECT_EQ(h.calls().size(), 49u);
    // The calls before the deletion came in one hand-off, those after it in another.
    EXPECT_EQ(h.carriedBy.size(), 2u);

    // Calls with nothing after them, oldest first: each becomes the newest, all in one more hand-off.
    h.lines.clear();
    h.carriedBy.clear();
    frame.clear();
    expected.clear();
    for (uint64_t id = 51; id <= 55; ++id) {
        // Times 2051 to 2055 are above everything listed, and each is newer than the one before,
        // so all five enter at index 0.
        frame += historyItem(id, 2000 + id, false);
        expected.push_back("call+ " + std::to_string(id) + " 0 loaded");
    }
    // No deletion and no end of page follows, so nothing in the frame itself forces the collected
    // calls across.
    service.send(frame);
    // At the end of the phone thread's turn, not at the library's next timer tick (seconds later here).
    ASSERT_TRUE(ui.runUntil([&] { return h.lines.size() == expected.size(); }, std::chrono::seconds(2)));
    EXPECT_EQ(h.lines, expected);
    EXPECT_EQ(h.carriedBy.size(), 1u);
    EXPECT_EQ(ids(h.calls()).front(), "55");
}

TEST_F(SpcListsTest, DisconnectTellsTheChatsOnlyWhenReady) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready);
        FakeSoftphoneService service;
        // Unregistered, the client never becomes ready.
        if (!ready) service.setCommandHook([](const FakeSoftphoneService::Command& c) { return c.name == "register"; });
        clients.push_back(std::make_unique<ListsClient>(io(), ui));
        auto& client = static_cast<ListsClient&>(*clients.back());
        client.connect(info(service.url(), "1001"), true);
        // Waits for the request and not for the Ready state, which one of the two rounds never
        // reaches.
        ASSERT_TRUE(ui.runUntil([&] { return !service.received("register").empty(); }));
        service.send(sms("m1", "2002", 1));
        ASSERT_TRUE(ui.runUntil([&] { return client.chats->chatCount() == 1; }));
        EXPECT_EQ(client.state() == SPC::Ready, ready);
        // The chat is looked up before the disconnection and read straight after it, without
        // running ui: the stale mark has to be set by the time disconnect() returns.
        SPC::AChat* chat = client.chats->firstChat();
        client.disconnect();
        EXPECT_EQ(chat->firstMessage()->stale, ready);
        // The fixture holds the clients, so without this the first round's client would live on
        // into the second.
        dropClients();
    }
}

TEST_F(SpcListsTest, ChatsKeepMessagesInTimeOrderPerNumber) {
    FakeSoftphoneService service;
    // Set before any message comes, since the message from this number is what starts the lookup.
    service.setLookupAnswer("447911123456", {{"response", "+44 7911 123456"}});
    ListsClient& client = connected(service);
    RecordingChats& chats = *client.chats;
    // The formatted and the plain spelling of the first number must lead to one chat. The times
    // arrive as 100, 300, 200, 200, so c and d have to be put in before b, with d behind c.
    service.send(sms("a", "+1 (555) 123-4567", 100) + sms("b", "15551234567", 300) + sms("c", "15551234567", 200) +
                 sms("d", "15551234567", 200) + sms("e", "447911123456", 50) + sms("f", "447911123456", 60, 2, "", ""));
    ASSERT_TRUE(ui.runUntil([&] { return chats.lines.size() >= 7; }));
    ASSERT_EQ(chats.chatCount(), 2u);
    SPC::AChat* us = chats.findChat("15551234567");
    ASSERT_NE(us, nullptr);
    EXPECT_EQ(us->formattedNumber(), "+1 (555) 123-4567");  // a formatted text stays as given
    EXPECT_EQ(messageIds(us), (std::vector<std::string>{"a@100", "c@200", "d@200", "b@300"}));
    EXPECT_EQ(us->firstMessage()->record.remote, "+1 (555) 123-4567");
    SPC::AChat* uk = chats.findChat("447911123456");
    ASSERT_NE(uk, nullptr);
    EXPECT_EQ(messageIds(uk), std::vector<std::string>{"e@50"});  // no text and no local: no message
    // A number that cannot be formatted here is looked up.
    ASSERT_TRUE(service.waitFor([&] { return !service.received("number-lookup").empty(); }));
    // The id holds the chat's number, which ties the lookup to its chat.
    EXPECT_EQ(FakeSoftphoneService::attribute(service.received("number-lookup")[0], "id"), "chat:447911123456");
    // Its answer becomes the chat's title and the messages' remote.
    ASSERT_TRUE(ui.runUntil([&] { return uk->formattedNumber() == "+44 7911 123456"; }));
    EXPECT_EQ(uk->firstMessage()->record.remote, "+44 7911 123456");

    // A repeat updates; status 5 removes a message, status 6 also its emptied chat.
    chats.lines.clear();
    // The second copy of a changes nothing and adds no line. Status 6 on e empties its chat, which
    // goes too; status 5 on b leaves a, c and d behind. The unknown zz must not create a chat just
    // to remove it.
    service.send(sms("a", "15551234567", 100, 3) + sms("a", "15551234567", 100, 3) + sms("e", "447911123456", 50, 6) +
                 sms("b", "15551234567", 300, 5) + sms("zz", "3003", 1, 6));
    ASSERT_TRUE(ui.runUntil([&] { return chats.lines.size() >= 4; }));
    // Gives unwanted events time to appear: the wait above ends at the fourth line, and a late
    // line for zz would otherwise go unseen.
    ui.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(chats.lines, (std::vector<std::string>{"sms~ 15551234567 a", "sms- 447911123456 e", "chat- 447911123456",
                                                     "sms- 15551234567 b"}));
    EXPECT_EQ(chats.chatCount(), 1u);
    // The repeat updated message a in place: it is still the oldest, now with status 3 and not 2.
    EXPECT_EQ(us->firstMessage()->record.status, 3);
}

TEST_F(SpcListsTest, ChatsResyncAfterAReconnectionAndResendQueuedMessages) {
    FakeSoftphoneService service;
    service.setChats({{"15551234567", 40}, {"2002", 10}});
    ListsClient& client = connected(service);
    RecordingChats& chats = *client.chats;
    chats.loadRecent(20);
    chats.loadRecent(20);  // one request while the first is out
    ASSERT_TRUE(ui.runUntil([&] { return chats.flags() & SPC::AChatList::RecentLoaded; }));
    EXPECT_EQ(service.received("load-recent-chats").size(), 1u);
    EXPECT_EQ(chats.lines, (std::vector<std::string>{"chat+ 15551234567", "chat+ 2002", "recent 2"}));
    SPC::AChat* chat = chats.findChat("15551234567");
    // The service gave plain digits here, so the title is formatted by the client, in a style
    // unlike the text kept as given in the test above.
    EXPECT_EQ(chat->formattedNumber(), "+1 555-123-4567");

    service.send(sms("m1", "15551234567", 100) + sms("m2", "15551234567", 200));
    ASSERT_TRUE(ui.runUntil([&] { return chat->messageCount() == 2; }));
    // Two links are queued with the text; the frame expected below carries the text and the first
    // link only.
    chat->queueOutgoing("see you", {"https://m.test/1", "https://m.test/2"});
    // Set by hand, because this test never asks for the chat's history itself; the load request
    // checked below comes from the reconnection.
    chat->historyWanted = true;
    // The service keeps m2 only; after the reconnection the history end drops m1.
    service.setChatHistory("15551234567", {sms("m2", "15551234567", 200)});
    chats.lines.clear();
    // Comes before the drop, so that requests made on the new connection are not forgotten with
    // the old ones.
    service.forget();
    service.dropConnection();
    // The history load and the queued send are separate exchanges, so both conditions must hold
    // before either is checked.
    ASSERT_TRUE(ui.runUntil([&] { return chat->historySynced() && service.received("send-sms").size() == 1; }));
    // The send uses the chat's formatted number, while the history request below uses the plain
    // digits.
    EXPECT_EQ(service.received("send-sms")[0],
              "<send-sms remote=\"+1 555-123-4567\" text=\"see you\" url=\"https://m.test/1\"/>");
    EXPECT_EQ(service.received("load-chat-history").at(0), "<load-chat-history remote=\"15551234567\" limit=\"50\"/>");
    // The echo of the send confirms the queued message in place.
    ASSERT_TRUE(ui.runUntil([&] { return chat->lastMessage()->record.id == "out-1"; }));
    std::vector<std::string> left;
    for (auto* m = chat->firstMessage(); m; m = m->next) left.push_back(m->record.id);
    // The confirmed message took over the queued entry: a second entry for the echo would show up
    // here as a third id.
    EXPECT_EQ(left, (std::vector<std::string>{"m2", "out-1"}));
    // Looks for this one line only, as the reconnection writes others too. It shows that m1's
    // removal was also reported, not just made in the list.
    EXPECT_NE(std::find(chats.lines.begin(), chats.lines.end(), "sms- 15551234567 m1"), chats.lines.end());
}

}  // namespace spc_lists_test
