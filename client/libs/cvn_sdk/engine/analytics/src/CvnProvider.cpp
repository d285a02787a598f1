/*
 * Turns one event into a JSON object and wraps it in a POST request. Attributes come from two
 * sources, first the provider's context and then the event itself, and both go through the same
 * renaming and the same list of allowed names. The context is filtered more strictly than the
 * event, unless the event marks the generation of a session. Batches are not supported here, so a
 * pass sends its events one request at a time.
 */
#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "Serialize.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <array>

namespace rz::Analytics {

namespace {

// Context attributes that go with every event; a session-generation event takes the whole context.
bool sentWithEveryEvent(const std::string& requestName) {
    // These are names after renaming: a context attribute stored as appName matches here as
    // service, and one stored as description matches as short_message.
    static const std::array<const char*, 5> names = {"session_id", "subscription_id", "client", "service",
                                                     "short_message"};
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return requestName == n; });
}

// Looks at the values and not at the names, so the marker counts under whichever attribute it is
// stored.
bool isSessionGeneration(const Event& event) {
    return std::any_of(event.attributes.begin(), event.attributes.end(),
                       [](const auto& attribute) { return attribute.second == "session_gen"; });
}

}  // namespace

CvnProvider::CvnProvider(boost::asio::io_context& io) : ProviderWithRestrictions(io) {
    renames = {{"name", "action"},
               {"description", "short_message"},
               {"appName", "service"},
               {"deviceId", "device_id"},
               {"appVersion", "app_version"}};
    // Checked against the renamed name: deviceId passes because it has become device_id, while a
    // name such as rating is dropped. A new rename therefore needs its target in this list as
    // well.
    allowedKeys = {
        "category",        "action",    "label",       "value",      "short_message", "service", "client", "session_id",
        "subscription_id", "device_id", "os_platform", "os_version", "app_version",   "cpu",     "gfx"};
}

// Delivery is stopped here and not in a base destructor, so that the registration lock and the
// overridden request callbacks still exist while it happens.
CvnProvider::~CvnProvider() { stopDelivery(); }

// The names returned are request names that the rename table leaves unchanged and the allowed list
// accepts, so a caller can use them directly as attribute names of an event.
std::string CvnProvider::getAttribute(EventType type) {
    switch (type) {
        case EventType::Category:
            return "category";
        case EventType::Action:
            return "action";
        case EventType::Label:
            return "label";
        case EventType::Value:
            return "value";
        case EventType::Service:
            return "service";
        case EventType::Client:
            return "client";
        case EventType::SubscriptionId:
            return "subscription_id";
        case EventType::SessionId:
            return "session_id";
        case EventType::OsPlatform:
            return "os_platform";
        case EventType::OsVersion:
            return "os_version";
        case EventType::AppVersion:
            return "app_version";
        case EventType::Cpu:
            return "cpu";
        case EventType::Gfx:
            return "gfx";
        case EventType::Message:
            return "short_message";
        case EventType::DeviceId:
            return "device_id";
        default:
            return {};
    }
}

std::string CvnProvider::serialize_event(const Event& event) const {
    const bool wholeContext = isSessionGeneration(event);
    const auto namer = [this](const std::string& name) { return mapEventToRequest(name); };
    std::string entries;
    const auto append = [&entries](const std::string& name, const std::string& value) {
        detail::appendJsonEntry(entries, name, value);
    };
    detail::forEachPassing(
        context, namer,
        [&](const std::string&, const std::string& requestName, const std::string& value) {
            // With a context of appName, cpu and an empty gfx, an ordinary event carries only
            // service; a session-generation event carries service and cpu. The empty value is left
            // out in both cases.
            return !value.empty() && allowedKeys.count(requestName) &&
                   (wholeContext || sentWithEveryEvent(requestName));
        },
        append);
    detail::forEachPassing(
        event.attributes, namer,
        [&](const std::string&, const std::string& requestName, const std::string& value) {
            return !value.empty() && allowedKeys.count(requestName);
        },
        append);
    std::string json = "{" + entries + "}";
    LOGS(Log::INF, "[analytics][cvn] serialized event: " + json);
    return json;
}

HTTPRequest::RequestParams CvnProvider::generate_request_params(const Event& event) const {
    HTTPRequest::RequestParams params;
    params.url = url + "/gelf";
    params.method = "post";
    params.headers["Content-Type"] = "application/json";
    params.body = serialize_event(event);
    return params;
}

}  // namespace rz::Analytics
