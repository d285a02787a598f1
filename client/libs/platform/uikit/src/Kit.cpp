/*
 * Holds the engine-independent half of the kit: options, global script objects, atoms, event
 * delivery to behaviours, and the C-style functions that host code calls. One Kit at a time is
 * current; many of the free functions check it and their arguments, then forward to it, answering
 * false, null or zero when there is none. Script objects are described by passports whose names
 * are atoms, so calls by name compare the interned text. Windows carry one host callback and a
 * list of event handlers, and notifyWindowDestroyed tells the callback first and the handlers
 * after it.
 */
#include "cvn_platform_uikit/Backend.h"

#include "KitPrivate.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace cvn::uikit {

namespace {

// Set by the constructor and cleared by the destructor; a plain pointer that owns nothing.
Kit* g_kit = nullptr;

// Atoms live for the process; names are interned once.
struct Atoms {
    // Guards both directions of the table, which must change together: names[ids[x]] is x for each
    // interned name.
    Utils::Mutex mutex;
    std::unordered_map<std::string, som_atom_t> ids GUARDED_BY(mutex);
    std::vector<std::string> names GUARDED_BY(mutex){""};  // atom 0 is no atom
};
Atoms& atoms() {
    static Atoms* a = new Atoms();  // never destroyed: passports keep atoms until the process ends
    return *a;
}

// Null when the asset, its class table or its passport getter is missing, so callers need just one
// check.
const som_passport_t* passportOf(som_asset_t* asset) {
    if (!asset || !asset->isa || !asset->isa->asset_get_passport) return nullptr;
    return asset->isa->asset_get_passport(asset);
}

// An unknown atom gives an empty name.
std::string atomName(som_atom_t atom) {
    std::string name;
    SciterAtomName(atom, &name);
    return name;
}

}  // namespace

Kit::Kit() {
    // A second kit would take over the free functions from the first while that one still holds
    // windows and assets, so it is refused.
    if (g_kit) Exception::raise("uikit: a kit is installed already");
    g_kit = this;
}

// Gives back the reference taken for each global asset. g_kit is cleared last, so Kit::current()
// still answers while the assets are released.
Kit::~Kit() {
    for (som_asset_t* a : m_globals) a->isa->asset_release(a);
    m_globals.clear();
    m_archive.close();
    if (g_kit == this) g_kit = nullptr;
}

Kit* Kit::current() { return g_kit; }

// An option that was not set reads as 0, the same as one set to 0.
uintptr_t Kit::option(unsigned option) const {
    auto it = m_options.find(option);
    return it == m_options.end() ? 0 : it->second;
}

bool Kit::setOption(unsigned option, uintptr_t value) {
    m_options[option] = value;
    return true;
}

// Replaces the earlier receiver; a null proc turns the output off. The kit keeps param as it is,
// so it must stay valid until replaced.
void Kit::setDebugOutput(void* param, DEBUG_OUTPUT_PROC proc) {
    m_debugParam = param;
    m_debugProc = proc;
}

void Kit::debugOutput(unsigned subsystem, unsigned severity, std::u16string_view text) const {
    if (m_debugProc) m_debugProc(m_debugParam, subsystem, severity, text.data(), unsigned(text.size()));
}

// Takes a reference of its own for each registration. An asset registered twice is listed twice
// and needs two releases.
bool Kit::setGlobalAsset(som_asset_t* asset) {
    if (!asset || !passportOf(asset)) return false;
    asset->isa->asset_add_ref(asset);
    m_globals.push_back(asset);
    globalAssetsChanged();
    return true;
}

// Removes one registration and fails for an asset that has none.
bool Kit::releaseGlobalAsset(som_asset_t* asset) {
    auto it = std::find(m_globals.begin(), m_globals.end(), asset);
    if (it == m_globals.end()) return false;
    // Leaves the list before the release, which may destroy the asset, so the list does not hold a
    // dead pointer when the change is announced.
    m_globals.erase(it);
    asset->isa->asset_release(asset);
    globalAssetsChanged();
    return true;
}

