#include "cvn_webservices/rz/HTTPRequestContainer.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <exception>

namespace rz {

HTTPRequestContainer::HTTPRequestContainer(boost::asio::io_context& io) : m_io(io) {}

HTTPRequestContainer::~HTTPRequestContainer() { cancelAll(); }

RefObj::Ptr<HTTPRequest> HTTPRequestContainer::request(const HTTPRequest::RequestParams& params) {
    Utils::RecursiveLockGuard guard(m_lock);
    try {
        RefObj::Ptr<HTTPRequest> started = HTTPRequest::RequestParams::start(params, m_io, this);
        m_requests.push_back(started);
        return started;
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "Cannot start HTTP request: %s", e.what());
        return {};
    }
}

void HTTPRequestContainer::cancelAll() {
    std::vector<RefObj::Ptr<HTTPRequest>> running;
    {
        Utils::RecursiveLockGuard guard(m_lock);
        running.swap(m_requests);
    }
    // Outside the lock: a cancel waits for a delivery in progress, which may itself come back to the lock.
    for (const auto& request : running) request->cancel();
}

void HTTPRequestContainer::dropCompleted(const RefObj::Ptr<HTTPRequest>& request) {
    RefObj::Ptr<HTTPRequest> dropped;
    {
        Utils::RecursiveLockGuard guard(m_lock);
        const auto it = std::find(m_requests.begin(), m_requests.end(), request);
        if (it == m_requests.end()) {
            LOGS(Log::WRN, "Unknown HTTP request completed");
            return;
        }
        dropped = std::move(*it);
        m_requests.erase(it);
    }
    // It reports nothing more; released outside the lock.
    dropped->cancel();
}

void HTTPRequestContainer::onRequestSuccess(RefObj::Ptr<HTTPRequest> request) { dropCompleted(request); }

void HTTPRequestContainer::onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string&, unsigned) {
    dropCompleted(request);
}

}  // namespace rz
