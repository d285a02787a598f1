// The meeting client's SDK-thread methods refuse callers on other threads while the SDK processor runs.
#include "MeetingClient.h"

#include "cvn_common/ASIO/Processor.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

namespace {

TEST(MeetingClientThreadDeathTest, SdkThreadMethodCalledFromAnotherThreadAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the thread checks are compiled out of release builds";
#endif
    EXPECT_DEATH(
        {
            ASIO::Processor sdk("SDK");
            sdk.start();
            sdk.wait4Run();
            const auto client = boost::make_shared<rz::MeetingClient>(&sdk.ioService());
            client->isReadyToStart();
        },
        "io-thread call from another thread at .*MeetingClient\\.cpp");
}

}  // namespace
