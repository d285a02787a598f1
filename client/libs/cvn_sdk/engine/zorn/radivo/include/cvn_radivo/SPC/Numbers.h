#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace SPC {

// The decimal digits of a number, in order: the key under which calls, chats and contacts match numbers.
std::string normalizePhoneNumber(const std::string& text);
// A "+" followed by something that is not only digits.
bool isNumberFormatted(const std::string& text);
// Eleven digits beginning with 1 become "+1 555-123-4567"; out is written only then.
bool tryFormatPhoneNumber(const std::string& digits, std::string& out);

enum DestinationType : int32_t {
    DT_NONE = 0,
    DT_CCONF = 1,
    DT_VMAIL = 2,
    DT_MEETING = 3,
    DT_BLOCKED = 4,
    DT_GCCONF = 5,
};

extern const Utils::ConstString DTN_CCONF;
extern const Utils::ConstString DTN_VMAIL;
extern const Utils::ConstString DTN_MEETING;
extern const Utils::ConstString DTN_BLOCKED;
extern const Utils::ConstString DTN_GCCONF;

// "UNKNOWN" for a value without a name.
const Utils::ConstString& dt2str(DestinationType type);
// Exact, case-sensitive; DT_NONE for any other text.
DestinationType str2dt(const Utils::EString& name);

// A call destination: type name, colon, target. The slices always point into this object's own text, also
// after a copy or a move.
class Destination {
public:
    Destination() = default;
    Destination(const Destination& other) { *this = other; }
    Destination& operator=(const Destination& other);
    Destination(Destination&& other) noexcept { *this = other; }
    Destination& operator=(Destination&& other) noexcept { return *this = static_cast<const Destination&>(other); }

    void set(const Utils::EString& value);

    const std::string& text() const { return m_text; }
    const Utils::EString& typeName() const { return m_typeName; }
    const Utils::EString& target() const { return m_target; }
    DestinationType type() const { return m_type; }

private:
    // Points the slices into m_text; false when it has no colon after its first character.
    bool slice();

    std::string m_text;
    Utils::EString m_typeName;
    Utils::EString m_target;
    DestinationType m_type = DT_NONE;
};

}  // namespace SPC
