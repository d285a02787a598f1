#include "Update/UpdateManager.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Update {

namespace {

std::weak_ptr<UpdateManager>& registered() {
    static std::weak_ptr<UpdateManager> updater;
    return updater;
}

}  // namespace

std::shared_ptr<UpdateManager> getUpdater() { return registered().lock(); }

void setUpdater(std::weak_ptr<UpdateManager> updater) { registered() = std::move(updater); }

struct UpdateManager::Impl {
    ASIO::Processor processor{"UPDATE"};
    bool started = false;
};

UpdateManager::UpdateManager(WebConfig::Server server)
    : m_impl(std::make_unique<Impl>()), m_server(std::move(server)) {}

UpdateManager::~UpdateManager() {
    if (m_impl->started) m_impl->processor.stop(true);
}

void UpdateManager::update(const std::vector<std::string>& arguments, boost::optional<Config> config) {
    CVN_DCHECK_MAIN_THREAD();
    // The arguments may hold tokens or a password: only their count reaches the log.
    LOGF(Log::EVT, "[update] update requested arguments=%zu config=%d", arguments.size(), config ? 1 : 0);
    m_arguments = arguments;
    m_config = std::move(config);
    m_requested = true;
}

boost::asio::io_context& UpdateManager::ioContext() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_impl->started) {
        m_impl->processor.start();
        m_impl->started = true;
    }
    return m_impl->processor.ioService();
}

std::shared_ptr<WebConfig> UpdateManager::makeWebConfig() {
    CVN_DCHECK_MAIN_THREAD();
    return std::make_shared<WebConfig>(ioContext(), m_server);
}

}  // namespace Update
