#pragma once

#include "CheckConnection/ICheckConnectionController.h"

#include <cstdint>
#include <string>

namespace CheckConnection {

// Numbers the check's result records and its three measured values.
enum ETestConnectionType : int32_t {
    WebConfig = 0,
    Latency = 3,
    DownloadSpeed = 4,
    UploadSpeed = 5,
    VoIPService1 = 7,
    VoIPService2 = 8,
    VoIPService3 = 9,
    AllVoIPServices = 10,
    AllBandwidth = 11,
    Unknown = 12,
};

// What the running check reports to its controller, step by step. Main thread only.
class ICheckConnection {
public:
    virtual ~ICheckConnection() = default;
    virtual void stepStart(State::TestName name) = 0;
    virtual void stepComplete(State::TestName name, bool ok) = 0;
    // Kept for the page; the stepComplete that follows tells it.
    virtual void setReport(State::TestName name, const std::string& message) = 0;
    // Latency, DownloadSpeed and UploadSpeed set their texts; every call tells the page.
    virtual void updateAvailableBandwidthTestResult(ETestConnectionType type, const std::string& text) = 0;
};

}  // namespace CheckConnection
