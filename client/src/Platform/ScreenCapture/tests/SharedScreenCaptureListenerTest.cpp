#include "Platform/ScreenCapture/SharedScreenCaptureListener.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

class Listener final : public SharedScreenCaptureListener {
public:
    void onVZDCTImageCaptured(VZScreenImage const*, unsigned) override {}
};

TEST(SharedScreenCaptureListenerTest, TheRegistryHoldsAListenerWhileItIsAdded) {
    struct Step {
        const char* what;
        bool add;
        bool registered;
    };
    const Step steps[] = {
        {"removed before it was added: nothing", false, false},
        {"added", true, true},
        {"added again: one entry", true, true},
        {"removed once: gone", false, false},
        {"removed again: nothing", false, false},
    };
    auto listener = std::make_shared<Listener>();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.add) {
            listener->onVZDCLAdded();
        } else {
            listener->onVZDCLRemoved();
        }
        EXPECT_EQ(SharedScreenCaptureListener::isRegistered(listener.get()), s.registered);
        EXPECT_EQ(listener.use_count(), s.registered ? 2 : 1);
    }
}

TEST(SharedScreenCaptureListenerTest, AListenerNotOwnedBySharedReferencesIsRefused) {
    Listener plain;
    EXPECT_THROW(plain.onVZDCLAdded(), std::bad_weak_ptr);
    EXPECT_FALSE(SharedScreenCaptureListener::isRegistered(&plain));
    EXPECT_THROW(plain.onVZDCLRemoved(), std::bad_weak_ptr);
}

TEST(SharedScreenCaptureListenerTest, TheCaptureThreadsRemovalEndsAListenerNobodyElseHolds) {
    std::optional<std::string> display;
    if (const char* d = std::getenv("DISPLAY")) display = d;
    ::unsetenv("DISPLAY");  // nothing is captured here
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
    thread->startDCT();
    auto listener = std::make_shared<Listener>();
    const std::weak_ptr<Listener> watch = listener;
    const SharedScreenCaptureListener* raw = listener.get();
    thread->addListener(listener.get());
    auto until = [](auto done) {
        return cvn::testing::eventually(done, std::chrono::seconds(5), std::chrono::milliseconds(10));
    };
    ASSERT_TRUE(until([&] { return SharedScreenCaptureListener::isRegistered(raw); }));
    listener.reset();
    EXPECT_FALSE(watch.expired());
    thread->removeListener(const_cast<SharedScreenCaptureListener*>(raw));
    EXPECT_TRUE(until([&] { return watch.expired(); }));
    thread->stopDCT();
    VZDesktopCaptureThread::destroyInstance(thread);
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
}

}  // namespace
