#pragma once

#include "cvn_meetingclient/rz/RTConstants.h"

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace cvn::incall {
class CallLink;
}

namespace rz {

class MeetingClient;
class TimerAction;

// Timers that run on the bridge: asks for them and cancels them, and keeps the ones the bridge accepted under the
// ids it gave them until they are cancelled or have run. SDK thread only.
class ConferenceTimersController : public MeetingControllerBase,
                                   public boost::enable_shared_from_this<ConferenceTimersController> {
public:
    explicit ConferenceTimersController(const boost::shared_ptr<MeetingClient>& client);
    // Over a link that outlives the controller.
    explicit ConferenceTimersController(cvn::incall::CallLink& link);
    ~ConferenceTimersController() override;
    ConferenceTimersController(const ConferenceTimersController&) = delete;
    ConferenceTimersController& operator=(const ConferenceTimersController&) = delete;

    // Sends "SET-TIMER"; the pending command keeps the controller and the action alive.
    void setTimer(boost::shared_ptr<TimerAction> action);
    void deleteTimer(uint64_t timerId);
    // The bridge reports that a timer ran: forgets it and tells the session delegate, known or not.
    void onTimerExecuted(uint64_t timerId);

    const std::map<uint64_t, boost::shared_ptr<TimerAction>>& timers() const { return m_timers; }

private:
    ConferenceTimersController(const boost::shared_ptr<MeetingClient>& client, cvn::incall::CallLink& link);

    void onSetTimerResponse(uint32_t commandId, types::RTResponseCodes code, const std::string& description,
                            const boost::shared_ptr<TimerAction>& action);
    void onDeleteTimerResponse(uint32_t commandId, types::RTResponseCodes code, uint64_t timerId);

    cvn::incall::CallLink& m_link;
    std::map<uint64_t, boost::shared_ptr<TimerAction>> m_timers;
};

}  // namespace rz
