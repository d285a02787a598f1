#include "cvn_libucc_ui/UCC/UI/ACallHistory.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/CHInfo.h"
#include "cvn_libucc_ui/UCC/UI/CHObjectsArray.h"
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"
#include "cvn_testing/FakeChatServer.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace cvn::testing {
namespace call_history_test {

namespace cw = chatwire;
using UCC::UI::ACallHistoryGroup;
using UCC::UI::ACallHistoryObject;
using UCC::UI::CHItemInfo;
using UCC::UI::CHObjectsArray;
using UCC::UI::CHRecentKey;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kLogin = 0x5F00000000000001ull;
// A telephone user: 1 in the top byte.
constexpr uint64_t kPhone = (uint64_t(1) << 56) | 77;
constexpr uint64_t kRoom = 3003;

uint64_t before(uint32_t n) { return kLogin - 1000 + n; }

class Entry final : public ACallHistoryObject {
public:
    using ACallHistoryObject::ACallHistoryObject;
};
class Group final : public ACallHistoryGroup {
public:
    using ACallHistoryGroup::ACallHistoryGroup;
};

std::string keyText(const CHRecentKey& key) { return std::to_string(key.id) + (key.isGroup ? "g" : "u"); }

// Records every notice as a line; pages are asked for as a user interface would.
class RecordingHistory final : public UCC::UI::ACallHistory {
public:
    explicit RecordingHistory(UCC::UI::NetClient* netClient) : ACallHistory(netClient) {
        m_priorityManager = &netClient->priorities();
    }
    ACallHistoryGroup* createGroup(const CHItemInfo& info) override { return new Group(info); }
    ACallHistoryObject* createItem(const CHItemInfo& info) override { return new Entry(info); }
    void onGroupAdded(ACallHistoryGroup* group, ACallHistoryObject* item) override {
        events.push_back("group " + keyText(group->record.key) + " " + std::to_string(item->record.ts - kLogin + 1000));
    }
    void onItemAdded(ACallHistoryGroup* group, ACallHistoryObject* item, bool changed) override {
        events.push_back("item " + keyText(group->record.key) + " " + std::to_string(item->record.ts - kLogin + 1000) +
                         (changed ? " newest" : ""));
    }
    void onHistoryLoaded(uint32_t count, uint64_t) override { events.push_back("page " + std::to_string(count)); }
    void onGroupHistoryLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t) override {
        events.push_back("group page " + keyText(group->record.key) + " " + std::to_string(count));
    }

    void askPage(uint32_t count) {
        m_pageSize = count;
        fixUpReady();
    }
    uint32_t flags() const { return m_flags; }
    uint64_t syncTime() const { return m_syncTime; }
    uint64_t lastLoaded() const { return m_lastLoadedTS; }
    uint32_t pendingSyncs() const { return m_pendingSyncs; }
    std::vector<std::string> groupOrder() const {
        std::vector<std::string> out;
        for (const ACallHistoryObject* g : m_groupsByTime.items()) out.push_back(keyText(g->record.key));
        return out;
    }

    std::vector<std::string> events;
};

class HistoryPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::ACallHistory* createCallHistory() override { return new RecordingHistory(netClient()); }
};
class HistoryClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new HistoryPersona(netClient(), uid); }
};

struct RecentRequest {
    uint16_t kind, flags, keyType, count;
    uint64_t keyId, ts;
    bool operator==(const RecentRequest&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RecentRequest& r) {
    return out << "{kind " << r.kind << " flags " << r.flags << " keyType " << r.keyType << " count " << r.count
               << " key " << r.keyId << " ts " << r.ts << "}";
}

// A signed-in client whose main persona keeps a call history; the service answers call-history requests from
// its records, resolves every user it is asked for and answers history requests with a plain Ok.
class CallHistoryTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<HistoryClient>(team.ioService());
        client->init(kMe, "", false);
        FakeChatServer::Options options;
        options.callHistory = true;
        options.serverTime = kLogin;
        server = std::make_unique<FakeChatServer>(options);
        server->setHandler([](const cw::Packet& p) -> std::vector<cw::Packet> {
            const uint32_t channel = p.flags & 0xFF000000u;
            cw::Packet ok = cw::make(1, 0, uint32_t(cw::Response) | uint32_t(cw::Last) | channel, p.requestId);
            if (p.command == 26) {
                cw::Body users;
                for (const auto& e : p.entries())
                    if (e.key == 65) users.u64(65, e.asU64()).str(3, "User " + std::to_string(e.asU64())).mark();
                ok.body = users.bytes();
                return {ok};
            }
            if (p.command == 24) return {ok};
            return {};
        });
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
        loop.runPending();
    }
    void record(uint64_t peer, uint32_t n, bool group = false, uint32_t kind = 1) {
        server->addCallRecord({peer, group, before(n), kind, 0, "Peer " + std::to_string(peer), "+100"});
    }
    void signIn() {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
        history = static_cast<RecordingHistory*>(client->mainPersona()->callHistory());
        ASSERT_NE(history, nullptr);
        // The first readiness asks for the changes since the sign-in; let that answer land.
        ASSERT_TRUE(pumpUntil([&] { return recentRequests().size() == 1 && history->pendingSyncs() == 0; }))
            << history->syncTime() << " " << recentRequests().size() << " " << history->pendingSyncs();
    }
    std::vector<RecentRequest> recentRequests() const {
        std::vector<RecentRequest> out;
        for (const cw::Packet& p : server->received())
            if (p.command == 39)
                out.push_back({p.u16At(16), p.u16At(18), p.u16At(20), p.u16At(22), p.u64At(24), p.u64At(32)});
        return out;
    }
    bool hasEvent(const std::string& line) const {
        for (const auto& e : history->events)
            if (e == line) return true;
        return false;
    }

    std::unique_ptr<FakeChatServer> server;
    RecordingHistory* history = nullptr;
};

