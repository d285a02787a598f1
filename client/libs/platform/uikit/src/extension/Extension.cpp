// The web-process side of the script bridge: gives each page of the app scheme the native global assets (ScriptOM)
// and makes every native call a blocking request to the UI process's main thread.
#include "FrameSlot.h"
#include "Processors.h"
#include "cvn_platform_uikit/Wire.h"

#include <JavaScriptCore/JSBase.h>
#include <gio/gio.h>
#include <libyuv/convert_from_argb.h>
#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::uikit::wire::AssetInfo;
using cvn::uikit::wire::Reader;
using cvn::uikit::wire::Writer;

struct Bridge {
    std::string socketPath;
    int timeoutMs = 10000;
    int fd = -1;
};
Bridge g_bridge;

void closeSocket() {
    if (g_bridge.fd >= 0) close(g_bridge.fd);
    g_bridge.fd = -1;
}

bool connectSocket() {
    if (g_bridge.fd >= 0) return true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, g_bridge.socketPath.c_str(), sizeof(addr.sun_path) - 1);
    // The reply's time-out rides on the socket: a wait is then one receive, not a poll and a receive. None: wait.
    timeval limit{};
    limit.tv_sec = g_bridge.timeoutMs / 1000;
    limit.tv_usec = (g_bridge.timeoutMs % 1000) * 1000;
    if ((g_bridge.timeoutMs > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    g_bridge.fd = fd;
    return true;
}

bool writeAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(g_bridge.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A descriptor that came with a reply, or -1.
int g_receivedFd = -1;

void takeDescriptors(msghdr& msg) {
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
            if (g_receivedFd < 0) {
                g_receivedFd = fd;
            } else {
                close(fd);
            }
        }
    }
}

// Most replies come sooner than a sleeping thread is woken on many machines, and the page waits for them either way:
// the wait for a reply first looks for it this long without sleeping. Not on one processor, where looking would
// only keep the answering process from running.
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(50);

const bool g_lookBeforeSleeping = cvn::uikit::severalProcessors();

// Receives up to size bytes, at least one; false on a time-out, an error or the end of the stream. With look, it
// looks for them a short while before it sleeps.
bool receive(uint8_t* out, size_t size, size_t* got, bool look) {
    look = look && g_lookBeforeSleeping;
    const auto until =
        look ? std::chrono::steady_clock::now() + kLookBeforeSleeping : std::chrono::steady_clock::time_point();
    for (;;) {
        iovec iov{out, size};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(g_bridge.fd, &msg, MSG_CMSG_CLOEXEC | (look ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && look && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            look = std::chrono::steady_clock::now() < until;
            continue;
        }
        if (n <= 0) return false;
        takeDescriptors(msg);
        *got = size_t(n);
        return true;
    }
}

// Sends one request and waits for its reply. After a failure or a time-out the socket is dropped, so that a late
// reply is never taken for the answer to the next request.
bool roundTrip(const Writer& request, std::vector<uint8_t>* reply) {
    if (!connectSocket()) return false;
    if (!writeAll(request.frame())) {
        closeSocket();
        return false;
    }
    // Most replies come whole in the first receive. Nothing but the one reply is ever owed, so a byte beyond it is
    // a broken stream.
    constexpr size_t kFirst = 4096;
    reply->resize(kFirst);
    size_t have = 0, got = 0;
    while (have < 4) {
        if (!receive(reply->data() + have, kFirst - have, &got, have == 0)) {
            closeSocket();
            return false;
        }
        have += got;
    }
    const uint8_t* len = reply->data();
    const uint32_t n = uint32_t(len[0]) | (uint32_t(len[1]) << 8) | (uint32_t(len[2]) << 16) | (uint32_t(len[3]) << 24);
    if (n > cvn::uikit::wire::kMaxFrame || have > size_t(n) + 4) {
        closeSocket();
        return false;
    }
    reply->resize(size_t(n) + 4);
    while (have < reply->size()) {
        if (!receive(reply->data() + have, reply->size() - have, &got, false)) {
            closeSocket();
            return false;
        }
        have += got;
    }
    reply->erase(reply->begin(), reply->begin() + 4);
    return true;
}

void sendOneWay(const Writer& message) {
    if (!connectSocket() || !writeAll(message.frame())) closeSocket();
}

// A native object the page was given: its wrapper while scripts can reach it, and how many times the UI process
// handed the page its handle since the page last let it go. Once the wrapper is collected the page lets the
// handle go with that count; the UI process drops the object when every hand-over it made has been let go, so a
// handle it hands over meanwhile stays good.
struct Held {
    JSCWeakValue* wrapper = nullptr;
    uint64_t given = 0;
};

// Per JS context: the wrapper of each handle, so that a script sees the same object for the same native asset.
struct ContextData {
    uint64_t pageId = 0;
    std::map<uint64_t, Held> held;
    // The script function that makes a wrapper (kWrapperMaker).
    JSCValue* maker = nullptr;
    // The context as the collector's interface names it, and the wrappers made since the last collection asked.
    JSContextRef collector = nullptr;
    unsigned madeSinceCollection = 0;
    ~ContextData() {
        for (auto& [_, h] : held) dropWrapper(h);
        if (maker) g_object_unref(maker);
    }
    static void dropWrapper(Held& h) {
        if (!h.wrapper) return;
        g_signal_handlers_disconnect_matched(h.wrapper, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onWrapperCleared), nullptr);
        g_object_unref(h.wrapper);
        h.wrapper = nullptr;
    }
    static void onWrapperCleared(JSCWeakValue* wrapper, gpointer data);
};

