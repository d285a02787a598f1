/*
 * Reads and writes a packed archive: a signature, a ternary search tree of path characters, an
 * item table, then the bodies, some LZF-compressed. Opening checks the tables' sizes and the
 * items' ranges and keeps a pointer to the caller's bytes, so those must outlive the reader's use
 * of them. A lookup walks the tree to an item number, and a compressed body is unpacked on first
 * request and cached until the reader is closed. Packing builds the same layout from a list of
 * entries. Both directions fold paths with the same key function, which is what lets a lookup
 * match what was packed.
 */
#include "cvn_platform_uikit/Archive.h"

#include "cvn_platform_uikit/Value.h"

#include <liblzf/lzf.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cvn::uikit {

namespace {

// Marks an absent link. Node counts are capped at this value, so the highest node index is 0xFFFE
// and no real node can be mistaken for it.
constexpr uint16_t kNoLink = 0xFFFF;
constexpr char kSignature[4] = {'S', 'A', 'r', '\0'};

uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01, the order
// readU32 expects.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The packer's own errors: a build step, so a plain runtime error with the reason is enough.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("archive: " + what); }

}  // namespace

// Folds only A to Z, so "UI/Main.HTM" becomes "ui/main.htm" while accented letters and slashes
// stay as they are. Changing the folding would make items in already packed archives unreachable.
std::u16string archivePathKey(std::u16string_view path) {
    std::u16string key(path);
    for (auto& c : key) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    }
    return key;
}

// Closes first and fills the members only after every check has passed, so a failed open leaves
// the reader empty rather than on its former archive.
bool ArchiveReader::open(const uint8_t* data, size_t size) {
    close();
    // 12 bytes is the smallest archive: signature, a node count of zero and an item count of zero.
    if (!data || size < 12 || std::memcmp(data, kSignature, 4) != 0) return false;
    const uint64_t nodeCount = readU32(data + 4);
    const uint64_t nodesEnd = 8 + nodeCount * 8;
    if (nodeCount > kNoLink || nodesEnd + 4 > size) return false;
    std::vector<Node> nodes(nodeCount);
    for (uint64_t i = 0; i < nodeCount; ++i) {
        const uint8_t* p = data + 8 + i * 8;
        nodes[i] = {readU16(p), readU16(p + 2), readU16(p + 4), readU16(p + 6)};
    }
    const uint64_t itemCount = readU32(data + nodesEnd);
    // The counts are held in 64 bits so that a huge 32-bit count cannot wrap the product and slip
    // past the size check, which also comes before the table is allocated.
    const uint64_t itemsEnd = nodesEnd + 4 + itemCount * 12;
    if (itemsEnd > size) return false;
    std::vector<Item> items(itemCount);
    for (uint64_t i = 0; i < itemCount; ++i) {
        const uint8_t* p = data + nodesEnd + 4 + i * 12;
        items[i] = {readU32(p), readU32(p + 4), readU32(p + 8)};
        if (items[i].offset < itemsEnd || uint64_t(items[i].offset) + items[i].stored > size) return false;
        // LZF expands at most about 100 times; a larger claim is a damaged table, not a body to allocate for.
        if (uint64_t(items[i].unpacked) > uint64_t(items[i].stored) * 128 + 64) return false;
    }
    m_data = data;
    m_size = size;
    m_nodes = std::move(nodes);
    m_items = std::move(items);
    return true;
}

void ArchiveReader::close() {
    m_data = nullptr;
    m_size = 0;
    m_nodes.clear();
    m_items.clear();
    m_unpacked.clear();
}

// Gives the zero-based item index, or -1 when the path is not there. Links were not checked on
// opening, so each node index is checked here before use.
int ArchiveReader::find(std::u16string_view path) const {
    if (m_nodes.empty()) return -1;
    const std::u16string key = archivePathKey(path);
    size_t pos = 0;
    uint32_t node = 0;
    // A valid tree is walked in fewer steps than it has nodes plus characters; links that loop end here.
    for (size_t steps = 0; steps <= m_nodes.size() + key.size(); ++steps) {
        if (node >= m_nodes.size()) return -1;
        const Node& n = m_nodes[node];
        // The end of the path reads as a zero character, matching the terminator node that closes
        // each packed path; a mere prefix of a path finds no item.
        const char16_t c = pos < key.size() ? key[pos] : u'\0';
        if (c < n.ch) {
            node = n.lo;
        } else if (c > n.ch) {
            node = n.hi;
        } else if (c == u'\0') {
            // In a terminator node eq holds a one-based item number instead of a link: 1 means
            // item 0, and 0 means none.
            return (n.eq == 0 || n.eq > m_items.size()) ? -1 : int(n.eq) - 1;
        } else {
            node = n.eq;
            ++pos;
        }
        if (node == kNoLink) return -1;
    }
    return -1;
}

std::optional<std::span<const uint8_t>> ArchiveReader::item(std::u16string_view path) {
    const int index = find(path);
    if (index < 0) return std::nullopt;
    const Item& it = m_items[size_t(index)];
    const uint8_t* body = m_data + it.offset;
    // An unpacked size of zero marks a body stored as it is; the span then points straight into
    // the archive's own bytes.
    if (it.unpacked == 0) return std::span<const uint8_t>(body, it.stored);
    auto cached = m_unpacked.find(size_t(index));
    if (cached == m_unpacked.end()) {
        std::vector<uint8_t> out(it.unpacked);
        const unsigned got = lzf_decompress(body, it.stored, out.data(), unsigned(out.size()));
        // A damaged body gives 0 or a different length. It is not cached, so a later request tries
        // again.
        if (got != it.unpacked) return std::nullopt;
        cached = m_unpacked.emplace(size_t(index), std::move(out)).first;
    }
    return std::span<const uint8_t>(cached->second.data(), cached->second.size());
}

