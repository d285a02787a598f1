// Builds the REST requests from arbitrary ids, meeting URLs, e-mails, poll texts and lists: every URL keeps its
// fixed path with each data value as one escaped segment, and every JSON body reads back to the values given.
#include "cvn_webservices/rz/web/CVN/CVNRequestsV3.h"
#include "cvn_webservices/rz/web/CVN/CVNRequestsV4.h"

#include "cvn_webservices/rz/UrlEncode.h"

#include "cvn_common/JSON/Entry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using rz::web::CVN::V3Requests;
using rz::web::CVN::V4Requests;

// Names the failed invariant before aborting, so that a crash input explains itself.
#define CHECK(condition)                                                                     \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "invariant failed at line %d: %s\n", __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

// Splits one input into strings, a list and a number, then hands them to run, which calls the
// request builders of both API versions and checks what they return. Path values must be refused
// or come back as one escaped segment, bodies are parsed and compared by field, and hand-written
// queries are cut apart and decoded. A failed CHECK or an exception ends the process.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes percent escapes strictly: a % without two hex digits behind it fails instead of passing
// through. For %2F, hi is 2 and lo is 15, giving 47, a slash, and the index then skips both
// digits. With plusIsSpace false, a raw + stays a +.
std::string decode(const std::string& text, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            CHECK(i + 2 < text.size());
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            CHECK(hi >= 0 && lo >= 0);
            out.push_back(char(hi * 16 + lo));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A value may fill a path segment only if it survives there: an empty one leaves a double slash,
// and dot segments are removed when a URL is normalised. Builders must return no request for
// these.
bool usable(const std::string& value) { return !value.empty() && value != "." && value != ".."; }

// The URL is prefix, then the escaped value, then suffix; the escaped value is one segment that reads back.
void checkSegment(const std::string& url, const std::string& prefix, const std::string& value,
                  const std::string& suffix) {
    // Has to come first: it keeps the size subtractions below from wrapping and stops prefix and
    // suffix from overlapping in a short URL.
    CHECK(url.size() >= prefix.size() + suffix.size());
    CHECK(url.compare(0, prefix.size(), prefix) == 0);
    CHECK(url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0);
    const std::string segment = url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
    // Only bytes 0x21 to 0x7E may appear raw, so a space, a control byte or a UTF-8 byte must
    // arrive escaped.
    for (char c : segment)
        CHECK(c != '/' && c != '?' && c != '#' && static_cast<unsigned char>(c) > 0x20 &&
              static_cast<unsigned char>(c) < 0x7F);
    CHECK(decode(segment, false) == value);
}

// Bodies are read back with the engine's own JSON parser; a syntax error throws and ends the run.
std::unique_ptr<JSON::Object> parse(const std::string& body) {
    auto object = std::make_unique<JSON::Object>();
    CHECK(object->parse(body));
    return object;
}

// A missing entry comes in as null and the cast keeps it null, so absence fails here just like a
// wrong type or text. Numbers are compared as text too.
void checkValue(const JSON::Entry* entry, JSON::EntryType type, const std::string& text) {
    const auto* value = dynamic_cast<const JSON::Value*>(entry);
    CHECK(value && value->type() == type && value->text() == text);
}

void checkString(const JSON::Object& object, const char* name, const std::string& expected) {
    checkValue(object.entry(name), JSON::ET_STRING, expected);
}

// An empty list must be left out of the body altogether; an empty array under that name fails.
void checkList(const JSON::Object& object, const char* name, const std::vector<std::string>& items) {
    if (items.empty()) {
        CHECK(!object.entry(name));
        return;
    }
    const JSON::Array* array = object.array(name);
    CHECK(array && array->size() == items.size());
    for (uint32_t i = 0; i < array->size(); ++i) checkValue(array->entry(i), JSON::ET_STRING, items[i]);
}

// Thumb 0 means "up" and any other number, negative ones included, means "down". The two free
// texts must be absent when empty, not written as empty strings.
void checkPoll(const std::string& body, const rz::web::PollParameters& poll) {
    const auto doc = parse(body);
    checkString(*doc, "thumb", poll.thumb == 0 ? "up" : "down");
    checkValue(doc->entry("issue_video_poor_quality"), JSON::ET_BOOLEAN,
               poll.issue_video_poor_quality ? "true" : "false");
    if (poll.missing_features.empty())
        CHECK(!doc->entry("missing_features"));
    else
        checkString(*doc, "missing_features", poll.missing_features);
    if (poll.additional_comment.empty())
        CHECK(!doc->entry("additional_comment"));
    else
        checkString(*doc, "additional_comment", poll.additional_comment);
}

// Needs at least four strings in part, since it indexes them unchecked.
void run(const std::vector<std::string>& part, const std::vector<std::string>& list, int32_t number) {
    rz::web::Configuration configuration;
    configuration.baseUrl = "https://h.test/";
    configuration.clientId = "0123456789abcdef";
    configuration.clientSecret = "feedface";
    rz::web::CurrentTime time;
    const V4Requests v4(configuration, time);
    const V3Requests v3(configuration);
    const std::string& a = part[0];
    const std::string& b = part[1];
    const std::string& url = part[2];
    const std::string& text = part[3];
    const std::string base = configuration.baseUrl;

    // Path segments.
    auto file = v4.getFile("AT", a);
    CHECK(file.has_value() == usable(a));
    if (file) checkSegment(file->url, base + "api/v4/storage/files/", a, "");
    auto wall = v4.getWallBySubscriptionId(a, text);
    CHECK(wall.has_value() == usable(a));
    if (wall) checkSegment(wall->url, base + "api/v4/subscriptions/", a, "/wall/");
    auto byUrl = v4.getSubscriptionByMeetingUrl(url);
    CHECK(byUrl.has_value() == usable(url));
    if (byUrl) CHECK(byUrl->url == base + "api/v4/meeting_url/" + rz::url_encode(url) + "/subscription");
    auto lookup = v3.lookupPhoneNumber(text, b, a, list);
    CHECK(lookup.has_value() == usable(a));
    if (lookup) {
        checkSegment(lookup->url, base + "api/v3/phonenumbers/", a, "/lookup");
        // If sig is missing, at() throws and the entry function's catch turns that into an abort.
        CHECK(lookup->params.at("sig").size() == 32);
    }
    rz::web::ContactPhoneNumber contact;
    contact.contact_id = a;
    contact.id_text = b;
    contact.id = number;
    auto phone = v4.updateContactPhoneNumber("AT", url, contact);
    // An empty id_text falls back to the decimal id, which is always usable, so then contact_id
    // alone decides.
    CHECK(phone.has_value() == (usable(a) && usable(b.empty() ? std::to_string(number) : b)));
    rz::web::PollParameters poll;
    poll.conference_id = a;
    poll.call_id = b;
    poll.thumb = number;
    poll.issue_video_poor_quality = number & 1;
    poll.missing_features = url;
    poll.additional_comment = text;
    for (auto built : {v4.createPoll(poll), v3.createPoll(poll)}) {
        CHECK(built.has_value() == (usable(a) && usable(b)));
        if (!built) continue;
        checkPoll(built->body, poll);
        // <conferences>/<a>/calls/<b>/user_polls, read from the end: the values may themselves be "calls".
        const std::string tail = "/user_polls";
        CHECK(built->url.size() > tail.size() &&
              built->url.compare(built->url.size() - tail.size(), tail.size(), tail) == 0);
        const std::string path = built->url.substr(0, built->url.size() - tail.size());
        // With b equal to "calls" the path ends in /calls/calls. Cutting at the last slash yields
        // b and leaves /calls as the fixed suffix after a, which a forward search could confuse.
        const size_t last = path.rfind('/');
        CHECK(last != std::string::npos);
        checkSegment(path, path.substr(0, last + 1), b, "");
        const std::string head = path.substr(0, last);
        const size_t conferences = head.find("/conferences/");
        CHECK(conferences != std::string::npos);
        // 13 is the length of "/conferences/". Slashes inside a must be escaped, so a cannot
        // supply this match itself.
        checkSegment(head, head.substr(0, conferences + 13), a, "/calls");
    }

    // Bodies.
    auto binding = v4.bindPhoneNumberForSubscription("AT", a, b, number, text);
    if (binding) {
        const auto doc = parse(binding->body);
        checkString(*doc, "guid", text);
        checkValue(doc->entry("maximum_ttl"), JSON::ET_NUMBER, std::to_string(number));
        // The two versions differ here: this one drops an empty npa, while the v3 body below
        // writes it as an empty string when there is no subscription id.
        if (b.empty())
            CHECK(!doc->entry("npa"));
        else
            checkString(*doc, "npa", b);
    }
    auto bindingV3 = v3.bindPhoneNumber(number, text, a, "AT");
    CHECK(bindingV3.has_value());
    {
        const auto doc = parse(bindingV3->body);
        checkString(*doc, "guid", text);
        checkValue(doc->entry("maximum_ttl"), JSON::ET_NUMBER, std::to_string(number));
        if (a.empty()) {
            checkString(*doc, "npa", "");
        } else {
            const JSON::Entry* id = doc->entry("subscription_id");
            CHECK(id);
            // The id may be written as a number or a string, but its text must be unchanged either
            // way.
            checkValue(id, id->type() == JSON::ET_NUMBER ? JSON::ET_NUMBER : JSON::ET_STRING, a);
        }
    }
    // Rounds down: five items give two, and a single item gives an empty half, which tests a
    // filled list beside an omitted one.
    std::vector<std::string> half(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2));
    auto avatars = v4.getSubscriptionsAvatar(list, half);
    CHECK(avatars.has_value());
    {
        const auto doc = parse(avatars->body);
        checkList(*doc, "meeting_urls", list);
        checkList(*doc, "subscription_ids", half);
    }
    auto blocked = v4.blockNumber("AT", a, text);
    // A size of one proves that no other field slipped into the body.
    CHECK(blocked && parse(blocked->body)->size() == 1);
    checkString(*parse(blocked->body), "phone_number", text);
    auto described = v4.updateFile("AT", "f", text);
    CHECK(described && parse(described->body)->size() == 1);
    checkString(*parse(described->body), "description", text);

    // Queries that the builders write themselves.
    auto upload = v4.uploadFile("AT", "dir/" + a, b, text, false);
    CHECK(upload.has_value());
    {
        const std::string prefix = base + "api/v4/storage/upload?resource_type=";
        CHECK(upload->url.compare(0, prefix.size(), prefix) == 0);
        // A raw & inside b would end the resource type too early, so the comparison below also
        // proves it was escaped.
        const size_t name = upload->url.find("&filename=", prefix.size());
        CHECK(name != std::string::npos);
        CHECK(decode(upload->url.substr(prefix.size(), name - prefix.size()), false) == b);
        const std::string expectedName = text.empty() ? a : text;
        // 10 is the length of "&filename=". With an empty text any name is accepted, but its
        // escapes must still decode.
        CHECK(decode(upload->url.substr(name + 10), true) == expectedName || text.empty());
    }
    auto avatarQuery = v3.getSubscriptionsAvatar(list);
    CHECK(avatarQuery.has_value());
    {
        const std::string prefix = base + "api/v3/subscriptions/avatars?";
        CHECK(avatarQuery->url.compare(0, prefix.size(), prefix) == 0);
        std::string query = avatarQuery->url.substr(prefix.size());
        std::vector<std::string> items;
        size_t pos = 0;
        // An empty list skips the cutting, leaving only the prefix checked. The <= makes a
        // trailing & produce an empty item, which then fails the name check.
        while (!list.empty() && pos <= query.size()) {
            size_t end = query.find('&', pos);
            if (end == std::string::npos) end = query.size();
            const std::string item = query.substr(pos, end - pos);
            CHECK(item.compare(0, 19, "subscription_ids[]=") == 0);
            items.push_back(decode(item.substr(19), false));
            pos = end + 1;
        }
        CHECK(items == list);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // Values are separated by NUL bytes, the list's items by 0x01; the first byte picks the number.
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::vector<std::string> parts;
        size_t pos = input.empty() ? 0 : 1;
        // For the bytes 2, a, NUL, b the parts are "a" and "b". The <= keeps an empty part after a
        // trailing NUL, and anything behind the fifth part is ignored.
        while (parts.size() < 5 && pos <= input.size()) {
            size_t end = input.find('\0', pos);
            if (end == std::string::npos) end = input.size();
            parts.push_back(input.substr(pos, end - pos));
            pos = end + 1;
        }
        // Fills absent parts with empty strings, so the fixed indexes here and in run stay in
        // range.
        parts.resize(5);
        std::vector<std::string> list;
        size_t item = 0;
        // An empty fifth part means no items, not one empty item; "a" followed by 0x01 gives "a"
        // and "".
        while (!parts[4].empty() && item <= parts[4].size() && list.size() < 64) {
            size_t end = parts[4].find('\x01', item);
            if (end == std::string::npos) end = parts[4].size();
            list.push_back(parts[4].substr(item, end - item));
            item = end + 1;
        }
        // The signed byte gives both signs, and the largest magnitude, 128 * 1000003 = 128000384,
        // fits in 32 bits. A first byte of 2 gives 2000006.
        const int32_t number = input.empty() ? 0 : static_cast<int8_t>(input[0]) * 1000003;
        run(parts, list, number);
    } catch (...) {
        std::abort();
    }
    return 0;
}