// By page: replaced when the page's document is, which drops the wrappers of the old one.
std::map<uint64_t, std::unique_ptr<ContextData>> g_pages;

ContextData* contextData(uint64_t pageId) {
    auto it = g_pages.find(pageId);
    return it == g_pages.end() ? nullptr : it->second.get();
}

struct MemberRef {
    uint64_t pageId;
    uint64_t handle;
    std::string name;
};

void deleteRef(gpointer p) { std::unique_ptr<MemberRef>(static_cast<MemberRef*>(p)); }

void writeJs(Writer& w, JSCValue* v, int depth);

// A failed call reaches the calling script as a TypeError carrying the message, as the kit raises it: a real one,
// made by the page's own constructor, so that instanceof holds.
JSCValue* throwError(JSCContext* ctx, const std::string& message) {
    JSCValue* thrower = jsc_context_evaluate(ctx, "(function (m) { throw new TypeError(m); })", -1);
    if (thrower && jsc_value_is_function(thrower)) {
        JSCValue* ignored = jsc_value_function_call(thrower, G_TYPE_STRING, message.c_str(), G_TYPE_NONE);
        if (ignored) g_object_unref(ignored);
    }
    if (thrower) g_object_unref(thrower);
    if (!jsc_context_get_exception(ctx)) jsc_context_throw_with_name(ctx, "TypeError", message.c_str());
    return jsc_value_new_undefined(ctx);
}

JSCValue* readJs(JSCContext* ctx, uint64_t pageId, Reader& r, int depth, std::string* error);

JSCValue* wrapperFor(JSCContext* ctx, uint64_t pageId, const AssetInfo& info);

JSCValue* request(JSCContext* ctx, uint64_t pageId, const Writer& w) {
    std::vector<uint8_t> reply;
    if (!roundTrip(w, &reply)) return throwError(ctx, "native call failed: no answer from the application");
    Reader r(reply.data(), reply.size());
    std::string error;
    JSCValue* v = readJs(ctx, pageId, r, 0, &error);
    if (!v) return throwError(ctx, error.empty() ? "native call failed: bad answer" : error);
    return v;
}

// The handle a wrapper carries, or 0.
uint64_t handleOf(JSCValue* wrapper) {
    if (!jsc_value_is_object(wrapper)) return 0;
    JSCValue* h = jsc_value_object_get_property(wrapper, "__uikitHandle");
    const double number = jsc_value_is_number(h) ? jsc_value_to_double(h) : 0;
    g_object_unref(h);
    return number >= 1 && number <= 9007199254740992.0 ? uint64_t(number) : 0;
}

JSCValue* argument(GPtrArray* args, guint i) {
    return args && i < args->len ? static_cast<JSCValue*>(g_ptr_array_index(args, i)) : nullptr;
}

// A wrapper's member reached from script: (wrapper, name[, arguments array or value]). The request names the
// wrapper's handle and member.
JSCValue* memberRequest(GPtrArray* args, gpointer data, uint8_t op) {
    const uint64_t pageId = *static_cast<uint64_t*>(data);
    JSCContext* ctx = jsc_context_get_current();
    JSCValue* wrapper = argument(args, 0);
    JSCValue* name = argument(args, 1);
    if (!wrapper || !name || !jsc_value_is_string(name)) return throwError(ctx, "native call failed: bad member");
    char* text = jsc_value_to_string(name);
    Writer w;
    w.u8(op);
    w.u64(pageId);
    w.u64(handleOf(wrapper));
    w.str(text);
    g_free(text);
    if (op == cvn::uikit::wire::kCall) {
        JSCValue* list = argument(args, 2);
        JSCValue* length = list && jsc_value_is_array(list) ? jsc_value_object_get_property(list, "length") : nullptr;
        const uint32_t n = length ? uint32_t(jsc_value_to_int32(length)) : 0;
        if (length) g_object_unref(length);
        w.u8(cvn::uikit::wire::kArray);
        w.u32(n);
        for (uint32_t i = 0; i < n; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(list, i);
            writeJs(w, item, 0);
            g_object_unref(item);
        }
    } else if (op == cvn::uikit::wire::kSet) {
        JSCValue* value = argument(args, 2);
        if (value) {
            writeJs(w, value, 0);
        } else {
            w.u8(cvn::uikit::wire::kUndefined);
        }
    }
    JSCValue* answer = request(ctx, pageId, w);
    if (op != cvn::uikit::wire::kSet) return answer;
    g_object_unref(answer);
    return jsc_value_new_undefined(ctx);
}

JSCValue* onMemberCall(GPtrArray* args, gpointer data) { return memberRequest(args, data, cvn::uikit::wire::kCall); }
JSCValue* onMemberGet(GPtrArray* args, gpointer data) { return memberRequest(args, data, cvn::uikit::wire::kGet); }
JSCValue* onMemberSet(GPtrArray* args, gpointer data) { return memberRequest(args, data, cvn::uikit::wire::kSet); }

