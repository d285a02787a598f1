#pragma once

#include <string>
#include <vector>

namespace Update {

// The web configuration, as far as the meeting start, the alert box and the connection check read it.
struct Config {
    // An alert of the web configuration; each button carries the action it answers with.
    struct Alert {
        struct Button {
            std::string action;
            std::string text;
            bool is_default = false;
        };
        std::string caption;
        std::string text;
        std::vector<Button> buttons;
    };
    struct Voip {
        std::vector<std::string> baseURLs;
        std::vector<std::string> gateway;
    };

    // "update": an update is required; "alert": the configuration carries an alert.
    std::string action;
    Alert alert;
    // Address of the post-meeting popup decision service.
    std::string quorvex_url;
    Voip voip;
};

}  // namespace Update
