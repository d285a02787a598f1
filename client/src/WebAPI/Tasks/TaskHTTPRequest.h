#pragma once

#include "async/Task.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/RefObj.h"
#include "cvn_webservices/rz/HTTPRequest.h"

#include <memory>
#include <string>

namespace WebAPI {

// One plain HTTP request as a task of the main-thread scheduler, run on an io thread of its own ("HTTPRQ"). The
// first step starts it; a later step finishes once the outcome has reached the main thread. Owners then read
// `success` and getResponse(). Always made with std::make_shared. Main thread only, but for the delegate operations,
// which run on the task's io thread.
class TaskHTTPRequest final : public async::task<TaskHTTPRequest>,
                              rz::HTTPRequest::HTTPRequestDelegate,
                              public std::enable_shared_from_this<TaskHTTPRequest> {
public:
    explicit TaskHTTPRequest(rz::HTTPRequest::RequestParams params);
    // Cancels a request still in flight and joins the io thread.
    ~TaskHTTPRequest() override;
    TaskHTTPRequest(const TaskHTTPRequest&) = delete;
    TaskHTTPRequest& operator=(const TaskHTTPRequest&) = delete;

    int run();
    void onUIRequestComplete(bool ok);
    // The response as text; empty before the request started or without a response.
    std::string getResponse();

    rz::HTTPRequest::RequestParams params;
    RefObj::Ptr<rz::HTTPRequest> request;
    ASIO::Processor processor;
    bool done = false;
    bool success = false;

private:
    static constexpr int kWaiting = 1;

    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;
    void handOver(bool ok);

    bool m_started = false;
};

}  // namespace WebAPI
