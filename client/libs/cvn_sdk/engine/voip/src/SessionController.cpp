/*
 * Keeps track of who is in a call and a conference from text notices, and ranks recent speakers.
 * Each notice reaches onRTMessage(), which changes one of two participant tables under the mutex,
 * collects reports, and hands them to the media dispatcher once the mutex is free. Notices about
 * the own session also feed checkState(), which weighs the announced media against the local media
 * and tells the client when broadcasting starts or stops. Readers on other threads get copies of
 * the tables, with ranks added and bundled entries merged. Reports are dropped, and the lists of
 * participants stay empty, until the end of joining has been announced.
 */
#include "cvn_voip/SessionController.h"

#include "Numbers.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/RTFilter.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace vz {

namespace {

using Participant = SessionController::Participant;
using Participants = SessionController::Participants;
using MediaType = VoIPClient::MediaType;

// Ids above this are the conference's own streams, never participants.
constexpr uint32_t kMaxParticipantId = 268435454;

constexpr size_t kHistorySize = 80;
constexpr size_t kMaxTopSpeakers = 25;
// This one is in microseconds, the unit of the clock, while the window below is in milliseconds;
// top() converts before it compares.
constexpr int64_t kTopSpeakersHoldUs = 2'000'000;
constexpr int64_t kTopSpeakersWindowMs = 2000;

int64_t wallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Does not check position. Callers must first make sure the line is long enough, which
// neededTokens() does for participantsEvent().
uint32_t readU32(const std::vector<std::string>& tokens, size_t position) {
    return detail::parseDecimal<uint32_t>(tokens[position]);
}

SessionController::Role roleFrom(const std::string& word) {
    if (word == "Moderator") return SessionController::RL_Moderator;
    if (word == "Speaker") return SessionController::RL_Speaker;
    if (word == "Listener") return SessionController::RL_Listener;
    if (Log::enabled(Log::FLT)) LOGS(Log::FLT, "Unknown RT role: " + word);
    // An unknown word is logged and gives the role Listener, so one odd word does not lose the
    // whole participant.
    return SessionController::RL_Listener;
}

SessionController::MuteState muteFrom(const std::string& word) {
    if (word == "False") return SessionController::MS_False;
    if (word == "Strict") return SessionController::MS_Strict;
    if (word == "Relaxed") return SessionController::MS_Relaxed;
    if (Log::enabled(Log::FLT)) LOGS(Log::FLT, "Unknown RT mute state: " + word);
    // As with roles, an unknown word is logged and then read as not muted.
    return SessionController::MS_False;
}

std::map<MediaType, bool> mediasFrom(const std::string& list) {
    std::map<MediaType, bool> medias;
    // The bool is the mark that checkState() later compares with the local media mode. emplace
    // keeps the first mark should a type come twice.
    for (const auto& [type, mark] : RTParser::parseMedias(list)) medias.emplace(static_cast<MediaType>(type), mark);
    return medias;
}

// The fewest tokens a line needs for the positions its handling reads; shorter lines are ignored.
size_t neededTokens(const std::string& keyword) {
    // The count is the highest position read plus one: a join reads up to tokens[8], so it needs
    // 9. The optional lobby flag at 21 is checked where it is read.
    if (keyword == "NOTIFY-JOIN") return 9;
    if (keyword == "NOTIFY-MUTE") return 6;
    if (keyword == "NOTIFY-SUBCONFERENCE-ENTER") return 4;
    if (keyword == "NOTIFY-SET_MEDIA" || keyword == "NOTIFY-ASSOCIATE" || keyword == "NOTIFY-SET_ROLE") return 3;
    if (keyword == "NOTIFY-DROP" || keyword == "NOTIFY-SUBCONFERENCE-LEAVE" || keyword == "NOTIFY-LOBBY-ADMIT")
        return 2;
    // Zero marks a keyword that participantsEvent() leaves alone, such as NOTIFY-BROADCAST-REJECT,
    // which ownSessionMedia() handles with a length check of its own.
    return 0;
}

// Recent active-speaker levels and the speakers that stood out among them, most recent first.
class ASHistory {
public:
    struct Entry {
        uint32_t id = 0;
        int32_t level = 0;
        std::optional<int64_t> time;
    };

