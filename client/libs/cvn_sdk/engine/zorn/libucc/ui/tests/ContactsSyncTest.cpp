/*
 * Drives a client's contacts list against a scripted local chat server and checks which versions
 * it asks for, which contacts it keeps and which hooks it fires. The test client makes a recording
 * persona, which makes a recording list, and the hooks append strings that the tests compare.
 * Answers are queued with script() ahead of the request that uses them; the server's handler takes
 * them from the front under m_lock, because the queue is shared with the test body. Reconnection
 * and retry run on a test clock, so advancing it triggers them, while pumpUntil() and settle() let
 * queued work run.
 */
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AContact.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {
namespace contacts_sync_test {

using chatwire::Body;
using UCC::UI::AContact;

// Given both to the client's init() and to the server's options, so the two sides speak of the
// same user.
constexpr uint64_t kMe = 1001;

// Records the hooks in order, as "added 11", "changed 11", "removed 11", "ready 7".
class RecordingContactsList final : public UCC::UI::AContactsList {
public:
    using AContactsList::AContactsList;
    void onContactAdded(AContact* c) override { events.push_back("added " + id(c)); }
    void onContactChanged(AContact* c) override { events.push_back("changed " + id(c)); }
    void onContactRemoved(AContact* c) override { events.push_back("removed " + id(c)); }
    // Reads the version inside the hook, so "ready 7" also shows that the new version was stored
    // before readiness was announced.
    void onContactsReady() override { events.push_back("ready " + std::to_string(version())); }
    std::vector<std::string> events;

private:
    // The id comes from the contact itself, so a removed contact must still hold its record while
    // onContactRemoved() runs.
    static std::string id(const AContact* c) { return std::to_string(c->abPart().contactId); }
};

class ContactsPersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    // The cast in contacts() relies on this override: a persona that made another list type would
    // make that cast undefined.
    UCC::UI::AContactsList* createContactsList() override { return new RecordingContactsList(this); }
};

class ContactsClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new ContactsPersona(netClient(), uid); }
};

// One contact record as the service nests it.
Body& contact(Body& body, uint64_t contactId, const std::string& first, const std::string& last, uint64_t uid = 0) {
    // Key 93 opens the record and the bare mark() closes it, so several contacts can follow one
    // another in one body.
    body.mark(93).u64(26, contactId).str(8, first).str(9, last);
    // A contact without a user leaves key 65 out altogether, so there is no user for the client to
    // resolve before adding it.
    if (uid) body.u64(65, uid);
    return body.mark();
}

