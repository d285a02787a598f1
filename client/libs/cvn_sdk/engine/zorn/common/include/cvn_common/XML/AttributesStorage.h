#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace XML {

// The attributes of one tag. Getters without a default throw XMLException naming the attribute, the source and
// the tag's line when the attribute is missing or its value is malformed.
class AttributesStorage {
public:
    AttributesStorage(const std::string& streamName, int line);

    bool isPresent(const std::string& name) const;

    const std::string& getString(const std::string& name) const;
    // By value: the default is often a temporary that a returned reference would outlive.
    std::string getString(const std::string& name, const std::string& defaultValue) const;

    // A whole base-10 number in the range of int; an empty value is 0.
    int getInt(const std::string& name) const;
    int getInt(const std::string& name, int defaultValue) const;

    // A whole base-10 number in the range of unsigned; an empty value is 0.
    unsigned getUnsigned(const std::string& name) const;
    unsigned getUnsigned(const std::string& name, unsigned defaultValue) const;

    // Every byte taken as a decimal digit, unchecked.
    uint64_t getU64(const std::string& name) const;
    uint64_t getU64(const std::string& name, uint64_t defaultValue) const;

    // True for the true word, false for the false word, compared whole and case-sensitive.
    bool getBool(const std::string& name, const std::string& trueWord, const std::string& falseWord) const;
    bool getBool(const std::string& name, const std::string& trueWord, const std::string& falseWord,
                 bool defaultValue) const;

    // Inserts or overwrites.
    void setValue(const std::string& name, const std::string& value);

    const std::string& getStreamName() const { return m_streamName; }
    int getLine() const { return m_line; }

private:
    const std::string* find(const std::string& name) const;
    const std::string& require(const std::string& name) const;
    [[noreturn]] void fail(const std::string& text) const;
    int toInt(const std::string& name, const std::string& value) const;
    unsigned toUnsigned(const std::string& name, const std::string& value) const;
    bool toBool(const std::string& name, const std::string& value, const std::string& trueWord,
                const std::string& falseWord) const;

    std::map<std::string, std::string> m_attributes;
    std::string m_streamName;
    int m_line;
};

}  // namespace XML