    void push(const std::map<uint32_t, int32_t>& levels, int64_t now) {
        for (const auto& [id, level] : levels) {
            if (id > kMaxParticipantId) continue;
            samples[writeIndex] = Entry{id, level, now};
            writeIndex = (writeIndex + 1) % kHistorySize;
        }
        updateTopSpeakers(now);
    }

    // Takes a participant who left out of the ranking and blanks the samples, so that the id
    // cannot be ranked again from old levels.
    void pop(uint32_t id) {
        const auto it = std::find(topSpeakers.begin(), topSpeakers.end(), id);
        if (it != topSpeakers.end()) topSpeakers.erase(it);
        for (Entry& entry : samples) {
            if (entry.id == id) entry = Entry{};
        }
    }

    void updateTopSpeakers(int64_t now) {
        // A change of the leading speaker is accepted at most once in two seconds, which keeps the
        // order from flickering. Both push() and a reader of participants() get here, so the list
        // can also move on without new levels.
        if (lastUpdate && now - *lastUpdate < kTopSpeakersHoldUs) return;
        const std::vector<uint32_t> ranked = top(kTopSpeakersWindowMs, now);
        // lastUpdate stays untouched when nobody stands out, so the next call looks again at once
        // and does not wait out the hold.
        if (ranked.empty()) return;
        lastUpdate = now;
        // Only the strongest speaker moves to the front, and the others keep their order: with the
        // list 4, 7, 9 and 9 leading, it becomes 9, 4, 7. The old place is erased first, so an id
        // is never listed twice.
        const uint32_t first = ranked.front();
        const auto it = std::find(topSpeakers.begin(), topSpeakers.end(), first);
        if (it != topSpeakers.end()) topSpeakers.erase(it);
        topSpeakers.push_front(first);
        while (topSpeakers.size() > kMaxTopSpeakers) topSpeakers.pop_back();
    }

    // Ids whose level varied within the window, the most varied first; a steady level never counts.
    std::vector<uint32_t> top(int64_t windowMs, int64_t now) const {
        std::map<uint32_t, std::vector<int32_t>> levels;
        size_t index = writeIndex;
        for (size_t walked = 0; walked < kHistorySize; ++walked) {
            // writeIndex is the slot to be written next, so the newest sample lies one before it;
            // from slot 0 the walk wraps to 79.
            index = index == 0 ? kHistorySize - 1 : index - 1;
            const Entry& entry = samples[index];
            // Id 0 marks a slot that was never filled or that pop() blanked, and the walk ends
            // there.
            if (entry.id == 0 || !entry.time) break;
            // The division drops the remainder, so a sample 2,000,999 microseconds old still
            // counts and one of 2,001,000 does not. Slots get older along the walk, so it can stop
            // here.
            if ((now - *entry.time) / 1000 > windowMs) break;
            // Zero levels are left out. Otherwise a pause would pull the lowest value to 0 and a
            // steady level would seem to vary.
            if (entry.level > 0) levels[entry.id].push_back(entry.level);
        }
        std::vector<std::pair<int64_t, uint32_t>> scored;
        for (const auto& [id, values] : levels) {
            int64_t sum = 0;
            int32_t lowest = values.front();
            for (int32_t v : values) {
                sum += v;
                lowest = std::min(lowest, v);
            }
            // The score is how far the levels rise above their own minimum in total: 3, 5 and 10
            // give 18 - 3 * 3 = 9, while 7, 7, 7 or a single sample gives 0 and drops out.
            const int64_t score = sum - static_cast<int64_t>(lowest) * static_cast<int64_t>(values.size());
            if (score > 0) scored.emplace_back(score, id);
        }
        // Equal scores keep the order of the map, so the lower id comes first.
        std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<uint32_t> ids;
        for (const auto& [score, id] : scored) ids.push_back(id);
        return ids;
    }

