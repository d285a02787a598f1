/*
 * Feeds hand-built service records straight into the notification callbacks of the call history,
 * voice mail and recording stores, then checks the list, the signals raised and the requests sent.
 * Env supplies what a store asks of its surroundings: a phone client, a playback clock, contact
 * names, a URL opener and a folder. A store is not attached to a client until reset is given one,
 * and that reset also empties the list, so tests that need both attach first and fill afterwards.
 * SignalLog hears signals from its construction on, so where it is declared decides whether the
 * set-up adds are part of the log.
 */
#include "Phone/History/CallHistory.h"
#include "Phone/Playback/PlaybackItems.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace PhoneResourcesTest {

// What the stores asked of the phone client, one text per request, and who listens to it.
class RecordingClient final : public Phone::IResourceClient {
public:
    // Listeners are kept as bare addresses and never called; the tests invoke the store callbacks
    // themselves and use the set just to see who is registered.
    void addListener(Phone::PhoneNotificationsListener* listener) override { listeners.insert(listener); }
    void removeListener(Phone::PhoneNotificationsListener* listener) override { listeners.erase(listener); }
    void deleteVoiceMail(const std::string& id) override { requests.push_back("deleteVoiceMail " + id); }
    void deleteAllVoiceMails() override { requests.push_back("deleteAllVoiceMails"); }
    void deleteRecording(const std::string& id) override { requests.push_back("deleteRecording " + id); }
    void deleteAllRecordings() override { requests.push_back("deleteAllRecordings"); }
    void deleteCall(unsigned long long id) override { requests.push_back("deleteCall " + std::to_string(id)); }
    void deleteAllCalls() override { requests.push_back("deleteAllCalls"); }
    void markAllCallsOld() override { requests.push_back("markAllCallsOld"); }
    void markAllVmOld() override { requests.push_back("markAllVmOld"); }

    std::set<Phone::PhoneNotificationsListener*> listeners;
    std::vector<std::string> requests;
};

// Reading and seeking share one variable, so a test can both place the running playback and see
// where a seek landed.
class Clock final : public Phone::IPlaybackClock {
public:
    float getCurrentTime() override { return now; }
    void setCurrentTime(float seconds) override { now = seconds; }
    float now = 0;
};

// Every signal of a store as one line, with the item it carried.
struct SignalLog {
    // The connected lambdas capture this, so the log must not be copied or moved, and the store
    // must raise nothing once the log is gone.
    explicit SignalLog(Phone::ResourceStore& store) {
        store.signals.itemAdded.connect([this](const Phone::ResourceItemPtr& i) { add("added", i); });
        store.signals.itemChanged.connect([this](const Phone::ResourceItemPtr& i) { add("changed", i); });
        store.signals.itemRemoved.connect([this](const Phone::ResourceItemPtr& i) { add("removed", i); });
        // No item comes with this signal, so after a clear the positions in lines and items no
        // longer match.
        store.signals.itemsCleared.connect([this] { lines.push_back("cleared"); });
    }
    void add(const char* what, const Phone::ResourceItemPtr& item) {
        lines.push_back(std::string(what) + " " + item->resourceId);
        items.push_back(item);
    }
    std::vector<std::string> lines;
    // Shared pointers keep removed items alive and let a test compare whether two signals carried
    // the same object.
    std::vector<Phone::ResourceItemPtr> items;
};

// The lambdas read the members at the moment of the call, so a test can switch playing on or drop
// phone halfway through and the store sees it. They capture this, so an Env must stay in place and
// outlive the stores that use it.
struct Env {
    Env() {
        env->phoneClient = [this] { return phone; };
        // Null stands for no running playback; the items must cope with it even while their own
        // status is Playing.
        env->currentPlayback = [this]() -> Phone::IPlaybackClock* { return playing ? &clock : nullptr; };
        // One number is in the phone book, compared as exact raw text, so a formatted spelling of
        // it would not be found.
        env->contactName = [](const std::string& number) -> std::optional<std::string> {
            if (number == "+14155550100") return std::string("Ada Lovelace");
            return std::nullopt;
        };
        env->openURL = [this](const std::string& url) { opened.push_back(url); };
        env->voiceMailFolder = "/data/voicemails";
    }
    std::shared_ptr<RecordingClient> phone = std::make_shared<RecordingClient>();
    Clock clock;
    bool playing = false;
    std::vector<std::string> opened;
    // Initialised before the constructor body runs, which is why the body can already fill it.
    std::shared_ptr<Phone::ResourceEnvironment> env = std::make_shared<Phone::ResourceEnvironment>();
};

