#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvn::appkit {

// Has the user's default handler open the URI (a web page, a mail link, a file). False, with the desktop's reason,
// when no handler took it.
bool openURI(const std::string& uri, std::string* reason);

// The absolute "file" URI of a path, percent-escaped; relative paths are taken from the current folder. Empty when
// the path cannot be expressed as one.
std::string fileURI(const std::filesystem::path& path);

// The text with its percent escapes decoded. None when an escape is not "%" and two hexadecimal digits, when one
// decodes to a zero byte, or when the decoded bytes are not UTF-8.
std::optional<std::string> decodeURIEscapes(const std::string& text);

// The user's languages from the locale environment, most preferred first, as the desktop lists them ("de_DE.UTF-8",
// "de_DE", "de", ..., "C").
std::vector<std::string> languageNames();

// Puts the text on the desktop's clipboard as plain text. False when there is no display.
bool setClipboardText(const std::string& text);
// The clipboard's text, for checks; empty when there is none or no display.
std::string clipboardTextForTesting();

// The number of monitors of the default display; 0 without a display.
int monitorCount();

}  // namespace cvn::appkit