    std::array<Entry, kHistorySize> samples{};
    size_t writeIndex = 0;
    std::list<uint32_t> topSpeakers;
    std::optional<int64_t> lastUpdate;
};

// Holds a copy of the participant, because it is delivered after the mutex is released, when the
// table entry may have changed or gone.
struct Report {
    bool joined;
    Participant participant;
    bool bundleChange;
};

}  // namespace

class SessionControllerImpl : public RTParser {
public:
    struct RTSession {
        uint32_t sessionId = 0;
        std::map<MediaType, bool> medias;
        std::map<MediaType, bool> presenterMedias;
    };

    struct State {
        MediaType type = VoIPClient::MT_ScreenSharing;
        bool broadcasting = false;
        bool presenter = false;
    };

    explicit SessionControllerImpl(VoIPSession* owner) : session(owner) { reset(); }

    void onRTMessage(const std::vector<std::string>& tokens) override;

    void onCallMessage(const std::string& text, bool asArrived) {
        // Set for the whole text: it selects the table its lines go to, and report() checks it
        // again to stay silent for the conference table.
        noticeMode = asArrived;
        try {
            parseRawData(text);
        } catch (const std::exception& e) {
            // An exception that gets this far ends the handling of this text only. Changes made by
            // its earlier lines stay in the tables.
            if (Log::enabled(Log::FLT)) LOGS(Log::FLT, std::string("RT parsing error: ") + e.what());
        }
    }

    void reset();
    void setCallState(VoIPClient::State state);
    void setMedia(MediaType type, VoIPClient::MediaMode mode, VoIPClient::State state);
    void checkState();
    void onActiveSpeakers(const std::map<uint32_t, int32_t>& levels);
    Participants participants(bool all);

    // Owns the controller; outlives it.
    VoIPSession* session;
    SessionController::Clock clock = wallClockUs;
    SessionController::ReportObserver observer;

    // The io context's thread only.
    VoIPClient::State callState = VoIPClient::ST_Idle;
    std::shared_ptr<MediaDispatcher> dispatcher;
    uint32_t ownSessionId = 0;
    std::map<MediaType, std::pair<VoIPClient::MediaMode, VoIPClient::State>> mediaStates;
    // Holds the last state told to the client for each type, which checkState() compares with the
    // new one.
    std::map<MediaType, State> broadcastStates;
    std::shared_ptr<RTSession> rtSession;
    std::set<uint32_t> forbidden;
    bool noticeMode = false;

    // Guarded by mutex: the readers run on the media engines' threads.
    mutable Utils::Mutex mutex;
    ASHistory history GUARDED_BY(mutex);
    Participants callTable GUARDED_BY(mutex);
    Participants conferenceTable GUARDED_BY(mutex);
    // Maps an audio key to the ids in conferenceTable that share it. A key with a single id has no
    // entry.
    std::map<uint32_t, std::vector<uint32_t>> bundles GUARDED_BY(mutex);
    bool joiningEnded GUARDED_BY(mutex) = false;

private:
    // Under mutex; what to report goes to reports.
    void participantsEvent(const std::vector<std::string>& tokens, std::vector<Report>& reports) REQUIRES(mutex);
    void ownSessionMedia(const std::vector<std::string>& tokens);
    void rebuildBundles() REQUIRES(mutex);
    void report(const std::vector<Report>& reports);
    std::shared_ptr<MediaDispatcher> mediaDispatcher();
};

void SessionControllerImpl::reset() {
    ownSessionId = 0;
    callState = VoIPClient::ST_Idle;
    rtSession.reset();
    mediaStates.clear();
    broadcastStates.clear();
    // checkState() walks this map only, so a media type not entered here would never be reported
    // to the client.
    broadcastStates[VoIPClient::MT_ScreenSharing] = State{VoIPClient::MT_ScreenSharing, false, false};
    broadcastStates[VoIPClient::MT_Video] = State{VoIPClient::MT_Video, false, false};
    noticeMode = false;
    Utils::LockGuard guard(mutex);
    history.writeIndex = 0;
    callTable.clear();
    bundles.clear();
    joiningEnded = false;
}

