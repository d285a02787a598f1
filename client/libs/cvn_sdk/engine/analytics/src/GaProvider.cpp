/*
 * Writes events as measurement-protocol parameters, as a parameter map for a single event and as
 * lines of form-encoded text for a batch. Both forms draw on the event, the fixed parameters and
 * the context in that order, and apply the same renaming and the same list of allowed names. A
 * successful configure has to come first, since it supplies the fixed parameters that identify the
 * property and the hit type.
 */
#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "Serialize.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/ParamBuilder.h"

namespace rz::Analytics {

GaProvider::GaProvider(boost::asio::io_context& io) : ProviderWithRestrictions(io) {
    // Fixed parameters pass through the same filter as event attributes, so a name added here must
    // also be in allowedKeys or it is not sent.
    fixedParameters = {{"v", "1"}};
    renames = {{"category", "ec"},         {"name", "ea"},      {"value", "el"},      {"type", "t"},
               {"version", "v"},           {"userAgent", "ua"}, {"appVersion", "av"}, {"appName", "an"},
               {"screenResolution", "sr"}, {"account", "tis"},  {"cpu", "cd4"},       {"session_id", "cid"}};
    allowedKeys = {"ec",  "ea",  "el",  "t",   "v",   "ua",  "av", "an", "sr",
                   "tid", "cid", "cd1", "cd2", "cd3", "cd4", "dp", "dt"};
}

GaProvider::~GaProvider() { stopDelivery(); }

bool GaProvider::configure(const ConfigParameters& parameters) {
    // The base class calls the virtual validConfiguration, so the check for a tracking id below
    // applies here too. On failure the fixed parameters of an earlier configuration stay in place.
    if (!ProviderBase::configure(parameters)) {
        LOGS(Log::FLT, "[analytics][ga] incorrect configuration parameters were provided");
        return false;
    }
    fixedParameters["tid"] = trackingId;
    fixedParameters["t"] = "event";
    return true;
}

// The dispatcher still uses post for a group of one event, so both request forms are in use.
bool GaProvider::supportBatch() const { return true; }

bool GaProvider::validConfiguration(const ConfigParameters& parameters) const {
    return !parameters.url.empty() && !parameters.trackingId.empty();
}

// The names must agree with the rename table: an attribute called value is sent as el, and so el
// is what Value yields.
std::string GaProvider::getAttribute(EventType type) {
    switch (type) {
        case EventType::Category:
            return "ec";
        case EventType::Action:
            return "ea";
        case EventType::Value:
            return "el";
        case EventType::Service:
            return "an";
        case EventType::SessionId:
            return "cid";
        case EventType::AppVersion:
            return "av";
        default:
            return {};
    }
}

void GaProvider::serialize_event(HTTPRequest::RequestParams& params, const Event& event) const {
    const auto namer = [this](const std::string& name) { return mapEventToRequest(name); };
    const auto passes = [this](const std::string&, const std::string& requestName, const std::string&) {
        return allowedKeys.count(requestName) > 0;
    };
    // Later sources win: the context over the fixed parameters over the event.
    const auto set = [&params](const std::string& name, const std::string& value) { params.params[name] = value; };
    // The order of these three calls decides who wins. An event with name=login and type=x first
    // sets ea=login and t=x, then the fixed parameters turn t into event.
    detail::forEachPassing(event.attributes, namer, passes, set);
    detail::forEachPassing(fixedParameters, namer, passes, set);
    detail::forEachPassing(context, namer, passes, set);
    LOGS(Log::INF, "[analytics][ga] serialized event");
}

std::string GaProvider::serialize_batch_event(const Batch& batch) const {
    const auto namer = [this](const std::string& name) { return mapEventToRequest(name); };
    const auto passes = [this](const std::string& name, const std::string& requestName, const std::string&) {
        if (allowedKeys.count(requestName)) return true;
        LOGS(Log::WRN, "[analytics][ga] ignored event attribute '" + name + "'");
        return false;
    };
    std::string text;
    // Only names and values go through the escaper; the separators are added raw because they
    // structure the text.
    const auto append = [&text](const std::string& name, const std::string& value) {
        Protocols::HTTP::appendEscapedString(text, name.c_str());
        text += '=';
        Protocols::HTTP::appendEscapedString(text, value.c_str());
        text += '&';
    };
    // Every line repeats the fixed parameters and the context, so that it stands alone as a
    // complete hit. An event with name=login gives ea=login& followed by t=event& and the rest,
    // and the newline ends the hit.
    for (const auto& entry : batch) {
        detail::forEachPassing(std::get<0>(entry).attributes, namer, passes, append);
        detail::forEachPassing(fixedParameters, namer, passes, append);
        detail::forEachPassing(context, namer, passes, append);
        text += '\n';
    }
    LOGS(Log::INF, "[analytics][ga] serialized batch event: " + text);
    return text;
}

HTTPRequest::RequestParams GaProvider::generate_request_params(const Event& event) const {
    HTTPRequest::RequestParams params;
    params.url = url + "/collect";
    params.method = "post";
    params.headers["Content-Type"] = "application/x-www-form-urlencoded";
    serialize_event(params, event);
    return params;
}

HTTPRequest::RequestParams GaProvider::generate_batch_request_params(const Batch& batch) const {
    HTTPRequest::RequestParams params;
    params.url = url + "/batch";
    params.method = "post";
    params.headers["Content-Type"] = "application/x-www-form-urlencoded";
    // A batch goes into the body because the parameter map holds one value per name and could not
    // keep the ea of several events apart.
    params.body = serialize_batch_event(batch);
    return params;
}

}  // namespace rz::Analytics
