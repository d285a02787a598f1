#pragma once

#include "Update/Config/Config.h"

#include "cvn_webservices/rz/HTTPRequestContainer.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Update {

// Loads the web configuration from the configuration server into `config`. Always owned through a shared pointer:
// the completion holds a strong reference until it has run on the main thread.
class WebConfig final : public rz::HTTPRequestContainer, public std::enable_shared_from_this<WebConfig> {
public:
    // What the query tells the server about this client, and where the server is.
    struct Server {
        // Scheme and host, no trailing slash; empty: every load fails at once.
        std::string baseAddress;
        // "<platform name>-<major>.<minor>.<patch>" of the operating system.
        std::string systemVersion;
        // "<major>.<minor>.<build>" of the application.
        std::string appVersion;
        std::string platformTag;
    };

    // The HTTP work and its callbacks run on io.
    WebConfig(boost::asio::io_context& io, Server server);
    ~WebConfig() override;

    // Main thread only. Starts one load and returns at once; ignored while a load runs. Every started load ends
    // with loadSignal on the main thread, later than this call, also when the request could not be started.
    void load(const std::string& action, bool disableUpdate, const std::string& buildVersion);
    // Reads a reply into the record in place; false (logged) when the text is not JSON or a value has the wrong
    // type, with what was read before the failing value kept.
    static bool fromString(const std::string& text, Config& config);
    // Main thread only. A copy of the first add-on entry with the id "video_effects"; every field empty when none.
    Config::Addon videoEffectsAddonDetails() const;
    // The request address of a load, without sending it.
    std::string queryUrl(const std::string& action, bool disableUpdate, const std::string& buildVersion) const;

    boost::signals2::signal<void()> loadStartSignal;
    // Main thread; the request's outcome, true also when the reply failed to read.
    boost::signals2::signal<void(bool)> loadSignal;
    // Main thread only.
    Config config;
    bool loading = false;
    // Main thread only. Why the last finished load gave no configuration (its request failed, or its reply could
    // not be read), in words a person can be shown; empty after one that succeeded. Before any load has finished it
    // says so: nothing has been learnt yet.
    std::string loadFailure = "No configuration has been loaded yet";

private:
    void onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> request) override;
    void onRequestError(RefObj::Ptr<rz::HTTPRequest> request, const std::string& text, unsigned code) override;
    void onRequestProgress(RefObj::Ptr<rz::HTTPRequest> request, unsigned long long done,
                           unsigned long long total) override;
    void complete(RefObj::Ptr<rz::HTTPRequest> request, bool ok, std::string failure);
    void onUIRequestComplete(RefObj::Ptr<rz::HTTPRequest> request, bool ok);

    const Server m_server;
};

}  // namespace Update
