#pragma once

#include "cvn_platform_uikit/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The UI kit's C-style interface as the application calls it. Every function runs on the main thread and acts on
// the kit backend that is installed (cvn::uikit::Kit); with none installed they do nothing and report failure.

namespace cvn::uikit {
struct Window;
struct Request;
struct Element;
struct Image;
struct Graphics;
class Kit;
}  // namespace cvn::uikit

using HWINDOW = cvn::uikit::Window*;
using HREQUEST = cvn::uikit::Request*;
using HELEMENT = cvn::uikit::Element*;
using HIMG = cvn::uikit::Image*;
using HGFX = cvn::uikit::Graphics*;
using HSARCHIVE = void*;
using som_atom_t = uint64_t;

// Window creation flags.
enum : unsigned {
    SW_CHILD = 1,
    SW_TITLEBAR = 2,
    SW_RESIZEABLE = 4,
    SW_TOOL = 8,
    SW_CONTROLS = 16,
    SW_GLASSY = 32,
    SW_ALPHA = 64,
    SW_MAIN = 128,
    SW_POPUP = 256,
};

// Window states and commands.
enum : unsigned {
    SCITER_WINDOW_STATE_CLOSED = 0,
    SCITER_WINDOW_STATE_SHOWN = 1,
    SCITER_WINDOW_STATE_MINIMIZED = 2,
    SCITER_WINDOW_STATE_MAXIMIZED = 3,
    SCITER_WINDOW_STATE_HIDDEN = 4,
    SCITER_WINDOW_STATE_FULL_SCREEN = 5
};
enum : unsigned { SCITER_WINDOW_SET_STATE = 1, SCITER_WINDOW_GET_STATE = 2, SCITER_WINDOW_ACTIVATE = 3 };

// Process-wide options.
enum : unsigned { SCITER_SET_SCRIPT_RUNTIME_FEATURES = 8, SCITER_SET_GFX_LAYER = 9 };
enum : unsigned { GFX_LAYER_CG = 1, GFX_LAYER_SKIA = 4, GFX_LAYER_SKIA_OPENGL = 5 };

// Host callback notification codes and load-data answers.
enum : unsigned {
    SC_LOAD_DATA = 1,
    SC_DATA_LOADED = 2,
    SC_ATTACH_BEHAVIOR = 4,
    SC_ENGINE_DESTROYED = 5,
    SC_POSTED_NOTIFICATION = 6,
    SC_GRAPHICS_CRITICAL_FAILURE = 7
};
enum : unsigned { LOAD_OK = 0, LOAD_DISCARD = 1, LOAD_DELAYED = 2, LOAD_MYSELF = 3 };

// Debug output: subsystems and severities.
enum : unsigned { OT_DOM = 0, OT_CSSS = 1, OT_CSS = 2, OT_TIS = 3 };
enum : unsigned { OS_INFO = 0, OS_WARNING = 1, OS_ERROR = 2 };

// Event groups of element and window event handlers.
// Element timers (SciterSetTimer) reach the handlers that take HANDLE_TIMER.
enum : unsigned {
    HANDLE_INITIALIZATION = 0x0000,
    HANDLE_MOUSE = 0x0001,
    HANDLE_KEY = 0x0002,
    HANDLE_FOCUS = 0x0004,
    HANDLE_TIMER = 0x0010,
    HANDLE_BEHAVIOR_EVENT = 0x0100,
    HANDLE_ALL = 0xFFFF
};
enum : unsigned { BEHAVIOR_DETACH = 0, BEHAVIOR_ATTACH = 1 };
// The custom (data-changed) event code, and the one behaviours get when their page's document has completed.
enum : unsigned { CUSTOM = 0xF0, DOCUMENT_COMPLETE = 0x98 };

struct SCITER_CALLBACK_NOTIFICATION {
    unsigned code;
    HWINDOW hwnd;
};

struct SCN_LOAD_DATA : SCITER_CALLBACK_NOTIFICATION {
    const char16_t* uri;
    HREQUEST requestId;
};

