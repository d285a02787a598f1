#pragma once

#include "cvn_platform_uikit/Om.h"

#include <string>

namespace OM {

// Translations for the pages (ScriptOM's `i18n`): message lookups in the global locale that the language
// controller installs, counted messages, country names and the current language. Main thread only.
class I18n : public sciter::om::asset<I18n> {
public:
    std::string gettext(std::string id);
    std::string ngettext(std::string singular, std::string plural, int count);
    std::string pgettext(std::string context, std::string id);
    std::string npgettext(std::string context, std::string singular, std::string plural, int count);
    std::string getAttendeesCountAreInTheMeeting(int count);
    std::string getAttendeesCountAreInThisVideoMeeting(int count);
    std::string getCurrentParticipantsCount(int count);
    std::string getAssignParticipantsPerRoomCount(int count);
    std::string getThisMeetingWillEndInNMinutes(int count);
    std::string getCreateNRoomsTemplate(int count);
    std::string getSetRoomTimerForNMinTemplate(int count);
    std::string getCountryName(std::string name);
    std::string getAddMoreTimeTemplate(int count);
    std::string getSetTimerForTemplate(int count);
    std::string getFreeTrialExpiresDays(int count);
    std::string getTrialEndsInDays(int count);
    std::string getPagesCountForDocument(int count);

    std::string lang();
    std::string systemLang();
    bool rtl();

    som_passport_t* asset_get_passport() const override;
};

// The plural lookup of the two sources, then the count fed once into the looked-up text as a Boost format string
// with every format error switched off.
std::string safe_ngettext(const std::string& singular, const std::string& plural, int count);

}  // namespace OM
