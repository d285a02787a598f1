#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Update {

// The web configuration the service publishes: what to update, what alert to show, addresses of some services.
// Plain values; every field bears the name of its JSON key.
struct Config {
    // The client's installer package. `force` is text, not a flag.
    struct Package {
        std::string force;
        std::string hash;
        std::string installer;
        std::string installer_url;
        std::string min_version;
        std::string version;
    };
    struct Version {
        std::string force;
        std::string value;
    };
    struct Outlook {
        Version version;
    };
    // One add-on package; "video_effects" is the video-effects add-on, `images` its default backgrounds' archive.
    struct Addon {
        std::string client_min_version;
        std::string id;
        std::string images;
        std::string installer;
        std::string installer_url;
        Version version;
    };
    // An alert of the web configuration; each button carries the action it answers with.
    struct Alert {
        struct Button {
            std::string action;
            std::string text;
            bool is_default = false;
        };
        std::string caption;
        std::string text;
        // Never read from the document; travels with every copy of the alert.
        bool local_flag = true;
        std::vector<Button> buttons;
    };
    struct Recording {
        std::string base_url;
        std::string player_url;
    };
    struct Server {
        std::string host;
        uint32_t port = 0;
        std::string ssl_domain;
        std::string url;
    };
    struct Voip {
        std::vector<std::string> baseURLs;
        std::vector<std::string> gateway;
    };

    // "update": an update is required; "update_available": one is offered; "alert": the record carries an alert.
    std::string action;
    std::string request;
    Package package;
    Outlook outlook;
    Recording recording;
    Server server;
    std::vector<Addon> addons;
    std::string changelog_dir;
    // The phone server's address.
    std::string url;
    // Address of the post-meeting popup decision service.
    std::string quorvex_url;
    Voip voip;
    Alert alert;
};

}  // namespace Update