som_asset_t* Kit::globalAsset(std::string_view className) const {
    // The latest registration of a name wins, as a page would see it.
    for (auto it = m_globals.rbegin(); it != m_globals.rend(); ++it) {
        const som_passport_t* p = passportOf(*it);
        if (p && atomName(p->name) == className) return *it;
    }
    return nullptr;
}

// Gives each name once, at the place of its first registration, although globalAsset() resolves it
// to the latest one.
std::vector<std::string> Kit::globalAssetNames() const {
    std::vector<std::string> names;
    for (som_asset_t* a : m_globals) {
        if (const som_passport_t* p = passportOf(a)) {
            std::string n = atomName(p->name);
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
        }
    }
    return names;
}

// Finds the method by name in the passport and runs it. Failures come back as error values and not
// as exceptions; a result the method set itself passes through unchanged.
sciter::value Kit::callMethod(som_asset_t* asset, std::string_view method, const std::vector<sciter::value>& args) {
    const som_passport_t* p = passportOf(asset);
    if (!p) return sciter::value::make_error("object has no passport");
    for (size_t i = 0; i < p->n_methods; ++i) {
        const som_method_def_t& m = p->methods[i];
        if (atomName(m.name) != method) continue;
        sciter::value result;
        if (!m.func(asset, unsigned(args.size()), args.data(), &result)) {
            return sciter::value::make_error("call of " + std::string(method) + " failed");
        }
        return result;
    }
    return sciter::value::make_error("no method " + std::string(method));
}

sciter::value Kit::getProperty(som_asset_t* asset, std::string_view property) {
    const som_passport_t* p = passportOf(asset);
    if (!p) return sciter::value::make_error("object has no passport");
    for (size_t i = 0; i < p->n_properties; ++i) {
        const som_property_def_t& d = p->properties[i];
        // A property without a getter is passed over, so reading it ends in the "no property"
        // error.
        if (atomName(d.name) != property || !d.getter) continue;
        sciter::value result;
        if (!d.getter(asset, &result)) return sciter::value::make_error("read of " + std::string(property) + " failed");
        return result;
    }
    return sciter::value::make_error("no property " + std::string(property));
}

bool Kit::setProperty(som_asset_t* asset, std::string_view property, const sciter::value& v) {
    const som_passport_t* p = passportOf(asset);
    if (!p) return false;
    for (size_t i = 0; i < p->n_properties; ++i) {
        const som_property_def_t& d = p->properties[i];
        // The first property of that name decides; without a setter it is read-only and the write
        // fails.
        if (atomName(d.name) == property) return d.setter && d.setter(asset, &v);
    }
    return false;
}

// Lists the class for callers that build a script-side counterpart. The flag beside each property
// name tells whether it can be written. The lists are cleared first, so info can be reused.
bool Kit::describe(som_asset_t* asset, ClassInfo* info) {
    const som_passport_t* p = passportOf(asset);
    if (!p || !info) return false;
    info->name = atomName(p->name);
    info->methods.clear();
    info->properties.clear();
    for (size_t i = 0; i < p->n_methods; ++i) info->methods.push_back(atomName(p->methods[i].name));
    for (size_t i = 0; i < p->n_properties; ++i) {
        info->properties.emplace_back(atomName(p->properties[i].name), p->properties[i].setter != nullptr);
    }
    return true;
}

// Each window has one callback; a later call replaces it. A destroyed window accepts none, as no
// notification would follow.
bool Kit::setCallback(HWINDOW hwnd, SciterHostCallback cb, void* param) {
    if (!hwnd || !hwnd->alive) return false;
    hwnd->callback = cb;
    hwnd->callbackParam = param;
    return true;
}

