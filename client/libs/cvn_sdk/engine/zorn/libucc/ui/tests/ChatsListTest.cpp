/*
 * Drives a chat list through its own calls and checks the order, the positions and the notices
 * that follow. ListedChat and RecordingList make the hidden parts visible: one can be marked for
 * removal and remembers being removed, the other writes each placement and order change into a
 * list of strings. The fixture builds a fresh list owned by the client's main persona, add() feeds
 * it rooms through syncChatInfo, and order() reads them back while checking the links. Later tests
 * use the persona and conference lists for private chats, text chats and the assistant chat.
 */
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"

#include "UITesting.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AConfChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace chats_list_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::BaseChatsList;

constexpr uint64_t kOwner = 1001;

// A chat whose remove mark a test can set.
class ListedChat final : public AChat {
public:
    using AChat::AChat;
    // dropChat refuses a chat that lacks this flag, so a test sets it just before the drop that
    // should work.
    void markRemoved() { m_flags |= Dropped; }
    void onChatRemoved() override { removed = true; }
    bool removed = false;
};

// Records "placed <word> <previous>" and "order".
class RecordingList final : public BaseChatsList {
public:
    using BaseChatsList::BaseChatsList;
    // Everything this list makes is a ListedChat, which is what lets the tests cast its chats down
    // without a check.
    AChat* createChat(AChatInfo* info) override { return new ListedChat(info, owner()); }
    void onChatPlaced(AChat* chat, int previous) override {
        events.push_back("placed " + std::to_string(chat->info()->id().cid.w[1]) + " " + std::to_string(previous));
    }
    void onListOrderChanged() override { events.push_back("order"); }
    std::vector<std::string> events;
};

class ChatsListTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kOwner, "", false);
        freshList();
    }
    // The list gets its owner before any chat is added, because createChat passes owner() on to
    // each new chat. Table tests call this once per case, so no chat or event carries over to the
    // next one.
    void freshList() {
        list = RefObj::Ptr<RecordingList>(new RecordingList(client->netClient()));
        list->setOwner(client->mainPersona());
    }
    void TearDown() override {
        // The list was built on the client's network side, so it is let go before the fixture
        // takes the client down.
        list.reset();
        UIClientFixture::TearDown();
    }
    // A room known by id: word 0x10..0n, the given activity and favourite flag.
    ListedChat* add(uint64_t n, uint64_t activity, bool favorite = false) {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000000ull, n), kOwner}, 2));
        info->info.lastActivity = activity;
        // The favourite mark is bit 0 of appFlags. It is set before the sync, so the chat is
        // placed as a favourite at once and not moved there later.
        if (favorite) info->info.appFlags |= 1;
        return static_cast<ListedChat*>(list->syncChatInfo(info.get()));
    }
    // Returns the second id words from head to tail. On the way it checks that positions run 0, 1,
    // 2 without gaps and that each next link is matched by a prev link, so every order check also
    // covers the list's structure.
    std::vector<uint64_t> order() const {
        std::vector<uint64_t> out;
        int32_t position = 0;
        for (AChat* c = list->head(); c; c = c->next) {
            EXPECT_EQ(c->position, position++);
            if (c->next) {
                EXPECT_EQ(c->next->prev, c);
            }
            out.push_back(c->info()->id().cid.w[1]);
        }
        return out;
    }
    RefObj::Ptr<RecordingList> list;
};

