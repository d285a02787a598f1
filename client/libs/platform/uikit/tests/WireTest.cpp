/*
 * Builds frames byte by byte with Writer, or by hand, feeds them to Reader through the decode
 * helper, and checks both the verdict and the decoded value. The cases cover key order and
 * repeated keys in maps, announced counts larger than the bytes behind them, the mapping between
 * date ticks and a page's milliseconds, and asset descriptions. Refused input counts as much as
 * accepted input, so most tables carry the expected verdict beside the frame. The tests keep no
 * state in common except the process's peak memory, which one of them measures.
 */
#include "cvn_platform_uikit/Wire.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using cvn::uikit::wire::Reader;
using cvn::uikit::wire::Writer;
namespace wire = cvn::uikit::wire;

// Linux reports ru_maxrss in kilobytes, hence the division. The figure is a high-water mark that
// never falls, so a caller can learn something only from the difference between two readings.
long peakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

bool decode(const std::vector<uint8_t>& bytes, sciter::value* out) {
    Reader r(bytes.data(), bytes.size());
    return wire::readValue(r, out, nullptr);
}

// Writes a tag byte, the entry count, then for each entry its key, a value tag and the value.
// mapOf(2) gives kMap, 2, "key0", kInt, 0, "key1", kInt, 1.
std::vector<uint8_t> mapOf(uint32_t keys) {
    Writer w;
    w.u8(wire::kMap);
    w.u32(keys);
    for (uint32_t i = 0; i < keys; ++i) {
        w.str("key" + std::to_string(i));
        w.u8(wire::kInt);
        w.u32(i);
    }
    return w.bytes();
}

TEST(WireTest, LargeMapDecodesInOrderWithRepeatedKeysReplacedInPlace) {
    // A quadratic decoder takes many seconds here; this one takes a fraction of one.
    sciter::value map;
    ASSERT_TRUE(decode(mapOf(100000), &map));
    ASSERT_EQ(100000u, map.length());
    EXPECT_EQ("key0", (*map.map_items())[0].first);
    EXPECT_EQ("key99999", (*map.map_items())[99999].first);
    EXPECT_EQ(sciter::value(4711), map.get_item("key4711"));

    Writer w;
    w.u8(wire::kMap);
    w.u32(3);
    // Three entries are announced and two must come out: the second "a" takes the slot of the
    // first, so "a" stays ahead of "b".
    for (const char* key : {"a", "b", "a"}) {
        w.str(key);
        w.u8(wire::kString);
        w.str(std::string(key) + "!");
    }
    sciter::value repeated;
    ASSERT_TRUE(decode(w.bytes(), &repeated));
    ASSERT_EQ(2u, repeated.length());
    EXPECT_EQ("a", (*repeated.map_items())[0].first);
    EXPECT_EQ(sciter::value("a!"), repeated.get_item("a"));
}

TEST(WireTest, AnnouncedCountsNeverOutgrowTheFrame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    auto framed = [](const std::function<void(Writer&)>& fill) {
        Writer w;
        fill(w);
        return w.bytes();
    };
    // Arrays inside arrays, each announcing the bytes left: 400 KB that once cost gigabytes.
    std::vector<uint8_t> nested;
    for (int level = 0; level < 60; ++level) {
        nested.push_back(wire::kArray);
        // The count goes out least significant byte first. A header is five bytes long, so level 0
        // announces 399995, level 1 announces 399990 and level 59 announces 399700.
        for (int i = 0; i < 4; ++i) nested.push_back(uint8_t(uint32_t(400000 - 5 * (level + 1)) >> (8 * i)));
    }
    // The 60 headers take 300 bytes, and the padding supplies exactly the 399700 that the
    // innermost one announces. No count exceeds the bytes left, so comparing them one at a time
    // would not refuse this frame, while reserving room at every level would add up.
    nested.resize(400000, wire::kArray);
    const Case cases[] = {
        {"array of four thousand million", framed([](Writer& w) {
             w.u8(wire::kArray);
             w.u32(0xFFFFFFFFu);
             w.u8(wire::kNull);
         }),
         false},
        {"map of four thousand million", framed([](Writer& w) {
             w.u8(wire::kMap);
             w.u32(0xFFFFFFFFu);
         }),
         false},
        {"map whose entries cannot fit", framed([](Writer& w) {
             w.u8(wire::kMap);
             w.u32(10);
             // After the five header bytes, 49 bytes remain for ten entries, one short of five
             // bytes per entry.
             w.bytes().resize(5 + 49, 0);
         }),
         false},
        {"nested arrays announcing the rest", nested, false},
        // 4 MB of one-byte values decodes to hundreds of megabytes: over the frame's budget.
        {"four million tiny values", framed([](Writer& w) {
             w.u8(wire::kArray);
             w.u32(4u << 20);
             // Here the count is honest, 4194304 values in as many bytes, so the refusal has to
             // come from what the values would cost once decoded.
             w.bytes().resize(5 + (4u << 20), wire::kUndefined);
         }),
         false},
        {"a hundred thousand tiny values", framed([](Writer& w) {
             w.u8(wire::kArray);
             w.u32(100000);
             w.bytes().resize(5 + 100000, wire::kNull);
         }),
         true},
    };
    // Read after the frames are built, so their own memory is not charged to the decoder. Each
    // decoded value dies at the end of its loop turn, so the growth reflects the costliest case
    // and not the sum.
    const long before = peakRssMb();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sciter::value v;
        EXPECT_EQ(c.ok, decode(c.bytes, &v));
    }
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps shadow memory for every allocation, so the process's peak says nothing about the
    // decoder's own footprint there; the address-sanitised and release builds check it.
    (void)before;
