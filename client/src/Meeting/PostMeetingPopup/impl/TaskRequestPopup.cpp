/*
 * Builds the decision service's query from the meeting's facts and the services' callbacks, sends
 * it as a GET and waits under a deadline of its own. run makes the request on its first pass and
 * polls it afterwards. succeeded joins the request's outcome with the time-out, and getResponse
 * relies on it.
 */
#include "Meeting/PostMeetingPopup/impl/TaskRequestPopup.h"

#include "Meeting/PostMeetingPopup/PopupServices.h"
#include "Utils/Text/Util.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/TaskHTTPRequest.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

const char* roleName(int32_t role) {
    switch (role) {
        case 1:
            return "host";
        case 129:
            return "cohost";
        case 130:
            return "panelist";
        // An unlisted role, 0 or 2 for example, is sent as participant.
        default:
            return "participant";
    }
}

// Stands in for a callback that is not set. The fallback takes the callback's return type, so a
// plain nullptr becomes an empty subscription pointer.
template <class F>
auto callOr(const F& fn, decltype(fn()) fallback) {
    return fn ? fn() : fallback;
}

}  // namespace

TaskRequestPopup::TaskRequestPopup(std::string baseUrl, std::string sessionId, std::string meetingSubscriptionId,
                                   bool meaningful, int32_t role, const PostMeetingPopupServices& services)
    : m_baseUrl(std::move(baseUrl)),
      m_sessionId(std::move(sessionId)),
      m_meetingSubscriptionId(std::move(meetingSubscriptionId)),
      m_meaningful(meaningful),
      m_role(role),
      m_services(services) {}

TaskRequestPopup::~TaskRequestPopup() = default;

std::string TaskRequestPopup::makeUrl() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto& s = m_services;
    std::string url = m_baseUrl;
    const auto add = [&url](const char* key, const std::string& value) {
        // Looks at the address built so far, so a base that already has a query is extended:
        // "a?b=1" becomes "a?b=1&client=desktop".
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += key;
        url += '=';
        url += URL::encode(value);
    };
    add("client", "desktop");
    add("os_platform", s.platformTag);
    add("locale", callOr(s.language, std::string()));
    add("service", "cvn");
    add("categories", "post_meeting_popups");
    add("session_id", m_sessionId);
    add("role", roleName(m_role));
    // The subscription is asked for only when logged in. Without one, the country comes from the
    // local setting and subscription_id is left out.
    const auto subscription = callOr(s.isLoggedIn, false) ? callOr(s.subscription, nullptr) : nullptr;
    if (subscription) {
        add("subscription_id", subscription->id);
        add("country", subscription->country_code);
    } else {
        add("country", callOr(s.localCountryCode, std::string()));
    }
    add("app_uid", callOr(s.installationId, std::string()));
    if (!m_meetingSubscriptionId.empty()) add("meeting_subscription_id", m_meetingSubscriptionId);
    if (m_meaningful) add("meeting_type", "meaningful");
    return url;
}

int TaskRequestPopup::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            params.url = makeUrl();
            params.method = "get";
            // Rounds milliseconds up to whole seconds, 1500 to 2 and 2000 to 2, so that the
            // request's own limit is not shorter than the deadline below.
            params.timeout = (m_services.decisionTimeoutMs + 999) / 1000;
            http = std::make_shared<WebAPI::TaskHTTPRequest>(params);
            m_deadline = cvn::mainloop::nowMs() + m_services.decisionTimeoutMs;
            [[fallthrough]];
        case kWaiting:
            (*http)();
            // Tested before the deadline, so an answer that is there when time runs out still
            // counts.
            if (http->is_done()) return -1;
            if (cvn::mainloop::nowMs() >= m_deadline) {
                // The request goes with its task; its answer, should one still come, is dropped.
                m_timedOut = true;
                return -1;
            }
            return kWaiting;
        default:
            return -1;
    }
}

// http is null until the first run, hence the order of the tests. Before the end, and after a
// time-out, this is false and getResponse gives an empty string.
bool TaskRequestPopup::succeeded() const { return http && !m_timedOut && http->is_done() && http->success; }

std::string TaskRequestPopup::getResponse() const { return succeeded() ? http->getResponse() : std::string(); }

}  // namespace Meeting
