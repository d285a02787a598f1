#include "cvn_common/XML/AttributesStorage.h"

#include "cvn_common/Utils/EString.h"
#include "cvn_common/XML/XMLException.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace XML {

AttributesStorage::AttributesStorage(const std::string& streamName, int line)
    : m_streamName(streamName), m_line(line) {}

const std::string* AttributesStorage::find(const std::string& name) const {
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? nullptr : &it->second;
}

void AttributesStorage::fail(const std::string& text) const { throw XMLException(text, m_streamName, m_line, -1, -1); }

const std::string& AttributesStorage::require(const std::string& name) const {
    const std::string* value = find(name);
    if (!value) fail("Not find attribute:" + name);
    return *value;
}

bool AttributesStorage::isPresent(const std::string& name) const { return find(name) != nullptr; }

const std::string& AttributesStorage::getString(const std::string& name) const { return require(name); }

std::string AttributesStorage::getString(const std::string& name, const std::string& defaultValue) const {
    const std::string* value = find(name);
    return value ? *value : defaultValue;
}

// The whole value must be the number: an embedded NUL or trailing characters, and a value out of range, are
// format errors rather than a silently cut or wrapped number.
int AttributesStorage::toInt(const std::string& name, const std::string& value) const {
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    long number = std::strtol(begin, &end, 10);
    if (end != begin + value.size() || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        fail("Bad number format:" + value + ", for attribute:" + name);
    return static_cast<int>(number);
}

// strtoul would take "-1" as the largest value; a minus sign is a format error here.
unsigned AttributesStorage::toUnsigned(const std::string& name, const std::string& value) const {
    const char* begin = value.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(begin, &end, 10);
    if (end != begin + value.size() || errno == ERANGE || number > UINT_MAX || value.find('-') != std::string::npos)
        fail("Bad unsigned number format:" + value + ", for attribute:" + name);
    return static_cast<unsigned>(number);
}

bool AttributesStorage::toBool(const std::string& name, const std::string& value, const std::string& trueWord,
                               const std::string& falseWord) const {
    if (value == trueWord) return true;
    if (value == falseWord) return false;
    fail("Bad value: `" + value + "', for attribute:`" + name + "'. Must be `" + trueWord + "' or `" + falseWord +
         "'.");
}

int AttributesStorage::getInt(const std::string& name) const { return toInt(name, require(name)); }

int AttributesStorage::getInt(const std::string& name, int defaultValue) const {
    const std::string* value = find(name);
    return value ? toInt(name, *value) : defaultValue;
}

unsigned AttributesStorage::getUnsigned(const std::string& name) const { return toUnsigned(name, require(name)); }

unsigned AttributesStorage::getUnsigned(const std::string& name, unsigned defaultValue) const {
    const std::string* value = find(name);
    return value ? toUnsigned(name, *value) : defaultValue;
}

uint64_t AttributesStorage::getU64(const std::string& name) const { return Utils::EString(require(name)).toU64(); }

uint64_t AttributesStorage::getU64(const std::string& name, uint64_t defaultValue) const {
    const std::string* value = find(name);
    return value ? Utils::EString(*value).toU64() : defaultValue;
}

bool AttributesStorage::getBool(const std::string& name, const std::string& trueWord,
                                const std::string& falseWord) const {
    return toBool(name, require(name), trueWord, falseWord);
}

bool AttributesStorage::getBool(const std::string& name, const std::string& trueWord, const std::string& falseWord,
                                bool defaultValue) const {
    const std::string* value = find(name);
    return value ? toBool(name, *value, trueWord, falseWord) : defaultValue;
}

void AttributesStorage::setValue(const std::string& name, const std::string& value) { m_attributes[name] = value; }

}  // namespace XML
