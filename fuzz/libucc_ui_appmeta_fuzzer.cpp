// Reads arbitrary text as a chat's app meta, writes the description back and reads it again.
#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UCC::UI::ChatProfile profile;
    profile.setTitleAndAppMeta("t", std::string(reinterpret_cast<const char*>(data), size));
    const std::string description = profile.description;
    profile.rebuildMeta();
    UCC::UI::ChatProfile again;
    again.setTitleAndAppMeta("t", profile.appMeta);
    if (!profile.appMeta.empty() && again.description != description) std::abort();
    return 0;
}
