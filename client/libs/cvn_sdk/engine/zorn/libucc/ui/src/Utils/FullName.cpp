/*
 * Joins first and last name, with a space between them when both are non-empty.
 */
#include "cvn_libucc_ui/Utils/FullName.h"

namespace Utils {

std::string fullName(const std::string& firstName, const std::string& lastName) {
    std::string name = firstName;
    if (!lastName.empty()) {
        if (!name.empty()) name += ' ';
        name += lastName;
    }
    return name;
}

}  // namespace Utils
