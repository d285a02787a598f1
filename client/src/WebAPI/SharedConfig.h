#pragma once

#include <string>

namespace web {

// The answer to a shared-configuration token, by JSON key.
struct SharedConfig {
    struct V4 {
        std::string access_token;
        std::string refresh_token;
        std::string token_type;
        std::string expires_in;
        std::string scope;
    };

    std::string access_token;
    V4 v4;
    std::string meeting_url;
    std::string no_conference;
    std::string subscription_id;
    std::string original_site;
    std::string locale;
    std::string name;
    std::string email;
    std::string resource_password;
};

}  // namespace web