// Wrappers are made by script, so that everything one holds (the object, its methods' closures, its accessors)
// lies in the page's heap where the collector counts it: native functions per wrapper would hold memory the
// collector never sees, and wrappers made again and again would wait long for a full collection. A method calls
// through its object, which it keeps alive while a script keeps the method apart from it (a handler).
constexpr const char* kWrapperMaker = R"js((function (call, get, set) {
  return function (handle, methods, properties, writable) {
    const o = {};
    for (const m of methods) o[m] = function (...args) { return call(o, m, args); };
    properties.forEach((p, i) => {
      const d = { enumerable: true, get() { return get(o, p); } };
      if (writable[i] === "1") d.set = function (v) { set(o, p, v); };
      Object.defineProperty(o, p, d);
    });
    Object.defineProperty(o, "__uikitHandle", { value: handle, configurable: true });
    return o;
  };
}))js";

void deletePageId(gpointer p);

// The context's wrapper maker, its members reaching the page's native objects.
JSCValue* newWrapperMaker(JSCContext* ctx, uint64_t pageId) {
    JSCValue* outer = jsc_context_evaluate(ctx, kWrapperMaker, -1);
    if (!outer || !jsc_value_is_function(outer)) {
        if (outer) g_object_unref(outer);
        return nullptr;
    }
    JSCValue* members[3];
    const GCallback callbacks[3] = {G_CALLBACK(onMemberCall), G_CALLBACK(onMemberGet), G_CALLBACK(onMemberSet)};
    for (int i = 0; i < 3; ++i)
        members[i] = jsc_value_new_function_variadic(ctx, nullptr, callbacks[i], new uint64_t(pageId), deletePageId,
                                                     JSC_TYPE_VALUE);
    JSCValue* maker = jsc_value_function_call(outer, JSC_TYPE_VALUE, members[0], JSC_TYPE_VALUE, members[1],
                                              JSC_TYPE_VALUE, members[2], G_TYPE_NONE);
    for (JSCValue* m : members) g_object_unref(m);
    g_object_unref(outer);
    if (maker && !jsc_value_is_function(maker)) {
        g_object_unref(maker);
        maker = nullptr;
    }
    return maker;
}

JSCValue* onGlobal(gpointer data) {
    auto* ref = static_cast<MemberRef*>(data);
    JSCContext* ctx = jsc_context_get_current();
    Writer w;
    w.u8(cvn::uikit::wire::kGlobal);
    w.u64(ref->pageId);
    w.str(ref->name);
    return request(ctx, ref->pageId, w);
}

// The page no longer holds the handle: the UI process may drop the object once it has no hand-over in flight.
void letGo(uint64_t pageId, uint64_t handle, uint64_t given) {
    if (given == 0) return;
    Writer w;
    w.u8(cvn::uikit::wire::kLetGo);
    w.u64(pageId);
    w.u64(handle);
    w.u64(given);
    sendOneWay(w);
}

struct ClearedRef {
    uint64_t pageId;
    uint64_t handle;
};

void deleteClearedRef(gpointer p, GClosure*) { std::unique_ptr<ClearedRef>(static_cast<ClearedRef*>(p)); }

// Runs when the collector has taken the wrapper: no script holds the object any more.
void ContextData::onWrapperCleared(JSCWeakValue* wrapper, gpointer data) {
    const auto* ref = static_cast<const ClearedRef*>(data);
    ContextData* cd = contextData(ref->pageId);
    if (!cd) return;
    auto it = cd->held.find(ref->handle);
    if (it == cd->held.end() || it->second.wrapper != wrapper) return;
    const uint64_t given = it->second.given;
    const uint64_t handle = ref->handle;
    const uint64_t pageId = cd->pageId;
    dropWrapper(it->second);  // frees ref
    cd->held.erase(it);
    letGo(pageId, handle, given);
}

// The page is handed the handle once more (an answer or an event named it): the handle's wrapper while a script
// can still reach it (a new reference), else null. A wrapper already collected whose clearing has not run yet
// lets its own hand-overs go first; this one starts the next count.
JSCValue* handOver(ContextData* cd, uint64_t handle) {
    Held& h = cd->held[handle];
    JSCValue* live = h.wrapper ? jsc_weak_value_get_value(h.wrapper) : nullptr;
    if (h.wrapper && !live) {
        const uint64_t given = h.given;
        ContextData::dropWrapper(h);
        h.given = 0;
        letGo(cd->pageId, handle, given);
    }
    ++h.given;
    return live;
}

// A page that is handed new objects over and over (a layout's at each refresh) keeps their wrappers past a young
// collection, and a page busy painting a large share may run no full collection for many minutes: every so many
// wrappers a collection is run. The engine's synchronous collection is used when it has one, else the public
// request, which only hastens the next.
constexpr unsigned kWrappersPerCollection = 256;

void collect(JSContextRef context) {
    using Collect = void (*)(JSContextRef);
    static const auto synchronous =
        reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    (synchronous ? synchronous : JSGarbageCollect)(context);
}

