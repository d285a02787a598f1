/*
 * Runs the SDK's io context and keeps its module list. The context pointer decides the mode at
 * start: when it is set, the application runs the loop; when it is null, a processor thread is
 * made and its context is published through the same pointer. Modules and the version record share
 * one lock, taken exclusively to add a module and shared to terminate modules or copy the record.
 */
#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <string>
#include <utility>

namespace rz {

namespace {

// Stopped processors of the SDK, kept with their io contexts until the process ends: components in the
// process-wide slots hold objects built on them and are destroyed at exit, after any SDK release.
struct RetiredProcessors {
    Utils::Mutex lock;
    std::vector<std::unique_ptr<ASIO::Processor>> processors GUARDED_BY(lock);
};

RetiredProcessors& retired() {
    static RetiredProcessors* const list = new RetiredProcessors();  // Never destroyed, see above.
    return *list;
}

}  // namespace

IOServiceProvider::~IOServiceProvider() = default;

IOServiceController::IOServiceController() = default;

IOServiceController::~IOServiceController() { stop(); }

boost::asio::io_context* IOServiceController::getIOService() const {
    return m_pIOService.load(std::memory_order_acquire);
}

IOServiceController& IOServiceController::setIOService(boost::asio::io_context* io) {
    m_pIOService.store(io, std::memory_order_release);
    return *this;
}

bool IOServiceController::start() {
    if (m_bStarted) return false;
    if (getIOService()) {
        LOGS(Log::INF, "[SDK] Use io_service provided by application");
    } else {
        LOGS(Log::INF, "[SDK] Use default io_service");
        m_pProcessor = std::make_unique<ASIO::Processor>("SDKIO");
        // Must precede the m_bStarted store below, so that whoever sees the SDK started also finds
        // a context.
        setIOService(&m_pProcessor->ioService());
        m_pProcessor->start();
        m_pProcessor->wait4Run();
    }
    m_bStarted = true;
    return true;
}

bool IOServiceController::stop() {
    if (!m_bStarted) return false;
    if (m_pProcessor) {
        m_pProcessor->stop(true);
        // Without this, a later start() would take the retired context for one provided by the
        // application and run no thread.
        setIOService(nullptr);
        Utils::LockGuard guard(retired().lock);
        retired().processors.push_back(std::move(m_pProcessor));
    }
    m_bStarted = false;
    return true;
}

bool IOServiceController::isStarted() const { return m_bStarted; }

SdkApp::SdkApp() : m_version("RZ_SDK", Utils::Version(0, 8, 4)) {
    Utils::SOM::instance().initAll();
    // Declared in the constructor, so this library comes before those of the modules.
    LibRZCommon_DeclareModule(&m_version);
}

SdkApp::~SdkApp() = default;

void SdkApp::addModule(boost::shared_ptr<SdkModule> module) {
    Utils::WriteLock guard(m_mutex);
    m_modules.push_back(module);
    LOGS(Log::EVT, std::string("added sdk module - ") + module->moduleName());
    module->onDeclare(&m_version);
}

void SdkApp::releaseModules() {
    Utils::ReadLock guard(m_mutex);
    for (const auto& module : m_modules) {
        LOGS(Log::INF, std::string("terminate sdk module - ") + module->moduleName());
        // The shared lock is still held here, so a module must not declare another one from this
        // call: addModule would wait for it.
        module->onSdkTerminate();
    }
}

ModuleVersion SdkApp::version() const {
    Utils::ReadLock guard(m_mutex);
    return m_version;
}

}  // namespace rz
