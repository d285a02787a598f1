// Attendee records, identifiers, bundles and the store, on a meeting client that has made its per-call objects.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeeDecorator.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/BundledAttendee.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace rz {
namespace {

using cvn::testing::RecordingDelegates;
using types::AudioKey;
using types::CallOrigin;
using types::CallRole;
using types::MutePolicy;
using types::SessionId;

// Builds a record by value with the Speaker role, no mute policies and the given actual mute flag.
// Tests that need a shared leg wrap the result in make_shared, which copies it.
MeetingAttendee leg(uint32_t id, int32_t key, CallOrigin origin, uint32_t media = 0, const std::string& name = "Ann",
                    const std::string& phone = "", bool muted = false) {
    return MeetingAttendee(SessionId(id), name, CallRole::Speaker, AudioKey(key), origin, media, phone, "", 0, muted,
                           MutePolicy::None, MutePolicy::None, MutePolicy::None, 0);
}

// A settable test clock for the speaker stamps.
struct TestClock {
    TestClock() {
        // The installed function reads this object's time through the captured pointer, so the
        // clock must stay in place while it is installed.
        SpeakerClock::setForTesting([this] { return now; });
    }
    // An empty function takes the hook out again; otherwise later tests would call into a
    // destroyed object.
    ~TestClock() { SpeakerClock::setForTesting({}); }
    void advance(std::chrono::seconds s) { now += s; }
    // Starting at one hour keeps a real stamp distinct from a default SpeakerTime, which the copy
    // test relies on.
    types::SpeakerTime now{std::chrono::hours(1)};
};

TEST(MeetingAttendeeTest, NamesRolesRoomsAndBroadcasters) {
    struct NameCase {
        const char* in;
        const char* stored;
        bool customized;
    };
    // A matching pair of quotes around the name is removed and marks the name as not customized. A
    // mixed pair or a lone quote is kept as part of a customized name, and two quotes with nothing
    // between them leave an empty, not customized name.
    const NameCase names[] = {
        {"\"Bob\"", "Bob", false}, {"'Bob'", "Bob", false}, {"\"Bob'", "\"Bob'", true},
        {"\"", "\"", true},        {"Bob", "Bob", true},    {"\"\"", "", false},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.in);
        MeetingAttendee a = leg(1, 0, CallOrigin::Private, 0, "Old");
        // setName returns the name it replaces, here the one given at construction.
        EXPECT_EQ(a.setName(c.in), "Old");
        EXPECT_EQ(a.getName(), c.stored);
        EXPECT_EQ(a.hasCustomizedName(), c.customized);
    }

    struct RoleCase {
        CallRole role;
        types::CallTags tags;
        CallRole extra;
    };
    // Tags refine the Moderator role in these rows: 6 reads as CoHost, 4 as Panelist, and 0 leaves
    // Moderator. The Speaker row keeps its role although it carries tags.
    const RoleCase roles[] = {{CallRole::Moderator, 6, CallRole::CoHost},
                              {CallRole::Moderator, 4, CallRole::Panelist},
                              {CallRole::Speaker, 2, CallRole::Speaker},
                              {CallRole::Moderator, 0, CallRole::Moderator}};
    for (const RoleCase& c : roles) {
        MeetingAttendee a = leg(1, 0, CallOrigin::Private);
        a.setRole(c.role);
        a.setTags(c.tags);
        EXPECT_EQ(a.getExtraRole(), c.extra) << c.tags;
    }

    MeetingAttendee a = leg(1, 0, CallOrigin::Private);
    // Room -2 matches wherever the leg is, while -1 matches only as long as it is in no
    // sub-conference. After the move to room 3 the leg answers to -2 and 3 but not to -1.
    EXPECT_TRUE(a.isInRoom(-2));
    EXPECT_TRUE(a.isInRoom(-1));
    a.setConferenceRoom(3);
    EXPECT_TRUE(a.isInRoom(-2));
    EXPECT_FALSE(a.isInRoom(-1));
    EXPECT_TRUE(a.isInRoom(3));
    // Both policies stay Strict through the room change below, so the two different answers come
    // from the room alone.
    a.setModerMute(MutePolicy::Strict);
    a.setQAMute(MutePolicy::Strict);
    EXPECT_FALSE(a.hasMuteStrict()) << "nobody is strictly muted in a sub-conference";
    a.setConferenceRoom(-1);
    EXPECT_TRUE(a.hasMuteStrict()) << "without a meeting client either strict policy counts";

