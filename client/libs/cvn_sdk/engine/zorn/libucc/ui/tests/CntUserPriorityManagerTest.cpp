/*
 * Checks how calls and messages add up to a user's priority and when contact sources hear that
 * priorities changed. Events enter on the team side through the io_ calls, or from another thread
 * through any_onCall, and the notices arrive on the main thread. The delays run on the fixture's
 * manual clock, while the event times are real wall-clock seconds. A last test without the fixture
 * checks that a stopped manager can outlive its io context.
 */
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"

#include "UITesting.h"
#include "cvn_libucc_ui/UCC/UI/ContactsSource.h"

#include <boost/asio/io_context.hpp>

#include <ctime>

namespace cvn::testing {
namespace priority_manager_test {

constexpr uint32_t kDay = 24 * 3600;

// Counts the change notices that reach it, and on which thread.
class CountingSource final : public UCC::UI::ContactsSource {
public:
    // The source is its own owner here. One without an owner counts as dead and gets no notices,
    // which a later test uses.
    explicit CountingSource(UCC::UI::NetClient* net) : ContactsSource(net, 0) { setOwner(this); }
    void onPrioritiesChanged() override {
        offMainThread += !mainloop::isMainThread();
        ++notices;
    }
    int notices = 0;
    int offMainThread = 0;
};

class CntUserPriorityManagerTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        // An own reference keeps the network client, and with it the manager, usable in TearDown
        // even when a test has already destroyed the client.
        net = RefObj::Ptr<UCC::UI::NetClient>(client->netClient(), true);
        source = RefObj::Ptr<CountingSource>(new CountingSource(client->netClient()));
        onTeam([&] { manager().io_addSource(source.get()); });
    }
    void TearDown() override {
        // The source is taken off the manager on the team side before its last reference goes.
        onTeam([&] { manager().io_delSource(source.get()); });
        source.reset();
        UIClientFixture::TearDown();
        net.reset();
    }
    UCC::UI::CntUserPriorityManager& manager() { return net->priorities(); }
    // Posts the work to the team's io service and waits up to five seconds for it, so the next
    // line of a test sees its effect.
    void onTeam(const std::function<void()>& work) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            work();
            done.set_value();
        });
        done.get_future().wait_for(std::chrono::seconds(5));
    }
    // Moves the manual clock and lets what fired reach the main thread.
    void advance(uint32_t ms) {
        clock.advance(ms);
        settle();
    }
    static uint32_t now() { return uint32_t(std::time(nullptr)); }

    RefObj::Ptr<UCC::UI::NetClient> net;
    RefObj::Ptr<CountingSource> source;
};

TEST_F(CntUserPriorityManagerTest, CallsAndMessagesRaisePriority) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, int64_t>> events;  // call?, seconds from now
        uint64_t priority;
    };
    // A call counts 5 and a message 2, and events 15 days old count nothing. A message within 7200
    // seconds of one already counted adds nothing, whichever came first: a gap of 7200 leaves 2, a
    // gap of 7201 gives 4.
    const Case cases[] = {
        {"a call", {{true, 0}}, 5},
        {"a call 15 days old", {{true, -15 * int64_t(kDay)}}, 0},
        {"a call 13 days old", {{true, -13 * int64_t(kDay)}}, 5},
        {"a call in the future", {{true, 3600}}, 5},
        {"two calls at once", {{true, 0}, {true, 0}}, 10},
        {"a message", {{false, 0}}, 2},
        {"messages 7200 s apart", {{false, -7200}, {false, 0}}, 2},
        {"messages 7201 s apart", {{false, -7201}, {false, 0}}, 4},
        {"an older message within the window", {{false, 0}, {false, -100}}, 2},
        {"a message 15 days old", {{false, -15 * int64_t(kDay)}}, 0},
        {"a call and a message", {{true, 0}, {false, 0}}, 7},
    };
    uint64_t uid = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a user of its own, so counts never mix. The numbers run from 1001, which
        // makes the eighth case 1008 and the eleventh 1011 in the dump below.
        ++uid;
        // Taken once per case, so a gap such as 7201 stays exact even if the second changes
        // meanwhile.
        const uint32_t base = now();
        onTeam([&] {
            for (const auto& [call, offset] : c.events) {
                const uint32_t t = uint32_t(int64_t(base) + offset);
                if (call)
                    manager().io_onCall(uid, t);
                else
                    manager().io_onMessage(uid, t);
            }
        });
        EXPECT_EQ(manager().priority(uid), c.priority);
    }
    std::string dump;
    manager().dbg_dumpInfo(dump);
    EXPECT_NE(dump.find("Entry 1008 priority 4, calls: 0, messages: 2\r\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Entry 1011 priority 7, calls: 1, messages: 1\r\n"), std::string::npos) << dump;
}

TEST_F(CntUserPriorityManagerTest, SourcesHearOfChangesFirstAfterFiveSecondsThenAfter750Ms) {
    manager().any_onCall(7, now());
    // any_onCall only hands the call over, so the queues must run before the priority can be read.
    settle();
    EXPECT_EQ(manager().priority(7), 5u);
    advance(4999);
    EXPECT_EQ(source->notices, 0);
    // Armed already: a second change does not move the notice.
    onTeam([&] { manager().io_onMessage(7, now()); });
    // 4999 + 1 ms completes the first five seconds. The message added just before shares this
    // notice and gets none of its own later.
    advance(1);
    EXPECT_EQ(source->notices, 1);
    EXPECT_EQ(source->offMainThread, 0);
    advance(10000);
    EXPECT_EQ(source->notices, 1);

    onTeam([&] { manager().io_onCall(8, now()); });
    advance(749);
    EXPECT_EQ(source->notices, 1);
    advance(1);
    EXPECT_EQ(source->notices, 2);

    // A change that counts for nothing arms nothing.
    onTeam([&] { manager().io_onCall(8, now() - 15 * kDay); });
    advance(1000);
    EXPECT_EQ(source->notices, 2);
}

TEST_F(CntUserPriorityManagerTest, DeadSourcesAndAClosedClientHearNothing) {
    // The source stays registered but has no owner. The five-second timer still runs out, and the
    // notice is skipped for it.
    source->setOwner(nullptr);
    onTeam([&] { manager().io_onCall(7, now()); });
    advance(5000);
    EXPECT_EQ(source->notices, 0);

    source->setOwner(source.get());
    onTeam([&] { manager().io_onCall(7, now()); });
    // The client goes while the 750 ms wait is armed. Stopping must cancel that wait, which the
    // count of pending waits confirms.
    client->destroy();
    advance(750);
    EXPECT_EQ(source->notices, 0);
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

// The team client may be let go after its io context is gone (the main loop's last posts hold it at exit): once
// stopped, the manager keeps nothing of that context.
TEST(CntUserPriorityManagerLifetimeTest, AStoppedManagerOutlivesItsIoContext) {
    RefObj::Ptr<UCC::UI::CntUserPriorityManager> manager;
    {
        boost::asio::io_context io;
        manager = RefObj::Ptr<UCC::UI::CntUserPriorityManager>(new UCC::UI::CntUserPriorityManager(io));
        manager->any_onCall(7, uint32_t(std::time(nullptr)));
        io.poll();  // the call arms the change timer
        manager->io_stop();
        // Runs the handlers that the stop left ready while the context still exists.
        io.poll();
    }
    // The last reference goes after the context was destroyed. A timer still held by the manager
    // would reach into the dead context here.
    manager.reset();
}

}  // namespace priority_manager_test
}  // namespace cvn::testing
