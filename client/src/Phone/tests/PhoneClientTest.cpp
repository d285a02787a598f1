/*
 * Runs a PhoneClient against a fake softphone service and checks what its listeners hear. The
 * client works on the processor's io service, while the tests pump the main loop until a state or
 * a recorded line shows the result. The history test needs no connection: it calls the history's
 * notification methods itself. Listeners write text lines, so one comparison covers content, order
 * and count.
 */
#include "Phone/Client/PhoneClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace phone_client_test {

// Writes down what reaches it, one line per notification.
class Recorder final : public Phone::PhoneNotificationsListener {
public:
    // The new state comes first and both print as numbers: becoming Ready out of state 3 gives
    // "state 4 from 3".
    void onStateChanged(SPC::AClient::State newState, SPC::AClient::State oldState) override {
        lines.push_back("state " + std::to_string(newState) + " from " + std::to_string(oldState));
    }
    void onNumberLookupCompleted(const std::string& request, const std::string&, const std::string& status) override {
        lines.push_back("lookup " + request + " " + status);
    }
    void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) override {
        lines.push_back("item " + std::to_string(item->id) + " at " + std::to_string(index) +
                        " new=" + std::to_string(isNew));
    }
    void onRecordingAdded(const SPP::Recording* item, unsigned, bool) override { lines.push_back("rec " + item->url); }
    std::vector<std::string> lines;
};

// Hears only what the empty defaults leave it: nothing.
class Silent final : public Phone::PhoneNotificationsListener {};

class PhoneClientTest : public ::testing::Test {
protected:
    // The client is built on the processor's io service, so the processor is started and waited
    // for first.
    void SetUp() override {
        processor.start();
        processor.wait4Run();
        client = std::make_unique<Phone::PhoneClient>(processor.ioService());
        client->init();
    }
    // A test may have freed the client already, hence the null check. Posted work runs after
    // destroy() but while the object still exists, and the processor stops last because the client
    // uses its io service.
    void TearDown() override {
        if (client) client->destroy();
        loop.runPending();
        client.reset();
        processor.stop(false);
        processor.wait();
    }
    SPC::ConnectInfo info(const std::string& phone) {
        SPC::ConnectInfo i;
        i.url = service.url();
        i.phone = phone;
        return i;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    ASIO::Processor processor{"PHONE"};
    std::unique_ptr<Phone::PhoneClient> client;
};

TEST_F(PhoneClientTest, EveryListenerHearsEachStateChangeOnceNewStateFirst) {
    Recorder first, second;
    Silent silent;
    client->add(&first);
    client->add(&second);
    // Adding the same listener twice must not double its lines; the comparison with the first
    // recorder below would show it.
    client->add(&second);
    client->add(&silent);
    client->connect(info("15550001"), true);
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return client->state() == SPC::Ready; }));
    loop.runPending();

    ASSERT_FALSE(first.lines.empty());
    EXPECT_EQ(first.lines, second.lines);
    EXPECT_EQ(first.lines.back(), "state 4 from 3");

    // After its removal the second recorder must stay at its last line while the first one goes on
    // to state 0.
    client->remove(&second);
    client->disconnect();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return client->state() == SPC::Disconnected; }));
    EXPECT_EQ(first.lines.back(), "state 0 from 4");
    EXPECT_EQ(second.lines.back(), "state 4 from 3");
}

TEST_F(PhoneClientTest, NumberLookupReachesTheListeners) {
    Recorder recorder;
    Silent silent;
    client->add(&recorder);
    client->add(&silent);
    service.setLookupAnswer("15550002", {{"name", "Ada"}});
    client->connect(info("15550001"), true);
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return client->state() == SPC::Ready; }));
    client->requestNumberLookup("15550002", "");
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        // rfind with position 0 is a prefix test, so the status after the number is left open.
        for (const auto& l : recorder.lines)
            if (l.rfind("lookup 15550002", 0) == 0) return true;
        return false;
    }));
}

TEST_F(PhoneClientTest, HistoryEventsCarryTheEntrysOwnFlagsAndTheRecordingsSoundFile) {
    Recorder recorder;
    client->add(&recorder);
    SPC::AHistory* history = client->history();
    ASSERT_NE(history, nullptr);

    SPP::HistoryItem record;
    record.id = 7;
    record.isNew = true;
    SPC::AHistoryItem item(record);
    // The argument says false but the record says new, and the listener must hear new=1: the
    // record's own flag wins.
    history->onItemAdded(&item, 0, false);

    SPP::Recording rec;
    rec.url = "a/b";
    SPC::ARecording recording(rec);
    history->onRecordingAdded(&recording, 0, true);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"item 7 at 0 new=1", "rec a/b.mp3"}));

    // A newer history takes over; the first one no longer reaches the client.
    SPC::AHistory* newer = client->createHistory(client->netClient());
    history->onItemAdded(&item, 1, true);
    newer->onItemAdded(&item, 2, true);
    EXPECT_EQ(recorder.lines.back(), "item 7 at 2 new=1");
    // The item at index 1 was dropped, so the two earlier lines and the one at index 2 make three.
    EXPECT_EQ(recorder.lines.size(), 3u);
    // The library destroys the history it asked for; the newer one is this test's, once the client is gone.
    client->destroy();
    loop.runPending();
    client.reset();
    newer->destroyHistory();
}

// Without init() the client has no history, so these requests have nothing to act on and must
// simply return.
TEST_F(PhoneClientTest, RequestsBeforeAnyHistoryDoNothing) {
    Phone::PhoneClient bare(processor.ioService());
    bare.deleteVoiceMail("v1");
    bare.deleteAllCalls();
    bare.markAllVmOld();
    EXPECT_EQ(bare.history(), nullptr);
    bare.destroy();
}

}  // namespace phone_client_test
