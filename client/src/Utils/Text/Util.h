#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Text helpers shared by the account, meeting, phone and settings code. Text is UTF-8 in byte strings; functions
// that look at characters look at single bytes. Any thread.
namespace Util {

// "&lt;", "&gt;" and "&amp;" in one pass; replaced text is not scanned again.
std::string unescapeHtml(const std::string& text);
// Groups of three joined by "-"; empty and six-character codes stay as they are.
std::string formatAccessCode(const std::string& code);
std::string formatPinWithHash(const std::string& pin);
std::string formatSyncPin(const std::string& pin);
std::string formatSecTime_HH_MM_SS(uint32_t seconds, bool alwaysWithHours);
// Drops "+", "(", ")", blank, "-" and "."; with keepPlus a leading "+" is put back once.
std::string normalizePhoneNumber(const std::string& number, bool keepPlus);
std::string formatPhoneNumber(const std::string& number, bool dropDialString);
// The number without "+" and its country calling code, counted in the text as given.
std::string domesticPhoneNumber(const std::string& number);
// The normalised number, or empty when it is no dialable number.
std::string checkPhoneNumber(const std::string& number);
// Every character of separators cuts; adjacent separators give empty parts.
std::vector<std::string> split(const std::string& text, const std::string& separators);
// Byte by byte through the global locale's case mapping.
std::string toLowerCase(const std::string& text);
std::string toUpperCase(const std::string& text);

}  // namespace Util

namespace Binary {
// The file's bytes; empty when it cannot be read.
void load(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
// Appends the MD5 digest in lowercase hexadecimal.
void md5(const std::vector<uint8_t>& bytes, std::string& hex);
}  // namespace Binary

namespace Path {
std::string toString(const std::filesystem::path& path);
std::filesystem::path fromString(const std::string& text);
}  // namespace Path

namespace URL {
// Letters, digits and "-._~" stay; every other byte becomes "%XX".
std::string encode(const std::string& text);
}  // namespace URL

namespace Enc {
// Wide text of UTF-16 code units. Malformed input raises std::range_error.
std::wstring utf8_to_wchar(const std::string& text);
std::string wchar_to_utf8(const std::wstring& text);
}  // namespace Enc

// The names under which the user joins a meeting.
struct Names {
    std::string name;
    std::string email;

    // Fills empty fields from the other names.
    void merge(const Names& other);
    const std::string& getNotEmptyName() const;
};
