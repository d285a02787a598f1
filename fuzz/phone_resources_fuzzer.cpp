// Drives the call history, voice-mail and recording stores with arbitrary sequences of adds, changes and removals
// at arbitrary positions, and the local file-name reducer with arbitrary texts; checks that no call or item is lost
// or invented and that a file name never leaves its folder.
#include "Phone/CallHistory.h"
#include "Phone/PlaybackItems.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkFileName(const std::string& name) {
    check(!name.empty() && name != "." && name != ".." && name[0] != '.');
    check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
    check(name.size() <= 201);
}

// How many of each id the list should hold now.
using Model = std::map<std::string, int>;

int total(const Model& model) {
    int n = 0;
    for (const auto& entry : model) n += entry.second;
    return n;
}

bool take(Model& model, const std::string& id) {
    auto it = model.find(id);
    if (it == model.end()) return false;
    if (--it->second == 0) model.erase(it);
    return true;
}

void checkHistory(const Phone::CallHistory& history, const Model& calls) {
    int count = 0;
    for (unsigned i = 0; i < history.totalItems(); ++i) {
        auto entry = std::static_pointer_cast<Phone::CallHistoryItem>(history.itemAt(i));
        check(entry->totalCount >= 1);
        const auto& ids = entry->mergedCallIds;
        if (ids.empty()) {
            check(entry->totalCount == 1);
        } else {
            check(ids.size() == entry->totalCount && ids.size() >= 2);
            check(std::find(ids.begin(), ids.end(), entry->callId) != ids.end());
        }
        count += static_cast<int>(entry->totalCount);
    }
    check(history.itemAt(history.totalItems()) == nullptr);
    check(count == total(calls));
}

void checkStore(const Phone::ResourceStore& store, const Model& items) {
    Model seen;
    for (unsigned i = 0; i < store.totalItems(); ++i) ++seen[store.itemAt(i)->resourceId];
    check(seen == items);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto env = std::make_shared<Phone::ResourceEnvironment>();
    env->voiceMailFolder = "/data/voicemails";
    Phone::CallHistory history(env);
    Phone::VoiceMailStore voiceMails(env);
    Phone::RecordingStore recordings(env);
    Model calls, vms, recs;
    int added = 0;
    history.signals.itemAdded.connect([&added](const Phone::ResourceItemPtr&) { ++added; });

    size_t at = 0;
    // At most one operation per four bytes: the stores stay small and the run short.
    while (at + 4 <= size) {
        const uint8_t op = data[at] % 9;
        const uint8_t id = data[at + 1] % 16;
        const unsigned index = data[at + 2] % 4;
        const uint8_t flags = data[at + 3];
        at += 4;
        if (op == 0) {
            SPP::HistoryItem r;
            r.id = id;
            r.remote = (flags & 1) ? "+15550001" : "+15550002";
            r.dir = (flags & 2) ? SPP::DirIn : SPP::DirOut;
            r.status = (flags >> 2) & 1;
            r.startTime = (flags & 8) ? 1700000000u + flags : 1628672399u;
            const int before = added;
            history.onHistoryItemAdded(&r, index, (flags & 16) != 0);
            check(added == before + 1);
            ++calls[std::to_string(id)];
        } else if (op == 1) {
            SPP::HistoryItem r;
            r.id = id;
            history.onHistoryItemRemoved(&r, index);
            take(calls, std::to_string(id));
        } else if (op == 2 || op == 5) {
            SPP::VoiceMail vm;
            vm.id = std::to_string(id);
            vm.url = "https://vm.example/" + std::to_string(flags);
            if (flags & 1) vm.transcriptURL = "https://vm.example/t";
            vm.callTime = 1628672300u + flags;
            if (op == 2) {
                voiceMails.onVoiceMailAdded(&vm, index, (flags & 2) != 0);
                ++vms[vm.id];
            } else {
                voiceMails.onVoiceMailChanged(&vm, index);
            }
        } else if (op == 3) {
            SPP::VoiceMail vm;
            vm.id = std::to_string(id);
            voiceMails.onVoiceMailRemoved(&vm, index);
            take(vms, vm.id);
        } else if (op == 4 || op == 6) {
            SPP::Recording rec;
            rec.id = std::to_string(id);
            if (op == 4) {
                recordings.onRecordingAdded(&rec, index, (flags & 1) != 0);
                ++recs[rec.id];
            } else {
                recordings.onRecordingRemoved(&rec, index);
                take(recs, rec.id);
            }
        } else if (op == 7) {
            // The rest of the input as an address.
            const std::string url(reinterpret_cast<const char*>(data + at), size - at);
            const std::string name = Phone::resourceFileName(std::to_string(id), url);
            checkFileName(name);
            checkFileName(Phone::resourceFileName(url, url));
            break;
        } else {
            if (auto item = voiceMails.itemAt(index)) checkFileName(item->getFileName().substr(17));
        }
        checkHistory(history, calls);
        checkStore(voiceMails, vms);
        checkStore(recordings, recs);
    }
    return 0;
}
