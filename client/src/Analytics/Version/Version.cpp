/*
 * Puts the three numbers into a boost format in fixed order, so "%3%" selects the build.
 */
#include "Analytics/Version/Version.h"

#include <boost/format.hpp>

std::string Version::string(const std::string& format) const {
    boost::format formatter(format.empty() ? std::string("%lu.%lu.%lu") : format);
    formatter % majorNumber() % minorNumber() % buildNumber();
    return formatter.str();
}
