#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::uikit {

// The packed-folder archive: "SAr\0", a ternary search tree over lower-case UTF-16 paths, an item table and the
// bodies (stored, or LZF-compressed), all little-endian. The reader never trusts the bytes it is given: every
// offset, size and link is checked, and a malformed archive or body yields nothing rather than a crash.
class ArchiveReader {
public:
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The bytes must outlive the reader (the executable's own data). False, and nothing open, when the header or
    // the tables are malformed.
    bool open(const uint8_t* data, size_t size);
    void close();
    bool isOpen() const { return m_data != nullptr; }
    size_t itemCount() const { return m_items.size(); }

    // Finds a path (no leading slash, "/" between folders) ignoring letter case and returns its unpacked bytes,
    // valid until close(). A missing item or a body that does not unpack gives nothing.
    std::optional<std::span<const uint8_t>> item(std::u16string_view path);
    std::optional<std::span<const uint8_t>> item(std::string_view utf8Path);

private:
    struct Node {
        uint16_t ch, lo, eq, hi;
    };
    struct Item {
        uint32_t offset, stored, unpacked;
    };
    int find(std::u16string_view path) const;

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::vector<Node> m_nodes;
    std::vector<Item> m_items;
    // Unpacked bodies of compressed items, by item index; made on first use.
    std::map<size_t, std::vector<uint8_t>> m_unpacked;
};

struct ArchiveEntry {
    std::string path;  // relative, "/" between folders; stored in lower case
    std::vector<uint8_t> body;
};

// Writes an archive. A body is LZF-compressed when that makes it smaller, otherwise stored. Raises an Exception for
// an empty or duplicate path (after lower-casing) and when the tree or the table would exceed the format's limits.
std::vector<uint8_t> packArchive(std::vector<ArchiveEntry> entries);

// ASCII lower case of a UTF-16 path, as the archive stores and looks up paths.
std::u16string archivePathKey(std::u16string_view path);

}  // namespace cvn::uikit
