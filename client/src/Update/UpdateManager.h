#pragma once

#include "Update/Config.h"
#include "Update/WebConfig.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/optional.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Update {

// The updater as far as the meeting start needs it: the io thread "UPDATE" that every configuration loader runs on,
// and the update request, which is kept and starts nothing. Main thread only.
class UpdateManager {
public:
    explicit UpdateManager(WebConfig::Server server);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    bool updateDisabled() const {
        CVN_DCHECK_MAIN_THREAD();
        return false;
    }
    // Keeps the arguments the updated application would get and the configuration; installs nothing.
    void update(const std::vector<std::string>& arguments, boost::optional<Config> config);

    // Starts the "UPDATE" thread on first use.
    boost::asio::io_context& ioContext();
    const WebConfig::Server& server() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_server;
    }
    // A new loader on this manager's thread and server.
    std::shared_ptr<WebConfig> makeWebConfig();

    const std::vector<std::string>& requestedArguments() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_arguments;
    }
    const boost::optional<Config>& requestedConfig() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_config;
    }
    bool updateRequested() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_requested;
    }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    const WebConfig::Server m_server;
    std::vector<std::string> m_arguments;
    boost::optional<Config> m_config;
    bool m_requested = false;
};

// The application's updater, empty when none is registered. The registry holds it weakly: its owner decides its life.
std::shared_ptr<UpdateManager> getUpdater();
void setUpdater(std::weak_ptr<UpdateManager> updater);

}  // namespace Update
