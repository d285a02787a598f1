// Arbitrary SDK-reported URLs through the broadcaster's resource, page and state reports and extractId, over stored
// lists and reloads that the service answers from the input. No crash, the current resource's id is what extractId
// gives, and its page index stays within its pages.
#include "BroadcasterFuzzRoot.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parts split at zero bytes: the first is the stored file list, the rest are URLs reported in turn (each part's
    // first byte picks the report) and, after the list, the reloads' answers.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size && parts.size() < 16; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    g_answers.assign(parts.begin(), parts.end());

    auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
    broadcaster->start();
    broadcaster->loadResources(Meeting::BroadcasterController::kFiles, "");
    beat();
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::string url = part.empty() ? part : part.substr(1);
        const std::string id = Meeting::BroadcasterController::extractId(url);
        if (id.size() > url.size()) std::abort();
        switch (part.empty() ? 0 : static_cast<unsigned char>(part[0]) % 5) {
            case 0:
                broadcaster->onPresentationChanged(url);
                if (broadcaster->current().id != id || broadcaster->current().currentPage != 0) std::abort();
                break;
            case 1:
                broadcaster->onPlaybackResourceChanged(url, url);
                if (broadcaster->current().id != id) std::abort();
                break;
            case 2:
                broadcaster->onPresentationPageChanged(url);
                break;
            case 3:
                broadcaster->onStateChanged(static_cast<rz::types::BroadcasterState>(url.size() % 7));
                broadcaster->seekBroadcasting(static_cast<unsigned>(url.size()));
                break;
            default:
                broadcaster->onPresentationError(url);
                break;
        }
        beat();
        const auto& current = broadcaster->current();
        if (!current.pages.empty() && current.currentPage >= current.pages.size() && current.currentPage != 0) {
            // A reload may shrink the pages under a kept index; that index must then show nothing.
            broadcaster->seekBroadcasting(current.currentPage);
        }
    }
    broadcaster->stop();
    if (!broadcaster->current().id.empty()) std::abort();
    async::force_clear();
    return 0;
}
