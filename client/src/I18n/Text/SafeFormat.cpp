#include "I18n/Text/SafeFormat.h"

#include "I18n/I18nController.h"

#include <boost/locale/message.hpp>

namespace boost::locale {

boost::format safe_gettext_format(const char* text) {
    boost::format format;
    // Set before parsing: a translation that is no valid format does not raise either.
    format.exceptions(boost::io::no_error_bits);
    format.parse(I18n::tr(text));
    return format;
}

std::string safe_ngettext(const char* singular, const char* plural, unsigned long n) {
    boost::format format;
    format.exceptions(boost::io::no_error_bits);
    format.parse(boost::locale::translate(singular, plural, static_cast<long>(n)).str(std::locale()));
    return (format % n).str();
}

}  // namespace boost::locale
