/*
 * Checks the rules that turn names from outside into names on disk. Attachment names have
 * forbidden characters replaced, cache names are built from URLs, and names sent by a peer are
 * reduced to one entry of a folder; isSafeEntryName is the yardstick that peer names are also held
 * to after the reduction. Each test walks a table of inputs and expected results, and SCOPED_TRACE
 * names the failing input.
 */
#include "RemoteFile/Thumbnails/impl/FileNames.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using namespace RemoteFile;

// 300 bytes, longer than the 255 that isSafeEntryName still accepts below.
const std::string kLong(300, 'a');

TEST(FileNamesTest, AttachmentNamesLoseTheNineCharactersAndUnsafeNamesAreRefused) {
    EXPECT_EQ(allowedName("a:b/c?.txt"), "a_b_c_.txt");
    EXPECT_EQ(allowedName("\\*\"<>|"), "______");
    EXPECT_EQ(allowedName("plain name.pdf"), "plain name.pdf");
    // Our own files beside an attachment are out of reach of any stored name.
    for (const char* own : {kThumbnailFileName, kThumbnailInfoFileName}) {
        SCOPED_TRACE(own);
        // Holds because allowedName has to alter both of these names.
        EXPECT_NE(allowedName(own), own);
    }
    struct Case {
        std::string name;
        bool safe;
    };
    // The limit counts bytes: 255 pass and 300 do not. The string with a zero byte is given its
    // length, since a plain literal would end at "nul" and pass as an ordinary name.
    const Case cases[] = {
        {"photo.jpg", true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},
        {kLong, false},
        {std::string(255, 'b'), true},
        {"a\nb", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"del\x7f", false},
        {"../../etc", false},
        {"a/b", false},
        {"ünïcode.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSafeEntryName(c.name), c.safe);
    }
}

TEST(FileNamesTest, CacheNamesDropSeparatorsAndFallBackToTheDigest) {
    const std::string digestOfDotDot = cacheName("..");
    struct Case {
        std::string url;
        std::string name;  // empty: the URL's SHA-256 in hexadecimal
    };
    // Removing ':', '/' and '?' turns the first URL into "httpsimg.exampleab.pngx=1". "/" leaves
    // nothing, ".." stays unsafe and the last is too long, so these three take the digest.
    const Case cases[] = {
        {"https://img.example/a/b.png?x=1", "httpsimg.exampleab.pngx=1"},
        {"http://h/\"*<>|", "httph"},
        {"/", ""},
        {"..", ""},
        {"https://h/" + kLong, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string name = cacheName(c.url);
        if (!c.name.empty()) {
            EXPECT_EQ(name, c.name);
            continue;
        }
        // SHA-256 has 32 bytes, hence 64 lowercase hexadecimal digits.
        EXPECT_EQ(name.size(), 64u);
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    }
    EXPECT_EQ(cacheName("/"), "8a5edab282632443219e051e4ade2d1d5bbc671c781051bf1437897cbdfea0f1");
    EXPECT_NE(digestOfDotDot, cacheName("/"));
    // Both lose their separators and become "httpab", so the mapping is not one to one.
    EXPECT_EQ(cacheName("http://a/b"), cacheName("http:/a:b"));  // one entry for both
    EXPECT_EQ(avatarFileName("https://cdn.example/avatars/42.jpg"), "42.jpg");
    for (const char* url : {"https://cdn.example/avatars/..", "https://cdn.example/avatars/", "https://x/."}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(avatarFileName(url).size(), 64u);
    }
}

TEST(FileNamesTest, APeersNameBecomesOneNameOfTheUsersFolder) {
    struct Case {
        std::string name;
        std::string base;
    };
    // The last usable component wins, with '\\' counting as a separator too: "a/b/../" passes over
    // the empty end and ".." to reach "b". Leading dots and spaces go, so no hidden file results,
    // and a name with nothing left becomes "file".
    const Case cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"a/b/../", "b"},
        {"..\\..\\win.ini", "win.ini"},
        {"/etc/passwd", "passwd"},
        {".bashrc", "bashrc"},
        {"...hidden.txt", "hidden.txt"},
        {" . name ", "name"},
        {".", "file"},
        {"..", "file"},
        {"", "file"},
        {"///", "file"},
        {"tab\there\n.txt", "tabhere.txt"},
        {std::string("nul\0.txt", 8), "nul.txt"},
        {"name (1).ext", "name (1).ext"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerBaseName(c.name), c.base);
        EXPECT_TRUE(isSafeEntryName(peerBaseName(c.name)));
    }
    // A long name keeps its extension and room for a number, and is not cut inside a character.
    EXPECT_EQ(peerBaseName(std::string(300, 'a') + ".pdf"), std::string(236, 'a') + ".pdf");
    // The two-byte character would take bytes 240 and 241 and cross the limit of 240, so it is
    // dropped whole and 239 bytes remain.
    const std::string wide = peerBaseName(std::string(239, 'a') + "\xc3\xa9" + "bbbb");
    EXPECT_EQ(wide, std::string(239, 'a'));
    // Bytes that are not UTF-8 are cut where the limit falls.
    EXPECT_EQ(peerBaseName("x" + std::string(400, '\x86')), "x" + std::string(239, '\x86'));
    // " (999)" adds 6 bytes: 239 + 6 = 245, still within 255.
    EXPECT_TRUE(isSafeEntryName(numberedName(wide, 999)));

    EXPECT_EQ(numberedName("name.ext", 0), "name.ext");
    EXPECT_EQ(numberedName("name.ext", 1), "name (1).ext");
    // The number goes before the last dot, and 0 adds none.
    EXPECT_EQ(numberedName("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numberedName("README", 3), "README (3)");
}

TEST(FileNamesTest, OnlyHttpAndHttpsAreFetched) {
    for (const char* url : {"http://a/b.png", "HTTPS://a/b.png", "https://x"}) EXPECT_TRUE(isFetchableUrl(url)) << url;
    for (const char* url :
         {"file:///etc/passwd", "ftp://a/b", "data:image/png;base64,AA", "javascript:x", "", "http:/a", "httpx://a"})
        EXPECT_FALSE(isFetchableUrl(url)) << url;
}

}  // namespace
