/*
 * Derives file names from text that comes from elsewhere, by string work alone and without
 * touching the disk. Attachment names are repaired or cut to fit, while names taken from URLs are
 * kept when they can be a folder entry and otherwise replaced by a digest of the URL.
 */
#include "RemoteFile/Thumbnails/impl/FileNames.h"

#include "cvn_common/NCrypt/Hash.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace RemoteFile {

namespace {

constexpr size_t kMaxEntryName = 255;
// Room is left for the " (n)" of a numbered variant.
constexpr size_t kMaxPeerName = kMaxEntryName - 15;

// strchr also matches the terminating NUL, so a NUL byte needs the explicit test to be kept;
// safeOrDigest then replaces such a name by a digest.
std::string withoutAny(const std::string& text, const char* removed) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!std::strchr(removed, c) || c == '\0') out.push_back(c);
    return out;
}

std::string safeOrDigest(const std::string& name, const std::string& url) {
    // Control characters other than those the cache keeps are no concern of a cache name; its length and the
    // entries that name folders are.
    if (!name.empty() && name != "." && name != ".." && name.size() <= kMaxEntryName &&
        name.find('\0') == std::string::npos)
        return name;
    std::string hex;
    // Hashes the whole URL, not the refused name, so an avatar URL ending in a slash still gets a
    // usable name. The 64 hex digits fit the length limit.
    NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(Utils::EString(url), hex);
    return hex;
}

}  // namespace

std::string allowedName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c != '\0' && std::strchr("\\/:*?\"<>|", c)) c = '_';
    return out;
}

std::string peerBaseName(const std::string& name) {
    std::string last;
    size_t start = 0;
    // The last round has start == size at most, giving an empty part that is ignored. From a/b/..
    // the parts are a, b and .., so last stays b.
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string part = name.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") last = part;
        start = end + 1;
    }
    std::string out;
    // Unsigned, so UTF-8 bytes from 0x80 up do not compare below 0x20 and are kept.
    for (unsigned char c : last)
        if (c >= 0x20 && c != 0x7f) out.push_back(char(c));
    // When only dots and spaces are left, the search gives npos and the erase empties the string,
    // which then becomes "file".
    out.erase(0, out.find_first_not_of(". "));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return "file";
    if (out.size() > kMaxPeerName) {
        const size_t dot = out.rfind('.');
        const std::string ext = dot != std::string::npos && out.size() - dot <= 32 ? out.substr(dot) : std::string();
        // A 300-byte name ending in .jpeg keeps up to 235 bytes plus the 5 of the extension, 240
        // at most.
        const size_t limit = kMaxPeerName - ext.size();
        // Not inside a UTF-8 sequence; bytes that are not UTF-8 are cut where they are.
        size_t keep = limit;
        while (keep > 0 && limit - keep < 4 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
        // Four continuation bytes in a row cannot be valid UTF-8, so the cut goes back to the
        // limit.
        if (limit - keep >= 4) keep = limit;
        out = out.substr(0, keep) + ext;
    }
    return out;
}

std::string numberedName(const std::string& name, unsigned n) {
    if (n == 0) return name;
    const size_t dot = name.rfind('.');
    // With n = 1, a.tar.gz becomes "a.tar (1).gz"; a leading dot starts no extension, so .profile
    // becomes ".profile (1)".
    const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, cut) + " (" + std::to_string(n) + ")" + name.substr(cut);
}

bool isSafeEntryName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxEntryName) return false;
    // A slash would make a storage id reach outside its folder.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/'; });
}

std::string normalizeUrl(const std::string& url) { return withoutAny(url, "/:\"*?<>|"); }

std::string cacheName(const std::string& url) { return safeOrDigest(normalizeUrl(url), url); }

std::string avatarFileName(const std::string& url) {
    const size_t slash = url.rfind('/');
    return safeOrDigest(slash == std::string::npos ? url : url.substr(slash + 1), url);
}

bool isFetchableUrl(const std::string& url) {
    auto startsWith = [&](const char* scheme) {
        const size_t n = std::strlen(scheme);
        if (url.size() < n) return false;
        // Only the URL side is lower-cased, so scheme must be passed in lower case.
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace RemoteFile
