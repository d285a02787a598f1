// Arbitrary meeting SDK notifications (ends and terminations, roles, rooms, attributes, PINs, lobby modes, time
// limits, attendees joining and leaving, screen sharing), delivered through the application's adaptors on the main
// loop as the SDK delivers them, into a conference that the meeting controller hosted; mixed with the pages' calls,
// stop requests, answers to the leave box and the passing of time on the loop's clock. The target is its own
// composition root: the meeting session is a small in-process one that keeps what the SDK would keep and raises no
// notification of its own. Nothing may crash, hang or leak; every input starts from a clean process.
#include "Account/IAccount.h"
#include "Application/App.h"
#include "I18n/II18nController.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/Conference.h"
#include "Meeting/Conference/ConferenceAttendees.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/MeetingController.h"
#include "SignedInAccount.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient_testing/NullMeetingSession.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The session as the application sees it: started and closed by the start and leave tasks, answering the
// conference's queries from what was set on it. Its notifications come from the input only.
class FuzzSession final : public cvn::testing::NullMeetingSession {
public:
    // The session turns active without a word to the application; whether and when a started
    // notification follows is up to the input.
    bool start(const rz::MeetingSessionParameters&) override {
        active = true;
        return true;
    }
    // Reports success but leaves the session active. It becomes inactive only where an end is
    // delivered, so the application can meet a session that it has closed and that still says it
    // runs.
    bool close() override { return true; }
    bool stopConference() override { return true; }
    bool isActive() const override { return active; }
    rz::types::SessionId getClientId() const override { return rz::types::SessionId(clientId); }
    uint32_t getConferenceId() const override { return 4242; }
    uint64_t getConferenceNumber() const override { return 5550100; }
    std::string getGUID() const override { return "fuzz-guid"; }
    void muteGroup(rz::types::MutePolicy policy, rz::types::CallRole role) override {
        // The entry is made on first use, so muting a role keeps whatever hold was set on it
        // before, and the other way round.
        groups[role].mutePolicy = policy;
    }
    void holdGroup(bool hold, rz::types::CallRole role) override { groups[role].groupHold = hold; }
    rz::GroupState getGroupState(rz::types::CallRole role) const override {
        // Looked up with find, since this is a const query and must not add an entry: a role
        // nobody muted or held gets a default state.
        const auto found = groups.find(role);
        return found == groups.end() ? rz::GroupState{} : found->second;
    }
    void setQAMode(bool on) override { qa = on; }
    bool isQAMode() const override { return qa; }
    void setConferenceAttribute(const rz::meeting::Attribute& attribute) override {
        attributes[attribute.type()] = attribute;
    }
    rz::meeting::Attribute getConferenceAttribute(rz::types::ConferenceAttributeType type) const override {
        // An attribute that was never set comes back as a default one, which the caller has to
        // tell apart from a stored value.
        const auto found = attributes.find(type);
        return found == attributes.end() ? rz::meeting::Attribute() : found->second;
    }

    bool active = false;
    // Lies within the 0 to 9 that sessionId favours, so joins, leaves and role changes often
    // concern the local user.
    uint32_t clientId = 7;
    bool qa = false;
    std::map<rz::types::CallRole, rz::GroupState> groups;
    std::map<rz::types::ConferenceAttributeType, rz::meeting::Attribute> attributes;
};

class FuzzMeetingClient final : public rz::meeting::MeetingClient {
public:
    bool init(const Parameters&) override { return true; }
    // Assigns and returns the new value, so the result is true; stop negates its assignment to
    // report success in the same way.
    bool start() override { return started = true; }
    bool stop() override { return !(started = false); }
    bool release() override { return true; }
    bool isStarted() const override { return started; }
    boost::shared_ptr<rz::meeting::MeetingConfiguration> configuration() override { return {}; }
    boost::shared_ptr<rz::meeting::MeetingSession> getSession() override { return session; }
    rz::IOServiceProvider* getIOServiceProvider() override { return nullptr; }
    rz::IDelegatesGetter* getDelegatesProvider() override { return nullptr; }

    bool started = false;
    // One session serves the whole input. A meeting that replaces another finds the groups,
    // attributes and Q&A flag that the earlier one left in it.
    boost::shared_ptr<FuzzSession> session = boost::make_shared<FuzzSession>();
};

