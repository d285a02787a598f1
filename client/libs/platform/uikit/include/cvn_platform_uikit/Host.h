#pragma once

#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/Om.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sciter {

// Wildcards: "*" any run of characters, "?" any one character, "[...]" a character set ("a-z" ranges, "^" or "!"
// negates), "#" one digit.
bool wildcard_match(std::string_view pattern, std::string_view text);

// An element or window event handler; the kit calls element_proc with the handler as its tag.
class event_handler {
public:
    virtual ~event_handler() = default;
    virtual void attached(HELEMENT) {}
    virtual void detached(HELEMENT) {}
    // Behaviour events; this default hands them to on_event.
    virtual bool handle_event(HELEMENT he, BEHAVIOR_EVENT_PARAMS& params) {
        return on_event(he, params.heTarget, params.cmd, params.reason);
    }
    virtual bool on_event(HELEMENT, HELEMENT, unsigned, uintptr_t) { return false; }
    virtual bool handle_timer(HELEMENT, TIMER_PARAMS&) { return false; }
    virtual bool handle_mouse(HELEMENT, MOUSE_PARAMS&) { return false; }
    virtual bool handle_key(HELEMENT, KEY_PARAMS&) { return false; }
    // The object scripts reach on the element under its passport's class name, or null; it lives as long as
    // the handler.
    virtual som_asset_t* script_object() { return nullptr; }
    // The event groups the handler takes, asked once when it is attached.
    virtual bool subscription(HELEMENT, unsigned& eventGroups) {
        eventGroups = HANDLE_ALL;
        return true;
    }

    // Every exception stops here: it is logged and the event counts as not handled.
    static bool element_proc(void* tag, HELEMENT he, unsigned evtg, void* prms);
};

// Native behaviours that pages attach by name through their style. A factory adds itself to the process-wide list
// when constructed and leaves it when destroyed.
class behavior_factory {
public:
    explicit behavior_factory(const char* name);
    virtual ~behavior_factory();
    behavior_factory(const behavior_factory&) = delete;
    behavior_factory& operator=(const behavior_factory&) = delete;

    // The behaviour for the element, or null.
    virtual event_handler* create(HELEMENT he) = 0;

    const char* name;
    static const std::vector<behavior_factory*>& list();
};

// A kit window: at once its event handler, its host (the callback target) and a script asset. It keeps two
// references on itself while the native window lives: one as window, dropped by the engine-destroyed notification
// (which also clears the handle), one as event handler, dropped when the kit detaches it.
class window : public om::asset<window>, public event_handler {
public:
    explicit window(unsigned creationFlags, const SciterRect* frame = nullptr);

    HWINDOW get_hwnd() const { return m_hwnd; }
    bool is_bound() const { return m_bound; }
    // Makes this object the window's host callback target and window-level event handler; once.
    void bind();
    bool load_file(const char16_t* url);

    // The kit's standard answer: "res:*" discarded; "this://app/*" served from the archive (discarded when missing);
    // anything else left to the kit's own loader.
    virtual unsigned on_load_data(SCN_LOAD_DATA* pnmld);
    virtual unsigned on_data_loaded(SCN_DATA_LOADED*) { return 0; }
    // The first factory of the list whose name equals the requested one byte for byte.
    virtual unsigned on_attach_behavior(SCN_ATTACH_BEHAVIOR* lpab);
    virtual unsigned on_engine_destroyed();
    virtual unsigned on_posted_notification(SCN_POSTED_NOTIFICATION*) { return 0; }
    virtual unsigned on_graphics_critical_failure() { return 0; }

    void attached(HELEMENT) override;
    void detached(HELEMENT) override;

    static unsigned callback(SCITER_CALLBACK_NOTIFICATION* pns, void* param);

protected:
    ~window() override = default;

private:
    HWINDOW m_hwnd = nullptr;
    bool m_bound = false;
};

// Kit diagnostics to standard output: a severity prefix ("info:", "warning:", "error:"), a subsystem prefix
// ("DOM: ", "csss!: ", "css: ", "script: "), then the message in UTF-8.
class debug_output {
public:
    debug_output();
    virtual ~debug_output();
    debug_output(const debug_output&) = delete;
    debug_output& operator=(const debug_output&) = delete;

    // Registers this object with the kit (SciterSetupDebugOutput).
    void setup();
    virtual void output(unsigned subsystem, unsigned severity, std::u16string_view text);

    static debug_output* instance;

private:
    static void proc(void* param, unsigned subsystem, unsigned severity, const char16_t* text, unsigned length);
};

// The process's one archive.
class archive {
public:
    static archive& instance();
    // Closes any archive held before, then opens the bytes (which must outlive it).
    bool open(const uint8_t* data, size_t size);
    void close();
    // The unpacked bytes of an item, or false.
    bool get(const char16_t* path, const uint8_t** data, unsigned* size);

private:
    archive() = default;
    HSARCHIVE m_har = nullptr;
};

namespace application {
// The process arguments as the kit's entry kept them (UTF-16), program path first.
const std::vector<std::u16string>& argv();
// Called by the entry point before anything else.
void set_argv(int argc, const char* const* argv);
}  // namespace application

}  // namespace sciter
