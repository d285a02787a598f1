#include "Update/Config/WebConfig.h"

#include "cvn_webservices/rz/web/JsonFieldParser.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <rapidjson/document.h>
#include <boost/fusion/include/adapt_struct.hpp>

#include <exception>
#include <string>
#include <utility>

// Keys are visited in this order, which for the whole record is not the declared one.
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Voip, baseURLs, gateway)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Package, force, hash, installer, installer_url, min_version, version)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Version, force, value)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Outlook, version)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Addon, client_min_version, id, images, installer, installer_url, version)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Alert::Button, action, text, is_default)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Alert, caption, text, buttons)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Recording, base_url, player_url)
BOOST_FUSION_ADAPT_STRUCT(Update::Config::Server, host, port, ssl_domain, url)
BOOST_FUSION_ADAPT_STRUCT(Update::Config, action, request, voip, changelog_dir, quorvex_url, package, outlook, addons,
                          alert, url, recording, server)

// A string or an array where a record is expected is a wrong type, not an empty record.
namespace web::serialization {
template <>
struct rejects_non_object<Update::Config> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Voip> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Package> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Version> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Outlook> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Addon> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Alert> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Alert::Button> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Recording> : std::true_type {};
template <>
struct rejects_non_object<Update::Config::Server> : std::true_type {};
}  // namespace web::serialization

namespace Update {

WebConfig::WebConfig(boost::asio::io_context& io, Server server)
    : rz::HTTPRequestContainer(io), m_server(std::move(server)) {}

WebConfig::~WebConfig() {
    // Before the members go: a request finishing on the io thread must not reach a half-destroyed loader.
    cancelAll();
}

std::string WebConfig::queryUrl(const std::string& action, bool disableUpdate, const std::string& buildVersion) const {
    CVN_DCHECK_MAIN_THREAD();
    std::string url = m_server.baseAddress + "/config?";
    if (disableUpdate) url += "disable_update=1&";
    url += "system_version=" + m_server.systemVersion;
    url += "&build_version=" + (buildVersion.empty() ? m_server.appVersion : buildVersion);
    url += "&system_platform=" + m_server.platformTag;
    url += "&query_action=" + action;
    return url;
}

void WebConfig::load(const std::string& action, bool disableUpdate, const std::string& buildVersion) {
    CVN_DCHECK_MAIN_THREAD();
    if (loading) return;
    loading = true;
    RefObj::Ptr<rz::HTTPRequest> started;
    if (!m_server.baseAddress.empty()) {
        rz::HTTPRequest::RequestParams params;
        params.url = queryUrl(action, disableUpdate, buildVersion);
        started = request(params);  // empty when it could not start (logged there)
    }
    if (!started) {
        // No callback will come: end the load failed, later, as every load ends.
        std::string failure = m_server.baseAddress.empty() ? "No configuration server is set"
                                                           : "The configuration request could not be started";
        post_to_main_thread([self = shared_from_this(), failure = std::move(failure)]() mutable {
            self->loadFailure = std::move(failure);
            self->onUIRequestComplete({}, false);
        });
    }
    loadStartSignal();
}

namespace {

// A failed request in words: the server's status when it answered (codes from 600 on name the request's own state),
// else what the transport said.
std::string requestFailure(const std::string& text, unsigned code) {
    if (code > 200 && code < 600) return "The server answered " + std::to_string(code);
    if (!text.empty()) return text;
    return "The configuration server did not answer";
}

}  // namespace

void WebConfig::onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) { complete(std::move(request), true, {}); }

void WebConfig::onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) {
    complete(std::move(request), false, requestFailure(text, code));
}

void WebConfig::onRequestProgress(RefObj::Ptr<rz::HTTPRequest>, unsigned long long, unsigned long long) {}

Config::Addon WebConfig::videoEffectsAddonDetails() const {
    CVN_DCHECK_MAIN_THREAD();
    for (const Config::Addon& addon : config.addons) {
        if (addon.id == "video_effects") return addon;
    }
    return {};
}

void WebConfig::complete(RefObj::Ptr<rz::HTTPRequest> request, bool ok, std::string failure) {
    if (ok) {
        rz::HTTPRequestContainer::onRequestSuccess(request);
    } else {
        rz::HTTPRequestContainer::onRequestError(request, std::string(), 0);
    }
    // The last owner may be letting the loader go right now: then nobody waits for this outcome.
    std::shared_ptr<WebConfig> self = weak_from_this().lock();
    if (!self) return;
    post_to_main_thread(
        [self = std::move(self), request = std::move(request), ok, failure = std::move(failure)]() mutable {
            if (!ok) self->loadFailure = std::move(failure);
            self->onUIRequestComplete(std::move(request), ok);
        });
}

void WebConfig::onUIRequestComplete(RefObj::Ptr<rz::HTTPRequest> request, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    loading = false;
    if (ok && request) {
        std::string body;
        if (auto response = request->getResponse(rz::HTTPRequest::Response::Text)) body = response->text;
        // Only the add-on list starts afresh with every reply; every other list is appended to.
        config.addons.clear();
        // A reply that cannot be read tells nothing, whatever its status said.
        loadFailure = fromString(body, config) ? std::string() : "The configuration server's answer could not be read";
    }
    loadSignal(ok);
}

bool WebConfig::fromString(const std::string& text, Config& record) {
    rapidjson::Document document;
    // Up to the first zero byte, as a C string would end.
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);
    if (!parsed) {
        LOGF(Log::FLT, "[WebConfig] Config JSON parse error: %s at position: %zu", parsed.message().c_str(),
             parsed.offset());
        return false;
    }
    try {
        // The root has no key of its own.
        if (!document.IsObject() && !document.IsBool() && !document.IsNull()) throw web::serialization::wrongType("");
        web::serialization::readRecord(document, record);
    } catch (const web::serialization::exception& e) {
        LOGF(Log::FLT, "[WebConfig] Config converting error: %s", e.what());
        return false;
    }
    return true;
}

}  // namespace Update
