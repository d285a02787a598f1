#include "cvn_platform_appkit/BundleInfo.h"

namespace cvn::appkit {

namespace {

// An empty build setting leaves its key out.
std::map<std::string, std::string> buildValues() {
    const std::pair<const char*, const char*> settings[] = {
        {"CFBundleIdentifier", CVN_BUNDLE_IDENTIFIER},
        {"CFBundleName", CVN_BUNDLE_NAME},
        {"CFBundleVersion", CVN_BUNDLE_VERSION},
        {"CFBundleShortVersionString", CVN_BUNDLE_SHORT_VERSION},
        {"CFBundleIconFile", CVN_BUNDLE_ICON_FILE},
        {"AppNameLong", CVN_APP_NAME_LONG},
        {"AppNameShort", CVN_APP_NAME_SHORT},
        {"ServiceWebTitle", CVN_SERVICE_WEB_TITLE},
        {"ServiceWebAddress", CVN_SERVICE_WEB_ADDRESS},
        {"ServiceBaseURL", CVN_SERVICE_BASE_URL},
        {"PreferencesVersion", CVN_PREFERENCES_VERSION},
        {"ConfigurationFileURL", CVN_CONFIGURATION_FILE_URL},
    };
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : settings)
        if (value[0] != '\0') values.emplace(key, value);
    return values;
}

}  // namespace

const BundleInfo& buildBundleInfo() {
    static const MapBundleInfo info(buildValues());
    return info;
}

}  // namespace cvn::appkit