// A native object as scripts see it: one function per method, one accessor per property; its handle rides along
// A native object as scripts see it: one function per method, one accessor per property; its handle rides along
// under a non-enumerable name so that it can be passed back as an argument.
JSCValue* wrapperFor(JSCContext* ctx, uint64_t pageId, const AssetInfo& info) {
    ContextData* cd = contextData(pageId);
    if (!cd || !cd->maker) return jsc_value_new_null(ctx);
    if (JSCValue* live = handOver(cd, info.handle)) return live;
    std::vector<const char*> methods, properties;
    std::string writable;
    for (const auto& m : info.methods) methods.push_back(m.c_str());
    for (const auto& [name, w] : info.properties) {
        properties.push_back(name.c_str());
        writable += w ? '1' : '0';
    }
    methods.push_back(nullptr);
    properties.push_back(nullptr);
    JSCValue* methodList = jsc_value_new_array_from_strv(ctx, const_cast<char**>(methods.data()));
    JSCValue* propertyList = jsc_value_new_array_from_strv(ctx, const_cast<char**>(properties.data()));
    JSCValue* obj = jsc_value_function_call(cd->maker, G_TYPE_DOUBLE, double(info.handle), JSC_TYPE_VALUE, methodList,
                                            JSC_TYPE_VALUE, propertyList, G_TYPE_STRING, writable.c_str(), G_TYPE_NONE);
    g_object_unref(methodList);
    g_object_unref(propertyList);
    if (!obj || !jsc_value_is_object(obj)) {
        if (obj) g_object_unref(obj);
        return jsc_value_new_null(ctx);
    }
    if (++cd->madeSinceCollection >= kWrappersPerCollection && cd->collector) {
        cd->madeSinceCollection = 0;
        collect(cd->collector);
    }
    Held& held = cd->held[info.handle];
    held.wrapper = jsc_weak_value_new(obj);
    g_signal_connect_data(held.wrapper, "cleared", G_CALLBACK(ContextData::onWrapperCleared),
                          std::make_unique<ClearedRef>(ClearedRef{pageId, info.handle}).release(), deleteClearedRef,
                          GConnectFlags(0));
    return obj;
}

// A native date as the page's own Date, so that its methods and instanceof hold.
JSCValue* newDate(JSCContext* ctx, int64_t ticks) {
    JSCValue* ctor = jsc_context_get_value(ctx, "Date");
    JSCValue* date = nullptr;
    if (ctor && jsc_value_is_constructor(ctor)) {
        date = jsc_value_constructor_call(ctor, G_TYPE_DOUBLE, double(cvn::uikit::wire::dateMilliseconds(ticks)),
                                          G_TYPE_NONE);
    }
    if (ctor) g_object_unref(ctor);
    return date;
}

void jsonString(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Where a date stands inside a value made from JSON: the keys and indices down to it, and its ticks.
struct DateAt {
    std::vector<std::string> path;  // a key, or an index of an array in decimal digits
    int64_t ticks;
};

// A value of plain data only (null, booleans, numbers, well-formed texts, dates, arrays and maps of them) as JSON
// text, reading it from r; false at anything else (undefined, assets, errors, numbers JSON has no form for). A date
// is written as null, and where it stands goes to dates, to be put in once the JSON is parsed.
bool jsonOf(Reader& r, int depth, std::string& out, std::vector<std::string>& path, std::vector<DateAt>& dates) {
    using namespace cvn::uikit::wire;
    if (depth > kMaxDepth) return false;
    uint8_t tag;
    if (!r.u8(&tag)) return false;
    switch (tag) {
        case kNull:
            out += "null";
            return true;
        case kDate: {
            uint64_t ticks;
            if (!r.u64(&ticks)) return false;
            // A key the engine's C interface cannot name (it holds a zero) leaves the place unreachable.
            for (const std::string& step : path)
                if (step.find('\0') != std::string::npos) return false;
            dates.push_back({path, int64_t(ticks)});
            out += "null";
            return true;
        }
        case kBool: {
            uint8_t b;
            if (!r.u8(&b)) return false;
            out += b ? "true" : "false";
            return true;
        }
        case kInt: {
            uint32_t i;
            if (!r.u32(&i)) return false;
            out += std::to_string(int32_t(i));
            return true;
        }
        case kInt64: {
            uint64_t i;
            if (!r.u64(&i)) return false;
            out += std::to_string(int64_t(i));
            return true;
        }
        case kFloat: {
            double d;
            if (!r.f64(&d) || !std::isfinite(d)) return false;
            char text[32];
            std::snprintf(text, sizeof(text), "%.17g", d);
            out += text;
            return true;
        }
        case kString: {
            std::string s;
            if (!r.str(&s) || !g_utf8_validate_len(s.data(), s.size(), nullptr)) return false;
            jsonString(out, s);
            return true;
        }
        case kArray: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left()) return false;
            out += '[';
            for (uint32_t i = 0; i < n; ++i) {
                if (i) out += ',';
                path.push_back(std::to_string(i));
                const bool ok = jsonOf(r, depth + 1, out, path, dates);
                path.pop_back();
                if (!ok) return false;
            }
            out += ']';
            return true;
        }
        case kMap: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left()) return false;
            out += '{';
            for (uint32_t i = 0; i < n; ++i) {
                std::string key;
                if (!r.str(&key) || !g_utf8_validate_len(key.data(), key.size(), nullptr)) return false;
                if (i) out += ',';
                jsonString(out, key);
                out += ':';
                path.push_back(key);
                const bool ok = jsonOf(r, depth + 1, out, path, dates);
                path.pop_back();
                if (!ok) return false;
            }
            out += '}';
            return true;
        }
        default:
            return false;
    }
}