    EXPECT_EQ(leg(1, 0, CallOrigin::Private, 0, "PrPlayer").getBroadcasterType(), types::BroadcasterType::None);
    // The broadcaster type needs the PrivateAsd origin as well as the name: the same name with a
    // Private origin gives None above.
    MeetingAttendee player = leg(1, 0, CallOrigin::PrivateAsd, 0, "PrPlayer");
    EXPECT_EQ(player.getBroadcasterType(), types::BroadcasterType::Presentation);
    player.setName("Someone");
    EXPECT_EQ(player.getBroadcasterType(), types::BroadcasterType::Presentation) << "fixed at construction";
    EXPECT_EQ(leg(1, 0, CallOrigin::PrivateAsd, 0, "RecPlayer").getBroadcasterType(),
              types::BroadcasterType::Recording);
    EXPECT_EQ(leg(1, 0, CallOrigin::PrivateAsd, 0, "Movie Broadcaster").getBroadcasterType(),
              types::BroadcasterType::Video);
    // The console is recognised by its phone text together with the PrivateAsd origin, and the
    // name plays no part.
    EXPECT_TRUE(leg(1, 0, CallOrigin::PrivateAsd, 0, "x", "Moderator-Console").isModeratorConsole());
    EXPECT_FALSE(leg(1, 0, CallOrigin::Other, 0, "x", "Moderator-Console").isModeratorConsole());

    struct BundlingCase {
        int32_t key;
        CallOrigin origin;
        bool bundling;
    };
    // A leg has bundling only with a positive key and the Other origin; key 5 alone is not enough
    // for the Private and PrivateAsd rows.
    for (const BundlingCase& c :
         {BundlingCase{0, CallOrigin::Other, false}, BundlingCase{-1, CallOrigin::Other, false},
          BundlingCase{5, CallOrigin::Private, false}, BundlingCase{5, CallOrigin::PrivateAsd, false},
          BundlingCase{5, CallOrigin::Other, true}})
        EXPECT_EQ(leg(1, c.key, c.origin).hasBundling(), c.bundling) << c.key;

    // The default record is the baseline for a leg that does not exist: not alive, in room -1, and
    // with an origin that casts to -1.
    const MeetingAttendee blank;
    EXPECT_FALSE(blank.isAlive());
    EXPECT_EQ(blank.conferenceRoom(), -1);
    EXPECT_EQ(static_cast<int>(blank.getOrigin()), -1);
}

TEST(MeetingAttendeeTest, SpeakerStatesAndCopies) {
    TestClock clock;
    MeetingAttendee a = leg(1, 0, CallOrigin::Private);
    // Setting a level does three things at once: it stores the level, makes the leg active and
    // stamps the time.
    a.setSpeakerLevel(40);
    EXPECT_TRUE(a.isActive());
    EXPECT_EQ(a.getActiveSpeakerUpdateTime(), clock.now);
    // Moving the clock makes a wrongly renewed stamp visible, since it would then differ by five
    // seconds.
    clock.advance(std::chrono::seconds(5));
    // Going passive resets the level from 40 to 0 but does not count as a speaker update.
    a.setActiveSpeakerState(ActiveSpeakerState::Passive);
    EXPECT_EQ(a.getSpeakerLevel(), 0u);
    EXPECT_EQ(a.getActiveSpeakerUpdateTime(), clock.now - std::chrono::seconds(5)) << "the stamp stays";

    a.setReactionEmoji(types::ReactionType(3));
    a.setAudioHold(types::MediaHoldType::Overload);
    // The copy constructor carries the identity and the alive state over, but leaves out the
    // reaction and the speaker stamp.
    const MeetingAttendee copy(a);
    EXPECT_FALSE(copy.hasReaction()) << "a copy starts without a reaction";
    EXPECT_EQ(copy.getActiveSpeakerUpdateTime(), types::SpeakerTime()) << "nor a speaker stamp";
    EXPECT_TRUE(copy.isAlive());
    MeetingAttendee target = leg(2, 0, CallOrigin::Other, 0, "Bo");
    target.setReactionEmoji(types::ReactionType(5));
    // Assignment differs from copying: the id changes from 2 to 1, yet the target's own reaction 5
    // stays and the source's 3 is not taken.
    target = a;
    EXPECT_EQ(target.getId(), SessionId(1));
    EXPECT_EQ(target.reactionEmoji(), types::ReactionType(5)) << "assignment keeps the target's reaction";

    // The data object holds its own values, so the rename that follows does not reach it. The
    // passive state set earlier is carried along.
    const meeting::MeetingAttendeeData snapshot(a);
    a.setName("Changed");
    EXPECT_EQ(snapshot.getName(), "Ann");
    EXPECT_EQ(snapshot.getDisplayName(), "Ann");
    EXPECT_TRUE(snapshot.isPassive());
    EXPECT_TRUE(snapshot.isInRoom(-1));
}

