/*
 * Builds analytics events, hands them to a dispatcher and keeps the session id that goes into the
 * dispatcher's context. initialize stores the configuration, start creates the dispatcher from it,
 * and the track methods then turn their arguments into attributes and pass the event to post or
 * send. Events made with createCallback are counted until their result returns, and
 * waitForComplete polls that count for a limited time. The controller's state belongs to the main
 * thread, while the dispatcher works on the processor's thread or on a context given to start.
 */
#include "Analytics/AnalyticsController.h"

#include "Analytics/Version/Version.h"
#include "async/Tasks/Tasks.h"

#include "cvn_apigate/rz/InstructionSet.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <utility>

namespace Controllers {

namespace {

using rz::Analytics::EventType;
using rz::Analytics::ProviderType;

constexpr const char* kService = "plenaro";
constexpr int kInMeeting = 2;

// The dispatcher's handler set for an event whose completion goes to done.
rz::Analytics::HandlerSet reportTo(const boost::function<void(unsigned int)>& done) {
    // An answer without an entity is reported as status 0. An empty done is allowed, and the
    // result is then dropped.
    rz::Analytics::HandlerSet handlers;
    handlers.result = [done](boost::shared_ptr<rz::web::string_entity> entity) {
        if (done) done(static_cast<unsigned int>(entity ? entity->status : 0));
    };
    return handlers;
}

std::string read(const std::function<std::string()>& f) { return f ? f() : std::string(); }

}  // namespace

// Counts one more outstanding event and returns the function that settles it. That function holds
// a shared pointer, so the controller lives at least as long as the callback; the controller must
// itself be owned by a shared_ptr.
template <class T>
boost::function<void(unsigned int)> CallbackHandler<T>::createCallback() {
    ++pendingCallbacks;
    std::shared_ptr<T> self = static_cast<T*>(this)->shared_from_this();
    return [self](unsigned int code) { self->callback(code); };
}

// The result can arrive on the dispatcher's thread, so the decrement is posted to the main thread,
// where waitForComplete reads the count. The status code is ignored: a failed request settles its
// event like a successful one.
template <class T>
void CallbackHandler<T>::callback(unsigned int) {
    std::shared_ptr<T> self = static_cast<T*>(this)->shared_from_this();
    post_to_main_thread([self] {
        if (self->pendingCallbacks > 0) --self->pendingCallbacks;
    });
}

// With nothing outstanding, done runs before this returns. Otherwise the first waiter starts one
// poll and later ones join it, sharing what is left of its timeout: with one event pending, two
// calls make the list 1 and then 2 long, and only the first starts polling. Waiters get 0 after a
// timeout too; the difference shows only in the log.
template <class T>
void CallbackHandler<T>::waitForComplete(boost::function<void(unsigned int)> done) {
    CVN_DCHECK_MAIN_THREAD();
    if (pendingCallbacks == 0) {
        done(0);
        return;
    }
    waiters.push_back(std::move(done));
    if (waiters.size() != 1) return;
    std::shared_ptr<T> self = static_cast<T*>(this)->shared_from_this();
    LOGS(Log::EVT, "[analytics] Wait for complete");
    async::waitForWithTimeout([self] { return self->pendingCallbacks == 0; },
                              [self](bool success) {
                                  LOGS(Log::EVT,
                                       std::string("[analytics] Completed. Success=") + (success ? "yes" : "no"));
                                  self->notifyCompleted(0);
                              },
                              kWaitTimeoutMs, 0);
}

template <class T>
void CallbackHandler<T>::notifyCompleted(unsigned int code) {
    // A waiter may start a new wait; it joins a fresh list.
    auto called = std::move(waiters);
    // waitForComplete starts a poll only for the first waiter in the list, so the list must be
    // empty before the waiters run.
    waiters.clear();
    for (auto& waiter : called) waiter(code);
}

// The member templates are defined in this source file, so other translation units link against
// this instantiation.
template class CallbackHandler<AnalyticsController>;

AnalyticsController::AnalyticsController(Environment environment)
    : m_environment(std::move(environment)), processor(std::make_unique<ASIO::Processor>("ANALYTICS")) {}

AnalyticsController::~AnalyticsController() { stopDispatcher(); }

void AnalyticsController::stopDispatcher() {
    // Requests in flight are cancelled while the thread still runs, so their clean-up runs there; the thread ends
    // before the dispatcher it ran goes.
    if (dispatcher) dispatcher->close();
    processor->stop(true);
    dispatcher.reset();
}

void AnalyticsController::initialize(const rz::Analytics::Dispatcher::ConfigParameters& parameters) {
    CVN_DCHECK_MAIN_THREAD();
    configuration = parameters;
}

bool AnalyticsController::start(boost::asio::io_context* context) {
    CVN_DCHECK_MAIN_THREAD();
    boost::asio::io_context* io = context;
    // A context passed in is the caller's to run; the processor's own thread is then not started.
    if (!io) {
        processor->start();
        io = &processor->ioService();
    }
    dispatcher = std::make_unique<rz::Analytics::Dispatcher>();
    dispatcherTimed = dispatcher->initialize(*io, configuration);
    return dispatcherTimed;
}

void AnalyticsController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    stopDispatcher();
}