// What one input runs against; made at its start and gone at its end.
struct World {
    std::shared_ptr<cvn::testing::SignedInAccount> account;
    std::shared_ptr<Meeting::MeetingController> controller;
    boost::shared_ptr<FuzzMeetingClient> client;
    // The leave box and the confirmation box the input has not answered yet.
    std::function<void(const std::string&)> leaveAnswer, confirmAnswer;
    int viewMode = 1;
    // Host requests made by the steps, limited to four together for the direct ones and those that
    // come through the confirmation. The request that opens the input is not counted, so one input
    // makes at most five.
    int hosts = 0;
};

// Points at the World on the target's stack and is null outside its life. The callbacks and
// accessors below test it first, as they are reachable without a World.
World* g_world = nullptr;

// A plan a host can start a meeting with at once: a dial-in number, a PIN and no password to ask for.
std::shared_ptr<web::Subscription> hostPlan() {
    auto plan = std::make_shared<web::Subscription>();
    web::Number number;
    number.dial_in_number = "15550100";
    number.in_country_format = number.dial_in_number;
    number.international_format = number.dial_in_number;
    plan->toll_numbers.push_back(number);
    plan->subscriber_pin = "9876";
    plan->access_code = "123456";
    plan->meeting_url = "https://meet.corvana.example/fuzz";
    return plan;
}

Meeting::ConferenceServices conferenceServices() {
    Meeting::ConferenceServices s;
    s.leave.attendees = [] { return Meeting::Attendee::getAttendeeManager(); };
    s.leave.showBox = [](const Meeting::LeaveBox&, std::function<void(const std::string&)> answer) {
        // Only the latest box is kept: a second one replaces the first, whose answer then never
        // comes.
        if (g_world) g_world->leaveAnswer = std::move(answer);
    };
    return s;
}

// The controller's reach as the program's composition gives it, over the conference's own attendee model.
Meeting::MeetingController::Environment controllerEnvironment() {
    Meeting::MeetingController::Environment e;
    // Read through g_world on each call, so the controller gets the account of the current input
    // and null once that input is over.
    e.account = []() -> std::shared_ptr<Controllers::IAccount> { return g_world ? g_world->account : nullptr; };
    e.createConference = [](Meeting::IMeetingControl* control, bool host,
                            const Meeting::ConferenceStartInput& input) -> std::shared_ptr<Meeting::IMeeting> {
        // The real conference is built here, so the notifications run through the application's
        // own code, with only the session and the services around it replaced.
        return std::make_shared<Meeting::Conference>(control, host, input, conferenceServices());
    };
    e.confirmWithTitle = [](const std::string&, const std::string&, std::function<void(const std::string&)> answer) {
        if (g_world) g_world->confirmAnswer = std::move(answer);
    };
    // The mode is asked for again each time, so a change made by a step shows at the controller's
    // next question without any notification.
    e.videoViewMode = [] { return g_world ? g_world->viewMode : 1; };
    e.sendDTMF = [](const std::string&) {};
    // The session border controller is known: the start asks no equipment service.
    e.signallingOverride = [] { return std::string("wss://127.0.0.1:1/ws"); };
    Meeting::readAttendeesFromConference(e);
    return e;
}

// Delivers what was posted and beats the scheduler; a few rounds, as the loop would between two notifications.
void pump(cvn::mainloop::TestMainLoop& loop) {
    for (int i = 0; i < 3; ++i) {
        loop.runPending();
        async::heartbit();
    }
    // A beat may post further work, and this last run delivers what the third beat left. Work that
    // needs more rounds stays queued until the next pump.
    loop.runPending();
}

const char* const kAttributeNames[] = {
    rz::meeting::ATTRIBUTE_NAME_SHOW_ATTENDEES,   rz::meeting::ATTRIBUTE_NAME_CHAT_ENABLED,
    rz::meeting::ATTRIBUTE_NAME_CONFERENCE_LOBBY, rz::meeting::ATTRIBUTE_VIDEO_POLICY,
    rz::meeting::ATTRIBUTE_MUTE_POLICY,           rz::meeting::ATTRIBUTE_CHAT_POLICY,
    rz::meeting::ATTRIBUTE_SUBCONFERENCE_ROOMS,   rz::meeting::ATTRIBUTE_CONFERENCE_STOP_WAIT,
};
const char* const kWords[] = {"all",    "host", "on", "off", "text",  "wait",    "leave", "end",
                              "cancel", "yes",  "no", "qa",  "muted", "lecture", ""};
