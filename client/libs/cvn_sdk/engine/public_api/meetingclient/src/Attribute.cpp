/*
 * Translates conference attributes between text and a typed id with a 32-bit number. Two tables
 * map names to ids and back, and two more hold a writer and a reader function per type, most of
 * them built from a few shared helpers. Creating an attribute from text looks up the id, runs that
 * type's reader, and then has the writer produce the stored text again from the number. When the
 * id is unknown or has no reader, the text is kept as it came. The tables are built on first use
 * and not changed afterwards.
 */
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/RTConstants.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace rz::meeting {

using rz::types::ConferenceAttributeType;

namespace {

using Writer = std::function<std::string(uint32_t)>;
using Reader = std::function<uint32_t(const std::string&)>;

// Single bits, so roles combine by OR: host and listener together are 1 | 4 = 5. The chat policy
// uses different bits for the same roles (host is 0x02 there), so the two kinds of mask must not
// be mixed.
constexpr uint32_t ROLE_HOST = 1;
constexpr uint32_t ROLE_PARTICIPANT = 2;
constexpr uint32_t ROLE_LISTENER = 4;
constexpr uint32_t ROLE_TEAM = 8;

// Chat policy: who may chat, and per-role message permissions when CHAT_PERMISSIONS is set.
constexpr uint32_t CHAT_HOST = 0x02;
constexpr uint32_t CHAT_PARTICIPANT = 0x04;
constexpr uint32_t CHAT_LISTENER = 0x08;
constexpr uint32_t CHAT_TEAM = 0x10;
constexpr uint32_t CHAT_PERMISSIONS = 0x20;
// Each shift starts a three-bit field: host in bits 6 to 8, participant in 9 to 11, listener in 12
// to 14. They lie above CHAT_PERMISSIONS (bit 5) and do not overlap; the team role has no such
// field.
constexpr int CHAT_HOST_SHIFT = 6;
constexpr int CHAT_PARTICIPANT_SHIFT = 9;
constexpr int CHAT_LISTENER_SHIFT = 12;

// Source for both name lookups. Switch has no row, so getName() gives an empty text for it and
// getId() never returns it. SubConferenceRooms has a row but neither reader nor writer, so its
// value stays raw text.
const std::map<ConferenceAttributeType, std::string>& nameTable() {
    static const std::map<ConferenceAttributeType, std::string> table = {
        {ConferenceAttributeType::ChatPolicy, ATTRIBUTE_CHAT_POLICY},
        {ConferenceAttributeType::ScreenSharingPolicy, ATTRIBUTE_SCREEN_SHARING_POLICY},
        {ConferenceAttributeType::VideoPolicy, ATTRIBUTE_VIDEO_POLICY},
        {ConferenceAttributeType::MutePolicy, ATTRIBUTE_MUTE_POLICY},
        {ConferenceAttributeType::AnnounceParticipantsCount, ATTRIBUTE_NAME_ANNOUNCE_PARTICIPANTS_COUNT},
        {ConferenceAttributeType::EntryTones, ATTRIBUTE_NAME_ENTRY_TONES},
        {ConferenceAttributeType::ExitTones, ATTRIBUTE_NAME_EXIT_TONES},
        {ConferenceAttributeType::Recording, ATTRIBUTE_NAME_RECORDING},
        {ConferenceAttributeType::SubConferencePolicy, ATTRIBUTE_SUBCONFERENCE_POLICY},
        {ConferenceAttributeType::SubConferenceRooms, ATTRIBUTE_SUBCONFERENCE_ROOMS},
        {ConferenceAttributeType::ShowAttendees, ATTRIBUTE_NAME_SHOW_ATTENDEES},
        {ConferenceAttributeType::ChatEnabled, ATTRIBUTE_NAME_CHAT_ENABLED},
        {ConferenceAttributeType::ConferenceLobby, ATTRIBUTE_NAME_CONFERENCE_LOBBY},
        {ConferenceAttributeType::ConferenceStartWait, ATTRIBUTE_CONFERENCE_START_WAIT},
        {ConferenceAttributeType::ConferenceStartHow, ATTRIBUTE_CONFERENCE_START_HOW},
        {ConferenceAttributeType::ConferenceStopWait, ATTRIBUTE_CONFERENCE_STOP_WAIT},
        {ConferenceAttributeType::ConferenceStopHow, ATTRIBUTE_CONFERENCE_STOP_HOW},
        {ConferenceAttributeType::ChatMessagePrivate, ATTRIBUTE_CHAT_MESSAGE_PRIVATE},
        {ConferenceAttributeType::ChatMessagePublic, ATTRIBUTE_CHAT_MESSAGE_PUBLIC},
        {ConferenceAttributeType::ChatMessageHost, ATTRIBUTE_CHAT_MESSAGE_HOST},
    };
    return table;
}

// Derived from nameTable(), so a new attribute needs its name added in one place only. The lambda
// runs once, when the static is first initialised.
const std::map<std::string, ConferenceAttributeType>& idTable() {
    static const std::map<std::string, ConferenceAttributeType> table = [] {
        std::map<std::string, ConferenceAttributeType> reversed;
        // emplace keeps the first entry for a key, so if two types shared a name, the lower enum
        // value would win.
        for (const auto& [type, name] : nameTable()) reversed.emplace(name, type);
        return reversed;
    }();
    return table;
}

// Appends one flag per set bit in the fixed order host, participant, listener, team; 0 gives an
// empty text. Bits outside these roles are dropped, and so is the team bit when withTeam is false.
std::string writeRoles(uint32_t value, bool withTeam) {
    std::string text;
    if (value & ROLE_HOST) text += ATTRIBUTE_VALUE_FLAG_HOST;
    if (value & ROLE_PARTICIPANT) text += ATTRIBUTE_VALUE_FLAG_PARTICIPANT;
    if (value & ROLE_LISTENER) text += ATTRIBUTE_VALUE_FLAG_LISTENER;
    if (withTeam && (value & ROLE_TEAM)) text += ATTRIBUTE_VALUE_FLAG_TEAM;
    return text;
}

// Looks for each letter anywhere in the text, so order and repeats do not matter: "hl" and "lh"
// both give 1 | 4 = 5. Other characters are ignored, and an empty text gives 0.
uint32_t readRoles(const std::string& text, bool withTeam) {
    uint32_t value = 0;
    if (text.find('h') != std::string::npos) value |= ROLE_HOST;
    if (text.find('p') != std::string::npos) value |= ROLE_PARTICIPANT;
    if (text.find('l') != std::string::npos) value |= ROLE_LISTENER;
    if (withTeam && text.find('t') != std::string::npos) value |= ROLE_TEAM;
    return value;
}

// Has two output forms, chosen by CHAT_PERMISSIONS. Without it the role bits become letters, so
// 0x06 gives "hp". With it the result is always six characters, a letter and a digit for host,
// participant and listener: 0x3E6 gives "h7p1l0". The role bits are not consulted in that second
// form, because a digit of 0 already says that the role has no permissions.
std::string writeChatPolicy(uint32_t value) {
    if (!(value & CHAT_PERMISSIONS)) {
        std::string text;
        if (value & CHAT_HOST) text += 'h';
        if (value & CHAT_PARTICIPANT) text += 'p';
        if (value & CHAT_LISTENER) text += 'l';
        if (value & CHAT_TEAM) text += 't';
        return text;
    }
    // The mask keeps the digit within '0' to '7', so one character is enough for each role.
    const auto digit = [value](int shift) { return static_cast<char>('0' + ((value >> shift) & 7)); };
    return std::string{'h', digit(CHAT_HOST_SHIFT),    'p', digit(CHAT_PARTICIPANT_SHIFT),
                       'l', digit(CHAT_LISTENER_SHIFT)};
}

// A plain range test, which is well defined for negative char values too, unlike std::isdigit
// without a cast.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sets the role bits from the letters first, then walks the text for permission digits. For
// "h7p1l0" the letters give 0x0E; h7 adds 0x20 and 7 << 6, p1 adds 1 << 9, and l0 clears 0x08,
// which leaves 0x3E6. For "hp" no digit appears, so CHAT_PERMISSIONS stays clear and the value is
// 0xFC6, which writeChatPolicy() turns back into "hp".
uint32_t readChatPolicy(const std::string& text) {
    uint32_t value = 0;
    if (text.find('h') != std::string::npos) value |= CHAT_HOST;
    if (text.find('p') != std::string::npos) value |= CHAT_PARTICIPANT;
    if (text.find('l') != std::string::npos) value |= CHAT_LISTENER;
    if (text.find('t') != std::string::npos) value |= CHAT_TEAM;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Digits are consumed through the letter before them, so in "h12" only the 1 counts.
        if (isDigit(c)) continue;
        // The last character serves as its own successor. It is known not to be a digit here, so a
        // letter at the end is handled as one without permissions.
        const char next = i + 1 < text.size() ? text[i + 1] : c;
        int shift = -1;
        uint32_t roleBit = 0;
        if (c == 'h') shift = CHAT_HOST_SHIFT, roleBit = CHAT_HOST;
        if (c == 'p') shift = CHAT_PARTICIPANT_SHIFT, roleBit = CHAT_PARTICIPANT;
        if (c == 'l') shift = CHAT_LISTENER_SHIFT, roleBit = CHAT_LISTENER;
        if (!isDigit(next)) {
            // A bare letter grants the full three-bit mask, so the permission field is filled even
            // when the text lists roles only.
            if (shift >= 0) value |= 7u << shift;
            continue;
        }
        value |= CHAT_PERMISSIONS;
        // A character without a permission field, such as the t in "t1", still switches the value
        // to the permission form, but a shift of -1 must not reach the code below.
        if (shift < 0) continue;
        const uint32_t d = static_cast<uint32_t>(next - '0');
        // The first pass set this role's bit merely because its letter occurs, so a 0 has to take
        // it away again.
        if (d == 0) value &= ~roleBit;
        value |= (d & 7) << shift;
    }
    return value;
}

// Any non-zero number counts as on, while readSwitch() returns just 0 or 1; a 5 written and read
// back becomes 1.
std::string writeSwitch(uint32_t value) { return value != 0 ? ATTRIBUTE_VALUE_ON : ATTRIBUTE_VALUE_OFF; }
// The match is exact and case-sensitive; any other text, including an empty one, reads as 0.
uint32_t readSwitch(const std::string& text) { return text == ATTRIBUTE_VALUE_ON ? 1 : 0; }
uint32_t getChatMessagePolicy(const std::string& text) { return readSwitch(text); }

// Writes the word at index value, or an empty text for a value outside the list.
Writer wordWriter(std::vector<std::string> words, uint32_t first = 0) {
    // The closure owns the words, because the writer is kept in a static table long after this
    // call has returned.
    return [words = std::move(words), first](uint32_t value) -> std::string {
        // The first test must come before the subtraction, which would wrap for a smaller unsigned
        // value. With first = 1 and two words, 1 and 2 select a word, while 0 and 3 give an empty
        // text.
        if (value < first || value - first >= words.size()) return {};
        return words[value - first];
    };
}

// Builds a reader that matches the whole text exactly and gives otherwise for anything not listed,
// so such a reader never reports a failure.
Reader wordReader(std::map<std::string, uint32_t> words, uint32_t otherwise) {
    return [words = std::move(words), otherwise](const std::string& text) {
        const auto it = words.find(text);
        return it == words.end() ? otherwise : it->second;
    };
}

// 0 and the absent wait (all bits set) are both written as "-1", so "-1" reads back and writes again unchanged.
std::string writeWait(uint32_t value) {
    if (value == 0 || value == ATTRIBUTE_VALUE_UNREAD) return ATTRIBUTE_VALUE_CONFERENCE_START_WAIT_NULL;
    return std::to_string(value);
}

// The leading signed decimal number; no number, or one outside 32 bits, is the absent wait.
uint32_t readWait(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    // end == begin means that no digits were found. Trailing text is accepted, so "30s" gives 30,
    // while "3000000000" exceeds INT32_MAX and counts as absent.
    if (end == begin || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return ATTRIBUTE_VALUE_UNREAD;
    return static_cast<uint32_t>(static_cast<int32_t>(number));
}

// A word's position in a wordWriter() list, plus its first argument, must equal the number that
// readerTable() assigns to that word. Reordering a list here changes the text written for existing
// numbers.
const std::map<ConferenceAttributeType, Writer>& writerTable() {
    using T = ConferenceAttributeType;
    static const std::map<ConferenceAttributeType, Writer> table = {
        {T::ChatPolicy, writeChatPolicy},
        {T::ScreenSharingPolicy, [](uint32_t v) { return writeRoles(v, true); }},
        {T::VideoPolicy, [](uint32_t v) { return writeRoles(v, true); }},
        {T::MutePolicy, [](uint32_t v) { return writeRoles(v, true); }},
        {T::AnnounceParticipantsCount, [](uint32_t v) { return writeRoles(v, false); }},
        {T::EntryTones, writeSwitch},
        {T::ExitTones, writeSwitch},
        {T::Switch, wordWriter({ATTRIBUTE_VALUE_OFF, ATTRIBUTE_VALUE_ON})},
        {T::Recording, wordWriter({ATTRIBUTE_VALUE_OFF, ATTRIBUTE_VALUE_ON, ATTRIBUTE_VALUE_AUTO})},
        {T::SubConferencePolicy, [](uint32_t v) { return writeRoles(v, true); }},
        {T::ShowAttendees, wordWriter({ATTRIBUTE_VALUE_SHOW_ATTENDEES_ALL, ATTRIBUTE_VALUE_SHOW_ATTENDEES_HOST}, 1)},
        {T::ChatEnabled, wordWriter({ATTRIBUTE_VALUE_CHAT_ENABLED_OFF, ATTRIBUTE_VALUE_CHAT_ENABLED_ON,
                                     ATTRIBUTE_VALUE_CHAT_ENABLED_TEXT})},
        {T::ConferenceLobby,
         wordWriter({RT_LOBBY_MODE_OFF, RT_LOBBY_MODE_WAIT, RT_LOBBY_MODE_REJECT, RT_LOBBY_MODE_TEAM}, 1)},
        {T::ConferenceStartWait, writeWait},
        {T::ConferenceStartHow,
         wordWriter({ATTRIBUTE_VALUE_CONFERENCE_START_HOW_MODERATOR, ATTRIBUTE_VALUE_CONFERENCE_START_HOW_FIRST,
                     ATTRIBUTE_VALUE_CONFERENCE_START_HOW_LAST})},
        {T::ConferenceStopWait, writeWait},
        {T::ConferenceStopHow,
         wordWriter({ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_MODERATOR, ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_FIRST,
                     ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_LAST})},
        {T::ChatMessagePrivate, writeSwitch},
        {T::ChatMessagePublic, writeSwitch},
        {T::ChatMessageHost, writeSwitch},
    };
    return table;
}

// Counterpart of writerTable(). For ShowAttendees and ConferenceLobby the words start at 1, so 0
// marks unrecognised text and is written as an empty text. Recording needs no row for its off
// word, since the fallback is 0 already, whereas unknown ChatEnabled text falls back to 1, the
// number for on.
const std::map<ConferenceAttributeType, Reader>& readerTable() {
    using T = ConferenceAttributeType;
    static const std::map<ConferenceAttributeType, Reader> table = {
        {T::ChatPolicy, readChatPolicy},
        {T::ScreenSharingPolicy,
         [](const std::string& text) {
             LOGF(Log::INF, "parse conf_ss_policy=%s", text.c_str());
             return readRoles(text, true);
         }},
        {T::VideoPolicy, [](const std::string& text) { return readRoles(text, true); }},
        {T::MutePolicy, [](const std::string& text) { return readRoles(text, true); }},
        {T::AnnounceParticipantsCount, [](const std::string& text) { return readRoles(text, false); }},
        {T::EntryTones, readSwitch},
        {T::ExitTones, readSwitch},
        {T::Switch, readSwitch},
        {T::Recording, wordReader({{ATTRIBUTE_VALUE_ON, 1}, {ATTRIBUTE_VALUE_AUTO, 2}}, 0)},
        {T::SubConferencePolicy, [](const std::string& text) { return readRoles(text, true); }},
        {T::ShowAttendees,
         wordReader({{ATTRIBUTE_VALUE_SHOW_ATTENDEES_ALL, 1}, {ATTRIBUTE_VALUE_SHOW_ATTENDEES_HOST, 2}}, 0)},
        {T::ChatEnabled, wordReader({{ATTRIBUTE_VALUE_CHAT_ENABLED_TEXT, 2},
                                     {ATTRIBUTE_VALUE_CHAT_ENABLED_ON, 1},
                                     {ATTRIBUTE_VALUE_CHAT_ENABLED_OFF, 0}},
                                    1)},
        {T::ConferenceLobby,
         wordReader(
             {{RT_LOBBY_MODE_OFF, 1}, {RT_LOBBY_MODE_WAIT, 2}, {RT_LOBBY_MODE_REJECT, 3}, {RT_LOBBY_MODE_TEAM, 4}}, 0)},
        {T::ConferenceStartWait, readWait},
        {T::ConferenceStartHow, wordReader({{ATTRIBUTE_VALUE_CONFERENCE_START_HOW_MODERATOR, 0},
                                            {ATTRIBUTE_VALUE_CONFERENCE_START_HOW_FIRST, 1},
                                            {ATTRIBUTE_VALUE_CONFERENCE_START_HOW_LAST, 2}},
                                           0)},
        {T::ConferenceStopWait, readWait},
        {T::ConferenceStopHow, wordReader({{ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_MODERATOR, 0},
                                           {ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_FIRST, 1},
                                           {ATTRIBUTE_VALUE_CONFERENCE_STOP_HOW_LAST, 2}},
                                          0)},
        {T::ChatMessagePrivate, getChatMessagePolicy},
        {T::ChatMessagePublic, getChatMessagePolicy},
        {T::ChatMessageHost, getChatMessagePolicy},
    };
    return table;
}

}  // namespace

namespace details {

std::string getName(ConferenceAttributeType type) {
    const auto it = nameTable().find(type);
    return it == nameTable().end() ? std::string() : it->second;
}

ConferenceAttributeType getId(const std::string& name) {
    const auto it = idTable().find(name);
    return it == idTable().end() ? ConferenceAttributeType::Unknown : it->second;
}

// A type without a writer gives an empty text, the same result as a number that its writer cannot
// express.
std::string getValue(ConferenceAttributeType type, uint32_t value) {
    const auto it = writerTable().find(type);
    return it == writerTable().end() ? std::string() : it->second(value);
}

// An empty optional means that the type has no reader. It does not signal bad text, because the
// readers turn that into a fallback number.
std::optional<uint32_t> getParsedValue(ConferenceAttributeType type, const std::string& text) {
    const auto it = readerTable().find(type);
    if (it != readerTable().end()) return it->second(text);
    LOGF(Log::WRN, "Can't parse the attribute '%s', raw value will be used", getName(type).c_str());
    return std::nullopt;
}

// Yields a numeric attribute when the type has a reader, otherwise one that carries the raw text.
// An unknown name is not rejected: it returns at once with type Unknown, before any parsing or
// logging.
Attribute create(const std::string& name, const std::string& text) {
    const ConferenceAttributeType type = getId(name);
    if (type == ConferenceAttributeType::Unknown) return Attribute(type, text);
    const std::optional<uint32_t> value = getParsedValue(type, text);
    if (value) {
        // The signed cast makes an absent wait, with all bits set, appear as -1 in the log.
        LOGF(Log::INF, "Conference attribute '%s=%s' -> %d", name.c_str(), text.c_str(), static_cast<int32_t>(*value));
        return Attribute(type, *value);
    }
    LOGF(Log::INF, "Conference attribute '%s=%s' parsing failed", name.c_str(), text.c_str());
    return Attribute(type, text);
}

}  // namespace details

// The text is regenerated from the number, so it can differ from what was received: an unlisted
// Recording word reads as 0 and is then shown as the off word.
Attribute::Attribute(ConferenceAttributeType type, uint32_t value)
    : m_type(type), m_numeric(value), m_text(details::getValue(type, value)) {}

// Keeps the text unchanged and marks the number as unread. An absent wait carries that same
// number, so the number alone does not tell the two apart.
Attribute::Attribute(ConferenceAttributeType type, const std::string& text)
    : m_type(type), m_numeric(ATTRIBUTE_VALUE_UNREAD), m_text(text) {}

Attribute::~Attribute() = default;

std::ostream& Attribute::printOn(std::ostream& os) const { return os << m_text; }

}  // namespace rz::meeting
