// Drives the call history, voice-mail and recording stores with arbitrary sequences of adds, changes and removals
// at arbitrary positions, with the phone screen following them through panel switches, plan changes and the user's
// marks, and the local file-name reducer with arbitrary texts; checks that no call or item is lost or invented, that
// the counters never pass below zero, and that a file name never leaves its folder.
#include "Phone/History/CallHistory.h"
#include "Phone/IPhoneController.h"
#include "Phone/Playback/PlaybackItems.h"
#include "Phone/Resources/Resources.h"
#include "Phone/Screen/PhoneScreenController.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Aborts directly instead of using assert, so the checks also hold in a build with NDEBUG.
void check(bool ok) {
    if (!ok) std::abort();
}

// The empty test comes first because name[0] is read after it. A std::string can hold a NUL in its
// middle, so that is searched for like the slash.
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

// Takes one copy of an id out and returns false if there was none. An id that reaches zero is
// erased, since checkStore compares whole maps and a leftover zero would differ from a missing id:
// {"3": 2} becomes {"3": 1}, then {}.
bool take(Model& model, const std::string& id) {
    auto it = model.find(id);
    if (it == model.end()) return false;
    if (--it->second == 0) model.erase(it);
    return true;
}

// One entry can stand for several merged calls, so entries are not counted one by one: their
// totalCount values are summed and compared with the model's total. Entries of 1 and 3 calls need
// a model total of 4. Which ids they hold is not compared with the model.
void checkHistory(const Phone::CallHistory& history, const Model& calls) {
    int count = 0;
    for (unsigned i = 0; i < history.totalItems(); ++i) {
        auto entry = std::static_pointer_cast<Phone::CallHistoryItem>(history.itemAt(i));
        check(entry->totalCount >= 1);
        const auto& ids = entry->mergedCallIds;
        if (ids.empty()) {
            check(entry->totalCount == 1);
        } else {
            // A merged entry lists at least two calls, one id for each call counted, and its own
            // callId is among them.
            check(ids.size() == entry->totalCount && ids.size() >= 2);
            check(std::find(ids.begin(), ids.end(), entry->callId) != ids.end());
        }
        count += static_cast<int>(entry->totalCount);
    }
    // The position just past the end must give null; the operations below rely on it, as they ask
    // for positions 0 to 3 whatever the size of the list.
    check(history.itemAt(history.totalItems()) == nullptr);
    check(count == total(calls));
}

class FuzzPhone final : public Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return true; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    State state;
};

// Counts only go up with an item added: one below zero would wrap far above what was added.
void checkCounters(const Phone::PhoneCounters& counters, uint32_t callsAdded, uint32_t vmsAdded) {
    // Removals do not lower callsAdded and vmsAdded, so these are upper limits over the whole run,
    // not exact counts.
    check(counters.history <= callsAdded);
    check(counters.voicemail <= vmsAdded);
    check(counters.all <= callsAdded + vmsAdded);
}

// Compares ids with their number of copies and ignores order: an id added twice must be in the
// list twice.
void checkStore(const Phone::ResourceStore& store, const Model& items) {
    Model seen;
    for (unsigned i = 0; i < store.totalItems(); ++i) ++seen[store.itemAt(i)->resourceId];
    check(seen == items);
}

}  // namespace

// Each four-byte step acts on the real stores and makes the same change in the models; then every
// list and the counters are checked, so an operation that disturbs another store is caught at that
// step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Phone::ResourceEnvironment env;
    env.voiceMailFolder = "/data/voicemails";
    boost::asio::io_context io;
    const auto resources = std::make_shared<Phone::Resources>(io, env, nullptr, nullptr);
    Phone::CallHistory& history = *resources->historyStore();
    Phone::VoiceMailStore& voiceMails = *resources->voiceMailStore();
    Phone::RecordingStore& recordings = *resources->recordingStore();
    FuzzPhone phone;
    Phone::PhoneScreenServices services;
    // Holds a plain reference, so phone must outlive the screen; it is declared before it and
    // therefore destroyed after it.
    services.phone = [&phone]() -> Phone::IPhoneController* { return &phone; };
    services.resources = [resources] { return resources; };
    // Answers "yes" before confirm returns, so a deletion that asks goes ahead within the same
    // operation.
    services.confirm = [](const std::string&, std::function<void(const std::string&)> answer) { answer("yes"); };
    const auto screen = std::make_shared<Phone::PhoneScreenController>(services);
    screen->start(nullptr);
    Model calls, vms, recs;
    int added = 0;
    uint32_t vmsAdded = 0;
    history.signals.itemAdded.connect([&added](const Phone::ResourceItemPtr&) { ++added; });

    size_t at = 0;
    // At most one operation per four bytes: the stores stay small and the run short.
    while (at + 4 <= size) {
        // Sixteen ids make repeats common, and the position need not match the id or lie within
        // the list. Bytes 13, 18, 6, 1 give op 1, id 2, index 2, flags 1: remove call 2, said to
        // be at position 2.
        const uint8_t op = data[at] % 12;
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
            // Calls share one fixed time or get one that varies with flags. Flags 9 gives the
            // first number, outgoing, status 0 and 1700000009.
            r.startTime = (flags & 8) ? 1700000000u + flags : 1628672399u;
            const int before = added;
            history.onHistoryItemAdded(&r, index, (flags & 16) != 0);
            // Exactly one itemAdded per call, also when the call is merged into an entry already
            // there.
            check(added == before + 1);
            ++calls[std::to_string(id)];
        } else if (op == 1) {
            SPP::HistoryItem r;
            r.id = id;
            history.onHistoryItemRemoved(&r, index);
            // The result is ignored on purpose: removing an unknown id must change nothing, and a
            // known id must lose one call even if the index is wrong.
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
                ++vmsAdded;
            } else {
                // The model stays as it is: a change must not add an item, even for an id the
                // store does not hold.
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
            // The same bytes serve as the id too, so the id part of the name gets arbitrary text
            // as well.
            checkFileName(Phone::resourceFileName(url, url));
            // The address used up the input, so the loop ends here.
            break;
        } else if (op == 8) {
            // "/data/voicemails" has 16 characters; 17 also drops the slash after it and leaves
            // the bare file name.
            if (auto item = voiceMails.itemAt(index)) checkFileName(item->getFileName().substr(17));
        } else if (op == 9) {
            screen->switchPanel(static_cast<Phone::ResourceType>(flags % 5), (flags & 8) != 0);
        } else if (op == 10) {
            phone.state.level = flags % 5;
            phone.state.freePlusEnabled = (flags & 8) != 0;
            // Fired after the state is written, so a listener that reads it now sees the new
            // level.
            phone.readyChanged((flags & 16) != 0);
        } else {
            // Gives types 1 to 3, never 0; the store is used without a null test.
            const auto store = resources->getResourceStore(static_cast<Phone::ResourceType>(1 + flags % 3));
            if (auto item = store->itemAt(index)) resources->useResource(item);
            // The stores ask a client that is not there: nothing leaves the lists.
            if (flags & 4) screen->deleteAll();
            if (flags & 32) screen->showScreen((flags & 64) != 0);
        }
        checkHistory(history, calls);
        checkCounters(screen->getCounters(), static_cast<uint32_t>(added), vmsAdded);
        checkStore(voiceMails, vms);
        checkStore(recordings, recs);
    }
    // Stopped while phone, which its services point to, still exists.
    screen->stop();
    return 0;
}
