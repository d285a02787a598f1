#include "Video/Addon/CityHash.h"

#include <gtest/gtest.h>

#include <string>

namespace city_hash_test {

TEST(CityHashTest, KnownValuesAcrossTheLengthClasses) {
    std::string mixed;
    for (int i = 0; i < 300; ++i) mixed += char(33 + (i * 7) % 90);
    struct Case {
        std::string text;
        uint64_t hash;
    };
    // One row per branch of the hash: 0, 1-3, 4-7, 8-16, 17-32, 33-64 bytes, and longer ones of one or more blocks.
    // Up to 32 bytes the values agree with FarmHash's 64-bit fingerprint, which shares those branches; the longer
    // rows hold this implementation's values.
    const Case cases[] = {
        {"", 0x9ae16a3b2f90404fULL},
        {"a", 12917804110809363939ULL},
        {"abc", 2640714258260161385ULL},
        {"Beach", 8251546766398514992ULL},
        {"Beach.JPG", 11247321539381590941ULL},
        {"hello world", 6381520714923946011ULL},
        {"sunset_over_the_sea", 4510687058207243609ULL},
        {"H\xc3\xbctte im Schnee.png", 1815720371772003074ULL},
        {std::string(33, 'a'), 1049457699062265723ULL},
        {"The quick brown fox jumps over the lazy dog. 0123456789", 2553585881248789986ULL},
        {std::string(64, 'x'), 16619800433227548625ULL},
        {std::string(65, 'y'), 4142665236518599043ULL},
        {mixed, 12211001600600773746ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        EXPECT_EQ(Video::CityHash64(c.text), c.hash);
    }
}

}  // namespace city_hash_test
