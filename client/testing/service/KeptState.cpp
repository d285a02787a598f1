/*
 * Turns the service's state into JSON and back, so that a restarted service can go on with its
 * ports, tokens, chats, call history and meetings. save writes the output of text to state.json,
 * and load reads that file and hands it to parse, which builds a fresh KeptState. text and parse
 * mirror each other key by key, so a change to one needs the same change in the other. The small
 * readers treat a missing key as an empty value but throw StateFileError on a wrong type, so older
 * or shorter files load while damaged ones are refused.
 */
#include "cvn_local_service/KeptState.h"

#include "cvn_common/JSON/Document.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cvn::testing {

namespace {

namespace fs = std::filesystem;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A file larger than this is not one the service wrote (a thousand messages of each chat stay far below it).
constexpr std::streamoff kMaxFile = std::streamoff(512) << 20;

// Writes the high half of a byte first, so 0x4F becomes "4f". The loop variable is unsigned
// because a negative char would give a negative index after the shift.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// Reverses hex and accepts lower-case digits only, which is what hex writes. An odd length or
// another character throws, and an empty text gives empty bytes.
std::string unhex(const std::string& text) {
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw StateFileError("a message is not hex");
    };
    if (text.size() % 2 != 0) throw StateFileError("a message is not hex");
    std::string out;
    out.reserve(text.size() / 2);
    // The shift binds before the or: "4f" gives 4 << 4 | 15 = 79.
    for (size_t i = 0; i < text.size(); i += 2) out += char(nibble(text[i]) << 4 | nibble(text[i + 1]));
    return out;
}

// Passes the length along, so a zero byte inside the value does not cut it short; textOf reads it
// back by length as well.
void put(Writer& out, const char* key, const std::string& value) {
    out.Key(key);
    out.String(value.c_str(), rapidjson::SizeType(value.size()));
}

// Takes the narrower unsigned numbers too, by widening. Signed values must be brought to 0 or
// above before they get here, since -1 would turn into a huge number.
void put(Writer& out, const char* key, uint64_t value) {
    out.Key(key);
    out.Uint64(value);
}

// Named apart from put: an overload for bool would take pointers and other numbers too.
void putFlag(Writer& out, const char* key, bool value) {
    out.Key(key);
    out.Bool(value);
}

void putIds(Writer& out, const char* key, const std::vector<uint32_t>& ids) {
    out.Key(key);
    out.StartArray();
    for (const uint32_t id : ids) out.Uint(id);
    out.EndArray();
}

void putMap(Writer& out, const char* key, const std::map<std::string, std::string>& values) {
    out.Key(key);
    out.StartObject();
    for (const auto& [name, value] : values) put(out, name.c_str(), value);
    out.EndObject();
}

// Gives one shared null value for a missing key, so callers handle "missing" and "null" alike. It
// is static because a reference to it leaves the function. The object check also covers list
// entries: a number in a list of records throws here on the first lookup.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name) {
    static const rapidjson::Value none;
    if (!object.IsObject()) throw StateFileError(std::string("\"") + name + "\" is not in an object");
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? none : found->value;
}

std::string textOf(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value& value = member(object, name);
    if (value.IsNull()) return {};
    if (!value.IsString()) throw StateFileError(std::string("\"") + name + "\" is not a text");
    return std::string(value.GetString(), value.GetStringLength());
}

// Missing means 0. Negative numbers and fractions are not unsigned integers and throw, so the
// writing side has to clamp what could be negative.
uint64_t numberOf(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value& value = member(object, name);
    if (value.IsNull()) return 0;
    if (!value.IsUint64()) throw StateFileError(std::string("\"") + name + "\" is not a number");
    return value.GetUint64();
}

// Returns a view into the document, not a copy, so the document must outlive the loop over it. The
// empty list is static for the same reason.
const rapidjson::Value::ConstArray listOf(const rapidjson::Value& object, const char* name) {
    static const rapidjson::Value empty(rapidjson::kArrayType);
    const rapidjson::Value& value = member(object, name);
    if (value.IsNull()) return empty.GetArray();
    if (!value.IsArray()) throw StateFileError(std::string("\"") + name + "\" is not a list");
    return value.GetArray();
}

