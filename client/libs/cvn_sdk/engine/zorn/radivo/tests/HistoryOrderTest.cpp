/*
 * Checks where a call history puts its entries: newest first, equal times behind those already
 * listed, and the matching index in the notifications. The tests call an SPC::AHistory directly,
 * with no client behind it, and CheckedHistory overrides its callbacks to compare the index with
 * the linked list at that moment and to log a text line. Call tests drive it through run(), which
 * turns a short script into method calls, or through a long random sequence. The expected log also
 * proves silence: an operation that must change nothing has no line, so an extra one fails the
 * comparison.
 */
#include "cvn_radivo/SPC/History.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace spc_history_order_test {

SPP::HistoryItem call(uint64_t id, uint64_t mtime, bool isNew = true) {
    SPP::HistoryItem r;
    r.id = id;
    r.mtime = mtime;
    r.isNew = isNew;
    return r;
}

template <class Entry>
std::vector<const Entry*> entries(const SPC::EntryList<Entry>& list) {
    // Follows the next links from the front, so the result shows the links themselves and can be
    // held against the list's own size(). A null first gives an empty vector.
    std::vector<const Entry*> out;
    for (const Entry* e = list.first; e; e = static_cast<const Entry*>(e->next)) out.push_back(e);
    return out;
}

// Every notification as "<what> <id> <index>"; each one also checks that the index is where the entry stands and,
// for an added call, that it went after every call at least as recent and before every older one.
class CheckedHistory : public SPC::AHistory {
public:
    CheckedHistory() : AHistory(nullptr) {}
    void onItemAdded(SPC::AHistoryItem* item, unsigned index, bool) override {
        const auto list = entries(calls());
        for (size_t i = 0; i < list.size(); ++i) {
            // Equal times are allowed before the new entry but not after it. With 1@300 and 2@200
            // listed, 3@300 must get index 1: entry 0 passes as 300 >= 300, entry 2 as 200 < 300.
            // The new entry itself, at i == index, is left to at().
            if (i < index) {
                EXPECT_GE(list[i]->record.mtime, item->record.mtime) << "before the new " << item->record.id;
            }
            if (i > index) {
                EXPECT_LT(list[i]->record.mtime, item->record.mtime) << "after the new " << item->record.id;
            }
        }
        at(item, index);
        log("call+", item->record.id, index);
    }
    void onItemChanged(SPC::AHistoryItem* item, unsigned index) override {
        at(item, index);
        log("call~", item->record.id, index);
    }
    void onItemRemoved(SPC::AHistoryItem* item, unsigned index) override {
        // Already unlinked: the index is where it stood, so the entry now there is its old successor.
        EXPECT_EQ(item->prev, nullptr);
        EXPECT_EQ(item->next, nullptr);
        // size() no longer counts the removed entry, so the index may equal it: taking the last of
        // three gives index 2 with two left.
        EXPECT_LE(index, calls().size());
        log("call-", item->record.id, index);
    }
    void onVoiceMailAdded(SPC::AVoiceMail* item, unsigned index, bool) override {
        // vector::at throws on an index past the end, so a wrong index fails the test instead of
        // reading beyond the list.
        EXPECT_EQ(entries(voiceMails()).at(index), item);
        log("vm+", item->record.id, index);
    }
    void onVoiceMailChanged(SPC::AVoiceMail* item, unsigned index) override {
        EXPECT_EQ(entries(voiceMails()).at(index), item);
        log("vm~", item->record.id, index);
    }
    void onVoiceMailRemoved(SPC::AVoiceMail* item, unsigned index) override { log("vm-", item->record.id, index); }
    void onRecordingAdded(SPC::ARecording* item, unsigned index, bool) override {
        EXPECT_EQ(entries(recordings()).at(index), item);
        log("rec+", item->record.id, index);
    }
    void onRecordingRemoved(SPC::ARecording* item, unsigned index) override { log("rec-", item->record.id, index); }

    void at(const SPC::AHistoryItem* item, unsigned index) {
        EXPECT_EQ(entries(calls()).at(index), item) << "index " << index << " of " << item->record.id;
    }
    // A template because calls have numeric ids while voice mails and recordings have strings.
    template <class Id>
    void log(const char* what, const Id& id, unsigned index) {
        std::ostringstream line;
        line << what << " " << id << " " << index;
        lines.push_back(line.str());
    }
    std::vector<std::string> lines;
};

