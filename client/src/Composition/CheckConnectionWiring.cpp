#include "Composition/CheckConnectionWiring.h"

#include "CheckConnection/CheckConnectionController.h"
#include "Composition/Composition.h"
#include "Platform/Platform.h"
#include "Update/UpdateManager.h"
#include "Update/WebConfig.h"

#include <string>
#include <utility>

#ifndef CVN_CHECK_CONFIG_SERVER
#define CVN_CHECK_CONFIG_SERVER ""
#endif
#ifndef CVN_CHECK_PROBE_USER
#define CVN_CHECK_PROBE_USER ""
#endif
#ifndef CVN_CHECK_PROBE_PASSWORD
#define CVN_CHECK_PROBE_PASSWORD ""
#endif

namespace CheckConnection {

namespace {

// The application's updater: made on first use, registered weakly, alive while a holder (the connection check) is.
std::shared_ptr<Update::UpdateManager> sharedUpdater(const std::string& configServer) {
    if (auto existing = Update::getUpdater()) return existing;
    const Utils::Version& os = platform().version();
    const Utils::Version& app = platform().getAppVersion();
    Update::WebConfig::Server server;
    server.baseAddress = configServer.empty() ? std::string(CVN_CHECK_CONFIG_SERVER) : configServer;
    server.systemVersion = platform().name() + "-" + std::to_string(os.majorNumber()) + "." +
                           std::to_string(os.minorNumber()) + "." + std::to_string(os.buildNumber());
    server.appVersion = std::to_string(app.majorNumber()) + "." + std::to_string(app.minorNumber()) + "." +
                        std::to_string(app.buildNumber());
    server.platformTag = platform().tag();
    auto updater = std::make_shared<Update::UpdateManager>(std::move(server));
    Update::setUpdater(updater);
    return updater;
}

std::shared_ptr<ICheckConnectionController> makeCheckConnection(const std::string& configServer) {
    Services s;
    s.loadWebConfig = [updater = sharedUpdater(configServer)](const std::string& action,
                                                              std::function<void(bool, std::string)> loaded) {
        auto config = updater->makeWebConfig();
        // The slot keeps the loader until its outcome; the posted completion keeps it through the signal.
        auto keep = std::make_shared<std::shared_ptr<Update::WebConfig>>(config);
        auto connection = config->loadSignal.connect([keep, loaded = std::move(loaded)](bool ok) {
            const std::shared_ptr<Update::WebConfig> self = std::move(*keep);
            if (!self) return;
            const auto& urls = self->config.voip.baseURLs;
            loaded(ok, urls.empty() ? std::string() : urls.front());
        });
        config->load(action, false, "");
        return connection;
    };
    s.configServer = configServer.empty() ? std::string(CVN_CHECK_CONFIG_SERVER) : configServer;
    s.probeUser = CVN_CHECK_PROBE_USER;
    s.probePassword = CVN_CHECK_PROBE_PASSWORD;
    return std::make_shared<CheckConnectionController>(std::move(s));
}

}  // namespace

void wireCheckConnection(Application::WiringContext& context) {
    context.env.createCheckConnection = [configServer = context.parts.configServer] {
        return makeCheckConnection(configServer);
    };
}

}  // namespace CheckConnection
