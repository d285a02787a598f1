#include "Desktop/Privacy/PrivacyManager.h"
#include "Desktop/Privacy/PrivacyManagerImpl.h"

#include "Preferences/IPreferencesController.h"

#include "cvn_platform_privacy/ScriptedPermissions.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <regex>
#include <thread>

namespace {

using cvn::privacy::CaptureStatus;
using cvn::privacy::Media;

// The scripted permissions, the screen that shows the dialogs and the live preferences with their stored document.
class PrivacyManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Controllers::IPreferencesController::Environment env;
        env.loadPreferences = [this] { return document.value_or(""); };
        env.savePreferences = [this](const std::string& text) {
            document = text;
            ++saves;
            return true;
        };
        preferences = Controllers::makePreferencesController(env);
        Controllers::setPreferencesController(preferences);
        PrivacyManagerImpl::setServices({permissions, [this] { return screen; }});
    }
    void TearDown() override {
        PrivacyManagerImpl::setServices({});
        Controllers::setPreferencesController(nullptr);
    }

    std::vector<Screen::ModalBox>& boxes() { return screen->boxes; }

    cvn::testing::CallLog log;
    std::shared_ptr<cvn::privacy::ScriptedPermissions> permissions =
        std::make_shared<cvn::privacy::ScriptedPermissions>();
    std::shared_ptr<cvn::testing::FakeScreenController> screen =
        std::make_shared<cvn::testing::FakeScreenController>(log);
    std::optional<std::string> document;
    int saves = 0;
    std::shared_ptr<Controllers::IPreferencesController> preferences;
    PrivacyManager manager;
};

TEST_F(PrivacyManagerTest, CameraAndMicrophoneChecks) {
    struct Case {
        const char* name;
        PrivacyManager::Type type;
        bool gate;
        CaptureStatus status;
        bool result;
        size_t requests;
        const char* title;  // of the dialog, or null
    };
    const Case cases[] = {
        {"no permission system: granted", PrivacyManager::Camera, false, CaptureStatus::Denied, true, 0, nullptr},
        {"authorized", PrivacyManager::Microphone, true, CaptureStatus::Authorized, true, 0, nullptr},
        {"not determined: the system asks", PrivacyManager::Camera, true, CaptureStatus::NotDetermined, true, 1,
         nullptr},
        {"denied: our dialog", PrivacyManager::Camera, true, CaptureStatus::Denied, false, 0,
         "Camera permissions is not granted"},
        {"restricted: our dialog", PrivacyManager::Microphone, true, CaptureStatus::Restricted, false, 0,
         "Microphone permissions is not granted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        permissions = std::make_shared<cvn::privacy::ScriptedPermissions>();
        PrivacyManagerImpl::setServices({permissions, [this] { return screen; }});
        boxes().clear();
        permissions->mediaGate = c.gate;
        permissions->statuses[c.type == PrivacyManager::Camera ? Media::Video : Media::Audio] = c.status;
        int answers = 0;
        EXPECT_EQ(manager.checkPermissionsAndShowDialogIfNot(
                      c.type, [&](bool) { ++answers; }, true),
                  c.result);
        EXPECT_EQ(permissions->accessRequests.size(), c.requests);
        if (!c.title) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0].title, c.title);
            EXPECT_EQ(boxes()[0].commonBoxType, Screen::ModalBox::yes_no);
        }
        EXPECT_EQ(manager.isPermissionGranted(c.type), !c.gate || c.status == CaptureStatus::Authorized);
        // A refusal never leads to a call of the callback; only the system's answer does.
        EXPECT_EQ(answers, 0);
    }
}