// If a name occurs twice, the later value wins.
std::map<std::string, std::string> mapOf(const rapidjson::Value& object, const char* name) {
    std::map<std::string, std::string> out;
    const rapidjson::Value& value = member(object, name);
    if (value.IsNull()) return out;
    if (!value.IsObject()) throw StateFileError(std::string("\"") + name + "\" is not an object");
    for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) {
        if (!m->value.IsString()) throw StateFileError(std::string("a value of \"") + name + "\" is not a text");
        out[m->name.GetString()] = m->value.GetString();
    }
    return out;
}

}  // namespace

fs::path KeptState::fileIn(const fs::path& folder) { return folder / "state.json"; }

// Builds the whole document in memory. Each object or array that is started must be ended in the
// right order, as the writer keeps track of nesting and places the commas by it.
std::string KeptState::text() const {
    rapidjson::StringBuffer buffer;
    Writer out(buffer);
    out.StartObject();
    out.Key("ports");
    out.StartObject();
    for (const auto& [name, port] : ports) put(out, name.c_str(), uint64_t(port));
    out.EndObject();
    // Left out altogether when there is no certificate: parse takes a missing key as none, but
    // would refuse an object with empty texts.
    if (chatCa) {
        out.Key("chat_ca");
        out.StartObject();
        put(out, "certificate", chatCa->certificatePem);
        put(out, "key", chatCa->privateKeyPem);
        out.EndObject();
    }
    out.Key("access_tokens");
    out.StartArray();
    for (const AccessToken& t : accessTokens) {
        out.StartObject();
        put(out, "token", t.token);
        put(out, "email", t.email);
        // A negative time is stored as 0, because numberOf would refuse a minus sign on the next
        // load.
        put(out, "expires", uint64_t(std::max<int64_t>(t.expires, 0)));
        out.EndObject();
    }
    out.EndArray();
    out.Key("refresh_tokens");
    out.StartArray();
    for (const RefreshToken& t : refreshTokens) {
        out.StartObject();
        put(out, "token", t.token);
        put(out, "email", t.email);
        out.EndObject();
    }
    out.EndArray();
    out.Key("accounts");
    out.StartArray();
    for (const Account& a : accounts) {
        out.StartObject();
        put(out, "email", a.email);
        put(out, "ws_token", a.wsToken);
        putMap(out, "policies", a.policies);
        putMap(out, "customizations", a.customizations);
        put(out, "resource_password", a.resourcePassword);
        put(out, "file_lobby", a.fileLobby);
        out.Key("resource_password_scope");
        out.StartArray();
        for (const std::string& scope : a.resourcePasswordScope) out.String(scope.c_str());
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    out.Key("chat");
    out.StartObject();
    put(out, "last_stamp", chat.lastStamp);
    put(out, "rooms_started", chat.roomsStarted);
    out.Key("rooms");
    out.StartArray();
    for (const auto& r : chat.rooms) {
        out.StartObject();
        put(out, "word0", r.word0);
        put(out, "word1", r.word1);
        put(out, "title", r.title);
        put(out, "uuid", r.uuid);
        put(out, "version", r.version);
        out.Key("members");
        out.StartArray();
        for (const uint64_t m : r.members) out.Uint64(m);
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    out.Key("recent");
    out.StartArray();
    for (const auto& c : chat.chatsOf) {
        out.StartObject();
        put(out, "user", c.uid);
        put(out, "word0", c.word0);
        put(out, "word1", c.word1);
        put(out, "stamp", c.stamp);
        out.EndObject();
    }
    out.EndArray();
    out.Key("read");
    out.StartArray();
    for (const auto& r : chat.readStatuses) {
        out.StartObject();
        put(out, "word0", r.word0);
        put(out, "word1", r.word1);
        put(out, "user", r.uid);
        put(out, "value", r.value);
        put(out, "ts", r.ts);
        out.EndObject();
    }
    out.EndArray();
    out.Key("messages");
    out.StartArray();
    for (const auto& m : chat.messages) {
        out.StartObject();
        put(out, "word0", m.word0);
        put(out, "word1", m.word1);
        put(out, "stamp", m.stamp);
        // Packets are raw bytes, which a JSON text cannot carry as they are. Hex doubles their
        // size, which counts towards kMaxFile when the file is loaded.
        put(out, "packet", hex(m.packet));
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    out.Key("calls");
    out.StartObject();
    put(out, "last_call_id", calls.lastCallId);
    put(out, "last_mtime", calls.lastMTime);
    out.Key("records");
    out.StartArray();
    // Flattens the map into one list and repeats the number in every record. parse groups the
    // records by that number again and keeps their order; a number without records leaves no
    // trace.
    for (const auto& [number, records] : calls.records)
        for (const auto& r : records) {
            out.StartObject();
            put(out, "number", number);
            put(out, "id", r.id);
            put(out, "mtime", r.mtime);
            putFlag(out, "new", r.isNew);
            put(out, "local", r.local);
            put(out, "remote", r.remote);
            put(out, "dir", r.dir);
            // Negative status and durations are stored as 0, since the cast to uint64_t would turn
            // -1 into a number that parse refuses as out of range.
            put(out, "status", uint64_t(std::max(r.status, 0)));
            put(out, "destination", r.destination);
            put(out, "start_time", uint64_t(r.startTime));
            put(out, "answer_ms", uint64_t(std::max(r.answerMS, 0)));
            put(out, "stop_ms", uint64_t(std::max(r.stopMS, 0)));
            out.EndObject();
        }
    out.EndArray();
    out.EndObject();
    out.Key("meetings");
    out.StartArray();
    for (const auto& [address, m] : meetings) {
        out.StartObject();
        put(out, "address", address);
        put(out, "next_connection_id", m.nextConnectionId);
        put(out, "lobby_mode", m.lobbyMode);
        putFlag(out, "recording", m.recording);
        putFlag(out, "locked", m.locked);
        putMap(out, "attributes", m.attributes);
        // The chat's number lives in a map of its own but is stored inside the meeting with the
        // same address. An entry for an address that has no meeting is therefore not written, and
        // 0 counts as having no chat.
        if (const auto chat = meetingChats.find(address); chat != meetingChats.end() && chat->second != 0)
            put(out, "chat", chat->second);
        putFlag(out, "qa_mode", m.qaMode);
        putIds(out, "qa_queue", m.qaQueue);
        putIds(out, "qa_talkers", m.qaTalkers);
        put(out, "rooms", m.rooms);
        put(out, "screen_port", uint64_t(m.screenSharingPort));
        out.Key("rollovers");
        out.StartArray();
        // Both lists go into one array, voice first and then video. The "bridge" text tells parse
        // which list an entry belongs to.
        for (const bool video : {false, true})
            for (const auto& r : video ? m.videoRollovers : m.voiceRollovers) {
                out.StartObject();
                put(out, "bridge", std::string(video ? "video" : "voice"));
                put(out, "session", r.sessionId);
                putFlag(out, "outbound", r.outbound);
                put(out, "ssrc", r.ssrc);
                put(out, "count", r.count);
                out.EndObject();
            }
        out.EndArray();
        out.Key("video_slots");
        out.StartArray();
        for (const auto& n : m.videoSlots) {
            out.StartObject();
            put(out, "receiver", n.receiver);
            put(out, "slot", uint64_t(n.slot));
            put(out, "presenter", n.presenter);
            put(out, "image_code", uint64_t(n.imageCode));
            put(out, "offset", uint64_t(n.offset));
            put(out, "last", uint64_t(n.last));
            out.EndObject();
        }
        out.EndArray();
        out.Key("calls");
        out.StartArray();
        for (const auto& c : m.calls) {
            out.StartObject();
            put(out, "gateway", c.gateway);
            put(out, "id", c.id);
            put(out, "name", c.name);
            put(out, "email", c.email);
            put(out, "guid", c.guid);
            put(out, "phone", c.phone);
            putFlag(out, "moderator", c.moderator);
            putFlag(out, "in_lobby", c.inLobby);
            putFlag(out, "voice", c.voice);
            put(out, "video", c.video);
            // A negative room stands for none and is left out, while room 0 is a real value and is
            // written. parse leaves the default in place when the key is missing.
            if (c.room >= 0) put(out, "room", uint64_t(c.room));
            put(out, "screen", c.screen);
            put(out, "key", c.session.key);
            put(out, "last_in_id", c.session.lastInId);
            put(out, "last_out_id", c.session.lastOutId);
            out.Key("media");
            out.StartArray();
            // The order of the entries is kept, as parse appends them one by one. The keys are raw
            // bytes, hence the hex.
            for (const auto& keys : c.session.media) {
                out.StartObject();
                put(out, "voice", hex(keys.voice));
                put(out, "video", hex(keys.video));
                put(out, "bridge", hex(keys.bridge));
                out.EndObject();
            }
            out.EndArray();
            out.EndObject();
        }
        out.EndArray();
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Checks types and ranges while it fills a new state, so an error part-way throws and the caller
// gets no half-read state. Keys it does not know are ignored, and a later save of this state drops
// them.
KeptState KeptState::parse(const std::string& text) {
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(text, document);
    if (!parsed)
        throw StateFileError("it is not JSON: " + parsed.message() + " at offset " + std::to_string(parsed.offset()));
    if (!document.IsObject()) throw StateFileError("it is not an object");
    KeptState state;
    const rapidjson::Value& ports = member(document, "ports");
    if (!ports.IsNull() && !ports.IsObject()) throw StateFileError("\"ports\" is not an object");
    if (ports.IsObject())
        for (auto p = ports.MemberBegin(); p != ports.MemberEnd(); ++p) {
            // The range is checked before the cast, which would turn 65536 into port 0.
            if (!p->value.IsUint() || p->value.GetUint() > 65535) throw StateFileError("a port is not a port");
            state.ports[p->name.GetString()] = uint16_t(p->value.GetUint());
        }
    const rapidjson::Value& ca = member(document, "chat_ca");
    if (!ca.IsNull()) {
        state.chatCa = TestCertificate{textOf(ca, "certificate"), textOf(ca, "key")};
        // textOf gives an empty text for a missing key, so this one test catches both a missing
        // and an empty half of the pair.
        if (state.chatCa->certificatePem.empty() || state.chatCa->privateKeyPem.empty())
            throw StateFileError("the chat CA lacks its certificate or key");
    }
    for (const auto& t : listOf(document, "access_tokens"))
        state.accessTokens.push_back({textOf(t, "token"), textOf(t, "email"), int64_t(numberOf(t, "expires"))});
    for (const auto& t : listOf(document, "refresh_tokens"))
        state.refreshTokens.push_back({textOf(t, "token"), textOf(t, "email")});
    for (const auto& a : listOf(document, "accounts")) {
        Account account;
        account.email = textOf(a, "email");
        account.wsToken = textOf(a, "ws_token");
        account.policies = mapOf(a, "policies");
        account.customizations = mapOf(a, "customizations");
        account.resourcePassword = textOf(a, "resource_password");
        account.fileLobby = textOf(a, "file_lobby");
        for (const auto& scope : listOf(a, "resource_password_scope")) {
            if (!scope.IsString()) throw StateFileError("a security code's scope is not a text");
            account.resourcePasswordScope.push_back(scope.GetString());
        }
        state.accounts.push_back(std::move(account));
    }
    const rapidjson::Value& chat = member(document, "chat");
    // Without a "chat" object the chat state stays as constructed. The test has to come first,
    // because looking up a key in a null value would throw.
    if (!chat.IsNull()) {
        state.chat.lastStamp = numberOf(chat, "last_stamp");
        state.chat.roomsStarted = numberOf(chat, "rooms_started");
        for (const auto& r : listOf(chat, "rooms")) {
            // The values are matched to fields by position, so their order must follow the struct.
            // The empty braces hold the place of the member list, which is filled just below.
            FakeChatServer::Kept::KeptRoom room{
                numberOf(r, "word0"),  numberOf(r, "word1"), textOf(r, "title"), textOf(r, "uuid"), {},
                numberOf(r, "version")};
            for (const auto& m : listOf(r, "members")) {
                if (!m.IsUint64()) throw StateFileError("a room's member is not a number");
                room.members.push_back(m.GetUint64());
            }
            state.chat.rooms.push_back(std::move(room));
        }
        for (const auto& c : listOf(chat, "recent"))
            state.chat.chatsOf.push_back(
                {numberOf(c, "user"), numberOf(c, "word0"), numberOf(c, "word1"), numberOf(c, "stamp")});
        for (const auto& r : listOf(chat, "read"))
            state.chat.readStatuses.push_back({numberOf(r, "word0"), numberOf(r, "word1"), numberOf(r, "user"),
                                               numberOf(r, "value"), numberOf(r, "ts")});
        for (const auto& m : listOf(chat, "messages"))
            state.chat.messages.push_back(
                {numberOf(m, "word0"), numberOf(m, "word1"), numberOf(m, "stamp"), unhex(textOf(m, "packet"))});
    }
    const rapidjson::Value& calls = member(document, "calls");
    if (!calls.IsNull()) {
        state.calls.lastCallId = numberOf(calls, "last_call_id");
        state.calls.lastMTime = numberOf(calls, "last_mtime");
        // Within the sizes the service writes: a larger number is not one of its own.
        auto bounded = [](uint64_t value, uint64_t most, const char* what) {
            // Runs before the narrowing casts that use its result. A start_time of 4294967296, for
            // example, is refused here instead of wrapping to 0.
            if (value > most) throw StateFileError(std::string("a call's \"") + what + "\" is out of range");
            return value;
        };
        for (const auto& r : listOf(calls, "records")) {
            const rapidjson::Value& isNew = member(r, "new");
            if (!isNew.IsNull() && !isNew.IsBool()) throw StateFileError("a call's \"new\" is not true or false");
            FakeSoftphoneService::HistoryRecord record;
            record.id = numberOf(r, "id");
            record.mtime = numberOf(r, "mtime");
            // A missing "new" reads as false; values other than true, false and null were refused
            // above.
            record.isNew = isNew.IsBool() && isNew.GetBool();
            record.local = textOf(r, "local");
            record.remote = textOf(r, "remote");
            record.dir = textOf(r, "dir");
            // Accepts 0, 1 and 2; a 3 ends the load.
            record.status = int(bounded(numberOf(r, "status"), 2, "status"));
            record.destination = textOf(r, "destination");
            record.startTime = uint32_t(bounded(numberOf(r, "start_time"), UINT32_MAX, "start_time"));
            record.answerMS = int32_t(bounded(numberOf(r, "answer_ms"), INT32_MAX, "answer_ms"));
            record.stopMS = int32_t(bounded(numberOf(r, "stop_ms"), INT32_MAX, "stop_ms"));
            // The first record of a number creates its list, and later ones are appended in file
            // order.
            state.calls.records[textOf(r, "number")].push_back(std::move(record));
        }
    }
    for (const auto& m : listOf(document, "meetings")) {
        FakeConferenceServer::Kept meeting;
        // Reads a true or false value, with a missing one as false. A number such as 1 is refused,
        // not taken as true.
        auto flag = [](const rapidjson::Value& object, const char* name) {
            const rapidjson::Value& value = member(object, name);
            if (!value.IsNull() && !value.IsBool())
                throw StateFileError(std::string("a meeting's \"") + name + "\" is not true or false");
            return value.IsBool() && value.GetBool();
        };
        // Reads through the 64-bit reader and checks the range before narrowing, so a value too
        // large is reported and not cut down to its low 32 bits.
        auto u32 = [](const rapidjson::Value& object, const char* name) {
            const uint64_t value = numberOf(object, name);
            if (value > UINT32_MAX) throw StateFileError(std::string("a meeting's \"") + name + "\" is out of range");
            return uint32_t(value);
        };
        auto key = [](const rapidjson::Value& object, const char* name) {
            std::string bytes = unhex(textOf(object, name));
            // A key is either absent, and then empty, or exactly 30 bytes, which is 60 hex digits
            // in the file.
            if (!bytes.empty() && bytes.size() != 30) throw StateFileError("a meeting's media key is not 30 bytes");
            return bytes;
        };
        meeting.nextConnectionId = u32(m, "next_connection_id");
        meeting.lobbyMode = textOf(m, "lobby_mode");
        meeting.recording = flag(m, "recording");
        meeting.locked = flag(m, "locked");
        meeting.attributes = mapOf(m, "attributes");
        meeting.qaMode = flag(m, "qa_mode");
        auto ids = [](const rapidjson::Value& object, const char* name) {
            std::vector<uint32_t> out;
            for (const auto& id : listOf(object, name)) {
                // Unlike a missing key, a bad entry in the list is not skipped: one wrong id
                // refuses the file.
                if (!id.IsUint()) throw StateFileError(std::string("a meeting's \"") + name + "\" holds a non-id");
                out.push_back(id.GetUint());
            }
            return out;
        };
        meeting.qaQueue = ids(m, "qa_queue");
        meeting.qaTalkers = ids(m, "qa_talkers");
        meeting.rooms = textOf(m, "rooms");
        const uint64_t screenPort = numberOf(m, "screen_port");
        if (screenPort > 65535) throw StateFileError("a meeting's \"screen_port\" is not a port");
        meeting.screenSharingPort = uint16_t(screenPort);
        for (const auto& r : listOf(m, "rollovers")) {
            const std::string bridge = textOf(r, "bridge");
            // Checked before the choice below, which would otherwise put any unknown bridge among
            // the voice entries.
            if (bridge != "voice" && bridge != "video") throw StateFileError("a rollover's \"bridge\" is neither");
            (bridge == "video" ? meeting.videoRollovers : meeting.voiceRollovers)
                .push_back({u32(r, "session"), flag(r, "outbound"), u32(r, "ssrc"), u32(r, "count")});
        }
        for (const auto& n : listOf(m, "video_slots")) {
            // Narrows in two steps: u32 refuses what does not fit 32 bits, and the second test
            // refuses what does not fit 16, so 65536 throws instead of becoming 0.
            const auto u16 = [&](const char* name) {
                const uint32_t value = u32(n, name);
                if (value > 65535) throw StateFileError(std::string("a video slot's \"") + name + "\" is out of range");
                return uint16_t(value);
            };
            meeting.videoSlots.push_back({u32(n, "receiver"), u32(n, "slot"), u32(n, "presenter"), u32(n, "image_code"),
                                          u16("offset"), u16("last")});
        }
        for (const auto& c : listOf(m, "calls")) {
            FakeConferenceServer::KeptCall call;
            call.gateway = u32(c, "gateway");
            call.id = u32(c, "id");
            call.name = textOf(c, "name");
            call.email = textOf(c, "email");
            call.guid = textOf(c, "guid");
            call.phone = textOf(c, "phone");
            call.moderator = flag(c, "moderator");
            call.inLobby = flag(c, "in_lobby");
            call.voice = flag(c, "voice");
            call.video = textOf(c, "video");
            call.screen = textOf(c, "screen");
            // None when not in a breakout room.
            if (!member(c, "room").IsNull()) {
                const uint64_t room = numberOf(c, "room");
                // The largest value an int can hold here is the limit, so the cast cannot produce
                // a negative room, which text would take for none.
                if (room > INT32_MAX) throw StateFileError("a call's \"room\" is out of range");
                call.room = int(room);
            }
            call.session.key = u32(c, "key");
            call.session.lastInId = u32(c, "last_in_id");
            call.session.lastOutId = u32(c, "last_out_id");
            for (const auto& k : listOf(c, "media"))
                call.session.media.push_back({key(k, "voice"), key(k, "video"), key(k, "bridge")});
            meeting.calls.push_back(std::move(call));
        }
        const std::string address = textOf(m, "address");
        // Undoes the nesting that text applies, putting the chat's number back into its own map.
        // It is stored only when it is not 0.
        if (const uint64_t chat = numberOf(m, "chat"); chat != 0) state.meetingChats[address] = chat;
        // Stored last, as the move empties the local meeting. If an address occurs twice, the
        // later meeting replaces the earlier one.
        state.meetings[address] = std::move(meeting);
    }
    return state;
}

// Tells two cases apart: no file gives nullopt, which is the normal first start, while a file that
// cannot be read or parsed throws.
std::optional<KeptState> KeptState::load(const fs::path& folder) {
    const fs::path file = fileIn(folder);
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    // Opened at its end, so tellg gives the size; seekg then goes back to the start for reading.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw StateFileError("it cannot be read");
    const std::streamoff size = in.tellg();
    // Tested before the string is allocated, so an oversized file does not claim memory. A failed
    // tellg returns -1 and is caught here too.
    if (size < 0 || size > kMaxFile) throw StateFileError("it is larger than the service writes");
    in.seekg(0);
    std::string content(size_t(size), '\0');
    // Asks for exactly size bytes. If the file has become shorter since it was measured, the read
    // fails and nothing is parsed.
    if (!in.read(content.data(), size)) throw StateFileError("it cannot be read");
    return parse(content);
}

void KeptState::save(const fs::path& folder) const {
    const fs::path file = fileIn(folder);
    // Written beside the file and renamed over it: a crash leaves the old file or the new one.
    const fs::path temporary = file.string() + ".new";
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link, so the write cannot
    // land in a file elsewhere. O_TRUNC clears what an interrupted save may have left.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    const std::string bytes = text();
    // The mode given to open applies only to a newly created file and is narrowed by the umask. A
    // leftover temporary file would keep its old mode, so it is set again before the tokens and
    // keys are written.
    bool written = ::fchmod(fd, 0600) == 0;
    // One write may take only part of the data. If 4 of 10 bytes go out, at becomes 4 and the next
    // call offers the other 6. A result of 0 or less ends the loop as a failure.
    for (size_t at = 0; written && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        written = n > 0;
        if (written) at += size_t(n);
    }
    // The flush has to succeed before the rename, or the new name could outlive a crash that its
    // content did not.
    written = written && ::fsync(fd) == 0;
    ::close(fd);
    // The rename is tried only after a full write. On failure the previous state.json stays as it
    // was, and the exception tells the caller that this state was not kept.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

}  // namespace cvn::testing
