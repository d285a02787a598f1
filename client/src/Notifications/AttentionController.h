#pragma once

#include "UIWindows/IUIWindowsController.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Controllers {

// Team chat's unread counts, as far as the badge follows them. Main thread only; the signals fire there.
class ITeamChatUnread {
public:
    struct MeetingChat {
        UCP::ChatID chatId;
        bool muted = false;
        uint32_t unreadMessages = 0;
    };

    virtual uint32_t unreadChatsCount() = 0;
    // The current meeting's chat, if there is one.
    virtual std::optional<MeetingChat> meetingChat() = 0;
    // (chat or null, its unread count)
    virtual boost::signals2::connection connectUnreadMessagesChanged(
        std::function<void(const UCP::ChatID*, uint32_t)> slot) = 0;
    virtual boost::signals2::connection connectUnreadChatsChanged(std::function<void(uint32_t)> slot) = 0;

protected:
    ~ITeamChatUnread() = default;
};

}  // namespace Controllers

namespace AttentionController {

// Keeps the unread count on the application's icon and asks for the user's attention when it grows, for 10 s at
// most. Main thread only; always held in a shared pointer.
class AttentionController : public Controllers::UIWindowsControllerListener,
                            public std::enable_shared_from_this<AttentionController> {
public:
    struct Inputs {
        // Whether a meeting runs, and the meeting's state and status changes; empty: never in a meeting.
        std::function<bool()> inMeeting;
        std::function<boost::signals2::connection(std::function<void()>)> connectMeetingStateChanged;
        std::function<boost::signals2::connection(std::function<void(bool)>)> connectMeetingStatus;
        Controllers::ITeamChatUnread* teamChat = nullptr;
        Controllers::IUIWindowsController* windows = nullptr;
        // The home screen's state-changed signal.
        std::function<boost::signals2::connection(std::function<void()>)> connectHomeScreenChanged;
        // The phone's "smsEnabled" with the account's presence.
        std::function<bool()> messagesEnabled;
        std::function<bool()> isLoggedIn;
        // The badge; 0 removes it.
        std::function<void(uint32_t)> setUnreadCounter;
        // 0 withdraws a pending request, 1 asks for informational attention.
        std::function<void(int)> requestAttention;
        // Runs fn on the main thread after delayMs; default: the main-thread scheduler.
        std::function<void(uint32_t delayMs, std::function<void()> fn)> defer;
    };
// The inputs' members, once, for the wiring's walk.
#define CVN_ATTENTION_INPUTS_MEMBERS(X) \
    X(inMeeting)                        \
    X(connectMeetingStateChanged)       \
    X(connectMeetingStatus)             \
    X(teamChat)                         \
    X(windows)                          \
    X(connectHomeScreenChanged)         \
    X(messagesEnabled)                  \
    X(isLoggedIn)                       \
    X(setUnreadCounter)                 \
    X(requestAttention)                 \
    X(defer)

    explicit AttentionController(Inputs inputs);
    ~AttentionController() override;

    void initialize();
    void start();
    void stop();
    void cleanup();

    void onWindowOpened(const std::string& windowId, void* window) override;

private:
    bool messagesEnabled() const;
    bool inMeeting() const;
    void setCounter(uint32_t n);
    void reset();
    void onMeetingStateChange();
    void onMeetingStatusChanged(bool inMeeting);
    void onHomeScreenChange();
    void onUnreadMessagesCountChanged(const UCP::ChatID* chat, uint32_t count);
    void onUnreadChatsCountChanged(uint32_t count);

    Inputs m_in;
    uint32_t counter = 0;
    std::vector<boost::signals2::scoped_connection> connections;
};

}  // namespace AttentionController
