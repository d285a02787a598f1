#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace JSON {

// Appends the text with control characters, double quotes and backslashes escaped; other bytes are copied.
void appendEscapeString(std::string& out, const Utils::EString& text);

class ArrayWriter;

// Writes one object as compact JSON into a string it does not own. A nested writer must be closed (or
// destroyed) before its parent writes again. The closing brace is written by close() or the destructor.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out);
    // An object element of an array.
    explicit ObjectWriter(ArrayWriter& parent);
    // An object member of an object.
    ObjectWriter(ObjectWriter& parent, const Utils::EString& key);
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;
    ~ObjectWriter();

    // A string member, quoted and escaped.
    void addValue(const Utils::EString& key, const Utils::EString& value);
    void addU64(const Utils::EString& key, uint64_t value);
    void addI64(const Utils::EString& key, int64_t value);
    void addBool(const Utils::EString& key, bool value);
    void addNull(const Utils::EString& key);
    // A member written as the text is: a number, true, false, null or another bare word.
    void addRaw(const Utils::EString& key, const Utils::EString& text);
    void close();

private:
    friend class ArrayWriter;
    // Writes the separator, the quoted key and the colon.
    void beginMember(const Utils::EString& key);

    std::string& m_out;  // Owned by the caller; outlives the writer.
    bool m_closed = false;
    bool m_first = true;
};

// Writes one array as compact JSON; the same rules as ObjectWriter.
class ArrayWriter {
public:
    explicit ArrayWriter(std::string& out);
    // An array element of an array.
    explicit ArrayWriter(ArrayWriter& parent);
    // An array member of an object.
    ArrayWriter(ObjectWriter& parent, const Utils::EString& key);
    ArrayWriter(const ArrayWriter&) = delete;
    ArrayWriter& operator=(const ArrayWriter&) = delete;
    ~ArrayWriter();

    void addValue(const Utils::EString& value);
    void addU64(uint64_t value);
    void addI64(int64_t value);
    void addBool(bool value);
    void addNull();
    void addRaw(const Utils::EString& text);
    void close();

private:
    friend class ObjectWriter;
    void beginElement();

    std::string& m_out;  // Owned by the caller; outlives the writer.
    bool m_closed = false;
    bool m_first = true;
};

}  // namespace JSON