bool Kit::attachEventHandler(HWINDOW hwnd, ElementEventProc proc, void* tag, unsigned subscription) {
    if (!hwnd || !hwnd->alive || !proc) return false;
    // Listed before it hears the attach, so notifyWindowDestroyed will send the matching detach.
    // Window handlers get a null element.
    hwnd->handlers.push_back({proc, tag, subscription});
    INITIALIZATION_PARAMS attach{BEHAVIOR_ATTACH};
    proc(tag, nullptr, HANDLE_INITIALIZATION, &attach);
    return true;
}

unsigned Kit::notifyLoadData(HWINDOW hwnd, std::u16string_view uri, HREQUEST rq) {
    // Without a host callback nobody can object, so the load goes ahead.
    if (!hwnd || !hwnd->callback) return LOAD_OK;
    // The view need not end in a null, but the notification carries a C string; this copy lives
    // until the callback has returned.
    const std::u16string uriText(uri);
    SCN_LOAD_DATA n{};
    n.code = SC_LOAD_DATA;
    n.hwnd = hwnd;
    n.uri = uriText.c_str();
    n.requestId = rq;
    return hwnd->callback(&n, hwnd->callbackParam);
}

// Asks the host for a behaviour by name. Both a nonzero answer and an elementProc are needed;
// otherwise the result is null and tag is left as it was.
ElementEventProc Kit::notifyAttachBehavior(HWINDOW hwnd, HELEMENT element, const char* name, void** tag) {
    if (!hwnd || !hwnd->callback) return nullptr;
    SCN_ATTACH_BEHAVIOR n{};
    n.code = SC_ATTACH_BEHAVIOR;
    n.hwnd = hwnd;
    n.element = element;
    n.behaviorName = name;
    if (hwnd->callback(&n, hwnd->callbackParam) == 0 || !n.elementProc) return nullptr;
    if (tag) *tag = n.elementTag;
    return n.elementProc;
}

unsigned Kit::askSubscription(ElementEventProc proc, void* tag) {
    unsigned groups = HANDLE_ALL;
    // A handler that does not answer gets all groups. The mask is set again because the handler
    // may have written to it before failing.
    if (proc && !proc(tag, nullptr, SUBSCRIPTIONS_REQUEST, &groups)) groups = HANDLE_ALL;
    return groups;
}

void Kit::deliverTimer(HELEMENT he, uintptr_t timerId) {
    if (!he) return;
    const auto behaviors = he->behaviors;  // a handler may detach
    for (const auto& b : behaviors) {
        if (!(b.subscription & HANDLE_TIMER)) continue;
        TIMER_PARAMS p{timerId};
        b.proc(b.tag, he, HANDLE_TIMER, &p);
    }
}

// Offers one event to each subscribed behaviour in turn, all sharing the same params, so a change
// made by one is seen by the next.
bool Kit::deliverMouse(HELEMENT he, MOUSE_PARAMS& params) {
    if (!he) return false;
    bool handled = false;
    const auto behaviors = he->behaviors;  // a handler may detach
    for (const auto& b : behaviors) {
        if (!(b.subscription & HANDLE_MOUSE)) continue;
        // The call stands left of the || on purpose: the other way round, the first behaviour to
        // handle the event would keep the later ones from seeing it.
        handled = b.proc(b.tag, he, HANDLE_MOUSE, &params) || handled;
    }
    return handled;
}

// Looks at the subscriptions only and calls no handler.
bool Kit::takesMouse(HELEMENT he) {
    if (!he) return false;
    for (const auto& b : he->behaviors) {
        if (b.subscription & HANDLE_MOUSE) return true;
    }
    return false;
}

// Works as deliverMouse does: each subscribed behaviour sees the key, and one that handles it is
// enough for true.
bool Kit::deliverKey(HELEMENT he, KEY_PARAMS& params) {
    if (!he) return false;
    bool handled = false;
    const auto behaviors = he->behaviors;  // a handler may detach
    for (const auto& b : behaviors) {
        if (!(b.subscription & HANDLE_KEY)) continue;
        handled = b.proc(b.tag, he, HANDLE_KEY, &params) || handled;
    }
    return handled;
}

