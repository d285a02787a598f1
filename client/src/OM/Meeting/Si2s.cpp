/*
 * Translates between script values and the share-selection controller. Incoming objects, ids,
 * flags and words are read by lenient helpers that replace unusable input with a default instead
 * of failing; outgoing state is built as maps with names in place of enum codes. An option is
 * identified by type and id, and the maps sent out use the same keys that readOption reads, so
 * script can hand a received object back in a later call. Nothing is cached between calls.
 */
#include "OM/Meeting/Si2s.h"

#include "Meeting/ScreenSharing/IScreenSharingParts.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <string>

namespace OM {

using sciter::value;
using Controller = ::Meeting::ISi2sController;
using Type = Controller::SharedObjectType;

namespace {

// The position is the enum code, so the order must follow SharedObjectType. The table works both
// ways: code 3 is written as "broadcaster", and "broadcaster" is read back as 3. A new type needs
// its name at the matching place.
const char* const kTypeNames[] = {"none",        "monitor", "whiteboard", "broadcaster",
                                  "choose_apps", "desktop", "app",        "ourself"};
// These two tables are used for output alone and are likewise indexed by code, State's mode in the
// first and its view in the second.
const char* const kModeNames[] = {"none", "start", "change", "transfer", "remote"};
const char* const kViewNames[] = {"main", "broadcaster", "choose_apps"};

// A code outside its table is written as the table's first name ("none", "main").
template <size_t N>
value nameOf(const char* const (&names)[N], uint32_t code) {
    // The code is unsigned, so one comparison covers the whole range: with five mode names, 4
    // gives "remote" and 5 gives "none".
    return value(names[code < N ? code : 0]);
}

// Script integers are 32-bit: ids from 2^31 up read negative and come back as the same unsigned value.
value idValue(uint32_t id) { return value(int32_t(id)); }

// Undoes idValue: id 4294967295 reaches script as -1, and the cast turns -1 back into 4294967295.
// Other types, floating-point numbers and numeric strings included, read as 0.
uint32_t readId(const value& v) { return v.is_int() || v.is_bool() ? uint32_t(v.get_int64()) : 0; }

// Only booleans and integers can switch something on. The string "true" reads as false.
bool readFlag(const value& v) { return (v.is_bool() || v.is_int()) && v.get_int64() != 0; }

// A type word (exactly, as written) or its code; anything else is none.
Type readType(const value& v) {
    if (v.is_string()) {
        const std::string& text = v.get_chars();
        // The index found is the enum code, which is why the table order matters here too.
        for (uint32_t i = 0; i < std::size(kTypeNames); ++i) {
            if (text == kTypeNames[i]) return Type(i);
        }
        return Type::None;
    }
    if (v.is_int()) {
        const int64_t code = v.get_int64();
        // The range is checked on the 64-bit number before the cast, so a large code can't wrap
        // into a valid one. With eight names, 7 is accepted while 8 and -1 become None.
        return code >= 0 && code < int64_t(std::size(kTypeNames)) ? Type(code) : Type::None;
    }
    return Type::None;
}

// The common reader for whatever script passes as an object or option. Fields are read separately,
// so a missing one takes its default: type none, id 0, not selected.
Controller::ShareOption readOption(const value& v) {
    return {readType(v.get_item("type")), readId(v.get_item("id")), readFlag(v.get_item("selected"))};
}

std::string textOf(const value& v) {
    std::string text;
    v.to_string(&text);
    return text;
}

// Cancel is the fallback, not just the meaning of "cancel": a misspelt or differently cased word
// such as "Stop" cancels too.
Controller::Action readAction(const value& v) {
    const std::string text = textOf(v);
    if (text == "stop") return Controller::Action::Stop;
    if (text == "start") return Controller::Action::Start;
    if (text == "pause") return Controller::Action::Pause;
    if (text == "resume") return Controller::Action::Resume;
    return Controller::Action::Cancel;
}

// Main is the fallback for any other text, in line with nameOf, which writes an unknown view code
// as "main".
Controller::State::View readView(const value& v) {
    const std::string text = textOf(v);
    if (text == "broadcaster") return Controller::State::View::Broadcaster;
    if (text == "choose_apps") return Controller::State::View::ChooseApps;
    return Controller::State::View::Main;
}

// The three keys are the ones readOption looks for; renaming one here breaks the way back.
value shortValue(Type type, uint32_t id, bool selected) {
    value m = value::make_map();
    m.set_item("type", nameOf(kTypeNames, uint32_t(type)));
    m.set_item("id", idValue(id));
    m.set_item("selected", value(selected));
    return m;
}

value stateValue(const Controller::State& s) {
    value m = value::make_map();
    m.set_item("mode", nameOf(kModeNames, uint32_t(s.mode)));
    m.set_item("view", nameOf(kViewNames, uint32_t(s.view)));
    // Left undefined until the first append makes it an array, so with no share options script
    // sees undefined, not an empty list.
    value options;
    for (const auto& o : s.shareOptions) options.append(shortValue(o.type, o.id, o.selected));
    m.set_item("shareOptions", options);
    m.set_item("paused", value(s.paused));
    m.set_item("soundSharingEnabled", value(s.soundSharingEnabled));
    m.set_item("autoSharingEnabled", value(s.autoSharingEnabled));
    m.set_item("remoteName", value(s.remoteName));
    return m;
}

// Carries the keys of shortValue as well, so a monitor can also be passed back as an option. Its
// "sharedItems" is undefined when nothing is in it, and the "id" of an item is what
// selectShareObjectItem takes as itemId.
value monitorValue(const Controller::Monitor& monitor) {
    value m = value::make_map();
    m.set_item("type", nameOf(kTypeNames, uint32_t(monitor.type)));
    m.set_item("id", idValue(monitor.id));
    m.set_item("name", value(monitor.name));
    m.set_item("selected", value(monitor.selected));
    m.set_item("selectedAll", value(monitor.selectedAll));
    value items;
    for (const auto& i : monitor.sharedItems) {
        value item = value::make_map();
        item.set_item("type", nameOf(kTypeNames, uint32_t(i.type)));
        item.set_item("id", idValue(i.id));
        item.set_item("name", value(i.name));
        item.set_item("filename", value(i.filename));
        item.set_item("selected", value(i.selected));
        items.append(item);
    }
    m.set_item("sharedItems", items);
    return m;
}

}  // namespace

// An empty std::function throws when called, so it is tested first and treated like a lookup that
// found nothing.
std::shared_ptr<Controller> Si2s::controller() const { return m_lookup ? m_lookup() : nullptr; }

value Si2s::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto c = controller();
    return c ? stateValue(c->getState()) : value();
}