void SessionControllerImpl::onRTMessage(const std::vector<std::string>& tokens) {
    if (tokens.empty()) return;
    std::vector<Report> reports;
    {
        Utils::LockGuard guard(mutex);
        participantsEvent(tokens, reports);
    }
    // Must come after the guard's scope: report() takes the same mutex and then calls out to the
    // observer and the dispatcher.
    report(reports);

    const std::string& keyword = tokens[0];
    if (keyword == "NOTIFY-JOIN" || keyword == "NOTIFY-SET_MEDIA" || keyword == "NOTIFY-BROADCAST-REJECT") {
        ownSessionMedia(tokens);
    } else if (keyword == "NOTIFY-ENDOFJOINING") {
        // Reports from joins before this line were dropped by report(). With joiningEnded set, a
        // single one goes out for the first entry of the call table, or none if that table is
        // empty.
        std::optional<Participant> first;
        {
            Utils::LockGuard guard(mutex);
            joiningEnded = true;
            if (!callTable.empty()) first = callTable.begin()->second;
        }
        if (first) report({Report{true, *first, false}});
    }
}

void SessionControllerImpl::participantsEvent(const std::vector<std::string>& tokens, std::vector<Report>& reports) {
    const std::string& keyword = tokens[0];
    const size_t needed = neededTokens(keyword);
    if (needed == 0 || tokens.size() < needed) return;

    const bool inCallTable = !noticeMode;
    Participants& table = noticeMode ? conferenceTable : callTable;

    if (keyword == "NOTIFY-JOIN" || keyword == "NOTIFY-SET_MEDIA") {
        const uint32_t id = readU32(tokens, 1);
        // A forbidden id is kept out of the call table only; the conference table still shows it.
        if (inCallTable && forbidden.count(id)) return;
        const auto it = table.find(id);
        if (it != table.end()) {
            std::map<MediaType, bool> medias = mediasFrom(tokens[2]);
            // A repeated join of a known id updates its media and nothing else, and the same media
            // again cause no report.
            if (medias == it->second.medias) return;
            it->second.medias = std::move(medias);
            reports.push_back(Report{true, it->second, false});
            return;
        }
        // A media change for an unknown id is ignored, since that line lacks the fields needed to
        // make a participant.
        if (keyword != "NOTIFY-JOIN") return;
        Participant p;
        p.id = id;
        p.medias = mediasFrom(tokens[2]);
        const std::string& origin = tokens[3];
        if (origin == "Private" || origin == "Foreign" || origin == "Private-ASD") {
            p.isPrivate = origin != "Foreign";
            p.privateASD = origin == "Private-ASD";
            p.audioKey = readU32(tokens, 4);
        }
        p.role = roleFrom(tokens[5]);
        p.muteSelf = muteFrom(tokens[6]);
        p.muteModerator = muteFrom(tokens[7]);
        p.muteQA = muteFrom(tokens[8]);
        // The flag is optional: a line of 21 tokens or fewer counts as not in the lobby.
        p.inLobby = tokens.size() > 21 && tokens[21] == "True";
        table[id] = p;
        rebuildBundles();
        reports.push_back(Report{true, p, false});
        return;
    }

    if (keyword == "NOTIFY-DROP") {
        const uint32_t id = readU32(tokens, 1);
        const auto it = table.find(id);
        if (it != table.end()) {
            // Copied before the erase, because the report needs the participant and the iterator
            // is no longer valid afterwards.
            const Participant removed = it->second;
            table.erase(it);
            history.pop(id);
            rebuildBundles();
            reports.push_back(Report{false, removed, false});
        }
        // Done even if the id was not in the table: a drop lifts the ban, and the id may join
        // again.
        forbidden.erase(id);
        return;
    }

    // The remaining lines change a known participant only.
    const uint32_t id = keyword == "NOTIFY-MUTE" ? readU32(tokens, 5) : readU32(tokens, 1);
    const auto it = table.find(id);
    if (it == table.end()) return;
    Participant& p = it->second;

    if (keyword == "NOTIFY-ASSOCIATE") {
        const uint32_t key = readU32(tokens, 2);
        if (key == p.audioKey) return;
        p.audioKey = key;
        rebuildBundles();
        // Gaining an audio key is reported as leaving and losing it as joining, with bundleChange
        // set to tell this from a real join or leave. Going from key 0 to 55 sends joined = false;
        // going back to 0 sends joined = true.
        reports.push_back(Report{key == 0, p, true});
        return;
    }
    if (keyword == "NOTIFY-SUBCONFERENCE-ENTER") {
        p.subConferenceId = detail::parseDecimal<uint64_t>(tokens[3]);
    } else if (keyword == "NOTIFY-SUBCONFERENCE-LEAVE") {
        p.subConferenceId = 0;
    } else if (keyword == "NOTIFY-MUTE") {
        p.muteSelf = muteFrom(tokens[1]);
        p.muteModerator = muteFrom(tokens[2]);
        p.muteQA = muteFrom(tokens[3]);
    } else if (keyword == "NOTIFY-LOBBY-ADMIT") {
        p.inLobby = false;
    } else if (keyword == "NOTIFY-SET_ROLE") {
        p.role = roleFrom(tokens[2]);
    }
    // Unlike media and audio key changes, these are reported even when the new value equals the
    // old one.
    reports.push_back(Report{true, p, false});
}

