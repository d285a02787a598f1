#include "cvn_common/Exception.h"

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/StrUtils.h"

#include <cstdarg>
#include <ostream>

Printable::~Printable() = default;

Exception::Exception() = default;

Exception::Exception(std::string message) : m_message(std::move(message)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return m_message.c_str(); }

std::ostream& Exception::printOn(std::ostream& os) const { return os << m_message; }

const char* Exception::name() const { return "Exception"; }

void Exception::raise(const std::string& message) { throw Exception(message); }

void Exception::raisef(const char* format, ...) {
    std::string message;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(message, format, args);
    va_end(args);
    throw Exception(std::move(message));
}

namespace {

std::string formatted(const char* format, unsigned a, unsigned b = 0) {
    std::string out;
    return Utils::strcatf(out, format, static_cast<int>(a), static_cast<int>(b));
}

}  // namespace

MemoryException::MemoryException(unsigned size) : Exception(formatted("Cannot allocate memmory (%i bytes)", size)) {}

MemoryException::MemoryException(unsigned oldSize, unsigned newSize)
    : Exception(formatted("Cannot reallocate memmory from %i to %i bytes)", oldSize, newSize)) {}

const char* MemoryException::name() const { return "MemoryException"; }

RefObj::~RefObj() = default;

CustomRefObj::~CustomRefObj() = default;
