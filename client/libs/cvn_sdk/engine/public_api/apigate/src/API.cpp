#include "cvn_apigate/rz/API.h"

#include "cvn_apigate/rz/InstructionSet.h"
#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <mutex>
#include <string>

namespace rz {

std::atomic<bool> g_onceReleased{false};

namespace {

// Start and release come from the main thread; the lock only keeps a stray second caller from interleaving.
Utils::Mutex g_apiLock;

}  // namespace

bool InitAPI(const InitParameters& parameters) {
    Utils::LockGuard guard(g_apiLock);
    LOGS(Log::EVT, "[SDK][API] initializing...");
    if (g_onceReleased) {
        LOGS(Log::FLT, "[SDK][API] Error: SDK API can be initialised once per process execution only");
        return false;
    }
    LOGS(Log::INF,
         "[SDK] Launched on CPU Type: " + InstructionSet::CPU_Rep.vendor + " " + InstructionSet::CPU_Rep.brand);
    const boost::shared_ptr<SdkApp> app = Singleton<SdkApp>::instance();
    if (app->isStarted()) return false;
    const bool started = app->setIOService(parameters.ioService).start();
    LOGS(Log::EVT, std::string("[SDK][API] initialization ") + (started ? "succeeded" : "failed"));
    return started;
}

bool ReleaseAPI() {
    Utils::LockGuard guard(g_apiLock);
    LOGS(Log::EVT, "[SDK][API] Releasing");
    const boost::shared_ptr<SdkApp> app = Singleton<SdkApp>::instance();
    if (!app->isStarted()) {
        LOGS(Log::WRN, "[SDK] Error: was not initialised yet");
        return false;
    }
    app->releaseModules();
    Utils::SOM::instance().releaseAll();
    // Stopped here rather than by the last holder's destructor, so the thread has ended when this returns.
    app->stop();
    Singleton<SdkApp>::cleanup();
    g_onceReleased = true;
    return true;
}

}  // namespace rz
