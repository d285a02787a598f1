#pragma once

#include <string>
#include <string_view>

namespace rz {

// A copy of a URL, form body or JSON text fit for a log line: the values of the query or form parameters and of
// the JSON members named access_token, ws_access_token, refresh_token, password, code, client_secret, access_code,
// ws_token, resource_password, subscriber_pin, proxy_pass, email_template and email_template_html are replaced by
// "***", and so is the path segment after "/shared_configs/" (the token of a shared configuration). Any input is
// accepted; nothing is parsed beyond what masking needs.
std::string maskSecrets(std::string_view text);

}  // namespace rz
