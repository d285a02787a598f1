/*
 * Plays a file store for tests with two HTTP servers: the first takes multipart uploads and serves
 * files by sid or public link, the second serves redirect targets and public links. An upload
 * passes the token check, the multipart parser and the JSON reader, may be held there, and then
 * lands in the maps of files, publish keys and owners that later downloads read. The handlers and
 * the test's own calls share one Impl, whose mutex guards the settings and the records. A handler
 * copies what it needs under that mutex, then decides which answer, good or deliberately broken,
 * goes out. Requests that break the expected protocol are noted as violations, which the test
 * reads afterwards.
 */
#include "cvn_testing/FakeStorageService.h"

#include "cvn_testing/TestPki.h"

#include "cvn_common/Utils/WideText.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace cvn::testing {

namespace fake_storage {

// baseUrl() hands this out and handleFirst() matches its routes under it, so a change here moves
// both together.
constexpr char kPrefix[] = "/storage";
// Goes out both in the normal upload answer and through containerSid(), so a test can compare the
// two.
constexpr char kContainer[] = "box-1";
// Nesting a flat reader still has to skip.
constexpr int kMaxDepth = 32;

// Gives 0 to 15, or -1 for any other character; callers test for a negative result before they use
// the digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A strict forward reader over text it only refers to, so the text must outlive the cursor. After
// a false result, i stays wherever reading stopped and out parameters may be half filled; callers
// give up instead of resuming. The one exception is eat(), which may be tried again with another
// character.
struct JsonCursor {
    const std::string& s;
    size_t i = 0;

    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    // A failed call has still skipped the blanks but no other character, so a caller can test for
    // ',' and then for the closing bracket.
    bool eat(char c) {
        space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Takes exactly four digits with no blanks between them: 00e9 gives 0xE9, or 233. On a bad
    // digit v holds a partial value, so it counts only when the result is true.
    bool hex4(uint32_t& v) {
        if (i + 4 > s.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = hexDigit(s[i++]);
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
        return true;
    }
    // Appends to out, so the caller passes an empty string. Success leaves i just behind the
    // closing quote; text that ends before that quote is a failure.
    bool string(std::string& out) {
        if (!eat('"')) return false;
        while (i < s.size()) {
            char c = s[i++];
            if (c == '"') return true;
            // JSON wants control characters escaped. Without the cast, the bytes of non-ASCII
            // UTF-8 text would be negative where char is signed, and would be refused here too.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape; without this check the next
            // read would go past the text.
            if (i >= s.size()) return false;
            char e = s[i++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        uint32_t low = 0;
                        if (i + 2 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
                        i += 2;
                        if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    Utils::appendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    // Only checks the form and moves i; nothing is converted, since value() keeps the number as
    // written and so loses no precision. A point or an exponent needs at least one digit after it,
    // so "1." and "1e+" fail.
    bool number() {
        size_t start = i;
        if (i < s.size() && s[i] == '-') ++i;
        size_t digits = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == digits) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            size_t frac = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            if (i == frac) return false;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            size_t exp = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            if (i == exp) return false;
        }
        return i > start;
    }
    // Reads one value of any kind. A nested object or array is checked throughout but kept as its
    // raw text: from {"a":[1, 2]} the entry a gets Kind::Array and the text "[1, 2]". With a null
    // out the value is only checked.
    bool value(StorageJsonValue* out, int depth) {
        // Bounds the recursion. parseJsonObject() starts at 1 and each nested value adds 1, so a
        // value at depth 32 is read and one at 33 is refused.
        if (depth > kMaxDepth) return false;
        space();
        if (i >= s.size()) return false;
        size_t start = i;
        char c = s[i];
        StorageJsonValue v;
        if (c == '"') {
            v.kind = StorageJsonValue::Kind::String;
            if (!string(v.text)) return false;
        } else if (c == '{' || c == '[') {
            v.kind = c == '{' ? StorageJsonValue::Kind::Object : StorageJsonValue::Kind::Array;
            char close = c == '{' ? '}' : ']';
            ++i;
            // An empty container ends here. Otherwise each comma must be followed by another
            // element, so "[1,]" fails: the ']' is then read as a value and matches no literal.
            if (!eat(close)) {
                do {
                    // Keys of nested objects must be well formed but are not kept; only the raw
                    // text around them is.
                    if (c == '{') {
                        std::string key;
                        if (!string(key) || !eat(':')) return false;
                    }
                    if (!value(nullptr, depth + 1)) return false;
                } while (eat(','));
                if (!eat(close)) return false;
            }
            v.text = s.substr(start, i - start);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = StorageJsonValue::Kind::Number;
            if (!number()) return false;
            v.text = s.substr(start, i - start);
        } else {
            v.kind = StorageJsonValue::Kind::Literal;
            // Compares only as many characters as the word has. With "trueish" the word is
            // consumed and the caller then fails on the 'i', where it expects a comma or a closing
            // bracket.
            for (const char* lit : {"true", "false", "null"}) {
                if (s.compare(i, std::char_traits<char>::length(lit), lit) == 0) {
                    i += std::char_traits<char>::length(lit);
                    v.text = lit;
                    break;
                }
            }
            // No word matched, so the character starts no JSON value.
            if (v.text.empty()) return false;
        }
        if (out) *out = std::move(v);
        return true;
    }
};

// "Name: value" lines of a part's header block, names compared without regard to case.
std::string partHeader(const std::string& block, const std::string& name) {
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find("\r\n", pos);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(pos, end - pos);
        // On a last line without CRLF, end is the block's size, so this puts pos beyond it and the
        // loop stops.
        pos = end + 2;
        size_t colon = line.find(':');
        // The name must fill the line exactly up to the colon, so a longer name with the same
        // beginning is passed over, as is a line without a colon. The first match wins; a missing
        // header gives an empty string.
        if (colon != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < colon && same; ++k) same = std::tolower(line[k]) == std::tolower(name[k]);
        if (!same) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        return line.substr(v);
    }
    return {};
}

// A parameter of a Content-Disposition value, quoted (with backslash escapes) or bare.
std::optional<std::string> dispositionParam(const std::string& value, const std::string& name) {
    // Starting at the first semicolon skips the leading type, such as form-data; a value without
    // parameters gives nullopt.
    size_t pos = value.find(';');
    while (pos != std::string::npos && pos < value.size()) {
        ++pos;
        while (pos < value.size() && value[pos] == ' ') ++pos;
        size_t eq = value.find('=', pos);
        if (eq == std::string::npos) return std::nullopt;
        std::string key = value.substr(pos, eq - pos);
        std::string out;
        size_t k = eq + 1;
        if (k < value.size() && value[k] == '"') {
            ++k;
            while (k < value.size() && value[k] != '"') {
                // Steps over the backslash and keeps the character behind it, so "a\"b" in quotes
                // gives a"b and the escaped quote does not end the value.
                if (value[k] == '\\' && k + 1 < value.size()) ++k;
                out += value[k++];
            }
            // The closing quote is missing, so the whole value counts as malformed, whichever
            // parameter was asked for.
            if (k >= value.size()) return std::nullopt;
            ++k;
        } else {
            while (k < value.size() && value[k] != ';') out += value[k++];
        }
        if (key == name) return out;
        // The search goes on from behind the value just read, so a semicolon inside a quoted file
        // name does not start a new parameter.
        pos = value.find(';', k);
    }
    return std::nullopt;
}

// Escapes quotes and backslashes and leaves other bytes as they are; upload() uses it on generated
// sids and on links.
std::string jsonQuote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Where needle (not empty) starts in text at or after from: from the delimiters the server found as the body
// arrived, or by a search. A delimiter's first byte, CR, comes about once in 256 bytes of a binary file;
// std::string::find stops at each of them, memmem does not.
size_t findText(const std::string& text, const std::string& needle, size_t from, const std::vector<size_t>* found) {
    // Keeps text.size() - from below from wrapping around to a huge length.
    if (from > text.size()) return std::string::npos;
    // With a list, needle is not looked at: the list must be in ascending order and belong to the
    // same delimiter. With starts at 120 and 5000, a search from 122 gives 5000.
    if (found) {
        auto at = std::lower_bound(found->begin(), found->end(), from);
        return at == found->end() ? std::string::npos : *at;
    }
    const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return at ? size_t(static_cast<const char*>(at) - text.data()) : std::string::npos;
}

// The multipart parser (delimiters: where each "\r\n--<boundary>" starts, when known); with spans, each part's
// data is left empty and its place in the body recorded instead.
bool parseParts(const std::string& body, const std::string& boundary, const std::vector<size_t>* delimiters,
                std::vector<StorageFormPart>& out, std::vector<std::pair<size_t, size_t>>* spans);

}  // namespace fake_storage

// The state behind the public class, used by both servers' handlers and by the test's calls. The
// constructor sets token and tls, and token is read without the mutex.
struct FakeStorageService::Impl {
    std::string token;
    // With account tokens: token -> account, the files' owners (sid -> account) and who else may read a file.
    std::map<std::string, std::string> accountOfToken;
    // Only uploads made with an account's token add an entry. A file from putFile() has no owner,
    // so handleFirst() lets any known account read it.
    std::map<std::string, std::string> owners;
    std::function<bool(const std::string&, const std::string&, const std::string&)> shared;
    bool tls = false;
    // Not recursive: violation() takes it as well, so code that holds it must not report one. It
    // is mutable because const getters lock it.
    mutable std::mutex lock;
    UploadAnswer uploadAnswer = UploadAnswer::Normal;
    int uploadStatus = 500;
    DataAnswer dataAnswer = DataAnswer::Normal;
    // Counts bytes of the body, not of the whole response; data() adds the length of the header
    // block.
    size_t dropAfter = 0;
    int dataStatus = 404;
    // A stored file; in a throughput run, the whole request body it came in, so that the file is not copied out.
    struct StoredFile {
        std::string bytes;
        // The file is the size bytes of the buffer that start here; the rest of the buffer may be
        // form headers and other parts.
        size_t from = 0;
        size_t size = 0;

        // True when the buffer holds nothing but the file, which lets takeFile() move it out
        // instead of copying.
        bool whole() const { return from == 0 && size == bytes.size(); }
        std::string copy() const { return bytes.substr(from, size); }
    };
    std::map<std::string, StoredFile> files;
    std::map<std::string, std::string> publishKeys;  // key -> sid
    // The redirects handed out: the second host takes no token, so the path it serves is a key nobody can guess.
    std::map<std::string, std::string> movedKeys;  // key -> sid
    std::vector<StorageUpload> uploads;
    std::vector<std::string> violations;
    int nextSid = 1;
    // Counts uploads stored since construction. Dropping or taking a file does not lower it, and
    // putFile() does not raise it.
    size_t storedUploads = 0;
    // The limit at which later uploads get a long delayed answer and are not stored. This is apart
    // from holdUploads, which keeps the handler itself waiting until the test releases it.
    std::optional<size_t> holdUploadsAfter;
    bool keepBodies = true;
    bool record = true;
    bool holdUploads = false;
    bool closing = false;
    // The number of handlers waiting in upload() right now, which waitForHeldUpload() watches.
    size_t heldUploads = 0;
    mutable std::condition_variable holdChanged;
    // Last: the servers stop before the state their handlers use goes away.
    std::unique_ptr<HttpTestServer> second;
    // Declared after second and so destroyed before it, because its handlers build redirect links
    // from second.
    std::unique_ptr<HttpTestServer> first;

    // Takes the mutex itself, so call it only where the mutex is not held.
    void violation(std::string text) {
        std::lock_guard<std::mutex> guard(lock);
        violations.push_back(std::move(text));
    }

    HttpResponse json(int status, const std::string& body) {
        HttpResponse r = HttpResponse::ok(body, "application/json; charset=utf-8");
        r.status = status;
        return r;
    }

    // With account tokens, `account` is the one whose token the request carries.
    bool bearerOk(const HttpRequest& request, std::string* account = nullptr) {
        // With an empty token the expected header is empty too, so a request that carries any
        // credentials is then refused.
        const std::string expected = token.empty() ? std::string() : "Bearer " + token;
        // Tested before the value, so a doubled header is refused even when one of the lines holds
        // the right token.
        if (request.headerCount("Authorization") > 1) {
            violation(request.method + " " + request.target + ": more than one Authorization line");
            return false;
        }
        const std::string authorization = request.header("Authorization");
        bool perAccount = false;
        std::optional<std::string> owner;
        {
            std::lock_guard<std::mutex> guard(lock);
            perAccount = !accountOfToken.empty();
            const std::string bearer = "Bearer ";
            const auto found = perAccount && authorization.rfind(bearer, 0) == 0
                                   ? accountOfToken.find(authorization.substr(bearer.size()))
                                   : accountOfToken.end();
            // The account is copied while the mutex is held, because setAccountTokens() may
            // replace the map and leave the iterator dangling.
            if (found != accountOfToken.end()) owner = found->second;
        }
        // Once accounts are set, the single token counts only if it is listed among them.
        if (perAccount) {
            if (owner && account) *account = *owner;
            if (!owner) violation(request.method + " " + request.target + ": no account's token");
            return owner.has_value();
        }
        if (authorization == expected) return true;
        violation(request.method + " " + request.target + ": wrong or missing Authorization");
        return false;
    }

    // Picks the route by the exact target. The request is not const because upload() may move the
    // body out of it.
    HttpResponse handleFirst(HttpRequest& request) {
        const std::string prefix = std::string(fake_storage::kPrefix) + "/files";
        const std::string& t = request.target;
        if (t == prefix) {
            if (request.method != "POST") return json(405, R"({"error":"method"})");
            return upload(request);
        }
        // The size test leaves room for at least one character of sid. With the 14 characters of
        // the prefix, "/storage/files/ab/data" has 22, so the segment starts at 15 and is 22 - 14
        // - 6 = 2 long: "ab".
        if (t.compare(0, prefix.size() + 1, prefix + "/") == 0 && t.size() > prefix.size() + 6 &&
            t.compare(t.size() - 5, 5, "/data") == 0) {
            std::string segment = t.substr(prefix.size() + 1, t.size() - prefix.size() - 6);
            if (request.method != "GET") return json(405, R"({"error":"method"})");
            std::string reader;
            if (!bearerOk(request, &reader)) return json(401, R"({"error":"unauthorized"})");
            std::string sid;
            // Looks for separators before decoding, so a slash within a sid must arrive as %2F; a
            // raw one means the client did not encode the sid.
            if (segment.find_first_of("/?#") != std::string::npos || !percentDecode(segment, sid)) {
                violation("GET " + t + ": sid is not one encoded segment");
                return json(400, R"({"error":"bad sid"})");
            }
            // Another account's file is not there for this token, unless its owner shared it with the reader.
            std::string owner;
            // A copy of the predicate, so that it runs without the mutex; it may then call back
            // into the service without a deadlock.
            decltype(shared) sharedWith;
            {
                std::lock_guard<std::mutex> guard(lock);
                const auto found = owners.find(sid);
                if (found != owners.end()) owner = found->second;
                sharedWith = shared;
            }
            if (!owner.empty() && owner != reader && !(sharedWith && sharedWith(owner, reader, sid)))
                return json(404, R"({"error":"not found"})");
            return data(request, sid, true);
        }
        if (t.compare(0, 3, "/p/") == 0) return publish(request, t.substr(3), true);
        return json(404, R"({"error":"no route"})");
    }

    HttpResponse handleSecond(const HttpRequest& request) {
        // A redirect target: credentials of the first host must not follow.
        if (!request.header("Authorization").empty())
            violation("GET " + request.target + " on the second host: Authorization");
        const std::string& t = request.target;
        if (t.compare(0, 7, "/moved/") == 0) {
            std::string sid;
            {
                std::lock_guard<std::mutex> guard(lock);
                const auto it = movedKeys.find(t.substr(7));
                if (it != movedKeys.end()) sid = it->second;
            }
            // An unknown key leaves sid empty, which is how the lookup reports a miss.
            if (sid.empty()) return json(404, R"({"error":"not found"})");
            // Not redirectable here, otherwise the redirecting setting would send the client to
            // this host again and again.
            return data(request, sid, false);
        }
        if (t.compare(0, 3, "/p/") == 0) return publish(request, t.substr(3), false);
        return json(404, R"({"error":"no route"})");
    }

    // Serves public links on both hosts. The key in the path is the only permission needed, so a
    // request that also sends credentials is reported and refused.
    HttpResponse publish(const HttpRequest& request, const std::string& key, bool redirectable) {
        if (!request.header("Authorization").empty()) {
            violation("GET " + request.target + ": Authorization on a public link");
            return json(400, R"({"error":"credentials on a public link"})");
        }
        std::string sid;
        {
            std::lock_guard<std::mutex> guard(lock);
            auto it = publishKeys.find(key);
            if (it != publishKeys.end()) sid = it->second;
        }
        if (sid.empty()) return json(404, R"({"error":"not found"})");
        return data(request, sid, redirectable);
    }

    // Takes the settings and a copy of the file in one locked step, so a change made by the test
    // meanwhile cannot mix two settings in one answer or pull the bytes away.
    HttpResponse data(const HttpRequest& request, const std::string& sid, bool redirectable) {
        DataAnswer answer;
        size_t drop;
        int status;
        std::optional<std::string> bytes;
        {
            std::lock_guard<std::mutex> guard(lock);
            answer = dataAnswer;
            drop = dropAfter;
            status = dataStatus;
            auto it = files.find(sid);
            if (it != files.end()) bytes = it->second.copy();
        }
        // Comes before the check that the file exists: an unknown sid is redirected as well, and
        // its 404 then comes from the second host.
        if (answer == DataAnswer::RedirectToSecondHost && redirectable) {
            const std::string moved = randomHex(32);
            {
                std::lock_guard<std::mutex> guard(lock);
                movedKeys[moved] = sid;
            }
            return HttpResponse::redirect(302, second->url("/moved/" + moved));
        }
        // The configured status is sent whether or not the file exists.
        if (answer == DataAnswer::Status) return json(status, R"({"error":"refused"})");
        if (!bytes) return json(404, R"({"error":"not found"})");
        // An answer delayed by an hour looks like a stalled server to any client with a shorter
        // timeout.
        if (answer == DataAnswer::Stall) {
            HttpResponse r;
            r.delay = std::chrono::hours(1);
            return r;
        }
        if (answer == DataAnswer::NoContent) {
            HttpResponse r;
            r.status = 204;
            return r;
        }
        HttpResponse r = HttpResponse::ok(*bytes, "application/octet-stream");
        const std::string range = request.header("Range");
        // With WholeFileToRange the header is ignored, and the client gets a 200 with all the
        // bytes although it asked for a part.
        if (!range.empty() && answer != DataAnswer::WholeFileToRange) {
            // Only the open form is served, as a client sends it to resume: "bytes=1000-" passes,
            // "bytes=0-99" is reported and refused.
            if (range.compare(0, 6, "bytes=") != 0 || range.back() != '-') {
                violation("Range '" + range + "' is not an open byte range");
                return json(400, R"({"error":"range"})");
            }
            size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
            // Nothing is left to send from this offset; 416 tells the client the real size. An
            // empty file gives this for every range, so size() - 1 below cannot wrap around.
            if (from >= bytes->size()) {
                HttpResponse r416;
                r416.status = 416;
                r416.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes->size()));
                return r416;
            }
            r.status = 206;
            // The end in the header is inclusive: for 5000 bytes from 1000 it reads "bytes
            // 1000-4999/5000", and the body has 4000 bytes.
            r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                        std::to_string(bytes->size() - 1) + "/" +
                                                        std::to_string(bytes->size()));
            r.body = bytes->substr(from);
        }
        // Framing is chosen after the range was applied, so it works for a 206 as well as for a
        // 200.
        if (answer == DataAnswer::Chunked) {
            r.framing = HttpResponse::Framing::Chunked;
            r.chunks = {1000, 7, 4096};
        }
        if (answer == DataAnswer::CloseDelimited) r.framing = HttpResponse::Framing::Close;
        if (answer == DataAnswer::DropAfter || answer == DataAnswer::HoldAfter) {
            // The cut counts from the first byte of the response, so the header length has to be
            // found first: with the blank line at 180 and a drop of 1000 it is 180 + 4 + 1000 =
            // 1184. Headers and body must be final by now.
            std::string wire = r.serialize();
            r.cutAfter = wire.find("\r\n\r\n") + 4 + drop;
            // Over TLS the connection then ends without close_notify, as a broken one does, rather
            // than with an orderly end.
            r.tlsEnding = HttpResponse::TlsEnding::NoCloseNotify;
            if (answer == DataAnswer::HoldAfter) r.holdAfterCut = std::chrono::hours(1);
        }
        return r;
    }

