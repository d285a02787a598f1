#include "WebAPI/Tasks/TaskHTTPRequest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <exception>
#include <utility>

namespace WebAPI {

TaskHTTPRequest::TaskHTTPRequest(rz::HTTPRequest::RequestParams params)
    : params(std::move(params)), processor("HTTPRQ") {}

TaskHTTPRequest::~TaskHTTPRequest() {
    // No delegate operation runs once cancel returns, so none reaches this object after it; for a request that
    // already ended, cancelling changes nothing.
    if (request) request->cancel();
    if (m_started) processor.stop(true);
    // Released while the io context still exists; its thread has ended.
    request.reset();
}

int TaskHTTPRequest::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            processor.start();
            m_started = true;
            try {
                request = rz::HTTPRequest::RequestParams::start(params, processor.ioService(), this);
            } catch (const std::exception&) {
                // The HTTP layer has logged the reason (with the URL masked); the owner sees a failed request.
                LOGS(Log::WRN, "[task_http] the request could not start");
                done = true;
                success = false;
            }
            [[fallthrough]];
        case kWaiting:
            if (!done) return kWaiting;
            processor.stop(false);
            return -1;
        default:
            return -1;
    }
}

void TaskHTTPRequest::onRequestSuccess(RefObj::Ptr<rz::HTTPRequest>) { handOver(true); }

void TaskHTTPRequest::onRequestError(RefObj::Ptr<rz::HTTPRequest>, const std::string&, unsigned) { handOver(false); }

void TaskHTTPRequest::onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long, unsigned long long) {}

void TaskHTTPRequest::handOver(bool ok) {
    // The io thread never holds a strong reference: the task's last reference must not drop here, where its
    // destructor could not join this thread. A task destroyed meanwhile drops the outcome.
    std::weak_ptr<TaskHTTPRequest> weak = weak_from_this();
    if (weak.expired()) return;
    post_to_main_thread([weak, ok] {
        if (auto self = weak.lock()) self->onUIRequestComplete(ok);
    });
}

void TaskHTTPRequest::onUIRequestComplete(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    done = true;
    success = ok;
}

std::string TaskHTTPRequest::getResponse() {
    if (!request) return {};
    const auto response = request->getResponse(rz::HTTPRequest::Response::Text);
    return response ? response->text : std::string();
}

}  // namespace WebAPI