TEST(CallHistoryArray, KeepsNewestFirstAndRefusesATimeItHolds) {
    CHObjectsArray array;
    auto make = [](uint64_t ts) {
        CHItemInfo info;
        info.ts = ts;
        return RefObj::Ptr<Entry>(new Entry(info));
    };
    struct Step {
        uint64_t ts;
        bool added;
        std::vector<uint64_t> after;
    };
    const Step steps[] = {
        {50, true, {50}},
        {40, true, {50, 40}},
        {60, true, {60, 50, 40}},
        {45, true, {60, 50, 45, 40}},
        {50, false, {60, 50, 45, 40}},
        {40, false, {60, 50, 45, 40}},
        {10, true, {60, 50, 45, 40, 10}},
    };
    std::vector<RefObj::Ptr<Entry>> kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.ts);
        kept.push_back(make(step.ts));
        EXPECT_EQ(array.tryAddItem(kept.back().get()), step.added);
        EXPECT_EQ(kept.back()->refCount(), step.added ? 2 : 1);
        std::vector<uint64_t> times;
        for (const ACallHistoryObject* o : array.items()) times.push_back(o->record.ts);
        EXPECT_EQ(times, step.after);
    }
    // Moving the entry of 40 to 55 and then to 5; an entry the array does not hold changes nothing.
    Entry* forty = kept[1].get();
    auto newer = make(55);
    array.updateTS(forty, newer.get());
    auto older = make(5);
    auto stranger = make(45);
    array.updateTS(stranger.get(), older.get());
    std::vector<uint64_t> times;
    for (const ACallHistoryObject* o : array.items()) times.push_back(o->record.ts);
    EXPECT_EQ(times, (std::vector<uint64_t>{60, 55, 50, 45, 10}));
    EXPECT_EQ(stranger->record.ts, 45u);
    array.updateTS(forty, older.get());
    times.clear();
    for (const ACallHistoryObject* o : array.items()) times.push_back(o->record.ts);
    EXPECT_EQ(times, (std::vector<uint64_t>{60, 50, 45, 10, 5}));
    EXPECT_EQ(array.items().back(), forty);
}

TEST(CallHistoryKey, UsersBeforeGroupsOfTheSameId) {
    EXPECT_LT((CHRecentKey{7, false}), (CHRecentKey{7, true}));
    EXPECT_LT((CHRecentKey{7, true}), (CHRecentKey{8, false}));
    EXPECT_NE((CHRecentKey{7, false}), (CHRecentKey{7, true}));
}

TEST(CallHistoryRecord, ReadsTheServiceRecordAndSkipsWhatItDoesNotKnow) {
    const std::string body = cw::Body()
                                 .mark(118)
                                 .u64(119, 900)
                                 .u64(123, 0x1122334455667788ull)
                                 .str(120, "+4930")
                                 .u32(121, 2)
                                 .u32(122, 2)
                                 .u32(124, 4)
                                 .u32(125, 5)
                                 .u32(127, 7)
                                 .u64(65, 999)  // beside the peer entry: not the peer
                                 .u32(150, 1)
                                 .mark(128)
                                 .str(3, "Bea")
                                 .u64(65, 2002)
                                 .mark(200)  // a nested entry the peer entry does not know
                                 .u64(65, 5)
                                 .mark()
                                 .str(91, "+1555")
                                 .str(97, "DE")
                                 .str(98, "+49 30")
                                 .str(99, "030")
                                 .mark()
                                 .mark()
                                 .u32(7, 1)
                                 .bytes();
    UCP::PKT::KVPacket::Iterator it(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()));
    CHItemInfo info;
    info.load(it, true);
    EXPECT_EQ(info.ts, 900u);
    EXPECT_EQ(info.key123, 0x1122334455667788ull);
    EXPECT_EQ(info.localNumber, "+4930");
    EXPECT_EQ(info.key, (CHRecentKey{2002, true}));
    EXPECT_EQ(info.key122, 2u);
    EXPECT_EQ(info.key124, 4u);
    EXPECT_EQ(info.key125, 5u);
    EXPECT_EQ(info.key127, 7u);
    EXPECT_EQ(info.peerName, "Bea");
    EXPECT_EQ(info.peerNumber, "+1555");
    EXPECT_EQ(info.peerCountry, "DE");
    EXPECT_EQ(info.peerGlobal, "+49 30");
    EXPECT_EQ(info.peerLocal, "030");
    // The record's end was stepped over: the next entry is the one after it.
    ASSERT_TRUE(it.isValid());
    EXPECT_EQ(it.key(), 7u);
}

