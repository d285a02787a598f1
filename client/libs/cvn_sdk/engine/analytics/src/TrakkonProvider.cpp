#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "Serialize.h"

#include "cvn_common/Log/Logger.h"

#include <chrono>

namespace rz::Analytics {

namespace {

bool contextSentWithEvents(const std::string& name) {
    return name == "session_id" || name == "client" || name == "message";
}

}  // namespace

TrakkonProvider::TrakkonProvider(boost::asio::io_context& io) : ProviderWithRestrictions(io) {
    allowedKeys = {"category",   "action",   "message",     "client",    "session_id",   "os_platform",
                   "os_version", "hardware", "app_version", "device_id", "remote_party", "rating",
                   "comment",    "button",   "user_input",  "name",      "decision"};
}

TrakkonProvider::~TrakkonProvider() { stopDelivery(); }

bool TrakkonProvider::supportBatch() const { return true; }

std::string TrakkonProvider::getAttribute(EventType type) {
    switch (type) {
        case EventType::Category:
            return "category";
        case EventType::Action:
            return "action";
        case EventType::Client:
            return "client";
        case EventType::SessionId:
            return "session_id";
        case EventType::OsPlatform:
            return "os_platform";
        case EventType::OsVersion:
            return "os_version";
        case EventType::AppVersion:
            return "app_version";
        case EventType::Message:
            return "message";
        case EventType::Rating:
            return "rating";
        case EventType::RemoteParty:
            return "remote_party";
        case EventType::Comment:
            return "comment";
        case EventType::AccessToken:
            return "access_token";
        case EventType::Hardware:
            return "hardware";
        case EventType::Button:
            return "button";
        case EventType::Name:
            return "name";
        case EventType::Decision:
            return "decision";
        case EventType::DeviceId:
            return "device_id";
        case EventType::UserInput:
            return "user_input";
        default:
            return {};
    }
}

std::string TrakkonProvider::serialize_event(const Event& event) const {
    // Names go as they are: this back end takes no renames.
    const auto same = [](const std::string& name) { return name; };
    std::string entries;
    const auto append = [&entries](const std::string& name, const std::string& value) {
        detail::appendJsonEntry(entries, name, value);
    };
    detail::forEachPassing(
        context, same,
        [this](const std::string& name, const std::string&, const std::string& value) {
            return !value.empty() && allowedKeys.count(name) && contextSentWithEvents(name);
        },
        append);
    detail::forEachPassing(
        event.attributes, same,
        [this](const std::string& name, const std::string&, const std::string& value) {
            return !value.empty() && allowedKeys.count(name);
        },
        append);
    std::string json = "{" + entries + "}";
    LOGS(Log::INF, "[analytics][trakkon] serialized event: " + json);
    return json;
}

std::string TrakkonProvider::serialize_batch_event(const Batch& batch) const {
    std::string text;
    for (const auto& entry : batch) {
        if (!text.empty()) text += ',';
        text += serialize_event(std::get<0>(entry));
    }
    LOGS(Log::INF, "[analytics][trakkon] serialized batch event: [" + text + "]");
    return text;
}

HTTPRequest::RequestParams TrakkonProvider::request(const std::string& events) const {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    HTTPRequest::RequestParams params;
    params.url = url;
    params.method = "post";
    params.headers["Content-Type"] = "application/json";
    params.body = "{\"_t\":" + std::to_string(seconds) + ",\"events\":[" + events + "]}";
    const auto token = context.find("access_token");
    if (token != context.end() && !token->second.empty()) {
        params.auth = "bearer";
        params.token = token->second;
    }
    return params;
}

HTTPRequest::RequestParams TrakkonProvider::generate_request_params(const Event& event) const {
    return request(serialize_event(event));
}

HTTPRequest::RequestParams TrakkonProvider::generate_batch_request_params(const Batch& batch) const {
    return request(serialize_batch_event(batch));
}

}  // namespace rz::Analytics
