/*
 * Lets a test act as the account behind the code it exercises: the test sets public fields, the
 * getters answer from them at call time, and uploads are written down as text without any
 * transfer.
 */
#pragma once

#include "Account/IAccount.h"
#include "Utils/Signals/SignalSlots.h"

#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// An account that records uploads and answers from its fields (the shared FakeAccount drives sign-in).
class ProfileAccount final : public Controllers::IAccount {
public:
    // Hands back no task and leaves loggedIn as it was, so a test that needs a signed-in account
    // sets the field itself.
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return loggedIn; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return path; }
    bool isPresenceEnabled() override { return presence; }
    const Application::Preferences::HostProfile& getProfile() override { return profile; }
    const Application::Preferences::Identity& getIdentity() override { return identity; }
    std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path, const std::string& type,
                                                              UploadProgress progress) override {
        // The last part shows whether a progress callback was passed: "a.png|image" without one,
        // "a.png|image|progress" with one. The callback is never called, and the null result gives
        // the caller no task to follow.
        uploads.push_back(path + "|" + type + (progress ? "|progress" : ""));
        return nullptr;
    }

    bool loggedIn = false;
    bool presence = false;
    PersonalNumberInfo personalNumber;
    Application::Preferences::HostProfile profile;
    Application::Preferences::Identity identity;
    std::vector<std::string> uploads;
};

}  // namespace cvn::testing
