/*
 * Backs the SecretStore interface with a plain map, and its public members let a test look at the
 * stored items or switch writes off.
 */
#pragma once

#include "cvn_platform_secrets/SecretStore.h"

#include <map>

namespace cvn::secrets {

// In-process secrets for tests; writes can be made to fail.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& account) override {
        auto it = items.find(account);
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    bool set(const std::string& account, const std::string& secret) override {
        if (failWrites) return false;
        items[account] = secret;
        return true;
    }
    bool remove(const std::string& account) override {
        if (failWrites) return false;
        items.erase(account);
        return true;
    }

    // While true, set and remove answer false and leave items unchanged; get still reads.
    bool failWrites = false;
    std::map<std::string, std::string> items;
};

}  // namespace cvn::secrets
