#pragma once

#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"
#include "async/Task.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include <memory>
#include <string>

namespace WebAPI {
class TaskHTTPRequest;
}

namespace Meeting {

// The request body: the answers with the thumb the sender chose ("up" for true).
struct Body {
    Body(Feedback feedback, bool positive);
    Feedback feedback;
};

// The answers as one JSON object (UTF-8), keys in the record's order.
std::string toJSON(const Feedback::Data& data);

}  // namespace Meeting

namespace Tools {

// Posts one survey answer to the application server's poll of the call and finishes once the request has ended,
// whatever its outcome; nothing is retried or logged. The request carries no authorisation. Main thread only.
class TaskFeedback final : public async::task<TaskFeedback> {
public:
    // appServerUrl: without a trailing slash.
    TaskFeedback(Meeting::Feedback feedback, bool positive, std::string appServerUrl);
    ~TaskFeedback();
    TaskFeedback(const TaskFeedback&) = delete;
    TaskFeedback& operator=(const TaskFeedback&) = delete;

    int run();
    void fillHTTPRequest();

    rz::HTTPRequest::RequestParams params;
    std::shared_ptr<WebAPI::TaskHTTPRequest> http;
    Meeting::Body body;

private:
    static constexpr int kRequesting = 1;
    std::string m_appServerUrl;
};

}  // namespace Tools
