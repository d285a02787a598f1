#include "cvn_apigate/rz/API.h"

#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/SOM.h"

#include <memory>
#include <mutex>

namespace rz {

namespace {

enum class ApiState { Idle, Started, Released };

std::mutex g_apiLock;
ApiState g_state = ApiState::Idle;  // Guarded by g_apiLock.
bool g_ownThread = false;           // Guarded by g_apiLock.

// Deliberately never destroyed: objects built on its io context (the front objects kept in the process-wide
// component slots) may be destroyed at exit after any static object of this library.
ASIO::Processor& sdkProcessor() {
    static ASIO::Processor* const processor = std::make_unique<ASIO::Processor>("SDKIO").release();
    return *processor;
}

}  // namespace

bool InitAPI(const InitParameters& parameters) {
    std::lock_guard<std::mutex> guard(g_apiLock);
    if (g_state != ApiState::Idle) {
        LOGS(Log::WRN, "[SDK][API] Error: SDK API can be initialised once per process execution only");
        return false;
    }
    boost::asio::io_context* io = parameters.ioService;
    if (!io) {
        ASIO::Processor& processor = sdkProcessor();
        processor.start();
        processor.wait4Run();
        io = &processor.ioService();
        g_ownThread = true;
    }
    Singleton<SdkApp>::instance()->setIOService(io);
    Utils::SOM::instance().initAll();
    g_state = ApiState::Started;
    return true;
}

bool ReleaseAPI() {
    LOGS(Log::EVT, "[SDK][API] Releasing");
    std::lock_guard<std::mutex> guard(g_apiLock);
    if (g_state != ApiState::Started) {
        LOGS(Log::WRN, "[SDK] Error: was not initialised yet");
        return false;
    }
    Singleton<SdkApp>::instance()->releaseModules();
    Utils::SOM::instance().releaseAll();
    Singleton<SdkApp>::destroy();
    // The io context stays: only its thread ends.
    if (g_ownThread) sdkProcessor().stop(true);
    g_state = ApiState::Released;
    return true;
}

}  // namespace rz
