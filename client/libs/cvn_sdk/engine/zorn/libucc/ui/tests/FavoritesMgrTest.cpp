#include "cvn_libucc_ui/UCC/UI/FavoritesMgr.h"

#include "UITesting.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_testing/FakeChatServer.h"

#include <chrono>
#include <ostream>
#include <set>
#include <string>

namespace cvn::testing {
namespace {

namespace cw = chatwire;
using Chats = std::set<UCP::ChatID>;

const UCP::ChatID A{0x0100000000000001ull, 0xA};
const UCP::ChatID B{0x2000000000000002ull, 0xB};
const UCP::ChatID C{0x2000000000000003ull, 0xC};

std::string record(const std::vector<UCP::ChatID>& chats) {
    std::string out;
    for (const auto& c : chats) {
        cw::putU64(out, c.w[0]);
        cw::putU64(out, c.w[1]);
    }
    return out;
}

class FavoritesMgrTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        UIClientFixture::SetUp();
        client->init(0, "", false);
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    // Runs fn on the io thread and waits for it.
    void onIo(const std::function<void(UCC::UI::FavoritesMgr&)>& fn) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            fn(client->netClient()->favorites());
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    void push(const std::vector<UCP::ChatID>& chats, uint64_t version) {
        const std::string bytes = record(chats);
        onIo([&](UCC::UI::FavoritesMgr& f) {
            f.onNewUserData(version, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        });
    }
    struct Sets {
        Chats favorites, added, deleted;
        bool operator==(const Sets&) const = default;
        friend void PrintTo(const Sets& s, std::ostream* out) {
            const auto put = [out](const Chats& chats) {
                *out << '{';
                for (const auto& c : chats) *out << ' ' << std::hex << c.w[1] << std::dec;
                *out << " }";
            };
            put(s.favorites);
            put(s.added);
            put(s.deleted);
        }
    };
    static Sets snapshot(const UCC::UI::FavoritesMgr& f) { return {f.favorites(), f.added(), f.deleted()}; }
    // The answer comes back over the socket some time after the server read the write.
    bool writeAnswered() {
        return pumpUntil([&] {
            uint32_t pending = 1;
            onIo([&](UCC::UI::FavoritesMgr& f) { pending = f.pendingRequest(); });
            return pending == 0;
        });
    }
    Sets sets() {
        Sets s;
        onIo([&](UCC::UI::FavoritesMgr& f) { s = snapshot(f); });
        return s;
    }
    void connect(FakeChatServer& server) {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        client->connect(info, false);
        ASSERT_TRUE(pumpUntil([&] { return client->netClient()->isConnected(); }));
    }
};

TEST_F(FavoritesMgrTest, LocalChangesMergeWithRecords) {
    // Not connected: nothing is written, so each row shows the merge alone.
    EXPECT_EQ(UCC::UI::FavoritesMgr::decode(nullptr, 0).size(), 0u);
    const std::string forty = record({A, B}) + std::string(8, '\x7F');
    EXPECT_EQ(UCC::UI::FavoritesMgr::decode(reinterpret_cast<const uint8_t*>(forty.data()), 40),
              (std::vector<UCP::ChatID>{A, B}));

    onIo([](UCC::UI::FavoritesMgr& f) {
        f.doAddChat(A);
        f.doAddChat(A);  // already there: no change
        f.doDelChat(C);  // not there: no change
    });
    EXPECT_EQ(sets(), (Sets{{A}, {A}, {}}));
    onIo([](UCC::UI::FavoritesMgr& f) { f.doDelChat(A); });
    EXPECT_EQ(sets(), (Sets{{}, {}, {A}}));

    // The service still lists A (deleted here) and B; A stays out, B comes in confirmed.
    push({A, B}, 3);
    EXPECT_EQ(sets(), (Sets{{B}, {}, {A}}));
    // C added here, then a record without it and without A: A's removal is confirmed, C stays to be written.
    onIo([](UCC::UI::FavoritesMgr& f) { f.doAddChat(C); });
    push({B}, 4);
    EXPECT_EQ(sets(), (Sets{{B, C}, {C}, {}}));
    // B dropped elsewhere with no change here; C confirmed.
    push({C}, 5);
    EXPECT_EQ(sets(), (Sets{{C}, {}, {}}));
    onIo([](UCC::UI::FavoritesMgr& f) { EXPECT_EQ(f.version(), 5u); });
}

TEST_F(FavoritesMgrTest, WriteAnswers) {
    enum Answer { Ok, Refused };
    for (Answer answer : {Ok, Refused}) {
        SCOPED_TRACE(answer == Ok ? "ok" : "refused");
        FakeChatServer server(FakeChatServer::Options{});
        server.setHandler([answer](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command != 27) return {};
            if (answer == Refused) {
                cw::Packet error = cw::make(2, 0, cw::Response | cw::Last, request.requestId);
                error.body = cw::Body().u32(1, 81).str(2, "version expired").bytes();
                return {error};
            }
            cw::Packet ok = cw::make(1, 0, cw::Response | cw::Last, request.requestId);
            ok.body = cw::Body().u64(11, request.u64At(24) + 1).bytes();
            return {ok};
        });
        // A fresh client per row; the owner destroys one before deleting it.
        client->destroy();
        client = std::make_unique<TestUIClient>(team.ioService());
        client->init(0, "", false);
        connect(server);
        push({B}, 6);
        client->netClient()->favorites().ui_setChat(A, true);
        auto first = server.waitFor(27, 1);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->u32At(20), 1u);
        EXPECT_EQ(first->u64At(24), 6u);
        EXPECT_EQ(first->body, record({A, B}));
        EXPECT_TRUE(writeAnswered()) << "the answer ends the write";

