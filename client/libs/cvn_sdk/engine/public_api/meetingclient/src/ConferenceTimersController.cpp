#include "cvn_meetingclient/rz/ConferenceTimersController.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/CallLink.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/TimerAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <limits>
#include <optional>
#include <utility>

namespace rz {

namespace {

// The timer id a successful "SET-TIMER" names: leading decimal digits after optional white space.
std::optional<uint64_t> readTimerId(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n' ||
                                 text[pos] == '\f' || text[pos] == '\v'))
        ++pos;
    if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    uint64_t id = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const uint64_t digit = uint64_t(text[pos] - '0');
        if (id > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        id = id * 10 + digit;
    }
    return id;
}

void logRefused(uint32_t commandId, types::RTResponseCodes code) {
    LOGF(Log::FLT, "Invalid setConferenceTimer response %d result=%d", int(commandId), int(code));
}

}  // namespace

ConferenceTimersController::ConferenceTimersController(cvn::incall::CallLink& link)
    : ConferenceTimersController(nullptr, link) {}

ConferenceTimersController::ConferenceTimersController(const boost::shared_ptr<MeetingClient>& client)
    : ConferenceTimersController(client, *client) {}

ConferenceTimersController::ConferenceTimersController(const boost::shared_ptr<MeetingClient>& client,
                                                       cvn::incall::CallLink& link)
    : MeetingControllerBase(client), m_link(link) {
    LOGF(Log::EVT, "ConferenceTimersController::ConferenceTimersController - %p", static_cast<void*>(this));
}

ConferenceTimersController::~ConferenceTimersController() {
    LOGF(Log::EVT, "ConferenceTimersController::~ConferenceTimersController - %p", static_cast<void*>(this));
}

void ConferenceTimersController::setTimer(boost::shared_ptr<TimerAction> action) {
    const boost::shared_ptr<RTNotificationsController> rt = m_link.getRTNotificationsController();
    if (!action || !rt) return;
    auto self = shared_from_this();
    rt->sendRTCommand(RT_SET_TIMER, action->to_string(),
                      [self, action](uint32_t id, types::RTResponseCodes code, const std::string& description) {
                          self->onSetTimerResponse(id, code, description, action);
                      });
}

void ConferenceTimersController::deleteTimer(uint64_t timerId) {
    const boost::shared_ptr<RTNotificationsController> rt = m_link.getRTNotificationsController();
    if (!rt) return;
    auto self = shared_from_this();
    rt->sendRTCommand(RT_DELETE_TIMER, std::to_string(timerId),
                      [self, timerId](uint32_t id, types::RTResponseCodes code, const std::string&) {
                          self->onDeleteTimerResponse(id, code, timerId);
                      });
}

void ConferenceTimersController::onTimerExecuted(uint64_t timerId) {
    m_timers.erase(timerId);
    m_link.getSessionNotificationsDelegate()->sessionExecTimer(timerId);
}

void ConferenceTimersController::onSetTimerResponse(uint32_t commandId, types::RTResponseCodes code,
                                                    const std::string& description,
                                                    const boost::shared_ptr<TimerAction>& action) {
    if (code == types::RT_RESPONSE_UNKNOWN) return;
    // An accepted timer without a readable id could never be cancelled or matched, so it is not kept.
    const std::optional<uint64_t> timerId = code == types::RT_RESPONSE_OK ? readTimerId(description) : std::nullopt;
    if (!timerId) {
        logRefused(commandId, code);
        return;
    }
    m_timers[*timerId] = action;
}

void ConferenceTimersController::onDeleteTimerResponse(uint32_t commandId, types::RTResponseCodes code,
                                                       uint64_t timerId) {
    if (code == types::RT_RESPONSE_UNKNOWN) return;
    if (code != types::RT_RESPONSE_OK) {
        logRefused(commandId, code);
        return;
    }
    m_timers.erase(timerId);
}

}  // namespace rz