struct SCN_DATA_LOADED : SCITER_CALLBACK_NOTIFICATION {
    const char16_t* uri;
    const uint8_t* data;
    size_t dataSize;
};

using ElementEventProc = bool (*)(void* tag, HELEMENT he, unsigned evtg, void* prms);

struct SCN_ATTACH_BEHAVIOR : SCITER_CALLBACK_NOTIFICATION {
    HELEMENT element;
    const char* behaviorName;
    ElementEventProc elementProc;  // out
    void* elementTag;              // out
};

struct SCN_ENGINE_DESTROYED : SCITER_CALLBACK_NOTIFICATION {};

struct SCN_POSTED_NOTIFICATION : SCITER_CALLBACK_NOTIFICATION {
    uintptr_t wparam, lparam, lreturn;
};

struct SCN_GRAPHICS_CRITICAL_FAILURE : SCITER_CALLBACK_NOTIFICATION {};

using SciterHostCallback = unsigned (*)(SCITER_CALLBACK_NOTIFICATION* pns, void* param);

struct INITIALIZATION_PARAMS {
    unsigned cmd;  // BEHAVIOR_DETACH or BEHAVIOR_ATTACH
};

struct BEHAVIOR_EVENT_PARAMS {
    unsigned cmd = CUSTOM;
    HELEMENT heTarget = nullptr;
    HELEMENT he = nullptr;
    uintptr_t reason = 0;
    sciter::value data;
    std::u16string name;
};

// Asked of a handler once when it is attached: prms points to the event groups it takes (HANDLE_ALL unless it
// answers otherwise).
inline constexpr unsigned SUBSCRIPTIONS_REQUEST = 0xFFFFFFFFu;
// Asked of a handler when a page looks for the element's script objects: prms points to a som_asset_t* that it sets
// to its own object, or leaves null.
inline constexpr unsigned SCRIPT_OBJECT_REQUEST = 0xFFFFFFFEu;

struct TIMER_PARAMS {
    uintptr_t timerId;
};

// Mouse events of an element with behaviours that take HANDLE_MOUSE, at a position in CSS pixels from the element's
// top left corner. Presses and releases of the three buttons, double clicks, moves over the element (and beyond it
// while a button is held) and the wheel; SINKING marks the phase before the element's children hear an event. A
// wheel event packs its two steps into button_state: horizontal in the upper 16 bits, vertical in the lower, each
// signed (positive: right, up).
enum : unsigned { MOUSE_ENTER = 0, MOUSE_LEAVE = 1, MOUSE_MOVE = 2, MOUSE_UP = 3, MOUSE_DOWN = 4, MOUSE_DCLICK = 5 };
enum : unsigned { MOUSE_WHEEL = 6 };
inline constexpr unsigned SINKING = 0x8000;
enum : unsigned { MAIN_MOUSE_BUTTON = 1, PROP_MOUSE_BUTTON = 2, MIDDLE_MOUSE_BUTTON = 4 };
enum : unsigned { CONTROL_KEY_PRESSED = 1, SHIFT_KEY_PRESSED = 2, ALT_KEY_PRESSED = 4 };
struct MOUSE_PARAMS {
    unsigned cmd;
    HELEMENT target;
    struct {
        int x, y;
    } pos;
    // Buttons held (or, for the wheel, its steps) and the keyboard's modifier keys.
    unsigned button_state = 0;
    unsigned alt_state = 0;
};

// Key events of the focused element with behaviours that take HANDLE_KEY; a character carries its code point in
// key_code, the others the kit's key code below. Behaviours hear them in the sinking phase (cmd | SINKING).
enum : unsigned { KEY_DOWN = 0, KEY_UP = 1, KEY_CHAR = 2 };
struct KEY_PARAMS {
    unsigned cmd;
    HELEMENT target;
    unsigned key_code;
    unsigned alt_state;
};