TEST_F(PrivacyManagerTest, TheSystemAnswerReachesTheCallbackOnceFromItsOwnThread) {
    permissions->statuses[Media::Video] = CaptureStatus::NotDetermined;
    std::atomic<int> answers{0};
    std::atomic<bool> granted{false};
    ASSERT_TRUE(manager.checkPermissionsAndShowDialogIfNot(
        PrivacyManager::Camera,
        [&](bool g) {
            granted = g;
            ++answers;
        },
        true));
    ASSERT_EQ(permissions->pendingCaptureRequests(), 1u);
    std::thread system([&] { permissions->answerCaptureRequest(true); });
    system.join();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(granted.load());
    EXPECT_FALSE(permissions->answerCaptureRequest(true));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(PrivacyManagerTest, ScreenRecordingFirstCheckAsksTheSystemOnceAndNeverShowsTheDialog) {
    permissions->captureMade = false;
    permissions->windowsVisible = false;
    EXPECT_FALSE(manager.checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true));
    EXPECT_EQ(permissions->screenCaptureRequests, 1);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(Application::prefs().permissions.screenRecording);
    ASSERT_EQ(saves, 1);
    EXPECT_TRUE(std::regex_search(*document, std::regex(R"("screenRecording"\s*:\s*true)"))) << *document;

    // From now on the window probe answers and the dialog follows a refusal.
    EXPECT_FALSE(manager.checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true));
    EXPECT_EQ(permissions->screenCaptureRequests, 1);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].title, "Enable Sharing?");
    EXPECT_EQ(boxes()[0].message, "To share your screen, please enable Screen Recording in System Preferences.");

    permissions->windowsVisible = true;
    EXPECT_TRUE(manager.checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true));
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(saves, 1);
}

TEST_F(PrivacyManagerTest, ScreenRecordingWithoutAPermissionSystemIsGranted) {
    permissions->screenGate = false;
    permissions->captureMade = false;
    EXPECT_TRUE(manager.checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true));
    EXPECT_EQ(permissions->screenCaptureRequests, 0);
    EXPECT_TRUE(manager.isPermissionGranted(PrivacyManager::ScreenRecording));
}

TEST_F(PrivacyManagerTest, DialogTextAndAnswers) {
    struct Case {
        PrivacyManager::Type type;
        const char* answer;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {PrivacyManager::Camera, "yes", {"Privacy_Camera"}},
        {PrivacyManager::Microphone, "yes", {"Privacy_Microphone"}},
        {PrivacyManager::Camera, "no", {}},
        {PrivacyManager::Camera, "cancel", {}},
        {PrivacyManager::Camera, "Yes", {}},
        {PrivacyManager::Accessibility, "yes", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.answer);
        boxes().clear();
        permissions->openedPages.clear();
        permissions->statuses[Media::Video] = CaptureStatus::Denied;
        permissions->statuses[Media::Audio] = CaptureStatus::Denied;
        permissions->trusted = false;
        EXPECT_FALSE(manager.checkPermissionsAndShowDialogIfNot(c.type, {}, true));
        ASSERT_EQ(boxes().size(), 1u);
        const std::string name = c.type == PrivacyManager::Camera       ? "Camera"
                                 : c.type == PrivacyManager::Microphone ? "Microphone"
                                                                        : "Accesibility";
        EXPECT_EQ(boxes()[0].message, "Please enable " + name +
                                          " for QA Corvana under Security & Privacy in System Preferences.Open "
                                          "System Preferences to enable " +
                                          name + " ?");
        ASSERT_TRUE(boxes()[0].callback);
        boxes()[0].callback(c.answer);
        EXPECT_EQ(permissions->openedPages, c.opened);
    }
}

TEST_F(PrivacyManagerTest, NoDialogWhenNotAskedAndUnknownTypes) {
    permissions->statuses[Media::Video] = CaptureStatus::Denied;
    EXPECT_FALSE(manager.checkPermissionsAndShowDialogIfNot(PrivacyManager::Camera, {}, false));
    EXPECT_FALSE(manager.isPermissionGranted(PrivacyManager::Type(9)));
    manager.openSystemPreferences(PrivacyManager::Type(9));
    manager.openSystemPreferences(PrivacyManager::Accessibility);
    manager.openSystemPreferences(PrivacyManager::ScreenRecording);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(permissions->openedPages, std::vector<std::string>{"Privacy_ScreenCapture"});
    // The accessibility query always lets the desktop prompt.
    permissions->trusted = true;
    EXPECT_TRUE(manager.isPermissionGranted(PrivacyManager::Accessibility));
    EXPECT_EQ(permissions->trustPrompts, std::vector<bool>{true});
}

}  // namespace
