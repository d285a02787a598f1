#pragma once

#include "cvn_analytics/rz/Analytics/Event.h"

#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/web/ResultBuilder.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace rz::Analytics {

// Turns events into requests to one back end and hands each request's outcome to the event's handler set.
// configure, setContext, post and postBatch run under the dispatcher's lock; completions run on the io thread.
class ProviderBase : public rz::web::ResultBuilderGeneric<HandlerSet> {
public:
    struct ConfigParameters {
        std::string url;         // the back end's base URL, without the provider's path
        std::string trackingId;  // the measurement-protocol property id
        std::string extra;
    };

    explicit ProviderBase(boost::asio::io_context& io);
    ~ProviderBase() override;

    // Keeps the previous configuration when the new one is not valid.
    virtual bool configure(const ConfigParameters& parameters);
    virtual bool supportBatch() const;
    // One request for the whole batch; its outcome reaches every event's result callback, in batch order.
    virtual void postBatch(const Batch& batch);
    // The request attribute name of the well-known attribute; empty when the provider has none.
    virtual std::string getAttribute(EventType type) = 0;
    virtual std::string mapEventToRequest(const std::string& name) const;
    virtual HTTPRequest::RequestParams generate_request_params(const Event& event) const = 0;
    virtual HTTPRequest::RequestParams generate_batch_request_params(const Batch& batch) const;
    virtual bool validConfiguration(const ConfigParameters& parameters) const;

    void setContext(const EventContext& newContext);
    // A request that cannot be started reports nothing.
    void post(const Event& event, HandlerSet handlers);

protected:
    // Io thread. Each waits until the request's handler set is registered, then hands the outcome on.
    void onRequestSuccess(RefObj::Ptr<HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;

    EventContext context;
    std::string url;
    std::string trackingId;
    std::string extra;
    bool configured = false;

private:
    void start(const HTTPRequest::RequestParams& params, HandlerSet handlers);
    void awaitRegistration();

    // Held from a request's start until its handler set is registered. Recursive: a request started on the io
    // thread may end inside its own start, and the registry then hands that outcome over at registration.
    Utils::RecursiveMutex m_registration;
};

// A provider that renames event attributes and sends only the names it allows.
class ProviderWithRestrictions : public ProviderBase {
public:
    using ProviderBase::ProviderBase;
    ~ProviderWithRestrictions() override;

    std::string mapEventToRequest(const std::string& name) const override;

protected:
    std::map<std::string, std::string> fixedParameters;
    std::map<std::string, std::string> renames;
    std::set<std::string> allowedKeys;
};

// One GELF-like JSON object per event, to "<url>/gelf".
class CvnProvider final : public ProviderWithRestrictions {
public:
    explicit CvnProvider(boost::asio::io_context& io);
    ~CvnProvider() override;

    std::string getAttribute(EventType type) override;
    HTTPRequest::RequestParams generate_request_params(const Event& event) const override;
    std::string serialize_event(const Event& event) const;
};

// The measurement protocol, version 1: "<url>/collect" for one event, "<url>/batch" for several.
class GaProvider final : public ProviderWithRestrictions {
public:
    explicit GaProvider(boost::asio::io_context& io);
    ~GaProvider() override;

    bool configure(const ConfigParameters& parameters) override;
    bool supportBatch() const override;
    std::string getAttribute(EventType type) override;
    HTTPRequest::RequestParams generate_request_params(const Event& event) const override;
    HTTPRequest::RequestParams generate_batch_request_params(const Batch& batch) const override;
    bool validConfiguration(const ConfigParameters& parameters) const override;

    void serialize_event(HTTPRequest::RequestParams& params, const Event& event) const;
    std::string serialize_batch_event(const Batch& batch) const;
};

// JSON event lists with the context's bearer token, to "<url>" itself.
class TrakkonProvider final : public ProviderWithRestrictions {
public:
    explicit TrakkonProvider(boost::asio::io_context& io);
    ~TrakkonProvider() override;

    bool supportBatch() const override;
    std::string getAttribute(EventType type) override;
    HTTPRequest::RequestParams generate_request_params(const Event& event) const override;
    HTTPRequest::RequestParams generate_batch_request_params(const Batch& batch) const override;

    std::string serialize_event(const Event& event) const;
    std::string serialize_batch_event(const Batch& batch) const;

private:
    HTTPRequest::RequestParams request(const std::string& events) const;
};

}  // namespace rz::Analytics