    // Checks the whole request first and notes each violation, then takes the mutex and decides on
    // the answer. Refused uploads are recorded as well while recording is on, so a test can see
    // what was sent.
    HttpResponse upload(HttpRequest& request) {
        StorageUpload up;
        up.authorization = request.header("Authorization");
        up.contentType = request.header("Content-Type");
        std::string account;
        // The result is only remembered here; the 401 goes out after parsing, so the record of an
        // unauthorised upload still has its parts.
        bool authorised = bearerOk(request, &account);
        const std::string length = request.header("Content-Length");
        // A body sent without a length, or with a wrong one, is reported, but the upload goes on
        // and can still be stored.
        if (length.empty() || std::strtoull(length.c_str(), nullptr, 10) != request.body.size()) {
            violation("upload without an exact Content-Length");
        }
        const std::string boundary = multipartBoundary(up.contentType);
        bool keep = true;
        {
            std::lock_guard<std::mutex> guard(lock);
            keep = keepBodies;
        }
        std::vector<std::pair<size_t, size_t>> spans;
        bool parsed = !boundary.empty() && fake_storage::parseParts(request.body, boundary, &request.delimiters,
                                                                    up.parts, keep ? nullptr : &spans);
        // Without kept bodies the file stays where it arrived: its part records only its place in the body.
        std::optional<std::pair<size_t, size_t>> fileSpan;
        // The parser left every part empty. The small parts are copied from their spans, which
        // have the same index as the parts, and only the first data part stays in the request
        // body.
        if (parsed && !keep) {
            for (size_t i = 0; i < up.parts.size(); ++i) {
                if (up.parts[i].name == "data" && !fileSpan)
                    fileSpan = spans[i];
                else
                    up.parts[i].data.assign(request.body, spans[i].first, spans[i].second);
            }
        }
        if (!parsed) violation("upload body is not multipart/form-data with the announced boundary");
        const StorageFormPart* object = nullptr;
        StorageFormPart* data = nullptr;
        // The first part of each name wins, which agrees with the choice of fileSpan above. Both
        // pointers lead into up.parts, so they must not be used once up has been moved away.
        for (auto& part : up.parts) {
            if (part.name == "file_object" && !object) object = &part;
            if (part.name == "data" && !data) data = &part;
        }
        if (parsed && (!object || !data)) violation("upload lacks the file_object or the data part");
        if (object && !parseJsonObject(object->data, up.fileObject)) violation("file_object is not a JSON object");
        // Held from here to the return, except while waiting, so nothing below may call
        // violation().
        std::unique_lock<std::mutex> guard(lock);
        if (holdUploads && !closing) {
            // Counted and announced before the wait, so waitForHeldUpload() sees this upload while
            // it is held.
            ++heldUploads;
            holdChanged.notify_all();
            // Until the test lets it go: on a loaded machine a test may take long to look, and an answer that
            // went on its own would end the upload it wants to see held.
            holdChanged.wait_for(guard, kHoldBound, [this] { return !holdUploads || closing; });
            --heldUploads;
        }
        if (!authorised) {
            if (record) uploads.push_back(std::move(up));
            return json(401, R"({"error":"unauthorized"})");
        }
        // Read after the hold, so a setting changed while the upload was held decides its answer.
        UploadAnswer answer = uploadAnswer;
        if (answer == UploadAnswer::Status) {
            if (record) uploads.push_back(std::move(up));
            return json(uploadStatus, R"({"error":"refused"})");
        }
        // parseJsonObject() leaves the map empty on failure, so this catches a broken file_object,
        // and an empty {} too.
        if (!data || up.fileObject.empty()) {
            if (record) uploads.push_back(std::move(up));
            return json(400, R"({"error":"bad upload"})");
        }
        // With a limit of 2 the first two uploads are stored; the third finds a count of 2, gets
        // an answer delayed by an hour and leaves no file behind.
        if (holdUploadsAfter && storedUploads >= *holdUploadsAfter) {
            if (record) uploads.push_back(std::move(up));
            HttpResponse held;
            held.delay = std::chrono::hours(1);
            return held;
        }
        ++storedUploads;
        // Neither the file's sid nor its public link says anything about another file's.
        std::string sid = "sid-" + randomHex(24);
        std::string key = randomHex(32);
        // Moves the whole request body into the store and notes where the file lies in it, so a
        // large file is not copied; request.body must not be read after this.
        if (fileSpan)
            files[sid] = StoredFile{std::move(request.body), fileSpan->first, fileSpan->second};
        else
            files[sid] = StoredFile{data->data, 0, data->data.size()};
        publishKeys[key] = sid;
        if (!account.empty()) owners[sid] = account;
        // The record has the real sid even when the answer hides or garbles it, so a test can
        // still find the stored file.
        up.sid = sid;
        if (record) uploads.push_back(std::move(up));
        const std::string link = first->url("/p/" + key);
        // The file is stored by now in each of these cases; only the answer differs, so a test can
        // see what a client does with an unusable reply to an upload that worked.
        switch (answer) {
            case UploadAnswer::NoPublishUri:
                return json(200, "{\"file_sid\":" + fake_storage::jsonQuote(sid) + ",\"size\":1}");
            case UploadAnswer::NestedSid:
                // The sid sits one level down, where a reader of top-level fields finds only the
                // object named file.
                return json(200, "{\"file\":{\"file_sid\":" + fake_storage::jsonQuote(sid) +
                                     "},\"publish_uri\":" + fake_storage::jsonQuote(link) + "}");
            case UploadAnswer::EmptySid:
                return json(200, "{\"file_sid\":\"\",\"publish_uri\":" + fake_storage::jsonQuote(link) + "}");
            case UploadAnswer::NoSid:
                return json(200, R"({"status":"stored"})");
            case UploadAnswer::Garbage:
                // The doubled comma makes this invalid JSON although the sid is readable; a client
                // that merely searches the text would accept it.
                return json(200, "{\"file_sid\":" + fake_storage::jsonQuote(sid) + ",,}");
            default:
                return json(200, "{\"file_sid\":" + fake_storage::jsonQuote(sid) + ",\"container_sid\":\"" +
                                     fake_storage::kContainer + "\",\"publish_uri\":" + fake_storage::jsonQuote(link) +
                                     "}");
        }
    }
};

