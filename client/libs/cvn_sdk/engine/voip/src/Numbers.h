#pragma once

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <charconv>
#include <string>
#include <system_error>
#include <typeinfo>

namespace vz::detail {

// Whole-text decimal conversion that ignores the global locale; anything else raises boost::bad_lexical_cast,
// as the engine's callers expect of a failed conversion.
template <class T>
T parseDecimal(const std::string& text) {
    T value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end) throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
    return value;
}

template <class T>
std::string toDecimal(T value) {
    char digits[24];
    const auto [ptr, ec] = std::to_chars(digits, digits + sizeof(digits), value);
    (void)ec;
    return std::string(digits, ptr);
}

}  // namespace vz::detail