const int kTimes[] = {600, 601, 0, -1, 3600, 1, 120};

std::string word(FuzzedDataProvider& in) {
    // Half the draws are free text and half come from the table. The table reaches the branches
    // that compare with a known word, which random bytes would seldom hit; the free text covers
    // the rest.
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(24);
    return kWords[in.ConsumeIntegralInRange<size_t>(0, std::size(kWords) - 1)];
}

std::string attributeName(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(24);
    return kAttributeNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kAttributeNames) - 1)];
}

int timeValue(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int>();
    return kTimes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTimes) - 1)];
}

rz::types::CallRole role(FuzzedDataProvider& in) {
    static const rz::types::CallRole roles[] = {rz::types::CallRole::Moderator, rz::types::CallRole::Speaker,
                                                rz::types::CallRole::Listener};
    // The cast can give a role outside the three known ones, as a value received from elsewhere
    // could, so a switch over roles has to cope with an unknown value.
    if (in.ConsumeBool()) return static_cast<rz::types::CallRole>(in.ConsumeIntegral<int32_t>());
    return roles[in.ConsumeIntegralInRange<size_t>(0, 2)];
}

rz::types::SessionId sessionId(FuzzedDataProvider& in) {
    // Mostly a few small ids, the local user's (7) among them, so that joins, leaves and role changes meet.
    return rz::types::SessionId(in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 9)
                                                 : in.ConsumeIntegral<uint32_t>());
}

std::optional<bool> optionalFlag(FuzzedDataProvider& in) {
    // All three cases count for the toggles: no value at all, an explicit on and an explicit off.
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return std::nullopt;
        case 1:
            return true;
        default:
            return false;
    }
}

Meeting::MeetingStartRequest startRequest(FuzzedDataProvider& in) {
    Meeting::MeetingStartRequest r;
    // One statement per flag fixes the order in which the flags use up the input, so a saved input
    // keeps its meaning.
    r.replaceCurrent = in.ConsumeBool();
    r.skipLobby = in.ConsumeBool();
    r.startVideo = in.ConsumeBool();
    r.welcomePrompt = in.ConsumeBool();
    return r;
}

