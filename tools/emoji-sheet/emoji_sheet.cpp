// Cuts the emoji of the toolkit's list, drawn from a colour emoji font, into one sprite sheet for the pages:
// emojis.webp (86 columns of 32-pixel cells), emojis-webp-map.json (cell index by code points) and one file per
// category under categories/ (code, shortname and output of each emoji, a base before its skin tones).
//
// cvn_emoji_sheet <emoji list (from emoji-list.mjs)> <font file> <out folder>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The map stores only an index, so a reader finds the picture with these same two numbers: index
// 87 is column 1 of row 1, at pixel (32, 32).
constexpr int kColumns = 86;
constexpr int kCell = 32;
// The array order is the order of the categories in the sheet, and each name is also the name of a
// category file.
const char* const kCategories[] = {"people", "nature", "food", "activity", "travel", "objects", "symbols", "flags"};

// base is the key in the map and decides what counts as a duplicate; full is the sequence drawn
// first and the "output" of the category files.
struct Emoji {
    std::string shortname, base, full, category;
    std::vector<uint32_t> baseCodes, fullCodes;
};

bool isTone(uint32_t c) { return c >= 0x1f3fb && c <= 0x1f3ff; }

// "1f44d-1f3fd" gives {0x1f44d, 0x1f3fd}. Capital digits, an empty text or an empty part between
// two dashes fail. The limit of six digits keeps stoul from overflowing. After a failure out may
// still hold the parts read before the bad one.
bool parseCodes(const std::string& text, std::vector<uint32_t>& out) {
    out.clear();
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '-')) {
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789abcdef") != std::string::npos)
            return false;
        out.push_back(static_cast<uint32_t>(std::stoul(part, nullptr, 16)));
    }
    return !out.empty();
}

// A base sorts right before its skin-tone variants: code points without tones, then the tone count, then all.
struct Order {
    std::vector<uint32_t> withoutTones;
    size_t tones = 0;
    std::vector<uint32_t> all;
    bool operator<(const Order& o) const {
        return std::tie(withoutTones, tones, all) < std::tie(o.withoutTones, o.tones, o.all);
    }
};

// "1f44d-1f3fd" becomes withoutTones {1f44d} with one tone, so it sorts after "1f44d" and before
// "1f44e"; the full code list then separates one tone from another.
Order orderOf(const Emoji& e) {
    Order o;
    for (uint32_t c : e.baseCodes) {
        if (isTone(c))
            ++o.tones;
        else
            o.withoutTones.push_back(c);
    }
    o.all = e.baseCodes;
    return o;
}

// An unknown category ranks 8, behind the known ones: its emoji can still get cells, but no
// category file lists them.
int categoryRank(const std::string& category) {
    for (size_t i = 0; i < std::size(kCategories); ++i)
        if (category == kCategories[i]) return static_cast<int>(i);
    return static_cast<int>(std::size(kCategories));
}