// Lies after the cut-off probed below (1628672399 is still old, 1628672400 is new), so a record
// with this start keeps the new flag it is given.
constexpr uint32_t kRecent = 1700000000;

// All fields but index go into the service record; index is the list position reported along with
// it.
struct Call {
    uint64_t id;
    const char* number;
    SPP::Direction dir;
    int status;
    bool isNew;
    uint32_t start;
    unsigned index;
};

// The answer and stop times keep their defaults; the duration test sets them on the returned copy.
// The constant remoteName is what the names test expects for a number missing from the phone book.
SPP::HistoryItem record(const Call& c) {
    SPP::HistoryItem r;
    r.id = c.id;
    r.remote = c.number;
    r.remoteName = "name";
    r.dir = c.dir;
    r.status = c.status;
    r.isNew = c.isNew;
    r.startTime = c.start;
    return r;
}

// One entry: its call id, count, merged ids and start time.
std::string describe(const Phone::CallHistory& history) {
    std::string out;
    for (unsigned i = 0; i < history.totalItems(); ++i) {
        // The cast is unchecked, which is fine as long as the list comes from a CallHistory.
        auto entry = std::static_pointer_cast<Phone::CallHistoryItem>(history.itemAt(i));
        out += "[" + std::to_string(entry->callId) + " x" + std::to_string(entry->getTotalCount());
        // Empty for an entry of one call, which prints as "[2 x1 @...]". Once calls are merged it
        // lists all of them, the entry's own id included: "[1 x3 1 2 3 @...]".
        for (uint64_t id : entry->mergedCallIds) out += " " + std::to_string(id);
        out += " @" + std::to_string(entry->startTime) + "]";
    }
    return out;
}

// The calls are listed in order of arrival, which need not be the order of their start times.
struct MergeCase {
    const char* name;
    std::vector<Call> calls;
    const char* expected;
};

