#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace Settings {

// A panel key and the conference attributes it stands for, in the order they are set.
struct KeyAttributes {
    std::string_view key;
    std::span<const std::string_view> attributes;
};

// One option of a conference attribute and the attribute value it stands for.
struct OptionValue {
    std::string_view option;
    std::string_view value;
};

struct AttributeOptions {
    std::string_view attribute;
    std::span<const OptionValue> options;
};

// Constant tables, initialised at compile time. Lookups are exact and case-sensitive; a missing entry is empty.
class AttributeKeyTable {
public:
    constexpr explicit AttributeKeyTable(std::span<const KeyAttributes> rows) : m_rows(rows) {}
    std::optional<std::span<const std::string_view>> find(std::string_view key) const;
    std::span<const KeyAttributes> rows() const { return m_rows; }

private:
    std::span<const KeyAttributes> m_rows;
};

class KeyValueTable {
public:
    constexpr explicit KeyValueTable(std::span<const AttributeOptions> rows) : m_rows(rows) {}
    std::optional<std::string_view> find(std::string_view attribute, std::string_view option) const;
    std::span<const AttributeOptions> rows() const { return m_rows; }

private:
    std::span<const AttributeOptions> m_rows;
};

}  // namespace Settings
