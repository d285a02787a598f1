#include "Platform/Sciter/SciterConfig.h"

#include "cvn_platform_uikit/Kit.h"

namespace {
// File and socket input and output, evaluation of script text and system information.
constexpr uintptr_t kAllRuntimeFeatures = 15;
}  // namespace

void SciterConfig::setRuntimeFeatures() {
    SciterSetOption(nullptr, SCITER_SET_SCRIPT_RUNTIME_FEATURES, kAllRuntimeFeatures);
}
