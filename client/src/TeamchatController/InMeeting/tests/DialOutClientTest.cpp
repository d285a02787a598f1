/*
 * Drives a DialOutClient over the fixture's team client and checks what its listeners and handles
 * see. Reports are raised either by a packet from the test server or by calling the client's own
 * report method, and a HeardListener writes each one down as text to compare. The cases cover user
 * lookup, an invite's end, cancelling, the order of listeners, and both orders in which the client
 * and the adaptor can go.
 */
#include "TeamchatController/InMeeting/DialOutClient.h"

#include "TeamchatTesting.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dialout_client_test {

using namespace teamchat_testing;
using Meeting::DialOut::ClientListener;

// What one listener heard, in order.
class HeardListener final : public ClientListener {
public:
    // shared: also heard there, to show the order across listeners.
    explicit HeardListener(std::string name, std::vector<std::string>* shared = nullptr)
        : name(std::move(name)), shared(shared) {}
    void onTeamClientWillRemove(Meeting::DialOut::Client* client) override {
        hear(name + " gone");
        // Listeners are handed the adaptor, not the team client, and the test compares this
        // pointer to show it.
        goneClient = client;
    }
    void onTeamChatUserCallState(Team::TeamChat*, unsigned long long uid, UCC::UserCallState state) override {
        hear(name + " call " + std::to_string(uid) + " " + std::to_string(int(state)));
    }
    void onTeamClientPersonalInviteRemoved(Meeting::DialOut::PersonalInvite* invite,
                                           UCC::PersonalInviteStatus status) override {
        // Everything is copied into text during the call, since the invite handed in does not
        // outlive the report.
        hear(name + " invite " + invite->id + " to " + std::to_string(invite->toUID) + " " +
             std::to_string(int(status)));
    }
    void hear(const std::string& what) {
        heard.push_back(what);
        if (shared) shared->push_back(what);
    }

    const std::string name;
    std::vector<std::string>* const shared;
    std::vector<std::string> heard;
    Meeting::DialOut::Client* goneClient = nullptr;
};

class DialOutClientTest : public TeamClientFixture {
protected:
    void SetUp() override {
        TeamClientFixture::SetUp();
        if (HasFatalFailure()) return;
        // The peer as the users list knows it once a chat with it came in.
        UCC::UI::AUser* peer = client->mainPersona()->usersList()->findByUID(kPeer, UCC::UI::AUsersList::CreateTmp);
        // Without the peer the lines below would go through a null pointer, so both checks end
        // SetUp.
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(peer->info(), nullptr);
        peer->info()->info.displayName = "Peer Person";
        peer->info()->info.email = "peer@example.net";
        adaptor = std::make_unique<Team::DialOutClient>(client.get());
    }
    void TearDown() override {
        // Goes while the client it listens to is still there. A test may have reset it already,
        // which makes this a no-op.
        adaptor.reset();
        TeamClientFixture::TearDown();
    }

    // The service's word on an invite: a personal notification of kind 1.
    void pushInviteStatus(const std::string& uuid, uint64_t to, uint32_t status) {
        // The packet names the invited user and kMe; its body carries the invite's id and the
        // status, the two things the report has to bring to the listeners.
        cw::Packet p = cw::make(29, 40);
        cw::setU64(p, 16, to);
        cw::setU64(p, 32, kMe);
        cw::setU32(p, 44, 1);
        p.body = cw::Body().str(40, uuid).u32(47, 30).str(48, "meeting data").u32(49, status).bytes();
        server->send(p);
    }

    std::unique_ptr<Team::DialOutClient> adaptor;
};

