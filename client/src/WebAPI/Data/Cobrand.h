#pragma once

#include <string>

namespace web {

// A partner site's description from the configuration server.
struct Cobrand {
    std::string id;
    bool login = false;
    // The address of the site's style package (a zip archive).
    std::string resources;
    bool sso = false;
    std::string title;
    std::string version;
    std::string web_site;
};

// Fills the record from the root's member named rootKey. False only when the text is not JSON (logged at FLT); a
// member of the wrong type is logged and stops the reading, keeping what was read before it.
bool fromJSON(const std::string& text, Cobrand& out, const char* rootKey);

}  // namespace web