// Puts each date where it stands in a value made from JSON; false when a place is not there.
bool placeDates(JSCContext* ctx, JSCValue* root, const std::vector<DateAt>& dates) {
    for (const DateAt& d : dates) {
        if (d.path.empty()) return false;
        JSCValue* holder = JSC_VALUE(g_object_ref(root));
        for (size_t i = 0; holder && i + 1 < d.path.size(); ++i) {
            JSCValue* next =
                jsc_value_is_object(holder) ? jsc_value_object_get_property(holder, d.path[i].c_str()) : nullptr;
            g_object_unref(holder);
            holder = next;
        }
        if (!holder || !jsc_value_is_object(holder)) {
            if (holder) g_object_unref(holder);
            return false;
        }
        JSCValue* date = newDate(ctx, d.ticks);
        if (date) {
            jsc_value_object_set_property(holder, d.path.back().c_str(), date);
            g_object_unref(date);
        }
        g_object_unref(holder);
        if (!date) return false;
    }
    return true;
}

JSCValue* readJs(JSCContext* ctx, uint64_t pageId, Reader& r, int depth, std::string* error) {
    using namespace cvn::uikit::wire;
    if (depth > kMaxDepth) return nullptr;
    {
        // Arrays and maps of plain data are made by the engine's own JSON parser in one step: made member by member
        // through the C interface, each value costs microseconds, and a window of list rows holds thousands.
        // Dates, which JSON has no form for, are put in afterwards: a list's records carry a date or two each.
        Reader ahead = r;
        uint8_t tag = 0;
        std::string json;
        std::vector<std::string> path;
        std::vector<DateAt> dates;
        if (Reader(ahead).u8(&tag) && (tag == kArray || tag == kMap) && jsonOf(ahead, depth, json, path, dates)) {
            if (JSCValue* v = jsc_value_new_from_json(ctx, json.c_str())) {
                if (placeDates(ctx, v, dates)) {
                    r = ahead;
                    return v;
                }
                g_object_unref(v);
            }
            jsc_context_clear_exception(ctx);
        }
    }
    uint8_t tag;
    if (!r.u8(&tag)) return nullptr;
    switch (tag) {
        case kUndefined:
            return jsc_value_new_undefined(ctx);
        case kNull:
            return jsc_value_new_null(ctx);
        case kBool: {
            uint8_t b;
            return r.u8(&b) ? jsc_value_new_boolean(ctx, b != 0) : nullptr;
        }
        case kInt: {
            uint32_t i;
            return r.u32(&i) ? jsc_value_new_number(ctx, double(int32_t(i))) : nullptr;
        }
        case kInt64: {
            uint64_t i;
            return r.u64(&i) ? jsc_value_new_number(ctx, double(int64_t(i))) : nullptr;
        }
        case kFloat: {
            double d;
            return r.f64(&d) ? jsc_value_new_number(ctx, d) : nullptr;
        }
        case kDate: {
            uint64_t ticks;
            return r.u64(&ticks) ? newDate(ctx, int64_t(ticks)) : nullptr;
        }
        case kString: {
            std::string s;
            if (!r.str(&s)) return nullptr;
            GBytes* bytes = g_bytes_new(s.data(), s.size());
            JSCValue* v = jsc_value_new_string_from_bytes(ctx, bytes);
            g_bytes_unref(bytes);
            return v;
        }
        case kError: {
            std::string s;
            if (!r.str(&s)) return nullptr;
            *error = s.empty() ? "native error" : s;
            return nullptr;
        }
        case kArray: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left()) return nullptr;
            JSCValue* arr = jsc_value_new_array(ctx, G_TYPE_NONE);
            for (uint32_t i = 0; i < n; ++i) {
                JSCValue* item = readJs(ctx, pageId, r, depth + 1, error);
                if (!item) {
                    g_object_unref(arr);
                    return nullptr;
                }
                jsc_value_object_set_property_at_index(arr, i, item);
                g_object_unref(item);
            }
            return arr;
        }
        case kMap: {
            uint32_t n;
            if (!r.u32(&n) || n > r.left()) return nullptr;
            JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
            for (uint32_t i = 0; i < n; ++i) {
                std::string key;
                JSCValue* item = r.str(&key) ? readJs(ctx, pageId, r, depth + 1, error) : nullptr;
                if (!item) {
                    g_object_unref(obj);
                    return nullptr;
                }
                jsc_value_object_set_property(obj, key.c_str(), item);
                g_object_unref(item);
            }
            return obj;
        }
        case kAsset: {
            AssetInfo info;
            return readAssetInfo(r, &info) ? wrapperFor(ctx, pageId, info) : nullptr;
        }
        default:
            return nullptr;
    }
}

