/*
 * Checks a second client that shares the network side of the first: when it counts as alive, how
 * it finds personas and when it becomes ready. Each test puts an AClient2 on the stack and calls
 * it directly, as the network side would. Its personas are keyed by user id, and readiness is
 * gathered from the main persona and from those with a started channel.
 */
#include "cvn_libucc_ui/UCC/UI/AClient2.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_testing/LogCapture.h"

namespace cvn::testing {
namespace client2_test {

using UCC::UI::AClient2;
using UCC::UI::BasePersona;

constexpr uint64_t kMe = 1001;

class CountingClient2 final : public AClient2 {
public:
    using AClient2::AClient2;
    void onReady() override { ++readyCalls; }
    int readyCalls = 0;
};

class Client2Test : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kMe, "", false);
    }
};

TEST_F(Client2Test, AliveOnlyWhileTheSlotHoldsAClientOfThatId) {
    auto* net = client->netClient();
    EXPECT_FALSE(AClient2::IsAlive(net, 7)) << "nothing fills the slot";
    CountingClient2 second(net, 7);
    // The slot holds a plain pointer to a stack object, so it is emptied again before the test
    // ends.
    net->ui_setClient2(&second);
    EXPECT_TRUE(AClient2::IsAlive(net, 7));
    EXPECT_FALSE(AClient2::IsAlive(net, 8));
    net->ui_setClient2(nullptr);
    EXPECT_FALSE(AClient2::IsAlive(net, 7));
    EXPECT_FALSE(AClient2::IsAlive(nullptr, 7));
}

TEST_F(Client2Test, PersonasAreFoundByIdWithZeroAndMyIdNamingTheMainOne) {
    CountingClient2 second(client->netClient(), 7);
    EXPECT_EQ(second.findPersona(0), nullptr) << "no main persona before my id is known";
    second.setMyUID(kMe);
    BasePersona* main = second.findPersona(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(second.findPersona(kMe), main);
    EXPECT_EQ(main->clientId(), 7u);
    EXPECT_EQ(second.findPersona(3003), nullptr);
    // needPersona makes the persona on the first call and returns the same one afterwards, while
    // findPersona only looks.
    BasePersona* other = second.needPersona(3003);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(second.needPersona(3003), other);
    EXPECT_EQ(second.findPersona(3003), other);
    EXPECT_EQ(other->uid(), 3003u);
}

TEST_F(Client2Test, ReadyOnceTheMainAndEveryChannelledPersonaAre) {
    CountingClient2 second(client->netClient(), 7);
    second.setMyUID(kMe);
    second.onSubChannelStarted(3003, 4);
    {
        LogCapture log;
        // A second start for the same user is logged and ignored, so channel 4 stays in force.
        second.onSubChannelStarted(3003, 5);
        EXPECT_TRUE(log.contains(Log::WRN, "3003 already started with channel 4 (new 5)"));
    }
    EXPECT_EQ(second.findPersona(3003)->channelId(), 4u);
    second.onChannelReady(3003, 4);
    EXPECT_FALSE(second.isReady()) << "the main persona is not ready";
    second.onSubChannelStarted(4004, 6);
    // The main persona reports ready with channel 0, but 4004 got a channel in the meantime and
    // now holds the client back.
    second.onChannelReady(kMe, 0);
    EXPECT_FALSE(second.isReady()) << "4004 has a channel but is not ready";
    second.onChannelReady(4004, 6);
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(second.readyCalls, 1);
    // 5005 never had a channel started here. Its late report must neither undo the ready state nor
    // announce it again.
    second.onChannelReady(5005, 8);
    EXPECT_EQ(second.readyCalls, 1) << "ready stays, told once";
}

}  // namespace client2_test
}  // namespace cvn::testing