value Si2s::getShareObject(value option) {
    CVN_DCHECK_MAIN_THREAD();
    const auto c = controller();
    if (!c) return value();
    // The object is a plain pointer obtained from the controller, so the local shared controller
    // must stay in scope until the map is built.
    const auto* object = c->getShareObject(readOption(option));
    if (!object) return value();
    // The type decides the static_cast, which checks nothing at run time: Monitor has extra
    // fields, the next three types share ShareObject. Other types, such as Desktop or App, have no
    // map and give undefined. A new type must be put with the class it really has.
    switch (object->getType()) {
        case Type::Monitor:
            return monitorValue(static_cast<const Controller::Monitor&>(*object));
        case Type::Whiteboard:
        case Type::Broadcaster:
        case Type::ChooseApps: {
            const auto& s = static_cast<const Controller::ShareObject&>(*object);
            return shortValue(s.type, s.id, s.selected);
        }
        default:
            return value();
    }
}

void Si2s::selectShareObject(value object, value selected) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->selectShareObject(readOption(object), readFlag(selected));
}

void Si2s::selectOption(value option, value selected) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->selectOption(readOption(option), readFlag(selected));
}

void Si2s::selectShareObjectItem(value object, value itemId, value selected) {
    CVN_DCHECK_MAIN_THREAD();
    // The first argument names the containing object by type and id; the item inside it is given
    // by id alone. The flag to apply is the third argument, separate from any "selected" in the
    // object.
    if (const auto c = controller()) c->selectShareObjectItem(readOption(object), readId(itemId), readFlag(selected));
}

void Si2s::action(value action) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->action(readAction(action));
}

void Si2s::setSoundSharingEnabled(value enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->setSoundSharingEnabled(readFlag(enabled));
}

void Si2s::setAutoSharingEnabled(value enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->setAutoSharingEnabled(readFlag(enabled));
}

void Si2s::openView(value view) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto c = controller()) c->openView(readView(view));
}

som_passport_t* Si2s::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // The methods take raw script values, so the conversions and defaults above apply, not those
    // of the binding.
    static sciter::om::passport_def def("Si2s",
                                        {
                                            method<&Si2s::getState>("getState"),
                                            method<&Si2s::getShareObject>("getShareObject"),
                                            method<&Si2s::selectShareObject>("selectShareObject"),
                                            method<&Si2s::selectOption>("selectOption"),
                                            method<&Si2s::selectShareObjectItem>("selectShareObjectItem"),
                                            method<&Si2s::action>("action"),
                                            method<&Si2s::setSoundSharingEnabled>("setSoundSharingEnabled"),
                                            method<&Si2s::setAutoSharingEnabled>("setAutoSharingEnabled"),
                                            method<&Si2s::openView>("openView"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
