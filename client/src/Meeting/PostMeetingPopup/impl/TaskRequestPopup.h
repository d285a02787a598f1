#pragma once

#include "async/Task.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include <cstdint>
#include <memory>
#include <string>

namespace WebAPI {
class TaskHTTPRequest;
}

namespace Meeting {

struct PostMeetingPopupServices;

// Asks the popup decision service which popup follows the meeting: one GET of makeUrl(), finished when the answer
// (or a failure) has reached the main thread, or when the time-out has passed on the main loop's clock, which
// counts as a failure. The caller then reads succeeded() and getResponse(). Main thread only.
class TaskRequestPopup final : public async::task<TaskRequestPopup> {
public:
    TaskRequestPopup(std::string baseUrl, std::string sessionId, std::string meetingSubscriptionId, bool meaningful,
                     int32_t role, const PostMeetingPopupServices& services);
    ~TaskRequestPopup();
    TaskRequestPopup(const TaskRequestPopup&) = delete;
    TaskRequestPopup& operator=(const TaskRequestPopup&) = delete;

    // Every value is percent-encoded.
    std::string makeUrl() const;
    int run();
    bool succeeded() const;
    std::string getResponse() const;

    rz::HTTPRequest::RequestParams params;
    std::shared_ptr<WebAPI::TaskHTTPRequest> http;

private:
    static constexpr int kWaiting = 1;

    std::string m_baseUrl;
    std::string m_sessionId;
    std::string m_meetingSubscriptionId;
    bool m_meaningful;
    int32_t m_role;
    // Outlives the task: the process's record or a test's.
    const PostMeetingPopupServices& m_services;
    uint64_t m_deadline = 0;
    bool m_timedOut = false;
};

}  // namespace Meeting