TEST_F(CallHistoryTest, APageBringsGroupsThatLoadTheirOwnCalls) {
    record(2002, 10);
    record(2002, 7);
    record(2002, 3);
    record(kRoom, 9, true);
    record(kRoom, 2, true);
    record(kPhone, 8);
    record(2004, 1);
    ASSERT_NO_FATAL_FAILURE(signIn());
    EXPECT_EQ(recentRequests()[0], (RecentRequest{1, 1, 0, 0, 0, kLogin}));

    history->askPage(3);
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("page 3"); }));
    EXPECT_FALSE(history->flags() & UCC::UI::ACallHistory::AllLoaded);
    EXPECT_EQ(history->lastLoaded(), before(8));
    const std::string phone = keyText({kPhone, false});
    EXPECT_EQ(history->groupOrder(), (std::vector<std::string>{"2002u", "3003g", phone}));
    // Each new group asks for its first page of 20, a room by key type 2.
    ASSERT_TRUE(pumpUntil([&] { return recentRequests().size() == 5; }));
    auto requests = recentRequests();
    EXPECT_EQ(requests[1], (RecentRequest{1, 0, 0, 3, 0, 0}));
    const std::vector<RecentRequest> groupPages(requests.begin() + 2, requests.end());
    for (const RecentRequest& expected : {RecentRequest{2, 0, 1, 20, 2002, 0}, RecentRequest{2, 0, 2, 20, kRoom, 0},
                                          RecentRequest{2, 0, 1, 20, kPhone, 0}})
        EXPECT_NE(std::find(groupPages.begin(), groupPages.end(), expected), groupPages.end()) << expected;
    ASSERT_TRUE(pumpUntil([&] {
        return hasEvent("group page 2002u 3") && hasEvent("group page 3003g 2") &&
               hasEvent("group page " + phone + " 1");
    }));
    auto* peer = static_cast<Group*>(history->findGroup({2002, false}));
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->complete);
    EXPECT_EQ(peer->requested, 0u);
    EXPECT_EQ(peer->pageTS, before(3));
    // The group's page brought the two older calls; the one of the recents page was not taken twice.
    std::vector<uint64_t> times;
    for (const ACallHistoryObject* o : peer->calls.items()) times.push_back(o->record.ts);
    EXPECT_EQ(times, (std::vector<uint64_t>{before(10), before(7), before(3)}));
    EXPECT_TRUE(hasEvent("item 2002u 7"));
    EXPECT_TRUE(hasEvent("item 3003g 2"));
    EXPECT_FALSE(hasEvent("item 2002u 10"));

    // The next page goes on from the oldest call of the last one; its calls of known groups are not taken again.
    const size_t seenEvents = history->events.size();
    history->askPage(20);
    // The new group asks for its own first page as soon as it is made, so that page may come before or after
    // the end of the recents page; it brings nothing new.
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("page 4") && hasEvent("group page 2004u 1"); }));
    EXPECT_EQ(recentRequests()[5], (RecentRequest{1, 0, 0, 20, 0, before(8)}));
    requests = recentRequests();
    EXPECT_NE(std::find(requests.begin() + 6, requests.end(), RecentRequest{2, 0, 1, 20, 2004, 0}), requests.end());
    EXPECT_TRUE(history->flags() & UCC::UI::ACallHistory::AllLoaded);
    EXPECT_EQ(history->lastLoaded(), before(1));
    std::vector<std::string> later(history->events.begin() + long(seenEvents), history->events.end());
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front(), "group 2004u 1");
    std::sort(later.begin() + 1, later.end());
    EXPECT_EQ(later, (std::vector<std::string>{"group 2004u 1", "group page 2004u 1", "page 4"}));
    EXPECT_EQ(history->groupOrder(), (std::vector<std::string>{"2002u", "3003g", phone, "2004u"}));
    // The telephone user was never looked up.
    for (const cw::Packet& p : server->received())
        if (p.command == 26) {
            for (const auto& e : p.entries()) {
                EXPECT_FALSE(e.key == 65 && e.asU64() == kPhone);
            }
        }
}