void writeJs(Writer& w, JSCValue* v, int depth) {
    using namespace cvn::uikit::wire;
    if (!v || depth > kMaxDepth || jsc_value_is_undefined(v) || jsc_value_is_function(v)) {
        w.u8(kUndefined);
    } else if (jsc_value_is_null(v)) {
        w.u8(kNull);
    } else if (jsc_value_is_boolean(v)) {
        w.u8(kBool);
        w.u8(jsc_value_to_boolean(v) ? 1 : 0);
    } else if (jsc_value_is_number(v)) {
        const double d = jsc_value_to_double(v);
        if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) {
            w.u8(kInt);
            w.u32(uint32_t(int32_t(d)));
        } else {
            w.u8(kFloat);
            w.f64(d);
        }
    } else if (jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        w.u8(kString);
        w.str(s ? s : "");
        g_free(s);
    } else if (jsc_value_is_array(v)) {
        JSCValue* len = jsc_value_object_get_property(v, "length");
        const uint32_t n = uint32_t(jsc_value_to_int32(len));
        g_object_unref(len);
        w.u8(kArray);
        w.u32(n);
        for (uint32_t i = 0; i < n; ++i) {
            JSCValue* item = jsc_value_object_get_property_at_index(v, i);
            writeJs(w, item, depth + 1);
            g_object_unref(item);
        }
    } else if (jsc_value_is_object(v) && jsc_value_object_is_instance_of(v, "Date")) {
        // An invalid Date, or one beyond what the kit's dates hold, has no native date.
        JSCValue* time = jsc_value_object_invoke_method(v, "getTime", G_TYPE_NONE);
        int64_t ticks = 0;
        if (time && jsc_value_is_number(time) && dateTicks(jsc_value_to_double(time), &ticks)) {
            w.u8(kDate);
            w.u64(uint64_t(ticks));
        } else {
            w.u8(kUndefined);
        }
        if (time) g_object_unref(time);
    } else if (jsc_value_is_object(v)) {
        if (jsc_value_object_has_property(v, "__uikitHandle")) {
            JSCValue* h = jsc_value_object_get_property(v, "__uikitHandle");
            AssetInfo info;
            info.handle = uint64_t(jsc_value_to_double(h));
            g_object_unref(h);
            w.u8(kAsset);
            writeAssetInfo(w, info);
            return;
        }
        gchar** names = jsc_value_object_enumerate_properties(v);
        uint32_t n = 0;
        for (gchar** p = names; p && *p; ++p) ++n;
        w.u8(kMap);
        w.u32(n);
        for (gchar** p = names; p && *p; ++p) {
            w.str(*p);
            JSCValue* item = jsc_value_object_get_property(v, *p);
            writeJs(w, item, depth + 1);
            g_object_unref(item);
        }
        g_strfreev(names);
    } else {
        w.u8(kUndefined);
    }
}

// The frame slots of the page's video elements, mapped when the page first paints one.
struct VideoMapping {
    void* base = nullptr;
    size_t size = 0;
    uint32_t capacity = 0;
    uint32_t front = 2;
    bool pending = false;  // the front buffer holds a frame not yet painted
    bool started = false;  // a frame has been handed, of the writer's start below
    uint32_t start = 0;
};
std::map<std::pair<uint64_t, uint32_t>, VideoMapping> g_videos;

void unmapVideo(VideoMapping& m) {
    if (m.base) munmap(m.base, m.size);
    m = VideoMapping{};
}

void unmapPageVideos(uint64_t pageId) {
    for (auto it = g_videos.begin(); it != g_videos.end();) {
        if (it->first.first == pageId) {
            unmapVideo(it->second);
            it = g_videos.erase(it);
        } else {
            ++it;
        }
    }
}

// A slot the UI process has retired (its element gone, its page closed, or the slot grown) lives on only through
// this process's mapping: every frame call drops those, whichever page they were for.
void unmapRetiredVideos() {
    namespace fs = cvn::uikit::frameslot;
    for (auto it = g_videos.begin(); it != g_videos.end();) {
        if (!it->second.base || static_cast<fs::Header*>(it->second.base)->retired.load()) {
            unmapVideo(it->second);
            it = g_videos.erase(it);
        } else {
            ++it;
        }
    }
}

bool mapVideo(uint64_t pageId, uint32_t id, VideoMapping& m) {
    namespace fs = cvn::uikit::frameslot;
    unmapVideo(m);
    Writer w;
    w.u8(cvn::uikit::wire::kVideoSlot);
    w.u64(pageId);
    w.u32(id);
    std::vector<uint8_t> reply;
    if (g_receivedFd >= 0) close(g_receivedFd);
    g_receivedFd = -1;
    const bool answered = roundTrip(w, &reply);
    const int fd = g_receivedFd;
    g_receivedFd = -1;
    if (!answered || fd < 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    struct stat st {};
    void* base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && size_t(st.st_size) >= fs::kHeaderSize)
        base = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (base == MAP_FAILED) return false;
    auto* h = static_cast<fs::Header*>(base);
    if (h->magic != fs::kMagic || h->capacity > fs::kMaxCapacity || fs::mappingSize(h->capacity) > size_t(st.st_size)) {
        munmap(base, size_t(st.st_size));
        return false;
    }
    m.base = base;
    m.size = size_t(st.st_size);
    m.capacity = h->capacity;
    return true;
}

