/*
 * Checks the two attribute tables against literal copies of their expected contents, then checks
 * them together. The first turns a panel key into conference attribute names, the second turns a
 * name and a chosen option into the value to send. A helper chains both lookups, so the cases can
 * state what a conference would receive for a key and option. Any row added, renamed or reordered
 * within its list has to be changed here too.
 */
#include "Settings/SettingsController.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Settings {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// What the conference gets for a panel key and option, the way the controller walks the tables.
Pairs apply(const std::string& key, const std::string& option) {
    // An unknown key gives an empty list. The first attribute without a value for the option ends
    // the walk, keeping the pairs found before it. For wait_for_host = 10m the names are
    // conference_start_how and conference_start_wait, giving moderator and 600; with "on" the
    // first lookup already fails and nothing is returned.
    Pairs out;
    auto names = SettingsController::AttributeKeyMap.find(key);
    if (!names) return out;
    for (auto name : *names) {
        auto value = SettingsController::KeyValueMap.find(name, option);
        if (!value) break;
        out.emplace_back(std::string(name), std::string(*value));
    }
    return out;
}

TEST(MeetingAttributeTablesTest, EveryPanelKeyNamesItsAttributesInOrder) {
    const std::map<std::string, std::vector<std::string>> expected{
        {"entry_and_exit_tone", {"conference_entrytones", "conference_exittones"}},
        {"announce_caller_count", {"call_announceparticipantcount", "call_participantsnumber_dtmf"}},
        {"display_al", {"conference_show_attendees"}},
        {"ask_job_code", {"call_jobcodeonenter"}},
        {"conference_recording", {"conference_recording"}},
        {"wait_for_host", {"conference_start_how", "conference_start_wait"}},
        {"continue_without_host", {"conference_stop_how", "conference_stop_wait"}},
        {"chat", {"conference_chat_status"}},
        {"conference_lobby", {"conference_lobby"}},
        {"conference_video_policy", {"conference_video_policy"}},
        {"conference_ss_policy", {"conference_ss_policy"}},
        {"conference_chat_message_host", {"conference_chat_message_host"}},
        {"conference_chat_message_public", {"conference_chat_message_public"}},
        {"conference_chat_message_private", {"conference_chat_message_private"}},
        {"invite_show_international_numbers", {"invite_show_international_numbers"}},
    };
    // The loop below visits expected keys only, so a surplus row in the table shows up in this
    // size comparison alone.
    EXPECT_EQ(SettingsController::AttributeKeyMap.rows().size(), expected.size());
    for (const auto& [key, names] : expected) {
        auto found = SettingsController::AttributeKeyMap.find(key);
        ASSERT_TRUE(found) << key;
        // Compares as sequences: the order of the names is the order in which the attributes are
        // set.
        EXPECT_EQ(std::vector<std::string>(found->begin(), found->end()), names) << key;
    }
}

