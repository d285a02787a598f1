/*
 * Pins the names and forms that scripts see for the application's values, in both directions. Most
 * checks sit at the edges of the tables: the last name, the first number past it, and text that
 * names nothing. The kit's own text, 64-bit and null converters are checked here too, because the
 * table getters rely on the text reader.
 */
#include "OM/Values/ValueConverters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sciter::value;
using Screen::ModalBox;
using Screen::ScreenController;

TEST(ValueConvertersTest, TextReaderGivesTheKitsTextOfAnyValue) {
    struct Case {
        const char* name;
        value v;
        std::string text;
    };
    // The first case is UTF-8 with a two-byte character, which must come through unchanged. Null
    // reads as the word "null", while undefined and a map read as empty text.
    for (const Case& c : {Case{"string", value("h\xc3\xa9"), "h\xc3\xa9"}, Case{"number", value(5), "5"},
                          Case{"boolean", value(true), "true"}, Case{"null", value::null(), "null"},
                          Case{"undefined", value(), ""}, Case{"map", value::make_map(), ""}}) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so a reader that left its target alone for undefined or a map would
        // fail.
        std::string out = "stale";
        sciter::getter(c.v, &out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(ValueConvertersTest, NumbersNothingAndPairs) {
    // The largest unsigned 64-bit number is written as text, so no digit is lost; 0 takes the same
    // form.
    EXPECT_EQ(sciter::setter(18446744073709551615ull), value("18446744073709551615"));
    EXPECT_EQ(sciter::setter(0ull), value("0"));
    EXPECT_TRUE(sciter::setter(nullptr).is_undefined());
    const value p = sciter::setter(std::pair<std::string, int>("a", 7));
    EXPECT_EQ(p.get_item("first"), value("a"));
    EXPECT_EQ(p.get_item("second"), value(7));
    EXPECT_EQ(sciter::setter(std::pair<std::string, std::string>("a", "b")).get_item("second"), value("b"));
}

TEST(ValueConvertersTest, EnumerationsHaveFixedNamesAndOutsideTheTableIsUndefined) {
    EXPECT_EQ(sciter::setter(ScreenController::contact_unavailable), value("contact_unavailable"));
    // The screens are numbered 0 to 8, so 9 is the first number without a name.
    EXPECT_TRUE(sciter::setter(ScreenController::ScreenId(9)).is_undefined());
    EXPECT_EQ(sciter::setter(ScreenController::no_banner), value(""));
    EXPECT_EQ(sciter::setter(ScreenController::update_available), value("update_available"));
    EXPECT_EQ(sciter::setter(ModalBox::limited_upgrade), value("limited-upgrade"));
    EXPECT_EQ(sciter::setter(ModalBox::login_message), value("login_message"));
    EXPECT_TRUE(sciter::setter(ModalBox::BoxType(22)).is_undefined());
    EXPECT_TRUE(sciter::setter(ModalBox::BoxType(-1)).is_undefined());
    EXPECT_EQ(sciter::setter(ModalBox::restart_application), value("restart_application"));
    EXPECT_EQ(sciter::setter(Screen::SignupData::login), value("login"));
}

TEST(ValueConvertersTest, ScreenNamesReadExactlyAndUnknownIsHome) {
    struct Case {
        value v;
        ScreenController::ScreenId id;
    };
    // Screen 3 is phone, yet the number 3 reads as home, because it is compared as the text "3".
    for (const Case& c :
         {Case{value("phone"), ScreenController::phone}, Case{value("Home"), ScreenController::home},
          Case{value("PHONE"), ScreenController::home}, Case{value(), ScreenController::home},
          Case{value(3), ScreenController::home}, Case{value("security_code"), ScreenController::security_code}}) {
        SCOPED_TRACE(c.v.to_json_literal());
        // No case expects meeting, so an untouched target would show.
        ScreenController::ScreenId id = ScreenController::meeting;
        sciter::getter(c.v, &id);
        EXPECT_EQ(id, c.id);
    }
}

}  // namespace
