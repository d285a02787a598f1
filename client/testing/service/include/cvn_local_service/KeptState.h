#pragma once

#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/TestPki.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::testing {

// The state file is there but cannot be read; what() says why in one line.
class StateFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the local service keeps of what its people did across its own restarts, in "state.json" of its data folder
// (owner-only, like the folder): the ports it handed out, the chat server's CA, the accounts' tokens and settings,
// the chats with their kept history, each number's call history and the meetings that are on. Accounts are named by
// their e-mail, so that an edited accounts file keeps the state of those that stay.
struct KeptState {
    struct AccessToken {
        std::string token;
        std::string email;
        // Seconds since the epoch.
        int64_t expires = 0;
    };
    struct RefreshToken {
        std::string token;
        std::string email;
    };
    struct Account {
        std::string email;
        // The chat and gateway token of its sign-ins.
        std::string wsToken;
        // Its meeting policies and customizations as its settings changed them.
        std::map<std::string, std::string> policies;
        std::map<std::string, std::string> customizations;
        // The security code of its meetings and what it protects.
        std::string resourcePassword;
        std::vector<std::string> resourcePasswordScope;
        // The lobby the accounts file gave when this was kept: an owner's edit of the file since then wins.
        std::string fileLobby;
    };

    // By peer: "chat", "softphone", "updates", and each meeting's "meeting <address> gateway <n>", "... media" and
    // "... video".
    std::map<std::string, uint16_t> ports;
    std::optional<TestCertificate> chatCa;
    std::vector<AccessToken> accessTokens;
    std::vector<RefreshToken> refreshTokens;
    std::vector<Account> accounts;
    FakeChatServer::Kept chat;
    FakeSoftphoneService::KeptHistory calls;
    // The running meetings by their address: their calls and shared state, so that a meeting goes on.
    std::map<std::string, FakeConferenceServer::Kept> meetings;
    // Of those, the second word of the chat of each one's running instance (none before its first member): its
    // attendees go on in the chat they had, and only the next instance begins another.
    std::map<std::string, uint64_t> meetingChats;

    static std::filesystem::path fileIn(const std::filesystem::path& folder);
    // None when the folder has no state file yet; throws StateFileError for one that cannot be read.
    static std::optional<KeptState> load(const std::filesystem::path& folder);
    // The state as a file's text, and back (throws StateFileError).
    std::string text() const;
    static KeptState parse(const std::string& text);
    // Written beside the file (mode 0600) and renamed over it; throws std::runtime_error when it cannot be.
    void save(const std::filesystem::path& folder) const;
};

}  // namespace cvn::testing
