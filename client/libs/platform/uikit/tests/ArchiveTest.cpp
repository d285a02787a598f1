/*
 * Packs small sets of entries with `packArchive`, then checks the result both through
 * `ArchiveReader` and by reading the raw bytes. The raw checks share one layout: a 4-byte
 * signature, a node count at offset 4, 8-byte tree nodes from offset 8, then an item count
 * followed by 12-byte item records. Tests that damage an archive first pack a valid one and change
 * a copy, so each refusal comes from that one change.
 */
#include "cvn_platform_uikit/Archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::uikit {
namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reads a little-endian 32-bit field. The top byte is widened first because a `uint8_t` promotes
// to signed int, where shifting 0x80 or more by 24 would reach the sign bit.
uint32_t u32At(const std::vector<uint8_t>& a, size_t at) {
    return a[at] | (a[at + 1] << 8) | (a[at + 2] << 16) | (uint32_t(a[at + 3]) << 24);
}

TEST(ArchiveTest, RoundTripFindsItemsIgnoringCase) {
    const std::string page = "<html>" + std::string(4000, 'x') + "</html>";  // compresses
    const std::vector<ArchiveEntry> entries = {
        {"MainWindow.html", bytes(page)},
        {"ss-patterns/text.png", {0x89, 'P', 'N', 'G'}},  // too small to compress: stored
        {"libs/a.js", bytes("export const a = 1;")},
        {"libs/ab.js", bytes("b")},
        {"z", bytes("last")},
    };
    auto packed = packArchive(entries);
    ASSERT_EQ(0, std::memcmp(packed.data(), "SAr\0", 4));

    ArchiveReader reader;
    ASSERT_TRUE(reader.open(packed.data(), packed.size()));
    EXPECT_EQ(entries.size(), reader.itemCount());

    struct Case {
        const char* path;
        const char* expectedFrom;  // entry path whose body is expected, or null for missing
    };
    // The misses sit close to real paths: "libs/a" is a prefix of "libs/a.js" and "libs/a.jsx"
    // extends it, so a lookup that stops at a partial match fails here.
    const Case cases[] = {{"mainwindow.html", "MainWindow.html"},
                          {"MainWindow.html", "MainWindow.html"},
                          {"MAINWINDOW.HTML", "MainWindow.html"},
                          {"ss-patterns/text.png", "ss-patterns/text.png"},
                          {"libs/a.js", "libs/a.js"},
                          {"libs/ab.js", "libs/ab.js"},
                          {"z", "z"},
                          {"libs/a", nullptr},
                          {"libs/a.jsx", nullptr},
                          {"", nullptr},
                          {"nothere.html", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto item = reader.item(std::string_view(c.path));
        if (!c.expectedFrom) {
            EXPECT_FALSE(item.has_value());
            continue;
        }
        ASSERT_TRUE(item.has_value());
        for (const auto& e : entries) {
            if (e.path == c.expectedFrom) {
                EXPECT_EQ(e.body, std::vector<uint8_t>(item->begin(), item->end()));
            }
        }
    }
}

TEST(ArchiveTest, StoresSmallBodiesAndCompressesLargeOnes) {
    const std::string big(10000, 'a');
    auto packed = packArchive({{"big.txt", bytes(big)}, {"small.txt", bytes("ab")}});
    const uint32_t nodes = u32At(packed, 4);
    // The item table follows the nodes: with 10 nodes it starts at 8 + 10 * 8 = 88, and its first
    // record at 92, after the count. A record holds body offset, stored size and unpacked size at
    // +0, +4 and +8.
    const size_t items = 8 + nodes * 8;
    ASSERT_EQ(2u, u32At(packed, items));
    // Items are in path order: big.txt, then small.txt.
    EXPECT_EQ(10000u, u32At(packed, items + 4 + 8));   // unpacked size: compressed
    EXPECT_LT(u32At(packed, items + 4 + 4), 10000u);   // stored size smaller
    // The extra 12 steps over the first record. An unpacked size of 0 marks a body kept
    // uncompressed, so its real length is the stored size, 2 here.
    EXPECT_EQ(0u, u32At(packed, items + 4 + 12 + 8));  // small.txt stored as is
    EXPECT_EQ(2u, u32At(packed, items + 4 + 12 + 4));
    // The last body ends the archive.
    EXPECT_EQ(packed.size(), u32At(packed, items + 4 + 12) + u32At(packed, items + 4 + 12 + 4));
}

TEST(ArchiveTest, RejectsDuplicateAndEmptyPaths) {
    // Lookup ignores case, so these two paths would name the same item.
    EXPECT_THROW(packArchive({{"a.html", {}}, {"A.HTML", {}}}), std::runtime_error);
    EXPECT_THROW(packArchive({{"", {}}}), std::runtime_error);
}

TEST(ArchiveTest, MalformedArchivesAreRefusedOrGiveNothing) {
    auto good = packArchive({{"index.html", bytes(std::string(3000, 'q'))}, {"b", bytes("bb")}});
    ArchiveReader reader;
    EXPECT_FALSE(reader.open(good.data(), 3));
    auto badSig = good;
    badSig[0] = 'X';
    EXPECT_FALSE(reader.open(badSig.data(), badSig.size()));
    // Truncated: the bodies no longer fit.
    EXPECT_FALSE(reader.open(good.data(), good.size() - 1));

    // A corrupted compressed body is discarded, not returned.
    auto corrupt = good;
    const uint32_t nodes = u32At(corrupt, 4);
    const size_t items = 8 + nodes * 8;
    const uint32_t offset = u32At(corrupt, items + 4 + 12);  // items in path order: "b", "index.html"
    // Only body bytes change; sizes and offsets stay valid. That is why `open` still succeeds and
    // the damage shows only when the item is unpacked.
    corrupt[offset] = 0xFF;
    corrupt[offset + 1] = 0xFF;
    ASSERT_TRUE(reader.open(corrupt.data(), corrupt.size()));
    EXPECT_FALSE(reader.item(std::string_view("index.html")).has_value());

    // Tree links that loop end the walk.
    auto loop = good;
    // Zeroes both 16-bit links of every node, at +2 and +6, so each step leads back to node 0. A
    // walk without a stopping rule would hang the test here.
    for (size_t n = 0; n < nodes; ++n) {
        loop[8 + n * 8 + 2] = 0;  // lower link -> root
        loop[8 + n * 8 + 3] = 0;
        loop[8 + n * 8 + 6] = 0;  // higher link -> root
        loop[8 + n * 8 + 7] = 0;
    }
    ASSERT_TRUE(reader.open(loop.data(), loop.size()));
    EXPECT_FALSE(reader.item(std::string_view("zzz")).has_value());
}

}  // namespace
}  // namespace cvn::uikit