// A call joins its neighbour when raw number, direction, status and effective new state all agree.
// Position 0 compares with the front entry, any other position with the last one. The merged entry
// keeps the latest start time, not the last reported: starts of +0, +30 and +10 give +30.
TEST(PhoneCallHistoryTest, MergesNeighbouringCallsOfOneKind) {
    using SPP::DirIn;
    using SPP::DirOut;
    // Written with spaces on purpose: the same digits without them are a different raw number and
    // must stay a separate entry.
    const char* n = "+1 415 555 0199";
    // In the position case, call 3 arrives at 7, beyond the list, and is appended after call 2;
    // call 1 has the same number but is not last, so it is left alone. Call 4 at position 2 then
    // joins call 3. The start 4000000000 in the last case exceeds a signed 32-bit integer, so
    // start times have to stay unsigned all the way.
    const MergeCase cases[] = {
        {"three at the front",
         {{1, n, DirIn, 3, false, kRecent, 0},
          {2, n, DirIn, 3, false, kRecent + 30, 0},
          {3, n, DirIn, 3, false, kRecent + 10, 0}},
         "[1 x3 1 2 3 @1700000030]"},
        {"directions differ",
         {{1, n, DirIn, 3, false, kRecent, 0}, {2, n, DirOut, 3, false, kRecent, 0}},
         "[2 x1 @1700000000][1 x1 @1700000000]"},
        {"statuses differ",
         {{1, n, DirIn, 3, false, kRecent, 0}, {2, n, DirIn, 4, false, kRecent, 0}},
         "[2 x1 @1700000000][1 x1 @1700000000]"},
        {"raw numbers differ though formatted alike",
         {{1, n, DirIn, 3, false, kRecent, 0}, {2, "+14155550199", DirIn, 3, false, kRecent, 0}},
         "[2 x1 @1700000000][1 x1 @1700000000]"},
        {"new never joins old",
         {{1, n, DirIn, 3, false, kRecent, 0}, {2, n, DirIn, 3, true, kRecent, 0}},
         "[2 x1 @1700000000][1 x1 @1700000000]"},
        {"flagged new before the cut-off is old and merges",
         {{1, n, DirIn, 3, false, 1628672000, 0}, {2, n, DirIn, 3, true, 1628672399, 0}},
         "[1 x2 1 2 @1628672399]"},
        {"the first second after the cut-off is new",
         {{1, n, DirIn, 3, false, 1628672000, 0}, {2, n, DirIn, 3, true, 1628672400, 0}},
         "[2 x1 @1628672400][1 x1 @1628672000]"},
        {"any other position appends and merges with the last only",
         {{1, n, DirIn, 3, false, kRecent, 0},
          {2, "+15550001", DirIn, 3, false, kRecent, 1},
          {3, n, DirIn, 3, false, kRecent, 7},
          {4, n, DirIn, 3, false, kRecent, 2}},
         "[1 x1 @1700000000][2 x1 @1700000000][3 x2 3 4 @1700000000]"},
        {"no time window",
         {{1, n, DirOut, 0, false, 1000, 0}, {2, n, DirOut, 0, false, 4000000000u, 0}},
         "[1 x2 1 2 @4000000000]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        Phone::CallHistory history(e.env);
        SignalLog log(history);
        for (const auto& call : c.calls) {
            // The record dies with this iteration while the entries are read after the loop, so
            // the store has to copy what it needs and not keep the pointer.
            const auto r = record(call);
            history.onHistoryItemAdded(&r, call.index, call.isNew);
        }
        EXPECT_EQ(describe(history), c.expected);
        // A merge raises an add too, so there is one signal per call. This must be an ASSERT
        // because the loop below indexes items by call number.
        ASSERT_EQ(log.items.size(), c.calls.size());
        // Each add names the entry that now holds the call.
        for (size_t i = 0; i < c.calls.size(); ++i) {
            auto entry = std::static_pointer_cast<Phone::CallHistoryItem>(log.items[i]);
            const auto& ids = entry->mergedCallIds;
            // Both places are needed: an entry of a single call has no merged ids, and a merged
            // entry's callId names just one of its calls.
            const bool holds =
                entry->callId == c.calls[i].id || std::find(ids.begin(), ids.end(), c.calls[i].id) != ids.end();
            EXPECT_TRUE(holds) << "add " << i;
        }
    }
}

TEST(PhoneCallHistoryTest, MergedEntryKeepsFirstIdAndIsRaisedEachTime) {
    Env e;
    Phone::CallHistory history(e.env);
    SignalLog log(history);
    // The ids arrive out of order, so keeping 1007 shows that the first to arrive names the entry,
    // not the smallest or the latest.
    for (uint64_t id : {1007u, 1003u, 1005u}) {
        const auto r = record({id, "+15550001", SPP::DirIn, 1, false, kRecent, 0});
        history.onHistoryItemAdded(&r, 0, false);
    }
    ASSERT_EQ(history.totalItems(), 1u);
    EXPECT_EQ(history.itemAt(0)->resourceId, "1007");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"added 1007", "added 1007", "added 1007"}));
    // The same object, not just an equal one: a merge changes the entry in place, so pointers held
    // by a view stay valid.
    EXPECT_EQ(log.items[0], log.items[2]);
    // A position past the end gives null instead of failing.
    EXPECT_EQ(history.itemAt(1), nullptr);
}