bool Kit::takesKeys(HELEMENT he) {
    if (!he) return false;
    for (const auto& b : he->behaviors) {
        if (b.subscription & HANDLE_KEY) return true;
    }
    return false;
}

std::vector<som_asset_t*> Kit::scriptObjects(HELEMENT he) {
    std::vector<som_asset_t*> out;
    if (!he) return out;
    for (const auto& b : he->behaviors) {
        som_asset_t* object = nullptr;
        // Sent whatever the subscription. The pointer is checked as well as the answer, since
        // event_handler::element_proc returns true even when its script object is null.
        if (b.proc && b.proc(b.tag, he, SCRIPT_OBJECT_REQUEST, &object) && object) out.push_back(object);
    }
    return out;
}

// Works in two rounds. The first sends the request without a destination to learn which behaviours
// provide video; the second sends it again, with the destination, to those that said yes. If only
// the second of three subscribed behaviours agrees, it is called twice and the others once.
bool Kit::requestVideoBind(HELEMENT he, HELEMENT target, sciter::video_destination* destination) {
    if (!he || !destination) return false;
    std::vector<Element::Behavior> providers;
    for (const auto& b : he->behaviors) {
        if (!(b.subscription & HANDLE_BEHAVIOR_EVENT)) continue;
        BEHAVIOR_EVENT_PARAMS p;
        p.cmd = VIDEO_BIND_RQ;
        p.he = he;
        p.heTarget = target;
        if (b.proc(b.tag, he, HANDLE_BEHAVIOR_EVENT, &p)) providers.push_back(b);
    }
    for (const auto& b : providers) {
        BEHAVIOR_EVENT_PARAMS p;
        p.cmd = VIDEO_BIND_RQ;
        p.he = he;
        p.heTarget = target;
        // The destination travels as an integer in reason; the receiving behaviour casts it back.
        p.reason = reinterpret_cast<uintptr_t>(destination);
        b.proc(b.tag, he, HANDLE_BEHAVIOR_EVENT, &p);
    }
    // Tells whether a provider was found in the first round; the answers of the second are not
    // used.
    return !providers.empty();
}

void Kit::notifyWindowDestroyed(HWINDOW hwnd) {
    if (!hwnd || !hwnd->alive) return;
    // Cleared before any call out, so a nested or repeated destroy returns at once and no new
    // handler can be attached during the teardown.
    hwnd->alive = false;
    hwnd->state = SCITER_WINDOW_STATE_CLOSED;
    if (hwnd->callback) {
        SCN_ENGINE_DESTROYED n{};
        n.code = SC_ENGINE_DESTROYED;
        n.hwnd = hwnd;
        // Comes before the detach below: a bound sciter::window drops its own reference here and
        // is still held by its handler's reference until that detach.
        hwnd->callback(&n, hwnd->callbackParam);
    }
    hwnd->callback = nullptr;
    // Moved out first, so the loop runs over a list that the handlers cannot reach through the
    // window.
    auto handlers = std::move(hwnd->handlers);
    hwnd->handlers.clear();
    for (const auto& h : handlers) {
        INITIALIZATION_PARAMS detach{BEHAVIOR_DETACH};
        h.proc(h.tag, nullptr, HANDLE_INITIALIZATION, &detach);
    }
}

}  // namespace cvn::uikit

using cvn::uikit::Kit;

// The window is ignored: options belong to the whole kit. The debug output below works the same
// way.
bool SciterSetOption(HWINDOW, unsigned option, uintptr_t value) {
    return Kit::current() && Kit::current()->setOption(option, value);
}

bool SciterSetMediaVars(HWINDOW, const sciter::value* mediaVars) {
    // Anything but a map is refused, and the earlier variables stay in force.
    if (!Kit::current() || !mediaVars || !mediaVars->is_map()) return false;
    Kit::current()->setMediaVars(*mediaVars);
    return true;
}

void SciterSetupDebugOutput(HWINDOW, void* param, DEBUG_OUTPUT_PROC proc) {
    if (Kit::current()) Kit::current()->setDebugOutput(param, proc);
}

