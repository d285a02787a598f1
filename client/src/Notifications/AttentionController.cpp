/*
 * Turns unread counts into a number on the badge and a short-lived request for attention. Signals
 * connected in initialize() and the opening of a main window lead to setCounter(), which alone
 * touches the badge and the request. The handlers differ in which count they pass: the meeting
 * chat's messages, or the number of unread chats.
 */
#include "Notifications/AttentionController.h"

#include "async/Tasks/Tasks.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace AttentionController {
namespace {

constexpr uint32_t kAttentionMs = 10000;
constexpr int kWithdraw = 0;
constexpr int kInformational = 1;

}  // namespace

// Only defer gets a default, so setCounter() may call it unchecked; the other inputs are tested
// before use.
AttentionController::AttentionController(Inputs inputs) : m_in(std::move(inputs)) {
    if (!m_in.defer) m_in.defer = [](uint32_t delay, std::function<void()> fn) { async::defer(delay, std::move(fn)); };
}

AttentionController::~AttentionController() = default;

// Call it once, on an object already owned by a shared pointer; a second call would connect every
// slot again. No count is read here, so the badge first changes with an event.
void AttentionController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // Each slot holds the controller, as the connections live no longer than cleanup.
    auto self = shared_from_this();
    if (m_in.connectMeetingStateChanged)
        connections.emplace_back(m_in.connectMeetingStateChanged([self] { self->onMeetingStateChange(); }));
    if (m_in.connectMeetingStatus)
        connections.emplace_back(m_in.connectMeetingStatus([self](bool in) { self->onMeetingStatusChanged(in); }));
    if (m_in.connectHomeScreenChanged)
        connections.emplace_back(m_in.connectHomeScreenChanged([self] { self->onHomeScreenChange(); }));
    if (m_in.teamChat) {
        connections.emplace_back(m_in.teamChat->connectUnreadMessagesChanged(
            [self](const UCP::ChatID* chat, uint32_t count) { self->onUnreadMessagesCountChanged(chat, count); }));
        connections.emplace_back(m_in.teamChat->connectUnreadChatsChanged(
            [self](uint32_t count) { self->onUnreadChatsCountChanged(count); }));
    }
}

void AttentionController::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_in.windows) m_in.windows->add(this);
}

// The window controller was given a plain pointer, so this has to run while the object still
// lives.
void AttentionController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_in.windows) m_in.windows->remove(this);
}

void AttentionController::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    connections.clear();
}

bool AttentionController::messagesEnabled() const { return m_in.messagesEnabled && m_in.messagesEnabled(); }

bool AttentionController::inMeeting() const { return m_in.inMeeting && m_in.inMeeting(); }

void AttentionController::setCounter(uint32_t n) {
    // An unchanged count only ends the request. With the counter at 3, another 3 withdraws it,
    // while 5 updates the badge and asks anew.
    if (n == counter) {
        if (m_in.requestAttention) m_in.requestAttention(kWithdraw);
        return;
    }
    counter = n;
    if (m_in.setUnreadCounter) m_in.setUnreadCounter(n);
    if (n == 0) {
        if (m_in.requestAttention) m_in.requestAttention(kWithdraw);
        return;
    }
    // The timer keeps the controller alive until it fires. Earlier timers are not cancelled: after
    // changes at 0 s and 6 s, the request is withdrawn at 10 s.
    m_in.defer(kAttentionMs, [self = shared_from_this()] {
        if (self->m_in.requestAttention) self->m_in.requestAttention(kWithdraw);
    });
    if (m_in.requestAttention) m_in.requestAttention(kInformational);
}

void AttentionController::onMeetingStateChange() { onMeetingStatusChanged(inMeeting()); }

void AttentionController::onMeetingStatusChanged(bool in) {
    if (!m_in.teamChat) return;
    // With messages disabled, a meeting narrows the badge to its own chat; having no such chat
    // counts as 0 and clears it.
    if (in && !messagesEnabled()) {
        const auto chat = m_in.teamChat->meetingChat();
        setCounter(chat ? chat->unreadMessages : 0);
        return;
    }
    setCounter(m_in.teamChat->unreadChatsCount());
}

void AttentionController::onHomeScreenChange() {
    // Acts only while logged out; an empty isLoggedIn counts as logged out.
    if (!m_in.teamChat || (m_in.isLoggedIn && m_in.isLoggedIn())) return;
    setCounter(m_in.teamChat->unreadChatsCount());
}

void AttentionController::onUnreadMessagesCountChanged(const UCP::ChatID* chat, uint32_t count) {
    if (!m_in.teamChat || !chat) return;
    const auto meetingChat = m_in.teamChat->meetingChat();
    // Per-chat counts matter only in the case where the badge follows the meeting chat; a muted
    // chat or another chat's count leaves it alone.
    if (!meetingChat || meetingChat->muted || !inMeeting() || meetingChat->chatId != *chat || messagesEnabled()) return;
    setCounter(count);
}

void AttentionController::onUnreadChatsCountChanged(uint32_t count) { setCounter(count); }

void AttentionController::onWindowOpened(const std::string& windowId, void*) {
    CVN_DCHECK_MAIN_THREAD();
    if (windowId == "main" || windowId == "main-proxy") reset();
}

void AttentionController::reset() {
    // If the count has not moved, setCounter() takes its equal branch, so opening the window just
    // withdraws the request.
    if (messagesEnabled() && m_in.teamChat) setCounter(m_in.teamChat->unreadChatsCount());
}

}  // namespace AttentionController
