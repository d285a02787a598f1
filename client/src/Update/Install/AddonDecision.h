#pragma once

#include "cvn_common/Utils/Version.h"

#include <string>

namespace Update {

// Who asks for the add-on: the user (its install button) or the updater itself (a configuration, a client update).
enum class AddonUpdateOrigin { Manual = 0, Automatic = 2 };

// What the add-on decisions look at: the installer's view of the disk, the stored versions and the configuration's.
struct AddonFacts {
    bool installed = false;
    bool downloaded = false;
    std::string installedVersion;
    std::string downloadedVersion;
    // The configuration entry's version; only exactly "true" counts as forced.
    std::string available;
    std::string force;
};

// "major.minor.build"; empty text and text that is not three dot-separated parts read as 0.0.0 (the latter with a
// WRN line). Never throws.
Utils::Version readVersion(const std::string& text);
std::string versionString(const Utils::Version& version);

// Whether the package must be fetched: the user's request fetches a package that is not here; the updater only
// refreshes one that is, when its major or minor number (all three when forced) differs from the stored download.
bool addonDownloadRequired(AddonUpdateOrigin origin, const AddonFacts& facts);
// Whether the package must run: the user's request installs an add-on that is not installed; the updater only
// brings an installed one to another version.
bool addonInstallRequired(AddonUpdateOrigin origin, const AddonFacts& facts);

}  // namespace Update
