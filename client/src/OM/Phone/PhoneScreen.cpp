/*
 * Serves the phone screen's lists, panel switch, flags and counters to page scripts. Nothing is
 * stored here: each call goes through the source's callbacks, and a missing source or callback
 * turns into undefined, zero, false or no action. Entries pass through wrap(), which pairs them
 * with the shared actions so the resulting object can reach the phone. Panel types are numbers
 * towards the source and words towards scripts, and two static functions convert between them.
 */
#include "OM/Phone/PhoneScreen.h"

#include "OM/Phone/PhoneResourceItem.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

using sciter::value;

PhoneScreen::PhoneScreen(std::shared_ptr<const PhoneScreenSource> source,
                         std::shared_ptr<const PhoneResourceActions> actions)
    : m_source(std::move(source)), m_actions(std::move(actions)) {}

PhoneScreen::~PhoneScreen() = default;

value PhoneScreen::resourceTypeValue(int32_t type) {
    switch (type) {
        case 1:
            return value("history");
        case 2:
            return value("voicemail");
        case 3:
            return value("recording");
        default:
            return value();
    }
}

// Must stay the inverse of resourceTypeValue: "voicemail" gives 2, and 2 gives "voicemail". The
// match is exact and case-sensitive, so "Voicemail" gives 0.
int32_t PhoneScreen::resourceTypeOf(const std::string& text) {
    if (text == "history") return 1;
    if (text == "voicemail") return 2;
    if (text == "recording") return 3;
    return 0;
}

// A null entry becomes undefined here, which keeps ResourceItem's rule that its entry is never
// null. Asking twice for one index gives two script objects over the same entry, so scripts should
// not compare them by identity.
value PhoneScreen::wrap(std::shared_ptr<::Phone::ResourceItem> item) const {
    if (!item) return value();
    return value::wrap_asset(new ResourceItem(std::move(item), m_actions));
}

value PhoneScreen::itemAt(int index) {
    CVN_DCHECK_MAIN_THREAD();
    // The sign is tested before the cast, since -1 would turn into 4294967295. The tests run left
    // to right, so hasList is known to be set before it is called, and the entry is requested only
    // when a list exists.
    if (index < 0 || !m_source || !m_source->hasList || !m_source->hasList() || !m_source->itemAt) return value();
    return wrap(m_source->itemAt(uint32_t(index)));
}

uint32_t PhoneScreen::totalItems() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_source || !m_source->hasList || !m_source->hasList() || !m_source->totalItems) return 0;
    return m_source->totalItems();
}

int PhoneScreen::indexOf(value) {
    CVN_DCHECK_MAIN_THREAD();
    return 0;
}

void PhoneScreen::switchPanel(std::string type) {
    CVN_DCHECK_MAIN_THREAD();
    // An unknown name is not dropped: the source receives 0 and decides what to do with it.
    if (m_source && m_source->switchPanel) m_source->switchPanel(resourceTypeOf(type));
}

value PhoneScreen::getState() {
    CVN_DCHECK_MAIN_THREAD();
    // The source is asked once, so all five flags come from the same snapshot; without a source
    // they are all false. The panel type in that snapshot is left out of the map and has its own
    // property, currentResource.
    const PhoneScreenSource::State s = m_source && m_source->state ? m_source->state() : PhoneScreenSource::State();
    value m = value::make_map();
    m.set_item("resourcesListVisible", value(s.resourcesListVisible));
    m.set_item("voicemailsVisible", value(s.voicemailsVisible));
    m.set_item("voicemailsDisabled", value(s.voicemailsDisabled));
    m.set_item("recordingsVisible", value(s.recordingsVisible));
    m.set_item("itemsDisabled", value(s.itemsDisabled));
    return m;
}

void PhoneScreen::deleteAll() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->deleteAll) m_source->deleteAll();
}

value PhoneScreen::getCounters() {
    CVN_DCHECK_MAIN_THREAD();
    // "all" is passed on as the source gives it, not added up from the other two.
    const PhoneScreenSource::Counters c =
        m_source && m_source->counters ? m_source->counters() : PhoneScreenSource::Counters();
    value m = value::make_map();
    // Counts stay below 2^31 in practice; the script integer is 32-bit signed.
    m.set_item("all", value(int(c.all)));
    m.set_item("history", value(int(c.history)));
    m.set_item("voicemail", value(int(c.voicemail)));
    return m;
}

value PhoneScreen::currentResource() {
    CVN_DCHECK_MAIN_THREAD();
    // Without a state the type is 0, which maps to undefined.
    return resourceTypeValue(m_source && m_source->state ? m_source->state().currentResource : 0);
}

value PhoneScreen::lastHistoryItem() {
    CVN_DCHECK_MAIN_THREAD();
    // Does not depend on hasList, so it can answer whichever panel is shown. A null entry becomes
    // undefined in wrap().
    return m_source && m_source->lastHistoryItem ? wrap(m_source->lastHistoryItem()) : value();
}

som_passport_t* PhoneScreen::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built once, on the first call, and shared by all instances.
    static sciter::om::passport_def def("PhoneScreen",
                                        {
                                            method<&PhoneScreen::itemAt>("itemAt"),
                                            method<&PhoneScreen::totalItems>("totalItems"),
                                            method<&PhoneScreen::indexOf>("indexOf"),
                                            method<&PhoneScreen::switchPanel>("switchPanel"),
                                            method<&PhoneScreen::getState>("getState"),
                                            method<&PhoneScreen::deleteAll>("deleteAll"),
                                            method<&PhoneScreen::getCounters>("getCounters"),
                                        },
                                        {
                                            ro_property<&PhoneScreen::currentResource>("currentResource"),
                                            ro_property<&PhoneScreen::lastHistoryItem>("lastHistoryItem"),
                                        });
    return def.get();
}

}  // namespace OM
