#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Utils {

// A non-owning slice of bytes; the bytes must outlive it. Parsing never copies or allocates.
class EString {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    constexpr EString() = default;
    constexpr EString(const char* data, uint32_t length) : m_str(data), m_len(length) {}
    EString(const char* text) : m_str(text), m_len(text ? static_cast<uint32_t>(std::strlen(text)) : 0) {}
    EString(const std::string& text) : m_str(text.data()), m_len(static_cast<uint32_t>(text.size())) {}
    constexpr EString(std::string_view text) : m_str(text.data()), m_len(static_cast<uint32_t>(text.size())) {}

    const char* data() const { return m_str; }
    uint32_t size() const { return m_len; }
    bool empty() const { return m_len == 0; }
    bool isNull() const { return m_str == nullptr; }
    char operator[](uint32_t i) const { return m_str[i]; }
    std::string_view view() const { return m_str ? std::string_view(m_str, m_len) : std::string_view(); }
    std::string toString() const { return std::string(view()); }
    bool operator==(const EString& other) const { return view() == other.view(); }

    uint32_t findChar(char c) const;
    // A setLength of 0 means the set is NUL-terminated.
    uint32_t findChars(const char* set, uint32_t setLength = 0) const;
    // Appends the pieces to out; maxParts of 2 or more limits their number, 0 and 1 mean no limit.
    void split(char separator, std::vector<EString>& out, bool skipEmpty = false, uint32_t maxParts = 0) const;

    int32_t parseInt() const;
    uint32_t toUnsigned() const;
    uint64_t toU64() const;
    uint32_t parseUnsigned() const;
    uint64_t parseU64() const;
    uint32_t parseHex() const;
    uint64_t parseHex64() const;

    bool startWith(const char* text) const;
    bool lcut(const char* prefix);
    bool rcutFromChar(char c);
    bool rcut(const char* suffix, uint32_t suffixLength);
    // A negative length means the text is NUL-terminated.
    bool have(const char* text, int length = -1) const;
    EString subStrAfterLR(const char* text, int length = -1) const;
    EString subStrAfterLR(char c) const;
    EString subStrBeforeLR(char c) const;
    EString& ltrim();
    EString& rtrim();
    EString fileNameFromPath() const;
    uint64_t phoneNumber2U64() const;

private:
    const char* m_str = nullptr;
    uint32_t m_len = 0;
};

// A cursor over bytes.
class ChrIterator {
public:
    ChrIterator(const char* begin, const char* end) : m_cur(begin), m_end(end) {}
    explicit ChrIterator(const EString& s) : m_cur(s.data()), m_end(s.data() + s.size()) {}

    uint32_t lcutU32();
    uint32_t lcutHex32();
    const char* current() const { return m_cur; }
    const char* end() const { return m_end; }

private:
    const char* m_cur;
    const char* m_end;
};

// Decimal text of a 64-bit value in storage of its own.
class UInt2Str {
public:
    UInt2Str() = default;
    explicit UInt2Str(uint64_t value) { setNumber(value); }
    UInt2Str(const UInt2Str&) = delete;
    UInt2Str& operator=(const UInt2Str&) = delete;

    void setNumber(uint64_t value);
    const EString& str() const { return m_str; }

private:
    EString m_str;
    char m_digits[21] = {};
};

// A slice over an owned copy of its text.
class ConstString {
public:
    explicit ConstString(const char* text) : m_text(text ? text : ""), m_str(m_text) {}
    ConstString(const ConstString&) = delete;
    ConstString& operator=(const ConstString&) = delete;

    const EString& str() const { return m_str; }

private:
    std::string m_text;
    EString m_str;
};

extern const ConstString ZeroString;

// Splits bytes into lines at CR, LF, CR LF or LF CR; keeps no state between calls.
class LbLParser {
public:
    virtual void addLine(const EString& line) = 0;
    virtual ~LbLParser();

    void loadData(const char* data, uint32_t count);
};

}  // namespace Utils
