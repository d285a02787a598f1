#pragma once

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace rz::dump {

namespace details {

inline void printItem(std::ostream& os, const char* text) { os << text; }
inline void printItem(std::ostream& os, const std::string& text) { os << text; }
inline void printItem(std::ostream& os, bool flag) { os << (flag ? '1' : '0'); }
inline void printItem(std::ostream& os, const types::SessionId& id) { os << id.value(); }
inline void printItem(std::ostream& os, const Printable& value) { value.printOn(os); }

// Enumerations print as signed decimals, integers as they are (never as characters).
template <class T>
requires(std::is_enum_v<T> || (std::is_integral_v<T> && !std::is_same_v<T, bool>)) void printItem(std::ostream& os,
                                                                                                  T value) {
    if constexpr (std::is_enum_v<T>)
        os << static_cast<int64_t>(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_signed_v<T>)
        os << static_cast<int64_t>(value);
    else
        os << static_cast<uint64_t>(value);
}

}  // namespace details

// The API trace line: each item followed by one blank, so the line ends with a blank.
template <class... Items>
std::string func_args(const Items&... items) {
    std::ostringstream os;
    ((details::printItem(os, items), os << ' '), ...);
    return os.str();
}

// Writes the trace line at INF; builds it only when INF is on.
template <class... Args>
void trace(const std::string& tag, const char* name, const Args&... args) {
    if (::Log::enabled(::Log::INF)) LOGS(::Log::INF, func_args(tag, name, args...));
}

}  // namespace rz::dump