#else
    EXPECT_LT(peakRssMb() - before, 256) << "decoding took memory out of proportion to the frames";
#endif
}

// There are 10000 ticks in a millisecond, so the expected milliseconds are the ticks divided by
// 10000, rounded down, less 11644473600000. Tick 0 therefore gives -11644473600000, and one tick
// before the Unix epoch gives -1, not 0.
TEST(WireTest, DatesCrossAsTheirTicksAndAPagesMillisecondsMapOntoThem) {
    struct Case {
        const char* name;
        int64_t ticks;
        int64_t milliseconds;  // what a page's Date holds
        const char* text;
    };
    const Case cases[] = {
        {"the Unix epoch", 116444736000000000, 0, "1970-01-01T00:00:00.000Z"},
        {"the kit's own epoch", 0, -11644473600000, "1601-01-01T00:00:00.000Z"},
        {"a billion seconds", 126444736000000000, 1000000000000, "2001-09-09T01:46:40.000Z"},
        {"one tick before the Unix epoch floors", 116444735999999999, -1, "1969-12-31T23:59:59.999Z"},
        {"a leap day", 116444736000000000 + 951782400LL * 10000000, 951782400000, "2000-02-29T00:00:00.000Z"},
        {"the last tick there is", INT64_MAX, 910692730085477, "30828-09-14T02:48:05.477Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sciter::value date = sciter::value::make_date(c.ticks);
        Writer w;
        wire::writeValue(w, date, nullptr);
        sciter::value back;
        ASSERT_TRUE(decode(w.bytes(), &back));
        EXPECT_TRUE(back.is_date());
        EXPECT_EQ(c.ticks, back.get_date());
        EXPECT_EQ(date, back);
        // The kind is part of equality: an integer holding the same number must not pass for a
        // date.
        EXPECT_NE(sciter::value::make_int64(c.ticks), back);
        EXPECT_EQ(c.milliseconds, wire::dateMilliseconds(c.ticks));
        std::string text;
        EXPECT_TRUE(back.to_string(&text));
        EXPECT_EQ(c.text, text);
        EXPECT_EQ("\"" + std::string(c.text) + "\"", back.to_json_literal());
        // A page's time comes back as the millisecond's first tick.
        int64_t ticks = 0;
        // The largest value in the table is below 2 to the 53rd, so the conversion to double loses
        // nothing.
        ASSERT_TRUE(wire::dateTicks(double(c.milliseconds), &ticks));
        // Rounds down to a multiple of 10000; the second modulo keeps the remainder non-negative
        // for negative ticks. For 116444735999999999 the remainder is 9999, so 116444735999990000
        // is expected.
        EXPECT_EQ(c.ticks - (((c.ticks % 10000) + 10000) % 10000), ticks);
    }
    EXPECT_EQ(sciter::value::make_date(116444736000000000), sciter::value::make_date_from_unix(0));
    EXPECT_EQ(sciter::value::make_date(116444736000000000 + 4294967295LL * 10000000),
              sciter::value::make_date_from_unix(4294967295u));
}

TEST(WireTest, APagesTimeWithoutADateAndACutDateAreRefused) {
    int64_t ticks = 7;
    // The two finite values are the ends of the range a JavaScript Date can hold. Multiplied by
    // 10000 they exceed 64 bits, so no tick count exists for them.
    for (double ms : {std::nan(""), HUGE_VAL, -HUGE_VAL, 8.64e15, -8.64e15}) {
        SCOPED_TRACE(ms);
        EXPECT_FALSE(wire::dateTicks(ms, &ticks));
    }
    // The 7 set before the loop must survive, which shows that a refused conversion leaves its
    // output alone.
    EXPECT_EQ(7, ticks);
    Writer w;
    wire::writeValue(w, sciter::value::make_date(1), nullptr);
    std::vector<uint8_t> cut = w.bytes();
    cut.pop_back();
    sciter::value v;
    EXPECT_FALSE(decode(cut, &v));
}

TEST(WireTest, AssetInfoCountsAreBoundByTheFrame) {
    struct Case {
        const char* name;
        uint32_t methods;
        uint32_t properties;
        bool ok;
    };
    const Case cases[] = {
        {"described", 2, 1, true},
        {"methods announced beyond the frame", 0x40000000u, 0, false},
        {"properties announced beyond the frame", 0, 0x40000000u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Writer w;
        w.u64(7);
        w.str("Probe");
        w.u32(c.methods);
        // At most two names are written whatever the count says, so the frame announcing
        // 0x40000000 methods stays tiny and its count is the lie under test.
        for (uint32_t i = 0; i < std::min(c.methods, 2u); ++i) w.str("m" + std::to_string(i));
        w.u32(c.properties);
        for (uint32_t i = 0; i < std::min(c.properties, 1u); ++i) {
            w.str("p");
            w.u8(1);
        }
        Reader r(w.bytes().data(), w.bytes().size());
        wire::AssetInfo info;
        EXPECT_EQ(c.ok, wire::readAssetInfo(r, &info));
        // After a refusal the contents of info are not looked at; they carry no promise.
        if (c.ok) {
            EXPECT_EQ((std::vector<std::string>{"m0", "m1"}), info.methods);
            ASSERT_EQ(1u, info.properties.size());
            EXPECT_TRUE(info.properties[0].second);
        }
    }
}

}  // namespace
