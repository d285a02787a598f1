// Reads arbitrary text as the token service's answer: a usable answer has both tokens, and masking keeps every
// byte outside the token values.
#include "cvn_libucc_ui/UCC/UI/AcessTokenManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Utils::EString text(reinterpret_cast<const char*>(data), uint32_t(size));
    std::string access;
    std::string refresh;
    uint32_t ttl = 0;
    if (UCC::UI::AcessTokenManager::readTokenAnswer(text, access, refresh, ttl) && (access.empty() || refresh.empty()))
        std::abort();
    const std::string masked = UCC::UI::AcessTokenManager::maskTokens(text);
    if (text.view().find("_token") == std::string_view::npos && masked != text.view()) std::abort();
    return 0;
}