// An entry's duration is the service's: from the call's answer to its end, in whole seconds; a call not answered
// talked for none, and a merged entry shows its newest call's.
TEST(PhoneCallHistoryTest, AnEntryLastsFromTheAnswerToTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> answerAndStop;  // one call each, oldest first, one number and kind
        unsigned seconds;
    };
    // The first case is 80900 - 3000 = 77900 ms, cut to 77 s and not rounded up to 78. An end
    // before the answer gives 0, where an unsigned difference would wrap to a huge number. The
    // merged case gives 60, not the sum 10 + 60.
    const Case cases[] = {
        {"answered after 3 s, ended at 80.9 s", {{3000, 80900}}, 77},
        {"not answered", {{0, 9000}}, 0},
        {"an end before the answer", {{5000, 4000}}, 0},
        {"merged: the newest call's", {{1000, 11000}, {2000, 62000}}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env e;
        Phone::CallHistory history(e.env);
        uint64_t id = 1;
        for (const auto& [answer, stop] : c.answerAndStop) {
            // The start grows with the id, so the last call to arrive is also the newest by time;
            // one number and kind makes all of them merge into a single entry.
            auto r = record({id, "+15550001", SPP::DirOut, 1, false, uint32_t(kRecent + id), 0});
            r.answerMS = answer;
            r.stopMS = stop;
            history.onHistoryItemAdded(&r, 0, false);
            ++id;
        }
        ASSERT_EQ(history.totalItems(), 1u);
        EXPECT_EQ(history.itemAt(0)->durationSeconds(), c.seconds);
    }
}

// The removals run in the given order, and signals holds what they raise together.
struct RemoveCase {
    const char* name;
    std::vector<uint64_t> added;  // one number and kind, all at the front
    std::vector<uint64_t> removed;
    const char* expected;
    std::vector<std::string> signals;  // after the adds
};

// Taking out the entry's own call moves callId to the next one left, but resourceId stays: after
// removing 1 from {1, 2} the entry shows call 2, yet the signal still reads "changed 1". When a
// single call remains the merged list is empty again. The entry itself goes with its last call,
// and an unknown id changes and signals nothing.
TEST(PhoneCallHistoryTest, RemovalsShrinkAndMoveTheCallId) {
    const RemoveCase cases[] = {
        {"one of two", {1, 2}, {1}, "[2 x1 @1700000000]", {"changed 1"}},
        {"both of two", {1, 2}, {2, 1}, "", {"changed 1", "removed 1"}},
        {"the own first of three", {1, 2, 3}, {1}, "[2 x2 2 3 @1700000000]", {"changed 1"}},
        {"a middle one of three", {1, 2, 3}, {2}, "[1 x2 1 3 @1700000000]", {"changed 1"}},
        {"an unknown call", {1, 2}, {9}, "[1 x2 1 2 @1700000000]", {}},
        {"a single call", {1}, {1}, "", {"removed 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        Phone::CallHistory history(e.env);
        for (uint64_t id : c.added) {
            const auto r = record({id, "+15550001", SPP::DirIn, 1, false, kRecent, 0});
            history.onHistoryItemAdded(&r, 0, false);
        }
        // Created after the adds, so the log holds the removals alone.
        SignalLog log(history);
        for (uint64_t id : c.removed) {
            const auto r = record({id, "+15550001", SPP::DirIn, 1, false, kRecent, 0});
            history.onHistoryItemRemoved(&r, 0);
        }
        EXPECT_EQ(describe(history), c.expected);
        EXPECT_EQ(log.lines, c.signals);
    }
}

TEST(PhoneCallHistoryTest, RequestsGoToTheClientOnlyWhileThereIsOne) {
    Env e;
    Phone::CallHistory history(e.env);
    const auto fill = [&history] {
        // Position 1 on an empty list appends, and the next two calls merge with that last entry.
        // Call 8 below has another number, so the list ends up with two entries: 4, 5, 6 and 8.
        for (uint64_t id : {4u, 5u, 6u}) {
            const auto r = record({id, "+15550001", SPP::DirIn, 1, false, kRecent, 0});
            history.onHistoryItemAdded(&r, 1, false);
        }
        const auto single = record({8, "+15550002", SPP::DirIn, 1, false, kRecent, 0});
        history.onHistoryItemAdded(&single, 1, false);
    };
    fill();
    // The environment could already supply a client here, but these store-wide requests need the
    // one handed to reset.
    history.deleteAll();
    history.markAllItemsOld();
    EXPECT_TRUE(e.phone->requests.empty()) << "the store is detached";

    history.reset(e.phone);
    // Attaching a client drops what was listed before, so the list has to be filled again.
    EXPECT_EQ(history.totalItems(), 0u);
    fill();
    // A merged entry asks for each of its calls, here three requests. The list does not shrink on
    // asking, since an item leaves when the service reports its removal; that is why position 1 is
    // still call 8 on the next line.
    history.itemAt(0)->deleteItem();
    history.itemAt(1)->deleteItem();
    history.deleteAll();
    history.markAllItemsOld();
    EXPECT_EQ(e.phone->requests, (std::vector<std::string>{"deleteCall 4", "deleteCall 5", "deleteCall 6",
                                                           "deleteCall 8", "deleteAllCalls", "markAllCallsOld"}));

    e.phone->requests.clear();
    // The list is still filled even after deleteAll, for the same reason, so there is an item to
    // hold.
    auto held = history.itemAt(0);
    e.phone.reset();
    held->deleteItem();  // no phone client now: nothing, no crash
}

TEST(PhoneResourceStoreTest, ResetMovesTheListenerAndClearsOnlyAFilledList) {
    Env e;
    auto other = std::make_shared<RecordingClient>();
    {
        Phone::VoiceMailStore store(e.env);
        SignalLog log(store);
        store.reset(e.phone);
        EXPECT_TRUE(log.lines.empty()) << "an empty store raises nothing";
        EXPECT_EQ(e.phone->listeners.count(&store), 1u);

        SPP::VoiceMail vm;
        // An item needs no more than an id for this test.
        vm.id = "v1";
        store.onVoiceMailAdded(&vm, 0, false);
        // Null detaches: the store leaves its old client but keeps showing what it had. The items
        // go when the next client arrives.
        store.reset(nullptr);
        EXPECT_EQ(store.totalItems(), 1u) << "detaching keeps the items";
        EXPECT_TRUE(e.phone->listeners.empty());

        // A single "cleared" is raised for the whole list, with no "removed" for the item in it.
        store.reset(other);
        EXPECT_EQ(store.totalItems(), 0u);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"added v1", "cleared"}));
        EXPECT_EQ(other->listeners.count(&store), 1u);
    }
    EXPECT_TRUE(other->listeners.empty()) << "a destroyed store leaves its client";
}

