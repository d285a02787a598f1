// The meeting controller's thread contract, held in the test build: a call from another thread ends the process.
#include "Meeting/MeetingController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using Meeting::MeetingController;

void callFromAnotherThread(MeetingController& controller) {
    std::thread other([&] { controller.getMeetingState(); });
    other.join();
}

TEST(MeetingControllerThreadDeathTest, APublicMethodCalledFromAnotherThreadAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "the thread checks are compiled out of release builds";
#endif
    EXPECT_DEATH(
        {
            // As in the program: the thread that makes the main loop is the main thread.
            cvn::mainloop::TestMainLoop loop;
            auto controller = std::make_shared<MeetingController>(MeetingController::Environment{});
            controller->getMeetingState();
            callFromAnotherThread(*controller);
        },
        "main-thread call from another thread at .*MeetingController\\.cpp");
}

}  // namespace
