#pragma once

#include "cvn_common/JSON/Parser.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace JSON {

class ArrayWriter;
class ObjectWriter;

// A node of a value tree. The tree owns its entries; as a listener an entry is never deleted by the parser.
class Entry : public Parser::Listener {
public:
    explicit Entry(EntryType type) : m_type(type) {}
    ~Entry() override;

    void jsonDestroyListener() override;

    virtual void serialize(ObjectWriter& writer, const std::string& name) const = 0;
    virtual void serialize(ArrayWriter& writer) const = 0;
    virtual std::unique_ptr<Entry> clone() const = 0;

    // Parses a document into this entry (null root key). Same results and exceptions as SimpleParser::parse;
    // after an exception the entry holds what was read before the error.
    bool parse(const Utils::EString& text);

    EntryType type() const { return m_type; }

private:
    EntryType m_type;
};

// A string, number, boolean, null or other word, with its text as read.
class Value : public Entry {
public:
    Value(EntryType type, std::string text) : Entry(type), m_text(std::move(text)) {}

    void serialize(ObjectWriter& writer, const std::string& name) const override;
    void serialize(ArrayWriter& writer) const override;
    std::unique_ptr<Entry> clone() const override;

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

class Array;

// Members by key in byte-wise key order. Getters never throw: a missing key or another type gives null, the
// default or a shared empty entry (which ignores additions).
class Object : public Entry {
public:
    Object() : Entry(ET_OBJECT) {}
    ~Object() override;

    void jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key) override;
    Parser::Listener* jsonOnObject(const Utils::EString* key) override;
    Parser::Listener* jsonOnArray(const Utils::EString* key) override;
    bool jsonOnEntryClosed() override;

    void serialize(ObjectWriter& writer, const std::string& name) const override;
    void serialize(ArrayWriter& writer) const override;
    std::unique_ptr<Entry> clone() const override;
    // Appends the object as compact JSON.
    void serialize(std::string& out) const;

    Entry* entry(const std::string& key) const;
    // Types string, number, boolean and null.
    Value* value(const std::string& key) const;
    Object* object(const std::string& key) const;
    Array* array(const std::string& key) const;
    Object& safeObject(const std::string& key) const;
    Array& safeArray(const std::string& key, bool log) const;

    // The text of a string, number or boolean, else the default.
    const std::string& string(const std::string& key, const std::string& defaultValue) const;
    // True exactly when a string, number or boolean reads "true".
    bool boolean(const std::string& key, bool defaultValue) const;
    uint32_t u32(const std::string& key, uint32_t defaultValue) const;
    uint64_t u64(const std::string& key, uint64_t defaultValue) const;

    // Takes the entry and returns it, or null when it was dropped (on the shared empty object). A null key
    // throws Exception; an existing key's entry is replaced.
    Entry* addEntry(const Utils::EString* key, std::unique_ptr<Entry> entry);
    // Null when it was dropped.
    Object* addObject(const Utils::EString& key);
    void setU64(const Utils::EString& key, uint64_t value);
    void setString(const Utils::EString& key, const Utils::EString& text);
    void setArray(const Utils::EString& key, const Array& array);
    void delEntry(const std::string& key);

    size_t size() const { return m_members.size(); }

private:
    // The typed value of a string, number or boolean, else null.
    const Value* scalar(const std::string& key) const;

    std::map<std::string, std::unique_ptr<Entry>, std::less<>> m_members;
};

// Elements in document order.
class Array : public Entry {
public:
    Array() : Entry(ET_ARRAY) {}
    ~Array() override;

    void jsonOnValue(const Utils::EString& value, EntryType type, const Utils::EString* key) override;
    Parser::Listener* jsonOnObject(const Utils::EString* key) override;
    Parser::Listener* jsonOnArray(const Utils::EString* key) override;
    bool jsonOnEntryClosed() override;

    void serialize(ObjectWriter& writer, const std::string& name) const override;
    void serialize(ArrayWriter& writer) const override;
    std::unique_ptr<Entry> clone() const override;
    // Appends the array as compact JSON.
    void serialize(std::string& out) const;

    // The element if it is an object, else the shared empty object.
    Object& safeObject(uint32_t index) const;

    uint32_t size() const { return static_cast<uint32_t>(m_elements.size()); }
    // Null past the end.
    Entry* entry(uint32_t index) const { return index < m_elements.size() ? m_elements[index].get() : nullptr; }

private:
    // Null when it was dropped (on the shared empty array).
    Entry* append(std::unique_ptr<Entry> entry);

    std::vector<std::unique_ptr<Entry>> m_elements;
};

}  // namespace JSON
