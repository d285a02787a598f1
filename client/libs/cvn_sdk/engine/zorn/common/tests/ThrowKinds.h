#pragma once

#include "cvn_common/Exception.h"

#include <boost/exception/info.hpp>

#include <stdexcept>
#include <string>

// The four kinds of exception that the io loops and timers tell apart.
enum class ThrowKind { Engine, Boost, Standard, Unknown };

[[noreturn]] inline void throwKind(ThrowKind kind, const std::string& text) {
    switch (kind) {
        case ThrowKind::Engine:
            Exception::raise(text);
        case ThrowKind::Boost:
            throw boost::enable_error_info(std::runtime_error(text));
        case ThrowKind::Standard:
            throw std::runtime_error(text);
        case ThrowKind::Unknown:
            throw 42;
    }
    throw 0;
}
