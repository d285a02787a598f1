#include "UI/Requests/SciterHTTPRequestContainer.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>

SciterHTTPRequestContainer::SciterHTTPRequestContainer()
    : m_processor(std::make_unique<ASIO::Processor>("HTTPUI")),
      m_api(SciterGetRequestAPI()),
      m_self(std::make_shared<SciterHTTPRequestContainer*>(this)) {
    m_processor->start();
}

SciterHTTPRequestContainer::~SciterHTTPRequestContainer() {
    m_self.reset();
    std::vector<RefObj::Ptr<SciterHTTPRequest>> left;
    {
        Utils::LockGuard lock(m_mutex);
        left.swap(m_requests);
    }
    // A loader and its connection hold each other until the connection closes on the io thread: the closes are
    // queued before the thread stops, and it runs them before it ends.
    for (auto& request : left) request->close();
    m_processor->stop(true);
    m_processor->wait();
    for (auto& request : left) request->abandon();
}

void SciterHTTPRequestContainer::add(HREQUEST request) {
    CVN_DCHECK_MAIN_THREAD();
    Utils::LockGuard lock(m_mutex);
    RefObj::Ptr<SciterHTTPRequest> rq;
    try {
        rq = RefObj::Ptr<SciterHTTPRequest>(new SciterHTTPRequest(*this, m_processor->ioService(), m_api, request));
        rq->ownerAlive = m_self;
        m_requests.push_back(rq);
        rq->run();
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "Cannot start HTTP request: %s", e.what());
        // The page gets an answer at once instead of waiting for ever, and nothing stays listed.
        if (rq) {
            std::erase(m_requests, rq);
            rq->abandon();
        }
        m_api->RequestSetFailed(request, 0, e.what());
    }
}

void SciterHTTPRequestContainer::completed(RefObj::Ptr<SciterHTTPRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    Utils::LockGuard lock(m_mutex);
    std::erase(m_requests, request);
}

size_t SciterHTTPRequestContainer::runningForTesting() const {
    CVN_DCHECK_MAIN_THREAD();
    Utils::LockGuard lock(m_mutex);
    return m_requests.size();
}