// The kit has a single archive and its address serves as the handle, so each successful open
// returns the same pointer while that kit lives.
HSARCHIVE SciterOpenArchive(const uint8_t* archiveData, unsigned archiveDataLength) {
    if (!Kit::current()) return nullptr;
    auto& archive = Kit::current()->archive();
    if (!archive.open(archiveData, archiveDataLength)) {
        LOGF(Log::WRN, "[uikit] archive open failed size=%u", archiveDataLength);
        return nullptr;
    }
    return &archive;
}

bool SciterGetArchiveItem(HSARCHIVE harc, const char16_t* path, const uint8_t** pdata, unsigned* pdataLength) {
    // A handle is accepted only if it is the current kit's own archive; one kept from an earlier
    // kit with another address fails here.
    if (!Kit::current() || harc != &Kit::current()->archive() || !path || !pdata || !pdataLength) return false;
    auto item = Kit::current()->archive().item(std::u16string_view(path));
    if (!item) return false;
    *pdata = item->data();
    *pdataLength = unsigned(item->size());
    return true;
}

bool SciterCloseArchive(HSARCHIVE harc) {
    if (!Kit::current() || harc != &Kit::current()->archive()) return false;
    Kit::current()->archive().close();
    return true;
}

bool SciterDataReady(HWINDOW hwnd, const char16_t* uri, const uint8_t* data, unsigned dataLength) {
    if (!Kit::current() || !hwnd || !uri) return false;
    return Kit::current()->dataReady(hwnd, uri, data, dataLength);
}

// Success and failure both end in completeRequest. This one carries a status and the data,
// RequestSetFailed a status and a reason, where a null reason becomes empty text.
bool RequestSetSucceeded(HREQUEST rq, unsigned status, const uint8_t* data, unsigned dataLength) {
    return Kit::current() && rq && Kit::current()->completeRequest(rq, true, status, data, dataLength, {});
}

bool RequestSetFailed(HREQUEST rq, unsigned status, const char* reason) {
    return Kit::current() && rq && Kit::current()->completeRequest(rq, false, status, nullptr, 0, reason ? reason : "");
}

// Keeps the request alive past its completion; each successful call needs one RequestUnUse.
bool RequestUse(HREQUEST rq) {
    if (!Kit::current() || !rq) return false;
    ++rq->uses;
    return true;
}

bool RequestUnUse(HREQUEST rq) {
    // A release without a matching use is refused, so the count cannot go below zero.
    if (!Kit::current() || !rq || rq->uses <= 0) return false;
    // The last user frees the request only when it is done; one still running stays for its
    // completion. Use, completion and UnUse take the count from 1 to 0 with done set, and rq must
    // not be touched after that.
    if (--rq->uses == 0 && rq->done) Kit::current()->releaseRequest(rq);
    return true;
}

bool RequestUrl(HREQUEST rq, LPCSTR_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || !rcv) return false;
    // The text is a local copy, so the receiver must take what it needs before it returns. The
    // other receiver functions for converted text work alike.
    const std::string url = sciter::utf16_to_utf8(rq->uri);
    rcv(url.c_str(), unsigned(url.size()), param);
    return true;
}

bool RequestGetRequestType(HREQUEST rq, unsigned* type) {
    if (!Kit::current() || !rq || !type) return false;
    *type = rq->type;
    return true;
}

bool RequestGetNumberOfParameters(HREQUEST rq, unsigned* number) {
    if (!Kit::current() || !rq || !number) return false;
    *number = unsigned(rq->parameters.size());
    return true;
}

namespace {
bool giveText16(const std::u16string& text, LPCWSTR_RECEIVER rcv, void* param) {
    if (!rcv) return false;
    rcv(text.c_str(), unsigned(text.size()), param);
    return true;
}
}  // namespace

// Valid indexes run from 0 to the number of parameters less one; past that the receiver is not
// called and the result is false.
bool RequestGetNthParameterName(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || n >= rq->parameters.size()) return false;
    return giveText16(rq->parameters[n].first, rcv, param);
}