// __uikitVideoFrame(id, pixels): the element's newest frame, if one came since the last paint, as [width, height,
// copied]. It is copied (R and B swapped for the canvas) when pixels is an ImageData's data of that size and the
// frame is not the first of a new start; otherwise the caller makes one of that size and asks again. null: nothing
// new.
JSCValue* onVideoFrame(GPtrArray* args, gpointer data) {
    namespace fs = cvn::uikit::frameslot;
    const uint64_t pageId = *static_cast<uint64_t*>(data);
    JSCContext* ctx = jsc_context_get_current();
    if (!args || args->len < 1) return jsc_value_new_null(ctx);
    const uint32_t id = uint32_t(jsc_value_to_int32(static_cast<JSCValue*>(g_ptr_array_index(args, 0))));
    unmapRetiredVideos();
    VideoMapping& m = g_videos[{pageId, id}];
    if (!m.base || static_cast<fs::Header*>(m.base)->retired.load()) {
        if (!mapVideo(pageId, id, m)) return jsc_value_new_null(ctx);
    }
    auto* h = static_cast<fs::Header*>(m.base);
    if (h->middle.load() & fs::kFresh) {
        m.front = h->middle.exchange(m.front) & fs::kIndexMask;
        m.pending = true;
    }
    if (!m.pending || m.front > 2) return jsc_value_new_null(ctx);
    const fs::BufferInfo info = h->buffers[m.front];
    const size_t bytes = size_t(info.width) * info.height * 4;
    if (info.width == 0 || info.height == 0 || bytes > m.capacity) return jsc_value_new_null(ctx);
    bool copied = false;
    // A new start of the writer, even at the same size, is told as a new size: the page starts its canvas anew.
    const bool restarted = !m.started || info.start != m.start;
    m.started = true;
    m.start = info.start;
    if (args->len >= 2 && !restarted) {
        auto* pixels = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
        gsize length = 0;
        void* out = jsc_value_is_typed_array(pixels) ? jsc_value_typed_array_get_data(pixels, &length) : nullptr;
        if (out && jsc_value_typed_array_get_type(pixels) == JSC_TYPED_ARRAY_UINT8_CLAMPED && length == bytes) {
            libyuv::ARGBToABGR(fs::buffer(m.base, m.capacity, m.front), int(info.width * 4), static_cast<uint8_t*>(out),
                               int(info.width * 4), int(info.width), int(info.height));
            copied = true;
            m.pending = false;
        }
    }
    JSCValue* w = jsc_value_new_number(ctx, info.width);
    JSCValue* hgt = jsc_value_new_number(ctx, info.height);
    JSCValue* c = jsc_value_new_boolean(ctx, copied);
    JSCValue* result = jsc_value_new_array(ctx, JSC_TYPE_VALUE, w, JSC_TYPE_VALUE, hgt, JSC_TYPE_VALUE, c, G_TYPE_NONE);
    g_object_unref(w);
    g_object_unref(hgt);
    g_object_unref(c);
    return result;
}

// __uikitVideoRelease(id): the element has left its page; its frames are no longer mapped here.
JSCValue* onVideoRelease(GPtrArray* args, gpointer data) {
    const uint64_t pageId = *static_cast<uint64_t*>(data);
    JSCContext* ctx = jsc_context_get_current();
    if (args && args->len >= 1) {
        const uint32_t id = uint32_t(jsc_value_to_int32(static_cast<JSCValue*>(g_ptr_array_index(args, 0))));
        auto it = g_videos.find({pageId, id});
        if (it != g_videos.end()) {
            unmapVideo(it->second);
            g_videos.erase(it);
        }
    }
    return jsc_value_new_undefined(ctx);
}

void deletePageId(gpointer p) { delete static_cast<uint64_t*>(p); }

