#include "Update/Install/AddonDecision.h"

#include "cvn_common/Log/Logger.h"

#include <stdexcept>

namespace Update {

Utils::Version readVersion(const std::string& text) {
    if (text.empty()) return Utils::Version(0, 0, 0);
    try {
        return Utils::Version(text);
    } catch (const std::runtime_error&) {
        LOGF(Log::WRN, "[addon][update] unreadable version \"%s\" counts as 0.0.0", text.c_str());
        return Utils::Version(0, 0, 0);
    }
}

std::string versionString(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

bool addonDownloadRequired(AddonUpdateOrigin origin, const AddonFacts& facts) {
    const bool present = facts.downloaded || facts.installed;
    if (origin == AddonUpdateOrigin::Manual) return !present;
    const Utils::Version downloaded = readVersion(facts.downloadedVersion);
    const Utils::Version available = readVersion(facts.available);
    const bool forced = facts.force == "true";
    const bool same = downloaded.majorNumber() == available.majorNumber() &&
                      downloaded.minorNumber() == available.minorNumber() &&
                      (!forced || downloaded.buildNumber() == available.buildNumber());
    return present && !same;
}

bool addonInstallRequired(AddonUpdateOrigin origin, const AddonFacts& facts) {
    if (origin == AddonUpdateOrigin::Manual) return !facts.installed;
    return facts.installed && readVersion(facts.installedVersion) != readVersion(facts.available);
}

}  // namespace Update