bool RequestGetNthParameterValue(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || n >= rq->parameters.size()) return false;
    return giveText16(rq->parameters[n].second, rcv, param);
}

bool RequestGetData(HREQUEST rq, LPCBYTE_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || !rcv) return false;
    // An empty body still calls the receiver, with size 0.
    rcv(rq->body.data(), unsigned(rq->body.size()), param);
    return true;
}

bool RequestGetNumberOfRqHeaders(HREQUEST rq, unsigned* number) {
    if (!Kit::current() || !rq || !number) return false;
    *number = unsigned(rq->headers.size());
    return true;
}

bool RequestGetNthRqHeaderName(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || n >= rq->headers.size()) return false;
    // Headers are kept in UTF-8, unlike the parameters. The converted temporary lives until
    // giveText16 returns, which covers the receiver's call.
    return giveText16(sciter::utf8_to_utf16(rq->headers[n].first), rcv, param);
}

bool RequestGetNthRqHeaderValue(HREQUEST rq, unsigned n, LPCWSTR_RECEIVER rcv, void* param) {
    if (!Kit::current() || !rq || n >= rq->headers.size()) return false;
    return giveText16(sciter::utf8_to_utf16(rq->headers[n].second), rcv, param);
}

bool RequestSetReceivedDataType(HREQUEST rq, const char* type) {
    // The type can be changed only until the request is done; the encoding below follows the same
    // rule.
    if (!Kit::current() || !rq || !type || rq->done) return false;
    rq->dataType = type;
    return true;
}

bool RequestSetReceivedDataEncoding(HREQUEST rq, const char* encoding) {
    if (!Kit::current() || !rq || !encoding || rq->done) return false;
    rq->dataEncoding = encoding;
    return true;
}

const SciterRequestAPI* SciterGetRequestAPI() {
    // Filled by position: the entries must stay in the order of the struct's members, or callers
    // would reach the wrong function.
    static const SciterRequestAPI api{
        &RequestUse,
        &RequestUnUse,
        &RequestUrl,
        &RequestGetRequestType,
        &RequestGetNumberOfParameters,
        &RequestGetNthParameterName,
        &RequestGetNthParameterValue,
        &RequestGetData,
        &RequestGetNumberOfRqHeaders,
        &RequestGetNthRqHeaderName,
        &RequestGetNthRqHeaderValue,
        &RequestSetReceivedDataType,
        &RequestSetReceivedDataEncoding,
        &RequestSetSucceeded,
        &RequestSetFailed,
    };
    return &api;
}

// The third argument and the parent window are ignored; the delegate parameter is passed on to the
// kit.
HWINDOW SciterCreateWindow(unsigned creationFlags, const SciterRect* frame, void*, void* delegateParam, HWINDOW) {
    return Kit::current() ? Kit::current()->createWindow(creationFlags, frame, delegateParam) : nullptr;
}

void SciterSetCallback(HWINDOW hwnd, SciterHostCallback cb, void* cbParam) { Kit::setCallback(hwnd, cb, cbParam); }

bool SciterWindowAttachEventHandler(HWINDOW hwnd, ElementEventProc pep, void* tag, unsigned subscription) {
    return Kit::attachEventHandler(hwnd, pep, tag, subscription);
}

bool SciterGetElementHwnd(HELEMENT he, HWINDOW* phwnd, bool) {
    if (!he || !phwnd) return false;
    *phwnd = he->window;
    return he->window != nullptr;
}

bool SciterGetAttributeByNameCB(HELEMENT he, const char* name, LPCWSTR_RECEIVER rcv, void* param) {
    if (!he || !name || !rcv) return false;
    auto it = he->attributes.find(name);
    // A missing attribute returns false without calling the receiver, while an empty one calls it
    // with length 0.
    if (it == he->attributes.end()) return false;
    rcv(it->second.c_str(), unsigned(it->second.size()), param);
    return true;
}

