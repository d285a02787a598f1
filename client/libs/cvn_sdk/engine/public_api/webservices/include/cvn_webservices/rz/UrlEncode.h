#pragma once

#include <string>

namespace rz {

// Percent-encodes every byte except the RFC 3986 unreserved set (ASCII letters, digits, "-", ".", "_", "~") as
// "%XX" with upper-case hexadecimal digits. A space becomes "%20". Independent of the process locale.
std::string url_encode(const std::string& value);

}  // namespace rz
