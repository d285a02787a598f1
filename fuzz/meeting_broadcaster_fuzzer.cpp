// Arbitrary file-list and file answers through the broadcaster's completions: the list loads, the conversion
// reloads, a delete and a description change. No crash, and the lists, the followed ids and the notifications keep
// their shape.
#include "BroadcasterFuzzRoot.h"

#include <cstdlib>
#include <set>
#include <string>

namespace {

void checkShape(const Meeting::BroadcasterController& broadcaster) {
    std::set<std::string> ids;
    for (const auto& note : broadcaster.notifications()) {
        if (!ids.insert(note.id).second) std::abort();
        if (note.type < 0 || note.type > 3) std::abort();
    }
    for (const auto& id : broadcaster.convertingIds()) {
        // A followed id that no list holds can only come from a reload; its resource is then not found.
        (void)broadcaster.resourceByID(id);
    }
    // The flags tell of the last load; a delete may empty the list since.
    if (broadcaster.state().filesLoaded && !broadcaster.files()) std::abort();
    if (broadcaster.state().recordingsLoaded && !broadcaster.recordings()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Answers split at zero bytes: the two lists, then reloads, a delete and a description change in turn.
    g_answers.assign(1, std::string());
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && g_answers.size() < 12)
            g_answers.emplace_back();
        else
            g_answers.back().push_back(static_cast<char>(data[i]));
    }

    auto broadcaster = std::make_shared<Meeting::BroadcasterController>();
    broadcaster->start();
    broadcaster->loadResources(Meeting::BroadcasterController::kFiles, "");
    broadcaster->loadResources(Meeting::BroadcasterController::kRecordings, "");
    beat();
    checkShape(*broadcaster);
    for (int round = 0; round < 3 && !g_answers.empty(); ++round) {
        broadcaster->onCheckResourcesTimeout();
        beat();
        checkShape(*broadcaster);
    }
    std::string someId;
    if (auto files = broadcaster->files(); files && !files->files.empty()) someId = files->files.front().id;
    broadcaster->deleteFile(someId);
    broadcaster->updateFile(someId, "a &amp; b");
    broadcaster->closeNotification(someId);
    beat();
    checkShape(*broadcaster);
    broadcaster->stop();
    if (!broadcaster->notifications().empty() || broadcaster->files()) std::abort();
    async::force_clear();
    return 0;
}
