#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

// Text pieces shared by the REST clients' request builders.
namespace rz::web::CVN::rest {

// Percent-encodes a path segment: RFC 3986 unreserved characters, sub-delimiters, ":" and "@" stay; every other
// byte becomes "%XX" (upper-case hexadecimal).
std::string escapeSegment(std::string_view value);

// Empty, "." and ".." would address another resource once put into a path.
bool isUsableSegment(std::string_view value);

// The warning of a refused call: "[api][cvn] Failed to post the web api request: <name> parameter required" for
// an empty value, "... <name> parameter invalid" for "." and "..". Logged only when warnings are on.
void logRefused(const char* name, std::string_view value);

// Appends "/"-less escaped segment; false (with the warning) when the value cannot be a segment.
bool appendSegment(std::string& url, std::string_view value, const char* name);

// The value as a JSON string, quotes included, escaped as RFC 8259 requires.
void appendJsonString(std::string& out, std::string_view value);

// A query value as "application/x-www-form-urlencoded" writes it: unreserved bytes stay, the rest "%XX".
std::string escapeQueryValue(std::string_view value);

// The upload file name for the query: letters, digits and !'()*-._~ stay, a space is "+", every other byte is
// "%xx" with lower-case digits.
std::string encodeUploadName(std::string_view name);

template <class T>
std::string decimal(T value) {
    static_assert(std::is_integral_v<T>);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

// "true" or "false".
inline const char* boolWord(bool value) { return value ? "true" : "false"; }

std::string md5Hex(std::string_view text);

}  // namespace rz::web::CVN::rest
