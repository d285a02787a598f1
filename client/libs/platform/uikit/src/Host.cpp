#include "cvn_platform_uikit/Host.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace sciter {

// A failed conversion clears the output, so no earlier or partial text is left in it.
void getter(const value& v, std::string* out) {
    if (!out) return;
    if (!v.to_string(out)) out->clear();
}

// Passed as decimal text, since large values such as 18446744073709551615 have no exact double.
value setter(unsigned long long v) { return value(std::to_string(v)); }

value setter(std::nullptr_t) { return value(); }

namespace om {

// Call only from inside a catch block: the bare throw below rethrows the exception being handled,
// and without one it ends the process.
void set_error_from_current_exception(value* result) noexcept {
    try {
        throw;
    } catch (const std::runtime_error& e) {
        *result = value::make_error(e.what());
    } catch (const std::exception& e) {
        // Any other type is stopped here too: the kit must never see a native exception.
        LOGF(Log::WRN, "[uikit] script call failed what=\"%s\"", e.what());
        *result = value::make_error(e.what());
    } catch (...) {
        LOGS(Log::WRN, "[uikit] script call failed with a non-standard exception");
        *result = value::make_error("native exception");
    }
}

passport_def::passport_def(const char* className, std::initializer_list<method_entry> methods,
                           std::initializer_list<property_entry> properties)
    : m_className(className) {
    for (const auto& m : methods) m_methods.push_back({nullptr, SciterAtomValue(m.name), m.params, m.func});
    for (const auto& p : properties) m_properties.push_back({nullptr, SciterAtomValue(p.name), p.getter, p.setter});
    // The passport points into the two vectors, so their addresses are taken only after the last
    // push_back; growing either one later would leave it dangling.
    m_passport.flags = 0;
    m_passport.methods = m_methods.data();
    m_passport.n_methods = m_methods.size();
    m_passport.properties = m_properties.data();
    m_passport.n_properties = m_properties.size();
}

som_passport_t* passport_def::get() {
    // Interning the same name again yields the same atom, so repeated calls leave the passport
    // unchanged.
    m_passport.name = SciterAtomValue(m_className);
    return &m_passport;
}

}  // namespace om

namespace {

// Tests c against one bracket set and moves pattern past it, whether or not c matched. With
// pattern "a-c]x" and c 'b' it returns true and leaves "x".
bool matchSet(std::string_view& pattern, char c) {
    // pattern starts after '['; consumes through ']'.
    bool negate = false;
    size_t i = 0;
    if (i < pattern.size() && (pattern[i] == '^' || pattern[i] == '!')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    // A ']' in first place, also right after the negation sign, is a member and not the end:
    // "[]a]" matches ']' or 'a'.
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        // A '-' makes a range only between two members; in "[a-]" it stands for itself.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (c >= pattern[i] && c <= pattern[i + 2]) found = true;
            i += 3;
        } else {
            if (c == pattern[i]) found = true;
            ++i;
        }
    }
    // An unterminated set stops with i at the end of the pattern, where i + 1 would be one too
    // many to remove.
    pattern.remove_prefix(std::min(pattern.size(), i + 1));
    return found != negate;
}

}  // namespace

// Matches the whole text: '*' takes any run, '?' one character, '#' one digit, '[...]' one of a
// set. For "a*c" on "abcc" the star first takes nothing, then "b", then "bc", after which the last
// 'c' matches and both sides are empty.
bool wildcard_match(std::string_view pattern, std::string_view text) {
    // Iterative with one backtrack point for the last '*': linear enough for URLs, never recursive.
    std::string_view starPattern;
    std::string_view starText;
    bool haveStar = false;
    while (true) {
        if (pattern.empty() && text.empty()) return true;
        if (!pattern.empty() && pattern[0] == '*') {
            pattern.remove_prefix(1);
            starPattern = pattern;
            starText = text;
            haveStar = true;
            continue;
        }
        bool ok = false;
        if (!pattern.empty() && !text.empty()) {
            const char p = pattern[0];
            const char c = text[0];
            if (p == '?') {
                ok = true;
                pattern.remove_prefix(1);
            } else if (p == '#') {
                ok = c >= '0' && c <= '9';
                pattern.remove_prefix(1);
            } else if (p == '[') {
                pattern.remove_prefix(1);
                ok = matchSet(pattern, c);
            } else {
                ok = p == c;
                pattern.remove_prefix(1);
            }
            if (ok) text.remove_prefix(1);
        }
        if (ok) continue;
        // With no star to widen, or one that has already taken the rest of the text, no other
        // split is left to try.
        if (!haveStar || starText.empty()) return false;
        // Lets the last star take one more character and retries the pattern behind it from there.
        starText.remove_prefix(1);
        pattern = starPattern;
        text = starText;
    }
}

