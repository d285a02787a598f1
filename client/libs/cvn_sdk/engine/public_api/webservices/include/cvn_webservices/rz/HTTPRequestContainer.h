#pragma once

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <vector>

namespace rz {

// Owns the running requests of a component on one io context: starts them with itself as delegate, keeps a
// reference to each until it ends, and cancels them on demand or when destroyed.
class HTTPRequestContainer : private HTTPRequest::HTTPRequestDelegate {
public:
    explicit HTTPRequestContainer(boost::asio::io_context& io);
    HTTPRequestContainer(const HTTPRequestContainer&) = delete;
    HTTPRequestContainer& operator=(const HTTPRequestContainer&) = delete;
    ~HTTPRequestContainer() override;

    // Any thread. The started request, or empty when it could not be started (logged).
    RefObj::Ptr<HTTPRequest> request(const HTTPRequest::RequestParams& params);
    // Any thread. No cancelled request reports anything once this returns.
    void cancelAll();

protected:
    // Io thread. Subclasses handle the outcome and call these to drop the request.
    void onRequestSuccess(RefObj::Ptr<HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override = 0;

    boost::asio::io_context& ioContext() { return m_io; }

private:
    void dropCompleted(const RefObj::Ptr<HTTPRequest>& request);

    boost::asio::io_context& m_io;
    // Recursive: a start on the io thread may complete at once and come back here on the same thread.
    Utils::RecursiveMutex m_lock;
    std::vector<RefObj::Ptr<HTTPRequest>> m_requests GUARDED_BY(m_lock);  // In start order.
};

}  // namespace rz