// A null certificate means plain HTTP on both servers. The handlers keep a raw pointer to Impl,
// which holds because Impl owns the servers and so outlives them.
FakeStorageService::FakeStorageService(std::string token, const TestCertificate* certificate)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->token = std::move(token);
    m_impl->tls = certificate != nullptr;
    Impl* impl = m_impl.get();
    auto second = [impl](const HttpRequest& r) { return impl->handleSecond(r); };
    auto first = [impl](HttpRequest& r) { return impl->handleFirst(r); };
    if (certificate) {
        // Made before first, whose handlers need it for redirect links.
        m_impl->second = std::make_unique<HttpTestServer>(second, tlsHttpChannels(*certificate));
        m_impl->first = std::make_unique<HttpTestServer>(first, tlsHttpChannels(*certificate));
    } else {
        m_impl->second = std::make_unique<HttpTestServer>(second);
        m_impl->first = std::make_unique<HttpTestServer>(first);
    }
}

// Sets closing and wakes the held uploads before the servers go, or a handler could still be
// waiting in upload() when its server is to stop. The first server goes before the second, which
// it refers to.
FakeStorageService::~FakeStorageService() {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->closing = true;
    }
    m_impl->holdChanged.notify_all();
    m_impl->first.reset();
    m_impl->second.reset();
}

