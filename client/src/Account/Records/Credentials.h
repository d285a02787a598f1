#pragma once

#include "Account/Records/ValidationResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The browser sign-in provider: 0 none, 1 google, 2 facebook, 3 apple, 4 the service's own directory, 5 unc.
enum SSOBrand : int32_t {};

// What the account signs in or hosts with.
struct HostCredentials {
    std::string login;
    std::string password;
    std::string access_token;
    std::string refresh_token;
    std::string site_tag;
    SSOBrand sso_brand{};
    // Sign in to the account with these credentials first, and keep the sign-in.
    bool persist = false;

    // Trims the login only; a password is used as typed.
    void trim();
    Validation::Result validate() const;
    // The options that host again with these credentials on a fresh start.
    std::vector<std::string> toCommandLine() const;
};

// What a meeting is joined with.
struct JoinCredentials {
    std::string name;
    std::string email;
    std::string meetingId;
    std::string password;
    bool persist = false;
    std::optional<std::vector<std::string>> history;

    void trim();
    Validation::Result validate() const;
    // The options that join again with these credentials on a fresh start; the history is not carried.
    std::vector<std::string> toCommandLine() const;
};

// Another user's meeting that a softphone call is turned into, by its phone number and access code; nothing of it
// can be given on the command line.
struct PeerMeetingCredentials {
    std::string phoneNumber;
    // Never logged.
    std::string accessCode;

    std::vector<std::string> toCommandLine() const { return {}; }
};

// The schedule form's input.
struct SendInvitation {
    // Seconds since 1970, UTC; compared as unsigned.
    int32_t date_time_utc = 0;
    int32_t duration = 0;
    // Comma-separated addresses.
    std::string emails;
    std::string notes;
    std::string subject;

    void trim();
    // Reads the system clock: the start must lie in the future.
    Validation::Result validate() const;
    // The same with the present time (seconds since 1970) given.
    Validation::Result validate(int64_t now) const;
};

// The subscription's time-zone id as an invitation carries it: a signed decimal number (a leading "+" or "-"
// allowed) that fits 32 bits; 0, which leaves it out, for anything else.
int32_t parseTimeZoneId(const std::string& text);

namespace SSO {

struct SSOBrandInfo {
    // Address endings that belong to the brand, compared byte for byte.
    std::vector<std::string> domains;
    // Base address of the brand's sign-in site.
    std::string webBase;
};

// The provider's name in requests; empty for none and unknown brands.
std::string brandToString(SSOBrand brand);
// In increasing brand order.
using BrandInfoMap = std::vector<std::pair<SSOBrand, SSOBrandInfo>>;

// The brand table of this build (build settings), for brands 0 to 4; made once and never changed.
const BrandInfoMap& brandInfoMap();
// A copy of the brand's row; an empty row for a brand the table lacks.
SSOBrandInfo infoForBrand(SSOBrand brand);
SSOBrandInfo infoForBrand(SSOBrand brand, const BrandInfoMap& table);
// The highest brand one of whose domains ends the address; 0 when none does.
SSOBrand brandByEmail(const std::string& email);
SSOBrand brandByEmail(const std::string& email, const BrandInfoMap& table);

}  // namespace SSO