TEST(PhoneResourceItemTest, NamesComeFromThePhoneBookOrTheService) {
    Env e;
    Phone::CallHistory history(e.env);
    // The two numbers differ in the last digit, and just the first is in the phone book.
    const auto known = record({1, "+14155550100", SPP::DirIn, 1, false, kRecent, 0});
    const auto unknown = record({2, "+14155550101", SPP::DirIn, 1, false, kRecent, 1});
    history.onHistoryItemAdded(&known, 0, false);
    history.onHistoryItemAdded(&unknown, 1, false);
    const auto a = history.itemAt(0);
    const auto b = history.itemAt(1);
    EXPECT_EQ(a->getNames().first, "Ada Lovelace");
    EXPECT_EQ(a->getNames().second, a->phoneNumberFormatted);
    // Without this the comparison above would also pass with two empty strings.
    EXPECT_FALSE(a->phoneNumberFormatted.empty());
    EXPECT_EQ(b->getNames().first, b->phoneNumberFormatted);
    // With no contact the formatted number moves up to first place and the service's name becomes
    // the second.
    EXPECT_EQ(b->getNames().second, "name");
}

TEST(PhoneResourceItemTest, TranscriptUpdateIsReadyWhateverBefore) {
    // Each starting status is set directly, so the result cannot depend on the transcript having
    // gone through a fetch first.
    for (int before : {0, 1, 2, 3, 4}) {
        Phone::Transcript t;
        t.status = before;
        t.update("hello");
        EXPECT_EQ(t.status, Phone::Transcript::Ready);
        EXPECT_EQ(t.text, "hello");
    }
}