// Shortnames, code texts and categories come from our own list; anything that needs escaping is refused on reading.
bool plainText(const std::string& s) {
    // The unsigned parameter makes bytes from 0x80 up compare as large values, so they are refused
    // along with spaces and control characters.
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// Owns the FreeType and HarfBuzz objects for one font. Every draw reuses the same buffer and the
// face's single glyph slot, so draws must not overlap; the surface returned belongs to the caller.
class GlyphSource {
public:
    explicit GlyphSource(const std::string& fontFile) {
        if (FT_Init_FreeType(&library_) != 0) throw std::runtime_error("FreeType did not start");
        if (FT_New_Face(library_, fontFile.c_str(), 0, &face_) != 0)
            throw std::runtime_error("cannot open the font " + fontFile);
        // Colour bitmap fonts have fixed strikes: take the largest.
        if (face_->num_fixed_sizes > 0) {
            int best = 0;
            for (int i = 1; i < face_->num_fixed_sizes; ++i)
                if (face_->available_sizes[i].height > face_->available_sizes[best].height) best = i;
            FT_Select_Size(face_, best);
        } else {
            // A scalable font has no strikes; 128 pixels leaves detail to scale down into a
            // 32-pixel cell.
            FT_Set_Pixel_Sizes(face_, 0, 128);
        }
        // Must follow the size selection, because the HarfBuzz font takes its scale from the
        // face's current size.
        font_ = hb_ft_font_create_referenced(face_);
        buffer_ = hb_buffer_create();
    }
    ~GlyphSource() {
        hb_buffer_destroy(buffer_);
        // The HarfBuzz font holds its own reference to the face, so it goes before the face, and
        // the library goes last.
        hb_font_destroy(font_);
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    // The sequence's single glyph, drawn as premultiplied BGRA; null when the font has no single glyph for it.
    cairo_surface_t* draw(const std::vector<uint32_t>& codes) {
        hb_buffer_clear_contents(buffer_);
        hb_buffer_add_codepoints(buffer_, codes.data(), static_cast<int>(codes.size()), 0, -1);
        // Clearing the buffer also dropped its direction, script and language, so they are guessed
        // again for every sequence.
        hb_buffer_guess_segment_properties(buffer_);
        hb_shape(font_, buffer_, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
        // After shaping, codepoint holds a glyph index, and 0 is the font's missing glyph. A
        // sequence the font cannot join comes out as several glyphs and is refused.
        if (count != 1 || info[0].codepoint == 0) return nullptr;
        if (FT_Load_Glyph(face_, info[0].codepoint, FT_LOAD_COLOR) != 0) return nullptr;
        if (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return nullptr;
        const FT_Bitmap& bm = face_->glyph->bitmap;
        // A plain outline renders to grey coverage and is turned away here; only colour bitmaps
        // pass.
        if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return nullptr;
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bm.width), static_cast<int>(bm.rows));
        cairo_surface_flush(s);
        unsigned char* dst = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        // Copied row by row because the pitch and the cairo stride may differ, and copied at all
        // because the next FT_Load_Glyph overwrites the slot's bitmap.
        for (unsigned y = 0; y < bm.rows; ++y)
            std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, bm.width * 4, dst + y * stride);
        cairo_surface_mark_dirty(s);
        return s;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    hb_font_t* font_ = nullptr;
    hb_buffer_t* buffer_ = nullptr;
};

std::vector<Emoji> readList(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<Emoji> list;
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        Emoji e;
        if (!std::getline(fields, e.shortname, '\t') || !std::getline(fields, e.base, '\t') ||
            !std::getline(fields, e.full, '\t') || !std::getline(fields, e.category, '\t'))
            continue;
        // A bad line is skipped without a message. parseCodes lets only hex digits and dashes
        // through, so base and full can go into the JSON unescaped as well.
        if (!plainText(e.shortname) || !plainText(e.category) || !parseCodes(e.base, e.baseCodes) ||
            !parseCodes(e.full, e.fullCodes))
            continue;
        list.push_back(std::move(e));
    }
    return list;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The flush brings out a write error that the stream's destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

int run(const std::string& listFile, const std::string& fontFile, const std::filesystem::path& outDir) {
    std::vector<Emoji> list = readList(listFile);
    // Being stable, the sort keeps list order among entries with equal keys, so the earlier one
    // claims the cell below.
    std::stable_sort(list.begin(), list.end(), [](const Emoji& a, const Emoji& b) {
        const int ra = categoryRank(a.category), rb = categoryRank(b.category);
        if (ra != rb) return ra < rb;
        return orderOf(a) < orderOf(b);
    });

    GlyphSource glyphs(fontFile);
    // The cells point into list, which must not be sorted or resized from here on.
    std::vector<std::pair<const Emoji*, cairo_surface_t*>> cells;
    std::map<std::string, size_t> indexByCode;
    for (const Emoji& e : list) {
        if (indexByCode.count(e.base)) continue;
        cairo_surface_t* glyph = glyphs.draw(e.fullCodes);
        // The base can lack joiners that the font needs to form one glyph, so it is only the
        // second try.
        if (!glyph) glyph = glyphs.draw(e.baseCodes);
        if (!glyph) continue;
        // The size before the append is the new cell's index, so this line must stay ahead of
        // emplace_back.
        indexByCode.emplace(e.base, cells.size());
        cells.emplace_back(&e, glyph);
    }
    if (cells.empty()) throw std::runtime_error("the font drew no emoji of the list");

    // Rounds up: 86 cells give one row, 87 give two.
    const int rows = static_cast<int>((cells.size() + kColumns - 1) / kColumns);
    const int width = kColumns * kCell, height = rows * kCell;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(sheet);
    for (size_t i = 0; i < cells.size(); ++i) {
        cairo_surface_t* glyph = cells[i].second;
        const double w = cairo_image_surface_get_width(glyph), h = cairo_image_surface_get_height(glyph);
        // The longer side fills the cell and the shorter is centred: a 136 by 128 glyph scales by
        // 32/136 to 32 by 30.1, leaving about 0.9 pixels above and below.
        const double scale = kCell / std::max(w, h);
        cairo_save(cr);
        cairo_rectangle(cr, (i % kColumns) * kCell, (i / kColumns) * kCell, kCell, kCell);
        // Keeps filtered edges out of the neighbouring cells; the restore lifts the clip again.
        cairo_clip(cr);
        cairo_translate(cr, (i % kColumns) * kCell + (kCell - w * scale) / 2,
                        (i / kColumns) * kCell + (kCell - h * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, glyph, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        // From here only the first member of each pair may be used.
        cairo_surface_destroy(glyph);
    }
    cairo_destroy(cr);
    cairo_surface_flush(sheet);

    // WebP takes straight alpha; cairo keeps it premultiplied.
    const int stride = cairo_image_surface_get_stride(sheet);
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    const unsigned char* src = cairo_image_surface_get_data(sheet);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + y * stride + x * 4;
            uint8_t* q = &bgra[(static_cast<size_t>(y) * width + x) * 4];
            const unsigned a = p[3];
            // Rounded division by alpha: colour 64 at alpha 128 becomes (16320 + 64) / 128 = 128.
            // Alpha 0 would divide by zero and gives 0 instead, and the min stops a colour above
            // its alpha from wrapping past 255.
            for (int c = 0; c < 3; ++c) q[c] = a ? static_cast<uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a)) : 0;
            q[3] = static_cast<uint8_t>(a);
        }
    }
    // src points into the sheet, so it is released only after the last pixel is read.
    cairo_surface_destroy(sheet);
    uint8_t* webp = nullptr;
    const size_t webpSize = WebPEncodeBGRA(bgra.data(), width, height, width * 4, 90.0f, &webp);
    if (webpSize == 0) throw std::runtime_error("WebP encoding failed");
    std::string sheetBytes(reinterpret_cast<const char*>(webp), webpSize);
    WebPFree(webp);
    writeFile(outDir / "emojis.webp", sheetBytes);

    std::string map = "{";
    for (size_t i = 0; i < cells.size(); ++i) {
        const std::string& code = cells[i].first->base;
        // i runs over cells in the order they were filled, so it equals the position painted
        // above.
        map += (i ? ",\n\"" : "\n\"") + code + "\":{\"code\":\"" + code + "\",\"index\":" + std::to_string(i) + "}";
    }
    map += "\n}\n";
    writeFile(outDir / "emojis-webp-map.json", map);

    for (const char* category : kCategories) {
        std::string text = "[";
        bool first = true;
        for (const Emoji& e : list) {
            // Tests the base, not the entry, so a later duplicate of a drawn base is listed too,
            // while an emoji without a cell is left out.
            if (e.category != category || !indexByCode.count(e.base)) continue;
            text += (first ? "\n" : ",\n");
            text += "{\"code\":\"" + e.base + "\",\"shortname\":\"" + e.shortname + "\",\"output\":\"" + e.full + "\"}";
            first = false;
        }
        // A category without emoji still gets a file, holding an empty array.
        text += "\n]\n";
        writeFile(outDir / "categories" / (std::string(category) + ".json"), text);
    }
    return 0;
}

}  // namespace

// Exits with 2 for a wrong argument count and 1 for a failure while running; files written before
// the failure stay in place.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: cvn_emoji_sheet <emoji list> <font file> <out folder>\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "cvn_emoji_sheet: " << e.what() << "\n";
        return 1;
    }
}
