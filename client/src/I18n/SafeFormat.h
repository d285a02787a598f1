#pragma once

#include <boost/format.hpp>

namespace boost::locale {

// The translation of the English text through the global locale's catalogs, as a format whose argument-count
// errors raise nothing: a translation that drops or adds a placeholder still gives its text.
boost::format safe_gettext_format(const char* text);

}  // namespace boost::locale
