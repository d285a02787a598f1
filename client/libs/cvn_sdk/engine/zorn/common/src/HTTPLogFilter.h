#pragma once

#include "cvn_common/Utils/EString.h"

#include <string>

namespace ASIO {

// Texts of the HTTP loader's log lines with their secrets replaced by "***": the user information of a URL,
// query values whose names speak of tokens, passwords, keys, signatures or codes, the values of credential and
// cookie headers, and request bodies (shown as their length only).
std::string filterURL(const Utils::EString& url);
// A request or response as sent: the header block filtered line by line; what follows the empty line is
// replaced by its length.
std::string filterMessage(const Utils::EString& message);

}  // namespace ASIO