std::string FakeStorageService::baseUrl() const { return m_impl->first->url(fake_storage::kPrefix); }
std::string FakeStorageService::secondHostUrl(const std::string& path) const { return m_impl->second->url(path); }
const std::string& FakeStorageService::token() const { return m_impl->token; }

// Replaces the single token by a table from token to account; an empty table brings the single
// token back. The predicate is asked only when the reader is not the owner, and an empty one means
// nothing is shared.
void FakeStorageService::setAccountTokens(
    std::map<std::string, std::string> accountOfToken,
    std::function<bool(const std::string& owner, const std::string& reader, const std::string& sid)> shared) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->accountOfToken = std::move(accountOfToken);
    m_impl->shared = std::move(shared);
}
const std::string& FakeStorageService::containerSid() const {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string container = fake_storage::kContainer;
    return container;
}
uint16_t FakeStorageService::port() const { return m_impl->first->port(); }

// The status is used only with UploadAnswer::Status.
void FakeStorageService::setUploadAnswer(UploadAnswer answer, int status) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->uploadAnswer = answer;
    m_impl->uploadStatus = status;
}

// The limit counts from construction, not from this call: with three uploads already stored, a
// limit of 2 holds the very next one.
void FakeStorageService::holdUploadsAfter(size_t stored) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->holdUploadsAfter = stored;
}