TEST_F(ChatsListTest, FavouritesGoFirstThenNewestAndEqualKeysLandAhead) {
    struct Added {
        uint64_t n, activity;
        bool favorite;
    };
    struct Case {
        const char* name;
        std::vector<Added> added;
        std::vector<uint64_t> order;
    };
    // The last case shows the insertion rule: with activities 30, 20 and 10 in place, a fourth
    // chat with 20 stops ahead of the equal one, giving 1, 4, 2, 3. Activity decides only between
    // chats with the same favourite flag, so a favourite at 10 still goes ahead of 50.
    const Case cases[] = {
        {"newest first", {{1, 10, false}, {2, 30, false}, {3, 20, false}}, {2, 3, 1}},
        {"favourite ahead of newer", {{1, 50, false}, {2, 10, true}, {3, 40, false}}, {2, 1, 3}},
        {"equal keys: the new one ahead", {{1, 20, false}, {2, 20, false}, {3, 20, false}}, {3, 2, 1}},
        {"equal in the middle", {{1, 30, false}, {2, 20, false}, {3, 10, false}, {4, 20, false}}, {1, 4, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshList();
        for (const Added& a : c.added) add(a.n, a.activity, a.favorite);
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(list->calcSize(), c.added.size());
        // A chat that had no place before is reported with -1 as its previous position.
        EXPECT_EQ(list->events.at(0), "placed " + std::to_string(c.added[0].n) + " -1");
    }
}

TEST_F(ChatsListTest, TouchingMovesOnlyForNewerActivityAndSortingAnOrderedListTellsNothing) {
    add(1, 30);
    ListedChat* old = add(2, 20);
    add(3, 10);
    list->events.clear();
    // Chat 2 already has activity 20, so 15 is not newer and must change nothing. The sort that
    // follows finds the order right and stays silent too.
    list->touchChat(old, 15);
    list->doSortChats(false);
    EXPECT_TRUE(list->events.empty());
    list->touchChat(old, 40);
    EXPECT_EQ(order(), (std::vector<uint64_t>{2, 1, 3}));
    // Chat 2 went from position 1 to 0. Chat 1 slid from 0 to 1 to make room, but only the chat
    // that was moved is reported.
    EXPECT_EQ(list->events, (std::vector<std::string>{"placed 2 1", "order"}));

    list->events.clear();
    ListedChat* last = static_cast<ListedChat*>(list->tail());
    // The flag is set directly on the info, so the list learns of it only when it is sorted. Chat
    // 3 then goes from position 2 to the head, although its activity of 10 is the lowest.
    last->info()->info.appFlags |= 1;
    list->doSortChats(false);
    EXPECT_EQ(order(), (std::vector<uint64_t>{3, 2, 1}));
    EXPECT_EQ(list->events, (std::vector<std::string>{"placed 3 2", "order"}));
    // The head, chat 3, has 10 and the first chat that is no favourite, chat 2, has 40, so the
    // result is 40.
    EXPECT_EQ(list->laTime(), 40u) << "a favourite head: the newest of it and the first other chat";
}

// Chats behind the dropped one move up by one and are each reported with their old position,
// followed by one order notice. Dropping the tail moves nobody, so no event is expected at all.
TEST_F(ChatsListTest, DroppingRenumbersAndReportsTheChatsThatMoved) {
    struct Case {
        const char* name;
        uint64_t dropped;
        std::vector<uint64_t> order;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"head", 1, {2, 3}, {"placed 2 1", "placed 3 2", "order"}},
        {"middle", 2, {1, 3}, {"placed 3 2", "order"}},
        {"tail", 3, {1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshList();
        // Braced initialisers run from left to right, so chat n stands at index n - 1 both in this
        // array and in the list.
        ListedChat* chats[] = {add(1, 30), add(2, 20), add(3, 10)};
        ListedChat* victim = chats[c.dropped - 1];
        // The second argument takes an extra reference. Without it the list's release could
        // destroy the chat before the checks below read it.
        RefObj::Ptr<ListedChat> hold(victim, true);
        list->events.clear();
        list->dropChat(victim);
        EXPECT_FALSE(victim->removed) << "refused without the remove mark";
        EXPECT_EQ(order().size(), 3u);
        victim->markRemoved();
        list->dropChat(victim);
        EXPECT_TRUE(victim->removed);
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(list->events, c.events);
        EXPECT_EQ(list->findByChatID(victim->info()->id().cid), nullptr);
        EXPECT_EQ(victim->refCount(), 1) << "only the test's own reference is left";
    }
}

TEST_F(ChatsListTest, LastActivityTimeOfTheList) {
    EXPECT_EQ(list->laTime(), 0u);
    add(1, 10, true);
    add(2, 20, true);
    EXPECT_EQ(list->laTime(), 20u) << "all favourites: the head's";
    // Chat 3 is no favourite and stands behind both favourites, yet its 50 beats the head's 20.
    add(3, 50);
    EXPECT_EQ(list->laTime(), 50u);
}

// A room made here waits under its UUID at the top of the other chats; its record, once the service started
// it, promotes that chat instead of making a second one.
TEST_F(ChatsListTest, ANewRoomSortsAtTheTopAndItsStartedRecordPromotesIt) {
    add(1, 100);
    add(2, 900, true);
    UCC::UI::CreateChatInfo create;
    create.members = {2002, 3003};
    create.title = "Planning";
    AChat* room = list->createNewChatRoom(create);
    ASSERT_NE(room, nullptr);
    // The new room's time is the newest activity in the list, here the favourite's 900, plus 4660.
    // That puts it ahead of chat 1 with 100, while the favourite flag still keeps chat 2 in front.
    EXPECT_EQ(room->info()->info.lastActivity, 900u + 4660u);
    EXPECT_FALSE(room->info()->info.uuid.empty());
    // Two members were asked for and three are stored, so creating the room adds one itself.
    EXPECT_EQ(room->info()->info.members.size(), 3u);
    EXPECT_EQ(room->info()->info.profile.title, "Planning");
    EXPECT_EQ(list->calcSize(), 2u) << "not by id yet";
    EXPECT_EQ(room->position, 1) << "behind the favourite, ahead of the rest";

    RefObj::Ptr<AChatInfo> started(new AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000000ull, 9), kOwner}, 2));
    // The shared UUID is the only link between the record and the waiting room, since the room has
    // no id of its own in the list yet.
    started->info.uuid = room->info()->info.uuid;
    EXPECT_EQ(list->syncChatInfo(started.get()), room);
    EXPECT_EQ(list->calcSize(), 3u);
    EXPECT_EQ(list->findByChatID(UCP::ChatID(0x1000000000000000ull, 9)), room);
    // Moving from the UUID to the id must not leave a second reference behind, or the chat would
    // outlive the list.
    EXPECT_EQ(room->refCount(), 1) << "one list reference";
}

