#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The browser sign-in provider; 0 means none.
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
};

// What a meeting is joined with.
struct JoinCredentials {
    std::string name;
    std::string email;
    std::string meetingId;
    std::string password;
    bool persist = false;
    std::optional<std::vector<std::string>> history;
};
