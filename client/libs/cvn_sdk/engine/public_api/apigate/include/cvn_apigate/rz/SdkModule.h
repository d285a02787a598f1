#pragma once

#include "cvn_common/Utils/Version.h"

#include <boost/enable_shared_from_this.hpp>

#include <string>

namespace rz {

// A version record with the libraries declared into it; the SDK's own one collects what each module declares.
class ModuleVersion : public Utils::AppVersion {
public:
    ModuleVersion(std::string name, const Utils::Version& version);
    ~ModuleVersion() override;
};

// A part of the SDK that lives until the SDK is released. Always owned through a boost::shared_ptr.
class SdkModule : public boost::enable_shared_from_this<SdkModule> {
public:
    SdkModule();
    SdkModule(const SdkModule&) = delete;
    SdkModule& operator=(const SdkModule&) = delete;
    virtual ~SdkModule();

    virtual const char* moduleName() const = 0;
    // Runs on the thread that releases the SDK, under the SDK's module lock held shared.
    virtual void onSdkTerminate();
    // Runs under the SDK's module lock held exclusively: must not reach the module list.
    virtual void onDeclare(ModuleVersion* version) = 0;

    // Registers the module with the SDK; throws boost::bad_weak_ptr when no shared pointer owns it.
    void declare();
};

}  // namespace rz

// Declares the SDK runtime's own library ("Lib Apigate") into a version record.
void LibRZCommon_DeclareModule(Utils::AppVersion* version);
