#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/Log/Logger.h"

#include <string>
#include <utility>

namespace rz {

SdkApp::SdkApp() = default;

SdkApp::~SdkApp() = default;

void SdkApp::addModule(boost::shared_ptr<SdkModule> module) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_modules.push_back(module);
    LOGS(Log::EVT, std::string("added sdk module - ") + module->moduleName());
    module->onDeclare(&m_version);
}

void SdkApp::releaseModules() {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    for (const auto& module : m_modules) {
        LOGS(Log::INF, std::string("terminate sdk module - ") + module->moduleName());
        module->onSdkTerminate();
    }
}

ModuleVersion SdkApp::moduleVersion() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_version;
}

}  // namespace rz
