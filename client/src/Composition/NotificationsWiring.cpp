#include "Composition/NotificationsWiring.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Composition/ScreenWiring.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/AttentionController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/Center/NotificationQueue.h"
#include "Notifications/NotificationController.h"
#include "Phone/IPhoneController.h"
#include "Platform/Platform.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"
#include "UIWindows/UIWindowsController.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"

#include <utility>

namespace Notifications {

namespace {

using ScreenGetter = std::function<std::shared_ptr<Screen::IScreenController>()>;
using MeetingGetter = std::function<std::shared_ptr<Meeting::IMeetingController>()>;

// What a click on a notification opens, through the screen and meeting controllers of the program parts and the
// program's team chat.
class ProgramClickActions final : public ClickActions {
public:
    ProgramClickActions(ScreenGetter screen, MeetingGetter meeting)
        : m_screen(std::move(screen)), m_meeting(std::move(meeting)) {}

    void showMainWindow() override {
        if (auto s = screen()) s->showMainWindow(true);
    }
    void toggleAttendeeList() override {
        if (auto m = meeting()) m->toggleAttendeeListRequest();
    }
    // The meeting's own chat while the main window shows the meeting: the in-meeting chat, not the chat window.
    bool isMeetingChatShown(const UCP::ChatID& chatId) override {
        const auto s = screen();
        return s && s->getCurrentScreen() == Screen::ScreenController::meeting && isTheMeetingChat(chatId);
    }
    void toggleAttendeeChat() override {
        if (auto m = meeting()) m->toggleAttendeeChatRequest();
    }
    void openChat(const UCP::ChatID& chatId) override {
        if (const auto teamChat = Application::registry().teamChat.lock()) teamChat->openChat(chatId);
    }
    void showSettings(int panel) override {
        if (auto s = screen()) s->showSettings(panel);
    }

private:
    // The chat bound to the running meeting in the program's team chat.
    static bool isTheMeetingChat(const UCP::ChatID& chatId) {
        const auto teamChat = Application::registry().teamChat.lock();
        auto* chat = teamChat ? teamChat->findMeetingChat() : nullptr;
        return chat && chat->info() && chat->info()->id().cid == chatId;
    }
    std::shared_ptr<Screen::IScreenController> screen() const { return m_screen ? m_screen() : nullptr; }
    std::shared_ptr<Meeting::IMeetingController> meeting() const { return m_meeting ? m_meeting() : nullptr; }

    ScreenGetter m_screen;
    MeetingGetter m_meeting;
};

}  // namespace

std::shared_ptr<ClickActions> programClickActions(const Application::ProgramParts& parts) {
    return std::make_shared<ProgramClickActions>(Screen::programScreenCommands(parts), parts.meeting);
}

namespace {

// Notifications wait for the progress screen and for a meeting's start and end; the desktop centre gets the
// click actions when first used.
QueueServices notificationServices(const Application::ProgramParts& parts) {
    QueueServices services;
    services.allowed = [screen = Screen::programScreenCommands(parts), meeting = parts.meeting] {
        auto s = screen ? screen() : nullptr;
        auto m = meeting ? meeting() : nullptr;
        return allowNotifications(s ? s->getCurrentScreen() : 0, m ? m->getMeetingState() : 0);
    };
    auto actions = programClickActions(parts);
    services.center = [actions]() mutable {
        auto* center = getNotificationCenter();
        if (center && actions) center->setClickActions(std::exchange(actions, nullptr));
        return center;
    };
    return services;
}

}  // namespace

// The badge and attention requests go to the platform object, which shows them on the tray.
AttentionController::AttentionController::Inputs programAttentionInputs(const Application::ProgramParts& parts) {
    AttentionController::AttentionController::Inputs in;
    // Owned by the program parts, which outlive the controller set.
    if (Meeting::IMeetingController* meeting = parts.meeting ? parts.meeting().get() : nullptr) {
        in.inMeeting = [meeting] { return meeting->getMeetingState() >= Meeting::InMeeting; };
        in.connectMeetingStateChanged = [meeting](std::function<void()> slot) {
            return meeting->connectStateChanged(std::move(slot));
        };
        in.connectMeetingStatus = [meeting](std::function<void(bool)> slot) {
            return meeting->connectMeetingStatus(std::move(slot));
        };
    }
    // Made earlier by the same controller set, released after this controller.
    in.windows = Controllers::getUIWindowsController();
    in.isLoggedIn = [] {
        auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    // The home screen is made by the screen controller's initialisation, before this controller's.
    in.connectHomeScreenChanged = [](std::function<void()> slot) {
        const auto home = Application::registry().homeScreen.lock();
        return home ? home->stateChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    in.messagesEnabled = [] {
        auto* phone = Phone::getPhone();
        const auto account = Controllers::getAccount();
        return phone && phone->getState().smsEnabled && account && account->isPresenceEnabled();
    };
    // The team chat's controller is made by the same set, earlier; none while it is not.
    in.teamChat = Application::registry().teamChatUnread;
    in.setUnreadCounter = [](uint32_t count) { platform().setUnreadCounter(int(count)); };
    in.requestAttention = [](int mode) { platform().requestAttention(Platform::WRA_MODE(mode)); };
    return in;
}

void wireNotifications(Application::WiringContext& context) {
    auto& env = context.env;
    env.createAttention = [parts = context.parts] {
        return std::make_shared<AttentionController::AttentionController>(programAttentionInputs(parts));
    };
    env.notifications = [] { return &NotificationController::instance(); };
    NotificationController::instance().setServices(notificationServices(context.parts));
}

void resetNotificationsWiring() { NotificationController::instance().setServices({}); }

}  // namespace Notifications
