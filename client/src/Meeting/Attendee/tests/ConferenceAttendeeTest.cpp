/*
 * Checks what one attendee may do to another, which avatar and names an attendee shows, and which
 * commands its actions send. The session talks to a fake conference server, while a recording fake
 * stands behind both the screen share and the video stage. Permission tests build attendees
 * straight from a record and compare the whole permission set as one line of text, so an extra
 * entry fails as surely as a missing one. Action tests go through the server and wait for the
 * result to come back. The stage is set for the whole process, so the fixture installs it after
 * the base set-up and clears it before the base tear-down.
 */
#include "Meeting/Attendee/ConferenceAttendee.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeeStage.h"
#include "RemoteFile/IRemoteFileContainer.h"
#include "WebAPI/Data/WebData.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

using Meeting::Attendee::ConferenceAttendee;
using Meeting::Attendee::Permissions;
using rz::types::SessionId;
using Record = rz::meeting::MeetingAttendeeData;

// The screen share and the video stage as a test sets them.
class FakeStage final : public Meeting::Attendee::IPresenterControl, public Meeting::Attendee::IPresenterLock {
public:
    int getPresentingMode() const override { return mode; }
    bool isPresenting() const override { return mode != 0; }
    SessionId getDirector() const override { return director; }
    SessionId getPresenter(int room) const override {
        const auto it = presenters.find(room);
        // A room without an entry gives a default SessionId. That is how the host test gets a room
        // without a presenter: it fills room 2 only, so room 3 ends here.
        return it == presenters.end() ? SessionId() : it->second;
    }
    void promotePresenter(SessionId id, bool control) override {
        // The suffix appears only when control is asked for, so a plain "promote 700" also proves
        // that the flag was false.
        calls.push_back("promote " + std::to_string(id.value()) + (control ? " control" : ""));
    }
    void cancelPromotePresenter() override { calls.push_back("cancel"); }
    void stopPresenting() override { calls.push_back("stop"); }
    void stopRemotePresenting() override { calls.push_back("stopRemote"); }
    void showSi2s() override { calls.push_back("si2s"); }
    void promoteControl(SessionId id) override { calls.push_back("allow " + std::to_string(id.value())); }
    void requestControl(SessionId id) override { calls.push_back("request " + std::to_string(id.value())); }
    void stopControl(SessionId id) override { calls.push_back("stopControl " + std::to_string(id.value())); }
    bool isPresenterLocked(SessionId) const override { return false; }
    void toggleLock(SessionId id) override { calls.push_back("lock " + std::to_string(id.value())); }
    bool viewModeSupportsPresenterLock() const override { return true; }

    // No test here changes this, so all the permissions below are worked out while nobody is
    // presenting.
    int mode = 0;
    SessionId director;
    std::map<int, SessionId> presenters;
    // Both interfaces write to this one list, so it also shows the order of calls across them.
    std::vector<std::string> calls;
};

// The set fields of a record, in its order, and the presenter entry as "mp:context/rooms".
std::string describe(const Permissions& p) {
    std::string out;
    const auto add = [&](bool on, const char* name) {
        // The space goes before each name but the first, so no permissions at all give an empty
        // string, which the tests compare with "".
        if (on) out += std::string(out.empty() ? "" : " ") + name;
    };
    add(p.chat, "chat");
    add(p.drop, "drop");
    add(p.mute, "mute");
    add(p.hold, "hold");
    add(p.lock, "lock");
    add(p.request_control, "request_control");
    add(p.allow_control, "allow_control");
    add(p.stop_control, "stop_control");
    add(p.pick_question, "pick_question");
    add(p.remove_question, "remove_question");
    add(p.set_extra_role, "set_extra_role");
    add(p.set_custom_name, "set_custom_name");
    add(p.set_subconference, "set_subconference");
    add(p.lobby_admit_deny, "lobby_admit_deny");
    // The slash is written even when the rooms part is empty, hence expected texts such as
    // "mp:switch_presenter/". The joined string is a temporary that lives until add has copied it.
    if (p.make_presenter)
        add(true, ("mp:" + p.make_presenter->context + "/" + p.make_presenter->context_rooms).c_str());
    return out;
}

class ConferenceAttendeeTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        // The base goes first because the next lines write through its conference.
        RealSessionTest::SetUp();
        conference->subscription = std::make_shared<web::Subscription>();
        conference->subscription->products = {"screen_sharing", "video"};
        conference->subscription->audio_attrs.chat = "on";
        Meeting::Attendee::AttendeeStage s;
        // Both callbacks hand out the same fake under different interfaces. They capture the
        // fixture itself, so they must not stay installed once the test is over.
        s.screenSharing = [this] { return std::shared_ptr<Meeting::Attendee::IPresenterControl>(stage); };
        s.video = [this] { return std::shared_ptr<Meeting::Attendee::IPresenterLock>(stage); };
        Meeting::Attendee::setAttendeeStage(std::move(s));
    }
    void TearDown() override {
        // An empty stage replaces the callbacks while the fixture they point to still exists.
        Meeting::Attendee::setAttendeeStage({});
        RealSessionTest::TearDown();
    }

    std::shared_ptr<ConferenceAttendee> joinAs(bool host) {
        // A failed join gives null, so callers assert the result before using it.
        if (!join(host)) return nullptr;
        // The manager is kept in the fixture, because tests go on to look up attendees in it after
        // this returns.
        manager = startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
        return manager->getSelf();
    }

    // A live participant on a computer line in the main room, changed by `edit`.
    static std::shared_ptr<ConferenceAttendee> other(const std::function<void(Record&)>& edit = {}) {
        Record r;
        r.alive = true;
        r.sessionId = SessionId(500);
        r.role = rz::types::CallRole::Speaker;
        r.extraRole = rz::types::CallRole::Speaker;
        r.origin = rz::types::CallOrigin::Private;
        r.mediaFlags = rz::types::MEDIA_AUDIO;
        r.primaryIdentifier = "Pat";
        // The edit runs last, so it overrides the defaults above. An empty function, as the {}
        // rows in the tables give, leaves them as they are.
        if (edit) edit(r);
        // The attendee is made from the record alone and is added neither to the manager nor to
        // the server, so a case needs no waiting.
        return std::make_shared<ConferenceAttendee>(r);
    }

    std::shared_ptr<FakeStage> stage = std::make_shared<FakeStage>();
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
};

