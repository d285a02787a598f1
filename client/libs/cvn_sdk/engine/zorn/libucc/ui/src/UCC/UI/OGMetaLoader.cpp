#include "cvn_libucc_ui/UCC/UI/OGMetaLoader.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/WideText.h"

#include <iconv.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string_view>

namespace UCC::UI {

namespace og_meta_detail {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

struct NamedReference {
    const char* name;  // with its semicolon
    uint32_t cp;
};
constexpr NamedReference kNamed[] = {
    {"nbsp;", ' '},  {"lt;", '<'},     {"gt;", '>'},   {"amp;", '&'},     {"quot;", '"'},  {"apos;", '\''},
    {"cent;", 0xA2}, {"pound;", 0xA3}, {"yen;", 0xA5}, {"euro;", 0x20AC}, {"copy;", 0xA9}, {"reg;", 0xAE},
};

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    const char l = lowerAscii(c);
    return l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
}

// Appends the text with its character references decoded. A numeric reference needs its semicolon and a code
// point that UTF-8 can carry; otherwise it stays as written, as an unknown name does.
void appendDecoded(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        std::string_view rest = text.substr(i + 1);
        bool named = false;
        for (const auto& ref : kNamed) {
            const size_t n = std::strlen(ref.name);
            if (rest.size() >= n && sameWord(rest.substr(0, n), ref.name)) {
                Utils::appendUtf8(out, ref.cp);
                i += 1 + n;
                named = true;
                break;
            }
        }
        if (named) continue;
        if (!rest.empty() && rest[0] == '#') {
            const bool hex = rest.size() > 1 && rest[1] == 'x';
            size_t at = hex ? 2 : 1;
            uint64_t value = 0;
            const size_t firstDigit = at;
            while (at < rest.size() && digitValue(rest[at], hex) >= 0) {
                if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + uint64_t(digitValue(rest[at], hex));
                ++at;
            }
            if (at > firstDigit) {
                const bool closed = at < rest.size() && rest[at] == ';';
                if (closed && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                    Utils::appendUtf8(out, uint32_t(value));
                    i += 1 + at + 1;
                } else {
                    out.append(text.substr(i, 1 + at));
                    i += 1 + at;
                }
                continue;
            }
        }
        out += '&';
        ++i;
    }
}

}  // namespace og_meta_detail

using namespace og_meta_detail;

OGMetaLoader::OGMetaLoader(boost::asio::io_context& io) : BaseHTTPLoader(io, 4096) {
    processData = true;
    logBodyData = false;
}

OGMetaLoader::~OGMetaLoader() = default;

void OGMetaLoader::start(const std::string& url) {
    m_url = url;
    try {
        setURL(url);
        ioTimeout = 20;
        run();
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "Fail start OGMetaLoader for [%s]: %s", url.c_str(), e.what());
        boost::asio::post(ioContext(), [self = RefObj::Ptr<OGMetaLoader>(this, true)] { self->onFail(); });
    }
}

bool OGMetaLoader::takeContentType(const std::string& contentType) {
    if (contentType.empty()) return true;
    if (contentType.find("html") == std::string::npos && contentType.find("HTML") == std::string::npos) return false;
    std::string_view rest(contentType);
    for (int part = 0; part < 8 && !rest.empty(); ++part) {
        std::string_view piece = rest;
        const size_t semicolon = rest.find(';');
        if (part < 7 && semicolon != std::string_view::npos) {
            piece = rest.substr(0, semicolon);
            rest.remove_prefix(semicolon + 1);
        } else {
            rest = {};
        }
        piece = trimmed(piece);
        if (piece.empty()) {
            --part;
            continue;
        }
        const size_t eq = piece.find('=');
        const std::string_view name = trimmed(piece.substr(0, eq));
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : trimmed(piece.substr(eq + 1));
        if (!sameWord(name, "charset")) continue;
        const bool utf = value.find("UTF") != std::string_view::npos || value.find("utf") != std::string_view::npos;
        if (value.empty() || (utf && value.find('8', 1) != std::string_view::npos)) {
            LOGF(Log::DBG, "Page [%s] charset is: [%.*s] interpret as UTF-8", m_url.c_str(), int(value.size()),
                 value.data());
            m_charset.clear();
        } else {
            m_charset = std::string(value);
            LOGF(Log::DBG, "Page [%s] charset is: %s", m_url.c_str(), m_charset.c_str());
        }
        break;
    }
    return true;
}

namespace og_meta_detail {

// The text in UTF-8, what the character set cannot carry left out; false when the set is unknown.
bool toUtf8(const std::string& charset, std::string_view text, std::string& out, std::string& error) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = std::strerror(errno);
        return false;
    }
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            ++in, --inLeft;
            continue;
        }
        break;  // an incomplete sequence at the end
    }
    iconv_close(cd);
    return true;
}

}  // namespace og_meta_detail