void AnalyticsController::setContext(const rz::Analytics::EventContext& context) {
    CVN_DCHECK_MAIN_THREAD();
    if (!dispatcher) {
        LOGS(Log::FLT, "[analytics] Couldn't set context - no dispatcher");
        return;
    }
    dispatcher->setContext(context);
}

void AnalyticsController::post(const rz::Analytics::Event& event, const boost::function<void(unsigned int)>& done) {
    CVN_DCHECK_MAIN_THREAD();
    if (!dispatcher) {
        LOGS(Log::FLT, "[analytics] Couldn't post event - no dispatcher");
        return;
    }
    // A dispatcher whose initialisation failed has no timer: a queued event would never leave.
    if (!dispatcherTimed) {
        dispatcher->send(ProviderType::Cvn, event, reportTo(done));
        return;
    }
    dispatcher->post(ProviderType::Cvn, event, reportTo(done));
}

void AnalyticsController::send(const rz::Analytics::Event& event, const boost::function<void(unsigned int)>& done) {
    CVN_DCHECK_MAIN_THREAD();
    if (!dispatcher) {
        LOGS(Log::FLT, "[analytics] Couldn't send event - no dispatcher");
        return;
    }
    dispatcher->send(ProviderType::Cvn, event, reportTo(done));
}

void AnalyticsController::generateSessionId() {
    CVN_DCHECK_MAIN_THREAD();
    sessionId = boost::uuids::to_string(boost::uuids::random_generator()());
}

// Attribute names come from the first configured provider. Without a dispatcher or a configuration
// the name is empty, and values set one after another overwrite each other under it.
std::string AnalyticsController::key(EventType type) {
    if (!dispatcher || configuration.empty()) return {};
    return dispatcher->getAttribute(configuration.begin()->first, type);
}

void AnalyticsController::set(rz::Analytics::Event& event, EventType type, const std::string& value) {
    event.attributes[key(type)] = value;
}

// Attribute names are looked up through the dispatcher, so it has to exist before the event is
// built, not just before it is posted.
rz::Analytics::Event AnalyticsController::generateEvent(const std::string& name, const std::string& action,
                                                        const std::string& label, const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    rz::Analytics::Event event;
    set(event, EventType::Category, name);
    set(event, EventType::Action, action);
    set(event, EventType::Label, label);
    set(event, EventType::Value, value);
    set(event, EventType::Client, "desktop");
    set(event, EventType::SubscriptionId, read(m_environment.subscriptionId));
    set(event, EventType::Service, kService);
    return event;
}

std::string AnalyticsController::cpuInfo() {
    CVN_DCHECK_MAIN_THREAD();
    return rz::InstructionSet::CPU_Rep.vendor + " " + rz::InstructionSet::CPU_Rep.brand;
}