// The caller is the number Env's phone book knows, so names come from there and not from
// callerName. The file URL ends in the id, "p" giving "p.mp3", and the length of 30 s is what the
// playback position cases count against.
SPP::VoiceMail voiceMail(const std::string& id, const std::string& transcriptURL = {}) {
    SPP::VoiceMail vm;
    vm.id = id;
    vm.caller = "+14155550100";
    vm.callerName = "Caller";
    vm.url = "https://vm.example/box/" + id + ".mp3";
    vm.transcriptURL = transcriptURL;
    vm.callTime = kRecent;
    vm.duration = 30;
    return vm;
}

std::string ids(const Phone::ResourceStore& store) {
    std::string out;
    for (unsigned i = 0; i < store.totalItems(); ++i) out += (out.empty() ? "" : " ") + store.itemAt(i)->resourceId;
    return out;
}

TEST(PhoneVoiceMailStoreTest, PositionsAndRemovalsById) {
    Env e;
    Phone::VoiceMailStore store(e.env);
    SignalLog log(store);
    const auto a = voiceMail("a"), b = voiceMail("b"), c = voiceMail("c"), d = voiceMail("d");
    store.onVoiceMailAdded(&a, 0, false);
    store.onVoiceMailAdded(&b, 5, false);  // beyond the list: appended
    store.onVoiceMailAdded(&c, 0, false);
    // Position 1 lies inside the list "c a b", yet d goes to the end: 0 inserts at the front and
    // other positions append.
    store.onVoiceMailAdded(&d, 1, false);
    EXPECT_EQ(ids(store), "c a b d");

    // Here 0 is the place of c, so removing by position would take the wrong item; the id decides.
    store.onVoiceMailRemoved(&b, 0);  // the position names another item
    EXPECT_EQ(ids(store), "c a d");
    store.onVoiceMailRemoved(&d, 2);
    EXPECT_EQ(ids(store), "c a");

    // The capture has to exist before the calls that log. b is already gone, so both calls below
    // find nothing, and the signal list at the end shows that neither raised anything.
    cvn::testing::LogCapture capture;
    store.onVoiceMailRemoved(&b, 1);
    store.onVoiceMailChanged(&b, 0);
    EXPECT_EQ(ids(store), "c a");
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone][voicemail] Cannot find by id b"));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"added a", "added b", "added c", "added d", "removed b", "removed d"}));
}

TEST(PhoneVoiceMailStoreTest, ItemFieldsNewFlagAndTranscriptChanges) {
    Env e;
    Phone::VoiceMailStore store(e.env);
    auto plain = voiceMail("p");
    auto withText = voiceMail("t", "https://vm.example/t.txt");
    auto old = voiceMail("o");
    // One second before the first time that counts as new, so the flag passed with the add is
    // overruled.
    old.callTime = 1628672399;
    // Position 1 appends even to the empty list, which gives the order p, t, o that the lookups
    // below rely on.
    store.onVoiceMailAdded(&plain, 1, true);
    store.onVoiceMailAdded(&withText, 1, false);
    store.onVoiceMailAdded(&old, 1, true);

    auto p = store.itemAt(0);
    EXPECT_EQ(p->getType(), Phone::ResourceVoiceMail);
    EXPECT_TRUE(p->isNew);
    EXPECT_FALSE(store.itemAt(2)->isNew) << "before the cut-off";
    EXPECT_EQ(p->durationSeconds(), 30u);
    EXPECT_EQ(p->getURL(), "https://vm.example/box/p.mp3");
    EXPECT_EQ(p->getNames().first, "Ada Lovelace");
    EXPECT_EQ(p->getTranscript()->status, Phone::Transcript::NotAvailable);

    auto t = store.itemAt(1);
    EXPECT_EQ(t->getTranscript()->status, Phone::Transcript::Available);
    EXPECT_EQ(t->getTranscript()->url, "https://vm.example/t.txt");
    t->getTranscript()->update("call me");

    SignalLog log(store);
    // A change without a transcript URL leaves a fetched transcript as it is, but the change is
    // still signalled.
    auto changedNoURL = voiceMail("t");
    store.onVoiceMailChanged(&changedNoURL, 1);
    EXPECT_EQ(t->getTranscript()->status, Phone::Transcript::Ready);
    auto changed = voiceMail("t", "https://vm.example/t2.txt");
    changed.duration = 99;
    changed.isNew = true;
    // Position 7 does not exist; a change is matched by id like a removal. The new URL takes the
    // transcript from Ready back to Available, so it can be fetched again.
    store.onVoiceMailChanged(&changed, 7);
    EXPECT_EQ(t->getTranscript()->status, Phone::Transcript::Available);
    EXPECT_EQ(t->getTranscript()->url, "https://vm.example/t2.txt");
    EXPECT_EQ(t->getTranscript()->text, "call me") << "kept until the next fetch";
    EXPECT_EQ(t->durationSeconds(), 30u) << "a change updates only the transcript";
    EXPECT_EQ(log.lines, (std::vector<std::string>{"changed t", "changed t"}));
}