// One step of the input: a notification through the adaptors, a call of the pages, a stop, an answer, or time.
void step(FuzzedDataProvider& in, World& w, cvn::mainloop::TestMainLoop& loop) {
    Meeting::MeetingEvents& ev = Meeting::getMeetingEvents();
    FuzzSession& session = *w.client->session;
    Meeting::MeetingController& controller = *w.controller;
    // 34 has no label of its own and falls to the default at the end, the clean-up notification. A
    // new step needs the upper bound raised with it, or it is never drawn.
    switch (in.ConsumeIntegralInRange<int>(0, 39)) {
        case 0:
            ev.session.sessionStarted();
            break;
        case 36: {
            // The attendee model's patches, for an attendee the model may have been asked for.
            const auto id = sessionId(in);
            if (auto* conference = controller.getConference()) {
                if (const auto manager = conference->getAttendeeManager()) manager->getConferenceAttendee(id);
            }
            // The range goes one below zero and up to 3, so the patches also carry a negative
            // policy.
            const auto policy = [&] { return static_cast<rz::types::MutePolicy>(in.ConsumeIntegralInRange(-1, 3)); };
            switch (in.ConsumeIntegralInRange(0, 8)) {
                case 0:
                    ev.bundledAttendee.onAttendeeMuteStateChanged(id, policy(), policy(), policy(), in.ConsumeBool());
                    break;
                case 1:
                    ev.bundledAttendee.onAttendeeHoldStateChanged(id, in.ConsumeBool(), in.ConsumeBool(),
                                                                  in.ConsumeBool());
                    break;
                case 2:
                    ev.bundledAttendee.onAttendeeQARequestChanged(id, in.ConsumeBool());
                    break;
                case 3:
                    ev.bundledAttendee.onAttendeeSubConferenceEnter(id, in.ConsumeIntegral<int>());
                    break;
                case 4:
                    ev.bundledAttendee.onAttendeeSubConferenceLeave(id, in.ConsumeIntegral<int>());
                    break;
                case 5:
                    ev.bundledAttendee.onAttendeeReactionChanged(
                        id, static_cast<rz::types::ReactionType>(in.ConsumeIntegral<int32_t>()));
                    break;
                case 6:
                    ev.bundledAttendee.onAttendeeLobbyAdmit(id);
                    break;
                case 7:
                    ev.bundledAttendee.onAttendeeLobbyReject(id);
                    break;
                default:
                    ev.bundledAttendee.onAttendeeTagsChanged(id, in.ConsumeIntegral<uint32_t>());
                    break;
            }
            break;
        }
        case 37: {
            // Conference timers: the first parameter names a room, or does not.
            std::vector<std::string> parameters(in.ConsumeIntegralInRange<size_t>(0, 2));
            for (auto& p : parameters)
                p = in.ConsumeBool() ? std::to_string(in.ConsumeIntegralInRange(-2, 12)) : word(in);
            // Timer ids stay within 0 to 4, the range that the next case draws from as well, so
            // that running or deleting a timer often meets one that was set, and setting one may
            // repeat an id in use.
            ev.session.sessionSetTimer(in.ConsumeIntegralInRange<unsigned long long>(0, 4),
                                       in.ConsumeIntegral<unsigned>(), word(in), parameters);
            break;
        }
        case 38: {
            // Nothing ties the id to a timer that exists: one may be run or deleted before it is
            // set, or deleted twice.
            const auto timer = in.ConsumeIntegralInRange<unsigned long long>(0, 4);
            in.ConsumeBool() ? ev.session.sessionExecTimer(timer) : ev.session.sessionDeleteTimer(timer);
            break;
        }
        case 39:
            // The rooms model and the lobby as the panels make them; its clock moves on.
            if (auto* conference = controller.getConference()) {
                conference->getRooms();
                conference->getConferenceLobby();
            }
            loop.advance(std::chrono::milliseconds(in.ConsumeIntegralInRange(0, 2000)));
            break;
        case 35:
            ev.session.sessionStartInitiated();
            break;
        case 1:
            ev.session.sessionJoined();
            break;
        case 2:
            ev.session.sessionStartFailed(in.ConsumeIntegral<int>());
            break;
        case 3:
            // Cleared before the notification, so a handler that asks the session while it deals
            // with the end already finds it inactive.
            session.active = false;
            ev.session.sessionEnded(in.ConsumeIntegral<int32_t>());
            break;
        case 4: {
            session.active = false;
            // Read ahead of the text, because the order in which two arguments of one call are
            // evaluated is open and both draw on the input.
            const auto callId = in.ConsumeIntegral<int32_t>();
            ev.session.sessionTerminatedWithReason(callId, word(in));
            break;
        }
        case 5:
            ev.session.sessionRoleChanged(role(in));
            break;
        case 6:
            ev.session.sessionSubconferenceEnter(in.ConsumeIntegral<int>());
            break;
        case 7:
            ev.session.sessionSubconferenceLeave();
            break;
        case 8: {
            // As the SDK does: the session has the new value when it tells of it.
            const std::string name = attributeName(in);
            const auto attribute = rz::meeting::Attribute::create(name, word(in));
            // Only an attribute that could be made is stored, yet the notification goes out either
            // way, so the handlers also receive an empty one.
            if (attribute) session.attributes[attribute.type()] = attribute;
            ev.session.sessionAttributeChanged(attribute);
            break;
        }
        case 9: {
            // Unlike the case before, the type and value are arbitrary and the session is not
            // updated: the notification may say one thing and getConferenceAttribute another.
            const auto type = static_cast<rz::types::ConferenceAttributeType>(in.ConsumeIntegral<uint16_t>());
            const auto value = in.ConsumeIntegral<uint32_t>();
            ev.session.sessionAttributeChanged(rz::meeting::Attribute(type, value, word(in)));
            break;
        }
        case 10:
            ev.session.sessionAttributeSetFailed(in.ConsumeIntegral<unsigned>());
            break;
        case 11:
            ev.session.sessionPin(in.ConsumeRandomLengthString(16));
            break;
        case 12: {
            // Up to eight rooms with any numbers, repeats and negatives included. The rooms model
            // has to sift them, since checkState accepts only 1 to 9 among the opened rooms.
            std::vector<int> rooms(in.ConsumeIntegralInRange<size_t>(0, 8));
            for (auto& room : rooms) room = in.ConsumeIntegral<int>();
            ev.session.sessionSubConferenceRoomsChanged(rooms);
            break;
        }
        case 13:
            ev.session.sessionLobbyMode(static_cast<rz::types::LobbyMode>(in.ConsumeIntegralInRange<int32_t>(-1, 5)));
            break;
        case 14:
            ev.session.sessionRecordingStarted(in.ConsumeIntegral<unsigned>());
            break;
        case 15: {
            // The first value is read on its own so that the duration takes its bytes before the
            // second argument does.
            const int duration = timeValue(in);
            ev.session.sessionTimeLimit(duration, timeValue(in));
            break;
        }
        case 16: {
            // The chain may be empty, and its ids are not tied to attendees who have joined.
            std::vector<unsigned> chain(in.ConsumeIntegralInRange<size_t>(0, 4));
            for (auto& id : chain) id = in.ConsumeIntegral<unsigned>();
            ev.video.videoPresentersChainUpdated2(static_cast<vz::ViE::ViewLayout>(in.ConsumeIntegralInRange(0, 1)),
                                                  chain, in.ConsumeIntegral<unsigned long>());
            break;
        }
        case 17:
            ev.screenSharing.screenSharingStreamStarted(sessionId(in));
            break;
        case 18:
            ev.screenSharing.screenSharingStreamStopped(sessionId(in));
            break;
        case 19:
            ev.screenSharing.screenSharingRemotePainterReady(in.ConsumeIntegral<unsigned>());
            break;
        case 20: {
            const auto id = sessionId(in);
            // The same id goes to both adaptors, since each feeds its own listeners. No record is
            // kept of who is present, so one id may join twice.
            ev.attendee.onAttendeeJoined(id);
            ev.bundledAttendee.onAttendeeJoined(id);
            break;
        }
        case 21: {
            const auto id = sessionId(in);
            // An attendee may leave who never joined, and the local user's own id may be drawn as
            // well.
            ev.attendee.onAttendeeLeft(id);
            ev.bundledAttendee.onAttendeeLeft(id);
            break;
        }
        case 22: {
            const auto id = sessionId(in);
            ev.bundledAttendee.onAttendeeRoleChanged(id, role(in));
            break;
        }
        case 23: {
            // These fixed jumps complement the steps of at most two seconds in case 39: a wait of
            // a minute or more can run out in one go here.
            static const std::chrono::milliseconds steps[] = {std::chrono::milliseconds(120), std::chrono::seconds(1),
                                                              std::chrono::seconds(6), std::chrono::seconds(121)};
            loop.advance(steps[in.ConsumeIntegralInRange<size_t>(0, std::size(steps) - 1)]);
            break;
        }
        case 24:
            controller.toggleAttendeeList(optionalFlag(in));
            break;
        case 25:
            controller.toggleAttendeeChat(optionalFlag(in));
            break;
        case 26:
            switch (in.ConsumeIntegralInRange<int>(0, 5)) {
                case 0:
                    controller.toggleAttendeeChatsOff();
                    break;
                case 1:
                    controller.toggleBroadcasterControl(optionalFlag(in));
                    break;
                case 2:
                    controller.closeEndMeetingNotification();
                    break;
                case 3:
                    (void)controller.getCurrentTime();
                    break;
                case 4:
                    controller.sendInMeetingDTMF(in.ConsumeRandomLengthString(8));
                    break;
                default:
                    // Changes only what the controller is told when it asks for the view mode, in
                    // the middle of a meeting too.
                    w.viewMode = in.ConsumeIntegralInRange<int>(1, 3);
                    break;
            }
            break;
        case 27: {
            Meeting::StopMeeting request;
            request.kind = in.ConsumeIntegralInRange<int32_t>(0, 9);
            // The mask keeps the low nine bits, so the flags lie between 0 and 511: 0xFFFF becomes
            // 0x1FF and 0x0200 becomes 0.
            request.flags = in.ConsumeIntegral<uint16_t>() & 0x1FF;
            request.target = in.ConsumeRandomLengthString(12);
            controller.stop(request);
            break;
        }
        case 28:
            if (auto answer = std::move(w.leaveAnswer)) {
                // A moved-from std::function may hold anything, so the slot is emptied explicitly.
                // This comes before the call because the answer may open a new box, whose callback
                // would otherwise be wiped out.
                w.leaveAnswer = nullptr;
                answer(word(in));
            }
            break;
        case 29:
            if (auto answer = std::move(w.confirmAnswer)) {
                // Emptied before the call for the same reason as the leave box's slot: the answer
                // can lead to another confirmation.
                w.confirmAnswer = nullptr;
                answer(word(in));
            }
            break;
        case 30: {
            // Fetched anew in each step and not kept, since any step may end or replace the
            // meeting; without a conference the step does nothing.
            auto* conference = controller.getConference();
            if (conference == nullptr) break;
            switch (in.ConsumeIntegralInRange<int>(0, 8)) {
                case 0:
                    conference->setMuteMode(word(in));
                    break;
                case 1: {
                    // Read before the call, so that the name uses the input ahead of the value.
                    const std::string name = attributeName(in);
                    conference->setAttribute(name, word(in));
                    break;
                }
                case 2:
                    conference->toggleHold();
                    break;
                case 3:
                    conference->toggleQA();
                    break;
                case 4:
                    conference->toggleLock();
                    break;
                case 5:
                    conference->qaTalkNext();
                    break;
                case 6:
                    (void)conference->getMuteState();
                    (void)conference->getDuration();
                    (void)conference->getMediaFlags();
                    break;
                case 7:
                    (void)conference->getAttribute(
                        static_cast<rz::types::ConferenceAttributeType>(in.ConsumeIntegral<uint16_t>()));
                    break;
                default:
                    conference->reactWithEmoji(static_cast<rz::types::ReactionType>(in.ConsumeIntegralInRange(0, 9)));
                    break;
            }
            break;
        }
        case 31:
            // Another host request, possibly replacing the running meeting; a few per input.
            if (w.hosts < 4) {
                // Counted before the call, so the limit holds even if the request comes to
                // nothing.
                ++w.hosts;
                controller.hostConference(w.account->subscription, startRequest(in));
            }
            break;
        case 32:
            controller.confirmAndEnterConference(
                [&w](std::optional<Meeting::MeetingStartRequest> request) {
                    // The limit is tested here and not when the step is chosen, since the
                    // confirmation may be answered much later. If three requests are used up when
                    // the box opens and case 31 then makes the fourth, a late yes starts nothing.
                    if (w.hosts < 4) {
                        ++w.hosts;
                        w.controller->hostConference(w.account->subscription, request);
                    }
                },
                startRequest(in));
            break;
        case 33:
            // Signed out.
            w.account->logInChanged(false);
            break;
        default:
            ev.session.sessionCleanUpRequired();
            break;
    }
}