void OGMetaLoader::parsePage(const char* begin, const char* end) {
    m_cursor = begin;
    m_end = end;
    auto add = [this](std::string& field, std::string_view text, const char* key) {
        std::string converted;
        if (!m_charset.empty()) {
            std::string error;
            if (!toUtf8(m_charset, trimmed(text), converted, error)) {
                LOGF(Log::WRN, "OGMetaLoader fail convert to UTF8 %s in [%s], error: %s", m_url.c_str(), key,
                     error.c_str());
                return;
            }
        } else {
            if (!validUtf8(text)) {
                LOGF(Log::WRN, "OGMetaLoader not UTF8 %s in [%s]", m_url.c_str(), key);
                return;
            }
            converted = std::string(trimmed(text));
        }
        appendDecoded(field, converted);
    };
    auto skipSpace = [this] {
        while (m_cursor < m_end && isSpace(*m_cursor)) ++m_cursor;
    };
    auto skipPast = [this](char c) {
        while (m_cursor < m_end && *m_cursor != c) ++m_cursor;
        if (m_cursor == m_end) return false;
        ++m_cursor;
        return true;
    };
    const char* titleStart = nullptr;
    while (m_cursor < m_end) {
        const char* lt = static_cast<const char*>(std::memchr(m_cursor, '<', size_t(m_end - m_cursor)));
        if (!lt) break;
        m_cursor = lt + 1;
        skipSpace();
        const char* nameStart = m_cursor;
        while (m_cursor < m_end && !isSpace(*m_cursor) && *m_cursor != '>') ++m_cursor;
        const std::string_view name(nameStart, size_t(m_cursor - nameStart));
        if (sameWord(name, "title")) {
            if (!skipPast('>')) break;
            titleStart = m_cursor;
            continue;
        }
        if (sameWord(name, "/title")) {
            if (titleStart) add(m_pageTitle, std::string_view(titleStart, size_t(lt - titleStart)), "title");
            titleStart = nullptr;
        } else if (sameWord(name, "body")) {
            break;
        } else if (sameWord(name, "meta")) {
            std::string_view key, content;
            skipSpace();
            while (m_cursor < m_end && *m_cursor != '/' && *m_cursor != '>') {
                const char* a = m_cursor;
                while (m_cursor < m_end && !isSpace(*m_cursor) && *m_cursor != '/' && *m_cursor != '=' &&
                       *m_cursor != '>')
                    ++m_cursor;
                const std::string_view attribute(a, size_t(m_cursor - a));
                skipSpace();
                std::string_view value;
                if (m_cursor < m_end && *m_cursor == '=') {
                    ++m_cursor;
                    skipSpace();
                    if (m_cursor < m_end && (*m_cursor == '"' || *m_cursor == '\'')) {
                        const char quote = *m_cursor++;
                        const char* v = m_cursor;
                        while (m_cursor < m_end && *m_cursor != quote) ++m_cursor;
                        value = std::string_view(v, size_t(m_cursor - v));
                        if (m_cursor < m_end) ++m_cursor;
                    } else {
                        const char* v = m_cursor;
                        while (m_cursor < m_end && !isSpace(*m_cursor) && *m_cursor != '/' && *m_cursor != '>')
                            ++m_cursor;
                        value = std::string_view(v, size_t(m_cursor - v));
                    }
                }
                if (sameWord(attribute, "property"))
                    key = value;
                else if (sameWord(attribute, "name") && key.empty())
                    key = value;
                else if (sameWord(attribute, "content"))
                    content = value;
                skipSpace();
            }
            const std::string keyText(key);
            if (sameWord(key, "og:title"))
                add(m_title, content, keyText.c_str());
            else if (sameWord(key, "og:description"))
                add(m_description, content, keyText.c_str());
            else if (sameWord(key, "og:image"))
                add(m_image, content, keyText.c_str());
        }
        if (!skipPast('>')) break;
    }
}

void OGMetaLoader::doProcessNewData(unsigned) {
    if (m_aborted) return;
    if (getBuffer().bufferSize() >= kMaxPage) {
        LOGF(Log::DG2, "OGMetaLoader too much data received [%u] for [%s], close connection", getBuffer().bufferSize(),
             m_url.c_str());
        m_aborted = true;
        boost::asio::post(ioContext(), [self = RefObj::Ptr<OGMetaLoader>(this, true)] { self->iosClose(); });
        return;
    }
    const ResponseHdr* header = getResponseHeader();
    if (!m_checkContentType || !header) return;
    m_checkContentType = false;
    if (takeContentType(header->contentTypeText)) return;
    LOGF(Log::DG2, "OGMetaLoader ignore content type [%s] for [%s]", header->contentTypeText.c_str(), m_url.c_str());
    m_aborted = true;
    boost::asio::post(ioContext(), [self = RefObj::Ptr<OGMetaLoader>(this, true)] { self->iosClose(); });
}

void OGMetaLoader::onStateChanged() {
    if (getState() < 100) return;
    const ResponseHdr* header = getResponseHeader();
    if (!header || header->getStatusCode() < 200 || header->getStatusCode() > 299) {
        onFail();
        return;
    }
    try {
        const auto* data = reinterpret_cast<const char*>(getBuffer().bufferData());
        const uint32_t size = std::min(getBuffer().bufferSize(), kMaxPage);
        parsePage(data, data + size);
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "OGMetaLoader fail parse response for [%s]: %s", m_url.c_str(), e.what());
        onFail();
        return;
    }
    if (m_pageTitle.empty() && m_title.empty()) {
        onFail();
        return;
    }
    if (m_title.empty()) m_title = m_pageTitle;
    onDone();
}

void OGMetaLoader::onError(const char* text) {
    if (!m_aborted) BaseHTTPLoader::onError(text);
}

void OGMetaLoader::onDone() {
    LOGF(Log::INF, "OGMetaLoader for [%s] completed: %s\n%s\n%s", m_url.c_str(), m_title.c_str(), m_image.c_str(),
         m_description.c_str());
}

void OGMetaLoader::onFail() { LOGF(Log::FLT, "OGMetaLoader for [%s] failed", m_url.c_str()); }

}  // namespace UCC::UI
