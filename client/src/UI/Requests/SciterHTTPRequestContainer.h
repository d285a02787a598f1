#pragma once

#include "UI/Requests/SciterHTTPRequest.h"

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ASIO {
class Processor;
}

// Carries out the pages' own HTTP(S) requests on the "HTTPUI" io thread. Owned by the UI host; add and completed
// run on the main thread.
class SciterHTTPRequestContainer : public SciterHTTPRequest::SciterHTTPRequestEvents {
public:
    SciterHTTPRequestContainer();
    // Stops the io thread, then gives up the requests still running without answering them; deliveries still
    // queued for the main thread are dropped.
    ~SciterHTTPRequestContainer() override;
    SciterHTTPRequestContainer(const SciterHTTPRequestContainer&) = delete;
    SciterHTTPRequestContainer& operator=(const SciterHTTPRequestContainer&) = delete;

    // A request the page's load handed to the host. One that cannot start is answered as failed with status 0.
    void add(HREQUEST request);
    void completed(RefObj::Ptr<SciterHTTPRequest> request) override;

    size_t runningForTesting() const;

private:
    mutable Utils::Mutex m_mutex;
    std::unique_ptr<ASIO::Processor> m_processor;
    std::vector<RefObj::Ptr<SciterHTTPRequest>> m_requests GUARDED_BY(m_mutex);
    const SciterRequestAPI* m_api;
    // Deliveries check it before they reach the container.
    std::shared_ptr<SciterHTTPRequestContainer*> m_self;
};
