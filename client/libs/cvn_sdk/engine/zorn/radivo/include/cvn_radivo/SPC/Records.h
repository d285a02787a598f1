#pragma once

#include "cvn_common/Utils/Version.h"
#include "cvn_radivo/SPC/Numbers.h"

#include <cstdint>
#include <string>

namespace SPC {

// The library's own version, sent in the default user agent.
extern const Utils::Version RadIVOVersion;

struct ConnectInfo {
    std::string url;
    std::string app;
    std::string phone;  // "*" or a number in any notation
    std::string myName;
    std::string subscriptionId;
    std::string subscriptionToken;
    std::string ua;  // empty: "RadIVO <version> on Linux"
    std::string appId;
    std::string appUID;
    std::string stdToken;
    std::string voipToken;
};

struct DeviceInfo {
    std::string appId;
    std::string appUID;
    std::string stdToken;
    std::string voipToken;
};

struct StartCallRequest {
    std::string local;      // empty: the client's own number
    uint64_t localUID = 0;  // 0: the subscription id
    std::string remote;
    DestinationType destinationType = DT_NONE;
    std::string destinationTarget;
    std::string remoteName;
    std::string remoteProfile;
    uint64_t transferCallId = 0;
    uint64_t masterCallId = 0;
    int32_t intent = 1;  // 2: a meeting call
};

struct LookupRequest {
    std::string id;
    std::string number;
    std::string status;
    bool profile = false;
    bool price = false;
};

struct LookupResponse {
    std::string id;
    std::string request;
    std::string response;
    std::string inCountry;
    std::string callPrice;
    std::string smsPrice;
    std::string name;
    std::string profile;
    std::string status;
};

// The text a secret is shown as in a log line.
constexpr const char* kMasked = "***";

}  // namespace SPC
