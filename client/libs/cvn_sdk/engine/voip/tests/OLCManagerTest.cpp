/*
 * Checks the registry that ties a client to its sessions and each session to a media dispatcher.
 * The tests start from the fixture's client, which already holds one registered session, then add
 * or remove registrations and read the outcome back through the lookups. Lookups by session answer
 * null for something unknown, while the calls that start from an unknown client raise. The
 * registry is one shared instance, so registrations have to be undone through it and not by
 * dropping a pointer.
 */
#include "cvn_voip/OLCManager.h"

#include "MediaFixture.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip_core/VoIPException.h"
#include "cvn_voip_media/MediaEngine.h"

#include <cstdio>

namespace {

using vz::OLCManager;

// The text form of %p depends on the platform, so the expected exception messages are built with
// it instead of being written out.
std::string pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

class OLCManagerTest : public mediatest::MediaFixture {
protected:
    OLCManager& registry() { return *OLCManager::instance(); }
    size_t hangUpsFor(const std::shared_ptr<vz::VoIPSession>& s) {
        size_t count = 0;
        for (const auto& notice : vz::SIPEngine::instance()->takeNoticesForTesting())
            count += notice.type() == vz::SIPNotice::HangUp && notice.session() == s;
        return count;
    }
    mediatest::TestClient other;
};

TEST_F(OLCManagerTest, EachRegistrationIsANewSessionWithItsOwnDispatcher) {
    auto second = registry().registerClientSession(&client);
    EXPECT_NE(second, session);
    EXPECT_EQ(registry().clientSessions(&client).size(), 2u);
    auto first = registry().mediaDispatcherBySession(session);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(registry().mediaDispatcherBySession(second), nullptr);
    EXPECT_NE(registry().mediaDispatcherBySession(second), first);
    EXPECT_EQ(session->client(), &client);
    EXPECT_EQ(second->client(), &client);
    // Any shared pointer to the same session finds it.
    std::shared_ptr<vz::VoIPSession> alias(session, session.get());
    EXPECT_EQ(registry().mediaDispatcherBySession(alias), first);
}

TEST_F(OLCManagerTest, UnregisteringOneSessionKeepsTheOther) {
    auto second = registry().registerClientSession(&client);
    auto dispatcher = registry().mediaDispatcherBySession(second);
    auto engine = std::make_shared<vz::MediaEngine>(2);
    // An engine placed in the dispatcher makes its closing visible: the engine must be stopped
    // once the session is unregistered.
    dispatcher->addEngine(2, engine);
    drain();
    // The result is dropped on purpose: taking the notices here keeps earlier hang-ups out of the
    // count made after unregistering.
    hangUpsFor(second);

    registry().unregisterClientSession(&client, second);
    drain();
    EXPECT_TRUE(engine->isStopped()) << "the dispatcher was closed";
    EXPECT_EQ(hangUpsFor(second), 1u) << "and then the session";
    EXPECT_EQ(registry().mediaDispatcherBySession(second), nullptr);
    EXPECT_EQ(second->client(), nullptr);
    EXPECT_EQ(registry().clientSessions(&client), OLCManager::SessionSet{session});
    EXPECT_NE(registry().mediaDispatcherBySession(session), nullptr);
}

TEST_F(OLCManagerTest, UnregisteringWithoutSessionRemovesTheClient) {
    auto second = registry().registerClientSession(&client);
    auto copy = registry().clientSessions(&client);
    registry().unregisterClientSession(&client, nullptr);
    EXPECT_EQ(copy.size(), 2u) << "a copy";
    EXPECT_EQ(registry().mediaDispatcherBySession(session), nullptr);
    EXPECT_EQ(registry().mediaDispatcherBySession(second), nullptr);
    EXPECT_EQ(session->client(), nullptr);
    try {
        // An unregistered client is an error here, not an empty set, so callers must be ready for
        // the exception.
        registry().clientSessions(&client);
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "VoIPSessions haven't been found: VoIPClient(" + pointer(&client) + ") doesn't exist");
    }
}

TEST_F(OLCManagerTest, UnknownClientsAndSessions) {
    auto foreign = other.session();
    // The client is known but the session belongs to another one, so the call changes nothing on
    // either side and raises nothing.
    registry().unregisterClientSession(&client, foreign);
    EXPECT_EQ(registry().clientSessions(&client).size(), 1u) << "a session the client does not have is ignored";
    EXPECT_EQ(registry().clientSessions(&other).size(), 1u);
    EXPECT_EQ(foreign->client(), &other);

    // Removing the whole client first makes the next call meet an unknown client, which raises
    // even though the session object still exists.
    registry().unregisterClientSession(&other, nullptr);
    try {
        registry().unregisterClientSession(&other, foreign);
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()), "VoIPClient(" + pointer(&other) + ") can't unregister session(" +
                                             pointer(foreign.get()) + "): not found");
    }
    EXPECT_EQ(registry().clientBySession(std::make_shared<vz::VoIPSession>()), nullptr);
    EXPECT_EQ(registry().mediaDispatcherBySession(nullptr), nullptr);
}

}  // namespace