TEST_F(ChatsListTest, RequestedChatsAreMadeOnceAndOnDemandOnesAreNotPlaced) {
    const UCP::ChatID id(0x1000000000000000ull, 7);
    // An on-demand chat is known by id and counted by calcSize, but it stays out of the linked
    // order, so the head is still null.
    AChat* onDemand = list->requestChat(id, true);
    EXPECT_EQ(list->head(), nullptr);
    EXPECT_EQ(list->requestChat(id, false), onDemand);
    EXPECT_EQ(list->head(), nullptr) << "a known chat is returned unchanged";
    EXPECT_EQ(onDemand->info()->info.type, 2u);
    // The all-zero id stands for the owner's chat with itself and is turned into owner, owner
    // before the lookup. That is why asking again finds the same chat.
    AChat* self = list->requestChat(UCP::ChatID(0, 0), false);
    EXPECT_EQ(self->info()->id().cid, UCP::ChatID(kOwner, kOwner));
    EXPECT_EQ(list->head(), self);
    EXPECT_EQ(list->requestChat(UCP::ChatID(0, 0), false), self);
    EXPECT_EQ(list->calcSize(), 2u);
}

class PersonaChats final : public UCC::UI::AChatsList {
public:
    using AChatsList::AChatsList;
    AChat* createChat(AChatInfo* info) override { return new AChat(info, owner()); }
};

class ConferenceChats final : public UCC::UI::AConfChatsList {
public:
    using AConfChatsList::AConfChatsList;
    AChat* createChat(AChatInfo* info) override { return new AChat(info, owner()); }
};