// The kit's key codes: printable keys by their unshifted US character (letters upper case), the rest from 256.
enum : unsigned {
    KB_SPACE = 32,
    KB_APOSTROPHE = 39,
    KB_COMMA = 44,
    KB_MINUS = 45,
    KB_PERIOD = 46,
    KB_SLASH = 47,
    KB_0 = 48,
    KB_9 = 57,
    KB_SEMICOLON = 59,
    KB_EQUAL = 61,
    KB_A = 65,
    KB_Z = 90,
    KB_LEFT_BRACKET = 91,
    KB_BACKSLASH = 92,
    KB_RIGHT_BRACKET = 93,
    KB_GRAVE_ACCENT = 96,
    KB_ESCAPE = 256,
    KB_ENTER = 257,
    KB_TAB = 258,
    KB_BACKSPACE = 259,
    KB_INSERT = 260,
    KB_DELETE = 261,
    KB_RIGHT = 262,
    KB_LEFT = 263,
    KB_DOWN = 264,
    KB_UP = 265,
    KB_PAGE_UP = 266,
    KB_PAGE_DOWN = 267,
    KB_HOME = 268,
    KB_END = 269,
    KB_CAPS_LOCK = 280,
    KB_SCROLL_LOCK = 281,
    KB_NUM_LOCK = 282,
    KB_PRINT_SCREEN = 283,
    KB_PAUSE = 284,
    KB_F1 = 290,
    KB_F12 = 301,
    KB_NUMPAD0 = 320,
    KB_NUMPAD9 = 329,
    KB_NUMPAD_DECIMAL = 330,
    KB_NUMPAD_DIVIDE = 331,
    KB_NUMPAD_MULTIPLY = 332,
    KB_NUMPAD_SUBTRACT = 333,
    KB_NUMPAD_ADD = 334,
    KB_NUMPAD_ENTER = 335,
    KB_NUMPAD_EQUAL = 336,
    KB_LEFT_SHIFT = 340,
    KB_LEFT_CONTROL = 341,
    KB_LEFT_ALT = 342,
    KB_LEFT_SUPER = 343,
    KB_RIGHT_SHIFT = 344,
    KB_RIGHT_CONTROL = 345,
    KB_RIGHT_ALT = 346,
    KB_RIGHT_SUPER = 347,
    KB_MENU = 348
};

// Element states for SciterSetElementState.
enum : unsigned { STATE_FOCUS = 8 };

// The kit asks an element's behaviours for its frames, in two phases: first with reason 0 (a behaviour that will
// provide frames answers true), then with reason holding the element's sciter::video_destination*.
enum : unsigned { VIDEO_BIND_RQ = 0xD4 };
// 32-bit pixels, bytes B, G, R, A.
enum : unsigned { COLOR_SPACE_RGB32 = 8 };

namespace sciter {
class video_source;

// The frame sink that paints into an element. Counted: the kit keeps one reference while the element shows it and
// every other holder takes its own. Any thread.
class video_destination {
public:
    virtual long add_ref() = 0;
    virtual long release() = 0;
    // False once the element or its page is gone.
    virtual bool is_alive() = 0;
    // Sizes the frames that follow.
    virtual bool start_streaming(int width, int height, int colorSpace, video_source* source = nullptr) = 0;
    virtual bool stop_streaming() = 0;
    // One frame of the started size: rows packed (size at least width * 4 * height) or stride bytes apart.
    virtual bool render_frame(const uint8_t* data, unsigned size) = 0;
    virtual bool render_frame(const uint8_t* data, unsigned size, unsigned stride) = 0;
    // The size at which the element shows a picture of width x height in device pixels, when that is smaller (the
    // picture fitted to the element's box, its sides in proportion); unchanged when the element has not told its
    // size. A source that can scale sends pictures of this size, so that none is made larger than it is shown.
    virtual void fitted_size(unsigned& width, unsigned& height) {
        (void)width;
        (void)height;
    }

protected:
    virtual ~video_destination() = default;
};
}  // namespace sciter

