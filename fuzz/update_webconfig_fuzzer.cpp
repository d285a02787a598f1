// Arbitrary configuration replies through the reader, into a record that already holds values.
#include "Update/Config/WebConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Update::Config config;
    config.action = "kept";
    config.voip.baseURLs = {"first"};
    config.addons.resize(1);
    config.addons[0].id = "first";
    config.alert.buttons.resize(1);
    const bool ok = Update::WebConfig::fromString(text, config);
    // Lists are only ever appended to.
    if (config.voip.baseURLs.empty() || config.voip.baseURLs.front() != "first") std::abort();
    if (config.addons.empty() || config.addons.front().id != "first") std::abort();
    if (config.alert.buttons.empty()) std::abort();
    // The document never sets the alert's local flag.
    if (!config.alert.local_flag) std::abort();
    // Reading the same text again gives the same outcome.
    Update::Config again;
    if (Update::WebConfig::fromString(text, again) != ok) std::abort();
    return 0;
}