std::optional<std::span<const uint8_t>> ArchiveReader::item(std::string_view utf8Path) {
    return item(sciter::utf8_to_utf16(utf8Path));
}

std::vector<uint8_t> packArchive(std::vector<ArchiveEntry> entries) {
    struct Key {
        std::u16string path;
        size_t entry;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::u16string key = archivePathKey(sciter::utf8_to_utf16(entries[i].path));
        if (key.empty()) fail("empty path");
        if (key.find(u'\0') != std::u16string::npos) fail("path with a zero character: " + entries[i].path);
        keys.push_back({std::move(key), i});
    }
    // Sorting puts equal keys side by side for the duplicate check, which therefore also catches
    // paths that differ only in case, such as "A.htm" and "a.htm".
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.path < b.path; });
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i].path == keys[i - 1].path) fail("duplicate path: " + entries[keys[i].entry].path);
    }
    if (keys.size() >= kNoLink) fail("too many items");

    struct Node {
        uint16_t ch, lo, eq, hi;
    };
    std::vector<Node> nodes;
    auto newNode = [&](char16_t c) -> uint16_t {
        if (nodes.size() >= kNoLink) fail("too many tree nodes");
        nodes.push_back({c, kNoLink, kNoLink, kNoLink});
        return uint16_t(nodes.size() - 1);
    };
    // Adds one path, one node per character not yet shared, plus a terminator. After "ab" the tree
    // has a, b and the terminator; "ac" shares a, hangs c on the hi link of b and adds its own
    // terminator.
    auto insert = [&](const std::u16string& path, uint16_t itemNumber) {
        std::u16string s = path;
        s.push_back(u'\0');
        size_t pos = 0;
        if (nodes.empty()) newNode(s[0]);
        uint16_t node = 0;
        while (true) {
            const char16_t c = s[pos];
            uint16_t* link;
            if (c < nodes[node].ch) {
                link = &nodes[node].lo;
            } else if (c > nodes[node].ch) {
                link = &nodes[node].hi;
            } else {
                if (c == u'\0') {
                    nodes[node].eq = itemNumber;
                    return;
                }
                ++pos;
                link = &nodes[node].eq;
            }
            if (*link == kNoLink) {
                // On a match pos has already moved on, so the new node carries the next character;
                // on a lo or hi branch it carries c itself.
                const uint16_t made = newNode(s[pos]);
                // newNode may have moved the vector; re-take the link.
                if (c < nodes[node].ch) {
                    nodes[node].lo = made;
                } else if (c > nodes[node].ch) {
                    nodes[node].hi = made;
                } else {
                    nodes[node].eq = made;
                }
                node = made;
            } else {
                node = *link;
            }
        }
    };
    // Inserting the median first keeps the lower/higher links of the tree balanced.
    std::vector<std::pair<size_t, size_t>> ranges{{0, keys.size()}};
    std::vector<size_t> order;
    // The ranges form a stack with the lower half on top. For five keys the order is 2, 1, 0, 4,
    // 3.
    while (!ranges.empty()) {
        auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (lo >= hi) continue;
        const size_t mid = lo + (hi - lo) / 2;
        order.push_back(mid);
        ranges.push_back({mid + 1, hi});
        ranges.push_back({lo, mid});
    }
    for (size_t k : order) insert(keys[k].path, uint16_t(k + 1));

    // Bodies in item order (item k is keys[k]).
    std::vector<std::vector<uint8_t>> bodies(keys.size());
    std::vector<uint32_t> unpackedSizes(keys.size(), 0);
    for (size_t k = 0; k < keys.size(); ++k) {
        const auto& body = entries[keys[k].entry].body;
        if (body.size() > 0xFFFFFFF0u) fail("item too large: " + entries[keys[k].entry].path);
        // The output buffer is one byte shorter than the body, so compression that saves nothing
        // fails with 0 and the body is stored plain. Bodies of up to four bytes are not tried.
        std::vector<uint8_t> packed(body.size() > 4 ? body.size() - 1 : 0);
        unsigned got = 0;
        if (!packed.empty())
            got = lzf_compress(body.data(), unsigned(body.size()), packed.data(), unsigned(packed.size()));
        if (got > 0 && got < body.size()) {
            packed.resize(got);
            bodies[k] = std::move(packed);
            unpackedSizes[k] = uint32_t(body.size());
        } else {
            bodies[k] = body;
        }
    }

    std::vector<uint8_t> out(kSignature, kSignature + 4);
    putU32(out, uint32_t(nodes.size()));
    for (const Node& n : nodes) {
        putU16(out, n.ch);
        putU16(out, n.lo);
        putU16(out, n.eq);
        putU16(out, n.hi);
    }
    putU32(out, uint32_t(keys.size()));
    // Offsets count from the start of the archive. With one item "a" there are two nodes, so the
    // tables end at 4 + 4 + 16 + 4 + 12 = 40, the first body's offset.
    uint64_t offset = out.size() + keys.size() * 12;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (offset + bodies[k].size() > 0xFFFFFFFFu) fail("archive larger than 4 GiB");
        putU32(out, uint32_t(offset));
        putU32(out, uint32_t(bodies[k].size()));
        putU32(out, unpackedSizes[k]);
        offset += bodies[k].size();
    }
    for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace cvn::uikit