// Passing false wakes every upload that waits in upload(); the flag changes under the mutex, so a
// handler about to wait cannot miss it.
void FakeStorageService::holdUploadAnswers(bool hold) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->holdUploads = hold;
    }
    m_impl->holdChanged.notify_all();
}

// Returns at once if an upload is already held, and false if none is by the end of the bound.
bool FakeStorageService::waitForHeldUpload(Millis bound) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->holdChanged.wait_for(guard, bound, [this] { return m_impl->heldUploads > 0; });
}

void FakeStorageService::setDataAnswer(DataAnswer answer, size_t dropAfter, int status) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->dataAnswer = answer;
    m_impl->dropAfter = dropAfter;
    m_impl->dataStatus = status;
}

// Stores a file without an upload: it has no owner, makes no upload record and does not count
// towards holdUploadsAfter(). Without a sid it numbers them sid-1, sid-2 and so on; a sid already
// in use gets the new bytes.
std::string FakeStorageService::putFile(const std::string& bytes, std::string sid) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (sid.empty()) sid = "sid-" + std::to_string(m_impl->nextSid++);
    m_impl->files[sid] = Impl::StoredFile{bytes, 0, bytes.size()};
    // Each call adds a key, so a sid stored twice has two working links.
    m_impl->publishKeys[randomHex(32)] = sid;
    return sid;
}