// The entry point the kit calls for windows and behaviours alike, with the handler as tag. Each
// event group is cast to its own parameter struct and goes to one method.
bool event_handler::element_proc(void* tag, HELEMENT he, unsigned evtg, void* prms) {
    auto* self = static_cast<event_handler*>(tag);
    if (!self) return false;
    try {
        if (evtg == HANDLE_INITIALIZATION && prms) {
            if (static_cast<INITIALIZATION_PARAMS*>(prms)->cmd == BEHAVIOR_ATTACH) {
                self->attached(he);
            } else {
                // For a window this releases a reference and may end the object, so self is not
                // used afterwards.
                self->detached(he);
            }
            return true;
        }
        if (evtg == HANDLE_BEHAVIOR_EVENT && prms) {
            return self->handle_event(he, *static_cast<BEHAVIOR_EVENT_PARAMS*>(prms));
        }
        if (evtg == HANDLE_TIMER && prms) return self->handle_timer(he, *static_cast<TIMER_PARAMS*>(prms));
        if (evtg == HANDLE_MOUSE && prms) return self->handle_mouse(he, *static_cast<MOUSE_PARAMS*>(prms));
        if (evtg == HANDLE_KEY && prms) return self->handle_key(he, *static_cast<KEY_PARAMS*>(prms));
        if (evtg == SCRIPT_OBJECT_REQUEST && prms) {
            *static_cast<som_asset_t**>(prms) = self->script_object();
            return true;
        }
        if (evtg == SUBSCRIPTIONS_REQUEST && prms) return self->subscription(he, *static_cast<unsigned*>(prms));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] event handler failed what=\"%s\"", e.what());
    } catch (...) {
        LOGS(Log::FLT, "[uikit] event handler failed");
    }
    // Reached for a group without a handler and after a caught exception; both count as not
    // handled.
    return false;
}

namespace {
// Built on first use, so factories that are static objects of other source files can register
// whatever the initialization order.
std::vector<behavior_factory*>& factories() {
    static std::vector<behavior_factory*> list;
    return list;
}
}  // namespace

// The list holds plain pointers and owns nothing; the destructor takes the entry out again.
behavior_factory::behavior_factory(const char* name) : name(name) { factories().push_back(this); }

