/*
 * Bridges script calls to the current conference's whiteboard controller. Arguments arrive as
 * script values, the helpers at the top turn them into text, numbers, flags or a tool, and the
 * controller gets plain C++ types. In the other direction the controller's state becomes a script
 * map. Each method that acts on the controller fetches it afresh and holds the shared pointer
 * until its call is done. Without a controller the arguments are not even read.
 */
#include "OM/Meeting/Whiteboard.h"

#include "Meeting/ScreenSharing/IScreenSharingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <string>

namespace OM {

using sciter::value;
using Controller = ::Meeting::IWhiteboardController;
using Tool = Controller::State::Tool;

namespace {

// Indexed by the number of the Tool value, so the order here must follow the enum: entry 1 is the
// text for Tool(1). Reading and writing both use this table.
const char* const kToolNames[] = {"none", "pen", "eraser", "arrow"};

std::string whiteboardText(const value& v) {
    std::string text;
    v.to_string(&text);
    return text;
}

// The kit's integer reading: a boolean as 0 or 1, a float cut to its integer part, anything else 0.
int whiteboardInteger(const value& v) {
    int i = 0;
    return ValueIntData(&v, &i) == HV_OK ? i : 0;
}

// A number counts as true once its integer part is not 0: 2 is true, 0.5 is cut to 0 and so false.
// Text is false whatever it says.
bool whiteboardFlag(const value& v) { return whiteboardInteger(v) != 0; }

// The conversion wraps modulo 2^32, so -1 reaches the controller as 4294967295.
uint32_t whiteboardUnsigned(const value& v) { return uint32_t(whiteboardInteger(v)); }

// Exactly one of the names, case and all; anything else is none.
Tool readTool(const value& v) {
    const std::string text = whiteboardText(v);
    // Starts at 1 because "none" needs no match of its own: it falls through to the same answer as
    // an unknown text.
    for (uint32_t i = 1; i < std::size(kToolNames); ++i) {
        if (text == kToolNames[i]) return Tool(i);
    }
    return Tool::None;
}

value stateValue(const Controller::State& s) {
    value m = value::make_map();
    // The number is checked against the table before it is used as an index. A negative one turns
    // into a large unsigned number and so also ends up as "none".
    const auto tool = uint32_t(s.tool);
    m.set_item("tool", value(tool < std::size(kToolNames) ? kToolNames[tool] : kToolNames[0]));
    m.set_item("presenting", value(s.presenting));
    m.set_item("visible", value(s.visible));
    m.set_item("hostControls", value(s.hostControls));
    m.set_item("toolbarVisible", value(s.toolbarVisible));
    m.set_item("watchingAnnotationsAllowed", value(s.watchingAnnotationsAllowed));
    m.set_item("presentingAnnotationsAllowed", value(s.presentingAnnotationsAllowed));
    m.set_item("color", value(s.color));
    return m;
}

}  // namespace

// The lookup itself is tested first, since calling an empty std::function throws. Callers then
// have just one case to handle, a null pointer.
std::shared_ptr<Controller> Whiteboard::controller() const { return m_lookup ? m_lookup() : nullptr; }

value Whiteboard::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto c = controller();
    return c ? stateValue(c->getState()) : value();
}

void Whiteboard::setTool(value tool) {
    CVN_DCHECK_MAIN_THREAD();
    // An unknown name is still passed on, as Tool::None: "Pen" deselects the tool and does not
    // keep the present one.
    if (const auto c = controller()) c->setTool(int(readTool(tool)));
}

void Whiteboard::setColor(value color) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) {
        // Both calls go to the controller fetched once above, with the tracking call ahead of the
        // colour change.
        c->trackStartDraw();
        c->setColor(whiteboardText(color));
    }
}

void Whiteboard::clear(value all) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->clear(whiteboardFlag(all));
}

void Whiteboard::deleteArrows(value all) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->deleteArrow(whiteboardFlag(all));
}

void Whiteboard::undo() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->undo();
}

void Whiteboard::getWhiteboardSnapshot() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->getWhiteboardSnapshot();
}

void Whiteboard::setAnnotationsAllowed(value allowed) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->setAnnotationsAllowed(whiteboardFlag(allowed));
}

void Whiteboard::showToolbar(value show) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->showToolbar(whiteboardFlag(show));
}

void Whiteboard::setSize(value width, value height) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->setSize(whiteboardUnsigned(width), whiteboardUnsigned(height));
}

void Whiteboard::setFileReady(value path, value format) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->setFileReady(whiteboardText(path), whiteboardText(format));
}

void Whiteboard::saveTool() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->saveTool();
}

void Whiteboard::restoreTool() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->restoreTool();
}

som_passport_t* Whiteboard::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // Built on the first call and shared by every Whiteboard object, so it holds nothing about one
    // instance. The quoted names are the ones scripts call; a new method stays out of their reach
    // until it is listed here.
    static sciter::om::passport_def def("Whiteboard",
                                        {
                                            method<&Whiteboard::getState>("getState"),
                                            method<&Whiteboard::setTool>("setTool"),
                                            method<&Whiteboard::setColor>("setColor"),
                                            method<&Whiteboard::clear>("clear"),
                                            method<&Whiteboard::deleteArrows>("deleteArrows"),
                                            method<&Whiteboard::undo>("undo"),
                                            method<&Whiteboard::getWhiteboardSnapshot>("getWhiteboardSnapshot"),
                                            method<&Whiteboard::setAnnotationsAllowed>("setAnnotationsAllowed"),
                                            method<&Whiteboard::showToolbar>("showToolbar"),
                                            method<&Whiteboard::setSize>("setSize"),
                                            method<&Whiteboard::setFileReady>("setFileReady"),
                                            method<&Whiteboard::saveTool>("saveTool"),
                                            method<&Whiteboard::restoreTool>("restoreTool"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
