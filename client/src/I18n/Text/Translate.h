#pragma once

#include <string>

namespace I18n {

// The text in the current language, or the text itself when the catalog or its entry is missing.
std::string tr(const std::string& text);

}  // namespace I18n
