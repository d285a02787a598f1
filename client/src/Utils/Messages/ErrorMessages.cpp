/*
 * Turns response codes, meeting start results and session end reasons into the texts shown to the
 * user. getStartErrorMessage ties the lookups together: result 5 goes on to the response code
 * table and result 6 to the session reasons, which fall back to a general text. Texts with a
 * placeholder are translated by the formatter, the other translated ones by tr. The only
 * changeable state is the web address source, which is kept without a lock and should be set
 * before a suspended host's message is built.
 */
#include "Utils/Messages/ErrorMessages.h"

#include "I18n/Text/SafeFormat.h"
#include "I18n/Text/Translate.h"
#include "Utils/Text/Util.h"

#include <map>

#ifndef CVN_SUPPORT_PHONE
#define CVN_SUPPORT_PHONE ""
#endif
#ifndef CVN_APP_NAME_LONG
// Used only when the build defines no name; it fills the placeholder in the "no connection" text.
#define CVN_APP_NAME_LONG "Corvana"
#endif

namespace Validation {

namespace {

// A static inside the function exists from its first use, so the source can be set even while
// other static objects are being initialised. The reference lets the setter and the reader share
// one object.
std::function<std::string(const std::string&)>& webURLSource() {
    static std::function<std::string(const std::string&)> source;
    return source;
}

// Kept untranslated and passed to tr on each use, so the text follows the locale in force at that
// moment.
const char* const kNetwork =
    "Unable to reach the server, please check your Internet connection and Proxy setting in Preferences dialog and "
    "try again";

}  // namespace

// Replaces any earlier source; an empty function removes it.
void setWebURLSource(std::function<std::string(const std::string& path)> source) { webURLSource() = std::move(source); }

// notFound matters only for code 1, where an empty one gives way to a general text. A code outside
// the table, such as 7, gives an empty string, so callers must be ready to have nothing to show.
std::string getErrorMessage(int32_t code, const std::string& notFound) {
    switch (code) {
        case 0:
            return I18n::tr("Everything is OK !");
        case 1:
            return notFound.empty() ? I18n::tr("We cannot find requested record") : notFound;
        case 2:
            return I18n::tr("The password on your account has changed.Please log in to continue.");
        case 3:
            return I18n::tr("Server error. Please try again later");
        case 4:
            return I18n::tr("Application error. Please try again later");
        case -1:
            return I18n::tr(kNetwork);
        case -2:
            return I18n::tr("Application error. Query incomplete");
        case -3:
            return I18n::tr("Operation cancelled");
        default:
            return {};
    }
}

std::string getNotFoundErorrMessage(bool login) {
    return login ? I18n::tr("Invalid email or password.") : I18n::tr("Invalid online meeting ID or One Number");
}

std::string getLoginErrorMessage(int32_t code) { return getErrorMessage(code, getNotFoundErorrMessage(true)); }

std::string getStartErrorMessage(int32_t result, bool host, int code, const std::string& message) {
    switch (result) {
        case 0:
            return "Everything is OK";
        case 1:
            if (host) {
                // Calling an empty std::function throws, hence the test first; without a source
                // the link is built with an empty address.
                const std::string url = webURLSource() ? webURLSource()("") : std::string();
                return (boost::locale::safe_gettext_format("Your account has been suspended by the service provider. "
                                                           "Click [here](%s) for more information") %
                        url)
                    .str();
            }
            return I18n::tr("This account is no longer active. Contact the host for more information.");
        case 2:
            return "Must update";
        case 3:
            return "Alert";
        case 4:
            return I18n::tr("Security code required");
        case 5:
            // host serves as the login flag: for code 1 a host reads "Invalid email or password."
            // and a guest reads about the meeting ID. Other codes ignore that text.
            return getErrorMessage(code, getNotFoundErorrMessage(host));
        case 6:
            return getSessionTerminationMessage(message);
        case -1:
            return "Applicatin error. Incomplete";
        default:
            return "Unspecified error message";
    }
}

std::string mapSessionTerminationMessage(const std::string& reason) {
    // Keys must be written in lower case, because the reason is lowered before the search, and
    // they must match it in full: "Dropped" finds "dropped", but "dropped." finds nothing.
    static const std::map<std::string, const char*> MESSAGES = {
        {"terminated",
         "Your session was terminated unexpectedly. Most likely this is due to intermittent network connection."},
        {"dropped", "Session dropped"},
        {"ended", "The meeting has ended"},
        {"conference_stop_failed", "Failed to end the meeting. Leaving"},
        {"moderator left the conference",
         "The host is no longer present. The meeting has ended.\nPlease contact the meeting organizer for assistance"},
        {"moderator did not show up",
         "The host has not arrived. Due to audio setting, the meeting will be cancelled.\nPlease contact your meeting "
         "organizer for assistance"},
        {"conference calls count exceeded",
         "This meeting is full.\nPlease contact your meeting organizer for assistance"},
        {"conference duration exceeded",
         "Meeting policy doesn't allow this meeting any longer.\nPlease contact your meeting organizer for assistance"},
        {"distributed conference ended", "The meeting has ended"},
        {"dropped by moderator", "The meeting has ended"},
        {"conference dropped by moderator", "The meeting has ended"},
        {"keepalive timeout", "Connection to the server timed out. Please check your Internet connection"},
        {"session terminated connection", "Please check your Internet connection and Proxy settings"},
        {"no connection",
         "Unable to reach the server, please check your Internet connection and Proxy setting in %s Preferences dialog "
         "and try again"},
        {"secured conference",
         "The conference has been locked. Please contact your meeting organizer for more information"},
        {"schedule: conference time exceeded", "The meeting has ended"},
        {"lobby reject", "The host denied your request."},
    };
    const auto found = MESSAGES.find(Util::toLowerCase(reason));
    if (found == MESSAGES.end()) return {};
    // The one entry with a placeholder. Any other text given a %s would go through tr below and
    // show it unfilled, so it would need a branch like this.
    if (found->first == "no connection")
        return (boost::locale::safe_gettext_format(found->second) % CVN_APP_NAME_LONG).str();
    return I18n::tr(found->second);
}

std::string getSessionTerminationMessage(const std::string& reason) {
    std::string message = mapSessionTerminationMessage(reason);
    // An empty text means that the reason is unknown, which is why the table must not hold empty
    // messages.
    if (!message.empty()) return message;
    static const char* const DEFAULT =
        "Our server has experienced an internal server error. Please try again later or contact Customer Support at %s";
    return (boost::locale::safe_gettext_format(DEFAULT) % CVN_SUPPORT_PHONE).str();
}

std::string getNetworkErrorMessage() { return I18n::tr(kNetwork); }

std::string getInstallerLaunchErrorMessage() {
    return I18n::tr(
        "Self-update file is damaged or not supported by your application's version.\nPlease delete current version of "
        "application and download new installer from web manually.");
}

}  // namespace Validation
