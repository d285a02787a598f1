#include "async/SDK/RURevodore.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/FakeServices.h"
#include "cvn_testing/app/RecordingSdk.h"

#include "cvn_common/Log/Levels.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class RURevodoreTest : public ::testing::Test {
protected:
    ~RURevodoreTest() override {
        RURevodore::instance().destroy();
        RURevodore::instance().setSdk({});
    }

    RURevodore::Sdk sdk() { return cvn::testing::recordingSdk(log, client, capture, services); }

    cvn::testing::CallLog log;
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    boost::shared_ptr<cvn::testing::FakeScreenCapture> capture =
        boost::make_shared<cvn::testing::FakeScreenCapture>(log);
    boost::shared_ptr<cvn::testing::FakeServices> services = boost::make_shared<cvn::testing::FakeServices>(log);
};

TEST_F(RURevodoreTest, WithoutTheSdkNothingIsHeldAndDestroyOnlyLogs) {
    auto& revodore = RURevodore::instance();
    revodore.setSdk({});
    EXPECT_FALSE(revodore.init(nullptr));
    EXPECT_FALSE(revodore.session());
    revodore.setProxy("proxy:1");
    EXPECT_TRUE(revodore.destroy());
    EXPECT_TRUE(revodore.destroy());
    EXPECT_TRUE(log.contains(Log::EVT, "Telcarra API stopped"));
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(RURevodoreTest, SessionStartsTheClientOnceAndIsKeptUntilDestroy) {
    struct Delegate final : RURevodoreDelegate {
        void onMeetingClientStarted(const boost::shared_ptr<rz::meeting::MeetingClient>&) override { ++started; }
        void onMeetingClientStartFailed() override { ++failed; }
        int started = 0;
        int failed = 0;
    } delegate;
    auto& revodore = RURevodore::instance();
    revodore.setSdk(sdk());
    EXPECT_FALSE(revodore.session());

    // Any object stands in for the session: the application only passes it on.
    client->session = boost::shared_ptr<rz::meeting::MeetingSession>(
        reinterpret_cast<rz::meeting::MeetingSession*>(new int(7)),
        [](rz::meeting::MeetingSession* p) { delete reinterpret_cast<int*>(p); });
    ASSERT_TRUE(revodore.init(&delegate));
    const auto session = revodore.session();
    EXPECT_EQ(client->session, session);
    EXPECT_EQ(session, revodore.session());
    EXPECT_EQ(1, delegate.started);

    revodore.setProxy("10.1.1.1:8080");
    revodore.destroy();
    EXPECT_FALSE(revodore.session());
    EXPECT_FALSE(revodore.screenCapture());
    EXPECT_EQ(revodore.services(), services) << "the front object stays held for the process";

    const std::vector<std::string> expected = {"sdk.initAPI",
                                               "sdk.getScreenCapture",
                                               "capture.start",
                                               "sdk.getMeetingClient",
                                               "sdk.getServices",
                                               "services.init apiVersion=1 baseUrl=https://rest.test/",
                                               "client.start",
                                               "client.getSession",
                                               "configuration.setProxyAddress 10.1.1.1:8080",
                                               "services.setProxy 10.1.1.1:8080",
                                               "sdk.releaseAPI"};
    EXPECT_EQ(expected, log.calls());
}

TEST_F(RURevodoreTest, FailedLazyStartIsReportedAndTheSessionStillAsked) {
    struct Delegate final : RURevodoreDelegate {
        void onMeetingClientStarted(const boost::shared_ptr<rz::meeting::MeetingClient>&) override { ++started; }
        void onMeetingClientStartFailed() override { ++failed; }
        int started = 0;
        int failed = 0;
    } delegate;
    client->startResult = false;
    RURevodore::instance().setSdk(sdk());
    ASSERT_TRUE(RURevodore::instance().init(&delegate));
    EXPECT_FALSE(RURevodore::instance().session());
    EXPECT_EQ(1, delegate.failed);
    const auto calls = log.calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "client.getSession"));
}

}  // namespace