std::optional<std::string> FakeStorageService::file(const std::string& sid) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    auto it = m_impl->files.find(sid);
    if (it == m_impl->files.end()) return std::nullopt;
    return it->second.copy();
}

// Removes the file and returns its own size, not that of the request body it may lie in. Its
// public link stays known but then answers 404, because data() finds no file.
std::optional<size_t> FakeStorageService::dropFile(const std::string& sid) {
    std::string memory;
    size_t size = 0;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        auto it = m_impl->files.find(sid);
        if (it == m_impl->files.end()) return std::nullopt;
        size = it->second.size;
        // The buffer is moved out under the mutex and handed to the server after it is released,
        // so a following upload can reuse the memory.
        if (!m_impl->keepBodies) memory = std::move(it->second.bytes);
        m_impl->files.erase(it);
    }
    // Uploads come to the first host.
    m_impl->first->spareBody(std::move(memory));
    return size;
}

std::optional<std::string> FakeStorageService::takeFile(const std::string& sid) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    auto it = m_impl->files.find(sid);
    if (it == m_impl->files.end()) return std::nullopt;
    // When the buffer is a whole request body, moving it would return the form around the file, so
    // only the file's range is copied.
    std::string bytes = it->second.whole() ? std::move(it->second.bytes) : it->second.copy();
    m_impl->files.erase(it);
    return bytes;
}