// The id of a private chat holds the smaller user id first: 7 with 1001 gives (7, 1001), and 5005
// with 1001 gives (1001, 5005). One pair of users therefore has one id, whoever starts the chat.
TEST_F(ChatsListTest, PrivateAndTextChatsAreFoundByEitherOrderOfTheirUsers) {
    RefObj::Ptr<PersonaChats> chats(new PersonaChats(client->netClient()));
    chats->setOwner(client->mainPersona());
    AChat* below = chats->startPrivateChat(7);
    AChat* above = chats->startPrivateChat(5005);
    EXPECT_EQ(below->info()->id().cid, UCP::ChatID(7, kOwner));
    EXPECT_EQ(above->info()->id().cid, UCP::ChatID(kOwner, 5005));
    EXPECT_EQ(chats->startPrivateChat(7), below);
    EXPECT_EQ(below->info()->info.creationFlags, 0x10u);
    EXPECT_EQ(chats->head(), above) << "each new one at the top";
    AChat* sms = chats->startSMSChat("+15551234567");
    EXPECT_EQ(chats->startSMSChat("+15551234567"), sms);
    // The top byte of the second id word is 1 for a user made from a phone number. The same number
    // gives the same user, so the second start finds the first chat.
    EXPECT_EQ(sms->info()->id().cid.w[1] >> 56, 1u) << "a phone-number user";
    EXPECT_EQ(chats->calcSize(), 3u);
    EXPECT_EQ(RefObj::Ptr<ConferenceChats>(new ConferenceChats(client->netClient()))->recentType(), 4u);
    EXPECT_EQ(chats->recentType(), 0u);
}

// A private chat without a peer is set aside only on a network side whose client number has bit 1.
TEST_F(ChatsListTest, TheAssistantChatIsSetAsideOnlyForItsClientNumber) {
    // 2 has bit 1 set and 0 has not, so the two rounds cover both sides of the choice.
    for (uint32_t number : {0u, 2u}) {
        SCOPED_TRACE(number);
        auto other = std::make_unique<TestUIClient>(team.ioService(), number);
        other->init(kOwner, "", false);
        {
            RefObj::Ptr<PersonaChats> chats(new PersonaChats(other->netClient()));
            chats->setOwner(other->mainPersona());
            // User id 0 means there is no peer.
            AChat* assistant = chats->startPrivateChat(0);
            AChat* peer = chats->startPrivateChat(7);
            EXPECT_EQ(chats->assistantChat(), number ? assistant : nullptr);
            // With number 0 the assistant chat is one of the first two in the list. With number 2
            // it is kept apart and must not be found there.
            EXPECT_EQ(chats->head() == assistant || chats->head()->next == assistant, number == 0);
            EXPECT_EQ(peer->position, 0);
        }
        // The inner block has ended by now, so the list built on this client's network side is
        // released before the client is destroyed.
        other->destroy();
    }
}

TEST_F(ChatsListTest, ANewOwnNumberReachesOnlyTheTextChats) {
    RefObj::Ptr<PersonaChats> chats(new PersonaChats(client->netClient()));
    chats->setOwner(client->mainPersona());
    AChat* sms = chats->startSMSChat("+15551234567");
    AChat* plain = chats->startPrivateChat(7);
    // The client has to know the new number first, because the list's notice carries no number and
    // the message text shows the client's current one.
    client->onSelfInfo(5550001, false);
    chats->onCurrentViPChanged();
    ASSERT_NE(sms->messages().history().first, nullptr);
    EXPECT_EQ(sms->messages().history().first->text, "Phone number changed to 5550001");
    // First and last being the same message proves that the change was written only once.
    EXPECT_EQ(sms->messages().history().first, sms->messages().history().last);
    EXPECT_EQ(plain->messages().history().first, nullptr);
}

}  // namespace chats_list_test
}  // namespace cvn::testing
