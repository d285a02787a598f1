/*
 * Links a module to the process-wide SdkApp: declare() hands over a shared reference, and the
 * application calls back onDeclare with its version record.
 */
#include "cvn_apigate/rz/SdkModule.h"

#include "cvn_apigate/rz/SdkApp.h"

#include "cvn_common/Log/Logger.h"

#include <utility>

namespace {

const Utils::Version LibRZCommonVersion(0, 0, 1);

}  // namespace

void LibRZCommon_DeclareModule(Utils::AppVersion* version) { version->addModule("Lib Apigate", LibRZCommonVersion); }

namespace rz {

ModuleVersion::ModuleVersion(std::string name, const Utils::Version& version)
    : Utils::AppVersion(std::move(name), version.majorNumber(), version.minorNumber(), version.buildNumber()) {}

ModuleVersion::~ModuleVersion() = default;

SdkModule::SdkModule() = default;

SdkModule::~SdkModule() = default;

void SdkModule::onSdkTerminate() { LOGF(Log::INF, "SdkModule::onSdkTerminate %p", static_cast<void*>(this)); }

// Singleton::instance() makes the application when there is none, so a module can be declared
// before InitAPI; InitAPI then starts that same application.
void SdkModule::declare() {
    // shared_from_this throws boost::bad_weak_ptr for a module no shared pointer owns.
    Singleton<SdkApp>::instance()->addModule(shared_from_this());
}

}  // namespace rz