// Turning it off keeps the upload records made so far and adds no more; violations are still
// collected.
void FakeStorageService::setRecording(bool record) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->record = record;
    }
    for (HttpTestServer* server : {m_impl->first.get(), m_impl->second.get()}) server->setRecording(record);
}

// For large uploads: the stored file keeps the request's buffer, and the data part in uploads()
// has no bytes from then on. Nothing in this class turns it back.
void FakeStorageService::keepNoRequestBodies(size_t maxBody) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->keepBodies = false;
    }
    for (HttpTestServer* server : {m_impl->first.get(), m_impl->second.get()}) {
        server->setKeepRequestBodies(false);
        server->setMaxRequestBody(maxBody);
    }
}

void FakeStorageService::setBodyHelpers(size_t threads) {
    for (HttpTestServer* server : {m_impl->first.get(), m_impl->second.get()}) server->setBodyHelpers(threads);
}

void FakeStorageService::setBodyWindow(size_t edge) {
    for (HttpTestServer* server : {m_impl->first.get(), m_impl->second.get()}) server->setBodyWindow(edge);
}

// Adds the connection time of both servers, and lists the helpers of the first server followed by
// those of the second.
HttpTestServer::CpuTime FakeStorageService::cpuTime() const {
    HttpTestServer::CpuTime total;
    for (const HttpTestServer* server : {m_impl->first.get(), m_impl->second.get()}) {
        const auto time = server->cpuTime();
        total.connections += time.connections;
        total.helpers.insert(total.helpers.end(), time.helpers.begin(), time.helpers.end());
    }
    return total;
}

// The map runs from key to sid, so this searches all entries. With several links for one file it
// returns the one whose key sorts first, and for an unknown sid an empty string.
std::string FakeStorageService::publishUrl(const std::string& sid) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    for (const auto& [key, stored] : m_impl->publishKeys)
        if (stored == sid) return m_impl->first->url("/p/" + key);
    return {};
}

std::vector<StorageUpload> FakeStorageService::uploads() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->uploads;
}

// Lists the first host's requests and then the second's, so the order across the hosts is not the
// order of arrival.
std::vector<HttpRequest> FakeStorageService::requests() const {
    std::vector<HttpRequest> all = m_impl->first->requests();
    for (auto& r : m_impl->second->requests()) all.push_back(std::move(r));
    return all;
}

std::vector<HttpRequest> FakeStorageService::secondHostRequests() const { return m_impl->second->requests(); }

std::vector<std::string> FakeStorageService::violations() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->violations;
}

// Polls every 5 ms, counting both hosts together, because no signal announces a new request here.
// A bound of zero returns false without looking.
bool FakeStorageService::waitForRequests(size_t count, Millis bound) const {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_impl->first->requests().size() + m_impl->second->requests().size() >= count) return true;
        std::this_thread::sleep_for(Millis(5));
    }
    return false;
}

