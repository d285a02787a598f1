#include "I18n/SafeFormat.h"

#include "I18n/I18nController.h"

namespace boost::locale {

boost::format safe_gettext_format(const char* text) {
    boost::format format;
    // Set before parsing: a translation that is no valid format does not raise either.
    format.exceptions(boost::io::no_error_bits);
    format.parse(I18n::tr(text));
    return format;
}

}  // namespace boost::locale
