#pragma once

#include <boost/format.hpp>

#include <string>

namespace boost::locale {

// The translation of the English text through the global locale's catalogs, as a format whose argument-count
// errors raise nothing: a translation that drops or adds a placeholder still gives its text.
boost::format safe_gettext_format(const char* text);

// The singular or plural translation for n, formatted with n the same way; a text without a placeholder (a
// singular that spells out the number) comes back unchanged.
std::string safe_ngettext(const char* singular, const char* plural, unsigned long n);

}  // namespace boost::locale