TEST_F(ConferenceAttendeeTest, WhatAHostMayDo) {
    const auto self = joinAs(true);
    ASSERT_TRUE(self);
    ASSERT_EQ(self->getRole(), rz::types::CallRole::Moderator);
    // Room 2 now has a presenter and room 3 has none, which separates the two room cases at the
    // end of the table.
    stage->presenters[2] = SessionId(600);

    struct Case {
        const char* what;
        std::function<void(Record&)> edit;
        // Being proposed is set on the attendee after it is made and not through the record, so it
        // needs its own column.
        bool proposed;
        const char* expected;
    };
    using rz::types::CallOrigin;
    // Read each row against "participant": muting themselves or being on hold removes only "mute",
    // and being another host removes only "set_extra_role". In room 2 the stage finds 600 and the
    // rooms part is "switch_presenter"; in room 3 it finds nobody and the part is
    // "assign_presenter".
    const Case cases[] = {
        {"waiting in the lobby", [](Record& r) { r.inLobby = true; }, false, "lobby_admit_deny"},
        {"participant", {}, false, "chat drop mute hold request_control set_extra_role mp:switch_presenter/"},
        {"muted by themselves", [](Record& r) { r.selfMute = rz::types::MutePolicy::Strict; }, false,
         "chat drop hold request_control set_extra_role mp:switch_presenter/"},
        {"on hold", [](Record& r) { r.hold = true; }, false,
         "chat drop hold request_control set_extra_role mp:switch_presenter/"},
        {"unbundled telephone caller", [](Record& r) { r.origin = CallOrigin::Other; }, false,
         "drop mute hold set_extra_role set_custom_name"},
        {"bundled telephone caller",
         [](Record& r) {
             r.origin = CallOrigin::Other;
             // Differs from the row before in this flag only, and loses just "set_custom_name".
             r.bundling = true;
         },
         false, "drop mute hold set_extra_role"},
        {"recording broadcaster", [](Record& r) { r.broadcasterType = rz::types::BroadcasterType::Recording; }, false,
         "drop mute"},
        {"presenter in another room",
         [](Record& r) {
             r.room = 3;
             // Adds the presenter bit and keeps the audio bit, so the row still describes an
             // attendee with audio. The expected text then has no "mp:" entry.
             r.mediaFlags |= rz::types::MEDIA_SCREEN_SHARING_PRESENTER;
         },
         false, "chat drop hold set_extra_role"},
        {"proposed in another room", [](Record& r) { r.room = 3; }, true, "chat drop hold set_extra_role mp:cancel/"},
        {"in a room with a presenter", [](Record& r) { r.room = 2; }, false,
         "chat drop hold set_extra_role mp:switch_presenter/switch_presenter"},
        {"in a room without one", [](Record& r) { r.room = 3; }, false,
         "chat drop hold set_extra_role mp:switch_presenter/assign_presenter"},
        {"another host", [](Record& r) { r.extraRole = rz::types::CallRole::Moderator; }, false,
         "chat drop mute hold request_control mp:switch_presenter/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto target = other(c.edit);
        target->setProposed(c.proposed);
        // A mismatch does not end the loop; the trace above names the row that failed.
        EXPECT_EQ(describe(target->getPermissions(self)), c.expected);
    }
    // The own row: no action on oneself but the own mute and presenting.
    EXPECT_EQ(describe(self->getPermissions(self)), "mute mp:switch_presenter/");
    // Without the local attendee, the screen share or the video stage nothing is offered, not even drop or hold.
    EXPECT_EQ(describe(other()->getPermissions(nullptr)), "");
    // True means that the part is present, so each row takes away exactly one of the two.
    struct Missing {
        const char* what;
        bool screenSharing;
        bool video;
    };
    for (const Missing m : {Missing{"no screen share", false, true}, Missing{"no video stage", true, false}}) {
        SCOPED_TRACE(m.what);
        Meeting::Attendee::AttendeeStage s;
        // The absent part is a callback that returns null, not an unset callback. The lambdas
        // below copy these pointers, because the stage outlives this pass of the loop.
        const auto control = m.screenSharing ? std::shared_ptr<Meeting::Attendee::IPresenterControl>(stage) : nullptr;
        const auto lock = m.video ? std::shared_ptr<Meeting::Attendee::IPresenterLock>(stage) : nullptr;
        s.screenSharing = [control] { return control; };
        s.video = [lock] { return lock; };
        Meeting::Attendee::setAttendeeStage(std::move(s));
        // With the full stage the same two attendees had permissions, so the empty texts come from
        // the absent part alone.
        EXPECT_EQ(describe(other()->getPermissions(self)), "");
        EXPECT_EQ(describe(self->getPermissions(self)), "");
    }
}

TEST_F(ConferenceAttendeeTest, WhatAParticipantMayDo) {
    const auto self = joinAs(false);
    ASSERT_TRUE(self);
    // Guards the premise: under a moderator's role the empty texts below would be the wrong
    // expectation.
    ASSERT_NE(self->getRole(), rz::types::CallRole::Moderator);

    // For a participant every other attendee's microphone is strict; their own only under a strict mute.
    EXPECT_EQ(describe(other()->getPermissions(self)), "");
    // The same lobby record gives a host "lobby_admit_deny".
    EXPECT_EQ(describe(other([](Record& r) { r.inLobby = true; })->getPermissions(self)), "");
    EXPECT_EQ(describe(self->getPermissions(self)), "mute");
    // A copy of the own record in which only the strict mute differs, so the loss of "mute" can
    // come from nothing else. The attendee in the session stays unchanged.
    Record strict(*self);
    strict.strictMute = true;
    EXPECT_EQ(describe(std::make_shared<ConferenceAttendee>(strict)->getPermissions(self)), "");
}

TEST_F(ConferenceAttendeeTest, NamesAvatarsAndActions) {
    const auto self = joinAs(true);
    ASSERT_TRUE(self);
    server.addAttendee({700, "Tel", "Speaker", "audio", "5550700", false, "Other"});
    // The attendee reaches the manager through the session, so the lookup gives null until the
    // loop has handled the server's message.
    ASSERT_TRUE(pumpUntil([&] { return manager->getConferenceAttendee(SessionId(700)) != nullptr; }));
    const auto caller = manager->getConferenceAttendee(SessionId(700));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(caller->getId(), (Meeting::Attendee::ID{Meeting::Attendee::ItemType::Conference, 700}));
    EXPECT_EQ(caller->getSessionId(), SessionId(700));

    struct AvatarCase {
        const char* what;
        std::function<void(Record&)> edit;
        const char* path;
    };
    // A telephone origin or bundling is each enough for the telephone picture: the bundled row
    // keeps its private origin.
    const AvatarCase avatars[] = {
        {"no audio", [](Record& r) { r.mediaFlags = 0; }, "avatar:default"},
        {"computer audio", {}, "avatar:headset"},
        {"telephone", [](Record& r) { r.origin = rz::types::CallOrigin::Other; }, "avatar:pstn"},
        {"joined with a telephone", [](Record& r) { r.bundling = true; }, "avatar:pstn"},
        // No avatar downloads in this program: the account's picture is missing, the stock one stands in.
        {"with an account", [](Record& r) { r.subscriptionId = 42; }, "avatar:headset"},
    };
    for (const auto& c : avatars) {
        SCOPED_TRACE(c.what);
        const auto avatar = other(c.edit)->getUserAvatar();
        ASSERT_TRUE(avatar);
        EXPECT_EQ(avatar->path, c.path);
    }
    // The record still carries the identifier "Pat", yet both getters answer with the fixed name.
    const auto broadcaster = other([](Record& r) { r.broadcasterType = rz::types::BroadcasterType::Video; });
    EXPECT_EQ(broadcaster->getDisplayName(), "Broadcaster");
    EXPECT_EQ(broadcaster->getPrimaryIdentifier(), "Broadcaster");

    // Requests reach the conference as the caller's commands.
    caller->actionSetCustomName("Front desk");
    // The name is expected to change through the conference's answer, so the test waits for it.
    ASSERT_TRUE(pumpUntil([&] { return caller->getPrimaryIdentifier() == "Front desk"; }));
    caller->actionSetSubconference(4);
    ASSERT_TRUE(pumpUntil([&] { return caller->conferenceRoom() == 4; }));
    // Asking for the room the caller is already in takes them out of it: 4, then 4 again, ends at
    // -1. The wait in between proves that room 4 was reached first.
    caller->actionSetSubconference(4);
    ASSERT_TRUE(pumpUntil([&] { return caller->conferenceRoom() == -1; }));
    caller->actionMakePresenter();
    // The same action now withdraws the proposal, so the second call records "cancel" in place of
    // another "promote 700". On the own attendee it records "si2s".
    caller->setProposed(true);
    caller->actionMakePresenter();
    self->actionMakePresenter();
    EXPECT_EQ(stage->calls, (std::vector<std::string>{"promote 700", "cancel", "si2s"}));
}

}  // namespace