// Passports: what scripts may see of a native asset.
using SBOOL = int;
using som_method_t = SBOOL (*)(som_asset_t* thing, unsigned argc, const sciter::value* argv, sciter::value* p_result);
using som_prop_getter_t = SBOOL (*)(som_asset_t* thing, sciter::value* p_value);
using som_prop_setter_t = SBOOL (*)(som_asset_t* thing, const sciter::value* p_value);

struct som_property_def_t {
    void* reserved;
    som_atom_t name;
    som_prop_getter_t getter;
    som_prop_setter_t setter;  // null: read-only
};

struct som_method_def_t {
    void* reserved;
    som_atom_t name;
    size_t params;
    som_method_t func;
};

struct som_passport_t {
    uint64_t flags;
    som_atom_t name;
    const som_property_def_t* properties;
    size_t n_properties;
    const som_method_def_t* methods;
    size_t n_methods;
    void* item_getter;
    void* item_setter;
    void* item_next;
    void* prop_getter;
    void* prop_setter;
};

// The interface name that every plain asset answers in asset_get_interface.
inline constexpr const char* SOM_ASSET_INTERFACE = "uikit.asset";

struct SciterRect {
    int left, top, right, bottom;
};

using DEBUG_OUTPUT_PROC = void (*)(void* param, unsigned subsystem, unsigned severity, const char16_t* text,
                                   unsigned textLength);

bool SciterSetOption(HWINDOW hwnd, unsigned option, uintptr_t value);
// A map of media variables for the style sheets' media queries.
bool SciterSetMediaVars(HWINDOW hwnd, const sciter::value* mediaVars);
void SciterSetupDebugOutput(HWINDOW hwnd, void* param, DEBUG_OUTPUT_PROC proc);

// One archive is open at a time; the bytes must outlive it.
HSARCHIVE SciterOpenArchive(const uint8_t* archiveData, unsigned archiveDataLength);
// The unpacked bytes of an item, kept by the kit until the archive is closed.
bool SciterGetArchiveItem(HSARCHIVE harc, const char16_t* path, const uint8_t** pdata, unsigned* pdataLength);
bool SciterCloseArchive(HSARCHIVE harc);

// Hands the bytes of a resource to a window inside its load-data callback (the bytes are copied).
bool SciterDataReady(HWINDOW hwnd, const char16_t* uri, const uint8_t* data, unsigned dataLength);
// Completes a request that the load-data callback answered with LOAD_MYSELF.
bool RequestSetSucceeded(HREQUEST rq, unsigned status, const uint8_t* data, unsigned dataLength);
bool RequestSetFailed(HREQUEST rq, unsigned status, const char* reason);

// The request interface of a resource the host loads itself (LOAD_MYSELF). A request lives while the kit needs
// it or the host uses it: between RequestUse and RequestUnUse the handle stays valid even after completion or the
// window's end.
enum : unsigned { RRT_GET = 1, RRT_POST = 2, RRT_PUT = 3, RRT_DELETE = 4, RRT_OTHER = 5 };
using LPCSTR_RECEIVER = void (*)(const char* str, unsigned strLength, void* param);
using LPCWSTR_RECEIVER = void (*)(const char16_t* str, unsigned strLength, void* param);
using LPCBYTE_RECEIVER = void (*)(const uint8_t* bytes, unsigned numBytes, void* param);

bool RequestUse(HREQUEST rq);
bool RequestUnUse(HREQUEST rq);
bool RequestUrl(HREQUEST rq, LPCSTR_RECEIVER rcv, void* param);
bool RequestGetRequestType(HREQUEST rq, unsigned* type);
// Form parameters the engine sends apart from the URL and body.
bool RequestGetNumberOfParameters(HREQUEST rq, unsigned* number);
bool RequestGetNthParameterName(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param);
bool RequestGetNthParameterValue(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param);
bool RequestGetData(HREQUEST rq, LPCBYTE_RECEIVER rcv, void* param);
bool RequestGetNumberOfRqHeaders(HREQUEST rq, unsigned* number);
bool RequestGetNthRqHeaderName(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param);
bool RequestGetNthRqHeaderValue(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param);
// Media type and charset of the data handed over on success.
bool RequestSetReceivedDataType(HREQUEST rq, const char* type);
bool RequestSetReceivedDataEncoding(HREQUEST rq, const char* encoding);

