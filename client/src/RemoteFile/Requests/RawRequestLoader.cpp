/*
 * Performs HTTP requests on an io thread and finishes them on the main thread, with a map keyed by
 * URL holding what is in flight. load() enters a Pending in the map and starts it; the HTTP
 * callbacks post the outcome to the main thread, where complete() takes the entry out and writes
 * status and body. A weak pointer to a cell holding the loader's address decides whether a posted
 * outcome still has a loader to reach.
 */
#include "RemoteFile/Requests/RawRequestLoader.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_webservices/rz/HTTPRequest.h"

#include <exception>
#include <utility>

namespace RemoteFile {

namespace {

// Getter and setter share this one slot through the returned reference; it starts null, takes no
// lock and owns nothing.
IRemoteFileContainer*& registered() {
    static IRemoteFileContainer* container = nullptr;
    return container;
}

IDownloadStatus*& registeredStatus() {
    static IDownloadStatus* status = nullptr;
    return status;
}

}  // namespace

IRemoteFileContainer* getContainer() { return registered(); }

void setContainer(IRemoteFileContainer* container) { registered() = container; }

IDownloadStatus* getDownloadStatus() { return registeredStatus(); }

void setDownloadStatus(IDownloadStatus* status) { registeredStatus() = status; }

// The delegate of one request: hands the outcome to the main thread, where the loader may already be gone.
struct RawRequestLoader::Pending final : rz::HTTPRequest::HTTPRequestDelegate {
    Pending(std::weak_ptr<RawRequestLoader*> owner, std::shared_ptr<RawRequest> request)
        : owner(std::move(owner)),
          request(std::move(request)),
          url(this->request->url),
          toFile(!this->request->localPath.empty()) {}

    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> http) override {
        // The answer reaches the file only when it is converted to one; a file that cannot be written fails it.
        if (toFile) {
            auto response = http->getResponse(rz::HTTPRequest::Response::File);
            handOver(response && response->format == rz::HTTPRequest::Response::File, {});
            return;
        }
        std::string text;
        // Without a text response the request still ends done, with an empty text.
        if (auto response = http->getResponse(rz::HTTPRequest::Response::Text)) text = response->text;
        handOver(true, std::move(text));
    }
    void onRequestError(RefObj::Ptr<rz::HTTPRequest>, const std::string&, unsigned) override { handOver(false, {}); }
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long, unsigned long long) override {}

    void handOver(bool ok, std::string text) {
        // Captures copies and not this, since the loader's destructor may have freed this Pending
        // before the posted function runs.
        post_to_main_thread([owner = owner, url = url, ok, text = std::move(text)]() mutable {
            if (auto self = owner.lock()) (*self)->complete(url, ok, std::move(text));
        });
    }

    std::weak_ptr<RawRequestLoader*> owner;
    std::shared_ptr<RawRequest> request;  // Main thread only.
    const std::string url;
    const bool toFile;
    RefObj::Ptr<rz::HTTPRequest> http;
};

struct RawRequestLoader::Impl {
    ASIO::Processor processor{"HTTPRF"};
    bool started = false;
    std::map<std::string, std::unique_ptr<Pending>> pending;
    // Posted outcomes reach the loader only while this lives.
    std::shared_ptr<RawRequestLoader*> self;
};

RawRequestLoader::RawRequestLoader() : m_impl(std::make_unique<Impl>()) {
    m_impl->self = std::make_shared<RawRequestLoader*>(this);
}

RawRequestLoader::~RawRequestLoader() {
    // Dropped first, so that outcomes already posted find the weak pointer expired. The map is
    // cleared last because the HTTP requests were given raw pointers to its Pending objects.
    m_impl->self.reset();
    for (auto& [url, p] : m_impl->pending)
        if (p->http) p->http->cancel();
    if (m_impl->started) m_impl->processor.stop(true);
    m_impl->pending.clear();
}

bool RawRequestLoader::load(std::shared_ptr<RawRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    // The URL alone is the key, so a second request for an address still loading is refused even
    // when its localPath differs.
    if (!request || m_impl->pending.count(request->url)) return false;
    if (!m_impl->started) {
        m_impl->processor.start();
        m_impl->started = true;
    }
    rz::HTTPRequest::RequestParams params;
    params.url = request->url;
    params.method = "get";
    if (!request->localPath.empty()) {
        params.outputFile = request->localPath;
        params.responseFormat = rz::HTTPRequest::Response::File;
    }
    auto pending = std::make_unique<Pending>(m_impl->self, request);
    // Moving the unique_ptr into the map leaves the Pending where it is, so this reference and the
    // delegate pointer given to start() stay valid.
    Pending& p = *pending;
    request->status = RawRequest::loading;
    m_impl->pending.emplace(request->url, std::move(pending));
    try {
        p.http = rz::HTTPRequest::RequestParams::start(params, m_impl->processor.ioService(), &p);
    } catch (const std::exception&) {
        // The HTTP layer logged why (with the address masked); the request ends failed on the main thread.
        LOGS(Log::WRN, "[remotefile] raw request could not start");
        // Posted like other outcomes, so load() still returns true and the request stays loading
        // until the main loop runs.
        p.handOver(false, {});
    }
    return true;
}

void RawRequestLoader::complete(const std::string& url, bool ok, std::string text) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_impl->pending.find(url);
    if (it == m_impl->pending.end()) return;
    // Held past the erase because its http and request are still used below.
    std::unique_ptr<Pending> done = std::move(it->second);
    m_impl->pending.erase(it);
    if (done->http) done->http->cancel();
    done->request->status = ok ? RawRequest::done : RawRequest::failed;
    // A failed request and a download to a file both leave body as it was.
    if (ok && !done->toFile) done->request->body = std::move(text);
}

}  // namespace RemoteFile