TEST(AttendeeIdentifiersTest, PhoneDigits) {
    using PhoneNumberLib::PhoneNumberUtils;
    struct Case {
        // This is a std::string because one case holds a zero byte in the middle, which a plain C
        // string could not carry.
        std::string text;
        bool keepPlus;
        const char* digits;
    };
    // A plus survives only in front and only when asked for, so "1+2" gives 12. The "(0)" trunk
    // prefix is dropped, and a comma or a zero byte ends the number. The literal with the zero
    // byte is split because "\012" would otherwise be read as one octal escape, and its length of
    // 8 is 3 digits, the zero byte and 4 digits.
    const Case cases[] = {
        {"+1 (212) 555-1234", true, "+12125551234"},
        {"+1 (212) 555-1234", false, "12125551234"},
        {"+44 (0) 20 7123 4567", true, "+442071234567"},
        {"555-1234,,99#", true, "5551234"},
        {std::string("555\0"
                     "1234",
                     8),
         true, "555"},
        {"1+2", true, "12"},
        {"----", true, ""},
        {"", true, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PhoneNumberUtils::extractPhoneNumberDigits(c.text, c.keepPlus), c.digits);
    // Output is capped at 250 characters, so 400 nines come back shortened and not rejected.
    EXPECT_EQ(PhoneNumberUtils::extractPhoneNumberDigits(std::string(400, '9'), true).size(), 250u);
}

TEST(AttendeeIdentifiersTest, NetworkIdentifiersAndDisplayForms) {
    struct Case {
        std::string text;
        int kind;
        const char* identifier;
        const char* display;
    };
    // Kind 1 is a phone number, kind 2 an e-mail address, and 0 neither. "12" is too short for a
    // number but is still displayed, while "----" counts as kind 1 with nothing left to show. A
    // number before an @ wins over the address form and loses its host. Addresses are lowercased,
    // and a five-letter ending or a plus sign drops them to kind 0, where the text is displayed as
    // it came.
    const Case cases[] = {
        {"", 0, "", ""},
        {"   ", 0, "", ""},
        {"12", 0, "", "12"},
        {" +1 (212) 555-1234 ", 1, "+12125551234", "+1 (212) 555-1234"},
        {"2125551234", 1, "2125551234", "(212) 555-1234"},
        {"----", 1, "", ""},
        {"2125551234@sip.example.com", 1, "2125551234", "(212) 555-1234"},
        {"Ann.Lee@Example.COM", 2, "ann.lee@example.com", "ann.lee@example.com"},
        {"ann@example.abcde", 0, "", "ann@example.abcde"},
        {"ann+x@example.com", 0, "", "ann+x@example.com"},
        {"Ann Lee", 0, "", "Ann Lee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NetworkIdentifier id(c.text);
        EXPECT_EQ(id.kind(), c.kind);
        EXPECT_EQ(id.identifier(), c.identifier);
        // The original text is kept untouched, including outer spaces and letter case, beside the
        // normalised identifier.
        EXPECT_EQ(id.value(), c.text);
        EXPECT_EQ(AttendeeDecorator::extractIdentificator(c.text), c.display);
    }
}

TEST(AttendeeIdentifiersTest, NamingRules) {
    struct Case {
        const char* name;
        const char* phone;
        CallOrigin origin;
        const char* primary;
        const char* secondary;
        const char* display;
    };
    // The table stores a bare pointer into this string, so it must be a named object that outlives
    // the cases.
    const std::string placeholder = std::string("NO-ADDRESS@attendee.INVALID");
    // A quoted name is not customized, so for an Other leg the number comes first: "(212) 555-1234
    // - Alice". Without the quotes the order turns round. Private legs display only the primary
    // part, and an empty name lets the number take that place. A quoted Anonymous adds nothing and
    // is left out, and the last two phone texts never appear in the result.
    const Case cases[] = {
        {"ANONYMOUS", "", CallOrigin::Private, "Anonymous", "", "Anonymous"},
        {"Alice", "2125551234", CallOrigin::Private, "Alice", "(212) 555-1234", "Alice"},
        {"", "2125551234", CallOrigin::Private, "(212) 555-1234", "", "(212) 555-1234"},
        {"\"Alice\"", "2125551234", CallOrigin::Other, "(212) 555-1234", "Alice", "(212) 555-1234 - Alice"},
        {"Alice", "2125551234", CallOrigin::Other, "Alice", "(212) 555-1234", "Alice - (212) 555-1234"},
        {"\"Anonymous\"", "2125551234", CallOrigin::Other, "(212) 555-1234", "", "(212) 555-1234"},
        {"Alice", placeholder.c_str(), CallOrigin::Private, "Alice", "", "Alice"},
        {"Alice", "ov_clientt@host.example.com", CallOrigin::Private, "Alice", "", "Alice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.phone);
        const MeetingAttendee a = leg(1, 0, c.origin, 0, c.name, c.phone);
        const AttendeeDecorator d(a);
        EXPECT_EQ(d.getPrimaryIdentifier(), c.primary);
        EXPECT_EQ(d.getSecondaryIdentifier(), c.secondary);
        EXPECT_EQ(d.getDisplayName(), c.display);
        // The record's own display name must agree with the one the decorator works out.
        EXPECT_EQ(a.getDisplayName(), c.display);
    }
}

TEST(BundledAttendeeTest, MainLegMergedReadsAndEmptyBundles) {
    BundledAttendee empty;
    // isEmpty is not a test for zero legs: it is false here and true further down, where the
    // bundle holds a single leg. bundleSize gives the actual count.
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_TRUE(empty.hasBundling());
    EXPECT_FALSE(empty.isAlive());
    EXPECT_FALSE(empty.isValid());
    // With no legs the merged state reads as Idle, yet isIdle answers false, so the two are not
    // interchangeable on a bundle without legs.
    EXPECT_EQ(empty.getActiveSpeakerState(), ActiveSpeakerState::Idle);
    EXPECT_FALSE(empty.isIdle());
    EXPECT_EQ(empty.getMediaFlags(), 0u);
    EXPECT_EQ(empty.getSpeakerLevel(), 0u);
    EXPECT_EQ(empty.getId(), SessionId());

    BundledAttendee b;
    // The test keeps its own pointer to the leg, so later changes made through it are seen by the
    // bundle, which holds the same object.
    auto asd = boost::make_shared<MeetingAttendee>(leg(1, 5, CallOrigin::PrivateAsd, types::MEDIA_VIDEO, "Asd"));
    b.addAttendee(asd);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.bundleSize(), 1u);
    EXPECT_EQ(b.getAudioCallAttendee(), asd) << "the only leg, audio or not";
    EXPECT_EQ(b.getId(), SessionId(1));
    auto computer = boost::make_shared<MeetingAttendee>(leg(2, 5, CallOrigin::Private, types::MEDIA_AUDIO, "Pc"));
    b.addAttendee(computer);
    EXPECT_EQ(b.getId(), SessionId(2)) << "a Private leg becomes the main leg";
    EXPECT_EQ(b.getDisplayName(), "Pc");
    // Media flags are the union of the legs' flags, here video from leg 1 and audio from leg 2.
    EXPECT_EQ(b.getMediaFlags(), types::MEDIA_AUDIO | types::MEDIA_VIDEO);
    asd->setSpeakerLevel(3);
    computer->setSpeakerLevel(7);
    // The level is the highest among the legs, so 3 and 7 give 7.
    EXPECT_EQ(b.getSpeakerLevel(), 7u);
    // The merged state follows the liveliest leg: Idle with Passive gives Passive, and one Active
    // leg makes the whole bundle Active.
    asd->setActiveSpeakerState(ActiveSpeakerState::Idle);
    computer->setActiveSpeakerState(ActiveSpeakerState::Passive);
    EXPECT_EQ(b.getActiveSpeakerState(), ActiveSpeakerState::Passive);
    EXPECT_TRUE(b.isPassive());
    EXPECT_FALSE(b.isIdle());
    b.setSpeakerLevel(9);
    EXPECT_TRUE(computer->isActive()) << "a level set on the bundle lands on the main leg";
    EXPECT_EQ(b.getActiveSpeakerState(), ActiveSpeakerState::Active);

    // Leg 1 carries only video, so muting it does not touch the bundle's mute state; leg 2 carries
    // the audio.
    asd->mute(true);
    EXPECT_FALSE(b.hasMuteActual()) << "the mute state is the audio leg's";
    computer->mute(true);
    EXPECT_TRUE(b.hasMuteActual());

    b.addAttendee(computer);
    EXPECT_EQ(b.bundleSize(), 2u) << "a leg object is listed once";
    // Removing an id that is not in the bundle changes nothing.
    b.removeAttendee(SessionId(99));
    EXPECT_EQ(b.bundleSize(), 2u);
    auto second = boost::make_shared<MeetingAttendee>(leg(3, 5, CallOrigin::Private));
    b.addAttendee(second);
    EXPECT_EQ(b.getId(), SessionId(3)) << "of two Private legs the later is main";
    b.removeAttendee(SessionId(1));
    EXPECT_EQ(b.getId(), SessionId(3)) << "a non-main leg leaving keeps the main leg";
    // With legs 2 and 3 left, removing main leg 3 forces a new choice, and leg 2 takes over.
    b.removeAttendee(SessionId(3));
    EXPECT_EQ(b.getId(), SessionId(2)) << "the first remaining Private leg";
    b.removeAttendee(SessionId(2));
    EXPECT_FALSE(b.isValid());

    // An Other leg is not promoted when the Private main leg goes, so the bundle has a leg but no
    // main one. Reads then return blank values, and writes such as setName have no lasting effect.
    BundledAttendee phoneOnly;
    phoneOnly.addAttendee(boost::make_shared<MeetingAttendee>(leg(4, 6, CallOrigin::Private)));
    phoneOnly.addAttendee(boost::make_shared<MeetingAttendee>(leg(5, 6, CallOrigin::Other)));
    phoneOnly.removeAttendee(SessionId(4));
    EXPECT_FALSE(phoneOnly.isValid()) << "only an Other leg is left";
    EXPECT_EQ(phoneOnly.getName(), "") << "main-leg reads go to a blank record";
    phoneOnly.setName("lost");
    EXPECT_EQ(phoneOnly.getName(), "");
}

// Tests here work on the store directly, without a call. They compare the bundled delegate's calls
// as text, and move time by hand through the timer queue.
class AttendeesManagerTest : public ::testing::Test {
protected:
    AttendeesManagerTest() {
        client = boost::make_shared<MeetingClient>(&io);
        client->setBundledAttendeeNotificationsDelegate(delegates.getBundledAttendeeDelegate());
        client->createMeetingObjects();
        store = client->getAttendeesManager();
    }
    ~AttendeesManagerTest() override {
        // The store pointer is dropped first, so the fixture does not hold the store while the
        // client cleans up.
        store.reset();
        client->cleanUp();
        client.reset();
    }

    // The bundled delegate's calls since the last look.
    std::vector<std::string> bundled() {
        std::vector<std::string> out;
        for (const auto& c : delegates.calls())
            if (c.delegate == "BundledAttendee") out.push_back(c.text());
        // Clearing drops the calls of every delegate, so each look covers only what happened since
        // the previous one.
        delegates.clear();
        return out;
    }
    using Texts = std::vector<std::string>;

    boost::asio::io_context io;
    // Advancing this queue does not replace running io: tests advance it and then run io so that
    // due handlers are carried out.
    cvn::testing::ManualTimerQueue timers{io};
    RecordingDelegates delegates;
    boost::shared_ptr<MeetingClient> client;
    boost::shared_ptr<AttendeesManager> store;
};

TEST_F(AttendeesManagerTest, AddingAndRemovingLegsRaisesTheParticipantView) {
    ASSERT_TRUE(store);
    struct Step {
        const char* what;
        std::function<void()> act;
        Texts calls;
    };
    // The steps build on one another, so their order matters. Leg 2 with key -1 joins and leaves
    // the view at once but stays in the store. On key 5, Private leg 4 replaces Other leg 3 in
    // view, and Other leg 5 goes straight behind it. When leg 4 leaves, leg 3 is announced before
    // leg 4 is reported gone. Removing unknown id 77 returns false but still reports a leave.
    const Step steps[] = {
        {"key 0", [&] { store->addAttendee(leg(1, 0, CallOrigin::Private)); }, {"onAttendeeJoined(1)"}},
        {"key -1",
         [&] { store->addAttendee(leg(2, -1, CallOrigin::Other)); },
         {"onAttendeeJoined(2)", "onAttendeeLeft(2)"}},
        {"first leg of key 5",
         [&] { store->addAttendee(leg(3, 5, CallOrigin::Other, types::MEDIA_AUDIO)); },
         {"onAttendeeJoined(3)"}},
        {"a Private leg joins an Other leg's key",
         [&] { store->addAttendee(leg(4, 5, CallOrigin::Private, types::MEDIA_AUDIO)); },
         {"onAttendeeLeft(3)", "onAttendeeJoined(4)", "onAttendeeMediaChanged(4,1)",
          "onAttendeeMuteStateChanged(4,0,0,0,0)", "onAttendeeQARequestChanged(4,0)", "onAttendeeQATalkChanged(4,0)"}},
        {"an Other leg joins a Private main leg",
         [&] { store->addAttendee(leg(5, 5, CallOrigin::Other)); },
         {"onAttendeeJoined(5)", "onAttendeeLeft(5)", "onAttendeeMediaChanged(4,1)",
          "onAttendeeMuteStateChanged(4,0,0,0,0)", "onAttendeeQARequestChanged(4,0)", "onAttendeeQATalkChanged(4,0)"}},
        {"a repeated join",
         [&] { store->addAttendee(leg(1, 0, CallOrigin::Private, 0, "Again")); },
         {"onAttendeeLeft(1)", "onAttendeeJoined(1)"}},
        {"the main leg leaves and the bundle dissolves",
         [&] { store->removeAttendee(SessionId(4), false); },
         {"onAttendeeJoined(3)", "onAttendeeQARequestChanged(3,0)", "onAttendeeQATalkChanged(3,0)",
          "onAttendeeLeft(4)"}},
        {"an unknown leave",
         [&] { EXPECT_FALSE(store->removeAttendee(SessionId(77), false)); },
         {"onAttendeeLeft(77)"}},
    };
    boost::shared_ptr<MeetingAttendee> first;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(bundled(), s.calls);
        // The pointer is taken after the first step and held through all the others, so the
        // identity check below covers the repeated join.
        if (!first) first = store->getAttendee(SessionId(1));
    }
    EXPECT_EQ(store->getAttendee(SessionId(1)), first) << "a repeated join refreshes the same record";
    EXPECT_EQ(first->getName(), "Again");
    // Legs 1, 2, 3 and 5 remain, since only leg 4 was removed.
    EXPECT_EQ(store->getAttendeesCount(-2), 4u) << "legs of keys 0 and -1 are stored";
}

// A leg announced again under another key leaves its old bundle, which dissolves without its main leg.
TEST_F(AttendeesManagerTest, ARepeatedJoinUnderAnotherKeyLeavesTheOldBundle) {
    store->addAttendee(leg(1, 5, CallOrigin::Private));
    store->addAttendee(leg(2, 5, CallOrigin::Other));
    // The joins that set up the bundle are not of interest, only the calls of the repeated join.
    delegates.clear();
    store->addAttendee(leg(1, 0, CallOrigin::Private));
    // The order is part of the expectation: the moving leg leaves, the one left behind is
    // announced with its question flags, and only then does the moving leg join again.
    EXPECT_EQ(bundled(), (Texts{"onAttendeeLeft(1)", "onAttendeeJoined(2)", "onAttendeeQARequestChanged(2,0)",
                                "onAttendeeQATalkChanged(2,0)", "onAttendeeJoined(1)"}));
    EXPECT_FALSE(store->getBundledAttendee(SessionId(2)));
    EXPECT_FALSE(store->getBundledAttendee(SessionId(1)));
}

// The last leg of a dissolved bundle keeps its key: the key's next bundle, made by a join or by an association,
// holds that leg too.
TEST_F(AttendeesManagerTest, TheKeysNextBundleTakesInTheLegThatKeptTheKey) {
    for (const bool byJoin : {true, false}) {
        SCOPED_TRACE(byJoin ? "a join" : "an association");
        // Both rounds share one store, so each starts by emptying it.
        store->removeAllAttendees();
        store->addAttendee(leg(1, 5, CallOrigin::Private));
        store->addAttendee(leg(2, 5, CallOrigin::Other));
        // Moving leg 1 to key 0 dissolves the bundle and leaves leg 2 alone, still with key 5.
        store->addAttendee(leg(1, 0, CallOrigin::Private));
        ASSERT_FALSE(store->getBundledAttendee(SessionId(2)));
        delegates.clear();
        if (byJoin) {
            store->addAttendee(leg(3, 5, CallOrigin::Private));
            const Texts calls = bundled();
            // Only this one call is looked for, so the other calls of the join may change without
            // failing the test.
            EXPECT_NE(std::find(calls.begin(), calls.end(), "onAttendeeLeft(2)"), calls.end())
                << "the leg shown alone goes behind the bundle's main leg";
        } else {
            // Joining under key 0 first keeps leg 3 out of key 5, so that the association is what
            // makes the bundle.
            store->addAttendee(leg(3, 0, CallOrigin::Private));
            store->onAttendeeAssociate(SessionId(3), AudioKey(5));
        }
        const auto bundle = store->getBundledAttendee(SessionId(3));
        ASSERT_TRUE(bundle);
        // Both leg ids must lead to the same bundle object, not to two bundles of equal content.
        EXPECT_EQ(store->getBundledAttendee(SessionId(2)), bundle);
        EXPECT_TRUE(bundle->isBundledWith(SessionId(2)));
        EXPECT_TRUE(bundle->isBundledWith(SessionId(3)));
    }
}

TEST_F(AttendeesManagerTest, QueriesCountsAndAssociation) {
    store->addAttendee(leg(1, 0, CallOrigin::Private));
    store->addAttendee(leg(2, 0, CallOrigin::PrivateAsd, 0, "RecPlayer"));
    store->addAttendee(leg(3, 0, CallOrigin::PrivateAsd, 0, "x", "Moderator-Console"));
    store->addAttendee(leg(4, 8, CallOrigin::Private));
    store->addAttendee(leg(5, 8, CallOrigin::Other));
    store->getAttendee(SessionId(1))->setConferenceRoom(3);
    // Room -2 counts all five legs, and -1 leaves out leg 1, which has just moved to room 3.
    EXPECT_EQ(store->getAttendeesCount(-2), 5u);
    EXPECT_EQ(store->getAttendeesCount(-1), 4u);
    ASSERT_EQ(store->getAttendeesSnapshot(3).size(), 1u);
    std::vector<uint32_t> seen;
    types::AttendeeQueryParams all;
    // The query visits participants and not legs: 2 is a player and 3 a console, so both are
    // skipped, while 4 and 5 come as one bundle of size 2 under main leg 4.
    store->queryAbstractAttendees(
        [&](const boost::shared_ptr<IMeetingAttendeePrivate>& a) {
            seen.push_back(a->getId().value());
            EXPECT_EQ(a->bundleSize(), a->getId() == SessionId(4) ? 2u : 1u);
            return true;
        },
        all);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 4})) << "no players, no console, a bundle once";
    // Asking for a leg behind the main one gives the whole bundle.
    EXPECT_EQ(store->getAbstractAttendee(SessionId(5)), store->getBundledAttendee(SessionId(4)));
    delegates.clear();

    // The telephone leg moves to its own key: the bundle dissolves.
    store->onAttendeeAssociate(SessionId(5), AudioKey(9));
    // Leg 4 is refreshed first, now without its partner, then leg 5 is refreshed and joins as a
    // participant. The association itself is reported last, after the view is already consistent.
    EXPECT_EQ(bundled(),
              (Texts{"onAttendeeMediaChanged(4,0)", "onAttendeeMuteStateChanged(4,0,0,0,0)",
                     "onAttendeeQARequestChanged(4,0)", "onAttendeeQATalkChanged(4,0)", "onBundleUpdated(0,4,)",
                     "onAttendeeMediaChanged(5,0)", "onAttendeeMuteStateChanged(5,0,0,0,0)",
                     "onAttendeeQARequestChanged(5,0)", "onAttendeeQATalkChanged(5,0)", "onAttendeeJoined(5)",
                     "onAttendeeQARequestChanged(5,0)", "onAttendeeQATalkChanged(5,0)", "onBundleUpdated(1,5,)",
                     "onAttendeeAssociate(5,9)"}));
    store->onAttendeeAssociate(SessionId(5), AudioKey(9));
    EXPECT_EQ(bundled(), (Texts{"onAttendeeAssociate(5,9)"})) << "the same key changes nothing";
    // An association for an id the store does not know is dropped without a call.
    store->onAttendeeAssociate(SessionId(77), AudioKey(9));
    EXPECT_TRUE(bundled().empty());
}

