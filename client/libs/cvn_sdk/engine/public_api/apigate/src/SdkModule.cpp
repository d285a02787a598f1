#include "cvn_apigate/rz/SdkModule.h"

#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/Log/Logger.h"

namespace rz {

namespace {

constexpr char kSdkName[] = "SDK";

}  // namespace

ModuleVersion::ModuleVersion() : Utils::AppVersion(kSdkName, 1, 0, 0) {}

SdkModule::SdkModule() = default;

SdkModule::~SdkModule() = default;

void SdkModule::onSdkTerminate() { LOGF(Log::INF, "SdkModule::onSdkTerminate %p", static_cast<void*>(this)); }

void SdkModule::declare() {
    // shared_from_this throws boost::bad_weak_ptr for a module no shared pointer owns.
    Singleton<SdkApp>::instance()->addModule(shared_from_this());
}

}  // namespace rz
