#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_testing/FakeChatServer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace cvn::testing {
namespace personal_invite_test {

namespace cw = chatwire;
using UCC::UI::APersonalInvite;

constexpr uint64_t kMe = 1001;  // the fake's default user

// Records the invitations the client reports, as "new:<uuid>" and "removed:<uuid>:<status>".
class InviteClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    void onNewPersonalInvite(APersonalInvite* invite) override { events.push_back("new:" + invite->uuid()); }
    void onPersonalInviteRemoved(APersonalInvite* invite, uint32_t status) override {
        events.push_back("removed:" + invite->uuid() + ":" + std::to_string(status));
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> uuids;
        for (APersonalInvite* i = firstPersonalInvite(); i && uuids.size() < 100; i = i->next())
            uuids.push_back(i->uuid());
        return uuids;
    }
    std::vector<std::string> events;
};

struct Notice {
    std::string uuid;
    uint32_t status = 1;
    uint64_t from = 7;
    uint64_t to = kMe;
    uint32_t timeout = 30;
    uint32_t type = 1;
    std::string content = "join me";
};

cw::Packet personalNotification(const Notice& n) {
    cw::Packet p = cw::make(29, 40);
    cw::setU64(p, 16, n.to);
    cw::setU64(p, 32, n.from);
    cw::setU32(p, 44, n.type);
    p.body = cw::Body().str(40, n.uuid).u32(47, n.timeout).str(48, n.content).u32(49, n.status).bytes();
    return p;
}

class PersonalInviteTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        team.start();
        team.wait4Run();
        client = std::make_unique<InviteClient>(team.ioService());
        c().init(kMe, "", false);
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        loop.runPending();
        EXPECT_EQ(APersonalInvite::s_objectsCount.load(), 0);
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    InviteClient& c() { return static_cast<InviteClient&>(*client); }

    void connect() {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        c().connect(info, false);
        ASSERT_TRUE(pumpUntil([&] { return c().isReady(); }));
    }
    // Sends the notice, then an invitation that comes and goes; once that one is gone, the notice has landed.
    // Returns the events the notice caused.
    std::vector<std::string> deliver(const Notice& notice) {
        const std::string marker = "marker-" + std::to_string(++m_markers);
        server.send(personalNotification(notice));
        server.send(personalNotification({marker, 1}));
        server.send(personalNotification({marker, 4}));
        const std::string last = "removed:" + marker + ":4";
        EXPECT_TRUE(pumpUntil([&] { return !c().events.empty() && c().events.back() == last; }));
        std::vector<std::string> caused;
        for (const std::string& e : c().events)
            if (e.find("marker-") == std::string::npos) caused.push_back(e);
        c().events.clear();
        return caused;
    }
    // Moves the manual clock in steps of at most a second, letting each step's ticks land.
    void run(uint32_t ms) {
        while (ms > 0) {
            const uint32_t step = std::min<uint32_t>(ms, 1000);
            clock.advance(step);
            settle(2);
            ms -= step;
        }
    }
    size_t packetsReceived(uint32_t command) const {
        size_t n = 0;
        for (const cw::Packet& p : server.received()) n += p.command == command;
        return n;
    }

    FakeChatServer server{FakeChatServer::Options{}};

private:
    int m_markers = 0;
};

