// The generated emoji sheet as the pages read it: the index names cells of a sheet 86 cells wide, the cells of
// well-known emoji hold a picture, and every skin tone in a category file follows its base.
#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& name) {
    std::ifstream in(std::string(CVN_EMOJI_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Sheet {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    std::map<std::string, int> index;

    Sheet() {
        const std::string bytes = readFile("emojis.webp");
        uint8_t* pixels = WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
        if (pixels) bgra.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
        WebPFree(pixels);
        const std::string map = readFile("emojis-webp-map.json");
        static const std::regex entry(R"re("([0-9a-f-]+)":\{"code":"([0-9a-f-]+)","index":(\d+)\})re");
        for (std::sregex_iterator it(map.begin(), map.end(), entry), end; it != end; ++it) {
            EXPECT_EQ((*it)[1], (*it)[2]);
            index.emplace((*it)[1], std::stoi((*it)[3]));
        }
    }

    // Share of the cell's pixels that are mostly opaque, and how many distinct colours they have.
    std::pair<double, size_t> cell(int i) const {
        const int x0 = (i % 86) * 32, y0 = (i / 86) * 32;
        int opaque = 0;
        std::set<uint32_t> colours;
        for (int y = y0; y < y0 + 32; ++y) {
            for (int x = x0; x < x0 + 32; ++x) {
                const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
                if (p[3] > 128) {
                    ++opaque;
                    colours.insert(p[0] >> 4 | (p[1] >> 4) << 4 | (p[2] >> 4) << 8);
                }
            }
        }
        return {opaque / 1024.0, colours.size()};
    }
};

const Sheet& sheet() {
    static const Sheet s;
    return s;
}

TEST(EmojiSheet, IndexNamesEveryCellOfA86ColumnSheetOnce) {
    const Sheet& s = sheet();
    ASSERT_FALSE(s.bgra.empty());
    EXPECT_EQ(s.width, 86 * 32);
    EXPECT_EQ(s.height % 32, 0);
    ASSERT_GT(s.index.size(), 2000u);
    std::set<int> cells;
    for (const auto& [code, i] : s.index) cells.insert(i);
    EXPECT_EQ(cells.size(), s.index.size());
    EXPECT_EQ(*cells.begin(), 0);
    EXPECT_EQ(*cells.rbegin(), static_cast<int>(s.index.size()) - 1);
    EXPECT_LE(static_cast<int>(s.index.size()), (s.height / 32) * 86);
}

TEST(EmojiSheet, KnownCellsHoldPictures) {
    const Sheet& s = sheet();
    const char* known[] = {
        "1f600",                                      // grinning face
        "1f44d-1f3fd",                                // thumbs up, medium skin tone
        "1f468-1f469-1f467-1f466",                    // family of four (its base drops the joiners)
        "1f1e9-1f1ea",                                // a flag
        "1f3f4-e0067-e0062-e0065-e006e-e0067-e007f",  // a flag from tag characters
        "2764",                                       // heart
    };
    for (const char* code : known) {
        SCOPED_TRACE(code);
        auto it = s.index.find(code);
        ASSERT_NE(it, s.index.end());
        const auto [coverage, colours] = s.cell(it->second);
        EXPECT_GT(coverage, 0.25);
        EXPECT_GT(colours, 3u);
    }
    const int cells = static_cast<int>(s.index.size());
    if (cells < (s.height / 32) * 86) {
        EXPECT_EQ(s.cell(cells).first, 0.0);
    }
}

TEST(EmojiSheet, CategoryFilesListBasesBeforeTheirTonesAndOnlyEmojiOfTheSheet) {
    const Sheet& s = sheet();
    static const std::regex entry(R"re(\{"code":"([0-9a-f-]+)","shortname":"(:[^"]+:)","output":"([0-9a-f-]+)"\})re");
    for (const char* category : {"people", "nature", "food", "activity", "travel", "objects", "symbols", "flags"}) {
        SCOPED_TRACE(category);
        const std::string text = readFile(std::string("categories/") + category + ".json");
        std::vector<std::string> names;
        for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
            EXPECT_TRUE(s.index.count((*it)[1])) << (*it)[1];
            names.push_back((*it)[2]);
        }
        const size_t entries = names.size();
        // A tone whose base is in the same file comes after it (the page drops a tone met before its base).
        std::set<std::string> seen, all(names.begin(), names.end());
        size_t tones = 0;
        for (const std::string& shortname : names) {
            const size_t tone = shortname.find("_tone", 1);
            if (tone != std::string::npos && all.count(shortname.substr(0, tone) + ":")) {
                ++tones;
                EXPECT_TRUE(seen.count(shortname.substr(0, tone) + ":")) << shortname;
            }
            seen.insert(shortname);
        }
        EXPECT_GT(entries, 20u);
        if (std::string(category) == "people") {
            EXPECT_GT(tones, 500u);
        }
    }
}

}  // namespace