// The request functions as one table, fetched once by the host.
struct SciterRequestAPI {
    bool (*RequestUse)(HREQUEST);
    bool (*RequestUnUse)(HREQUEST);
    bool (*RequestUrl)(HREQUEST, LPCSTR_RECEIVER, void*);
    bool (*RequestGetRequestType)(HREQUEST, unsigned*);
    bool (*RequestGetNumberOfParameters)(HREQUEST, unsigned*);
    bool (*RequestGetNthParameterName)(HREQUEST, unsigned, LPCWSTR_RECEIVER, void*);
    bool (*RequestGetNthParameterValue)(HREQUEST, unsigned, LPCWSTR_RECEIVER, void*);
    bool (*RequestGetData)(HREQUEST, LPCBYTE_RECEIVER, void*);
    bool (*RequestGetNumberOfRqHeaders)(HREQUEST, unsigned*);
    bool (*RequestGetNthRqHeaderName)(HREQUEST, unsigned, LPCWSTR_RECEIVER, void*);
    bool (*RequestGetNthRqHeaderValue)(HREQUEST, unsigned, LPCWSTR_RECEIVER, void*);
    bool (*RequestSetReceivedDataType)(HREQUEST, const char*);
    bool (*RequestSetReceivedDataEncoding)(HREQUEST, const char*);
    bool (*RequestSetSucceeded)(HREQUEST, unsigned, const uint8_t*, unsigned);
    bool (*RequestSetFailed)(HREQUEST, unsigned, const char*);
};
const SciterRequestAPI* SciterGetRequestAPI();

// A null frame gives the kit's default size and place. delegateParam is passed back by the kit as the window's
// owner object (the application's window object).
HWINDOW SciterCreateWindow(unsigned creationFlags, const SciterRect* frame, void* delegate, void* delegateParam,
                           HWINDOW parent);
void SciterSetCallback(HWINDOW hwnd, SciterHostCallback cb, void* cbParam);
bool SciterWindowAttachEventHandler(HWINDOW hwnd, ElementEventProc pep, void* tag, unsigned subscription);
bool SciterLoadFile(HWINDOW hwnd, const char16_t* url);
// Set state: p1 the state, p2 for CLOSED 0 asks the page first, 1 closes outright. Get state: returns it.
// Activate: p1 1 brings the window to the front.
uintptr_t SciterWindowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2);
// A custom event with no target goes to every window's document; with one (he the source, heTarget the target) it
// goes to that element of its page. post true delivers it later on the main thread and may be called on any thread
// while the element lives.
bool SciterFireEvent(const BEHAVIOR_EVENT_PARAMS* evt, bool post, bool* handled);

// Elements that native behaviours are attached to: the window showing the element, an attribute as the page had
// it when the behaviour was attached, and the root element of a window's page (null until one of its elements has a
// behaviour).
bool SciterGetElementHwnd(HELEMENT he, HWINDOW* phwnd, bool rootWindow);
bool SciterGetAttributeByNameCB(HELEMENT he, const char* name, LPCWSTR_RECEIVER rcv, void* param);
bool SciterGetRootElement(HWINDOW hwnd, HELEMENT* phe);
// Starts, or with milliseconds 0 stops, a repeating timer of the element; its handlers hear TIMER_PARAMS with the id.
bool SciterSetTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId);
// The platform's window (a GtkWindow) of a kit window, or null.
void* SciterGetNativeWindow(HWINDOW hwnd);
// Renders the element as its window shows it now and hands the picture to done later, on the main thread: width and
// height in pixels, rows packed, 4 bytes a pixel B, G, R, A (straight alpha). An element that could not be rendered
// (gone, hidden, no backend) gets 0, 0 and no pixels. False when the element is unknown (done is then never called).
using ElementPictureCallback = void (*)(void* param, unsigned width, unsigned height, const uint8_t* bgra);
bool SciterRenderElement(HELEMENT he, ElementPictureCallback done, void* param);
// Mouse events go to the element until released, wherever the pointer is.
bool SciterSetCapture(HELEMENT he);
bool SciterReleaseCapture(HELEMENT he);
// Sets and clears element states (STATE_FOCUS: the element takes the keyboard focus).
bool SciterSetElementState(HELEMENT he, unsigned bitsToSet, unsigned bitsToClear, bool update);

