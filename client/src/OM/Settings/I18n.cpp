/*
 * Looks up translated text for the pages and, where needed, puts a count into it. Every lookup
 * goes through one helper that picks the Boost.Locale call from whether a context and a plural are
 * given. Counted messages then take one of two paths: safe_ngettext returns finished text with the
 * number filled in, while the methods ending in Template return the text with %1% still in place
 * for the caller to fill. The language properties ask the language controller instead, and fall
 * back to "" or false without one.
 */
#include "OM/Settings/I18n.h"

#include "OM/ScriptOM.h"

#include "I18n/II18nController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "WebAPI/Data/WebData.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/format.hpp>
#include <boost/locale/message.hpp>

namespace OM {

namespace {

// Boost.Locale's message record; an empty context or plural text counts as none, an empty id gives "".
std::string lookup(const std::string& context, const std::string& id, const std::string& plural, int count) {
    if (id.empty()) return {};
    // Without a plural the count plays no part, which is why the callers with a single form can
    // pass 1. str() reads the global locale at the time of the call, so a later language change
    // affects the next lookup. Text without a translation comes back as the source text.
    if (plural.empty()) {
        return context.empty() ? boost::locale::translate(id).str() : boost::locale::translate(context, id).str();
    }
    return context.empty() ? boost::locale::translate(id, plural, count).str()
                           : boost::locale::translate(context, id, plural, count).str();
}

// The count only selects the plural form here; the placeholder stays in the result.
std::string templateOf(const char* singular, const char* plural, int count) {
    return lookup("", singular, plural, count);
}

}  // namespace

std::string safe_ngettext(const std::string& singular, const std::string& plural, int count) {
    const std::string text = lookup("", singular, plural, count);
    try {
        // The format is created empty so that the error bits are off before parse sees the text;
        // passing the text to the constructor would parse it with exceptions enabled. Translations
        // can lack a placeholder, as "There is one attendee in the meeting" does, and feeding the
        // count to such a text would otherwise throw.
        boost::format f;
        f.exceptions(boost::io::no_error_bits);
        f.parse(text);
        // Boost accepts both %d and %1% for this argument. Without a translation, a count of 5
        // turns "%1% pages" into "5 pages".
        f % count;
        return f.str();
    } catch (const std::exception&) {
        // Any exception that still occurs yields the looked-up text unformatted, so the page gets
        // a message and not an error.
        return text;
    }
}

std::string I18n::gettext(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    return lookup("", id, "", 1);
}

std::string I18n::ngettext(std::string singular, std::string plural, int count) {
    CVN_DCHECK_MAIN_THREAD();
    // The count chooses the form but is not inserted, unlike in safe_ngettext.
    return lookup("", singular, plural, count);
}

std::string I18n::pgettext(std::string context, std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    return lookup(context, id, "", 1);
}

std::string I18n::npgettext(std::string context, std::string singular, std::string plural, int count) {
    CVN_DCHECK_MAIN_THREAD();
    return lookup(context, singular, plural, count);
}

std::string I18n::getAttendeesCountAreInTheMeeting(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return safe_ngettext("There is one attendee in the meeting", "There are %d attendees in the meeting", count);
}

std::string I18n::getAttendeesCountAreInThisVideoMeeting(int count) {
    CVN_DCHECK_MAIN_THREAD();
    // An account that shows the attendee list to hosts only keeps the count from the others too.
    const auto meetings = ScriptOM::meetingController ? ScriptOM::meetingController() : nullptr;
    auto* conference = meetings ? meetings->getConference() : nullptr;
    const auto subscription = conference ? conference->getSubscription() : nullptr;
    // Only a known subscription with the value "host" hides the count. With no meeting controller,
    // conference or subscription the message is still shown.
    if (subscription && subscription->audio_attrs.display_al == "host") return {};
    return safe_ngettext("There is %d attendee in this video meeting.", "There are %d attendees in this video meeting.",
                         count);
}

std::string I18n::getCurrentParticipantsCount(int count) {
    CVN_DCHECK_MAIN_THREAD();
    // Zero has its own sentence; the plural lookup would otherwise produce "Currently there are 0
    // attendees".
    if (count == 0) return gettext("Currently there are no attendees");
    return safe_ngettext("Currently there is 1 attendee", "Currently there are %d attendees", count);
}

std::string I18n::getAssignParticipantsPerRoomCount(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return safe_ngettext("This will assign 1 attendee per room, excluding hosts.",
                         "This will assign %d attendees per room, excluding hosts.", count);
}

std::string I18n::getThisMeetingWillEndInNMinutes(int count) {
    CVN_DCHECK_MAIN_THREAD();
    // The singular also carries %d because some languages use that form for more than 1: in
    // Russian the form for 1 also serves 21.
    return safe_ngettext("This meeting will end in %d minute.", "This meeting will end in %d minutes.", count);
}

std::string I18n::getCreateNRoomsTemplate(int count) {
    CVN_DCHECK_MAIN_THREAD();
    // For a count of 3 without a translation this returns "Create %1% rooms", not "Create 3
    // rooms".
    return templateOf("Create %1% room", "Create %1% rooms", count);
}

std::string I18n::getSetRoomTimerForNMinTemplate(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return templateOf("Set room timer for %1% minute", "Set room timer for %1% minutes", count);
}

std::string I18n::getCountryName(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    // The context keeps country names apart from identical words elsewhere in the catalog, so it
    // must match the context there exactly. A name without a translation is returned unchanged.
    return lookup("Country name", name, "", 1);
}

std::string I18n::getAddMoreTimeTemplate(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return templateOf("Add more time: %1% minute", "Add more time: %1% minutes", count);
}

std::string I18n::getSetTimerForTemplate(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return templateOf("Set timer for %1% minute.", "Set timer for %1% minutes.", count);
}

std::string I18n::getFreeTrialExpiresDays(int count) {
    CVN_DCHECK_MAIN_THREAD();
    // The markup around %1% passes through formatting untouched; only the placeholder is replaced.
    return safe_ngettext("Free Trial Expires in <div .day_count> %1%</div> Day",
                         "Free Trial Expires in <div .day_count> %1%</div> Days", count);
}

std::string I18n::getTrialEndsInDays(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return safe_ngettext("Trial Ends in <div .day_count> %1%</div> Day",
                         "Trial Ends in <div .day_count> %1%</div> Days", count);
}

std::string I18n::getPagesCountForDocument(int count) {
    CVN_DCHECK_MAIN_THREAD();
    return safe_ngettext("%1% page", "%1% pages", count);
}

std::string I18n::lang() {
    CVN_DCHECK_MAIN_THREAD();
    auto controller = ScriptOM::i18nController ? ScriptOM::i18nController() : nullptr;
    return controller ? controller->getLang() : std::string();
}

std::string I18n::systemLang() {
    CVN_DCHECK_MAIN_THREAD();
    auto controller = ScriptOM::i18nController ? ScriptOM::i18nController() : nullptr;
    return controller ? controller->getSystemLang() : std::string();
}

bool I18n::rtl() {
    CVN_DCHECK_MAIN_THREAD();
    auto controller = ScriptOM::i18nController ? ScriptOM::i18nController() : nullptr;
    // Without a controller the layout counts as left to right.
    return controller && controller->isRTL();
}

som_passport_t* I18n::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // One table serves all instances. The three language entries are read-only properties, so
    // script reads them without calling them.
    static sciter::om::passport_def def(
        "I18n",
        {
            method<&I18n::gettext>("gettext"),
            method<&I18n::ngettext>("ngettext"),
            method<&I18n::pgettext>("pgettext"),
            method<&I18n::npgettext>("npgettext"),
            method<&I18n::getAttendeesCountAreInTheMeeting>("getAttendeesCountAreInTheMeeting"),
            method<&I18n::getAttendeesCountAreInThisVideoMeeting>("getAttendeesCountAreInThisVideoMeeting"),
            method<&I18n::getCurrentParticipantsCount>("getCurrentParticipantsCount"),
            method<&I18n::getAssignParticipantsPerRoomCount>("getAssignParticipantsPerRoomCount"),
            method<&I18n::getThisMeetingWillEndInNMinutes>("getThisMeetingWillEndInNMinutes"),
            method<&I18n::getCreateNRoomsTemplate>("getCreateNRoomsTemplate"),
            method<&I18n::getSetRoomTimerForNMinTemplate>("getSetRoomTimerForNMinTemplate"),
            method<&I18n::getCountryName>("getCountryName"),
            method<&I18n::getAddMoreTimeTemplate>("getAddMoreTimeTemplate"),
            method<&I18n::getSetTimerForTemplate>("getSetTimerForTemplate"),
            method<&I18n::getFreeTrialExpiresDays>("getFreeTrialExpiresDays"),
            method<&I18n::getTrialEndsInDays>("getTrialEndsInDays"),
            method<&I18n::getPagesCountForDocument>("getPagesCountForDocument"),
        },
        {
            ro_property<&I18n::lang>("lang"),
            ro_property<&I18n::systemLang>("systemLang"),
            ro_property<&I18n::rtl>("rtl"),
        });
    return def.get();
}

}  // namespace OM