// The server answers each contacts synchronisation with the next scripted answer; resolve requests name every
// user asked for.
class ContactsSyncTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        // The base SetUp() is not called: the team is started here, so that client can be a
        // ContactsClient.
        team.start();
        team.wait4Run();
        // Option 0x1: users are resolved by the service.
        client = std::make_unique<ContactsClient>(team.ioService(), 0x1);
        client->init(kMe, "", false);
        server.setHandler([this](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
            // The channel sits in the top eight bits of the flags and is copied into the answers,
            // which must return on the channel that asked.
            const uint32_t channel = p.flags & 0xFF000000u;
            if (p.command == 26) {
                // exchange() clears the hold as it reads it, so exactly one resolve request goes
                // unanswered and later ones are served again.
                if (holdResolve.exchange(false)) return {};
                Body users;
                for (const auto& e : p.entries())
                    if (e.key == 65) users.u64(65, e.asU64()).str(3, "User " + std::to_string(e.asU64())).mark();
                chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last | channel, p.requestId);
                ok.body = users.bytes();
                return {ok};
            }
            if (p.command != 38 || p.u16At(16) != 1) return {};
            std::lock_guard<std::mutex> lock(m_lock);
            // Recorded before the check for a scripted answer, so asked() counts requests,
            // including those left unanswered.
            askedVersions.push_back(p.u64At(24));
            if (answers.empty()) return {};
            std::vector<chatwire::Packet> out = answers.front();
            answers.erase(answers.begin());
            // Scripted packets are built before the request exists, so the channel and request id
            // are filled in here, on each part of a divided answer.
            for (auto& packet : out) {
                packet.flags |= channel;
                packet.requestId = p.requestId;
            }
            return out;
        });
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    // Static because it runs in the initialiser of the server member, while the fixture is still
    // being built.
    static FakeChatServer::Options serverOptions() {
        FakeChatServer::Options o;
        o.uid = kMe;
        return o;
    }
    UCC::ConnectionInfo signIn() const {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        return info;
    }
    // With last false the packet lacks the Last flag, which tells the client that more parts of
    // the same answer follow.
    static chatwire::Packet ok(const Body& body, bool last = true) {
        chatwire::Packet p = chatwire::make(1, 0, chatwire::Response | (last ? uint32_t(chatwire::Last) : 0u));
        p.body = body.bytes();
        return p;
    }
    static chatwire::Packet refusal() {
        chatwire::Packet p = chatwire::make(2, 0, chatwire::Response | chatwire::Last);
        p.body = Body().u32(1, 503).str(2, "contacts unavailable").bytes();
        return p;
    }
    void script(std::vector<chatwire::Packet> answer) {
        std::lock_guard<std::mutex> lock(m_lock);
        answers.push_back(std::move(answer));
    }
    size_t asked() {
        std::lock_guard<std::mutex> lock(m_lock);
        return askedVersions.size();
    }
    std::vector<uint64_t> versionsAsked() {
        std::lock_guard<std::mutex> lock(m_lock);
        return askedVersions;
    }
    RecordingContactsList& contacts() {
        return static_cast<RecordingContactsList&>(*client->mainPersona()->contactsList());
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (size_t i = 0; i < contacts().contacts().size(); ++i)
            out.push_back(contacts().contacts()[i].contact->displayName());
        return out;
    }

    FakeChatServer server{serverOptions()};
    std::mutex m_lock;
    std::vector<std::vector<chatwire::Packet>> answers;
    std::vector<uint64_t> askedVersions;
    // The next resolve request is kept unanswered here.
    std::atomic<bool> holdResolve{false};
};

