#pragma once

#include "Analytics/Callbacks/CallbackHandler.h"

#include "cvn_analytics/rz/Analytics/Analytics.h"
#include "cvn_common/Utils/Version.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/function.hpp>

#include <functional>
#include <memory>
#include <string>

namespace ASIO {
class Processor;
}

namespace Controllers {

// Reports the client's usage events to the event service through the SDK's analytics dispatcher, which runs on
// the controller's own thread "ANALYTICS". Owned by a shared pointer. Main thread only, except the completion
// callbacks.
class AnalyticsController : public std::enable_shared_from_this<AnalyticsController>,
                            public CallbackHandler<AnalyticsController> {
public:
    // What the controller reads of the rest of the application; an empty function reads as empty (0 for the
    // meeting state).
    struct Environment {
        std::function<std::string()> subscriptionId;  // the identity's subscription
        std::function<std::string()> deviceGuid;      // the installation's identifier
        std::function<int()> meetingState;            // 2 while in a meeting
        std::function<std::string()> platformTag;
        std::function<Utils::Version()> osVersion;
        std::function<Utils::Version()> appVersion;
        // Local time, second resolution; the system's when empty. May throw when the time cannot be converted.
        std::function<boost::posix_time::ptime()> now;
    };

    // A session-generation request starts a new analytics session only after this long without one.
    static constexpr uint64_t kSessionIdleMs = 7200000;

    explicit AnalyticsController(Environment environment = {});
    ~AnalyticsController();
    AnalyticsController(const AnalyticsController&) = delete;
    AnalyticsController& operator=(const AnalyticsController&) = delete;

    void initialize(const rz::Analytics::Dispatcher::ConfigParameters& configuration);
    // With a null context the controller's own thread runs the dispatcher. False when a provider rejected its
    // configuration: events then go out at once through the providers that accepted theirs.
    bool start(boost::asio::io_context* context);
    // Stops the thread, then drops the dispatcher with whatever it still holds.
    void stop();

    void setContext(const rz::Analytics::EventContext& context);
    // done, when set, receives the request's status: the HTTP status, or the failure code without an answer.
    void post(const rz::Analytics::Event& event, const boost::function<void(unsigned int)>& done);
    void send(const rz::Analytics::Event& event, const boost::function<void(unsigned int)>& done);

    void generateSessionId();
    rz::Analytics::Event generateEvent(const std::string& name, const std::string& action, const std::string& label,
                                       const std::string& value);
    std::string cpuInfo();

    void trackAppInitiationEvent(const std::string& action, const std::string& label, const std::string& value,
                                 bool queued);
    void trackSessionGenerationEvent(const std::string& value, bool queued);
    void trackEnterMeetingEvent(const std::string& action, const std::string& label);
    void trackPostMeetingPopupEvent(const std::string& action, const std::string& label, const std::string& value);
    // The session's random identifier; empty before the session began.
    const std::string& getSessionId() const { return sessionId; }
    void trackInMeetingEvent(const std::string& action, const std::string& label, const std::string& unused);
    void trackLoginEvent(const std::string& action, const std::string& label);
    void trackPurchaseEvent(const std::string& action, const std::string& label);
    void trackMeetingTeamchatEvent(const std::string& action);

private:
    std::string key(rz::Analytics::EventType type);
    void set(rz::Analytics::Event& event, rz::Analytics::EventType type, const std::string& value);
    boost::posix_time::ptime now() const;
    void stopDispatcher();

    Environment m_environment;
    std::unique_ptr<ASIO::Processor> processor;
    rz::Analytics::Dispatcher::ConfigParameters configuration;
    std::unique_ptr<rz::Analytics::Dispatcher> dispatcher;
    bool dispatcherTimed = false;  // false after a failed initialisation: nothing would send the queue
    boost::posix_time::ptime lastActivity;
    std::string sessionId;
};

// The application's analytics controller; null outside the controller set's life.
AnalyticsController* getAnalytics();

}  // namespace Controllers
