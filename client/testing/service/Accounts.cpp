/*
 * Makes the local accounts on a first run and reads them back from accounts.json on later ones.
 * When the file does not exist, loadOrCreate builds two accounts with random codes and passwords,
 * hands the plain passwords to its caller through the created list, and stores a salt and a hash
 * in their place. When the file exists, it is parsed strictly, and a bad entry ends the load with
 * an AccountsFileError. passwordMatches repeats the salted hash for the password it is given, so
 * it and makeAccount must build that hash in the same way.
 */
#include "cvn_local_service/Accounts.h"

#include "cvn_common/JSON/Document.h"
#include "cvn_common/NCrypt/Hash.h"

#include <openssl/rand.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cvn::testing {

namespace {

namespace fs = std::filesystem;

std::string sha256Hex(const std::string& text) {
    std::string out;
    NCrypt::Hash<NCrypt::SHA256Hash>::appendHex(text, out);
    return out;
}

// Draws 32 bytes at a time and maps those below limit onto the alphabet until length characters
// are there. With 62 characters limit is 256 - 8 = 248, so bytes 248 to 255 are dropped; with the
// ten digits it is 250. The alphabet must hold 1 to 256 characters: an empty one would divide by
// zero, and a longer one would make limit 0 and loop for ever.
std::string randomFrom(const std::string& alphabet, size_t length) {
    std::string out;
    while (out.size() < length) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
        // Rejection keeps every character equally likely.
        const unsigned limit = 256 - 256 % alphabet.size();
        for (unsigned char b : bytes)
            if (b < limit && out.size() < length) out += alphabet[b % alphabet.size()];
    }
    return out;
}

// Derives some fields from the name and index and draws the others at random. Ann Local with index
// 1 gets the mail name and meeting address ann.local, user id u1 and dial-in number 8005550111.
// The plain password leaves through the reference, since the account keeps just its salt and hash.
LocalAccount makeAccount(int index, const char* first, const char* last, std::string& password) {
    LocalAccount account;
    account.firstName = first;
    account.lastName = last;
    std::string lower = std::string(first) + "." + last;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    account.email = lower + "@corvana.local";
    account.userId = "u" + std::to_string(index);
    // The subscription's id is the account's chat user id (2001 for the first account), by which the program
    // knows its own record among the chat's users.
    account.subscriptionId = std::to_string(2000 + index);
    account.meetingUrl = lower;
    account.accessCode = AccountStore::randomDigits(9);
    account.hostPin = AccountStore::randomDigits(4);
    account.dialInNumber = "80055501" + std::to_string(10 + index);
    password = AccountStore::randomText(12);
    account.passwordSalt = AccountStore::randomText(16);
    // Salt first, then password: passwordMatches joins them in the same order, and changing one
    // side alone would lock out the stored accounts.
    account.passwordHash = sha256Hex(account.passwordSalt + password);
    return account;
}

// Reads a string member of one account. With required false, a member that is missing or of
// another type gives an empty text instead of an error.
std::string text(const rapidjson::Value& object, const char* name, bool required = true) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) {
        if (!required) return {};
        throw AccountsFileError(std::string("an account has no text \"") + name + "\"");
    }
    return member->value.GetString();
}

void write(const fs::path& file, const std::vector<LocalAccount>& accounts) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> out(buffer);
    out.StartObject();
    out.Key("accounts");
    out.StartArray();
    for (const LocalAccount& a : accounts) {
        out.StartObject();
        // The keys are the ones loadOrCreate looks up, so a renamed key must change in both
        // places. The pointers refer to the current account and are used up before the loop moves
        // on.
        const std::pair<const char*, const std::string*> fields[] = {{"email", &a.email},
                                                                     {"first_name", &a.firstName},
                                                                     {"last_name", &a.lastName},
                                                                     {"user_id", &a.userId},
                                                                     {"subscription_id", &a.subscriptionId},
                                                                     {"password_salt", &a.passwordSalt},
                                                                     {"password_sha256", &a.passwordHash},
                                                                     {"meeting_url", &a.meetingUrl},
                                                                     {"access_code", &a.accessCode},
                                                                     {"host_pin", &a.hostPin},
                                                                     {"dial_in_number", &a.dialInNumber},
                                                                     {"lobby", &a.lobby}};
        for (const auto& [key, value] : fields) {
            out.Key(key);
            out.String(value->c_str());
        }
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
    // Written beside the file and renamed over it: a crash leaves the old file or the new one.
    const fs::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    const std::string bytes = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    // The data is flushed to disk before the rename, so the final name does not come to stand for
    // content that is still unwritten. A short write counts as a failure and leaves the old file
    // in place.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

}  // namespace

