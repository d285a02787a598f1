#include "cvn_webservices/rz/SecretMask.h"

#include <array>
#include <cstdint>

namespace rz {

namespace {

// The invitation template carries the meeting's access details, so its texts count as secrets too.
constexpr std::array<std::string_view, 13> kSecretNames{
    "access_token",  "ws_access_token", "refresh_token",      "password",          "code",
    "client_secret", "access_code",     "ws_token",           "resource_password", "subscriber_pin",
    "proxy_pass",    "email_template",  "email_template_html"};

bool isSecretName(std::string_view name) {
    for (std::string_view secret : kSecretNames)
        if (name == secret) return true;
    return false;
}

// A set of bytes to stop at, looked up in one step rather than by a search per byte.
class ByteSet {
public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (char c : bytes) m_in[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool contains(char c) const { return m_in[static_cast<unsigned char>(c)]; }
    // The first position at or after from holding one of the bytes; npos when none does.
    size_t findIn(std::string_view text, size_t from) const {
        for (size_t i = from; i < text.size(); ++i)
            if (contains(text[i])) return i;
        return std::string_view::npos;
    }

private:
    std::array<bool, 256> m_in{};
};

constexpr ByteSet kSegmentEnd("/?#&= \t\r\n\"\\");
constexpr ByteSet kNameEnd("=&?# ");
constexpr ByteSet kValueEnd("&# \r\n");
constexpr ByteSet kBareValueEnd(",}]");

// The masked copy of a text, made only once something is masked: until then the text is passed on as it is.
class MaskedCopy {
public:
    explicit MaskedCopy(std::string_view text) : m_text(text) {}

    // Keeps the text up to at, then puts the mask in place of what lies between at and resume.
    void mask(size_t at, size_t resume, std::string_view mask) {
        if (!m_changed) m_out.reserve(m_text.size());
        m_changed = true;
        m_out.append(m_text.substr(m_kept, at - m_kept));
        m_out.append(mask);
        m_kept = resume;
    }
    bool changed() const { return m_changed; }
    // The result; valid while this object and the text live.
    std::string_view result() {
        if (!m_changed) return m_text;
        if (m_kept < m_text.size()) m_out.append(m_text.substr(m_kept));
        m_kept = m_text.size();
        return m_out;
    }
    // The result as a string of its own, moved out when masking made one.
    std::string take() {
        result();
        return m_changed ? std::move(m_out) : std::string(m_text);
    }

private:
    std::string_view m_text;
    std::string m_out;
    size_t m_kept = 0;
    bool m_changed = false;
};

// Path segments that are themselves credentials: a shared configuration's token signs its holder in.
constexpr std::string_view kSecretPathPrefix = "/shared_configs/";

// The segment after a secret path prefix, up to the next "/", query, fragment, blank, quote or escape.
void maskPathSegments(MaskedCopy& copy, std::string_view text) {
    size_t pos = 0;
    for (;;) {
        const size_t found = text.find(kSecretPathPrefix, pos);
        if (found == std::string_view::npos) return;
        const size_t segment = found + kSecretPathPrefix.size();
        size_t end = kSegmentEnd.findIn(text, segment);
        if (end == std::string_view::npos) end = text.size();
        if (end > segment) copy.mask(segment, end, "***");
        pos = end;
    }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "name=value" pairs after "?", "&" or the start of the text: a secret value runs to the next "&", "#" or blank.
// Names end at "=", "&", "?", "#" or a blank; only a name that ends at "=" can start a secret, so the scan jumps
// from one "=" to the next and looks back for where its name began.
void maskPairs(MaskedCopy& copy, std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t equals = text.find('=', pos);
        if (equals == std::string_view::npos) return;
        size_t name = equals;
        while (name > pos && !kNameEnd.contains(text[name - 1])) --name;
        const bool pairStart = name == 0 || text[name - 1] == '?' || text[name - 1] == '&';
        if (pairStart && isSecretName(text.substr(name, equals - name))) {
            size_t valueEnd = kValueEnd.findIn(text, equals + 1);
            if (valueEnd == std::string_view::npos) valueEnd = text.size();
            copy.mask(equals + 1, valueEnd, "***");
            pos = valueEnd;
            continue;
        }
        pos = equals + 1;
    }
}

// Skips a JSON string starting at its opening quote; returns the position after the closing quote (or the end).
size_t skipJsonString(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// JSON members "name": value whose name is a secret: a string value keeps its quotes, any other value is masked
// up to the next ",", "}" or "]".
void maskJson(MaskedCopy& copy, std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('"', pos);
        if (open == std::string_view::npos) return;
        const size_t close = skipJsonString(text, open);
        pos = close;
        if (close - open < 2 || !isSecretName(text.substr(open + 1, close - open - 2))) continue;
        size_t colon = pos;
        while (colon < text.size() && isSpace(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != ':') continue;
        size_t value = colon + 1;
        while (value < text.size() && isSpace(text[value])) ++value;
        if (value < text.size() && text[value] == '"') {
            const size_t end = skipJsonString(text, value);
            copy.mask(value, end, "\"***\"");
            pos = end;
        } else {
            size_t end = kBareValueEnd.findIn(text, value);
            if (end == std::string_view::npos) end = text.size();
            copy.mask(value, end, "***");
            pos = end;
        }
    }
}

}  // namespace

std::string maskSecrets(std::string_view text) {
    // Each pass reads what the one before it left; a pass that masks nothing copies nothing.
    MaskedCopy paths(text);
    maskPathSegments(paths, text);
    const std::string_view afterPaths = paths.result();
    MaskedCopy pairs(afterPaths);
    maskPairs(pairs, afterPaths);
    const std::string_view afterPairs = pairs.result();
    MaskedCopy json(afterPairs);
    maskJson(json, afterPairs);
    if (!json.changed()) return pairs.changed() ? pairs.take() : paths.take();
    return json.take();
}

}  // namespace rz
