// Arbitrary version texts, as the configuration and the stored preferences give them, read and decided over: four
// texts separated by newlines (installed, downloaded, available, force).
#include "Update/Install/AddonDecision.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t cut = input.find('\n', from);
        if (cut == std::string::npos) break;
        parts.push_back(input.substr(from, cut - from));
        from = cut + 1;
    }
    parts.push_back(input.substr(std::min(from, input.size())));
    parts.resize(4);

    for (const std::string& text : parts) {
        const Utils::Version read = Update::readVersion(text);
        // What was read reads back as itself.
        if (Update::readVersion(Update::versionString(read)) != read) std::abort();
    }
    Update::AddonFacts facts;
    facts.installedVersion = parts[0];
    facts.downloadedVersion = parts[1];
    facts.available = parts[2];
    facts.force = parts[3];
    for (bool installed : {false, true}) {
        for (bool downloaded : {false, true}) {
            facts.installed = installed;
            facts.downloaded = downloaded;
            const auto automatic = Update::AddonUpdateOrigin::Automatic;
            const auto manual = Update::AddonUpdateOrigin::Manual;
            // The updater never fetches or installs what the user never had.
            if (!installed && !downloaded && Update::addonDownloadRequired(automatic, facts)) std::abort();
            if (!installed && Update::addonInstallRequired(automatic, facts)) std::abort();
            // The user's request depends on presence alone.
            if (Update::addonDownloadRequired(manual, facts) != (!installed && !downloaded)) std::abort();
            if (Update::addonInstallRequired(manual, facts) != !installed) std::abort();
        }
    }
    return 0;
}