// __uikitAsset(handle): the native object that an event handed the page under that handle, as a call's answer
// would give it; undefined when the page no longer holds it.
JSCValue* onAsset(GPtrArray* args, gpointer data) {
    const uint64_t pageId = *static_cast<uint64_t*>(data);
    JSCContext* ctx = jsc_context_get_current();
    if (!args || args->len < 1) return jsc_value_new_undefined(ctx);
    const double number = jsc_value_to_double(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
    if (!(number >= 1 && number <= 9007199254740992.0) || number != std::floor(number))
        return jsc_value_new_undefined(ctx);
    const uint64_t handle = uint64_t(number);
    // The event's hand-over counts whether the wrapper is still there or is made again from the answer.
    if (ContextData* cd = contextData(pageId))
        if (JSCValue* live = handOver(cd, handle)) return live;
    Writer w;
    w.u8(cvn::uikit::wire::kHeld);
    w.u64(pageId);
    w.u64(handle);
    return request(ctx, pageId, w);
}

bool isAppScheme(const char* uri) { return uri && g_str_has_prefix(uri, "this:"); }

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    // Only the app's own documents, and only their main frame, see the native objects.
    if (!webkit_frame_is_main_frame(frame) || !isAppScheme(webkit_frame_get_uri(frame))) return;
    const uint64_t pageId = webkit_web_page_get_id(page);
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    auto cd = std::make_unique<ContextData>();
    cd->pageId = pageId;
    cd->maker = newWrapperMaker(ctx, pageId);
    // Only the collector's C interface takes a context: the same one, by its older name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    cd->collector = webkit_frame_get_javascript_context_for_script_world(frame, world);
#pragma GCC diagnostic pop
    g_pages[pageId] = std::move(cd);
    unmapPageVideos(pageId);
    {
        JSCValue* global = jsc_context_get_global_object(ctx);
        JSCValue* fn = jsc_value_new_function_variadic(ctx, "__uikitVideoFrame", G_CALLBACK(onVideoFrame),
                                                       new uint64_t(pageId), deletePageId, JSC_TYPE_VALUE);
        jsc_value_object_define_property_data(global, "__uikitVideoFrame", JSC_VALUE_PROPERTY_CONFIGURABLE, fn);
        g_object_unref(fn);
        JSCValue* release = jsc_value_new_function_variadic(ctx, "__uikitVideoRelease", G_CALLBACK(onVideoRelease),
                                                            new uint64_t(pageId), deletePageId, JSC_TYPE_VALUE);
        jsc_value_object_define_property_data(global, "__uikitVideoRelease", JSC_VALUE_PROPERTY_CONFIGURABLE, release);
        g_object_unref(release);
        JSCValue* asset = jsc_value_new_function_variadic(ctx, "__uikitAsset", G_CALLBACK(onAsset),
                                                          new uint64_t(pageId), deletePageId, JSC_TYPE_VALUE);
        jsc_value_object_define_property_data(global, "__uikitAsset", JSC_VALUE_PROPERTY_CONFIGURABLE, asset);
        g_object_unref(asset);
        g_object_unref(global);
    }

    Writer reset;
    reset.u8(cvn::uikit::wire::kReset);
    reset.u64(pageId);
    std::vector<uint8_t> ignored;
    roundTrip(reset, &ignored);

    Writer names;
    names.u8(cvn::uikit::wire::kGlobalNames);
    names.u64(pageId);
    std::vector<uint8_t> reply;
    if (roundTrip(names, &reply)) {
        Reader r(reply.data(), reply.size());
        sciter::value list;
        if (cvn::uikit::wire::readValue(r, &list, nullptr) && list.is_array()) {
            JSCValue* global = jsc_context_get_global_object(ctx);
            for (const auto& item : *list.array_items()) {
                auto* ref = std::make_unique<MemberRef>(MemberRef{pageId, 0, item.get_chars()}).release();
                jsc_value_object_define_property_accessor(global, ref->name.c_str(), JSC_VALUE_PROPERTY_ENUMERABLE,
                                                          JSC_TYPE_VALUE, G_CALLBACK(onGlobal), nullptr, ref,
                                                          deleteRef);
            }
            g_object_unref(global);
        }
    }
    g_object_unref(ctx);
}

void onConsoleMessage(WebKitWebPage*, WebKitConsoleMessage* message, gpointer) {
    unsigned subsystem = 3;  // script
    switch (webkit_console_message_get_source(message)) {
        case WEBKIT_CONSOLE_MESSAGE_SOURCE_JAVASCRIPT:
        case WEBKIT_CONSOLE_MESSAGE_SOURCE_CONSOLE_API:
            subsystem = 3;
            break;
        default:
            subsystem = 0;  // DOM
            break;
    }
    unsigned severity = 0;
    switch (webkit_console_message_get_level(message)) {
        case WEBKIT_CONSOLE_MESSAGE_LEVEL_WARNING:
            severity = 1;
            break;
        case WEBKIT_CONSOLE_MESSAGE_LEVEL_ERROR:
            severity = 2;
            break;
        default:
            break;
    }
    Writer w;
    w.u8(cvn::uikit::wire::kDiagnostic);
    w.u64(0);
    w.u8(uint8_t(subsystem));
    w.u8(uint8_t(severity));
    w.str(webkit_console_message_get_text(message) ? webkit_console_message_get_text(message) : "");
    sendOneWay(w);
}

// The pages' own http(s) requests go to the application: they are renamed into the app scheme, where the UI
// process hands them to the host.
gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:"))) return FALSE;
    char* escaped = g_uri_escape_string(uri, nullptr, FALSE);
    char* renamed = g_strconcat("this://app/.uikit-http/", escaped, nullptr);
    webkit_uri_request_set_uri(request, renamed);
    g_free(renamed);
    g_free(escaped);
    return FALSE;
}

// A closed page's frames are no longer mapped here.
void onPageGone(gpointer data, GObject*) { unmapPageVideos(uint64_t(reinterpret_cast<uintptr_t>(data))); }

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_object_weak_ref(G_OBJECT(page), onPageGone, reinterpret_cast<gpointer>(uintptr_t(webkit_web_page_get_id(page))));
    g_signal_connect(page, "console-message-sent", G_CALLBACK(onConsoleMessage), nullptr);
    g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
    const gchar* path = nullptr;
    gint32 timeout = 10000;
    g_variant_get(const_cast<GVariant*>(data), "(&si)", &path, &timeout);
    g_bridge.socketPath = path ? path : "";
    g_bridge.timeoutMs = timeout;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