TEST_F(PersonalInviteTest, StatusesFromTheServiceCreateIgnoreAndRemove) {
    connect();
    struct Step {
        const char* name;
        Notice notice;
        std::vector<std::string> events;
        std::vector<std::string> listed;
    };
    const Step steps[] = {
        {"new from 7", {"A", 1}, {"new:A"}, {"A"}},
        {"without an identifier", {"", 1}, {}, {"A"}},
        {"repeated", {"A", 1, 7, kMe, 60, 1, "other"}, {}, {"A"}},
        {"status 0 of a known one", {"A", 0}, {}, {"A"}},
        {"answer to an unknown one", {"B", 3}, {}, {"A"}},
        {"not an invitation", {"C", 1, 7, kMe, 30, 2}, {}, {"A"}},
        {"sent by this user from elsewhere", {"B", 1, kMe, 9}, {"new:B"}, {"A", "B"}},
        {"declined", {"A", 3}, {"removed:A:3"}, {"B"}},
        {"accepted", {"B", 2}, {"removed:B:2"}, {}},
        {"new again after its end", {"A", 1}, {"new:A"}, {"A"}},
        {"timed out at the peer", {"A", 5}, {"removed:A:5"}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(deliver(s.notice), s.events);
        EXPECT_EQ(c().listed(), s.listed);
        if (s.notice.uuid == "A" && s.notice.status == 1 && !s.listed.empty()) {
            APersonalInvite* a = c().findPersonalInvite("A");
            ASSERT_NE(a, nullptr);
            // The first one stays as it came.
            EXPECT_EQ(a->content(), "join me");
            EXPECT_EQ(a->timeoutSec(), 30u);
        }
    }
    EXPECT_EQ(c().offMainThread, 0);
}

TEST_F(PersonalInviteTest, SenderAndAddresseeBothWays) {
    connect();
    deliver({"in", 1, 9, kMe});
    deliver({"out", 1, kMe, 9});
    struct Case {
        const char* uuid;
        bool mine;
        uint64_t from, to;
    };
    for (const Case& k : {Case{"in", false, 9, kMe}, Case{"out", true, kMe, 9}}) {
        SCOPED_TRACE(k.uuid);
        APersonalInvite* invite = c().findPersonalInvite(k.uuid);
        ASSERT_NE(invite, nullptr);
        EXPECT_EQ(invite->isMine(), k.mine);
        EXPECT_FALSE(invite->isLocallyCreated());
        EXPECT_EQ(invite->peerUID(), 9u);
        EXPECT_EQ(invite->fromUID(), k.from);
        EXPECT_EQ(invite->toUID(), k.to);
    }
}

TEST_F(PersonalInviteTest, TimeOutsExpireTheInvitation) {
    connect();
    RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(9));
    RefObj::Ptr<UCC::UI::AUser> user(new UCC::UI::AUser(info.get(), c().netClient(), kMe));
    struct Case {
        const char* name;
        bool sent;  // by AUser::sendInvite; else it comes from the service
        uint32_t timeout;
        uint32_t firesAfterMs;  // 0: never
    };
    const Case cases[] = {
        {"sent, 30 s", true, 30, 32000},
        {"incoming, 30 s", false, 30, 30000},
        {"incoming, none", false, 0, 0},
        {"sent, none", true, 0, 0},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string uuid;
        if (k.sent) {
            APersonalInvite* invite = user->sendInvite("meet me", k.timeout);
            ASSERT_NE(invite, nullptr);
            uuid = invite->uuid();
            EXPECT_TRUE(invite->isLocallyCreated());
            EXPECT_TRUE(invite->isMine());
            EXPECT_EQ(invite->toUID(), 9u);
            EXPECT_EQ(invite->fromUID(), kMe);
            EXPECT_EQ(invite->content(), "meet me");
        } else {
            uuid = "in-" + std::to_string(++n);
            deliver({uuid, 1, 9, kMe, k.timeout});
        }
        c().events.clear();
        settle();
        ASSERT_NE(c().findPersonalInvite(uuid), nullptr);
        EXPECT_EQ(c().findPersonalInvite(uuid)->hasTimer(), k.timeout != 0);
        if (k.firesAfterMs == 0) {
            run(60000);
            EXPECT_TRUE(c().events.empty());
            EXPECT_NE(c().findPersonalInvite(uuid), nullptr);
            c().findPersonalInvite(uuid)->cancel();
            continue;
        }
        run(k.firesAfterMs - 100);
        EXPECT_TRUE(c().events.empty());
        clock.advance(100);
        settle();
        EXPECT_EQ(c().events, std::vector<std::string>{"removed:" + uuid + ":6"});
        EXPECT_EQ(c().findPersonalInvite(uuid), nullptr);
        c().events.clear();
        run(40000);
        EXPECT_TRUE(c().events.empty());
    }
    // Invitations stay on this side: nothing this user sends or answers reaches the service.
    EXPECT_EQ(packetsReceived(29), 0u);
}

TEST_F(PersonalInviteTest, AnAnswerRemovesTheInvitationAndItsTimer) {
    connect();
    using Answer = void (APersonalInvite::*)();
    const std::pair<const char*, Answer> answers[] = {
        {"accept", &APersonalInvite::accept},
        {"decline", &APersonalInvite::decline},
        {"cancel", &APersonalInvite::cancel},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        deliver({name, 1, 7, kMe, 30});
        deliver({"other", 1, 7, kMe, 0});
        APersonalInvite* invite = c().findPersonalInvite(name);
        ASSERT_NE(invite, nullptr);
        (invite->*answer)();
        // The client reports only the peer's answers and the time-outs.
        EXPECT_EQ(c().listed(), std::vector<std::string>{"other"});
        EXPECT_TRUE(c().events.empty());
        // Kept alive for the rest of this turn of the UI thread, then released.
        EXPECT_EQ(APersonalInvite::s_objectsCount.load(), 2);
        EXPECT_EQ(invite->uuid(), name);
        EXPECT_FALSE(invite->hasTimer());
        loop.runPending();
        EXPECT_EQ(APersonalInvite::s_objectsCount.load(), 1);
        run(31000);
        EXPECT_TRUE(c().events.empty());
        c().findPersonalInvite("other")->decline();
        loop.runPending();
    }
    EXPECT_EQ(packetsReceived(29), 0u);
}

TEST_F(PersonalInviteTest, ThePeersAnswerStopsTheTimer) {
    connect();
    RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(9));
    RefObj::Ptr<UCC::UI::AUser> user(new UCC::UI::AUser(info.get(), c().netClient(), kMe));
    APersonalInvite* invite = user->sendInvite("meet me", 30);
    ASSERT_NE(invite, nullptr);
    const std::string uuid = invite->uuid();
    EXPECT_EQ(deliver({uuid, 2, 9, kMe}), std::vector<std::string>{"removed:" + uuid + ":2"});
    EXPECT_TRUE(c().listed().empty());
    run(40000);
    EXPECT_TRUE(c().events.empty());
}

TEST_F(PersonalInviteTest, ClosingTheClientReleasesPendingInvitations) {
    connect();
    deliver({"a", 1});
    deliver({"b", 1, 7, kMe, 0});
    ASSERT_EQ(c().listed().size(), 2u);
    client->destroy();
    loop.runPending();
    EXPECT_EQ(APersonalInvite::s_objectsCount.load(), 0);
    EXPECT_EQ(c().firstPersonalInvite(), nullptr);
}

}  // namespace personal_invite_test
}  // namespace cvn::testing
