#include "cvn_platform_privacy/Permissions.h"
#include "cvn_platform_privacy/ScriptedPermissions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using cvn::privacy::CaptureStatus;
using cvn::privacy::Media;
using cvn::privacy::Permissions;
using cvn::privacy::Session;

// A backend as it stands in one kind of session. The scripted one is set up the way the desktop answers there, and
// gives its held access answers from a thread of its own, as a desktop's prompt would.
struct Backend {
    std::string name;
    Session session;
    bool scripted;
};

const Backend kBackends[] = {
    {"DesktopX11", Session::X11, false},
    {"DesktopWayland", Session::Wayland, false},
    {"ScriptedX11", Session::X11, true},
    {"ScriptedWayland", Session::Wayland, true},
};

// Answers received, and how many times each.
class Answers {
public:
    std::function<void(bool)> receiver(Media media) {
        return [this, media](bool granted) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_count[media == Media::Audio ? 0 : 1];
            m_granted[media == Media::Audio ? 0 : 1] = granted;
            m_changed.notify_all();
        };
    }
    // Waits (bounded) until both media were answered at least once.
    bool waitForBoth() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_count[0] > 0 && m_count[1] > 0; });
    }
    int count(Media media) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count[media == Media::Audio ? 0 : 1];
    }
    bool granted(Media media) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_granted[media == Media::Audio ? 0 : 1];
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count[2] = {0, 0};
    bool m_granted[2] = {false, false};
};

class PermissionsConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        const Backend& b = GetParam();
        if (!b.scripted) {
            permissions = cvn::privacy::createForSession(b.session);
            return;
        }
        scripted = std::make_shared<cvn::privacy::ScriptedPermissions>();
        scripted->mediaGate = false;
        scripted->screenGate = true;
        scripted->statuses = {{Media::Audio, CaptureStatus::Authorized}, {Media::Video, CaptureStatus::Authorized}};
        scripted->trusted = true;
        scripted->windowsVisible = scripted->captureMade = b.session == Session::X11;
        permissions = scripted;
    }
    void TearDown() override {
        if (answerer.joinable()) answerer.join();
    }

    // Lets the backend give the answers it holds.
    void settle() {
        if (!scripted) return;
        answerer = std::thread([s = scripted] {
            while (s->answerCaptureRequest(true)) {
            }
        });
    }

    std::shared_ptr<Permissions> permissions;
    std::shared_ptr<cvn::privacy::ScriptedPermissions> scripted;
    std::thread answerer;
};

TEST_P(PermissionsConformanceTest, WithoutADesktopGateCaptureAndInputCountAsGranted) {
    ASSERT_FALSE(permissions->mediaPermissionsExist());
    EXPECT_EQ(permissions->captureStatus(Media::Audio), CaptureStatus::Authorized);
    EXPECT_EQ(permissions->captureStatus(Media::Video), CaptureStatus::Authorized);
    EXPECT_TRUE(permissions->isTrustedProcess(false));
    EXPECT_TRUE(permissions->isTrustedProcess(true));
}

TEST_P(PermissionsConformanceTest, ScreenRecordingWorksOnlyUnderX11) {
    const bool x11 = GetParam().session == Session::X11;
    EXPECT_TRUE(permissions->screenRecordingPermissionExists());
    EXPECT_EQ(permissions->otherWindowsVisible(), x11);
    EXPECT_EQ(permissions->requestScreenCapture(), x11);
    // Asking again answers the same.
    EXPECT_EQ(permissions->requestScreenCapture(), x11);
}

TEST_P(PermissionsConformanceTest, EachAccessRequestIsAnsweredOnceAsTheStatusSays) {
    Answers answers;
    permissions->requestCaptureAccess(Media::Audio, answers.receiver(Media::Audio));
    permissions->requestCaptureAccess(Media::Video, answers.receiver(Media::Video));
    settle();
    ASSERT_TRUE(answers.waitForBoth());
    if (answerer.joinable()) answerer.join();
    for (Media media : {Media::Audio, Media::Video}) {
        SCOPED_TRACE(media == Media::Audio ? "audio" : "video");
        EXPECT_EQ(answers.count(media), 1);
        EXPECT_EQ(answers.granted(media), permissions->captureStatus(media) == CaptureStatus::Authorized);
    }
}

TEST_P(PermissionsConformanceTest, ARequestWithoutAReceiverAndASettingsPageAreHarmless) {
    permissions->requestCaptureAccess(Media::Video, nullptr);
    settle();
    if (answerer.joinable()) answerer.join();
    permissions->openSettingsPage("Privacy_Camera");
    permissions->openSettingsPage("");
    EXPECT_EQ(permissions->captureStatus(Media::Video), CaptureStatus::Authorized);
}

INSTANTIATE_TEST_SUITE_P(Backends, PermissionsConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return info.param.name; });

}  // namespace