void SessionControllerImpl::ownSessionMedia(const std::vector<std::string>& tokens) {
    if (tokens.size() < 3) return;
    const uint32_t id = readU32(tokens, 1);
    // Other participants' lines end here, as do those that arrive before the call is active, when
    // there is no rtSession yet.
    if (id != ownSessionId || !rtSession) return;
    const std::map<MediaType, bool> medias = mediasFrom(tokens[2]);
    if (tokens[0] == "NOTIFY-BROADCAST-REJECT") {
        // A reject is what takes a type out of presenterMedias. The announced media stay as they
        // are.
        for (const auto& [type, mark] : medias) rtSession->presenterMedias.erase(type);
    } else {
        rtSession->medias.clear();
        for (const auto& [type, mark] : medias) {
            rtSession->medias[type] = mark;
            // medias is replaced by each line, but a type once marked stays in presenterMedias. If
            // the type is then missing from the next line, checkState() still holds the broadcast
            // state until a reject removes it.
            if (mark) rtSession->presenterMedias.emplace(type, true);
        }
    }
    checkState();
}

void SessionControllerImpl::rebuildBundles() {
    // Built anew from the whole conference table, so a join, a drop or a key change needs no
    // special handling here. Ids 5 and 9 with key 77 form a bundle; when 9 leaves, 5 alone does
    // not.
    bundles.clear();
    for (const auto& [id, p] : conferenceTable) {
        if (p.audioKey != 0) bundles[p.audioKey].push_back(id);
    }
    for (auto it = bundles.begin(); it != bundles.end();) {
        // erase returns the next iterator, so the loop must not advance a second time after it.
        it = it->second.size() < 2 ? bundles.erase(it) : std::next(it);
    }
}

std::shared_ptr<MediaDispatcher> SessionControllerImpl::mediaDispatcher() {
    // Looked up on first need and then kept; a null result is not final and is asked for again
    // next time. shared_from_this() needs a session already held by a shared_ptr, so this cannot
    // run while the session is being constructed.
    if (!dispatcher) dispatcher = OLCManager::instance()->mediaDispatcherBySession(session->shared_from_this());
    return dispatcher;
}

void SessionControllerImpl::report(const std::vector<Report>& reports) {
    if (reports.empty()) return;
    {
        Utils::LockGuard guard(mutex);
        // Read under the lock, which is released before the calls below so that they may ask for
        // participants() without blocking on it.
        if (!joiningEnded) return;
    }
    if (noticeMode) return;
    const std::shared_ptr<MediaDispatcher> target = mediaDispatcher();
    for (const Report& r : reports) {
        if (observer) observer(r.joined, r.participant, r.bundleChange);
        // The observer has been told by now, so it sees each report even when there is no
        // dispatcher.
        if (!target) continue;
        if (r.joined) {
            target->onParticipantJoined(r.participant, r.bundleChange);
        } else {
            target->onParticipantLeft(r.participant, r.bundleChange);
        }
    }
}