TEST(PhonePlaybackStoresTest, RequestsOfBothStores) {
    Env e;
    Phone::VoiceMailStore voiceMails(e.env);
    Phone::RecordingStore recordings(e.env);
    const auto vm = voiceMail("v9");
    SPP::Recording rec;
    rec.id = "r4";
    rec.remote = "+15550001";
    rec.url = "https://rec.example/r4.mp3";
    voiceMails.onVoiceMailAdded(&vm, 0, false);
    // Flagged new, with the start time left at its default.
    recordings.onRecordingAdded(&rec, 0, true);
    EXPECT_EQ(recordings.itemAt(0)->getType(), Phone::ResourceRecording);
    EXPECT_FALSE(recordings.itemAt(0)->isNew) << "a start time of 0 is before the cut-off";

    voiceMails.reset(e.phone);
    recordings.reset(e.phone);
    EXPECT_EQ(voiceMails.totalItems() + recordings.totalItems(), 0u);
    // The lists fill again from the new client.
    voiceMails.onVoiceMailAdded(&vm, 0, false);
    recordings.onRecordingAdded(&rec, 0, false);
    voiceMails.itemAt(0)->deleteItem();
    recordings.itemAt(0)->deleteItem();
    voiceMails.deleteAll();
    voiceMails.markAllItemsOld();
    recordings.deleteAll();
    // Makes no request: the expected list ends with deleteAllRecordings, as recordings have no
    // such call on the client.
    recordings.markAllItemsOld();
    EXPECT_EQ(e.phone->requests,
              (std::vector<std::string>{"deleteVoiceMail v9", "deleteRecording r4", "deleteAllVoiceMails",
                                        "markAllVmOld", "deleteAllRecordings"}));

    // The item is still listed after the delete requests; its URL goes unchanged to the
    // environment's opener.
    recordings.itemAt(0)->download();
    EXPECT_EQ(e.opened, (std::vector<std::string>{"https://rec.example/r4.mp3"}));
}

struct PositionCase {
    const char* name;
    std::vector<Audio::PlaybackStatus> statuses;
    float playbackAt;  // the running playback's clock when the statuses arrive
    float expected;
};

