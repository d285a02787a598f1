#pragma once

#include <cstdint>
#include <string>

namespace rz::types {
// The kinds of conference attribute; their wire names belong to the in-call protocol.
enum class ConferenceAttributeType : int32_t { Unknown = 0 };
}  // namespace rz::types

namespace rz::meeting {

// One conference attribute: its type, a numeric value and a text value.
class Attribute {
public:
    Attribute() = default;
    Attribute(rz::types::ConferenceAttributeType type, uint32_t value) : m_type(type), m_numeric(value) {}
    Attribute(rz::types::ConferenceAttributeType type, uint32_t value, std::string text)
        : m_type(type), m_numeric(value), m_text(std::move(text)) {}

    rz::types::ConferenceAttributeType type() const { return m_type; }
    uint32_t numericValue() const { return m_numeric; }
    const std::string& textValue() const { return m_text; }

    // Type and text only: attributes that differ only in the numeric value are equal.
    bool operator==(const Attribute& other) const { return m_type == other.m_type && m_text == other.m_text; }

private:
    rz::types::ConferenceAttributeType m_type = rz::types::ConferenceAttributeType::Unknown;
    uint32_t m_numeric = 0;
    std::string m_text;
};

}  // namespace rz::meeting