void SessionControllerImpl::setCallState(VoIPClient::State state) {
    if (state == callState) return;
    callState = state;
    if (state == VoIPClient::ST_Terminated) {
        // reset() also puts callState back to Idle, so the Terminated stored above does not last
        // and the next call can go to Active.
        reset();
    } else if (state == VoIPClient::ST_Active) {
        if (VoIPClient* client = session->client()) ownSessionId = client->sessionID();
        // A return to Active within the same call keeps the existing object and with it the media
        // announced so far.
        if (!rtSession) {
            rtSession = std::make_shared<RTSession>();
            rtSession->sessionId = ownSessionId;
        }
    }
}

// Only stores the local side; before the call is active checkState() returns at once, and the
// stored value is used by a later check.
void SessionControllerImpl::setMedia(MediaType type, VoIPClient::MediaMode mode, VoIPClient::State state) {
    if (state == VoIPClient::ST_Terminated) {
        mediaStates.erase(type);
    } else {
        mediaStates[type] = {mode, state};
    }
    checkState();
}

void SessionControllerImpl::checkState() {
    if (!session || !rtSession) return;
    for (auto& [type, current] : broadcastStates) {
        const auto own = mediaStates.find(type);
        const bool ownActive = own != mediaStates.end() && own->second.second != VoIPClient::ST_Terminated;
        const auto announced = rtSession->medias.find(type);
        State next = current;
        // With local media running and the type announced, both sides must agree. Send-receive
        // with a marked type means this client presents; another mode with an unmarked type means
        // someone else does. In a mixed case, such as a local switch not yet announced, the last
        // state stays.
        if (ownActive && announced != rtSession->medias.end()) {
            const bool sendReceive = own->second.first == VoIPClient::MM_SendReceive;
            if (sendReceive && announced->second) {
                next.broadcasting = next.presenter = true;
            } else if (!sendReceive && !announced->second) {
                next.broadcasting = true;
                next.presenter = false;
            }
        } else if (!ownActive && announced == rtSession->medias.end() && !rtSession->presenterMedias.count(type)) {
            next.broadcasting = next.presenter = false;
        }
        if (next.broadcasting == current.broadcasting && next.presenter == current.presenter) continue;
        // Stored before the client is called, so a callback that leads back here finds no
        // difference and does not report the same change again.
        current = next;
        if (VoIPClient* client = session->client())
            client->onBroadcastStateChanged(type, current.broadcasting, current.presenter);
    }
}

void SessionControllerImpl::onActiveSpeakers(const std::map<uint32_t, int32_t>& levels) {
    const int64_t now = clock();
    Utils::LockGuard guard(mutex);
    history.push(levels, now);
    for (const auto& [id, level] : levels) {
        if (id > kMaxParticipantId) continue;
        const auto it = callTable.find(id);
        if (it == callTable.end()) continue;
        // Levels add up over the call and are not averaged. The call table is updated, while the
        // bundles come from the conference table, so a member may be missing here and is skipped.
        it->second.speechLevel += level;
        if (it->second.audioKey == 0) continue;
        const auto bundle = bundles.find(it->second.audioKey);
        if (bundle == bundles.end()) continue;
        for (uint32_t member : bundle->second) {
            if (member == id) continue;
            const auto other = callTable.find(member);
            // Members of a bundle share one total. With 5 and 9 bundled and 5 at 10, a level of 4
            // sets both to 14; if 9 follows in the same update with 3, both end at 17.
            if (other != callTable.end()) other->second.speechLevel = it->second.speechLevel;
        }
    }
}