TEST_F(CallHistoryTest, APushedCallMovesItsGroupOrMakesOne) {
    record(2002, 5);
    record(2004, 6);
    ASSERT_NO_FATAL_FAILURE(signIn());
    history->askPage(20);
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("group page 2004u 1") && hasEvent("group page 2002u 1"); }));
    EXPECT_EQ(history->groupOrder(), (std::vector<std::string>{"2004u", "2002u"}));

    struct Push {
        uint64_t peer;
        uint32_t n;
        std::string event;
        std::vector<std::string> order;
    };
    const Push pushes[] = {
        {2002, 20, "item 2002u 20 newest", {"2002u", "2004u"}},
        // A call of a time the group holds already is not taken.
        {2002, 20, "", {"2002u", "2004u"}},
        {2005, 30, "group 2005u 30", {"2005u", "2002u", "2004u"}},
    };
    for (const Push& push : pushes) {
        SCOPED_TRACE(push.n);
        const size_t seenEvents = history->events.size();
        // Recent calls of kind 1: they reach the history but no priority.
        server->addCallRecord({push.peer, false, before(push.n), 1, uint64_t(std::time(nullptr)), "", ""}, true);
        if (push.event.empty()) {
            settle(8);
            EXPECT_EQ(history->events.size(), seenEvents);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return history->events.size() > seenEvents; }));
            EXPECT_EQ(history->events[seenEvents], push.event);
        }
        EXPECT_EQ(history->groupOrder(), push.order);
    }
    // The new group asks for its own calls.
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("group page 2005u 1"); }));

    // Only a call of kind 2 raises its peer's priority, by the call's time.
    auto& priorities = client->netClient()->priorities();
    EXPECT_EQ(priorities.dbg_size(), 0u);
    server->addCallRecord({2004, false, before(40), 2, uint64_t(std::time(nullptr)), "", ""}, true);
    ASSERT_TRUE(pumpUntil([&] { return priorities.dbg_size() == 1; }));
    std::string dump;
    priorities.dbg_dumpInfo(dump);
    EXPECT_NE(dump.find("Entry 2004 priority 5, calls: 1"), std::string::npos) << dump;
}

TEST_F(CallHistoryTest, AfterAReconnectionTheChangesComeBeforeAnyPage) {
    record(2002, 5);
    ASSERT_NO_FATAL_FAILURE(signIn());
    history->askPage(20);
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("group page 2002u 1"); }));
    // The flush time moves the point the changes are asked from.
    const uint64_t flush = kLogin + 500;
    server->setFlushTime(flush);
    clock.advance(10000);
    ASSERT_TRUE(pumpUntil([&] { return history->syncTime() == flush; }));

    server->drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    EXPECT_TRUE(history->flags() & UCC::UI::ACallHistory::SyncPending);
    // A flush time now does not move it: the changes since the last known one are still to come.
    history->onFlushTime(flush + 1000);
    EXPECT_EQ(history->syncTime(), flush);
    // Calls the client missed while away: one of a known peer, one of a new one.
    server->addCallRecord({2002, false, flush + 10, 1, 0, "", ""});
    server->addCallRecord({2006, false, flush + 20, 1, 0, "", ""});
    history->askPage(20);
    const size_t seen = recentRequests().size();
    // The disconnection reaches the main thread before the io thread has armed the reconnection: let it finish.
    settle();
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("page 0"); }));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent("group page 2006u 1"); }));
    settle();
    const auto all = recentRequests();
    const std::vector<RecentRequest> after(all.begin() + long(seen), all.end());
    ASSERT_GE(after.size(), 4u);
    // First the changes since the flush time, then the known peer's changes; only once both are in, the page.
    EXPECT_EQ(after[0], (RecentRequest{1, 1, 0, 0, 0, flush}));
    const auto peerSync = std::find(after.begin(), after.end(), RecentRequest{2, 1, 1, 0, 2002, flush});
    const auto page = std::find(after.begin(), after.end(), RecentRequest{1, 0, 0, 20, 0, before(5)});
    ASSERT_NE(peerSync, after.end());
    ASSERT_NE(page, after.end());
    EXPECT_LT(peerSync, page);
    EXPECT_FALSE(history->flags() & UCC::UI::ACallHistory::SyncPending);
    EXPECT_EQ(history->groupOrder(), (std::vector<std::string>{"2006u", "2002u"}));
}

}  // namespace call_history_test
}  // namespace cvn::testing
