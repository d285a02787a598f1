#pragma once

#include "Phone/IPhoneController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::testing {

// A phone controller that answers from its members and logs one line per call that reaches it: "startCall
// <number>", "accept <type>", "decline", "drop", "upgrade", "popup on" or "popup off", "email" or "email again",
// "key <key>", "upgradePhone". Accepting reports false, as the controller does while it starts the acceptance.
// Main thread only.
class RecordingPhone final : public Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return state.ready; }
    bool isPhoneVerified() override { return verified; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void startCall(const std::string& number) override { log.push_back("startCall " + number); }
    bool acceptIncomingCall(int32_t type) override {
        log.push_back("accept " + std::to_string(type));
        return false;
    }
    bool declineIncomingCall() override {
        log.push_back("decline");
        return true;
    }
    bool dropCall() override {
        log.push_back("drop");
        return true;
    }
    bool upgradeCurrentCall() override {
        log.push_back("upgrade");
        return true;
    }
    // The dialog's flag follows, as the controller's does.
    void setPostCallPopupState(bool show) override {
        log.push_back(show ? "popup on" : "popup off");
        state.postCallDialogEnabled = show;
    }
    void sendValidationEmail(bool again) override { log.push_back(again ? "email again" : "email"); }
    void playDialPadKeySound(const std::string& key) override { log.push_back("key " + key); }
    void upgradePhone() override { log.push_back("upgradePhone"); }
    // The last call while the post-call dialog shows it.
    std::optional<LastCallInfo> lastCallInfo() override { return state.postCallDialogEnabled ? last : std::nullopt; }

    State state;
    std::optional<LastCallInfo> last;
    bool verified = false;
    std::vector<std::string> log;
};

}  // namespace cvn::testing