bool LocalAccount::passwordMatches(const std::string& password) const {
    const std::string hash = sha256Hex(passwordSalt + password);
    // Compared in full, so the time taken says nothing about where they differ.
    unsigned char difference = hash.size() == passwordHash.size() ? 0 : 1;
    // Stops at the shorter text. Unequal lengths have already set difference to 1, so a stored
    // hash that is empty or just a prefix does not match.
    for (size_t i = 0; i < hash.size() && i < passwordHash.size(); ++i)
        difference |= static_cast<unsigned char>(hash[i] ^ passwordHash[i]);
    return difference == 0;
}

fs::path AccountStore::fileIn(const fs::path& folder) { return folder / "accounts.json"; }

std::string AccountStore::randomText(size_t length) {
    return randomFrom("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", length);
}

std::string AccountStore::randomDigits(size_t length) { return randomFrom("0123456789", length); }

// Fills created only when it makes the accounts. That is the one moment the plain passwords can be
// shown, because the file does not hold them.
std::vector<LocalAccount> AccountStore::loadOrCreate(const fs::path& folder, std::vector<Created>& created) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::runtime_error("cannot make the data folder " + folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0700);
    const fs::path file = fileIn(folder);
    if (!fs::exists(file, ec)) {
        std::vector<LocalAccount> accounts;
        std::string password;
        const char* names[][2] = {{"Ann", "Local"}, {"Ben", "Local"}};
        for (int i = 0; i < 2; ++i) {
            accounts.push_back(makeAccount(i + 1, names[i][0], names[i][1], password));
            created.push_back({accounts.back().email, password});
        }
        write(file, accounts);
        return accounts;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // A file that could not be opened leaves the stream failed, which is caught here before the
    // empty content could be reported as bad JSON.
    if (!in) throw AccountsFileError("it cannot be read");
    rapidjson::Document document;
    const JSON::DocumentResult parsed = JSON::parseDocument(content.str(), document);
    if (!parsed)
        throw AccountsFileError("it is not JSON: " + parsed.message() + " at offset " +
                                std::to_string(parsed.offset()));
    if (!document.IsObject() || !document.HasMember("accounts") || !document["accounts"].IsArray())
        throw AccountsFileError("it has no list \"accounts\"");
    std::vector<LocalAccount> accounts;
    for (const auto& item : document["accounts"].GetArray()) {
        if (!item.IsObject()) throw AccountsFileError("an account is not an object");
        LocalAccount a;
        a.email = text(item, "email");
        a.firstName = text(item, "first_name");
        a.lastName = text(item, "last_name");
        a.userId = text(item, "user_id");
        a.subscriptionId = text(item, "subscription_id");
        a.passwordSalt = text(item, "password_salt");
        a.passwordHash = text(item, "password_sha256");
        a.meetingUrl = text(item, "meeting_url");
        a.accessCode = text(item, "access_code");
        a.hostPin = text(item, "host_pin");
        a.dialInNumber = text(item, "dial_in_number");
        a.lobby = text(item, "lobby", false);
        // A missing or empty lobby means "wait", so files without the key still load.
        if (a.lobby.empty()) a.lobby = "wait";
        if (a.lobby != "wait" && a.lobby != "off")
            throw AccountsFileError("the lobby of " + a.email + " is \"" + a.lobby + "\", not \"wait\" or \"off\"");
        // Compares with the accounts accepted so far. The match is exact, so texts that differ in
        // letter case count as different.
        for (const LocalAccount& other : accounts)
            if (other.email == a.email || other.meetingUrl == a.meetingUrl || other.dialInNumber == a.dialInNumber)
                throw AccountsFileError("two accounts share the e-mail, meeting address or number of " + a.email);
        accounts.push_back(std::move(a));
    }
    // An empty list is an error and does not lead to new accounts; those are made when there is no
    // file.
    if (accounts.empty()) throw AccountsFileError("it lists no account");
    return accounts;
}

}  // namespace cvn::testing
