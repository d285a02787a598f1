#pragma once

#include "cvn_platform_secrets/SecretStore.h"

#include <filesystem>
#include <memory>
#include <string>

namespace cvn::secrets {

// The user's secrets: items of the desktop's Secret Service (attributes service = the given service name,
// account = the account name) when one answers on the session bus; otherwise the owner-only file given, written
// atomically, with one warning saying so. Reads try the Secret Service, then the file; a write that reaches the
// Secret Service drops the file's copy.
std::unique_ptr<SecretStore> openSystemSecretStore(const std::string& service, const std::filesystem::path& file,
                                                   bool useSecretService = true);

}  // namespace cvn::secrets