TEST_F(AttendeesManagerTest, UpdatersSpeakForTheBundle) {
    store->addAttendee(leg(4, 8, CallOrigin::Private, types::MEDIA_AUDIO));
    store->addAttendee(leg(5, 8, CallOrigin::Other, types::MEDIA_VIDEO));
    store->addAttendee(leg(6, 0, CallOrigin::Private));
    delegates.clear();
    // Audio is 1 and video 4, so the merged flags are 5. They are reported for the leg that
    // changed and again for main leg 4.
    store->onAttendeeMediaChanged(SessionId(5), types::MEDIA_VIDEO);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeMediaChanged(5,5)", "onAttendeeMediaChanged(4,5)"}));
    // A change on the main leg needs one call, and it still carries 5 because leg 5's video is
    // merged in.
    store->onAttendeeMediaChanged(SessionId(4), 1);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeMediaChanged(4,5)"}));
    // A media change for an unknown id is passed on as given, unlike the mute change below, which
    // is dropped.
    store->onAttendeeMediaChanged(SessionId(77), 3);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeMediaChanged(77,3)"}));
    // Leg 5 carries no audio, so its strict policy does not show: the call names main leg 4 with
    // that leg's unchanged state.
    store->onAttendeeMuteStateChanged(SessionId(5), MutePolicy::Strict, MutePolicy::None, MutePolicy::None, true);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeMuteStateChanged(4,0,0,0,0)"})) << "the bundle's own state";
    store->onAttendeeMuteStateChanged(SessionId(77), MutePolicy::Strict, MutePolicy::None, MutePolicy::None, true);
    EXPECT_TRUE(bundled().empty());
    // The leg is reported with its own flags, then the main leg with the bundle's, where the last
    // flag is 0.
    store->onAttendeeHoldStateChanged(SessionId(5), true, false, true);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeHoldStateChanged(5,1,0,1)", "onAttendeeHoldStateChanged(4,1,0,0)"}));
    // Leg 5 speaks under main leg 4, while leg 6 has no bundle and keeps its own id.
    store->onAttendeeQARequestChanged(SessionId(5), true);
    store->onAttendeeQATalkChanged(SessionId(6), true);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeQARequestChanged(4,1)", "onAttendeeQATalkChanged(6,1)"}));
    store->onAttendeeActiveSpeakerUpdated(SessionId(5), 30);
    EXPECT_EQ(bundled(), (Texts{"onAttendeeActiveSpeakerUpdated(4,30)"}));
    EXPECT_TRUE(store->getAttendee(SessionId(4))->isActive()) << "a telephone leg's level lands on the main leg";
}

