#pragma once

#include <string>

namespace Utils {

// The first name, then the last name after a blank when both are there.
std::string fullName(const std::string& firstName, const std::string& lastName);

}  // namespace Utils