// Forwards to the kit's timers, where 0 milliseconds stops the timer with this id.
bool SciterSetTimer(HELEMENT he, unsigned milliseconds, uintptr_t timerId) {
    auto* kit = cvn::uikit::Kit::current();
    return kit && he && kit->setTimer(he, milliseconds, timerId);
}

bool SciterGetRootElement(HWINDOW hwnd, HELEMENT* phe) {
    auto* kit = cvn::uikit::Kit::current();
    if (!kit || !hwnd || !phe) return false;
    *phe = kit->rootElement(hwnd);
    return *phe != nullptr;
}

void* SciterGetNativeWindow(HWINDOW hwnd) {
    auto* kit = cvn::uikit::Kit::current();
    return kit && hwnd ? kit->nativeWindow(hwnd) : nullptr;
}

bool SciterRenderElement(HELEMENT he, ElementPictureCallback done, void* param) {
    auto* kit = cvn::uikit::Kit::current();
    return kit && he && done && kit->renderElement(he, done, param);
}

// Taking and releasing the capture share one kit method, told apart by the flag.
bool SciterSetCapture(HELEMENT he) {
    auto* kit = cvn::uikit::Kit::current();
    return kit && he && kit->setCapture(he, true);
}

bool SciterReleaseCapture(HELEMENT he) {
    auto* kit = cvn::uikit::Kit::current();
    return kit && he && kit->setCapture(he, false);
}

bool SciterSetElementState(HELEMENT he, unsigned bitsToSet, unsigned, bool) {
    auto* kit = cvn::uikit::Kit::current();
    if (!kit || !he) return false;
    // Of all the state bits only focus is passed to the kit. Other bits are accepted with true and
    // change nothing, and the bits to clear are ignored.
    return (bitsToSet & STATE_FOCUS) ? kit->setFocus(he) : true;
}

bool SciterLoadFile(HWINDOW hwnd, const char16_t* url) {
    if (!Kit::current() || !hwnd || !hwnd->alive || !url) return false;
    return Kit::current()->loadFile(hwnd, url);
}

// Returns 0 for a missing or destroyed window, which a caller cannot tell from a command that
// itself answers 0.
uintptr_t SciterWindowExec(HWINDOW hwnd, unsigned command, uintptr_t p1, uintptr_t p2) {
    if (!Kit::current() || !hwnd || !hwnd->alive) return 0;
    return Kit::current()->windowExec(hwnd, command, p1, p2);
}

bool SciterFireEvent(const BEHAVIOR_EVENT_PARAMS* evt, bool post, bool* handled) {
    // Reset before the checks, so the caller reads a defined value even when the call fails.
    if (handled) *handled = false;
    if (!Kit::current() || !evt) return false;
    return Kit::current()->fireEvent(*evt, post);
}

bool SciterSetGlobalAsset(som_asset_t* asset) { return Kit::current() && Kit::current()->setGlobalAsset(asset); }

bool SciterReleaseGlobalAsset(som_asset_t* asset) {
    return Kit::current() && Kit::current()->releaseGlobalAsset(asset);
}

// Interns a name; a null name gives 0, the value that stands for no atom.
som_atom_t SciterAtomValue(const char* name) {
    if (!name) return 0;
    auto& a = cvn::uikit::atoms();
    Utils::LockGuard lock(a.mutex);
    // The next free index is offered as the new atom and dropped if the name is known. As names
    // starts with one empty entry, the first name gets 1 and the second 2, and asking for the
    // first again returns 1.
    auto [it, added] = a.ids.emplace(name, som_atom_t(a.names.size()));
    if (added) a.names.emplace_back(name);
    return it->second;
}

bool SciterAtomName(som_atom_t atom, std::string* name) {
    auto& a = cvn::uikit::atoms();
    Utils::LockGuard lock(a.mutex);
    if (atom == 0 || atom >= a.names.size()) return false;
    // Copied under the lock, because a name interned by another thread may make the vector move
    // its strings. A null name just asks whether the atom exists.
    if (name) *name = a.names[atom];
    return true;
}
