#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvn::testing {

// One account of the local service with its personal meeting.
struct LocalAccount {
    std::string email;
    std::string firstName;
    std::string lastName;
    std::string userId;
    std::string subscriptionId;
    // The password is kept as a salted SHA-256 only.
    std::string passwordSalt;
    std::string passwordHash;
    std::string meetingUrl;
    std::string accessCode;
    std::string hostPin;
    std::string dialInNumber;
    // "wait" holds attendees in the lobby until the host admits them; "off" lets them in.
    std::string lobby = "wait";

    bool passwordMatches(const std::string& password) const;
};

// The file is there but cannot be read as accounts; what() says why in one line.
class AccountsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The accounts file ("accounts.json" in the service's data folder, owner-only like its folder). Created on first
// start with two accounts whose passwords are generated; those passwords are handed back once and never stored.
class AccountStore {
public:
    struct Created {
        std::string email;
        std::string password;
    };

    // Loads the file, or creates it (and the folder) when there is none; `created` gets the new accounts'
    // passwords then. Throws AccountsFileError for a broken file, std::runtime_error when it cannot be written.
    static std::vector<LocalAccount> loadOrCreate(const std::filesystem::path& folder, std::vector<Created>& created);
    static std::filesystem::path fileIn(const std::filesystem::path& folder);
    // Random text from [A-Za-z0-9] (passwords, tokens) and decimal digits (codes, PINs).
    static std::string randomText(size_t length);
    static std::string randomDigits(size_t length);
};

}  // namespace cvn::testing
