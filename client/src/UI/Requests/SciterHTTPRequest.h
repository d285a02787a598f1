#pragma once

#include "UI/Requests/PageHttpRequest.h"

#include "cvn_platform_uikit/Kit.h"

#include "cvn_common/ASIO/BaseHTTPLoader.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// One HTTP(S) request of a page, carried out by the engine's loader on the container's io thread and answered to
// the kit on the main thread.
class SciterHTTPRequest : public ASIO::BaseHTTPLoader {
public:
    class SciterHTTPRequestEvents {
    public:
        virtual ~SciterHTTPRequestEvents() = default;
        // Main thread, after the kit was answered.
        virtual void completed(RefObj::Ptr<SciterHTTPRequest> request) = 0;
    };

    // Main thread. Builds the loader request and takes a use of the kit request; raises when the URL is unusable.
    SciterHTTPRequest(SciterHTTPRequestEvents& owner, boost::asio::io_context& io, const SciterRequestAPI* api,
                      HREQUEST request);

    // Main thread: answers the kit, gives up the use of its request and tells the owner.
    void onMainThread();
    // Main thread: gives up the use of the kit request without an answer (the owner is going away).
    void abandon();

    // Set by the owner before the start; a delivery finding it expired is dropped.
    std::weak_ptr<void> ownerAlive;

    static void setGlobalProxy(const std::string& proxy);
    static std::string global_proxy;

protected:
    ~SciterHTTPRequest() override;
    void onStateChanged() override;

private:
    SciterHTTPRequestEvents& m_owner;
    const SciterRequestAPI* m_api;
    HREQUEST m_request;
    bool m_used = false;
};