// What the pages see must hang together whatever the session said.
void checkState(Meeting::MeetingController& controller) {
    // Runs after each step has been pumped, so it sees the state once posted work is delivered and
    // not halfway through a notification.
    const auto& s = *controller.getState();
    // The rooms model holds only rooms of its table.
    if (auto* conference = controller.getConference()) {
        // A conference may have no rooms model, in which case there is nothing to check.
        if (const auto rooms = conference->getRooms()) {
            for (int room : rooms->getOpenedRooms())
                if (room < 1 || room > 9) std::abort();
            // The user's own room has to be known whenever the model exists, even after a
            // notification that named a room outside the table.
            if (!rooms->getMyRoom()) std::abort();
        }
    }
    // Without a positive total time there is no clock to show, and -1 is the agreed sign for that:
    // with a total of 0, a current time of 0 already aborts.
    if (s.totalTime <= 0 && controller.getCurrentTime() != -1) std::abort();
    // These panels and the room timer belong to a running meeting, so whatever ends the meeting
    // has to take them down in the same go.
    if (!s.inMeeting && (s.attendeeListShownViewer || s.attendeeListShownCompact || s.roomTimerShown)) std::abort();
}

}  // namespace

// The target is its own composition root: these are the process's accessors.
namespace WebAPI {
// No service is provided, so a web request cannot be sent from this target.
Service* getService() { return nullptr; }
// The signed-in account doubles as the credentials, so a sign-out in a step is visible here as
// well.
std::shared_ptr<ICredentials> getCredentials() { return Controllers::getAccount(); }
}  // namespace WebAPI