        // Seen in the same io step as the change: the second write's answer may come in any step after it.
        Sets changed;
        onIo([&](UCC::UI::FavoritesMgr& f) {
            f.io_setChat(B, false);
            changed = snapshot(f);
        });
        if (answer == Ok) {
            EXPECT_EQ(changed, (Sets{{A}, {}, {B}}));
            auto second = server.waitFor(27, 2);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->u64At(24), 7u);
            EXPECT_EQ(second->body, record({A}));
            EXPECT_TRUE(writeAnswered());
            EXPECT_EQ(sets(), (Sets{{A}, {}, {}})) << "the answer confirms the removal";
        } else {
            // Refused: both changes wait; no write until a newer record comes.
            EXPECT_EQ(changed, (Sets{{A}, {A}, {B}}));
            EXPECT_FALSE(server.waitFor(27, 2, std::chrono::milliseconds(300)));
            push({B, C}, 9);
            auto second = server.waitFor(27, 2);
            ASSERT_TRUE(second);
            EXPECT_EQ(second->u64At(24), 9u);
            EXPECT_EQ(second->body, record({A, C}));
            EXPECT_FALSE(server.waitFor(27, 3, std::chrono::milliseconds(300)));
        }
    }
}

// Chat records learn the flag: from a change made here, from a record that names a chat this client did not
// know as a favourite, and from one that no longer names it.
TEST_F(FavoritesMgrTest, ChatRecordsTakeTheFavouriteFlag) {
    FakeChatServer server(FakeChatServer::Options{});
    connect(server);
    auto favourite = [&](const UCP::ChatID& chat) {
        int flag = -1;  // no record
        onIo([&](UCC::UI::FavoritesMgr&) {
            UCC::UI::NetClient* net = client->netClient();
            UCC::UI::Resolver* resolver = net->io_resolver4chn(0);
            UCC::UI::AChatInfo* info = resolver ? resolver->findChat(UCC::UserChatID{chat, net->myUID()}) : nullptr;
            if (info) flag = int(info->info.appFlags & 1);
        });
        return flag;
    };
    push({B}, 6);
    EXPECT_EQ(favourite(B), 1) << "made a favourite elsewhere";
    client->netClient()->favorites().ui_setChat(A, true);
    EXPECT_EQ(favourite(A), 1) << "made a favourite here";
    push({A}, 7);
    EXPECT_EQ(favourite(B), 0) << "no longer a favourite elsewhere";
    EXPECT_EQ(favourite(A), 1);
    client->netClient()->favorites().ui_setChat(A, false);
    EXPECT_EQ(favourite(A), 0);
}

TEST_F(FavoritesMgrTest, LastFavouriteRemovedWritesEmptyRecord) {
    FakeChatServer server(FakeChatServer::Options{});
    server.setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 27) return {};
        cw::Packet ok = cw::make(1, 0, cw::Response | cw::Last, request.requestId);
        ok.body = cw::Body().u64(11, request.u64At(24) + 1).bytes();
        return {ok};
    });
    connect(server);
    push({A}, 2);
    client->netClient()->favorites().ui_setChat(A, false);
    auto write = server.waitFor(27, 1);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->u64At(24), 2u);
    EXPECT_TRUE(write->body.empty());
}

}  // namespace
}  // namespace cvn::testing
