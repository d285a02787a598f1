/*
 * Gives the application environment a factory for the connection check. The factory asks the
 * updater for a web configuration loader, wraps it in a callback that reports the first voice
 * address, and adds the server and probe settings. The updater is asked for when a check is made,
 * not at wiring time.
 */
#include "Composition/CheckConnectionWiring.h"

#include "CheckConnection/CheckConnectionController.h"
#include "Composition/Composition.h"
#include "Platform/Platform.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"

#include <functional>
#include <memory>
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

std::shared_ptr<ICheckConnectionController> makeCheckConnection(
    const std::function<std::shared_ptr<Update::UpdateManager>()>& applicationUpdater,
    const std::string& configServer) {
    Services s;
    // Without an updater loadWebConfig stays empty, while the server and probe settings are still
    // filled in. The callback below holds the updater for as long as it lives.
    if (const auto updater = applicationUpdater ? applicationUpdater() : nullptr)
        s.loadWebConfig = [updater](const std::string& action, std::function<void(bool, std::string)> loaded) {
            auto config = updater->makeWebConfig();
            // The slot keeps the loader until its outcome; the posted completion keeps it through the signal.
            auto keep = std::make_shared<std::shared_ptr<Update::WebConfig>>(config);
            // The loader owns the signal, whose slot owns the box, which owns the loader: a cycle
            // that ends when the slot moves the loader out. The box is shared, so copies of the
            // slot see the same release, and a second signal finds it empty and returns.
            auto connection = config->loadSignal.connect([keep, loaded = std::move(loaded)](bool ok) {
                const std::shared_ptr<Update::WebConfig> self = std::move(*keep);
                if (!self) return;
                const auto& urls = self->config.voip.baseURLs;
                // Only the first address is passed on: a list of two gives the first, an empty
                // list gives an empty string with ok unchanged.
                loaded(ok, urls.empty() ? std::string() : urls.front());
            });
            // Loads after connecting, so an outcome signalled during load itself is not missed.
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
    // The platform's wiring, before this one, gave the application's updater.
    context.env.createCheckConnection = [updater = context.env.createUpdater,
                                         configServer = context.parts.configServer] {
        return makeCheckConnection(updater, configServer);
    };
}

}  // namespace CheckConnection