// Whether the client sent the command with these arguments (after its sequence number).
bool sentCommand(const cvn::testing::FakeConferenceServer& server, const std::string& keyword,
                 const std::string& arguments) {
    // The leading space ties the match to the start of an argument: a search for id 7 does not
    // accept a line with 17.
    const std::string tail = " " + arguments;
    // The length test must come before the compare, since the unsigned subtraction would wrap on a
    // line shorter than the tail. Whatever stands between keyword and tail, such as the sequence
    // number, is ignored.
    for (const auto& line : server.clientLines())
        if (line.rfind(keyword + " ", 0) == 0 && line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

// The settings window renames the local user and gives it a calling number through this lookup.
TEST_F(ConferenceAttendeeTest, TheOwnAttendeeCarriesARenameToTheBridge) {
    EXPECT_FALSE(Meeting::Attendee::getOwnConferenceAttendee(*conference)) << "no manager before the session";
    ASSERT_TRUE(joinAs(false));
    const uint32_t selfId = cvn::testing::FakeConferenceServer::Options().firstConnectionId;
    // One past the own id, so a manager exists but holds no such attendee. The right id is put
    // back before the lookup that must succeed.
    conference->clientId = SessionId(selfId + 1);
    EXPECT_FALSE(Meeting::Attendee::getOwnConferenceAttendee(*conference)) << "no record of that id";
    conference->clientId = SessionId(selfId);
    const auto own = Meeting::Attendee::getOwnConferenceAttendee(*conference);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->getSessionId(), SessionId(selfId));

    const std::string id = std::to_string(selfId);
    own->actionSetCustomName("Ann Renamed");
    // The name travels in double quotes inside single quotes, whereas the calling number below has
    // double quotes only.
    ASSERT_TRUE(pumpUntil([&] { return sentCommand(server, "SET-CUSTOMNAME", id + " '\"Ann Renamed\"'"); }));
    // Sending the command is not enough: the manager's own record must take the new name as well.
    ASSERT_TRUE(pumpUntil([&] { return manager->getSelf()->getPrimaryIdentifier() == "Ann Renamed"; }));
    own->actionSetCallingNumber("ann@example.com");
    EXPECT_TRUE(pumpUntil([&] { return sentCommand(server, "SET-CALLINGNUMBER", id + " \"ann@example.com\""); }))
        << testing::PrintToString(server.clientLines());
}