TEST_F(AttendeesManagerTest, ActiveSpeakerTracker) {
    // Key 0 keeps these twelve legs out of bundles, so each is tracked under its own id.
    for (uint32_t id = 1; id <= 12; ++id) store->addAttendee(leg(id, 0, CallOrigin::Private));
    EXPECT_TRUE(store->getActiveSpeakers(2).empty());
    store->onAttendeeActiveSpeakerUpdated({{1, 50}});
    EXPECT_TRUE(store->getActiveSpeakers(3).empty()) << "nothing is tracked while announcing is off";
    store->announceActiveSpeaker(true, true);
    store->onAttendeeActiveSpeakerUpdated({{3, 20}});
    // The list always fills the requested three places here, with blank ids after the one known
    // speaker.
    EXPECT_EQ(store->getActiveSpeakers(3), (std::vector<SessionId>{SessionId(3), SessionId(), SessionId()}));
    // Leg 2 leads with 40, leg 5 equals it later and moves ahead, and 9 follows with 10. The 80 of
    // leg 99 is ignored for this list.
    store->onAttendeeActiveSpeakerUpdated({{2, 40}, {5, 40}, {9, 10}, {99, 80}});
    EXPECT_EQ(store->getActiveSpeakers(3), (std::vector<SessionId>{SessionId(5), SessionId(2), SessionId(9)}))
        << "a later equal level replaces an earlier one; an unknown leg is never chosen";
    const struct {
        int count;
        size_t n;
    } counts[] = {{2, 2}, {0, 0}, {-1, 3}, {-2, 2}, {-3, 1}, {-4, 0}, {-5, 3}};
    for (const auto& c : counts) EXPECT_EQ(store->getActiveSpeakers(c.count).size(), c.n) << c.count;

    // Reports alone do not choose the active speaker; the choice waits for the timer.
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId());
    timers.advance(5000);
    io.run_for(std::chrono::milliseconds(50));
    // run_for can leave the context stopped, and it would then do nothing on the next run without
    // a restart.
    io.restart();
    // The loudest of the last report was 99, unknown to the store: the best known entry is 3's with score 9.
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId(3));
    store->onAttendeeActiveSpeakerUpdated({{1, 10}, {2, 10}});
    timers.advance(5000);
    io.run_for(std::chrono::milliseconds(50));
    io.restart();
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId(1)) << "the lower id is the loudest of equals";

    // Eleven loudest speakers in eleven reports keep ten entries; the removed one is the first lowest.
    for (uint32_t id = 2; id <= 12; ++id) store->onAttendeeActiveSpeakerUpdated({{id, 60}});
    // Legs 12 and 11 were the loudest of the last two reports. With both gone from the store the
    // choice falls to leg 10, the next most recent.
    store->removeAttendee(SessionId(12), false);
    store->removeAttendee(SessionId(11), false);
    timers.advance(5000);
    io.run_for(std::chrono::milliseconds(50));
    io.restart();
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId(10));

    // Switching announcing off resets the active speaker to a blank id, but not the top list.
    store->announceActiveSpeaker(false, false);
    EXPECT_EQ(store->getActiveSpeakerAttendee(), SessionId());
    EXPECT_EQ(store->getActiveSpeakers(3).size(), 3u) << "the top list keeps its last content";
}

