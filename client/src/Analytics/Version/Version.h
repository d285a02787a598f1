#pragma once

#include "cvn_common/Utils/Version.h"

#include <string>

// A version with its text form.
class Version : public Utils::Version {
public:
    using Utils::Version::Version;
    Version(const Utils::Version& other) : Utils::Version(other) {}  // NOLINT: converts on purpose

    // Major, minor and build fed into the format, "%lu.%lu.%lu" when it is empty. Throws the formatter's error
    // for a format that does not take three numbers.
    std::string string(const std::string& format) const;
};
