#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SPP {

enum Direction : int32_t { DirUnknown = 0, DirIn = 1, DirOut = 2 };
// 5 has no word and is never produced.
enum CallStatus : int32_t {
    CallStatusUnknown = 0,
    CallStatusNew = 1,
    CallStatusStarted = 2,
    CallStatusRinging = 3,
    CallStatusEstablished = 4,
    CallStatusFinished = 6,
};
enum CallIntent : int32_t { IntentNone = 0, IntentCall = 1, IntentMeet = 2 };
enum AcceptMode : int32_t { AcceptModeNormal = 0, AcceptModeTTD = 1 };

struct HelloCmd {
    uint32_t version = 0;
    std::string myName;
    std::string subscriptionId;
    std::string subscriptionToken;
    std::string app;
    std::string ua;
};

struct WelcomeCmd {
    uint32_t version = 0;
    std::string sid;
    std::string key;
    std::string myURL;
    std::string sbc;
    std::string confDID;
    uint32_t ioTimeout = 0;
    uint32_t sessionWaitTime = 0;
};

struct DeviceInfo {
    std::string appId;
    std::string appUID;
    std::string stdToken;
    std::string voipToken;
};

struct StartCall {
    std::string phone;
    std::string to;
    std::string destination;
    CallIntent intent = IntentNone;
};

struct AcceptCall {
    uint64_t id = 0;
    std::string phone;
    std::string destination;
    AcceptMode mode = AcceptModeNormal;
};

struct UpdateCallInfo {
    uint64_t callId = 0;
    int32_t master = 0;  // -1: not stated
};

struct TransferCall {
    uint64_t callId = 0;
    uint64_t toCall = 0;
    std::string toNumber;
};

struct DropCall {
    uint64_t id = 0;
    std::string phone;
};

struct CallInfo {
    uint64_t id = 0;
    Direction dir = DirUnknown;
    CallStatus status = CallStatusUnknown;
    CallIntent intent = IntentNone;
    bool master = false;
    std::string local;
    uint64_t localUID = 0;
    std::string remote;
    std::string remoteName;
    std::string remoteProfile;
    std::string authKey;
    std::string destination;
    std::string hostPin;
    std::string sbc;
    std::string reason;
};

struct HistoryItem {
    uint64_t id = 0;
    uint64_t mtime = 0;
    bool isNew = false;
    Direction dir = DirUnknown;
    int32_t status = 0;
    uint32_t startTime = 0;
    int32_t answerMS = 0;
    int32_t stopMS = 0;
    std::string local;
    std::string remote;
    std::string remoteName;
    std::string destination;
};

struct VoiceMail {
    std::string id;
    std::string url;
    std::string caller;
    std::string callerName;
    std::string transcriptStatus;
    std::string transcriptURL;
    uint64_t callId = 0;
    uint32_t callTime = 0;
    uint32_t duration = 0;
    bool isNew = false;
};

struct Recording {
    std::string id;
    std::string url;
    uint64_t callId = 0;
    std::string remote;
    std::string remoteName;
    uint32_t startTime = 0;
    uint32_t duration = 0;
};

struct SMSMessage {
    std::string id;
    std::string local;
    std::string remote;
    std::string text;
    std::string reason;
    std::vector<std::string> media;
    Direction dir = DirUnknown;
    int32_t status = 0;
    uint32_t startTime = 0;
    uint32_t stopTime = 0;
    bool live = false;
    bool isNew = false;
};

struct LookupRequest {
    std::string id;
    std::string request;
    std::string status;
    bool profile = false;
    bool price = false;
};

struct LookupResponse {
    std::string id;
    std::string request;
    std::string response;
    std::string inCountry;
    std::string name;
    std::string profile;
    std::string callPrice;
    std::string smsPrice;
    std::string status;
};

// "in" and "out"; anything else, the empty text included, is unknown.
Direction str2dir(const std::string& text);

}  // namespace SPP