std::string callOrder(const CheckedHistory& h) {
    std::string out;
    for (const SPC::AHistoryItem* e : entries(h.calls()))
        out += (out.empty() ? "" : " ") + std::to_string(e->record.id) + "@" + std::to_string(e->record.mtime);
    return out;
}

// Runs "+id@mtime" (new), "o id@mtime" (old), "-id" (removed), "m id" (marked old), "c mtime" (cleared up to).
void run(CheckedHistory& h, const std::string& script) {
    std::istringstream in(script);
    std::string op;
    // The operation is read up to the next blank, so a script needs "+ 1@300" with a space;
    // "+1@300" would be taken as one unknown operation.
    while (in >> op) {
        // 64 bits wide, so that a script can give the largest time, 18446744073709551615.
        uint64_t a = 0, b = 0;
        char sep = 0;
        if (op == "+" || op == "o") {
            in >> a >> sep >> b;
            h.addItem(call(a, b, op == "+"));
        } else if (op == "-") {
            in >> a;
            h.delItem(a);
        } else if (op == "m") {
            in >> a;
            h.markOldItem(a);
        } else if (op == "c") {
            in >> a;
            h.clearItems(a);
        } else {
            // FAIL returns from run() only; the calling test goes on to its comparisons, with the
            // rest of the script not run.
            FAIL() << "bad op " << op;
        }
    }
}