TEST(MeetingAttributeTablesTest, EveryAttributeOptionGivesItsValue) {
    const Pairs onOff{{"on", "on"}, {"off", "off"}};
    const Pairs count{{"on", "hpl"}, {"off", "h"}};
    // Minutes as the panel offers them, seconds as the conference takes them: 45m is 45 * 60 =
    // 2700.
    const Pairs timed{{"1m", "60"}, {"5m", "300"}, {"10m", "600"}, {"20m", "1200"}, {"30m", "1800"}, {"45m", "2700"}};
    // Takes the first list by value, so the shared lists stay unchanged when the rest is appended.
    auto with = [](Pairs first, const Pairs& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // Every timed option gives the same "how" value; only the matching "wait" attribute carries
    // the duration. Both lists must cover the same options, or the walk would set one attribute of
    // the pair without the other.
    const Pairs moderator{{"1m", "moderator"},  {"5m", "moderator"},  {"10m", "moderator"},
                          {"20m", "moderator"}, {"30m", "moderator"}, {"45m", "moderator"}};
    const std::map<std::string, Pairs> expected{
        {"conference_entrytones", onOff},
        {"conference_exittones", onOff},
        {"call_announceparticipantcount", count},
        {"call_participantsnumber_dtmf", count},
        {"conference_show_attendees", {{"all", "all"}, {"host", "host"}}},
        {"call_jobcodeonenter", onOff},
        {"conference_recording", {{"on", "on"}, {"off", "off"}, {"auto", "auto"}}},
        {"conference_start_how", with({{"off", "first"}}, moderator)},
        {"conference_start_wait", with({{"off", "-1"}}, timed)},
        {"conference_stop_how", with({{"on", "last"}}, moderator)},
        {"conference_stop_wait", with({{"on", "-1"}}, timed)},
        {"conference_chat_status", {{"on", "on"}, {"text", "text"}, {"off", "off"}}},
        {"conference_lobby", {{"off", "off"}, {"wait", "wait"}, {"team", "team"}}},
        {"conference_ss_policy", {{"host", "h"}, {"all", "hp"}, {"team", "t"}}},
        {"conference_video_policy", {{"host", "h"}, {"all", "hpl"}}},
        {"conference_chat_message_host", onOff},
        {"conference_chat_message_public", onOff},
        {"conference_chat_message_private", onOff},
        {"invite_show_international_numbers", onOff},
    };
    // Here the loop runs over the table, so the size check is what notices an expected attribute
    // that has no row.
    ASSERT_EQ(SettingsController::KeyValueMap.rows().size(), expected.size());
    for (const auto& row : SettingsController::KeyValueMap.rows()) {
        auto it = expected.find(std::string(row.attribute));
        ASSERT_NE(it, expected.end()) << row.attribute;
        Pairs got;
        for (const auto& option : row.options) got.emplace_back(option.option, option.value);
        // Option order within a row counts as well, since the pairs are compared as a sequence.
        EXPECT_EQ(got, it->second) << row.attribute;
    }
}

TEST(MeetingAttributeTablesTest, PanelChangesBecomeConferenceAttributes) {
    struct Case {
        std::string key, option;
        Pairs expected;
    };
    // The host options are not symmetric: wait_for_host knows "off" and the times,
    // continue_without_host knows "on" and the times. The opposite switch therefore maps to
    // nothing, as does an option that belongs to another attribute, such as "team" for the video
    // policy.
    const std::vector<Case> cases{
        {"wait_for_host", "10m", {{"conference_start_how", "moderator"}, {"conference_start_wait", "600"}}},
        {"continue_without_host", "on", {{"conference_stop_how", "last"}, {"conference_stop_wait", "-1"}}},
        {"announce_caller_count",
         "off",
         {{"call_announceparticipantcount", "h"}, {"call_participantsnumber_dtmf", "h"}}},
        {"conference_ss_policy", "all", {{"conference_ss_policy", "hp"}}},
        {"display_al", "host", {{"conference_show_attendees", "host"}}},
        // Failing lookups: nothing reaches the conference.
        {"wait_for_host", "on", {}},
        {"continue_without_host", "off", {}},
        {"conference_video_policy", "team", {}},
        {"chat", "auto", {}},
        {"brand_color", "on", {}},
        {"Chat", "on", {}},
        {"", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(apply(c.key, c.option), c.expected) << c.key << " = " << c.option;
}

TEST(MeetingAttributeTablesTest, LookupsAreExactAndCaseSensitive) {
    // Neither table folds case or trims spaces, so callers must pass the exact spelling.
    EXPECT_FALSE(SettingsController::KeyValueMap.find("conference_recording", "ON"));
    EXPECT_FALSE(SettingsController::KeyValueMap.find("Conference_recording", "on"));
    EXPECT_FALSE(SettingsController::KeyValueMap.find("conference_recording ", "on"));
    EXPECT_FALSE(SettingsController::AttributeKeyMap.find("chat "));
}

}  // namespace
}  // namespace Settings
