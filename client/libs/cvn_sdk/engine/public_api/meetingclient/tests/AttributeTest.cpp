/*
 * Checks how meeting attributes go from a name and a text to a type, a number and a normalised
 * text, and back. Attribute::create finds the type by the name, reads the text into a number and
 * keeps the text written from that number, or the raw text when the type has no reader; the
 * details functions are also called directly for the same steps. The number 0xFFFFFFFF stands both
 * for an absent wait and for text that gave no number. The tests share no state and mainly run
 * tables, so a new word or role usually means a new row.
 */
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rz::meeting {
namespace {

using T = rz::types::ConferenceAttributeType;

// One row: the name and text given to create, then the type, number and text it must give back.
// The text has gone through the number, so an unreadable word comes back as the word for 0, which
// differs by type: "off" for tones, "moderator" for conference_stop_how, empty for
// conference_lobby.
struct ReadCase {
    const char* name;
    const char* text;
    T type;
    uint32_t value;
    const char* normalised;
};

// Words are matched in exact case: "AUTO" reads as 0, "auto" as 2. Role sets add up bits, h 1, p
// 2, l 4 and t 8, so "th" gives 8 + 1 = 9 and is written in fixed order as "ht". Repeated letters
// count once and unknown ones are skipped. call_announceparticipantcount takes no t, so "hplt"
// gives 7 there, not 15.
TEST(AttributeTest, CreateReadsAndNormalisesTheText) {
    const ReadCase cases[] = {
        {"conference_entrytones", "on", T::EntryTones, 1, "on"},
        {"conference_entrytones", "yes", T::EntryTones, 0, "off"},
        {"conference_exittones", "ON", T::ExitTones, 0, "off"},
        {"conference_chat_status", "enabled", T::ChatEnabled, 1, "on"},
        {"conference_chat_status", "text", T::ChatEnabled, 2, "text"},
        {"conference_chat_status", "off", T::ChatEnabled, 0, "off"},
        {"conference_recording", "AUTO", T::Recording, 0, "off"},
        {"conference_recording", "auto", T::Recording, 2, "auto"},
        {"conference_lobby", "team", T::ConferenceLobby, 4, "team"},
        {"conference_lobby", "nobody", T::ConferenceLobby, 0, ""},
        {"conference_show_attendees", "host", T::ShowAttendees, 2, "host"},
        {"conference_show_attendees", "x", T::ShowAttendees, 0, ""},
        {"conference_start_how", "last", T::ConferenceStartHow, 2, "last"},
        {"conference_stop_how", "never", T::ConferenceStopHow, 0, "moderator"},
        {"conference_chat_message_host", "on", T::ChatMessageHost, 1, "on"},
        {"conference_chat_message_public", "1", T::ChatMessagePublic, 0, "off"},
        {"conference_ss_policy", "th", T::ScreenSharingPolicy, 9, "ht"},
        {"conference_ss_policy", "hxt", T::ScreenSharingPolicy, 9, "ht"},
        {"conference_video_policy", "lplp", T::VideoPolicy, 6, "pl"},
        {"call_announceparticipantcount", "hplt", T::AnnounceParticipantsCount, 7, "hpl"},
        {"conference_subconf_policy", "t", T::SubConferencePolicy, 8, "t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        const Attribute a = Attribute::create(c.name, c.text);
        // Holds for unreadable text too: a known name is enough to make the attribute valid.
        EXPECT_TRUE(bool(a));
        EXPECT_EQ(a.type(), c.type);
        EXPECT_EQ(a.numericValue(), c.value);
        EXPECT_EQ(a.getValue(), c.normalised);
        EXPECT_EQ(a.getName(), c.name);
    }
}

// The waits: "-1", no number and numbers outside 32 signed bits all stand for the absent wait, which writes "-1".
TEST(AttributeTest, WaitsReadTheLeadingNumberAndKeepMinusOne) {
    // 0 is read as a number of its own yet written as "-1", so the text alone can't tell it from
    // an absent wait.
    const struct {
        const char* text;
        uint32_t value;
        const char* normalised;
    } cases[] = {
        {"15", 15, "15"},
        {"15 minutes", 15, "15"},
        {"  +4", 4, "4"},
        {"-1", 0xFFFFFFFFu, "-1"},
        {"abc", 0xFFFFFFFFu, "-1"},
        {"", 0xFFFFFFFFu, "-1"},
        {"0", 0, "-1"},
        {"2147483647", 2147483647u, "2147483647"},
        {"2147483648", 0xFFFFFFFFu, "-1"},
        {"-2147483649", 0xFFFFFFFFu, "-1"},
        {"99999999999999999999999", 0xFFFFFFFFu, "-1"},
    };
    for (const char* name : {ATTRIBUTE_CONFERENCE_START_WAIT, ATTRIBUTE_CONFERENCE_STOP_WAIT}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + "=" + c.text);
            const Attribute a = Attribute::create(name, c.text);
            EXPECT_EQ(a.numericValue(), c.value);
            EXPECT_EQ(a.getValue(), c.normalised);
            // For "0" the two sides hold different numbers, 0xFFFFFFFF and 0; they are equal
            // because the numbers are not compared.
            EXPECT_EQ(Attribute::create(name, a.getValue()), a);  // the written text reads back to itself
        }
    }
    EXPECT_EQ(details::getValue(T::ConferenceStartWait, 15), "15");
    EXPECT_EQ(details::getValue(T::ConferenceStopWait, 0), "-1");
}

// Bits 1 to 4 name the roles h, p, l and t, bit 5 says that digits were given, and three bits hold
// the digit of h from bit 6, of p from bit 9 and of l from bit 12. So "p5" is 0x04 + 0x20 + (5 <<
// 9) = 0x0A24. Without digits a named h, p or l gets 7: "h" is 0x02 + (7 << 6) = 0x01C2. A digit
// keeps its low three bits, which turns "l9" into l1.
TEST(AttributeTest, ChatPolicyReadsRolesAndPermissionsAndWritesThemBack) {
    const struct {
        const char* text;
        uint32_t value;
        const char* written;
    } cases[] = {
        {"hp", 0x0FC6, "hp"},     {"h7p1l0", 0x03E6, "h7p1l0"},
        {"p5", 0x0A24, "h0p5l0"}, {"h", 0x01C2, "h"},
        {"t", 0x10, "t"},         {"", 0, ""},
        {"hplt", 0x7FDE, "hplt"}, {"x3", 0x20, "h0p0l0"},  // a digit after any letter switches the permissions on
        {"l9", 0x1028, "h0p0l1"}, {"h0", 0x20, "h0p0l0"},  // 0 takes the role's chat right away
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(details::getParsedValue(T::ChatPolicy, c.text), c.value);
        // Bit 5 picks the form: unset writes bare letters, set writes h, p and l with their
        // digits, zeros included, so "p5" comes back as "h0p5l0".
        EXPECT_EQ(details::getValue(T::ChatPolicy, c.value), c.written);
    }
    // Settings change single bits of the number and write it again.
    uint32_t policy = *details::getParsedValue(T::ChatPolicy, "h7p7l7");
    // The shift by 9 moves the flag into the digit of p. Clearing it turns 7 into 5, while the
    // digits of h and l stay as they were.
    policy &= ~(RT_CHAT_MSG_PRIVATE_TO_ALL << 9);
    EXPECT_EQ(details::getValue(T::ChatPolicy, policy), "h7p5l7");
}

TEST(AttributeTest, WritersOfRoleSetsSwitchesAndWords) {
    const struct {
        T type;
        uint32_t value;
        const char* text;
    } cases[] = {
        {T::ScreenSharingPolicy, 0x0F, "hplt"},
        {T::MutePolicy, 0, ""},
        {T::AnnounceParticipantsCount, 0x0F, "hpl"},
        {T::EntryTones, 7, "on"},
        {T::Switch, 1, "on"},
        {T::Switch, 0, "off"},
        {T::Switch, 2, ""},
        {T::Recording, 3, ""},
        {T::ConferenceLobby, 0, ""},
        {T::ConferenceLobby, 3, "reject"},
        {T::ShowAttendees, 1, "all"},
        {T::ChatEnabled, 5, ""},
        {T::ConferenceStopHow, 1, "first"},
        {T::ChatMessagePrivate, 0, "off"},
        {T::SubConferenceRooms, 1, ""},  // no writer
        {T::Unknown, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.type)) + "/" + std::to_string(c.value));
        // Built from a number, the attribute keeps that number even when the writer drops part of
        // it or has no text for it: AnnounceParticipantsCount 0x0F is written as "hpl" but still
        // reports 15, and ChatEnabled 5 has an empty text.
        const Attribute a(c.type, c.value);
        EXPECT_EQ(a.getValue(), c.text);
        EXPECT_EQ(a.numericValue(), c.value);
    }
    // Switch has a reader but no attribute name, so it is tested by its type here.
    EXPECT_EQ(details::getParsedValue(T::Switch, "on"), 1u);
}