boost::posix_time::ptime AnalyticsController::now() const {
    return m_environment.now ? m_environment.now() : boost::posix_time::second_clock::local_time();
}

void AnalyticsController::trackAppInitiationEvent(const std::string& action, const std::string& label,
                                                  const std::string& value, bool queued) {
    CVN_DCHECK_MAIN_THREAD();
    // This action has its own rules: label is dropped, and no event goes out while the current
    // session is still fresh.
    if (action == "session_gen") {
        trackSessionGenerationEvent(value, queued);
        return;
    }
    const auto event = generateEvent("app_initiation", action, label, value);
    const auto done = createCallback();
    if (queued) {
        post(event, done);
    } else {
        send(event, done);
    }
}

// Starts a new session unless the last one is still in use. Each call moves lastActivity forward,
// even when it sends nothing, so idle time runs from the latest call, not from the session's
// start. Were the limit 30 minutes, calls at 0, 20 and 40 minutes outside a meeting would give one
// session, and a call at 75 a second one.
void AnalyticsController::trackSessionGenerationEvent(const std::string& value, bool queued) {
    CVN_DCHECK_MAIN_THREAD();
    const boost::posix_time::ptime current = now();
    if (!lastActivity.is_not_a_date_time()) {
        // A clock that went back gives a negative span, which counts as long enough.
        const auto elapsed = static_cast<uint64_t>((current - lastActivity).total_milliseconds());
        if (elapsed < kSessionIdleMs) {
            lastActivity = current;
            return;
        }
    }
    // A meeting keeps the session however long the gap, and counts as activity. Without a
    // meetingState hook the program counts as not in a meeting.
    if (m_environment.meetingState && m_environment.meetingState() == kInMeeting) {
        lastActivity = current;
        return;
    }
    generateSessionId();
    rz::Analytics::Event event;
    set(event, EventType::Category, "app_initiation");
    set(event, EventType::Action, "session_gen");
    set(event, EventType::Value, value);
    set(event, EventType::OsPlatform, read(m_environment.platformTag));
    set(event, EventType::OsVersion,
        Version(m_environment.osVersion ? m_environment.osVersion() : Utils::Version()).string(""));
    set(event, EventType::AppVersion,
        Version(m_environment.appVersion ? m_environment.appVersion() : Utils::Version()).string(""));
    set(event, EventType::Cpu, cpuInfo());
    set(event, EventType::Gfx, "");
    set(event, EventType::DeviceId, read(m_environment.deviceGuid));

    // The context gets the new id before the event is handed over; the other way round, the event
    // could go out under the previous session.
    rz::Analytics::EventContext context;
    context[key(EventType::SessionId)] = sessionId;
    context[key(EventType::Message)] = std::string(kService) + " desktop event";
    setContext(context);

    const auto done = createCallback();
    if (queued) {
        post(event, done);
    } else {
        send(event, done);
    }
    lastActivity = current;
}

// The empty completion leaves this event uncounted, so waitForComplete does not wait for it; the
// track methods below work the same way.
void AnalyticsController::trackEnterMeetingEvent(const std::string& action, const std::string& label) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("enter_meeting", action, label, ""), {});
}

void AnalyticsController::trackPostMeetingPopupEvent(const std::string& action, const std::string& label,
                                                     const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("post_meeting_popup", action, label, value), {});
}

// The third argument is ignored, and the event's value stays empty.
void AnalyticsController::trackInMeetingEvent(const std::string& action, const std::string& label, const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("in_meeting", action, label, ""), {});
}

void AnalyticsController::trackLoginEvent(const std::string& action, const std::string& label) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("login", action, label, ""), {});
}

void AnalyticsController::trackPurchaseEvent(const std::string& action, const std::string& label) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("purchase", action, label, ""), {});
}

void AnalyticsController::trackMeetingTeamchatEvent(const std::string& action) {
    CVN_DCHECK_MAIN_THREAD();
    post(generateEvent("meeting_teamchat", action, "", ""), {});
}

}  // namespace Controllers