TEST_F(ContactsSyncTest, ReadinessSynchronisesFromTheListsVersionAndACompleteListDropsTheRest) {
    // Part of the answer comes before the final Ok, which carries the version.
    Body first;
    // Key 103 marks the answer as the complete list; it is sent in the first part but governs
    // contacts from both parts.
    first.u32(103, 1);
    contact(first, 11, "Bob", "Stone");
    contact(first, 12, "Ann", "Lee");
    Body second;
    contact(second, 13, "Cid", "Moss");
    second.u64(13, 7);
    script({ok(first, false), ok(second)});

    client->connect(signIn(), true);
    ASSERT_TRUE(pumpUntil([&] { return contacts().isReady(); }));
    EXPECT_EQ(versionsAsked(), (std::vector<uint64_t>{0}));
    const auto request = server.waitFor(38);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->channel(), 0u);
    EXPECT_EQ(contacts().version(), 7u);
    // The records came as Bob, Ann, Cid, so this is not the order of arrival; by last name, Moss
    // would have come before Stone.
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann Lee", "Bob Stone", "Cid Moss"}));
    EXPECT_EQ(contacts().events, (std::vector<std::string>{"added 11", "added 12", "added 13", "ready 7"}));

    // After a reconnection the list asks from version 7; a complete list without 11 drops it, an id removed
    // by name goes at once, an unknown removed id changes nothing.
    Body third;
    third.u64(13, 9).u32(103, 1).u64(104, 13).u64(104, 99);
    contact(third, 12, "Ann", "Berg");
    script({ok(third)});
    contacts().events.clear();
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    // The disconnection reaches the main thread before the io thread has armed the reconnection: let it finish.
    settle();
    clock.advance(1500);
    // Waits on the version, which has to change, because readiness was already reached by the
    // first synchronisation.
    ASSERT_TRUE(pumpUntil([&] { return contacts().version() == 9; }));
    EXPECT_EQ(versionsAsked(), (std::vector<uint64_t>{0, 7}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Ann Berg"}));
    // Removals by id come first, then the records, and contacts missing from the complete list are
    // dropped only after that, just before readiness.
    EXPECT_EQ(contacts().events, (std::vector<std::string>{"removed 13", "changed 12", "removed 11", "ready 9"}));
    EXPECT_EQ(contacts().findByContactId(11), nullptr);
    EXPECT_EQ(client->offMainThread, 0);
}

TEST_F(ContactsSyncTest, ARefusalIsLoggedAndRetriedThirtySecondsLater) {
    LogCapture log;
    script({refusal()});
    Body body;
    body.u64(13, 3);
    contact(body, 21, "Dee", "Park");
    script({ok(body)});

    client->connect(signIn(), false);
    // asked() rises when the server gets the request, before the client has seen the refusal; the
    // logged code shows that the refusal was handled.
    ASSERT_TRUE(pumpUntil([&] { return asked() == 1 && contacts().persona() && log.contains(Log::FLT, "503"); }));
    settle();
    EXPECT_TRUE(log.contains(Log::FLT, "UCC::UI failed sync contacts, server error code 503: contacts unavailable"));
    EXPECT_TRUE(log.contains(Log::INF, "UCC::AContactsList setup sync retry timer on 30 seconds"));
    EXPECT_FALSE(contacts().isReady());

    // One millisecond short of 30 seconds must send nothing; settle() gives a timer that fired too
    // early the chance to reach the server before the count is checked.
    clock.advance(29999);
    settle();
    EXPECT_EQ(asked(), 1u);
    clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return contacts().isReady(); }));
    // The refusal left the list's version at 0, so the retry asks from 0 again.
    EXPECT_EQ(versionsAsked(), (std::vector<uint64_t>{0, 0}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Dee Park"}));
    // Ready again: no further retry is pending.
    clock.advance(60000);
    settle();
    EXPECT_EQ(asked(), 2u);
}

TEST_F(ContactsSyncTest, APushedContactWaitsForItsUserAndUnknownEntriesAreLogged) {
    script({ok(Body().u64(13, 1))});
    client->connect(signIn(), false);
    ASSERT_TRUE(pumpUntil([&] { return contacts().isReady(); }));
    contacts().events.clear();

    LogCapture log;
    size_t resolvesBefore = 0;
    // Resolve requests may already have been received during sign-in, so the one caused by the
    // push is awaited as number resolvesBefore + 1.
    for (const auto& p : server.received()) resolvesBefore += p.command == 26;
    holdResolve = true;
    chatwire::Packet push = chatwire::make(38, 32);
    chatwire::setU16(push, 16, 4);
    Body body;
    contact(body, 31, "Eve", "Hart", 4004);
    // An entry the list does not know: 200 is 0xC8, the low end of the 0x030000C8 expected in the
    // log. The contact beside it must still be taken.
    body.u32(200, 5);
    push.body = body.bytes();
    server.send(push);

    // The contact waits while its user is being resolved.
    const auto held = server.waitFor(26, resolvesBefore + 1);
    ASSERT_TRUE(held);
    // Gives the list time to add the contact too early, so that the null check below means
    // something.
    settle();
    EXPECT_EQ(contacts().findByContactId(31), nullptr);
    const chatwire::Packet request = *held;
    bool asked = false;
    for (const auto& e : request.entries()) asked |= e.key == 65 && e.asU64() == 4004;
    EXPECT_TRUE(asked);
    // Answers by hand with the held request's id, by which the client matches the answer to its
    // question.
    chatwire::Packet answer = chatwire::make(1, 0, chatwire::Response | chatwire::Last, request.requestId);
    answer.body = Body().u64(65, 4004).str(3, "Eve Hart").mark().bytes();
    server.send(answer);
    ASSERT_TRUE(pumpUntil([&] { return contacts().findByContactId(31) != nullptr; }));
    EXPECT_EQ(contacts().findByContactId(31)->abPart().uid, 4004u);
    EXPECT_EQ(contacts().events, (std::vector<std::string>{"added 31"}));
    EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI skip entry 0x030000C8 in contacts response"));
    // A pushed record is not a new readiness.
    EXPECT_EQ(contacts().version(), 1u);
    EXPECT_EQ(client->offMainThread, 0);
}

}  // namespace contacts_sync_test
}  // namespace cvn::testing