behavior_factory::~behavior_factory() {
    auto& list = factories();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<behavior_factory*>& behavior_factory::list() { return factories(); }

window::window(unsigned creationFlags, const SciterRect* frame) {
    m_hwnd = SciterCreateWindow(creationFlags, frame, nullptr, this, nullptr);
    // The window's own reference; the kit drops it with the engine-destroyed notification.
    if (m_hwnd) asset_add_ref();
}

// Does its work once: a second attach would make the kit deliver each event twice. Attaching calls
// attached() before it returns, which takes the handler's reference.
void window::bind() {
    if (m_bound || !m_hwnd) return;
    SciterSetCallback(m_hwnd, &window::callback, this);
    SciterWindowAttachEventHandler(m_hwnd, &event_handler::element_proc, static_cast<event_handler*>(this), HANDLE_ALL);
    m_bound = true;
}

bool window::load_file(const char16_t* url) { return m_hwnd && SciterLoadFile(m_hwnd, url); }

void window::attached(HELEMENT) {
    // The event handler's reference; the kit drops it when it detaches the handler.
    asset_add_ref();
}

void window::detached(HELEMENT) { asset_release(); }

unsigned window::on_load_data(SCN_LOAD_DATA* pnmld) {
    const std::u16string_view uri(pnmld->uri);
    const std::string utf8 = utf16_to_utf8(uri);
    if (wildcard_match("res:*", utf8)) return LOAD_DISCARD;
    if (!wildcard_match("this://app/*", utf8)) return LOAD_OK;
    std::u16string path(uri.substr(11));
    if (path.rfind(u"//", 0) == 0) path.erase(0, 2);
    // A web engine passes the query and fragment along; the archive knows paths only.
    path = path.substr(0, path.find_first_of(u"?#"));
    const uint8_t* data = nullptr;
    unsigned size = 0;
    if (!archive::instance().get(path.c_str(), &data, &size)) return LOAD_DISCARD;
    SciterDataReady(pnmld->hwnd, pnmld->uri, data, size);
    return LOAD_OK;
}

// Searches by exact name in order of registration. The first factory of that name decides, even
// when it declines by returning null.
unsigned window::on_attach_behavior(SCN_ATTACH_BEHAVIOR* lpab) {
    if (!lpab->behaviorName) return 0;
    for (behavior_factory* f : behavior_factory::list()) {
        if (std::strcmp(f->name, lpab->behaviorName) != 0) continue;
        event_handler* handler = f->create(lpab->element);
        if (!handler) return 0;
        lpab->elementProc = &event_handler::element_proc;
        lpab->elementTag = handler;
        return 1;
    }
    return 0;
}

unsigned window::on_engine_destroyed() {
    // Cleared before the release, which may destroy this object; no member is touched after it.
    m_hwnd = nullptr;
    asset_release();
    return 0;
}

unsigned window::callback(SCITER_CALLBACK_NOTIFICATION* pns, void* param) {
    auto* self = static_cast<window*>(param);
    if (!self || !pns) return 0;
    try {
        switch (pns->code) {
            case SC_LOAD_DATA:
                return self->on_load_data(static_cast<SCN_LOAD_DATA*>(pns));
            case SC_DATA_LOADED:
                return self->on_data_loaded(static_cast<SCN_DATA_LOADED*>(pns));
            case SC_ATTACH_BEHAVIOR:
                return self->on_attach_behavior(static_cast<SCN_ATTACH_BEHAVIOR*>(pns));
            case SC_ENGINE_DESTROYED:
                return self->on_engine_destroyed();
            case SC_POSTED_NOTIFICATION:
                return self->on_posted_notification(static_cast<SCN_POSTED_NOTIFICATION*>(pns));
            case SC_GRAPHICS_CRITICAL_FAILURE:
                return self->on_graphics_critical_failure();
            default:
                return 0;
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] host callback failed code=%u what=\"%s\"", pns->code, e.what());
    } catch (...) {
        LOGF(Log::FLT, "[uikit] host callback failed code=%u", pns->code);
    }
    // A load whose handler threw is discarded instead of going on as if it had been accepted.
    return pns->code == SC_LOAD_DATA ? unsigned(LOAD_DISCARD) : 0u;
}

debug_output* debug_output::instance = nullptr;

debug_output::debug_output() { instance = this; }

debug_output::~debug_output() {
    // Only the latest object disconnects the kit's output, so the end of an older one does not
    // silence its successor.
    if (instance == this) {
        instance = nullptr;
        SciterSetupDebugOutput(nullptr, nullptr, nullptr);
    }
}

void debug_output::setup() { SciterSetupDebugOutput(nullptr, this, &debug_output::proc); }

// Severity 1 from subsystem 2 prints "warning:css: " and the text. Out-of-range severities print
// as errors, out-of-range subsystems as DOM.
void debug_output::output(unsigned subsystem, unsigned severity, std::u16string_view text) {
    static const char* const severities[] = {"info:", "warning:", "error:"};
    static const char* const subsystems[] = {"DOM: ", "csss!: ", "css: ", "script: "};
    std::string line = severities[severity < 3 ? severity : 2];
    line += subsystems[subsystem < 4 ? subsystem : 0];
    line += utf16_to_utf8(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void debug_output::proc(void* param, unsigned subsystem, unsigned severity, const char16_t* text, unsigned length) {
    auto* self = static_cast<debug_output*>(param);
    if (self && text) self->output(subsystem, severity, std::u16string_view(text, length));
}

archive& archive::instance() {
    static archive* a = new archive();  // lives until the process ends
    return *a;
}

bool archive::open(const uint8_t* data, size_t size) {
    // Closes first because the kit hands out the same archive object each time; closing the old
    // handle after the open would close the new content.
    close();
    m_har = SciterOpenArchive(data, unsigned(size));
    return m_har != nullptr;
}

void archive::close() {
    if (m_har) SciterCloseArchive(m_har);
    m_har = nullptr;
}

bool archive::get(const char16_t* path, const uint8_t** data, unsigned* size) {
    return m_har && SciterGetArchiveItem(m_har, path, data, size);
}

namespace application {
namespace {
std::vector<std::u16string>& args() {
    static std::vector<std::u16string> a;
    return a;
}
}  // namespace

const std::vector<std::u16string>& argv() { return args(); }

void set_argv(int argc, const char* const* argv) {
    args().clear();
    // A null argument becomes an empty string, so the later ones keep their positions.
    for (int i = 0; i < argc; ++i) args().push_back(utf8_to_utf16(argv[i] ? argv[i] : ""));
}
}  // namespace application

}  // namespace sciter