// Readers on other threads see whole records while the SDK thread updates the store.
TEST_F(AttendeesManagerTest, ConcurrentReadersSeeAConsistentStore) {
    // Both variables are shared between the two threads, so they are atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Each name is made from its leg's id, so a record mixed from two legs would show up
            // as a mismatch.
            for (const auto& a : store->getAttendeesSnapshot(-2))
                EXPECT_EQ(a.getName(), "A" + std::to_string(a.getId().value()));
            store->getAttendeesCount(0);
            // The returned pointer keeps the participant alive for the read, even if the other
            // thread removes it from the store meanwhile.
            if (auto a = store->getAbstractAttendee(SessionId(1))) a->getMediaFlags();
            ++reads;
        }
    });
    // Ids cycle through 1 to 20 and keys through 0 to 2 with alternating origins, so bundles keep
    // forming and dissolving. At i = 7, leg 8 is added as an Other leg with key 1 and removed at
    // once. At i = 0, leg 1 is added, removed and then associated while it is gone, which has no
    // effect.
    for (uint32_t i = 0; i < 300; ++i) {
        const uint32_t id = i % 20 + 1;
        store->addAttendee(leg(id, static_cast<int32_t>(i % 3), i % 2 ? CallOrigin::Other : CallOrigin::Private, i % 8,
                               "A" + std::to_string(id)));
        if (auto a = store->getAbstractAttendee(SessionId(1))) a->setMediaFlags(i % 8);
        if (i % 7 == 0) store->removeAttendee(SessionId(id), false);
        if (i % 11 == 0) store->onAttendeeAssociate(SessionId(id), AudioKey(static_cast<int32_t>(i % 4)));
    }
    // The updates may finish before the reader has made five passes, so the test gives it up to
    // ten seconds more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // The flag must be set before the join, or the reader would never end. Nothing returns early
    // between starting the thread and joining it, since destroying a joinable thread terminates
    // the program.
    stop = true;
    reader.join();
    EXPECT_GE(reads.load(), 5);
}

}  // namespace
}  // namespace rz