TEST(PhonePlaybackItemTest, PositionFollowsThePlayback) {
    using namespace Audio;
    // The voice mail lasts 30 s. Completing at 29.9 counts as played to the end and rewinds to 0,
    // while 29.5 is too far from the end and is kept. An error forgets the place even if a pause
    // had stored it, and a download does not.
    const PositionCase cases[] = {
        {"paused", {Playing, Paused}, 12.5f, 12.5f},
        {"completed at the very end", {Playing, Complete}, 29.9f, 0.0f},
        {"completed earlier", {Playing, Complete}, 29.5f, 29.5f},
        {"error", {Playing, Paused, Error}, 12.5f, 0.0f},
        {"downloading keeps the place", {Playing, Paused, Downloading}, 7.0f, 7.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env e;
        e.playing = true;
        Phone::VoiceMailStore store(e.env);
        const auto vm = voiceMail("x");
        store.onVoiceMailAdded(&vm, 0, false);
        auto item = store.itemAt(0);
        // Set before the statuses, because the item takes its position from the clock when it
        // leaves Playing.
        e.clock.now = c.playbackAt;
        for (auto s : c.statuses) item->setPlaybackStatus(s);
        EXPECT_FLOAT_EQ(item->currentTime(), c.expected);
    }
}

TEST(PhonePlaybackItemTest, PlayingReadsAndSeeksTheCurrentPlayback) {
    Env e;
    Phone::VoiceMailStore store(e.env);
    const auto vm = voiceMail("x");
    store.onVoiceMailAdded(&vm, 0, false);
    auto item = store.itemAt(0);
    // While not playing, the item keeps the position itself and the clock is not involved.
    item->setCurrentTime(4);
    EXPECT_FLOAT_EQ(item->currentTime(), 4);
    item->setPlaybackStatus(Audio::Playing);
    // The stored 4 is not used as a fallback while the status is Playing.
    EXPECT_FLOAT_EQ(item->currentTime(), 0) << "playing without a playback";
    e.playing = true;
    e.clock.now = 9;
    EXPECT_FLOAT_EQ(item->currentTime(), 9);
    // Now the seek goes through to the running playback, so the clock moves from 9 to 20.
    item->setCurrentTime(20);
    EXPECT_FLOAT_EQ(e.clock.now, 20);
    // Pausing copies the clock's 20 into the item, so the place survives the playback going away
    // on the next line.
    item->setPlaybackStatus(Audio::Paused);
    e.playing = false;
    EXPECT_FLOAT_EQ(item->currentTime(), 20);
}

struct FileNameCase {
    const char* id;
    const char* url;
    const char* expected;
};

// The name is the id, a dash and the last segment of the URL path. Slashes, backslashes and
// percent signs turn into underscores, and leading dots are dropped. The id "../../etc" becomes
// ".._.._etc" and then "_.._etc". A segment left empty becomes "audio", and an id left empty loses
// its dash too.
TEST(PhonePlaybackItemTest, LocalFileNamesStayInTheFolder) {
    // In the query case everything from "?" on is cut before the last slash is looked for;
    // otherwise the slashes inside the query would give "y" and not "get". Percent escapes are not
    // decoded, so "%2F" ends up as "_2F" and never as a separator.
    const FileNameCase cases[] = {
        {"17", "https://vm.example/box/msg.mp3", "17-msg.mp3"},
        {"18", "https://vm.example/box/msg.mp3", "18-msg.mp3"},
        {"17", "https://vm.example/box/..", "17-audio"},
        {"17", "https://vm.example/box/", "17-audio"},
        {"17", "https://vm.example/box/.hidden", "17-hidden"},
        {"17", "https://vm.example/a%2F..%2F..%2Fetc%2Fpasswd", "17-a_2F.._2F.._2Fetc_2Fpasswd"},
        {"17", "https://vm.example/get?file=../../x/evil.sh#/y", "17-get"},
        {"17", "https://vm.example/b\\..\\..\\c", "17-b_.._.._c"},
        {"../../etc", "https://vm.example/m.mp3", "_.._etc-m.mp3"},
        {"", "https://vm.example/m.mp3", "m.mp3"},
        {"..", "", "audio"},
        {"5", "bare-name.mp3", "5-bare-name.mp3"},
    };
    cvn::testing::LogCapture capture;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Env e;
        Phone::RecordingStore store(e.env);
        SPP::Recording rec;
        rec.id = c.id;
        rec.url = c.url;
        store.onRecordingAdded(&rec, 0, false);
        const std::string path = store.itemAt(0)->getFileName();
        EXPECT_EQ(path, std::string("/data/voicemails/") + c.expected);
        // Holds just when the generated name contains no separator, which checks the rule apart
        // from the exact spelling.
        EXPECT_EQ(std::filesystem::path(path).parent_path(), "/data/voicemails");
    }
    EXPECT_TRUE(capture.contains(Log::WRN, "[playback] Failed to extract file name from URL: bare-name.mp3"));
    // Uncut, the parts would make 400 + 1 + 1000 = 1401 characters.
    const std::string longName = Phone::resourceFileName(std::string(400, '7'), std::string(1000, 'a'));
    EXPECT_LE(longName.size(), 201u);
}

}  // namespace PhoneResourcesTest
