#include "Account/Records/Credentials.h"

#include "I18n/Text/SafeFormat.h"
#include "I18n/Text/Translate.h"
#include "Utils/Text/Validation.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <chrono>
#include <limits>

#ifndef CVN_SSO_WEB_SITE
#define CVN_SSO_WEB_SITE ""
#endif
#ifndef CVN_SSO_DIRECTORY_DOMAIN
#define CVN_SSO_DIRECTORY_DOMAIN ""
#endif
#ifndef CVN_SSO_DIRECTORY_SITE
#define CVN_SSO_DIRECTORY_SITE ""
#endif

void HostCredentials::trim() { Validation::trim(login); }

Validation::Result HostCredentials::validate() const {
    Validation::Result result;
    // A browser sign-in asks the provider; there is nothing to check here.
    if (sso_brand != 0) return result;
    if (login.empty())
        result.addError("login", I18n::tr("Please enter an email."));
    else if (!Validation::emailValid(login))
        result.addError("login", I18n::tr("This email address looks invalid. Please review and try again."));
    if (password.empty())
        result.addError("password", I18n::tr("Please enter a password."));
    else if (!Validation::passwordValid(password))
        result.addError("password", I18n::tr("Invalid password."));
    return result;
}

std::vector<std::string> HostCredentials::toCommandLine() const {
    std::vector<std::string> args{"--host"};
    if (!refresh_token.empty() && !access_token.empty()) {
        args.insert(args.end(), {"-i", refresh_token, access_token});
    } else if (!login.empty() && !password.empty()) {
        args.insert(args.end(), {"-s", login, password});
    }
    return args;
}

void JoinCredentials::trim() {
    Validation::trim(name);
    Validation::trim(email);
    Validation::trim(meetingId);
    Validation::trim(password);
}

Validation::Result JoinCredentials::validate() const {
    Validation::Result result;
    if (name.empty())
        result.addError("name", I18n::tr("Missing participant name"));
    else if (!Validation::nameValid(name))
        result.addError("name", I18n::tr("Invalid participant name"));
    if (!email.empty() && !Validation::emailValid(email)) result.addError("email", I18n::tr("Incorrect email"));
    if (meetingId.empty())
        result.addError("meeting_id", I18n::tr("Missing online meeting ID or One Number"));
    else if (!Validation::meetingIdValid(meetingId))
        result.addError("meeting_id", I18n::tr("Invalid online meeting ID or One Number"));
    return result;
}

std::vector<std::string> JoinCredentials::toCommandLine() const {
    // The command line turns "%20" back into blanks.
    std::string encodedName;
    for (const char c : name) {
        if (c == ' ')
            encodedName += "%20";
        else
            encodedName += c;
    }
    std::vector<std::string> args{"--join", meetingId, "-n", encodedName};
    if (!email.empty()) args.insert(args.end(), {"-e", email});
    if (!password.empty()) args.insert(args.end(), {"-pwd", password});
    if (persist) args.emplace_back("-p");
    return args;
}

void SendInvitation::trim() {
    Validation::trim(subject);
    Validation::trim(emails);
    Validation::trim(notes);
}

Validation::Result SendInvitation::validate() const {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return validate(static_cast<int64_t>(now));
}

Validation::Result SendInvitation::validate(int64_t now) const {
    Validation::Result result;
    if (now >= static_cast<int64_t>(static_cast<uint32_t>(date_time_utc)))
        result.addError("date_time_utc", I18n::tr("Date and time must be in the future"));
    if (subject.empty()) result.addError("subject", I18n::tr("Subject is empty"));
    if (emails.empty()) {
        result.addError("emails", I18n::tr("Please enter invitees"));
        return result;
    }
    // Adjacent commas are one separator; a comma at either end leaves an empty item, which is refused.
    std::vector<std::string> items;
    boost::algorithm::split(items, emails, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_on);
    std::string rejected;
    for (const auto& item : items) {
        if (Validation::emailValid(item)) continue;
        rejected += ' ';
        rejected += item;
    }
    if (!rejected.empty())
        result.addError("emails", (boost::locale::safe_gettext_format("Incorrect email: %s") % rejected).str());
    return result;
}

int32_t parseTimeZoneId(const std::string& text) {
    if (text.empty()) return 0;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return 0;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(value);
}

namespace SSO {

std::string brandToString(SSOBrand brand) {
    switch (static_cast<int32_t>(brand)) {
        case 1:
            return "google_oauth2";
        case 2:
            return "facebook";
        case 3:
            return "apple";
        case 4:
            return "cvn_ad";
        case 5:
            return "unc";
        default:
            return {};
    }
}

namespace {

BrandInfoMap makeBrandInfoMap() {
    std::vector<std::string> directoryDomains;
    // An empty setting means the directory has no address of its own.
    if (std::string(CVN_SSO_DIRECTORY_DOMAIN).size() > 0)
        directoryDomains.push_back(std::string("@") + CVN_SSO_DIRECTORY_DOMAIN);
    return {
        {SSOBrand(0), {}},
        {SSOBrand(1), {{}, CVN_SSO_WEB_SITE}},
        {SSOBrand(2), {{}, CVN_SSO_WEB_SITE}},
        {SSOBrand(3), {{}, CVN_SSO_WEB_SITE}},
        {SSOBrand(4), {directoryDomains, CVN_SSO_DIRECTORY_SITE}},
    };
}

}  // namespace

const BrandInfoMap& brandInfoMap() {
    static const BrandInfoMap table = makeBrandInfoMap();
    return table;
}

SSOBrandInfo infoForBrand(SSOBrand brand) { return infoForBrand(brand, brandInfoMap()); }

SSOBrandInfo infoForBrand(SSOBrand brand, const BrandInfoMap& table) {
    for (const auto& [b, info] : table) {
        if (b == brand) return info;
    }
    return {};
}

SSOBrand brandByEmail(const std::string& email) { return brandByEmail(email, brandInfoMap()); }

SSOBrand brandByEmail(const std::string& email, const BrandInfoMap& table) {
    SSOBrand found{};
    for (const auto& [brand, info] : table) {
        for (const auto& domain : info.domains) {
            if (domain.empty() || domain.size() > email.size()) continue;
            if (email.compare(email.size() - domain.size(), domain.size(), domain) == 0) found = brand;
        }
    }
    return found;
}

}  // namespace SSO
