#pragma once

#include <optional>
#include <string>

namespace cvn::secrets {

// The user's secure store of secrets, one item per account name ("section.field"). Main thread only. A secret
// never reaches a log line. Operations answer false when the store could not do what was asked.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual std::optional<std::string> get(const std::string& account) = 0;
    virtual bool set(const std::string& account, const std::string& secret) = 0;
    virtual bool remove(const std::string& account) = 0;
};

}  // namespace cvn::secrets