TEST(SpcHistoryOrder, CallsMergeInTimeOrderFromEitherEnd) {
    struct Case {
        const char* name;
        const char* script;
        const char* order;
        std::vector<std::string> events;
    };
    // Events missing from a case matter as much as those listed. In the removal case the second "-
    // 2" and the second "m 2" add no line, and 2@50 comes back at index 2, behind 3@100. In the
    // clear case "c 200" takes 2@200 and then 3@100, both reported at index 1 because the first
    // removal moves the next entry up.
    const Case cases[] = {
        {"newest first appends",
         "+ 1@300 + 2@200 + 3@100",
         "1@300 2@200 3@100",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2"}},
        {"oldest first prepends",
         "+ 1@100 + 2@200 + 3@300",
         "3@300 2@200 1@100",
         {"call+ 1 0", "call+ 2 0", "call+ 3 0"}},
        {"into the middle", "+ 1@300 + 2@100 + 3@200", "1@300 3@200 2@100", {"call+ 1 0", "call+ 2 1", "call+ 3 1"}},
        {"equal time goes after, at the front",
         "+ 1@300 + 2@200 + 3@300",
         "1@300 3@300 2@200",
         {"call+ 1 0", "call+ 2 1", "call+ 3 1"}},
        {"equal time goes after, at the back",
         "+ 1@300 + 2@200 + 3@200",
         "1@300 2@200 3@200",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2"}},
        {"equal time goes after a run of equals",
         "+ 1@9 + 2@5 + 3@5 + 4@5 + 5@1 + 6@5",
         "1@9 2@5 3@5 4@5 6@5 5@1",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2", "call+ 4 3", "call+ 5 4", "call+ 6 4"}},
        {"zero and the largest time",
         "+ 1@0 + 2@18446744073709551615 + 3@0",
         "2@18446744073709551615 1@0 3@0",
         {"call+ 1 0", "call+ 2 0", "call+ 3 2"}},
        // A known id only takes the new flag, wherever it stands; its time and place stay.
        {"known id at the back changes in place",
         "+ 1@300 + 2@200 + 3@100 o 3@999 + 1@1",
         "1@300 2@200 3@100",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2", "call~ 3 2"}},
        {"known id in the middle",
         "+ 1@500 + 2@400 + 3@300 + 4@200 + 5@100 o 3@300 o 3@300",
         "1@500 2@400 3@300 4@200 5@100",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2", "call+ 4 3", "call+ 5 4", "call~ 3 2"}},
        {"removal and re-adding the same id",
         "+ 1@300 + 2@200 + 3@100 - 2 - 2 + 2@50 m 2 m 2 - 3",
         "1@300 2@50",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2", "call- 2 1", "call+ 2 2", "call~ 2 2", "call- 3 1"}},
        {"a clear forgets the ids it removed",
         "+ 1@300 + 2@200 + 3@100 c 200 + 2@250 + 3@50 - 9",
         "1@300 2@250 3@50",
         {"call+ 1 0", "call+ 2 1", "call+ 3 2", "call- 2 1", "call- 3 1", "call+ 2 1", "call+ 3 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new history for each case, since ids and log lines left from the last one would change
        // the result.
        CheckedHistory h;
        run(h, c.script);
        EXPECT_EQ(callOrder(h), c.order);
        EXPECT_EQ(h.lines, c.events);
        EXPECT_EQ(h.calls().size(), entries(h.calls()).size());
    }
}

// A long mixed run with many equal times: every notification checks its own index and place (see CheckedHistory),
// and the list must stay in time order with each id once.
TEST(SpcHistoryOrder, LongMixedRunKeepsOrderIndicesAndIds) {
    CheckedHistory h;
    // The fixed seed gives the same series of numbers on each run, so a failing step can be
    // reached again.
    std::mt19937 rng(20261220);
    std::vector<uint64_t> known;
    for (int step = 0; step < 4000; ++step) {
        const unsigned what = rng() % 10;
        // The first step must add: with known empty, the other branches would take a remainder by
        // zero.
        if (what < 6 || known.empty()) {
            const uint64_t id = 1 + rng() % 600;
            // 600 ids and only 40 different times over thousands of steps make both repeated ids
            // and equal times common.
            h.addItem(call(id, rng() % 40, rng() % 2 == 0));
            // Ids stay in known after their removal, so later steps also delete or mark ids that
            // are no longer listed.
            known.push_back(id);
        } else if (what < 8) {
            h.delItem(known[rng() % known.size()]);
        } else if (what < 9) {
            h.markOldItem(known[rng() % known.size()]);
        } else if (step % 50 == 0) {
            // Clears reach times 0 to 7 out of 0 to 39, and on at most 80 of the 4000 steps, so
            // the list is thinned but not emptied.
            h.clearItems(rng() % 8);
        }
        // Stops at the first bad step; otherwise one misplaced entry would bring failures from the
        // steps after it too.
        if (::testing::Test::HasFailure()) FAIL() << "at step " << step;
    }
    const auto list = entries(h.calls());
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_GT(list.size(), 100u);
    EXPECT_EQ(h.calls().size(), list.size());
    std::set<uint64_t> ids;
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_TRUE(ids.insert(list[i]->record.id).second) << list[i]->record.id;
        if (i > 0) {
            EXPECT_GE(list[i - 1]->record.mtime, list[i]->record.mtime);
        }
    }
}

TEST(SpcHistoryOrder, VoiceMailsAndRecordingsMergeFromEitherEnd) {
    CheckedHistory h;
    auto vm = [](const std::string& id, uint32_t time, const std::string& transcript) {
        SPP::VoiceMail r;
        r.id = id;
        r.callTime = time;
        r.isNew = true;
        r.transcriptStatus = transcript;
        return r;
    };
    auto rec = [](const std::string& id, uint32_t time) {
        SPP::Recording r;
        r.id = id;
        r.startTime = time;
        return r;
    };
    h.addVoiceMail(vm("a", 10, "none"));
    h.addVoiceMail(vm("b", 20, "none"));
    h.addVoiceMail(vm("c", 5, "none"));
    h.addVoiceMail(vm("d", 20, "none"));
    h.addVoiceMail(vm("c", 5, "done"));
    h.addVoiceMail(vm("c", 5, "done"));
    h.delVoiceMail("a");
    h.addRecording(rec("r1", 1));
    h.addRecording(rec("r2", 2));
    // A known recording id is ignored, even with another time: no line is expected for this call,
    // and r1 is still at index 1 when it is deleted.
    h.addRecording(rec("r1", 9));
    h.addRecording(rec("r0", 0));
    h.delRecording("r1");
    h.addRecording(rec("r1", 1));
    // d@20 goes behind b@20, at index 1, which moves c to 3. Only the first "done" changes c, so
    // the repeat adds no line. The list is then b, d, a, c, and a leaves from index 2.
    EXPECT_EQ(h.lines, (std::vector<std::string>{"vm+ a 0", "vm+ b 0", "vm+ c 2", "vm+ d 1", "vm~ c 3", "vm- a 2",
                                                 "rec+ r1 0", "rec+ r2 0", "rec+ r0 2", "rec- r1 1", "rec+ r1 1"}));
    EXPECT_EQ(h.voiceMails().size(), 3u);
    EXPECT_EQ(h.recordings().size(), 3u);
}

}  // namespace spc_history_order_test