namespace Controllers {
std::shared_ptr<IAccount> getAccount() { return g_world ? g_world->account : nullptr; }
// Null here, as are the UI host and the translations below, so the code under test runs without
// them.
AnalyticsController* getAnalytics() { return nullptr; }
std::shared_ptr<UIHost> getUIHost() { return nullptr; }
}  // namespace Controllers

namespace I18n {
std::shared_ptr<II18nController> getI18nController() { return nullptr; }
}  // namespace I18n

namespace Meeting {
// The same controller that the steps drive, so code that finds it through this accessor and the
// target act on one state.
std::shared_ptr<IMeetingController> getMeetingController() { return g_world ? g_world->controller : nullptr; }
}  // namespace Meeting

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Declared outside the inner block, so the loop outlives the World and is still there for
    // anything that is posted while its members are destroyed.
    cvn::mainloop::TestMainLoop loop;
    {
        World w;
        // Set before the controller is made, because its environment finds the account through
        // this pointer.
        g_world = &w;
        w.account = std::make_shared<cvn::testing::SignedInAccount>();
        w.account->subscription = hostPlan();
        w.client = boost::make_shared<FuzzMeetingClient>();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        // Captures a share of the client and not the World, so the holder keeps the client alive
        // until setSdk replaces this function at the end.
        sdk.getMeetingClient = [client = w.client] { return client; };
        RURevodore::instance().setSdk(sdk);
        // Comes after setSdk, which supplies the functions it works with, and before the
        // controller is made.
        RURevodore::instance().init(nullptr);
        w.controller = std::make_shared<Meeting::MeetingController>(controllerEnvironment());
        w.controller->initialize();

        // The home screen's host request; the session joins at once unless the input's first bit says it
        // decides that itself. The second answers a leave box still open at the end.
        const bool joinAtOnce = in.ConsumeBool();
        // Drawn now although it is used last: by then the steps may have used up the input, and
        // the answer would be the same each time.
        const bool lateCancel = in.ConsumeBool();
        w.controller->hostConference(w.account->subscription, startRequest(in));
        // Lets the tasks that the request has queued run before the session reports anything.
        pump(loop);
        if (joinAtOnce) {
            Meeting::getMeetingEvents().session.sessionStartInitiated();
            Meeting::getMeetingEvents().session.sessionStarted();
            Meeting::getMeetingEvents().session.sessionJoined();
            // Joining takes several beats of the scheduler. Twenty pumps of three beats allow up
            // to 60 of them, and the loop stops as soon as the state says the meeting is on.
            for (int i = 0; i < 20 && !w.controller->getState()->inMeeting; ++i) pump(loop);
            // After a regular start this is a requirement: a host request with a complete plan
            // that does not end up in the meeting aborts.
            if (w.controller->getMeetingState() != Meeting::InMeeting) std::abort();
        }

        // At most 200 steps, so that a long input ends in bounded time.
        for (int steps = 0; steps < 200 && in.remaining_bytes() > 0; ++steps) {
            step(in, w, loop);
            pump(loop);
            checkState(*w.controller);
        }

        // The session ends under whatever is left; any end wait runs out.
        w.client->session->active = false;
        Meeting::getMeetingEvents().session.sessionEnded(0);
        pump(loop);
        // The clock moves only when told to, so a wait before the end would never run out by
        // itself.
        loop.advance(std::chrono::seconds(2));
        pump(loop);
        checkState(*w.controller);
        // The meeting has ended for the controller, even with a leave box still open; its late answer changes
        // nothing.
        if (w.controller->getState()->inMeeting) std::abort();
        if (auto answer = std::move(w.leaveAnswer)) {
            w.leaveAnswer = nullptr;
            // Both answers are tried over the inputs: a cancel must not bring the ended meeting
            // back, and a leave must not end it twice.
            answer(lateCancel ? "cancel" : "leave");
            pump(loop);
            if (w.controller->getState()->inMeeting) std::abort();
        }

        // Back to a clean process: the boxes' answers, the scheduler's jobs, the controller, the SDK holder.
        w.leaveAnswer = nullptr;
        w.confirmAnswer = nullptr;
        // Cleared on both sides of runPending: the first call drops the jobs still queued, and the
        // second those that the delivered work has added since.
        async::force_clear();
        loop.runPending();
        async::force_clear();
        // The controller is cleaned up while the account, the SDK holder and g_world are still in
        // place, because its clean-up may reach for them through the accessors.
        w.controller->cleanup();
        w.controller.reset();
        // The controller's end may itself post work or start jobs. They are run or dropped here,
        // so that none is left for the next input in this process.
        loop.runPending();
        async::force_clear();
        RURevodore::instance().destroy();
        // Replaces the functions only after destroy, and with them releases the share of the
        // client that getMeetingClient held.
        RURevodore::instance().setSdk({});
        // Last, and still inside the block: the World is destroyed at the closing brace, and from
        // here on the accessors give null instead of a pointer to a dead object.
        g_world = nullptr;
    }
    return 0;
}
