#pragma once

#include <string>

namespace rz {

class MeetingAttendeeReadonly;

// One identifier text classified: a telephone number (its digits, with a leading "+" when it had one), an e-mail
// address (trimmed, lower case) or neither. A value made for one use; any thread.
class NetworkIdentifier {
public:
    enum Kind : int { None = 0, Phone = 1, Email = 2 };

    explicit NetworkIdentifier(const std::string& text);

    int kind() const { return m_kind; }
    const std::string& value() const { return m_value; }
    const std::string& identifier() const { return m_identifier; }

private:
    void doParse(std::string text);

    int m_kind = None;
    std::string m_value;
    std::string m_identifier;
};

// What the application shows for an attendee: primary and secondary identifier and the display name, derived
// from its name, calling number and origin. A value made for one use; any thread.
class AttendeeDecorator {
public:
    // Stands for an attendee without an address of its own; never shown.
    static constexpr const char PLACEHOLDER_ADDRESS[] = "no-address@attendee.invalid";
    static constexpr const char ANONYMOUS[] = "Anonymous";

    explicit AttendeeDecorator(const MeetingAttendeeReadonly& attendee);

    void assign(const MeetingAttendeeReadonly& attendee);
    std::string getPrimaryIdentifier() const { return m_primary; }
    std::string getSecondaryIdentifier() const { return m_secondary; }
    std::string getDisplayName() const { return m_displayName; }

    // The display form of one identifier: a formatted number, a lower-cased address, or the trimmed text.
    static std::string extractIdentificator(const std::string& text);

private:
    std::string m_primary;
    std::string m_secondary;
    std::string m_displayName;
};

}  // namespace rz