TEST_F(DialOutClientTest, UsersAreTheClientsOwnAndUnknownOnesAreNone) {
    const auto user = adaptor->usersList().findByUID(kPeer);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->uid, kPeer);
    EXPECT_EQ(user->info.displayName, "Peer Person");
    EXPECT_EQ(user->info.email, "peer@example.net");
    // Looking up never makes a user.
    EXPECT_EQ(adaptor->usersList().findByUID(987654), nullptr);
    // Asks the client's own list: had the adaptor's lookup made a temporary user, WithTmp would
    // find it here.
    EXPECT_EQ(client->mainPersona()->usersList()->findByUID(987654, UCC::UI::AUsersList::WithTmp), nullptr);
}

TEST_F(DialOutClientTest, AnInvitesEndReachesTheListenersWithItsUserAndStatus) {
    HeardListener heard("l");
    adaptor->addListener(&heard);
    const auto user = adaptor->usersList().findByUID(kPeer);
    ASSERT_NE(user, nullptr);
    struct Case {
        const char* what;
        uint32_t status;
    };
    // The adaptor casts the number as it stands, so 77 has to come through just like the statuses
    // with a meaning.
    const Case cases[] = {{"accepted", 2}, {"declined", 3}, {"timed out", 5}, {"a status of the service's own", 77}};
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto invite = user->sendInvite("meeting data", 30);
        ASSERT_NE(invite, nullptr);
        EXPECT_FALSE(invite->id.empty());
        EXPECT_EQ(invite->toUID, kPeer);
        // Ids must differ from row to row, or a late status for one invite could be taken for the
        // next one's.
        for (const std::string& earlier : ids) {
            EXPECT_NE(invite->id, earlier);
        }
        ids.push_back(invite->id);
        const auto found = adaptor->findPersonalInvite(invite->id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, invite->id);
        EXPECT_EQ(found->toUID, kPeer);

        // Emptied for each row, so the comparison below covers this invite's report alone.
        heard.heard.clear();
        pushInviteStatus(invite->id, kPeer, c.status);
        const std::string expected =
            "l invite " + invite->id + " to " + std::to_string(kPeer) + " " + std::to_string(c.status);
        EXPECT_TRUE(pumpUntil([&] { return !heard.heard.empty(); }));
        EXPECT_EQ(heard.heard, std::vector<std::string>{expected});
        // The client has dropped the invite by the time its end is heard, so the lookup gives no
        // new handle.
        EXPECT_EQ(adaptor->findPersonalInvite(invite->id), nullptr);
        // Cancelling an invite that ended sends and reports nothing.
        invite->cancel();
        // An unwanted second report would come later, not inside cancel(), so the count is read
        // after settling.
        settle();
        EXPECT_EQ(heard.heard.size(), 1u);
    }
    EXPECT_EQ(adaptor->findPersonalInvite("no-such-invite"), nullptr);
    adaptor->removeListener(&heard);
}

TEST_F(DialOutClientTest, CancellingTakesTheInviteOffTheClientOnce) {
    HeardListener heard("l");
    adaptor->addListener(&heard);
    const auto invite = adaptor->usersList().findByUID(kPeer)->sendInvite("meeting data", 30);
    ASSERT_NE(invite, nullptr);
    const auto found = adaptor->findPersonalInvite(invite->id);
    ASSERT_NE(found, nullptr);
    // Cancelled through the looked-up handle, not the one sendInvite() gave, to show that both
    // stand for the same invite.
    found->cancel();
    settle();
    EXPECT_EQ(adaptor->findPersonalInvite(invite->id), nullptr);
    EXPECT_EQ(client->findPersonalInvite(invite->id), nullptr);
    // The test leaves open what the first cancel reports; the copy just shows that the later ones
    // add nothing to it.
    const auto after = heard.heard;
    // The first handle, and the same one again, find nothing left to cancel.
    invite->cancel();
    // This handle gave up its reference at its first cancel. The other still had one and was
    // stopped because the client no longer held the invite.
    found->cancel();
    settle();
    EXPECT_EQ(heard.heard, after);
    adaptor->removeListener(&heard);
}