Participants SessionControllerImpl::participants(bool all) {
    Participants copy;
    std::map<uint32_t, std::vector<uint32_t>> bundlesCopy;
    std::list<uint32_t> top;
    {
        Utils::LockGuard guard(mutex);
        // Until joining has ended the answer is empty, so a caller never sees a half-filled list.
        if (!joiningEnded) return Participants();
        // Everything needed is copied in one locked step, so table, bundles and speakers belong
        // together, and the work below runs without holding up the notices.
        copy = all ? conferenceTable : callTable;
        bundlesCopy = bundles;
        if (!all) {
            history.updateTopSpeakers(clock());
            top = history.topSpeakers;
        }
    }
    if (!all) {
        // The most recent speaker gets the highest rank. Ids not in the copy use none up: of three
        // speakers with the second missing, the others get 3 and 2.
        uint32_t rank = static_cast<uint32_t>(top.size());
        for (uint32_t id : top) {
            const auto it = copy.find(id);
            if (it == copy.end()) continue;
            it->second.speakerRank = rank;
            --rank;
            const auto bundle = it->second.audioKey ? bundlesCopy.find(it->second.audioKey) : bundlesCopy.end();
            if (bundle == bundlesCopy.end()) continue;
            for (uint32_t member : bundle->second) {
                const auto other = copy.find(member);
                if (member != id && other != copy.end()) other->second.speakerRank = rank;
            }
        }
    }
    for (const auto& [key, members] : bundlesCopy) {
        for (uint32_t member : members) {
            const auto it = copy.find(member);
            // Entries in a bundle that are not private are dropped from the result, while those
            // outside a bundle stay. This comes after the ranking, because a speaker erased
            // earlier would be skipped there and pass nothing on to its bundle.
            if (it != copy.end() && !it->second.isPrivate) copy.erase(it);
        }
    }
    return copy;
}

SessionController::SessionController(VoIPSession* session) : m_impl(std::make_unique<SessionControllerImpl>(session)) {}

SessionController::~SessionController() = default;

SessionController::Participants SessionController::participants() const { return m_impl->participants(false); }

SessionController::Participants SessionController::allParticipants() const { return m_impl->participants(true); }

// Looks in the conference table and does not wait for the end of joining, so it can find an id
// while the lists are still empty. On false, out is left unchanged.
bool SessionController::participant(uint32_t id, Participant& out) const {
    Utils::LockGuard guard(m_impl->mutex);
    const auto it = m_impl->conferenceTable.find(id);
    if (it == m_impl->conferenceTable.end()) return false;
    out = it->second;
    return true;
}

void SessionController::onCallStateChanged(VoIPClient::State state) { m_impl->setCallState(state); }

void SessionController::onCallMediaChanged(VoIPClient::MediaType type, VoIPClient::MediaMode mode,
                                           VoIPClient::State state) {
    m_impl->setMedia(type, mode, state);
}

void SessionController::onActiveSpeakerUpdated(const std::map<uint32_t, int32_t>& levels) {
    m_impl->onActiveSpeakers(levels);
}

void SessionController::onCallMessage(const std::string& text, bool asArrived) {
    m_impl->onCallMessage(text, asArrived);
}

void SessionController::forbidParticipant(uint32_t id) {
    // Blocks later join and media lines for the call table until a drop for this id arrives. An
    // entry already in the table is not removed.
    m_impl->forbidden.insert(id);
    LOGF(Log::EVT, "Session(%u) is added to forbidden", id);
}

// The clock must count in microseconds, as the hold time and the window do. An empty one restores
// the wall clock.
void SessionController::setClockForTesting(Clock clock) { m_impl->clock = clock ? std::move(clock) : wallClockUs; }

void SessionController::setReportObserverForTesting(ReportObserver observer) { m_impl->observer = std::move(observer); }

void SessionController::setTablesForTesting(Participants callTable, Participants conferenceTable) {
    Utils::LockGuard guard(m_impl->mutex);
    m_impl->callTable = std::move(callTable);
    m_impl->conferenceTable = std::move(conferenceTable);
    // Without this flag participants() would return nothing for the tables just set. Bundles are
    // not derived here; the next new join, drop or key change builds them.
    m_impl->joiningEnded = true;
}

}  // namespace vz