TEST(AttributeTest, TypesWithoutReaderKeepTheRawTextAndSayWhy) {
    // Must exist before create runs, as both messages are logged during that call.
    cvn::testing::LogCapture log;
    const Attribute rooms = Attribute::create("conference_subconf_rooms", "1,2,3");
    EXPECT_EQ(rooms.type(), T::SubConferenceRooms);
    EXPECT_EQ(rooms.numericValue(), 0xFFFFFFFFu);
    EXPECT_EQ(rooms.getValue(), "1,2,3");
    EXPECT_TRUE(log.contains(Log::WRN, "Can't parse the attribute 'conference_subconf_rooms', raw value will be used"));
    EXPECT_TRUE(log.contains(Log::INF, "Conference attribute 'conference_subconf_rooms=1,2,3' parsing failed"));
    EXPECT_FALSE(details::getParsedValue(T::Unknown, "on").has_value());
}

TEST(AttributeTest, UnknownNamesAndTypesHaveNoAttribute) {
    for (const char* name : {"call_jobcodeonenter", "conference_appspecific", "Conference_Recording", ""}) {
        SCOPED_TRACE(name);
        const Attribute a = Attribute::create(name, "on");
        // The attribute tests as false but its text stays readable, so callers have to test it
        // before they rely on the type.
        EXPECT_FALSE(bool(a));
        EXPECT_EQ(a.getValue(), "on");
        EXPECT_EQ(a.numericValue(), 0xFFFFFFFFu);
        EXPECT_EQ(details::getId(name), T::Unknown);
    }
    EXPECT_EQ(details::getName(T::Switch), "");
    EXPECT_EQ(details::getName(T::Unknown), "");
    // A value outside the enum gives an empty name, just as an unnamed type does.
    EXPECT_EQ(details::getName(static_cast<T>(0x777)), "");
    EXPECT_EQ(details::getId("conference_chat_message_private"), T::ChatMessagePrivate);
}

TEST(AttributeTest, EqualityComparesTypeAndTextOnly) {
    EXPECT_EQ(Attribute(T::EntryTones, std::string("on")), Attribute(T::EntryTones, 1u));
    // Texts are compared as they were given, so case counts.
    EXPECT_FALSE(Attribute(T::EntryTones, std::string("on")) == Attribute(T::EntryTones, std::string("On")));
    // Both have the number 1 and the text "on"; the type alone keeps them apart.
    EXPECT_FALSE(Attribute(T::EntryTones, 1u) == Attribute(T::ExitTones, 1u));
    std::ostringstream os;
    Attribute(T::Recording, 2u).printOn(os);
    EXPECT_EQ(os.str(), "auto");
}

}  // namespace
}  // namespace rz::meeting