TEST_F(DialOutClientTest, ReportsGoToEachListenerOnceInTheOrderAdded) {
    std::vector<std::string> log;
    HeardListener first("first", &log), second("second", &log), removed("removed", &log);
    // Both orders of adding: one of them runs against the order of the listeners' addresses.
    adaptor->addListener(&second);
    adaptor->addListener(&first);
    // The repeated add must neither double the report nor move the listener, and the second
    // removal below must do no harm.
    adaptor->addListener(&second);
    adaptor->addListener(&removed);
    adaptor->removeListener(&removed);
    adaptor->removeListener(&removed);
    client->onTeamChatUserCallState(nullptr, kPeer, UCC::UserCallState(4));
    // The listener called second was added first and so comes first; 2002 is kPeer.
    EXPECT_EQ(log, (std::vector<std::string>{"second call 2002 4", "first call 2002 4"}));

    log.clear();
    // Removing and adding again puts a listener at the end, which turns the order round.
    adaptor->removeListener(&second);
    adaptor->addListener(&second);
    client->onTeamChatUserCallState(nullptr, kPeer, UCC::UserCallState(1));
    EXPECT_EQ(log, (std::vector<std::string>{"first call 2002 1", "second call 2002 1"}));

    // A listener that another removes while a report goes round hears no more of it.
    class Remover final : public ClientListener {
    public:
        Remover(Meeting::DialOut::Client& c, ClientListener* victim) : c(c), victim(victim) {}
        void onTeamChatUserCallState(Team::TeamChat*, unsigned long long, UCC::UserCallState) override {
            c.removeListener(victim);
        }
        Meeting::DialOut::Client& c;
        ClientListener* victim;
    };
    adaptor->removeListener(&second);
    adaptor->removeListener(&first);
    Remover remover(*adaptor, &first);
    adaptor->addListener(&remover);
    // Added after the remover, so it has already been taken out of the list when its turn comes.
    adaptor->addListener(&first);
    client->onTeamChatUserCallState(nullptr, kPeer, UCC::UserCallState(3));
    // The two reports from before are all there is: the one with state 3 never arrived.
    EXPECT_EQ(first.heard, (std::vector<std::string>{"first call 2002 4", "first call 2002 1"}));
    adaptor->removeListener(&remover);
}

TEST_F(DialOutClientTest, OnceTheClientGoesItsUsersAndInvitesDoNothing) {
    HeardListener heard("l");
    adaptor->addListener(&heard);
    const auto user = adaptor->usersList().findByUID(kPeer);
    ASSERT_NE(user, nullptr);
    const auto invite = user->sendInvite("meeting data", 30);
    ASSERT_NE(invite, nullptr);

    releaseClient();
    // One report alone: the invite that was still open is not reported as ended when the client
    // goes.
    EXPECT_EQ(heard.heard, std::vector<std::string>{"l gone"});
    EXPECT_EQ(heard.goneClient, adaptor.get());
    EXPECT_EQ(adaptor->usersList().findByUID(kPeer), nullptr);
    EXPECT_EQ(adaptor->findPersonalInvite(invite->id), nullptr);
    // The handle still holds its user, but finds the shared client pointer empty and stops before
    // sending.
    EXPECT_EQ(user->sendInvite("meeting data", 30), nullptr);
    invite->cancel();
    // Destroyed after the client, so its destructor must find no client to unregister from.
    adaptor.reset();
}

TEST_F(DialOutClientTest, AnAdaptorGoneFirstHearsNothingMore) {
    HeardListener heard("l");
    adaptor->addListener(&heard);
    adaptor.reset();
    // Would reach freed memory if the adaptor stayed registered.
    client->onTeamChatUserCallState(nullptr, kPeer, UCC::UserCallState(4));
    // The client's going is a report as well, and it must not reach the listener through an
    // adaptor that no longer exists.
    releaseClient();
    EXPECT_TRUE(heard.heard.empty());
}

}  // namespace dialout_client_test