// The global asset is seen by every page under its passport's class name; the kit takes a reference.
bool SciterSetGlobalAsset(som_asset_t* asset);
bool SciterReleaseGlobalAsset(som_asset_t* asset);

som_atom_t SciterAtomValue(const char* name);
// The name of an atom; false for an unknown atom.
bool SciterAtomName(som_atom_t atom, std::string* name);

// Graphics: pictures decoded from encoded bytes, made empty, painted into and encoded. Unlike the rest of the kit
// they need no backend and may be used on any thread, one thread at a time for each picture.
enum : unsigned { GRAPHIN_OK = 0, GRAPHIN_BAD_PARAM = 1, GRAPHIN_FAILURE = 2 };
enum : unsigned { IMAGE_ENCODING_RAW = 0, IMAGE_ENCODING_PNG = 1, IMAGE_ENCODING_JPG = 2 };
// Pictures whose header announces more pixels than this are refused before their pixels are decoded.
inline constexpr uint64_t IMAGE_MAX_PIXELS = 100'000'000;
using image_write_function = bool (*)(void* prm, const uint8_t* data, unsigned dataLength);
using image_paint_function = void (*)(void* prm, HGFX hgfx, unsigned width, unsigned height);
// Only PNG, JPEG, GIF and WebP, told by their first bytes; no other decoder sees the bytes. The picture has one
// reference.
unsigned imageLoad(const uint8_t* bytes, unsigned size, HIMG* poutImg);
// A picture of the size, transparent with alpha, opaque black without; sides of 1 to 65535 pixels.
unsigned imageCreate(HIMG* poutImg, unsigned width, unsigned height, bool withAlpha);
unsigned imageGetInfo(HIMG himg, unsigned* width, unsigned* height, bool* usesAlpha);
// Calls the painter once, before returning, with graphics that draw into the picture.
unsigned imagePaint(HIMG himg, image_paint_function pPainter, void* prm);
// Raw encoding writes 4 bytes a pixel (R, G, B, A, not premultiplied), row after row; PNG keeps alpha; JPEG takes a
// quality of 1 to 100 (out of range: 85) and drops alpha. Each reaches the writer in one call.
unsigned imageSave(HIMG himg, image_write_function pfn, void* prm, unsigned encoding, unsigned quality);
unsigned imageAddRef(HIMG himg);
// Drops one reference; the last one frees the picture.
unsigned imageRelease(HIMG himg);
// Draws the picture's area (ix, iy, iw, ih) scaled into the area (x, y, w, h) of the graphics, over what is there;
// iw or ih of 0 stands for the whole picture. Valid only inside the painter that got the graphics.
// The address at which pages load the picture as PNG through the app scheme; the same picture keeps its address.
// The kit holds it only while someone else holds it too.
unsigned imageServe(HIMG himg, std::string* url);
// The PNG bytes of a served picture by its address; false when nobody holds that picture any more.
bool imageServedBytes(const std::string& url, std::string* png);
unsigned gDrawImage(HGFX hgfx, HIMG himg, int x, int y, unsigned w, unsigned h, unsigned ix, unsigned iy, unsigned iw,
                    unsigned ih);
