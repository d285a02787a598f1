/*
 * Holds what the providers share: storing the configuration, starting a request and passing its
 * outcome to the right handlers. An event or batch is first turned into request parameters by the
 * concrete provider, then start launches the request and registers its handlers under one lock.
 * The request callbacks pass through that same lock before they go on to the base class.
 */
#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "cvn_common/Log/Logger.h"

#include <sstream>
#include <utility>

namespace rz::Analytics {

ProviderBase::ProviderBase(boost::asio::io_context& io) : rz::web::ResultBuilderGeneric<HandlerSet>(io) {}

ProviderBase::~ProviderBase() = default;

bool ProviderBase::configure(const ConfigParameters& parameters) {
    // The flag describes the latest attempt, while url, trackingId and extra keep the last valid
    // values.
    configured = validConfiguration(parameters);
    if (!configured) return false;
    url = parameters.url;
    trackingId = parameters.trackingId;
    extra = parameters.extra;
    return true;
}

bool ProviderBase::supportBatch() const { return false; }

void ProviderBase::postBatch(const Batch& batch) {
    LOGS(Log::INF, "[analytics] post batch event: " + std::to_string(batch.size()));
    // The callback owns a copy of the batch, because the caller's batch may be gone by the time
    // the outcome arrives.
    HandlerSet fanOut;
    // Every event of the batch hears the one outcome of the batch's request, in batch order.
    fanOut.result = [copy = batch](boost::shared_ptr<rz::web::string_entity> entity) {
        // All events receive the same entity object, so a change made by one callback is visible
        // to the next.
        for (const auto& entry : copy) std::get<1>(entry).result(entity);
    };
    start(generate_batch_request_params(batch), std::move(fanOut));
}

std::string ProviderBase::mapEventToRequest(const std::string& name) const { return name; }

// An empty request, which is enough while supportBatch is false; a provider that returns true
// there must override this as well.
HTTPRequest::RequestParams ProviderBase::generate_batch_request_params(const Batch&) const { return {}; }

bool ProviderBase::validConfiguration(const ConfigParameters& parameters) const { return !parameters.url.empty(); }

// Replaces the whole context: an attribute missing from the new one is no longer sent.
void ProviderBase::setContext(const EventContext& newContext) { context = newContext; }

void ProviderBase::post(const Event& event, HandlerSet handlers) {
    if (Log::enabled(Log::INF)) {
        std::ostringstream text;
        text << "[analytics] post event: {";
        event.printOn(text);
        text << "}";
        LOGS(Log::INF, text.str());
    }
    start(generate_request_params(event), std::move(handlers));
}

void ProviderBase::start(const HTTPRequest::RequestParams& params, HandlerSet handlers) {
    // The io thread may finish the request before request() returns here; its outcome waits for the
    // registration below, so it always finds the handler set.
    Utils::RecursiveLockGuard registering(m_registration);
    // This reference keeps the request alive until it is registered, even if it has already
    // finished.
    RefObj::Ptr<HTTPRequest> running = request(params);
    addToQuery(running.get(), std::move(handlers));
}

// Takes the lock and releases it at once: the wait is the whole purpose. The handlers then run
// without the lock, so a slow callback does not hold up the start of other requests.
void ProviderBase::awaitRegistration() { Utils::RecursiveLockGuard registered(m_registration); }

void ProviderBase::onRequestSuccess(RefObj::Ptr<HTTPRequest> request) {
    awaitRegistration();
    ResultBuilderGeneric::onRequestSuccess(std::move(request));
}

void ProviderBase::onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text, unsigned code) {
    awaitRegistration();
    ResultBuilderGeneric::onRequestError(std::move(request), text, code);
}

void ProviderBase::onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                                     unsigned long long total) {
    awaitRegistration();
    ResultBuilderGeneric::onRequestProgress(std::move(request), done, total);
}

ProviderWithRestrictions::~ProviderWithRestrictions() = default;

// Renames once and does not look up the result again; names without an entry pass unchanged and
// are left for the allowed list to judge.
std::string ProviderWithRestrictions::mapEventToRequest(const std::string& name) const {
    const auto it = renames.find(name);
    return it == renames.end() ? name : it->second;
}

}  // namespace rz::Analytics