// Reads one object and fills out with its top-level entries. On any failure out is left empty,
// never half filled, and upload() relies on that.
bool FakeStorageService::parseJsonObject(const std::string& text, std::map<std::string, StorageJsonValue>& out) {
    out.clear();
    fake_storage::JsonCursor c{text};
    if (!c.eat('{')) return false;
    if (!c.eat('}')) {
        do {
            std::string key;
            StorageJsonValue value;
            if (!c.string(key) || !c.eat(':') || !c.value(&value, 1)) {
                out.clear();
                return false;
            }
            // With a repeated key the last value wins.
            out[key] = std::move(value);
        } while (c.eat(','));
        if (!c.eat('}')) {
            out.clear();
            return false;
        }
    }
    // Only blanks may follow the object, so "{} x" fails.
    c.space();
    if (c.i != text.size()) {
        out.clear();
        return false;
    }
    return true;
}

// The body comes without known delimiter positions, so they are searched for, and each part gets
// its own copy of its data.
bool FakeStorageService::parseMultipart(const std::string& body, const std::string& boundary,
                                        std::vector<StorageFormPart>& out) {
    return fake_storage::parseParts(body, boundary, nullptr, out, nullptr);
}

namespace fake_storage {

// Walks from delimiter to delimiter, one part a round, until the closing one. On failure out may
// hold the parts read so far, so the result must be checked first. A delimiter list must belong to
// this body and boundary.
bool parseParts(const std::string& body, const std::string& boundary, const std::vector<size_t>* delimiters,
                std::vector<StorageFormPart>& out, std::vector<std::pair<size_t, size_t>>* spans) {
    out.clear();
    if (spans) spans->clear();
    // Multipart boundaries have at most 70 characters (RFC 2046).
    if (boundary.empty() || boundary.size() > 70) return false;
    const std::string delimiter = "--" + boundary;
    // The first delimiter may follow a preamble; later ones start a line.
    size_t pos;
    // pos ends up just behind the delimiter either way. For the boundary xyz that is 5 when the
    // body starts with "--xyz"; found later, the CRLF before it adds 2.
    if (body.compare(0, delimiter.size(), delimiter) == 0) {
        pos = delimiter.size();
    } else {
        pos = fake_storage::findText(body, "\r\n" + delimiter, 0, delimiters);
        if (pos == std::string::npos) return false;
        pos += 2 + delimiter.size();
    }
    for (size_t guard = 0; guard <= body.size(); ++guard) {
        // Two dashes right behind a delimiter close the form; a form that closes without a single
        // part is refused.
        if (body.compare(pos, 2, "--") == 0) return !out.empty();
        if (body.compare(pos, 2, "\r\n") != 0) return false;
        pos += 2;
        size_t headerEnd = body.find("\r\n\r\n", pos);
        if (headerEnd == std::string::npos) return false;
        std::string block = body.substr(pos, headerEnd - pos);
        size_t dataStart = headerEnd + 4;
        // Starts at the second CRLF of the blank line, since in an empty part that CRLF already
        // belongs to the next delimiter. With headerEnd at 100, next is then 102 while dataStart
        // is 104; the step below pulls dataStart back to 102, which gives length 0 instead of a
        // wrapped one.
        size_t next = fake_storage::findText(body, "\r\n" + delimiter, headerEnd + 2, delimiters);
        if (next == std::string::npos) return false;
        // An empty part ends right at its header block.
        if (next < dataStart) dataStart = next;
        StorageFormPart part;
        const std::string disposition = fake_storage::partHeader(block + "\r\n", "Content-Disposition");
        // A part without this header fails here too, as partHeader() then returns an empty string.
        if (disposition.compare(0, 9, "form-data") != 0) return false;
        auto name = fake_storage::dispositionParam(disposition, "name");
        if (!name) return false;
        part.name = *name;
        part.fileName = fake_storage::dispositionParam(disposition, "filename");
        // Senders may percent-encode the file name (RFC 7578, 4.2).
        std::string decoded;
        // A name that does not decode is kept as sent: "a%20b.txt" becomes "a b.txt", while
        // "100%.txt" stays because ".t" is no hex pair.
        if (part.fileName && FakeStorageService::percentDecode(*part.fileName, decoded)) part.fileName = decoded;
        part.contentType = fake_storage::partHeader(block + "\r\n", "Content-Type");
        // One span for each part, in the same order, so a caller can use one index for both lists.
        if (spans)
            spans->emplace_back(dataStart, next - dataStart);
        else
            part.data = body.substr(dataStart, next - dataStart);
        out.push_back(std::move(part));
        pos = next + 2 + delimiter.size();
    }
    return false;
}

}  // namespace fake_storage

// Turns %41 into 4 * 16 + 1 = 65, the letter A, and leaves a plus sign alone. A percent sign
// without two hex digits fails, and out then holds only the text before it.
bool FakeStorageService::percentDecode(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Near the end of the text a missing digit counts as -1, so "%4" fails without reading
        // past the end.
        int hi = i + 1 < text.size() ? fake_storage::hexDigit(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? fake_storage::hexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

}  // namespace cvn::testing
