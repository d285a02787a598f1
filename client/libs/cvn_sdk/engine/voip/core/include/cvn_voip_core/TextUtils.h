#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// Runs of separators count as one; a leading separator gives an empty first piece, trailing ones give none; an
// empty text gives one empty piece.
std::vector<std::string> str_tokenize(const std::string& text, char separator);
// Byte-wise lower-casing in the C locale.
std::string str_tolower(const std::string& text);

// Standard Base64 padded with "=", no line breaks.
std::string base64_encode(const void* bytes, size_t length);
std::string base64_encode(const std::vector<uint8_t>& bytes);
// 3 x length / 4 bytes (rounded down) minus the trailing "="; "=" elsewhere reads as 0. A character outside the
// alphabet raises VoIPException "attempt to decode a value not in base64 char set".
std::vector<uint8_t> base64_decode(const std::string& text);
// The decoded bytes up to the first zero byte.
std::string base64_2str(const std::string& text);

}  // namespace vz
